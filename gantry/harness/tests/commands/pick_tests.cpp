// Pickers: the commands a pick runs, for which agent, the `Picked` event and the despawn.
#include <gtest/gtest.h>

#include <functional>

#include "harness_app.h"

namespace gantry_harness::testing {
namespace {

using pick::Chosen;
using pick::Pick;
using pick::Picker;
using pick::PickItem;

using PickTest = HarnessApp;

TEST_F(PickTest, APickRunsThePickedItemsOnceInOrderThenReportsAndDespawns) {
  struct Case {
    std::string name;
    std::optional<Chosen> chosen;
    std::vector<std::string> args;  // of the probe runs, in order
  };
  const std::vector<Case> cases = {
      {"repeated and unordered", Chosen{{2, 0, 2}, {}}, {"a", "c"}},
      {"one past the end", Chosen{{3, 2}, {}}, {"c"}},
      {"an item without a command", Chosen{{1}, {}}, {}},
      {"two where one is taken", Chosen{{0, 2}, {}}, {"a", "c"}},
      {"typed text only", Chosen{{}, "typed"}, {}},
      {"closed", std::nullopt, {}},
  };
  start();
  const ecs::Entity agent = spawn_agent();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded->ran.clear();
    recorded->picked.clear();
    const ecs::Entity picker = world()
                                   .spawn(Picker{.agent = agent,
                                                 .title = "Choose",
                                                 .items = {{.label = "A", .command = "probe a"},
                                                           {.label = "B", .command = ""},
                                                           {.label = "C", .command = "probe  c "}}})
                                   .id();
    world().trigger(Pick::person(picker, c.chosen));
    std::vector<std::string> args;
    for (const Ran& ran : recorded->ran) {
      EXPECT_EQ(ran.agent, agent);
      EXPECT_EQ(ran.mode, DeliveryMode::Steer);
      args.push_back(ran.args);
    }
    EXPECT_EQ(args, c.args);
    ASSERT_EQ(recorded->picked.size(), 1u);
    EXPECT_EQ(recorded->picked[0].entity, picker);
    EXPECT_EQ(recorded->picked[0].chosen, c.chosen);  // as sent
    EXPECT_FALSE(world().contains(picker));
    // A second pick finds nothing.
    world().trigger(Pick::person(picker, c.chosen));
    EXPECT_EQ(recorded->picked.size(), 1u);
  }
  EXPECT_TRUE(recorded->recalled.empty());
}

TEST_F(PickTest, ItemsRunForThePickersAgentElseTheShownOneElseNone) {
  start();
  const ecs::Entity named = spawn_agent();
  const ecs::Entity shown_one = spawn_agent();
  struct Case {
    std::string name;
    std::optional<ecs::Entity> agent;
    std::optional<ecs::Entity> shown;
    std::optional<ecs::Entity> runs_for;
  };
  const std::vector<Case> cases = {
      {"named agent", named, shown_one, named},
      {"shown agent", {}, shown_one, shown_one},
      {"no agent at all", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorded->ran.clear();
    recorded->picked.clear();
    world().insert_resource(main_agent::ShownAgent{c.shown});
    const ecs::Entity picker =
        world().spawn(Picker{.agent = c.agent, .items = {{.label = "A", .command = "probe"}}}).id();
    world().trigger(Pick::person(picker, Chosen{{0}, {}}));
    std::vector<Ran> expected;
    if (c.runs_for) expected.push_back(Ran{*c.runs_for, "probe", "", DeliveryMode::Steer});
    EXPECT_EQ(recorded->ran, expected);
    EXPECT_EQ(recorded->picked.size(), 1u);
    EXPECT_FALSE(world().contains(picker));
  }
}

TEST_F(PickTest, AnEntityThatIsBothPickerAndQuestionIsTreatedAsAPicker) {
  start();
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity both =
      world()
          .spawn(Picker{.agent = agent, .items = {{.label = "A", .command = "probe"}}},
                 ask::Ask{.title = "Q", .choices = {{.id = "a"}}}, stage::ForAgent{agent})
          .id();
  bool decided = false;
  app.add_observer(ecs::observer(
      [&decided](ecs::On<pick::Picked> event, ecs::Query<const stage::Decision&> decisions) {
        auto decision = decisions.get(event.event().entity);
        decided = decision && decision->is_decided();
      },
      "test::decision_at_picked"));
  world().trigger(Pick::person(both, Chosen{{0}, {}}));
  EXPECT_EQ(recorded->ran.size(), 1u);
  EXPECT_EQ(recorded->picked.size(), 1u);
  EXPECT_FALSE(decided);
  EXPECT_FALSE(world().contains(both));
}

TEST_F(PickTest, AFrontReadsPickersAndPicksThroughTheTypeRegistry) {
  start();
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity picker =
      world()
          .spawn(Picker{.agent = agent,
                        .title = "Model",
                        .items = {{.label = "A", .command = "probe a", .detail = "fast"}}})
          .id();
  std::function<std::optional<json::Value>(const ecs::World&, ecs::Entity)> read;
  std::function<ecs::Result(ecs::World&, const json::Value&)> trigger_pick, trigger_run;
  {
    auto registry = world().resource<ecs::AppTypeRegistry>().read();
    const auto* picker_type = registry->get_by_path("gantry_harness::pick::Picker");
    const auto* pick_type = registry->get_by_path("gantry_harness::pick::Pick");
    const auto* run_type = registry->get_by_path("gantry_harness::commands::RunCommand");
    ASSERT_TRUE(picker_type && pick_type && run_type);
    ASSERT_TRUE(picker_type->has<ecs::ReflectComponent>());
    ASSERT_TRUE(pick_type->has<ecs::ReflectEvent>() && run_type->has<ecs::ReflectEvent>());
    ASSERT_TRUE(registry->get_by_path("gantry_harness::pick::Picked"));
    ASSERT_TRUE(registry->get_by_path("gantry_harness::ask::Ask"));
    read = picker_type->data<ecs::ReflectComponent>()->read;
    trigger_pick = pick_type->data<ecs::ReflectEvent>()->trigger;
    trigger_run = run_type->data<ecs::ReflectEvent>()->trigger;
  }
  const std::optional<json::Value> shown = read(world(), picker);
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["title"], "Model");
  EXPECT_EQ((*shown)["items"][0]["detail"], "fast");

  const json::Value entity = picker.to_bits();
  ASSERT_TRUE(trigger_pick(
      world(), json::Value{{"entity", entity}, {"chosen", {{"items", {0}}, {"text", nullptr}}}}));
  ASSERT_TRUE(trigger_run(
      world(), json::Value{{"entity", agent.to_bits()}, {"line", "probe b"}, {"mode", "Queue"}}));
  EXPECT_EQ(recorded->ran, (std::vector<Ran>{{agent, "probe", "a", DeliveryMode::Steer},
                                             {agent, "probe", "b", DeliveryMode::Queue}}));
  ASSERT_EQ(recorded->picked.size(), 1u);
  EXPECT_EQ(recorded->picked[0].chosen, (Chosen{{0}, {}}));
}

}  // namespace
}  // namespace gantry_harness::testing
