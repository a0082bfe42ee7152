// The exit sequence's stop: the stop's reason, the turns stopped or left for the restart with
// their known results, and the messages on their way kept (a failing step, the bounded wait on
// tasks and the exit in the assembled app are in exit_wait_tests.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exit_fixture.h"
#include "gantry/ecs/exit/exit.h"
#include "gantry/ecs/turn/stop.h"

namespace gantry_ecs {
namespace {

using namespace testing;

const std::string token = "ghp_" + std::string(36, 'a');

TEST_F(Exit, known_results_of_the_awaited_reply_are_written_in_the_calls_order) {
  const ecs::Entity agent = spawn_agent();
  say(agent, "Edit the deck");
  const ecs::Entity turn = awaiting(agent, 7);
  const ecs::Entity settled = call(agent, turn, "c1", 7);
  settle(settled, answer("settled " + token));  // redacted when it came in: written as it is
  world().insert(call(agent, turn, "c0", 6), answer("an earlier reply"));
  world().insert(call(agent, turn, "c2", 7), answer("key " + token + " end"));
  world().insert(call(agent, turn, "c2", 7), answer("the same call id again"));
  world().insert(call(agent, turn, "c3", 7), stage::IfStopped{answer("stopped " + token)});
  call(agent, turn, "c4", 7);  // still running, nothing to answer with
  const ecs::Entity retried = call(agent, turn, "c5", 7);
  const ecs::Entity retry = call(agent, turn, "c5-retry", 7);
  world().insert(retry, answer("retried"));
  world().insert(retried, stage::SupersededBy{retry});
  const std::size_t before = conversation(agent).messages.size();

  run(&turn::log_answered_results);

  ASSERT_EQ(conversation(agent).messages.size(), before + 1);
  EXPECT_EQ(results(last_message(agent)),
            (std::vector<std::pair<std::string, std::string>>{{"c1", "settled " + token},
                                                              {"c2", "key [REDACTED] end"},
                                                              {"c3", "stopped [REDACTED]"},
                                                              {"c5-retry", "retried"}}));
  // Nothing else changes: the turn still awaits its reply, no call is answered or settled.
  EXPECT_EQ(world().get<agent::Turn>(turn)->pending_reply, 7u);
  EXPECT_TRUE(calls_with<stage::Settled>(turn) == std::vector<ecs::Entity>{settled});
  EXPECT_FALSE(outcome(turn));
}

TEST_F(Exit, turns_with_nothing_known_or_no_agent_write_nothing) {
  const ecs::Entity idle = spawn_agent();
  start_turn(idle);  // awaits no reply
  const ecs::Entity running = spawn_agent();
  const ecs::Entity turn = awaiting(running, 3);
  call(running, turn, "c1", 3);  // neither an outcome nor an answer for a stop
  const ecs::Entity gone = spawn_agent();
  world().insert(call(gone, awaiting(gone, 4), "c1", 4), answer("lost"));
  world().despawn(gone);

  run(&turn::log_answered_results);

  EXPECT_TRUE(conversation(idle).messages.empty());
  EXPECT_TRUE(conversation(running).messages.empty());
}

TEST_F(Exit, turns_stop_with_the_named_reason_and_carried_on_ones_keep_their_results) {
  struct Case {
    std::optional<std::string> named;
    std::string reason;
  };
  for (const Case& c : {Case{std::nullopt, "the run ended"},
                        Case{"the run was interrupted", "the run was interrupted"}}) {
    SCOPED_TRACE(c.reason);
    world().remove_resource<turn::Exiting>();
    if (c.named) world().insert_resource(turn::Exiting{*c.named});
    const std::size_t notices_before = notices().size();

    // A turn the run stops, with a message still on its way to its agent.
    const ecs::Entity stopped_agent = spawn_agent();
    say(stopped_agent, "Write a poem");
    const ecs::Entity stopped = start_turn(stopped_agent);
    const ecs::Entity streaming =
        world()
            .spawn(turn::TurnCall{}, agent::CallOf{stopped}, stage::ForAgent{stopped_agent},
                   stage::Admitted{}, stage::Started::now(), agent::Partial{"Roses are", ""})
            .id();
    const ecs::Entity waiting = on_the_way(stopped_agent, "and make it rhyme");
    // A turn left for the restart, awaiting a reply with one result known.
    const ecs::Entity kept_agent = spawn_agent();
    say(kept_agent, "Tidy up");
    const ecs::Entity kept = awaiting(kept_agent, 9);
    world().insert(kept, restore::CarryOn{});
    const ecs::Entity done = call(kept_agent, kept, "c1", 9);
    world().insert(done, answer("tidied"));

    exit();

    EXPECT_EQ(world().resource<turn::Exiting>().reason, c.reason);
    const auto& reply =
        std::get<msg::AssistantMessage>(conversation(stopped_agent).messages.at(1)->value);
    EXPECT_EQ(reply.stop, msg::StopReason::aborted("stopped: " + c.reason));
    EXPECT_EQ(results(last_message(kept_agent)),
              (std::vector<std::pair<std::string, std::string>>{{"c1", "tidied"}}));
    // Every turn and call is gone; the message on its way stays accepted for the restart.
    for (const ecs::Entity gone : {stopped, streaming, kept, done}) {
      EXPECT_FALSE(world().contains(gone));
    }
    EXPECT_EQ(count_with_turn_of(), 0u);
    EXPECT_TRUE(world().has<stage::Started>(waiting));
    EXPECT_FALSE(world().has<stage::Outcome>(waiting));
    EXPECT_TRUE(world().has<inbox::InboxMark>(waiting));
    EXPECT_EQ(notices().size(), notices_before);  // nobody is told while the app exits

    // A later exit finds nothing left and keeps the first reason.
    const std::size_t kept_messages = conversation(kept_agent).messages.size();
    world().insert_resource(turn::Exiting{c.reason});
    exit();
    EXPECT_EQ(conversation(kept_agent).messages.size(), kept_messages);
  }
}

}  // namespace
}  // namespace gantry_ecs
