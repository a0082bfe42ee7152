// Masking secret-looking values in the outcomes of unsettled tool calls.
#include <gtest/gtest.h>

#include "gantry/ecs/tools/calls.h"
#include "turn_test_support.h"

namespace gantry_ecs::tools {
namespace {

namespace serve = gantry_core::serve;
namespace message = gantry_core::completion::message;

// Forty characters in all, which the tests expect to be replaced as one span while the text around
// it stays.
const std::string token = "ghp_" + std::string(36, 'a');

stage::Outcome tool_output(std::vector<message::ToolResultContent> parts) {
  return stage::Outcome{
      serve::ReadyOutcome::answer(serve::ServedAnswer{serve::ServedAnswer::ToolCall{
          message::ToolDisposition{message::ToolDisposition::Success{std::move(parts)}}}})};
}
message::ToolResultContent block(std::string value) {
  return message::Text{std::move(value), {}, {}};
}
// Parsed, so expected and actual blocks compare as JSON values and spacing in the text does not
// matter.
message::ToolResultContent data(std::string json_text) {
  return message::Json{json::Value::parse(json_text)};
}

struct Redaction : testing::TurnWorld {
  // Puts the outcome straight onto a spawned request, so no handler has to run. The call is left
  // unsettled, and a test adds other components to it afterwards.
  ecs::Entity tool_call(stage::Outcome outcome) {
    ToolRequest request{std::get<message::ToolCall>(TurnWorld::tool_call("c", "read"))};
    auto entity = world().spawn(std::move(request));
    entity.insert(std::move(outcome));
    return entity.id();
  }
  const stage::Outcome& outcome(ecs::Entity call) { return *world().get<stage::Outcome>(call); }
  ecs::Tick changed(ecs::Entity call) {
    return world().get_ref<stage::Outcome>(call).ticks().changed;
  }
};

TEST_F(Redaction, only_the_secret_looking_spans_of_a_tool_answer_are_masked) {
  const ecs::Entity clean = tool_call(tool_output({block("nothing here"), data(R"({"a": 1})")}));
  // The token sits inside a text block and inside a list nested in JSON objects, so the search has
  // to go down through both. The neighbours `ok` and `2` must come through unchanged.
  const ecs::Entity secret =
      tool_call(tool_output({block("first"), block("key " + token + " end"),
                             data(R"({"outer": {"list": ["ok", ")" + token + R"("]}, "n": 2})")}));
  const ecs::Tick clean_before = changed(clean);
  run(&redact_results);

  EXPECT_EQ(outcome(clean), tool_output({block("nothing here"), data(R"({"a": 1})")}));
  // An outcome with nothing to mask must not be written at all, since even an equal value would
  // mark it as changed for whatever watches it.
  EXPECT_EQ(changed(clean), clean_before);
  const stage::Outcome masked =
      tool_output({block("first"), block("key [REDACTED] end"),
                   data(R"({"outer": {"list": ["ok", "[REDACTED]"]}, "n": 2})")});
  EXPECT_EQ(outcome(secret), masked);
  // The effect's copy of its first outcome goes to the record; it holds no secret either.
  EXPECT_EQ(world().get<stage::Effect>(secret)->first_outcome, masked);
}

TEST_F(Redaction, a_failure_has_only_its_message_masked) {
  serve::ServeFailure failure = stage::failure_of_kind(stage::kind_not_found, "bad " + token);
  // The note carries the same token as the message, which shows that only the message is
  // rewritten.
  failure.notes = {"note " + token};
  const ecs::Entity call = tool_call(stage::Outcome::failure(failure));
  run(&redact_results);
  const serve::ServeFailure* masked = outcome(call).as_failure();
  // Stops the test here if the outcome is no longer a failure, because the next lines dereference
  // the pointer.
  ASSERT_NE(masked, nullptr);
  EXPECT_EQ(masked->message, "bad [REDACTED]");
  EXPECT_EQ(masked->notes, failure.notes);
}

TEST_F(Redaction, outcomes_of_other_effects_and_settled_calls_are_not_searched) {
  const stage::Outcome secret = tool_output({block(token)});
  // Four calls with the same outcome, each given one different component below. Any one of
  // `ModelRequest`, `Incoming`, `EffectRequest` or `Settled` is enough to keep an outcome from
  // being searched.
  std::vector<ecs::Entity> untouched = {tool_call(secret), tool_call(secret), tool_call(secret),
                                        tool_call(secret)};
  world().insert(untouched[0], turn::ModelRequest{});
  inbox::Incoming incoming;
  world().insert(untouched[1], std::move(incoming));
  world().insert(untouched[2],
                 stage::EffectRequest{serve::ServedRequest::tool_call("read", "{}"), nullptr});
  world().insert(untouched[3], stage::Settled{});
  run(&redact_results);
  for (const ecs::Entity call : untouched)
    EXPECT_EQ(outcome(call), secret);
}

TEST_F(Redaction, an_outcome_replaced_after_redaction_is_searched_again_while_unsettled) {
  const ecs::Entity call = tool_call(tool_output({block(token)}));
  run(&redact_results);
  EXPECT_EQ(outcome(call), tool_output({block("[REDACTED]")}));
  // Replacing the component counts as a new outcome, so having been masked once does not exempt
  // the call.
  world().insert(call, tool_output({block("again " + token)}));
  run(&redact_results);
  EXPECT_EQ(outcome(call), tool_output({block("again [REDACTED]")}));
  world().insert(call, stage::Settled{});
  // The call is already settled when the next run sees this outcome, so the token stays as it was
  // put in. Masking therefore has to happen before a call is settled.
  world().insert(call, tool_output({block(token)}));
  run(&redact_results);
  EXPECT_EQ(outcome(call), tool_output({block(token)}));
}

}  // namespace
}  // namespace gantry_ecs::tools
