// The Start stage in the assembled agent world: model calls fitted to their connection, with
// their prompt in front and the options the model cannot take left out, and tools served by world
// functions.
#include "gantry/ecs/stage/start.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/stage/schedule.h"
#include "start_support.h"

namespace gantry_ecs::stage {
namespace {

using namespace testing;
using completion::CacheRetention;
using completion::CompletionRequest;

// Follows one model call from its ModelRequest to the request the scripted model receives, then
// checks what is left on the call entity: where it was sent, what was dropped and the trimmed
// request.
TEST(Start, a_model_call_goes_out_fitted_with_its_prompt_in_front) {
  AgentApp app;
  ecs::World& world = app.world();
  auto model = scripted_model({reply_of({text_part("ok")})});
  // An option the handler itself reports as dropped. It has to show up behind the ones found by
  // fitting, which is why "seed" is expected as the second entry below.
  model->handler_drops = {
      model::DroppedOption{"testco", "test-model", "the wire sends no seed", "seed"}};
  auto spec = test_model_spec();
  spec->provider = gantry_core::catalog::ProviderId{gantry_core::catalog::Declared{"testco"}};
  // These two limits make the model refuse both things the request below asks for: a temperature
  // and a tool.
  spec->sampling = gantry_core::catalog::Allowance::never;
  spec->tools = false;
  const ecs::Entity agent = app.spawn_agent(connection_to(model, spec));
  world.insert(agent, agent::SystemPrompt{""});
  app.say(agent, "Hi");
  // A plugin's own call with its request: temperature and a tool the model cannot take.
  CompletionRequest request;
  request.temperature = 0.5;
  request.tools.push_back(std::make_shared<const tools::ToolDefinition>(tool_named("read")));
  turn::ModelRequest call_request;
  // The history is copied from the agent's conversation, so the "Hi" said above travels with the
  // call.
  call_request.history.messages = world.get<agent::Conversation>(agent)->messages;
  // Three named sections: one with spaces and a newline around its text, one that is only white
  // space and one plain.
  call_request.prompt = {"", {{"a", " first \n"}, {"blank", " \t "}, {"b", "second"}}};
  call_request.request = std::make_shared<const CompletionRequest>(request);
  const ecs::Entity call = world.spawn(std::move(call_request), ForAgent{agent}).id();

  ASSERT_TRUE(app.frames_until([&] { return !model->requests().empty(); }));
  const std::vector<serve::ServedRequest> requests = model->requests();
  const auto& sent = std::get<serve::ServedRequest::Completion>(requests[0].value);
  ASSERT_TRUE(sent.stream);
  // The system message built from the prompt, then the user's "Hi".
  ASSERT_EQ(sent.request->messages.size(), 2u);
  const auto* system = std::get_if<msg::Message::System>(&sent.request->messages[0]->value);
  ASSERT_NE(system, nullptr);
  // Section "a" is trimmed to "first" and the white space section vanishes together with its name.
  // The remaining two are each wrapped in their name and separated by an empty line.
  EXPECT_EQ(system->content, "<a>\nfirst\n</a>\n\n<b>\nsecond\n</b>");
  EXPECT_FALSE(sent.request->temperature.has_value());
  EXPECT_TRUE(sent.request->tools.empty());

  ASSERT_TRUE(world.contains(call));
  EXPECT_FALSE(world.has<turn::Adapted>(call));
  ASSERT_TRUE(world.has<turn::SentTo>(call));
  EXPECT_EQ(world.get<turn::SentTo>(call)->connection.handler, model);
  const auto* dropped = world.get<turn::DroppedOptions>(call);
  ASSERT_NE(dropped, nullptr);
  // Temperature and seed only: the tool is taken out of the request without an entry of its own.
  ASSERT_EQ(dropped->entries.size(), 2u);
  EXPECT_EQ(dropped->entries[0],
            (model::DroppedOption{"testco", "test-model", "the model takes no `temperature`",
                                  "temperature"}));
  EXPECT_EQ(dropped->entries[1].option, "seed");
  // The request the call keeps is the one sent, without prompt and history.
  const auto* kept = world.get<turn::ModelRequest>(call);
  // Compares pointers, not contents: the call shares the very object that was sent, so its
  // `request` must be the fitted one and not the one the test passed in.
  EXPECT_EQ(kept->request.get(), sent.request.get());
  EXPECT_TRUE(kept->history.messages.empty());
  EXPECT_EQ(kept->prompt, prompt::PromptParts{});
}

// Calls `fit_request` directly, without a world. Each case adjusts a default model and an empty
// request, then compares the options reported as dropped and the cache retention left in the
// request.
TEST(Start, options_the_model_cannot_take_are_left_out_one_per_round) {
  using gantry_core::catalog::Allowance;
  using gantry_core::catalog::ReasoningSpec;
  // `model` and `request` edit the defaults in place, so a case states only what differs from
  // them.
  struct Case {
    std::string name;
    std::function<void(gantry_core::catalog::ModelSpec&)> model;
    std::function<void(CompletionRequest&)> request;
    std::vector<std::pair<std::string, std::string>> dropped;  // option, reason
    std::optional<CacheRetention> cache;                       // as sent
  };
  const std::vector<Case> cases = {
      {"temperature on a model that takes none",
       [](auto& m) { m.sampling = Allowance::never; },
       [](auto& r) { r.temperature = 0.2; },
       {{"temperature", "the model takes no `temperature`"}},
       std::nullopt},
      {"temperature and top_p, in the check's order",
       [](auto& m) { m.sampling = Allowance::never; },
       [](auto& r) {
         // Set before the temperature on purpose: the expected list still has temperature first,
         // so the order comes from the check and not from the assignments.
         r.options.top_p = 0.9;
         r.temperature = 0.2;
       },
       {{"temperature", "the model takes no `temperature`"},
        {"top_p", "the model takes no `top_p`"}},
       std::nullopt},
      {"nothing set skips the check",
       [](auto& m) { m.sampling = Allowance::never; },
       [](auto&) {},
       {},
       std::nullopt},
      {"unset cache goes out short where short is honoured",
       [](auto& m) {
         // With short among the honoured retentions, a request that names none is given short, and
         // nothing is reported as dropped. The next case lists only long, and there the option
         // stays unset.
         m.caching.retention = {CacheRetention::short_term, CacheRetention::long_term};
       },
       [](auto&) {},
       {},
       CacheRetention::short_term},
      {"unset cache stays unset where only long is honoured",
       [](auto& m) { m.caching.retention = {CacheRetention::long_term}; },
       [](auto&) {},
       {},
       std::nullopt},
      {"a retention the model does not honour",
       [](auto& m) { m.caching.retention = {CacheRetention::short_term}; },
       [](auto& r) { r.options.cache = CacheRetention::long_term; },
       {{"cache", "the model does not honour `long` cache retention"}},
       std::nullopt},
      {"reasoning first, then sampling while it reasons",
       [](auto& m) {
         // Sampling options are accepted only while the model does not reason. High is not among
         // the listed efforts, so reasoning is dropped first; with it gone the temperature of 1.0
         // is no longer refused, and the list has one entry instead of two.
         m.sampling = Allowance::reasoning_off;
         m.reasoning.value =
             ReasoningSpec::Listed{{completion::Effort::low}, std::nullopt, true, std::nullopt};
       },
       [](auto& r) {
         r.options.reasoning = completion::Reasoning::with_effort(completion::Effort::high);
         r.temperature = 1.0;
       },
       {{"reasoning", "the model has no `high` effort level"}},
       std::nullopt},
      {"a temperature refused while the model must reason",
       [](auto& m) {
         m.sampling = Allowance::reasoning_off;
         // Differs from the previous model only in the third value, false instead of true. The
         // request asks for no reasoning, yet the temperature is refused, because this model
         // cannot stop reasoning.
         m.reasoning.value =
             ReasoningSpec::Listed{{completion::Effort::low}, std::nullopt, false, std::nullopt};
       },
       [](auto& r) { r.temperature = 1.0; },
       {{"temperature", "the model rejects `temperature` while it reasons"}},
       std::nullopt},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto spec = test_model_spec();
    spec->provider = gantry_core::catalog::ProviderId{gantry_core::catalog::Declared{"testco"}};
    test.model(*spec);
    CompletionRequest request;
    test.request(request);
    // Fitting needs only the model's spec, so the connection has no handler.
    const model::Connection connection = connection_to(nullptr, spec);
    // Works on the request in place and returns what it took out, so both the result and the
    // changed request are checked.
    const std::vector<model::DroppedOption> dropped = fit_request(connection, request);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& entry : dropped) {
      EXPECT_EQ(entry.provider, "testco");
      EXPECT_EQ(entry.model, "test-model");
      got.emplace_back(entry.option, entry.reason);
    }
    EXPECT_EQ(got, test.dropped);
    // Checked apart from the dropped list because the cache can change without an entry. A refused
    // long retention ends up unset and is not replaced by short, even though that model honours
    // short.
    EXPECT_EQ(request.options.cache, test.cache);
  }
}

// The tool's function runs on the world itself and leaves the call without an answer of its own,
// so the outcome has to be made from the failure it returns or the exception it throws.
TEST(Start, a_world_function_answers_or_panics_once) {
  struct Case {
    std::string name;
    std::function<std::optional<serve::ServeFailure>()> body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a failure it gives", [] { return failure_of_kind(kind_not_found, "the slide is gone"); },
       "the slide is gone"},
      {"a panic", []() -> std::optional<serve::ServeFailure> { throw std::runtime_error("boom"); },
       "panicked: boom"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    AgentApp app;
    ecs::World& world = app.world();
    auto errors = std::make_shared<std::vector<std::string>>();
    // Collects reported errors as text, so the end of the test can tell a thrown exception, which
    // is reported, from a returned failure, which is not.
    app.app.set_error_handler([errors](const ecs::Error& error, const ecs::ErrorContext& context) {
      errors->push_back(std::string(context.kind_text()) + ": " + error.text());
    });
    auto runs = std::make_shared<int>(0);
    tools::register_tool(world, tool_named("edit"),
                         tools::ToolHandler::of_world(
                             [runs, body = test.body](ecs::World&, ecs::Entity, ecs::Entity,
                                                      std::chrono::system_clock::time_point) {
                               // Counted before the body runs, so that a run ending in an
                               // exception is counted too.
                               ++*runs;
                               return body();
                             },
                             "tool:edit"),
                         std::nullopt, tools::Touches::writes(tools::Reach::anything()));
    const ecs::Entity agent = app.spawn_agent(std::nullopt);
    const ecs::Entity call = spawn_tool_call(world, agent, "edit");
    std::string answered;
    // The answer is read inside the frame, after the agent loop, because the call may be settled
    // and despawned before `frames_until` returns. Only the first answer is kept.
    app.app.add_systems(ecs::Update{}, ecs::system(
                                           [&, call](ecs::Query<const Outcome&> outcomes) {
                                             if (outcomes.contains(call) && answered.empty()) {
                                               answered = failure_of(app.world(), call).second;
                                             }
                                           },
                                           "test::read_answer")
                                           .after(AgentLoop{}));
    ASSERT_TRUE(app.frames_until([&] { return settled_or_gone(world, call); }, 6));
    // The condition is never true, so this simply runs three more frames, giving a second run of
    // the function the chance to show up in `runs`.
    app.frames_until([] { return false; }, 3);
    EXPECT_EQ(*runs, 1);
    EXPECT_EQ(answered, test.message);
    // The call passes if it is gone or if it was answered without ever being marked started.
    EXPECT_FALSE(world.contains(call) && world.has<Started>(call));
    if (test.message.starts_with("panicked")) {
      // One entry exactly: the exception is reported a single time, under the kind "command", with
      // the same text the call was answered with.
      EXPECT_EQ(*errors, (std::vector<std::string>{"command: panicked: boom"}));
    } else {
      EXPECT_TRUE(errors->empty());
    }
  }
}

// Checks what a handler can learn about its caller: the agent's id and the effect's label reach it
// as a CallInfo extension of the serving context.
TEST(Start, a_served_request_knows_its_agent_and_label) {
  AgentApp app;
  ecs::World& world = app.world();
  auto handler = std::make_shared<Scripted>([](const serve::ServedRequest&) {
    return serve::ServedOutcome{
        serve::ServedAnswer{serve::ServedAnswer::Custom{json::Value("done")}}};
  });
  const ecs::Entity agent = app.spawn_agent(std::nullopt);
  auto effect = world.spawn(
      EffectRequest{serve::ServedRequest{serve::ServedRequest::Embedding{json::Value::object()}},
                    handler},
      ForAgent{agent});
  // The label belongs to the Effect component, not to the request, so it is set once the entity
  // exists and before the first frame serves it.
  world.get_mut<Effect>(effect.id())->label = "embed it";
  const ecs::Entity id = effect.id();
  // A plain effect without a handler is only marked started.
  const ecs::Entity plain =
      world
          .spawn(EffectRequest{
              serve::ServedRequest{serve::ServedRequest::Custom{json::Value::object(), nullptr}},
              nullptr})
          .id();

  ASSERT_TRUE(app.frames_until([&] { return settled_or_gone(world, id); }));
  // Served once, which also makes reading the first context valid.
  ASSERT_EQ(handler->contexts().size(), 1u);
  auto info = serve::find_extension<CallInfo>(handler->contexts()[0]);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->agent_id, world.get<agent::AgentId>(agent)->value);
  EXPECT_EQ(info->label, "embed it");
  EXPECT_TRUE(world.has<Started>(plain));
  // Nothing answers an effect without a handler, so it stays started and open until its owner
  // inserts an outcome.
  EXPECT_FALSE(world.has<Outcome>(plain));
}

}  // namespace
}  // namespace gantry_ecs::stage
