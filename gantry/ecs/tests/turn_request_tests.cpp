// Building a model call's request from its agent: its tools, prompt and options, the side call's
// agent, and the failure of a call with neither agent nor conversation (turn_carry_on_tests.cpp
// has steer messages, routing and carrying a turn on).
#include <gtest/gtest.h>

#include "gantry/ecs/prompt/prompt.h"
#include "turn_test_support.h"

namespace gantry_ecs::testing {
namespace {

using Request = TurnWorld;

// Spawns a tool whose parameters are an empty JSON object, so the name is all that tells one test
// tool from another.
ecs::Entity add_tool(ecs::World& world, std::string name) {
  gantry_core::completion::ToolDefinition definition;
  definition.name = std::move(name);
  definition.parameters = json::Value::object();
  return world
      .spawn(tools::ToolDef{
          std::make_shared<const gantry_core::completion::ToolDefinition>(std::move(definition))})
      .id();
}

// Gives null both when the call has no outcome and when its outcome is not a failure. A test must
// therefore assert non-null before reading the message.
const stage::Outcome* failure_of(ecs::World& world, ecs::Entity call) {
  const auto* outcome = world.get<stage::Outcome>(call);
  return outcome && outcome->as_failure() ? outcome : nullptr;
}

TEST_F(Request, turn_call_reached_through_its_turn_gets_the_agents_request) {
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity other = spawn_agent();
  // The allowed names differ from the tools spawned below on purpose: "x" is allowed but has no
  // tool, and "c" has a tool but is not allowed. That leaves "a" and "b", which the request lists
  // by name, neither in this order nor in spawn order.
  world().insert(agent, agent::ToolAccess::only_these({"b", "a", "x"}),
                 agent::SystemPrompt{"own part"}, agent::EffectParent{41});
  world().insert(agent, connection("M", false,
                                   {gantry_core::completion::CacheRetention::none,
                                    gantry_core::completion::CacheRetention::short_term}));
  for (const char* name : {"c", "b", "a"})
    add_tool(world(), name);
  // Sections sort by number, then by name: "z" at -5 comes first, then "a" before "b", both at 10,
  // although "b" is spawned first. "theirs" belongs to the other agent and "hidden" is disabled,
  // so neither may reach the prompt.
  world().spawn(prompt::PromptSection{10, "b", "B"});
  world().spawn(prompt::PromptSection{10, "a", "A"});
  world().spawn(prompt::PromptSection{-5, "z", "Z"}, prompt::SectionOf{agent});
  world().spawn(prompt::PromptSection{0, "theirs", "T"}, prompt::SectionOf{other});
  world().spawn(prompt::PromptSection{0, "hidden", "H"}, ecs::Disabled{});
  say(agent, "hello");

  const ecs::Entity turn = start_turn(agent);
  // No ForAgent: the agent is found through CallOf and TurnOf.
  const ecs::Entity call =
      world().spawn(turn::TurnCall{}, agent::CallOf{turn}, stage::Admitted{}).id();
  run(&turn::build_requests);

  const auto* built = world().get<turn::ModelRequest>(call);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->history.messages.size(), 1u);
  EXPECT_EQ(built->prompt.base, "own part");
  EXPECT_EQ(built->prompt.sections,
            (std::vector<std::pair<std::string, std::string>>{{"z", "Z"}, {"a", "A"}, {"b", "B"}}));
  std::vector<std::string> tool_names;
  for (const auto& tool : built->request->tools)
    tool_names.push_back(tool->name);
  EXPECT_EQ(tool_names, (std::vector<std::string>{"a", "b"}));
  // This agent was given no CacheKey, so its id serves as the cache key.
  EXPECT_EQ(built->request->options.cache_key, world().get<agent::AgentId>(agent)->value);
  EXPECT_EQ(built->request->options.cache, gantry_core::completion::CacheRetention::short_term);
  ASSERT_TRUE(built->connection.has_value());
  EXPECT_EQ(built->connection->entry->display_name, "M");
  // The parent 41 comes from the EffectParent put on the agent, which again shows that the call
  // found its agent through the turn.
  const auto* effect = world().get<stage::Effect>(call);
  EXPECT_EQ(effect->label, "turn");
  EXPECT_EQ(effect->parent, 41u);

  // Routing puts the request's connection on the call.
  run(&turn::route_calls);
  // Routing has to run after build_requests, since it takes the connection from the ModelRequest
  // made there.
  ASSERT_NE(world().get<turn::Adapted>(call), nullptr);
  EXPECT_EQ(world().get<turn::Adapted>(call)->connection.entry->display_name, "M");
}

TEST_F(Request, options_follow_the_cache_key_and_the_models_cache_kinds) {
  // key_is_id tells whether the agent's id is expected in place of the given key. short_cache
  // tells whether a cache option is expected at all.
  struct Case {
    std::optional<std::string> key;
    std::vector<gantry_core::completion::CacheRetention> kinds;
    bool key_is_id;
    bool short_cache;
  };
  using gantry_core::completion::CacheRetention;
  // The first model lists short_term among its kinds, so a cache option is set. The second lists
  // only long_term, so the option stays unset, and its key "shared" is passed on unchanged.
  const Case cases[] = {
      {std::string(),
       {CacheRetention::none, CacheRetention::short_term, CacheRetention::long_term},
       true,
       true},
      {std::string("shared"), {CacheRetention::long_term}, false, false},
  };
  for (const auto& c : cases) {
    // Each case gets a new agent, so a key or connection from the case before cannot leak into
    // this one.
    const ecs::Entity agent = spawn_agent();
    world().insert(agent, connection("M", false, c.kinds));
    if (c.key) world().insert(agent, agent::CacheKey{*c.key});
    say(agent, "hi");
    const ecs::Entity call = spawn_call(start_turn(agent), agent);
    world().insert(call, stage::Admitted{});
    run(&turn::build_requests);
    const auto& options = world().get<turn::ModelRequest>(call)->request->options;
    EXPECT_EQ(options.cache_key, c.key_is_id ? world().get<agent::AgentId>(agent)->value : *c.key);
    // Checks only that an option is present; the test above pins its value to short_term.
    EXPECT_EQ(options.cache.has_value(), c.short_cache);
  }
}

TEST_F(Request, calls_without_an_agent_or_a_conversation_are_answered_with_the_kernels_failure) {
  const ecs::Entity agent = spawn_agent();  // empty conversation
  // A bare entity with no components: the side call that names it has a target, but that target is
  // no agent.
  const ecs::Entity not_agent = world().spawn().id();
  const ecs::Entity side_of_nothing =
      world().spawn(turn::SideCall{not_agent}, stage::Admitted{}).id();
  const ecs::Entity turn_call = spawn_call(start_turn(agent), agent);
  world().insert(turn_call, stage::Admitted{});
  const ecs::Entity side = world().spawn(turn::SideCall{agent}, stage::Admitted{}).id();
  // One run handles all three calls, so this also shows that the two failures do not keep the good
  // side call from being built.
  run(&turn::build_requests);

  ASSERT_NE(failure_of(world(), side_of_nothing), nullptr);
  EXPECT_EQ(failure_of(world(), side_of_nothing)->as_failure()->message,
            "a model call needs an agent");
  ASSERT_NE(failure_of(world(), turn_call), nullptr);
  EXPECT_EQ(failure_of(world(), turn_call)->as_failure()->message, "The conversation is empty.");
  // The two kinds are compared with each other, not with a named kind, so the test holds as long
  // as both failures share one.
  EXPECT_EQ(failure_of(world(), turn_call)->as_failure()->kind,
            failure_of(world(), side_of_nothing)->as_failure()->kind);
  EXPECT_FALSE(failure_of(world(), turn_call)->as_failure()->retryable);
  // A side call is built from an empty conversation and works for its agent.
  ASSERT_NE(world().get<turn::ModelRequest>(side), nullptr);
  EXPECT_TRUE(world().get<turn::ModelRequest>(side)->history.messages.empty());
  // The side call was spawned without ForAgent, so building the request must have added it from
  // the agent that SideCall names.
  EXPECT_EQ(world().get<stage::ForAgent>(side)->agent, agent);
}

TEST_F(Request, side_call_is_built_from_the_agent_it_names_and_keeps_its_for_agent) {
  const ecs::Entity a = spawn_agent();
  const ecs::Entity b = spawn_agent();
  world().insert(a, agent::SystemPrompt{"I am A"});
  // The two components name different agents to tell their roles apart: SideCall decides whose
  // prompt is used, and a ForAgent already present is not overwritten.
  const ecs::Entity side =
      world().spawn(turn::SideCall{a}, stage::ForAgent{b}, stage::Admitted{}).id();
  run(&turn::build_requests);
  EXPECT_EQ(world().get<turn::ModelRequest>(side)->prompt.base, "I am A");
  EXPECT_EQ(world().get<stage::ForAgent>(side)->agent, b);
}

}  // namespace
}  // namespace gantry_ecs::testing
