// The inbox's systems and observers, one at a time on a small agent world, as its messages meet
// turns: an idle agent starting one turn for a run of messages, an answered turn carrying on,
// sending a copy to an agent, a turn's end leaving its waiting messages unsent, and keeping the
// messages on their way at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gantry/ecs/inbox/systems.h"
#include "inbox_flow_fixture.h"

namespace gantry_ecs::testing {
namespace {

using inbox::DeliveryMode;
using inbox::Incoming;
using inbox::MessagePart;
namespace conv = gantry_core::conversation;

// One run of the system takes a whole series of messages. A note starts no turn by itself: alone
// it leaves the conversation halted as kept, before a queued message it stays outside the turn
// that message starts, and after a steer it goes into the turn.
TEST_F(InboxFlow, an_idle_agent_starts_one_turn_for_the_messages_of_a_run) {
  struct Case {
    std::string_view name;
    std::vector<DeliveryMode> modes;
    std::vector<bool> in_turn;  // per message: DeliveredIn the turn
    bool kept;                  // the conversation ends halted "kept"
  };
  using M = DeliveryMode;
  const Case cases[] = {
      {"two steer", {M::Steer, M::Steer}, {true, true}, false},
      {"note alone", {M::Inform}, {false}, true},
      {"note, then queue", {M::Inform, M::Queue}, {false, true}, false},
      {"steer, then note", {M::Steer, M::Inform}, {true, true}, false},
  };
  for (const Case& c : cases) {
    const ecs::Entity agent = spawn_agent();
    std::vector<ecs::Entity> messages;
    std::vector<std::string> texts;
    // The texts m0, m1 and so on are unique within a row, so comparing them with the conversation
    // checks the order as well as the content.
    for (std::size_t n = 0; n < c.modes.size(); ++n) {
      texts.push_back("m" + std::to_string(n));
      messages.push_back(send(agent, texts.back(), c.modes[n]));
    }
    run(&inbox::accept);
    EXPECT_EQ(user_texts(agent), texts) << c.name;
    const std::optional<ecs::Entity> turn = running_turn(agent);
    const bool any_turn = std::ranges::find(c.in_turn, true) != c.in_turn.end();
    ASSERT_EQ(turn.has_value(), any_turn) << c.name;
    for (std::size_t n = 0; n < messages.size(); ++n) {
      // A note that started no turn is still answered "delivered", since its text is in the
      // conversation; `DeliveredIn` is what tells the two situations apart.
      EXPECT_EQ(answer(messages[n]), "delivered") << c.name << n;
      EXPECT_EQ(delivered_in(messages[n]), c.in_turn[n] ? turn : std::nullopt) << c.name << n;
    }
    EXPECT_EQ(conversation(agent).halted == conv::Halt::kept, c.kept) << c.name;
    if (turn) {
      // One model call, recorded under the message that started the turn.
      const auto calls = turn_calls(*turn);
      ASSERT_EQ(calls.size(), 1u) << c.name;
      // The first message marked as in the turn is the one that started it. For "note, then queue"
      // the list is {false, true}, so the starter is index 1 and the call's parent must be the
      // queued message's effect, not the note's.
      const std::size_t starter = std::ranges::find(c.in_turn, true) - c.in_turn.begin();
      EXPECT_EQ(world().get<stage::Effect>(calls[0])->parent,
                world().get<stage::Effect>(messages[starter])->id)
          << c.name;
      EXPECT_EQ(world().get<stage::ForAgent>(calls[0])->agent, agent);
    }
  }
}

// Only an answered turn carries on, and only when a message asks for an answer. A turn that is
// running, failed or stopped leaves its messages undelivered, and so does a note alone.
TEST_F(InboxFlow, an_answered_turn_carries_on_with_messages_that_ask_for_an_answer) {
  using M = DeliveryMode;
  enum class Ends { running, answered, failed, stopped };
  struct Case {
    std::string_view name;
    Ends ends;
    std::vector<M> modes;         // accepted messages in effect order; the last just now
    std::vector<bool> delivered;  // per message
    std::size_t holds = 0;
    // Being the last field, it can be given only after `holds`. In the "decided trigger" row the
    // first 0 is the number of holds and the second is the index of the decided message.
    std::optional<std::size_t> decided = std::nullopt;  // index of a decided message
  };
  // In the "older steer" row the steer takes the note after it along, while the queued message
  // waits even though it arrived last. In "queue and note" the queued message is what asks for an
  // answer, and the earlier note goes with it.
  const Case cases[] = {
      {"still running", Ends::running, {M::Steer}, {false}},
      {"queue and note", Ends::answered, {M::Inform, M::Queue}, {true, true}},
      {"an older steer goes, queue waits",
       Ends::answered,
       {M::Steer, M::Inform, M::Queue},
       {true, true, false}},
      {"a note alone", Ends::answered, {M::Inform}, {false}},
      {"two at once", Ends::answered, {M::Steer, M::Steer}, {true, true}},
      {"decided trigger", Ends::answered, {M::Queue}, {false}, 0, 0},
      {"failed", Ends::failed, {M::Steer}, {false}},
      {"stopped", Ends::stopped, {M::Steer}, {false}},
      {"held by two", Ends::answered, {M::Queue}, {true}, 2},
  };
  for (const Case& c : cases) {
    // A new agent and turn per row, so messages left undelivered by earlier rows belong to other
    // agents.
    const ecs::Entity agent = spawn_agent();
    const ecs::Entity turn = start_turn(agent);
    if (c.ends == Ends::answered) {
      world().insert(turn, agent::TurnOutcome::replied(msg::Message::user({})));
    }
    if (c.ends == Ends::failed) world().insert(turn, agent::TurnOutcome::failed("broke"));
    if (c.ends == Ends::stopped) world().insert(turn, agent::TurnOutcome::stopped());
    std::vector<ecs::Entity> holds;
    for (std::size_t n = 0; n < c.holds; ++n)
      holds.push_back(world().spawn(stage::HoldOf{turn}).id());
    std::vector<ecs::Entity> messages;
    for (std::size_t n = 0; n < c.modes.size(); ++n) {
      messages.push_back(accepted_message(agent, c.modes[n], "m" + std::to_string(n)));
    }
    if (c.decided) {
      // Decided before the system runs, so the message already has its answer chosen and must
      // neither be delivered nor carry the turn on.
      world().get_mut<stage::Decision>(messages[*c.decided])->decide(stage::Outcome::text("taken"));
    }
    run(&inbox::carry_on_accepted);

    const bool carried = std::ranges::find(c.delivered, true) != c.delivered.end();
    for (std::size_t n = 0; n < messages.size(); ++n) {
      // Compared as a yes or no, because an undelivered message may have no answer or, when
      // decided, another one.
      EXPECT_EQ(answer(messages[n]) == "delivered", c.delivered[n]) << c.name << n;
      EXPECT_EQ(delivered_in(messages[n]), c.delivered[n] ? std::optional(turn) : std::nullopt)
          << c.name << n;
    }
    // Two messages delivered together share a single model call, so the count is 1 whenever
    // anything was delivered.
    EXPECT_EQ(turn_calls(turn).size(), carried ? 1u : 0u) << c.name;
    // Carrying on takes the outcome away, which makes the turn a running one again. For "failed"
    // nothing is carried, so the outcome must still be there; for "still running" there was none
    // to begin with.
    EXPECT_EQ(world().has<agent::TurnOutcome>(turn), !carried && c.ends != Ends::running) << c.name;
    // Holds appear only in a row that carries on, which is why they are expected to be gone
    // without a condition. A row with holds and no delivery would need its own check.
    for (ecs::Entity hold : holds)
      EXPECT_FALSE(world().contains(hold)) << c.name;
  }
}

// The event is sent twice to an agent, once to a turn and once to a bare entity. The last two must
// leave no message behind, or the text "lost" would turn up in the query below.
TEST_F(InboxFlow, deliver_spawns_a_copy_for_an_agent_and_nothing_for_anything_else) {
  app.add_observer(ECS_OBSERVER(gantry_ecs::inbox::on_deliver));
  const ecs::Entity agent = spawn_agent();
  // A parent set on the agent has to be passed on: both messages' effects are expected to have 41
  // as their parent.
  world().insert(agent, agent::EffectParent{41});
  const ecs::Entity turn = start_turn(agent);
  // Kept in a variable so the test can look at it after the trigger; its text must still be "one",
  // which shows the observer copied the message and did not move it out.
  inbox::Deliver first{agent, Incoming::of_text("one", DeliveryMode::Steer)};
  world().trigger(first);
  world().trigger(inbox::Deliver{agent, Incoming::of_text("two", DeliveryMode::Queue)});
  world().trigger(inbox::Deliver{turn, Incoming::of_text("lost", DeliveryMode::Queue)});
  world().trigger(
      inbox::Deliver{world().spawn().id(), Incoming::of_text("lost", DeliveryMode::Queue)});
  world().flush();

  std::vector<std::string> texts;
  const ecs::QueryState<ecs::Entity, const Incoming&, const stage::ForAgent&> messages(world());
  for (auto [entity, incoming, for_agent] : messages.query(world())) {
    texts.emplace_back(incoming.text());
    EXPECT_EQ(for_agent.agent, agent);
    EXPECT_EQ(world().get<stage::Effect>(entity)->parent, 41u);
    EXPECT_EQ(world().get<ecs::Name>(entity)->as_str(), "message");
  }
  // Sorted because the order in which a query visits entities is not part of what is tested.
  std::ranges::sort(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(first.message.text(), "one");
}

// Of the five messages, only the accepted one with no outcome, settled mark or decision becomes
// unsent. One that was never accepted is left alone too, as it was not waiting on the turn.
TEST_F(InboxFlow, a_turn_that_ends_leaves_its_waiting_messages_unsent) {
  app.add_observer(ECS_OBSERVER(gantry_ecs::inbox::unsent_on_turn_end));
  struct Case {
    std::string_view name;
    // Empty when the turn ends without an outcome. The unsent message must then carry an empty
    // outcome too, not a made-up failure.
    std::optional<agent::TurnOutcome> outcome;
    bool exiting;
    bool despawn;
  };
  const Case cases[] = {
      {"no outcome", std::nullopt, false, false},
      {"failed", agent::TurnOutcome::failed("broke"), false, false},
      {"despawned", agent::TurnOutcome::stopped(), false, true},
      {"while exiting", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    // Has to be in place before the turn ends, since the observer reacts to that. While the app is
    // exiting, no message is marked unsent, not even the waiting one.
    if (c.exiting) world().insert_resource(turn::Exiting{"the run ended"});
    const ecs::Entity agent = spawn_agent();
    const ecs::Entity turn = start_turn(agent);
    if (c.outcome) world().insert(turn, *c.outcome);
    const ecs::Entity waiting = accepted_message(agent, DeliveryMode::Inform, "waiting");
    const ecs::Entity answered = accepted_message(agent, DeliveryMode::Steer, "answered");
    world().insert(answered, stage::Outcome::text("delivered"));
    const ecs::Entity settled = accepted_message(agent, DeliveryMode::Steer, "settled");
    world().insert(settled, stage::Settled{});
    const ecs::Entity decided = accepted_message(agent, DeliveryMode::Steer, "decided");
    world().get_mut<stage::Decision>(decided)->decide(stage::Outcome::text("taken"));
    const ecs::Entity on_the_way =
        world().spawn(Incoming::of_text("x", DeliveryMode::Steer), stage::ForAgent{agent}).id();
    // A turn can end by losing its `TurnOf` or by being despawned. In the second case its outcome
    // goes with it, yet the message must still receive the "stopped" outcome.
    if (c.despawn) {
      world().despawn(turn);
    } else {
      world().remove<agent::TurnOf>(turn);
    }
    world().flush();
    const auto* unsent = world().get<inbox::Unsent>(waiting);
    ASSERT_EQ(unsent != nullptr, !c.exiting) << c.name;
    if (unsent) {
      EXPECT_EQ(unsent->outcome, c.outcome) << c.name;
    }
    for (ecs::Entity e : {answered, settled, decided, on_the_way}) {
      EXPECT_FALSE(world().has<inbox::Unsent>(e)) << c.name;
    }
    // Removed at the end of each row, so that a row added after the exiting one is not treated as
    // exiting as well.
    world().remove_resource<turn::Exiting>();
  }
}

// Three messages are still on their way: one admitted, one held and one plain. They are kept in
// the agent's inbox, whatever their mode. The other four are left out because they were already
// accepted, answered or superseded, or because their target is not an agent.
TEST_F(InboxFlow, at_exit_messages_on_their_way_are_kept_in_their_agents_inboxes) {
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity first = world()
                                .spawn(Incoming::of_text("a", DeliveryMode::Steer),
                                       stage::ForAgent{agent}, stage::Admitted{})
                                .id();
  const ecs::Entity held =
      world().spawn(Incoming::of_text("b", DeliveryMode::Queue), stage::ForAgent{agent}).id();
  world().spawn(stage::HoldOf{held});
  const ecs::Entity third =
      world().spawn(Incoming::of_text("c", DeliveryMode::Inform), stage::ForAgent{agent}).id();
  const ecs::Entity started = accepted_message(agent, DeliveryMode::Steer, "started");
  const ecs::Entity answered =
      world().spawn(Incoming::of_text("d", DeliveryMode::Steer), stage::ForAgent{agent}).id();
  world().insert(answered, stage::Outcome::text("empty"));
  const ecs::Entity superseded =
      world().spawn(Incoming::of_text("e", DeliveryMode::Steer), stage::ForAgent{agent}).id();
  world().insert(superseded, stage::SupersededBy{first});
  const ecs::Entity lost = world().spawn(Incoming::of_text("f", DeliveryMode::Steer)).id();
  // The target is a bare entity with no conversation, so there is no inbox to keep this message
  // in, and it must not be marked as started either.
  world().insert(lost, stage::ForAgent{world().spawn().id()});

  auto id = world().register_system(&inbox::keep_on_the_way, "gantry_ecs::inbox::keep_on_the_way");
  ASSERT_TRUE(world().run_system(id).has_value());

  const auto asides = inbox_asides(agent);
  ASSERT_EQ(asides.size(), 3u);
  std::set<std::uint64_t> marks;
  for (ecs::Entity e : {first, held, third}) {
    ASSERT_TRUE(world().has<inbox::InboxMark>(e));
    marks.insert(world().get<inbox::InboxMark>(e)->aside);
    // The kept messages share one start time, taken once for the whole run.
    EXPECT_EQ(world().get<stage::Started>(e)->at, world().get<stage::Started>(first)->at);
    // Keeping a message is not an answer to it, so no outcome may be set here.
    EXPECT_EQ(answer(e), "");
  }
  EXPECT_EQ(marks.size(), 3u);
  // Three different marks, three asides and each aside id found among the marks together prove a
  // one-to-one match: no two messages share an aside and none points to a missing one.
  for (const auto& [aside_id, aside] : asides)
    EXPECT_TRUE(marks.contains(aside_id));
  for (ecs::Entity e : {started, answered, superseded, lost}) {
    EXPECT_FALSE(world().has<inbox::InboxMark>(e));
  }
  EXPECT_FALSE(world().has<stage::Started>(lost));
}

}  // namespace
}  // namespace gantry_ecs::testing
