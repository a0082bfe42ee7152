// Stopping turns: what streamed stays, every call is answered, the turn ends at once, the user is
// told (not at exit), and a stop walks the agents below breadth first.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gantry/ecs/agent/tree.h"
#include "gantry/ecs/turn/stop.h"
#include "gantry/ecs/turn/texts.h"
#include "turn_test_support.h"

namespace gantry_ecs {
namespace {

using namespace testing;
namespace conv = gantry_core::conversation;

// Fixture in which a triggered `StopTurn` reaches the stop observer. The helpers put turns and
// calls together by hand, so each test decides exactly what state a stop meets.
struct Stopping : TurnWorld {
  Stopping() {
    app.add_message<session_log::ConversationChanged>();
    app.add_observer(ECS_OBSERVER(gantry_ecs::turn::on_stop_turn));
  }

  // Goes through the observer, and the tests look at the world as soon as this returns. Leaving
  // out the reason is the user's own stop: the texts then say "the user stopped the turn" and the
  // outcome equals `TurnOutcome::stopped()`.
  void stop(ecs::Entity agent, std::optional<std::string> reason = std::nullopt) {
    world().trigger(agent::StopTurn{agent, std::move(reason)});
  }

  // A busy agent: its turn and one started model call that streamed `text` and `reasoning`.
  std::pair<ecs::Entity, ecs::Entity> busy(ecs::Entity agent, std::string text = {},
                                           std::string reasoning = {}) {
    const ecs::Entity turn = start_turn(agent);
    // `CallOf` ties the call to its turn and `ForAgent` to its agent. `Started` marks it as
    // already begun, which the wording of its answer depends on.
    const ecs::Entity call =
        world()
            .spawn(turn::TurnCall{}, agent::CallOf{turn}, stage::ForAgent{agent}, stage::Admitted{},
                   stage::Started::now(), agent::Partial{std::move(text), std::move(reasoning)})
            .id();
    return {turn, call};
  }

  // Spawns a call that is admitted but not begun; a test adds `Started` itself to make it a
  // running one. `part` has to hold a `msg::ToolCall`, otherwise `std::get` throws.
  ecs::Entity spawn_tool_call(ecs::Entity agent, ecs::Entity turn,
                              const msg::AssistantContent& part, std::uint64_t reply) {
    stage::Effect effect;
    // The same number goes into the turn's `pending_reply` in the test that uses this, so calls
    // and turn point at one reply.
    effect.parent = reply;
    return world()
        .spawn(tools::ToolRequest{std::get<msg::ToolCall>(part)}, std::move(effect),
               agent::CallOf{turn}, stage::ForAgent{agent}, stage::Admitted{})
        .id();
  }

  // Pairs agent and text, so one comparison checks receiver, wording and order together. A notice
  // without an agent appears as the placeholder entity and fails the comparison instead of being
  // passed over.
  std::vector<std::pair<ecs::Entity, std::string>> notice_list() {
    std::vector<std::pair<ecs::Entity, std::string>> out;
    for (const auto& notice : notices())
      out.emplace_back(notice.agent.value_or(ecs::Entity::placeholder()), notice.text);
    return out;
  }

  // Reads the first content block only. Both `std::get` and `at(0)` throw on an unexpected shape,
  // so a malformed answer fails the test rather than being read out of range.
  static std::string result_text(const msg::UserContent& part) {
    const auto& result = std::get<msg::ToolResult>(part);
    return std::get<msg::Text>(result.content.at(0)).text;
  }
};

TEST_F(Stopping, streamed_text_stays_and_the_turn_ends_at_once) {
  const ecs::Entity agent = spawn_agent();
  say(agent, "Write a poem");
  const auto [turn, call] = busy(agent, "Roses are", "It should rhyme");

  stop(agent);

  // The partial text has become a full reply at the end of the conversation. Reasoning stands
  // before the answer there, the reverse of the order in which `busy` takes them.
  const auto& reply = std::get<msg::AssistantMessage>(last_message(agent).value);
  ASSERT_EQ(reply.content.size(), 2u);
  EXPECT_EQ(std::get<msg::Reasoning>(reply.content[0]).text, "It should rhyme");
  EXPECT_EQ(std::get<msg::Text>(reply.content[1]).text, "Roses are");
  // The reply keeps the reason behind the prefix "stopped: ", here with the default wording
  // because none was given.
  EXPECT_EQ(reply.stop, msg::StopReason::aborted("stopped: the user stopped the turn"));
  EXPECT_EQ(conversation(agent).halted, conv::Halt::stopped);

  // The turn entity outlives the stop with its outcome on it, but the links in both directions are
  // gone: `TurnOf` on the turn and `ActiveTurn` on the agent. The agent no longer counts as busy.
  EXPECT_EQ(*outcome(turn), agent::TurnOutcome::stopped());
  EXPECT_TRUE(world().has<stage::Settled>(turn));
  EXPECT_FALSE(world().has<agent::TurnOf>(turn));
  EXPECT_FALSE(world().has<agent::ActiveTurn>(agent));
  // The model call had begun and had no outcome, so the stop has to give it one; otherwise it
  // would stay open after its turn has ended.
  ASSERT_TRUE(world().has<stage::Outcome>(call));
  EXPECT_EQ(*world().get<stage::Outcome>(call),
            stage::Outcome::text(turn::not_finished("the user stopped the turn", true, true)));
  EXPECT_EQ(notice_list(), (std::vector<std::pair<ecs::Entity, std::string>>{{agent, "Stopped."}}));
}

// One reply with three calls in three states: c1 is running and only reads, c2 is admitted but not
// begun, c3 is finished with its own outcome. The stop has to answer them in a single message, in
// the order of the reply.
TEST_F(Stopping, every_call_of_the_reply_is_answered_once_in_its_order) {
  const ecs::Entity agent = spawn_agent();
  say(agent, "Tidy up");
  const auto read = tool_call("c1", "read");
  const auto write = tool_call("c2", "write");
  const auto list = tool_call("c3", "list");
  std::vector<conv::Entry> entries(1);
  entries[0].message = std::make_shared<const msg::Message>(
      msg::Message::assistant(msg::AssistantMessage{{read, write, list}, {}, {}}));
  // The reply must be in the conversation before the stop, since it names the calls that need a
  // result.
  conv::add_stop_note(conversation(agent), std::move(entries));
  const ecs::Entity turn = start_turn(agent);
  world().get_mut<agent::Turn>(turn)->pending_reply = 5;
  const ecs::Entity reading = spawn_tool_call(agent, turn, read, 5);
  // The footprint covers anything but only as a read. That makes this call's answer differ from
  // the one of a call without a footprint.
  world().insert(reading, stage::Started::now(),
                 tools::Footprint{tools::Touches::reads(tools::Reach::anything())});
  const ecs::Entity writing = spawn_tool_call(agent, turn, write, 5);
  const ecs::Entity listed = spawn_tool_call(agent, turn, list, 5);
  // This outcome is already there when the stop comes, so its text has to reach the results and
  // the component has to stay as it is.
  const stage::Outcome own = turn::tool_text_answer("three files", msg::ToolErrorKind::other);
  world().insert(listed, stage::Started::now(), own);

  stop(agent, "the user switched models");

  // Nothing streamed: no reply of its own, one message of results.
  const auto& results = std::get<msg::Message::User>(last_message(agent).value).content;
  // Three calls, three results: the call that did not begin gets one too, so nothing in the reply
  // is left unanswered.
  ASSERT_EQ(results.size(), 3u);
  const std::string reason = "the user switched models";
  // The flags follow the state of each call. c1 has begun and only reads, which gives true and
  // false; c2 has not begun and has no footprint, which gives false and true and a text opening
  // with "Not run: ".
  EXPECT_EQ(result_text(results[0]), turn::not_finished(reason, true, false));
  EXPECT_EQ(result_text(results[1]), turn::not_finished(reason, false, true));
  EXPECT_TRUE(result_text(results[1]).starts_with("Not run: "));
  EXPECT_EQ(result_text(results[2]), "three files");
  // A result is tied to its call by id, so the right text in the right position is not enough.
  EXPECT_EQ(std::get<msg::ToolResult>(results[1]).call, std::get<msg::ToolCall>(write).id);

  // The conversation and the call's entity have to tell the same story: the text of the second
  // result is also the outcome, as a cancelled tool error.
  EXPECT_EQ(*world().get<stage::Outcome>(writing),
            turn::tool_text_answer(turn::not_finished(reason, false, true),
                                   msg::ToolErrorKind::cancelled));
  EXPECT_EQ(*world().get<stage::Outcome>(listed), own);
  EXPECT_EQ(*outcome(turn), agent::TurnOutcome::stopped(reason));
}

TEST_F(Stopping, an_outcome_arriving_before_the_stop_applies_is_kept) {
  const ecs::Entity agent = spawn_agent();
  say(agent, "Hi");
  const auto [turn, call] = busy(agent);
  const ecs::Entity idle = spawn_agent();
  const stage::Outcome arrived = stage::Outcome::text("arrived meanwhile");
  // Commands are only queued while a system runs. The call therefore still shows no outcome when
  // `stop` looks at it, and what the stop writes must give way to the outcome that arrives as the
  // commands apply.
  run([&](turn::Stopper stopper, ecs::Commands commands) {
    commands.entity(call).insert(arrived);
    // The return value tells whether there was a turn to stop: true for the busy agent, false for
    // the one that has none.
    EXPECT_TRUE(stopper.stop(agent, std::nullopt));
    EXPECT_FALSE(stopper.stop(idle, std::nullopt));
  });
  EXPECT_EQ(*world().get<stage::Outcome>(call), arrived);
  EXPECT_TRUE(world().has<stage::Settled>(turn));
}

TEST_F(Stopping, notices_follow_the_reason_and_stay_away_at_exit) {
  struct Case {
    std::optional<std::string> reason;
    bool exiting;
    std::vector<std::string> expected;
  };
  // The reason is compared as a whole. "the session restarted" picks its own notice, while the
  // same words with a full stop fall back to "Stopped."; when exiting, nothing is written.
  const std::vector<Case> cases = {
      {std::nullopt, false, {"Stopped."}},
      {"the session restarted",
       false,
       {"Stopped the turn left unfinished when the session ended."}},
      {"the session restarted.", false, {"Stopped."}},
      {"the run ended", true, {}},
  };
  for (const Case& c : cases) {
    if (c.exiting) {
      world().insert_resource(turn::Exiting{"the run ended"});
    } else {
      // All rows share one world, so the resource is cleared here to let the rows stand in any
      // order.
      world().remove_resource<turn::Exiting>();
    }
    const ecs::Entity agent = spawn_agent();
    say(agent, "Hi");
    const auto [turn, call] = busy(agent);
    // Notices pile up from row to row; only those from this index on belong to the current stop.
    const std::size_t before = notices().size();
    stop(agent, c.reason);
    std::vector<std::string> written;
    const auto all = notices();
    for (std::size_t i = before; i < all.size(); ++i)
      written.push_back(all[i].text);
    EXPECT_EQ(written, c.expected) << c.reason.value_or("(none)");
    // The outcome keeps the reason even where the user is told nothing.
    EXPECT_EQ(*outcome(turn), agent::TurnOutcome::stopped(c.reason));
  }
}

// The request left unanswered is halted as the user's stop only when the user (or the user's
// doing) stopped it; a turn cut by the agent's own end (restored after its process ended, or
// exiting) is halted as cut, and the next message to the model says so.
TEST_F(Stopping, the_halt_tells_whether_the_user_or_the_agents_end_stopped_the_request) {
  struct Case {
    std::optional<std::string> reason;
    bool exiting;
    conv::Halt halt;
  };
  const std::vector<Case> cases = {
      {std::nullopt, false, conv::Halt::stopped},
      {"the user switched models", false, conv::Halt::stopped},
      {"the session restarted", false, conv::Halt::cut},
      {"the run ended", true, conv::Halt::cut},
  };
  for (const Case& c : cases) {
    if (c.exiting) {
      world().insert_resource(turn::Exiting{"the run ended"});
    } else {
      world().remove_resource<turn::Exiting>();
    }
    const ecs::Entity agent = spawn_agent();
    say(agent, "Hi");
    busy(agent);
    stop(agent, c.reason);
    EXPECT_EQ(conversation(agent).halted, c.halt) << c.reason.value_or("(none)");
    // The next message brings the note with it. The note lands just before that message, so it is
    // read from the second to last place.
    say(agent, "Again");
    const auto& messages = conversation(agent).messages;
    // With fewer than two messages the unsigned `size() - 2` would wrap around and index out of
    // range.
    ASSERT_GE(messages.size(), 2u);
    const auto& note = std::get<msg::Message::User>(messages[messages.size() - 2]->value).content;
    EXPECT_EQ(std::get<msg::Text>(note.at(0)).text,
              c.halt == conv::Halt::cut ? conv::cut_note_text : conv::stop_note_text)
        << c.reason.value_or("(none)");
  }
}

// The tree is root over a and b, and a over a1. Breadth first reaches a, b, a1, whereas depth
// first would reach a, a1, b.
TEST_F(Stopping, a_stop_walks_the_agents_below_breadth_first_each_once) {
  const ecs::Entity root = spawn_agent();
  const ecs::Entity a = world().spawn(agent::Agent{}, agent::SpawnedBy{root}).id();
  const ecs::Entity b = world().spawn(agent::Agent{}, agent::SpawnedBy{root}).id();
  const ecs::Entity a1 = world().spawn(agent::Agent{}, agent::SpawnedBy{a}).id();
  // A link that would close a cycle is refused, so the walk below ends.
  world().insert(root, agent::SpawnedBy{a1});
  ASSERT_FALSE(world().has<agent::SpawnedBy>(root));
  // The turns start in a different order from the walk's, so the order of the notices cannot
  // simply echo the order of starting. The root gets no turn.
  for (const ecs::Entity agent : {a1, b, a}) {
    say(agent, "Hi");
    busy(agent);
  }

  stop(root);

  // Four agents but three notices: the idle root is told nothing, yet the stop still goes on to
  // those below it.
  EXPECT_EQ(notice_list(), (std::vector<std::pair<ecs::Entity, std::string>>{
                               {a, "Stopped."}, {b, "Stopped."}, {a1, "Stopped."}}));
  for (const ecs::Entity agent : {root, a, b, a1}) {
    EXPECT_FALSE(world().has<agent::ActiveTurn>(agent));
  }
}

}  // namespace
}  // namespace gantry_ecs
