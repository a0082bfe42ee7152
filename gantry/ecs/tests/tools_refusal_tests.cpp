// Tool calls that cannot run: refused with a text the model can act on, decided calls left alone,
// and the turn failed at the third call of one missing tool.
#include <gtest/gtest.h>

#include "tool_calls_fixture.h"

namespace gantry_ecs::tools {
namespace {

using namespace call_tests;

// ---- refusals -----------------------------------------------------------------------------------

struct Refusals : ToolCalls {
  ecs::Entity agent = spawn_agent();
  ecs::Entity turn = start_turn(agent);

  Refusals() {
    // `read_file` declares `path` as its one parameter, so an argument by another name can be
    // refused. The refusal texts below spell out both tool names.
    tool("read_file", std::nullopt, reads_anything, false,
         {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}});
    tool("write_file", std::nullopt);
  }

  // Spawns a call already marked admitted. The agent and the turn are separate links and either
  // may be left out: without an agent the call is refused for that reason, and without a turn
  // there is no `MissingTools` count for it to raise.
  ecs::Entity admitted(std::string name, std::optional<ecs::Entity> for_agent,
                       std::optional<ecs::Entity> of_turn,
                       json::Value arguments = json::Value::object()) {
    auto entity = call(std::move(name), std::move(arguments));
    entity.insert(stage::Admitted{});
    if (for_agent) entity.insert(stage::ForAgent{*for_agent});
    if (of_turn) entity.insert(agent::CallOf{*of_turn});
    return entity.id();
  }

  // Null has two meanings here: the call has no outcome yet, or its outcome is not a failure. A
  // check that must tell the two apart has to look for `stage::Outcome` itself, as
  // a_decided_call_is_not_examined does.
  const serve::ServeFailure* failure(ecs::Entity call) {
    const auto* outcome = world().get<stage::Outcome>(call);
    return outcome ? outcome->as_failure() : nullptr;
  }
};

TEST_F(Refusals, calls_that_cannot_run_are_answered_with_a_text_the_model_can_act_on) {
  const std::string unknown =
      "There is no tool named `read_flie`. Your tools are: `read_file`, `write_file`. Call one "
      "by its exact name.";
  const ecs::Entity not_an_agent = world().spawn(ecs::Name("not an agent")).id();
  const ecs::Entity limited = world().spawn(agent::Agent{}, agent::ToolAccess::only_these({})).id();
  const ecs::Entity writer =
      world().spawn(agent::Agent{}, agent::ToolAccess::only_these({"write_file"})).id();
  struct Case {
    std::string name;
    std::optional<ecs::Entity> for_agent;
    json::Value arguments;
    std::optional<std::string> text;
    std::uint8_t kind;
    bool refusal_mark;
  };
  // A tool outside the agent's access is worded like one that does not exist, so the model reads
  // only of the tools it has. The difference shows in the kind, `kind_not_allowed` against
  // `kind_not_found`, and in the refusal mark, which the access cases alone carry. The last row is
  // the one that passes.
  const std::vector<Case> cases = {
      {"read_flie", agent, json::Value::object(), unknown, stage::kind_not_found, false},
      {"read_file", limited, json::Value::object(),
       "There is no tool named `read_file`. You have no tools available. Answer without calling "
       "tools.",
       stage::kind_not_allowed, true},
      {"read_file", writer, json::Value::object(),
       "There is no tool named `read_file`. Your tools are: `write_file`. Call one by its exact "
       "name.",
       stage::kind_not_allowed, true},
      {"read_file", std::nullopt, json::Value::object(), "a tool call needs an agent",
       stage::kind_not_found, false},
      {"read_file", not_an_agent, json::Value::object(), "a tool call needs an agent",
       stage::kind_not_found, false},
      {"read_file",
       agent,
       {{"pth", "a"}},
       "`read_file` has no argument `pth`. Its arguments are: `path`. Call it again with only "
       "those.",
       stage::kind_refused_arguments,
       false},
      {"read_file", agent, {{"path", "a"}}, std::nullopt, 0, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ecs::Entity call = admitted(test.name, test.for_agent, std::nullopt, test.arguments);
    run(&refuse_calls);
    const serve::ServeFailure* refused = failure(call);
    // The presence check comes first because the lines after it dereference both the failure and
    // the expected text. For the passing row both are absent, and its kind 0 and its mark go
    // unread.
    ASSERT_EQ(refused != nullptr, test.text.has_value());
    if (!refused) continue;
    EXPECT_EQ(refused->message, *test.text);
    EXPECT_EQ(stage::failure_kind_number(*refused), test.kind);
    EXPECT_EQ(refused->refusal, test.refusal_mark);
    EXPECT_FALSE(refused->retryable);
  }
}

TEST_F(Refusals, a_name_of_any_length_is_quoted_only_in_part) {
  // 1 MiB of a name the model made up, in characters of two bytes from the cut on: the refusal
  // quotes its first characters, whole ones, and the turn's failure as well.
  const std::string name = std::string(quoted_name_characters - 1, 'n') + [] {
    std::string rest;
    // 1 << 19 is 524,288 characters of two bytes each. One of them fills the last quoted place
    // after the run of `n`, so the text reports 524,288 - 1 = 524,287 left out; a count in bytes
    // would give a larger number.
    for (int i = 0; i < (1 << 19); ++i)
      rest += "\xc3\xa9";
    return rest;
  }();
  const std::string quoted = "`" + std::string(quoted_name_characters - 1, 'n') +
                             "\xc3\xa9…` (524287 more characters left out)";
  for (int n = 0; n < 3; ++n)
    admitted(name, agent, turn);
  run(&refuse_calls);
  const ecs::Entity first = admitted(name, agent, std::nullopt);
  run(&refuse_calls);
  ASSERT_NE(failure(first), nullptr);
  EXPECT_EQ(failure(first)->message,
            "There is no tool named " + quoted +
                ". Your tools are: `read_file`, `write_file`. Call one by its exact name.");
  ASSERT_NE(outcome(turn), nullptr);
  EXPECT_EQ(*outcome(turn), agent::TurnOutcome::failed("the model kept calling " + quoted +
                                                       ", which is not one of its tools"));
  // A name of just the length is quoted whole.
  const std::string longest(quoted_name_characters, 'n');
  EXPECT_EQ(quoted_tool_name(longest), "`" + longest + "`");
}

// A server's tools are away while it reconnects: each call of one, however often, is told to
// try again and never counts as a missing tool; once the server is back, an unknown name is
// unknown again.
TEST_F(Refusals, a_tool_of_a_reconnecting_server_is_answered_that_it_reconnects) {
  const std::string reconnecting = "MCP server `flaky` is reconnecting; try again in a moment.";
  world().insert_resource(AwayTools{{{"flaky__", reconnecting}}});
  std::vector<ecs::Entity> calls;
  // Four calls are one more than the three that fail a turn for a missing tool, so counting them
  // by mistake would show in the turn's outcome.
  for (int n = 0; n < 4; ++n) {
    calls.push_back(admitted("flaky__flaky", agent, turn));
    run(&refuse_calls);
  }
  for (const ecs::Entity call : calls) {
    ASSERT_NE(failure(call), nullptr);
    EXPECT_EQ(failure(call)->message, reconnecting);
  }
  EXPECT_EQ(outcome(turn), nullptr);
  EXPECT_TRUE(world().get<MissingTools>(turn)->counts.empty());

  world().resource_ptr<AwayTools>()->by_prefix.clear();
  const ecs::Entity later = admitted("flaky__flaky", agent, turn);
  run(&refuse_calls);
  ASSERT_NE(failure(later), nullptr);
  EXPECT_TRUE(failure(later)->message.starts_with("There is no tool named `flaky__flaky`."));
}

TEST_F(Refusals, a_decided_call_is_not_examined) {
  const ecs::Entity call = admitted("read_flie", agent, turn);
  // The decision is recorded but not yet turned into an outcome. `read_flie` would be refused
  // otherwise, so a missing outcome and an empty count show that the decision kept the call from
  // being looked at.
  world().get_mut<stage::Decision>(call)->decide(stage::Outcome::text("by a plugin"));
  run(&refuse_calls);
  EXPECT_FALSE(world().has<stage::Outcome>(call));
  EXPECT_TRUE(world().get<MissingTools>(turn)->counts.empty());
}

TEST_F(Refusals, the_third_call_of_one_missing_tool_fails_the_turn) {
  const std::string missing = "the model kept calling `ghost`, which is not one of its tools";
  admitted("ghost", agent, turn);
  admitted("ghost", agent, turn);
  run(&refuse_calls);
  EXPECT_EQ(outcome(turn), nullptr);
  // The count lives on the turn between runs: 2 after the first, 3 after this one. The two calls
  // answered earlier still exist, and counting them again would give 5.
  admitted("ghost", agent, turn);
  run(&refuse_calls);
  ASSERT_NE(outcome(turn), nullptr);
  EXPECT_EQ(*outcome(turn), agent::TurnOutcome::failed(missing));
  EXPECT_EQ(world().get<MissingTools>(turn)->counts,
            (std::map<std::string, std::uint32_t>{{"ghost", 3}}));

  // Two each of two names, and calls without an agent, fail nothing.
  const ecs::Entity other = start_turn(agent);
  // Counting goes by name, not by the turn's total: four missing calls arrive, but `a` and `b`
  // stand at 2 each, below the limit of 3.
  for (const char* name : {"a", "b", "a", "b"})
    admitted(name, agent, other);
  // A call without an agent does not reach the count of names: `c` comes three times and gets no
  // entry.
  admitted("c", std::nullopt, other);
  admitted("c", std::nullopt, other);
  admitted("c", std::nullopt, other);
  run(&refuse_calls);
  EXPECT_EQ(outcome(other), nullptr);
  EXPECT_EQ(world().get<MissingTools>(other)->counts,
            (std::map<std::string, std::uint32_t>{{"a", 2}, {"b", 2}}));
}

TEST_F(Refusals, a_waiting_call_is_checked_again_when_its_arguments_or_its_tool_change) {
  // What passed is remembered where `start` reads it too.
  world().init_resource<CheckedArguments>();
  const ecs::Entity call = admitted("read_file", agent, turn, {{"path", "a"}});
  for (int pass = 0; pass < 3; ++pass)
    run(&refuse_calls);
  EXPECT_EQ(failure(call), nullptr);

  // Arguments the tool does not take, once the call passed before: refused.
  world().get_mut<ToolRequest>(call)->call.function.arguments = json::Value{{"pth", "a"}};
  run(&refuse_calls);
  ASSERT_NE(failure(call), nullptr);
  EXPECT_EQ(stage::failure_kind_number(*failure(call)), stage::kind_refused_arguments);

  // The tool's parameters changed under a call that passed: refused.
  const ecs::Entity other = admitted("read_file", agent, turn, {{"path", "b"}});
  run(&refuse_calls);
  EXPECT_EQ(failure(other), nullptr);
  // The entity and a copy of its definition are taken out of the loop, so that the insert below
  // does not change the world while the query is being walked.
  std::optional<std::pair<ecs::Entity, ToolDefinition>> tool;
  const ecs::QueryState<ecs::Entity, const ToolDef&> definitions(world());
  for (auto [entity, def] : definitions.query(world())) {
    if (def.name() == "read_file") tool.emplace(entity, def.get());
  }
  ASSERT_TRUE(tool);
  // `path` gives way to `file`, so the unchanged arguments {"path": "b"} no longer fit. The
  // definition is shared as const, so the change arrives as a new `ToolDef` put over the old one,
  // and what was remembered for the old one must not be used.
  tool->second.parameters = {{"type", "object"}, {"properties", {{"file", {{"type", "string"}}}}}};
  world().insert(tool->first,
                 ToolDef{std::make_shared<const ToolDefinition>(std::move(tool->second))});
  run(&refuse_calls);
  ASSERT_NE(failure(other), nullptr);
  EXPECT_EQ(stage::failure_kind_number(*failure(other)), stage::kind_refused_arguments);
}
}  // namespace
}  // namespace gantry_ecs::tools
