// Reconnecting an agent's model: a refused choice connected once `Models` change, only in the
// frames after a change, model calls going to the handler the choice connected, and the plugin's
// order of the reconnecting system and the choice's observers.
#include <gtest/gtest.h>

#include <algorithm>

#include "model_choice_fixture.h"

namespace gantry_ecs::testing {
namespace {

using agent::Notice;
using agent::NoticeLevel;
using model::Connection;
using model::ModelChoice;
using model::ModelRefused;
using model::SetModel;

TEST_F(ModelChoiceTest, a_refused_choice_is_connected_silently_once_models_change) {
  const ecs::Entity refused_agent = agent_on("locked/gamma");
  const ecs::Entity connected_agent = agent_on("test/alpha");
  // Not an agent: `connect` tries it, `reconnect` never does.
  const ecs::Entity stray = world().spawn(ModelChoice{"locked/gamma"}).id();
  // A setting the newly connected model does not take is reset when the connection arrives.
  world().insert(refused_agent,
                 model::ReasoningSetting{gantry_core::completion::Reasoning::budget(4096)});
  const std::string refusal = "Cannot use locked/gamma: " + std::string(no_key) + ".";
  EXPECT_EQ(refused(refused_agent), refusal);
  const auto* before = world().get<Connection>(connected_agent)->handler.get();
  written();

  app.app.update();  // `Models` changed before the first frame: still refused, nothing said
  EXPECT_EQ(connected(refused_agent), "(none)");
  EXPECT_EQ(refused(refused_agent), refusal);
  EXPECT_TRUE(written().empty());

  *world().resource_mut<model::Models>() = fixture.unlocked();
  const int connects = *fixture.connects;
  app.app.update();
  EXPECT_EQ(connected(refused_agent), "locked/gamma");
  EXPECT_EQ(refused(refused_agent), "(none)");
  EXPECT_FALSE(world().get<model::ReasoningSetting>(refused_agent)->value.has_value());
  EXPECT_EQ(
      written(),
      (std::vector<Notice>{{"Reasoning reset to default: `reasoning` is not supported by locked "
                            "model `gamma`: the model takes an effort level, not a reasoning "
                            "budget.",
                            refused_agent, NoticeLevel::Info}}));
  EXPECT_EQ(world().get<Connection>(connected_agent)->handler.get(), before);
  EXPECT_EQ(*fixture.connects, connects) << "connected agents are not connected again";
  EXPECT_FALSE(world().has<Connection>(stray));
}

TEST_F(ModelChoiceTest, reconnect_runs_only_in_frames_after_models_changed) {
  app.app.update();
  const ecs::Entity agent = agent_on("locked/gamma");
  // A change of `Models` is looked at in the next frame; without one, nothing is looked for.
  world().resource_mut<model::Models>()->registry.register_connector(
      "locked", [](const catalog::ModelSpec&, const catalog::CatalogRef&,
                   std::span<const catalog::HttpWrapper>) { return wire_client(); });
  app.app.update();
  EXPECT_EQ(connected(agent), "locked/gamma");

  world().remove<Connection>(agent);
  app.app.update();
  app.app.update();
  EXPECT_EQ(connected(agent), "(none)");
}

TEST_F(ModelChoiceTest, model_calls_go_to_the_handler_the_choice_connected) {
  const ecs::Entity agent = agent_on(std::nullopt);
  world().trigger(SetModel{agent, "test/alpha"});
  app.say(agent, "hi");
  app.start_turn(agent);
  ASSERT_TRUE(app.frames_until([&] { return !fixture.handler->requests().empty(); }));
  EXPECT_EQ(fixture.handler->requests().size(), 1u);
}

// The agent plugin adds `reconnect` to the pre-update schedule and the four observers last, in
// their order.
TEST_F(ModelChoiceTest, the_plugin_reconnects_before_the_update_and_observes_in_order) {
  ecs::Schedule* pre_update = world().schedules().get(ecs::PreUpdate{});
  ASSERT_NE(pre_update, nullptr);
  ASSERT_TRUE(pre_update->build(world()).has_value());
  std::vector<std::string> systems;
  for (const ecs::System* system : pre_update->systems_in_order())
    systems.push_back(system->name());
  EXPECT_NE(std::find(systems.begin(), systems.end(), "gantry_ecs::model::reconnect"),
            systems.end());

  std::vector<std::string> observers;
  const ecs::QueryState<const ecs::Observer&, ecs::With<ecs::Internal>> query(world());
  for (const ecs::Observer& observer : query.query(world()))
    observers.push_back(observer.name());
  ASSERT_GE(observers.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(observers.end() - 5, observers.end()),
            (std::vector<std::string>{
                "gantry_ecs::model::on_set_model", "gantry_ecs::model::choose_after_turn",
                "gantry_ecs::model::connect", "gantry_ecs::model::check_effort",
                "gantry_ecs::model::on_set_reasoning"}));
}

}  // namespace
}  // namespace gantry_ecs::testing
