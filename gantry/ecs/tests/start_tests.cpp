// The Start stage in the assembled agent world: order, refusals and the Gate check (model calls
// fitted to their connection and tools served by world functions are in start_fitting_tests.cpp).
#include "gantry/ecs/stage/start.h"

#include <gtest/gtest.h>

#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/stage/schedule.h"
#include "start_support.h"

namespace gantry_ecs::stage {
namespace {

using namespace testing;

// The tool notes each call it runs. Ids follow the spawn order c, a, b, while the despawn below
// leaves the storage in another order, so a stage that simply walked the storage would fail.
TEST(Start, candidates_start_in_effect_id_order_whatever_their_storage_order) {
  AgentApp app;
  ecs::World& world = app.world();
  auto order = std::make_shared<std::vector<ecs::Entity>>();
  tools::register_tool(
      world, tool_named("note"),
      tools::ToolHandler::of_world(
          [order](ecs::World& w, ecs::Entity, ecs::Entity call,
                  std::chrono::system_clock::time_point at) -> std::optional<serve::ServeFailure> {
            order->push_back(call);
            // The function marks the call started and answers it itself, then returns no failure;
            // the outcome "noted" is the call's answer.
            w.insert(call, Started{at}, Outcome::text("noted"));
            return std::nullopt;
          },
          "tool:note"),
      std::nullopt, tools::Touches::reads(tools::Reach::anything()));
  const ecs::Entity agent = app.spawn_agent(std::nullopt);
  // Spawned only to be removed: it holds the first storage place, which the last call then fills.
  const ecs::Entity first = spawn_tool_call(world, agent, "note");
  const ecs::Entity c = spawn_tool_call(world, agent, "note");
  const ecs::Entity a = spawn_tool_call(world, agent, "note");
  const ecs::Entity b = spawn_tool_call(world, agent, "note");
  // Despawning the first moves the last into its place: the storage now holds B, C, A.
  world.despawn(first);

  ASSERT_TRUE(app.frames_until([&] { return order->size() == 3; }, 5));
  EXPECT_EQ(*order, (std::vector<ecs::Entity>{c, a, b}));
}

// Goes through the same cases twice in fresh worlds: once to show that nothing was started or
// served, and once to read the kind and text of each failure while the call still has its outcome.
TEST(Start, calls_that_cannot_start_are_answered_with_their_failure) {
  struct Case {
    std::string name;
    bool with_agent;
    std::optional<agent::ToolAccess> access;
    std::string tool;
    json::Value arguments;
    std::uint8_t kind;
    std::string message;
  };
  // A tool that does not exist and one the agent may not use are described in the same words, and
  // only the kind differs: 3 for the first, 22 for the second. The list of tools names just those
  // the agent may call, with `read` before `write` even where the access was given the other way
  // round.
  const std::vector<Case> cases = {
      {"no agent", false, agent::ToolAccess::all(), "read", json::Value::object(), 3,
       "a tool call needs an agent"},
      {"no such tool", true, agent::ToolAccess::only_these({"write", "read"}), "nope",
       json::Value::object(), 3,
       "There is no tool named `nope`. Your tools are: `read`, `write`. Call one by its exact "
       "name."},
      {"not allowed", true, agent::ToolAccess::only_these({"read"}), "write", json::Value::object(),
       22, "There is no tool named `write`. Your tools are: `read`. Call one by its exact name."},
      {"no access at all", true, agent::ToolAccess::only_these({}), "read", json::Value::object(),
       22,
       "There is no tool named `read`. You have no tools available. Answer without calling tools."},
      {"refused arguments",
       true,
       agent::ToolAccess::all(),
       "read",
       {{"bogus", 1}},
       0,
       "`read` has no argument `bogus`. Its arguments are: `path`. Call it again with only those."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    AgentApp app;
    ecs::World& world = app.world();
    // Both tools share this handler, so one empty request list proves that neither was reached.
    auto served = std::make_shared<Scripted>(
        [](const serve::ServedRequest&) { return tool_answer("served"); });
    tools::register_tool(world, tool_named("read"), tools::ToolHandler::of(served, "tool:read"),
                         std::nullopt, tools::Touches::reads(tools::Reach::anything()));
    tools::register_tool(world, tool_named("write"), tools::ToolHandler::of(served, "tool:write"),
                         std::nullopt, tools::Touches::writes(tools::Reach::anything()));
    std::optional<ecs::Entity> agent;
    if (test.with_agent) {
      agent = app.spawn_agent(std::nullopt);
      // Replaces the access the agent was spawned with. The one case without an agent never gets
      // here, so its `access` value goes unused.
      world.insert(*agent, *test.access);
    }
    const ecs::Entity call = spawn_tool_call(world, agent, test.tool, test.arguments);

    ASSERT_TRUE(app.frames_until([&] { return settled_or_gone(world, call); }, 5));
    // The answered call was never started nor served.
    EXPECT_TRUE(served->requests().empty());
    // Looks for Started on every entity of the world, which also holds when the call itself has
    // already been despawned.
    const ecs::QueryState<ecs::Entity, ecs::With<Started>> started(world);
    EXPECT_EQ(started.query(world).count(), 0u);
  }
  // The texts themselves, read before the call settles.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    AgentApp app;
    ecs::World& world = app.world();
    auto served = std::make_shared<Scripted>(
        [](const serve::ServedRequest&) { return tool_answer("served"); });
    tools::register_tool(world, tool_named("read"), tools::ToolHandler::of(served, "tool:read"),
                         std::nullopt, tools::Touches::reads(tools::Reach::anything()));
    tools::register_tool(world, tool_named("write"), tools::ToolHandler::of(served, "tool:write"),
                         std::nullopt, tools::Touches::writes(tools::Reach::anything()));
    std::optional<ecs::Entity> agent;
    if (test.with_agent) {
      agent = app.spawn_agent(std::nullopt);
      world.insert(*agent, *test.access);
    }
    const ecs::Entity call = spawn_tool_call(world, agent, test.tool, test.arguments);
    // 255 stands for "no answer yet". It cannot be 0, because 0 is the kind expected for refused
    // arguments.
    std::pair<std::uint8_t, std::string> answer{255, ""};
    // Runs after the agent loop in each frame, so it sees the outcome in the frame it was made,
    // even if the call is gone later. The check for 255 keeps the first failure and ignores later
    // frames.
    app.app.add_systems(ecs::Update{}, ecs::system(
                                           [&, call](ecs::Query<const Outcome&> outcomes) {
                                             if (outcomes.contains(call) && answer.first == 255) {
                                               answer = failure_of(app.world(), call);
                                             }
                                           },
                                           "test::read_answer")
                                           .after(AgentLoop{}));
    // Waits for the failure to be read rather than for the call to settle, since a settled call
    // may no longer have an outcome to look at.
    ASSERT_TRUE(app.frames_until([&] { return answer.first != 255; }, 5));
    EXPECT_EQ(answer.first, test.kind);
    EXPECT_EQ(answer.second, test.message);
  }
}

// The agent is spawned without a connection, so the turn's model call has nowhere to go and must
// be answered with a failure instead of waiting.
TEST(Start, a_model_call_without_a_connection_is_answered) {
  AgentApp app;
  const ecs::Entity agent = app.spawn_agent(std::nullopt);
  app.say(agent, "Hi");
  const auto [turn, call] = app.start_turn(agent);
  std::pair<std::uint8_t, std::string> answer{255, ""};
  // `call` comes from a structured binding, so the lambda copies it into a capture of its own;
  // `answer` is taken by reference and must outlive the frames run below.
  app.app.add_systems(ecs::Update{}, ecs::system(
                                         [&, call = call](ecs::Query<const Outcome&> outcomes) {
                                           if (outcomes.contains(call) && answer.first == 255) {
                                             answer = failure_of(app.world(), call);
                                           }
                                         },
                                         "test::read_answer")
                                         .after(AgentLoop{}));
  ASSERT_TRUE(app.frames_until([&] { return answer.first != 255; }, 5));
  EXPECT_EQ(answer,
            (std::pair<std::uint8_t, std::string>{20, "No model is connected; pick one first."}));
  (void)turn;
}

// A system of the Gate set that fails while `FailGate` holds true.
struct FailGate {
  bool on = true;
};

// Runs in three steps: the gate fails and nothing starts, a second effect sets the loop going
// again with the same failure, and then the gate recovers and the first effect starts.
TEST(Start, a_gate_failure_starts_nothing_and_is_told_once) {
  AgentApp app;
  ecs::World& world = app.world();
  world.insert_resource(FailGate{});
  app.app.add_systems(AgentPass{}, ecs::system(
                                       [](ecs::Res<FailGate> fail) -> ecs::Result {
                                         // The error has two lines, separated by a carriage return
                                         // and a newline, to show that the notice quotes only the
                                         // first.
                                         if (fail->on) return ecs::fail("boom\r\nsecond line");
                                         return {};
                                       },
                                       "test::gate")
                                       .in_set(Stage::Gate));
  // Without a handler the effect would merely be marked started, so Started is the one sign that
  // the stage let it through.
  const ecs::Entity first =
      world
          .spawn(EffectRequest{
              serve::ServedRequest{serve::ServedRequest::Custom{json::Value::object(), nullptr}},
              nullptr})
          .id();
  // Expects the wait to run out: four frames pass and the effect is still not started.
  ASSERT_FALSE(app.frames_until([&] { return world.has<Started>(first); }, 4));
  // A second effect moves the loop again; the same failure is not told twice.
  world.spawn(EffectRequest{
      serve::ServedRequest{serve::ServedRequest::Custom{json::Value::object(), nullptr}}, nullptr});
  ASSERT_FALSE(app.frames_until([&] { return world.has<Started>(first); }, 3));
  std::size_t told = 0;
  // Counts the notices by a fixed part of their text, so other notices do not disturb the result.
  for (const agent::Notice& notice : app.notices()) {
    if (notice.text.find("nothing started this pass") != std::string::npos) {
      ++told;
      EXPECT_EQ(notice.level, agent::NoticeLevel::Error);
      // The closing bracket directly after "boom" proves that both the carriage return and the
      // second line were cut off.
      EXPECT_NE(notice.text.find("(boom)"), std::string::npos) << notice.text;
    }
  }
  EXPECT_EQ(told, 1u);

  // From here the gate passes. The effect spawned next gives the loop a reason to run again, as
  // the second one did above.
  world.resource_mut<FailGate>()->on = false;
  world.spawn(EffectRequest{
      serve::ServedRequest{serve::ServedRequest::Custom{json::Value::object(), nullptr}}, nullptr});
  // The effect held back earlier was neither answered nor dropped: it is still a candidate and
  // starts once the gate lets the pass through.
  EXPECT_TRUE(app.frames_until([&] { return world.has<Started>(first); }, 3));
}

}  // namespace
}  // namespace gantry_ecs::stage
