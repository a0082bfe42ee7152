// A model call's request, continued: steer messages delivered with it, a plugin's own request
// routed to its connection, and an ended turn carried on by its admitted call (see
// turn_request_tests.cpp for the request built from the agent).
#include <gtest/gtest.h>

#include "gantry/ecs/prompt/prompt.h"
#include "turn_test_support.h"

namespace gantry_ecs::testing {
namespace {

using Request = TurnWorld;

TEST_F(Request, turn_call_delivers_steer_messages_in_effect_order_and_leaves_queued_ones) {
  const ecs::Entity agent = spawn_agent();
  say(agent, "first");
  // The queued message sits between the two steer messages, so the expected order `one`, `two`
  // shows that it is passed over without stopping the delivery of the one behind it.
  const ecs::Entity steer_1 = accepted_message(agent, inbox::DeliveryMode::Steer, "one");
  const ecs::Entity queued = accepted_message(agent, inbox::DeliveryMode::Queue, "later");
  const ecs::Entity steer_2 = accepted_message(agent, inbox::DeliveryMode::Steer, "two");
  const ecs::Entity turn = start_turn(agent);
  const ecs::Entity call = spawn_call(turn, agent);
  world().insert(call, stage::Admitted{});
  run(&turn::build_requests);

  const auto& messages = conversation(agent).messages;
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(std::get<msg::Text>(std::get<msg::Message::User>(messages[1]->value).content[0]).text,
            "one");
  EXPECT_EQ(std::get<msg::Text>(std::get<msg::Message::User>(messages[2]->value).content[0]).text,
            "two");
  // The request's history is taken after the delivery: `first`, `one` and `two` make 3. Taken
  // earlier it would hold 1, and the model would not see the steer messages in this call.
  EXPECT_EQ(world().get<turn::ModelRequest>(call)->history.messages.size(), 3u);
  for (const ecs::Entity delivered : {steer_1, steer_2}) {
    ASSERT_NE(world().get<stage::Outcome>(delivered), nullptr);
    EXPECT_EQ(*world().get<stage::Outcome>(delivered)->data(), json::Value("delivered"));
    EXPECT_EQ(world().get<inbox::DeliveredIn>(delivered)->turn, turn);
  }
  EXPECT_FALSE(world().has<stage::Outcome>(queued));

  // A restored turn's call takes nothing along.
  const ecs::Entity steer_3 = accepted_message(agent, inbox::DeliveryMode::Steer, "three");
  const ecs::Entity restored = spawn_call(turn, agent);
  world().insert(restored, restore::Restored{}, stage::Admitted{});
  run(&turn::build_requests);
  // The restored call still gets its request built; only the delivery is left out, so the message
  // keeps waiting without an outcome.
  EXPECT_NE(world().get<turn::ModelRequest>(restored), nullptr);
  EXPECT_FALSE(world().has<stage::Outcome>(steer_3));
}

TEST_F(Request, a_call_that_brings_its_request_is_left_alone_and_routed_to_its_own_connection) {
  const ecs::Entity agent = spawn_agent();
  say(agent, "hi");
  auto own = turn::ModelRequest::make({}, "summary system", {}, connection("Other"));
  const ecs::Entity call = world()
                               .spawn(turn::TurnCall{}, agent::CallOf{start_turn(agent)},
                                      stage::ForAgent{agent}, std::move(own), stage::Admitted{})
                               .id();
  // A plugin's own call without a connection and without an agent gets no Adapted.
  const ecs::Entity orphan =
      world().spawn(turn::ModelRequest::make({}, "x", {}), stage::Admitted{}).id();
  // `build_requests` runs first so that it has the chance to replace the plugin's request; the
  // base text checked below shows it did not. `route_calls` then takes the connection from the
  // request itself.
  run(&turn::build_requests);
  run(&turn::route_calls);
  EXPECT_EQ(world().get<turn::ModelRequest>(call)->prompt.base, "summary system");
  EXPECT_EQ(world().get<turn::Adapted>(call)->connection.entry->display_name, "Other");
  EXPECT_FALSE(world().has<turn::Adapted>(orphan));
}

TEST_F(Request, admitted_turn_call_carries_an_ended_turn_on_and_releases_its_holds) {
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity turn = start_turn(agent);
  // A turn counts as ended once it has an outcome, so inserting one is enough to set up the case.
  world().insert(turn, agent::TurnOutcome::replied(msg::Message::assistant({})));
  // Holds are entities of their own that point at the turn; carrying it on despawns them and
  // removes the outcome.
  const ecs::Entity hold_1 = world().spawn(stage::HoldOf{turn}).id();
  const ecs::Entity hold_2 = world().spawn(stage::HoldOf{turn}).id();
  const ecs::Entity running = start_turn(spawn_agent());
  spawn_call(turn, agent);
  // `running` has no outcome, so its admitted call finds nothing to undo and the turn is simply
  // left in place.
  const ecs::Entity other_call = spawn_call(running, agent);
  for (const ecs::Entity call : world().get<agent::Calls>(turn)->entities) {
    world().insert(call, stage::Admitted{});
  }
  world().insert(other_call, stage::Admitted{});
  run(&turn::carry_on_called);
  EXPECT_FALSE(world().has<agent::TurnOutcome>(turn));
  EXPECT_FALSE(world().contains(hold_1));
  EXPECT_FALSE(world().contains(hold_2));
  EXPECT_TRUE(world().contains(running));
}

}  // namespace
}  // namespace gantry_ecs::testing
