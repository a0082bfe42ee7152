// The inbox's systems and observers, one at a time on a small agent world: accepting messages,
// carrying an answered turn on, settling unsent messages, sending, a turn's end, answers, and
// keeping the messages on their way at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/systems.h"
#include "turn_test_support.h"

namespace gantry_ecs::testing {
namespace {

using inbox::DeliveryMode;
using inbox::Incoming;
using inbox::MessagePart;
namespace conv = gantry_core::conversation;

const msg::Image picture{msg::DocumentSourceKind{msg::DocumentSourceKind::Url{"https://x/a.png"}},
                         {}, {}, {}};

msg::Author author_of(msg::AuthorKind::Kind kind, std::optional<std::string> title = {}) {
  msg::Author author;
  author.kind.kind = kind;
  if (kind == msg::AuthorKind::Kind::plugin) author.kind.plugin = "notes";
  author.title = std::move(title);
  return author;
}

struct InboxFlow : TurnWorld {
  InboxFlow() { app.add_message<inbox::Recalled>(); }

  // A message for the agent, admitted and not yet accepted.
  ecs::Entity send(std::optional<ecs::Entity> agent, std::vector<MessagePart> parts,
                   DeliveryMode mode = DeliveryMode::Steer, msg::Author author = {}) {
    Incoming incoming;
    incoming.parts = std::move(parts);
    incoming.mode = mode;
    incoming.author = std::move(author);
    auto spawned = world().spawn(std::move(incoming), stage::Admitted{});
    if (agent) spawned.insert(stage::ForAgent{*agent});
    return spawned.id();
  }
  ecs::Entity send(std::optional<ecs::Entity> agent, std::string text,
                   DeliveryMode mode = DeliveryMode::Steer, msg::Author author = {}) {
    return send(agent, {MessagePart{MessagePart::Text{std::move(text)}}}, mode, std::move(author));
  }

  // What the message was answered with: its value, its failure text, or "" without an outcome.
  std::string answer(ecs::Entity message) {
    const auto* outcome = world().get<stage::Outcome>(message);
    if (!outcome) return "";
    if (const auto* failure = outcome->as_failure()) return failure->message;
    return outcome->data()->get<std::string>();
  }
  std::optional<ecs::Entity> delivered_in(ecs::Entity message) {
    const auto* in = world().get<inbox::DeliveredIn>(message);
    return in ? std::optional(in->turn) : std::nullopt;
  }
  std::vector<std::string> user_texts(ecs::Entity agent) {
    std::vector<std::string> out;
    for (const auto& m : conversation(agent).messages) {
      std::string joined;
      for (const auto& item : std::get<msg::Message::User>(m->value).content) {
        if (!joined.empty()) joined += '|';
        joined += std::holds_alternative<msg::Image>(item) ? "<image>" : std::get<msg::Text>(item).text;
      }
      out.push_back(joined);
    }
    return out;
  }
  std::vector<inbox::Recalled> recalled() {
    std::vector<inbox::Recalled> out;
    const auto* messages = world().get_resource<ecs::Messages<inbox::Recalled>>();
    for (std::uint64_t s = messages->oldest_sequence(); s < messages->next_sequence(); ++s) {
      if (const auto* one = messages->at(s)) out.push_back(*one);
    }
    return out;
  }
  std::vector<std::pair<std::uint64_t, conv::Aside>> inbox_asides(ecs::Entity agent) {
    std::vector<std::pair<std::uint64_t, conv::Aside>> out;
    for (const auto& aside : conversation(agent).asides) {
      if (aside.second.kind == inbox::inbox_aside_key) out.push_back(aside);
    }
    return out;
  }
  std::optional<ecs::Entity> running_turn(ecs::Entity agent) {
    const auto* active = world().get<agent::ActiveTurn>(agent);
    return active ? std::optional(active->turn) : std::nullopt;
  }
  std::vector<ecs::Entity> turn_calls(ecs::Entity turn) { return calls_with<turn::TurnCall>(turn); }
};

TEST_F(InboxFlow, accept_answers_refuses_or_keeps_each_message) {
  enum class Agent { none, not_an_agent, idle, busy, idle_without_images };
  struct Case {
    std::string_view name;
    Agent agent;
    std::vector<MessagePart> parts;
    std::string answer;  // "" for none
    bool started;
    bool marked;
    std::size_t notices = 0;
    std::vector<std::string> conversation = {};
  };
  const MessagePart word{MessagePart::Text{" hello "}};
  const MessagePart spaces{MessagePart::Text{"  \t "}};
  const MessagePart image{inbox::Attachment{"shot.png", picture}};
  const Case cases[] = {
      {"no agent", Agent::none, {word}, "a message needs an agent", false, false},
      {"not an agent", Agent::not_an_agent, {word}, "a message needs an agent", false, false},
      {"blank texts", Agent::idle, {spaces, spaces}, "empty", false, false},
      {"no parts", Agent::idle, {}, "empty", false, false},
      {"idle", Agent::idle, {word}, "delivered", true, false, 0, {"hello"}},
      {"busy", Agent::busy, {word}, "", true, true},
      {"image only, no image model", Agent::idle_without_images, {image}, "delivered", true,
       false, 1, {"shot.png"}},
      {"text and image, no image model", Agent::idle_without_images, {word, image}, "delivered",
       true, false, 1, {"hello"}},
  };
  for (const Case& c : cases) {
    world().get_resource_mut<ecs::Messages<agent::Notice>>()->clear();
    std::optional<ecs::Entity> agent;
    if (c.agent == Agent::not_an_agent) agent = world().spawn().id();
    if (c.agent == Agent::idle || c.agent == Agent::busy) {
      agent = world().spawn(agent::Agent{}, connection("Test Model", true)).id();
    }
    if (c.agent == Agent::idle_without_images) agent = spawn_agent();
    if (c.agent == Agent::busy) start_turn(*agent);
    const ecs::Entity message = send(agent, c.parts, DeliveryMode::Queue);
    run(&inbox::accept);
    EXPECT_EQ(answer(message), c.answer) << c.name;
    EXPECT_EQ(world().has<stage::Started>(message), c.started) << c.name;
    EXPECT_EQ(world().has<inbox::InboxMark>(message), c.marked) << c.name;
    EXPECT_EQ(notices().size(), c.notices) << c.name;
    if (c.agent == Agent::idle || c.agent == Agent::idle_without_images) {
      EXPECT_EQ(user_texts(*agent), c.conversation) << c.name;
      EXPECT_EQ(running_turn(*agent).has_value(), c.answer == "delivered") << c.name;
    }
  }
}

TEST_F(InboxFlow, a_busy_agent_keeps_the_message_as_an_aside_after_its_newest_entry) {
  for (const DeliveryMode mode : {DeliveryMode::Steer, DeliveryMode::Queue, DeliveryMode::Inform}) {
    const ecs::Entity agent = spawn_agent();
    say(agent, "first");
    const ecs::Entity turn = start_turn(agent);
    const ecs::Entity message = send(agent, "wait for me", mode);
    run(&inbox::accept);
    const auto asides = inbox_asides(agent);
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_EQ(world().get<inbox::InboxMark>(message)->aside, asides[0].first);
    EXPECT_EQ(asides[0].second.after, conversation(agent).meta.back().id);
    EXPECT_TRUE(asides[0].second.saved);
    EXPECT_EQ(inbox::read_incoming(asides[0].second.value), *world().get<Incoming>(message));
    EXPECT_EQ(answer(message), "");
    EXPECT_EQ(user_texts(agent), std::vector<std::string>{"first"});
    EXPECT_TRUE(turn_calls(turn).empty());
  }
}

TEST_F(InboxFlow, held_and_waiting_messages_are_left_alone) {
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity held = send(agent, "held");
  world().spawn(stage::HoldOf{held});
  const ecs::Entity waiting = send(agent, "waiting");
  world().insert(waiting, stage::Waiting{});
  run(&inbox::accept);
  for (ecs::Entity m : {held, waiting}) {
    EXPECT_FALSE(world().has<stage::Started>(m));
    EXPECT_EQ(answer(m), "");
  }
  EXPECT_FALSE(running_turn(agent));
}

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
      EXPECT_EQ(answer(messages[n]), "delivered") << c.name << n;
      EXPECT_EQ(delivered_in(messages[n]), c.in_turn[n] ? turn : std::nullopt) << c.name << n;
    }
    EXPECT_EQ(conversation(agent).halted == conv::Halt::kept, c.kept) << c.name;
    if (turn) {
      // One model call, recorded under the message that started the turn.
      const auto calls = turn_calls(*turn);
      ASSERT_EQ(calls.size(), 1u) << c.name;
      const std::size_t starter = std::ranges::find(c.in_turn, true) - c.in_turn.begin();
      EXPECT_EQ(world().get<stage::Effect>(calls[0])->parent,
                world().get<stage::Effect>(messages[starter])->id)
          << c.name;
      EXPECT_EQ(world().get<stage::ForAgent>(calls[0])->agent, agent);
    }
  }
}

TEST_F(InboxFlow, an_answered_turn_carries_on_with_messages_that_ask_for_an_answer) {
  using M = DeliveryMode;
  enum class Ends { running, answered, failed, stopped };
  struct Case {
    std::string_view name;
    Ends ends;
    std::vector<M> modes;             // accepted messages in effect order; the last just now
    std::vector<bool> delivered;      // per message
    std::size_t holds = 0;
    std::optional<std::size_t> decided = std::nullopt;  // index of a decided message
  };
  const Case cases[] = {
      {"still running", Ends::running, {M::Steer}, {false}},
      {"queue and note", Ends::answered, {M::Inform, M::Queue}, {true, true}},
      {"an older steer goes, queue waits", Ends::answered, {M::Steer, M::Inform, M::Queue},
       {true, true, false}},
      {"a note alone", Ends::answered, {M::Inform}, {false}},
      {"two at once", Ends::answered, {M::Steer, M::Steer}, {true, true}},
      {"decided trigger", Ends::answered, {M::Queue}, {false}, 0, 0},
      {"failed", Ends::failed, {M::Steer}, {false}},
      {"stopped", Ends::stopped, {M::Steer}, {false}},
      {"held by two", Ends::answered, {M::Queue}, {true}, 2},
  };
  for (const Case& c : cases) {
    const ecs::Entity agent = spawn_agent();
    const ecs::Entity turn = start_turn(agent);
    if (c.ends == Ends::answered) {
      world().insert(turn, agent::TurnOutcome::replied(msg::Message::user({})));
    }
    if (c.ends == Ends::failed) world().insert(turn, agent::TurnOutcome::failed("broke"));
    if (c.ends == Ends::stopped) world().insert(turn, agent::TurnOutcome::stopped());
    std::vector<ecs::Entity> holds;
    for (std::size_t n = 0; n < c.holds; ++n) holds.push_back(world().spawn(stage::HoldOf{turn}).id());
    std::vector<ecs::Entity> messages;
    for (std::size_t n = 0; n < c.modes.size(); ++n) {
      messages.push_back(accepted_message(agent, c.modes[n], "m" + std::to_string(n)));
    }
    if (c.decided) {
      world().get_mut<stage::Decision>(messages[*c.decided])->decide(stage::Outcome::text("taken"));
    }
    run(&inbox::carry_on_accepted);

    const bool carried = std::ranges::find(c.delivered, true) != c.delivered.end();
    for (std::size_t n = 0; n < messages.size(); ++n) {
      EXPECT_EQ(answer(messages[n]) == "delivered", c.delivered[n]) << c.name << n;
      EXPECT_EQ(delivered_in(messages[n]), c.delivered[n] ? std::optional(turn) : std::nullopt)
          << c.name << n;
    }
    EXPECT_EQ(turn_calls(turn).size(), carried ? 1u : 0u) << c.name;
    EXPECT_EQ(world().has<agent::TurnOutcome>(turn), !carried && c.ends != Ends::running) << c.name;
    for (ecs::Entity hold : holds) EXPECT_FALSE(world().contains(hold)) << c.name;
  }
}

TEST_F(InboxFlow, unsent_messages_wait_again_go_in_or_come_back_as_recalled_text) {
  using M = DeliveryMode;
  const auto user = msg::Author{};
  const auto plugin = author_of(msg::AuthorKind::Kind::plugin);
  const auto titled_user = author_of(msg::AuthorKind::Kind::user, "Retry");
  struct Message {
    std::vector<MessagePart> parts;
    msg::Author author;
    bool decided = false;
    bool held = false;
  };
  struct Case {
    std::string_view name;
    bool busy;
    std::vector<std::string> unanswered;  // an `Unanswered` list, when not empty
    std::vector<Message> messages;
    std::vector<std::string> answers;
    std::optional<std::string> recalled;  // the agent's one `Recalled` text
    std::vector<std::string> conversation = {};
  };
  auto text = [](std::string t) { return std::vector<MessagePart>{MessagePart{MessagePart::Text{t}}}; };
  const std::vector<MessagePart> image_only{MessagePart{inbox::Attachment{"a.png", picture}}};
  const Case cases[] = {
      {"user message, idle", false, {}, {{text("  send again "), user}}, {"recalled"}, "send again"},
      {"two user messages", false, {}, {{text("one"), user}, {text("two"), user}},
       {"recalled", "recalled"}, "one\n\ntwo"},
      {"unanswered first", false, {" x ", "y"}, {{text("z"), user}}, {"recalled"}, "x\n\ny\n\nz"},
      {"unanswered alone", false, {"only"}, {}, {}, "only"},
      {"image only", false, {"before"}, {{image_only, user}}, {"recalled"}, "before\n\n"},
      {"plugin message", false, {}, {{text("fyi"), plugin}}, {"delivered"}, std::nullopt,
       {"[Output of plugin notes, not the user's words]\nfyi"}},
      {"titled user", false, {}, {{text("again"), titled_user}}, {"delivered"}, std::nullopt,
       {"again"}},
      {"busy agent", true, {}, {{text("wait"), user}}, {""}, std::nullopt},
      {"decided", false, {}, {{text("mine"), user, true}}, {""}, std::nullopt},
      {"held", false, {}, {{text("mine"), user, false, true}}, {""}, std::nullopt},
  };
  for (const Case& c : cases) {
    world().get_resource_mut<ecs::Messages<inbox::Recalled>>()->clear();
    const ecs::Entity agent = spawn_agent();
    if (c.busy) start_turn(agent);
    if (!c.unanswered.empty()) world().insert(agent, inbox::Unanswered{c.unanswered});
    std::vector<ecs::Entity> messages;
    for (const Message& m : c.messages) {
      const ecs::Entity e = send(agent, m.parts, M::Queue, m.author);
      world().insert(e, stage::Started{}, inbox::Unsent{});
      if (m.decided) world().get_mut<stage::Decision>(e)->decide(stage::Outcome::text("taken"));
      if (m.held) world().spawn(stage::HoldOf{e});
      messages.push_back(e);
    }
    run(&inbox::settle_unsent);

    std::vector<std::string> answers;
    for (ecs::Entity e : messages) answers.push_back(answer(e));
    EXPECT_EQ(answers, c.answers) << c.name;
    std::vector<inbox::Recalled> expected;
    if (c.recalled) expected.push_back({agent, *c.recalled});
    EXPECT_EQ(recalled(), expected) << c.name;
    EXPECT_EQ(user_texts(agent), c.conversation) << c.name;
    EXPECT_FALSE(world().has<inbox::Unanswered>(agent)) << c.name;
    for (ecs::Entity e : messages) {
      // Only a busy agent's message loses `Unsent`: it waits in the inbox again.
      EXPECT_EQ(world().has<inbox::Unsent>(e), !c.busy) << c.name;
      EXPECT_FALSE(world().has<inbox::DeliveredIn>(e)) << c.name;
    }
    if (!c.conversation.empty()) {
      EXPECT_EQ(conversation(agent).halted, conv::Halt::kept) << c.name;
    }
  }
}

TEST_F(InboxFlow, deliver_spawns_a_copy_for_an_agent_and_nothing_for_anything_else) {
  app.add_observer(ECS_OBSERVER(gantry_ecs::inbox::on_deliver));
  const ecs::Entity agent = spawn_agent();
  world().insert(agent, agent::EffectParent{41});
  const ecs::Entity turn = start_turn(agent);
  inbox::Deliver first{agent, Incoming::of_text("one", DeliveryMode::Steer)};
  world().trigger(first);
  world().trigger(inbox::Deliver{agent, Incoming::of_text("two", DeliveryMode::Queue)});
  world().trigger(inbox::Deliver{turn, Incoming::of_text("lost", DeliveryMode::Queue)});
  world().trigger(inbox::Deliver{world().spawn().id(), Incoming::of_text("lost", DeliveryMode::Queue)});
  world().flush();

  std::vector<std::string> texts;
  const ecs::QueryState<ecs::Entity, const Incoming&, const stage::ForAgent&> messages(world());
  for (auto [entity, incoming, for_agent] : messages.query(world())) {
    texts.emplace_back(incoming.text());
    EXPECT_EQ(for_agent.agent, agent);
    EXPECT_EQ(world().get<stage::Effect>(entity)->parent, 41u);
    EXPECT_EQ(world().get<ecs::Name>(entity)->as_str(), "message");
  }
  std::ranges::sort(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(first.message.text(), "one");
}

TEST_F(InboxFlow, a_turn_that_ends_leaves_its_waiting_messages_unsent) {
  app.add_observer(ECS_OBSERVER(gantry_ecs::inbox::unsent_on_turn_end));
  struct Case {
    std::string_view name;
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
    const ecs::Entity on_the_way = world().spawn(Incoming::of_text("x", DeliveryMode::Steer),
                                                 stage::ForAgent{agent}).id();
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
    world().remove_resource<turn::Exiting>();
  }
}

TEST_F(InboxFlow, an_answered_message_takes_its_aside_out_of_the_conversation) {
  app.add_observer(ECS_OBSERVER(gantry_ecs::inbox::unmark));
  const ecs::Entity agent = spawn_agent();
  say(agent, "hi");
  start_turn(agent);
  const ecs::Entity waiting = send(agent, "later", DeliveryMode::Queue);
  const ecs::Entity plain = send(agent, "no mark", DeliveryMode::Queue);
  run(&inbox::accept);
  world().remove<inbox::InboxMark>(plain);
  const std::uint64_t aside = world().get<inbox::InboxMark>(waiting)->aside;
  ASSERT_EQ(inbox_asides(agent).size(), 2u);
  conversation(agent).outbox.clear();

  world().insert(plain, stage::Outcome::text("delivered"));
  EXPECT_EQ(inbox_asides(agent).size(), 2u);
  EXPECT_TRUE(conversation(agent).outbox.empty());

  world().insert(waiting, stage::Outcome::text("delivered"));
  world().insert(waiting, stage::Outcome::text("again"));
  ASSERT_EQ(inbox_asides(agent).size(), 1u);
  EXPECT_NE(inbox_asides(agent)[0].first, aside);
  ASSERT_EQ(conversation(agent).outbox.size(), 1u);
  const auto* removal = std::get_if<conv::Edit::SetAside>(&conversation(agent).outbox[0].edit.value);
  ASSERT_NE(removal, nullptr);
  EXPECT_EQ(removal->id, aside);
  EXPECT_FALSE(removal->aside.has_value());
  EXPECT_TRUE(world().has<inbox::InboxMark>(waiting));
}

TEST_F(InboxFlow, at_exit_messages_on_their_way_are_kept_in_their_agents_inboxes) {
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity first = world().spawn(Incoming::of_text("a", DeliveryMode::Steer),
                                          stage::ForAgent{agent}, stage::Admitted{}).id();
  const ecs::Entity held = world().spawn(Incoming::of_text("b", DeliveryMode::Queue),
                                         stage::ForAgent{agent}).id();
  world().spawn(stage::HoldOf{held});
  const ecs::Entity third = world().spawn(Incoming::of_text("c", DeliveryMode::Inform),
                                          stage::ForAgent{agent}).id();
  const ecs::Entity started = accepted_message(agent, DeliveryMode::Steer, "started");
  const ecs::Entity answered = world().spawn(Incoming::of_text("d", DeliveryMode::Steer),
                                             stage::ForAgent{agent}).id();
  world().insert(answered, stage::Outcome::text("empty"));
  const ecs::Entity superseded = world().spawn(Incoming::of_text("e", DeliveryMode::Steer),
                                               stage::ForAgent{agent}).id();
  world().insert(superseded, stage::SupersededBy{first});
  const ecs::Entity lost = world().spawn(Incoming::of_text("f", DeliveryMode::Steer)).id();
  world().insert(lost, stage::ForAgent{world().spawn().id()});

  auto id = world().register_system(&inbox::keep_on_the_way, "gantry_ecs::inbox::keep_on_the_way");
  ASSERT_TRUE(world().run_system(id).has_value());

  const auto asides = inbox_asides(agent);
  ASSERT_EQ(asides.size(), 3u);
  std::set<std::uint64_t> marks;
  for (ecs::Entity e : {first, held, third}) {
    ASSERT_TRUE(world().has<inbox::InboxMark>(e));
    marks.insert(world().get<inbox::InboxMark>(e)->aside);
    EXPECT_EQ(world().get<stage::Started>(e)->at, world().get<stage::Started>(first)->at);
    EXPECT_EQ(answer(e), "");
  }
  EXPECT_EQ(marks.size(), 3u);
  for (const auto& [aside_id, aside] : asides) EXPECT_TRUE(marks.contains(aside_id));
  for (ecs::Entity e : {started, answered, superseded, lost}) {
    EXPECT_FALSE(world().has<inbox::InboxMark>(e));
  }
  EXPECT_FALSE(world().has<stage::Started>(lost));
}

}  // namespace
}  // namespace gantry_ecs::testing
