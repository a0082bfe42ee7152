// The inbox's systems and observers, one at a time on a small agent world, as a message comes
// in: accepting or refusing it, keeping it as an aside while its agent is busy, leaving held and
// waiting messages alone, settling unsent messages and taking an answered message's aside out (a
// message's turns, sending and exit are in inbox_turn_tests.cpp).
#include <gtest/gtest.h>

#include "gantry/ecs/inbox/systems.h"
#include "inbox_flow_fixture.h"

namespace gantry_ecs::testing {
namespace {

using inbox::DeliveryMode;
using inbox::Incoming;
using inbox::MessagePart;
namespace conv = gantry_core::conversation;

const msg::Image flow_picture{
    msg::DocumentSourceKind{msg::DocumentSourceKind::Url{"https://x/a.png"}}, {}, {}, {}};

// Only a plugin author gets a plugin name; "notes" is the name that later appears in the delivered
// text.
msg::Author author_of(msg::AuthorKind::Kind kind, std::optional<std::string> title = {}) {
  msg::Author author;
  author.kind.kind = kind;
  if (kind == msg::AuthorKind::Kind::plugin) author.kind.plugin = "notes";
  author.title = std::move(title);
  return author;
}

// Covers the three ways a new message can go: answered with a refusal, delivered at once in a turn
// of its own, or started but left unanswered with an inbox mark because the agent is busy.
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
  const MessagePart image{inbox::Attachment{"shot.png", flow_picture}};
  // When the agent takes no images, one notice is raised and the picture is dropped. With text
  // beside it, only " hello " is delivered; alone, its label "shot.png" goes in, so the message
  // does not end up blank.
  const Case cases[] = {
      {"no agent", Agent::none, {word}, "a message needs an agent", false, false},
      {"not an agent", Agent::not_an_agent, {word}, "a message needs an agent", false, false},
      {"blank texts", Agent::idle, {spaces, spaces}, "empty", false, false},
      {"no parts", Agent::idle, {}, "empty", false, false},
      // The user's words as written, their spaces kept.
      {"idle", Agent::idle, {word}, "delivered", true, false, 0, {" hello "}},
      {"busy", Agent::busy, {word}, "", true, true},
      {"image only, no image model",
       Agent::idle_without_images,
       {image},
       "delivered",
       true,
       false,
       1,
       {"shot.png"}},
      {"text and image, no image model",
       Agent::idle_without_images,
       {word, image},
       "delivered",
       true,
       false,
       1,
       {" hello "}},
  };
  for (const Case& c : cases) {
    // All cases share one world, so notices from the case before would be counted again without
    // this.
    world().get_resource_mut<ecs::Messages<agent::Notice>>()->clear();
    std::optional<ecs::Entity> agent;
    if (c.agent == Agent::not_an_agent) agent = world().spawn().id();
    if (c.agent == Agent::idle || c.agent == Agent::busy) {
      agent = world().spawn(agent::Agent{}, connection("Test Model", true)).id();
    }
    if (c.agent == Agent::idle_without_images) agent = spawn_agent();
    // The turn has to be running before `accept` runs, since that is what makes the agent busy.
    if (c.agent == Agent::busy) start_turn(*agent);
    const ecs::Entity message = send(agent, c.parts, DeliveryMode::Queue);
    run(&inbox::accept);
    EXPECT_EQ(answer(message), c.answer) << c.name;
    EXPECT_EQ(world().has<stage::Started>(message), c.started) << c.name;
    EXPECT_EQ(world().has<inbox::InboxMark>(message), c.marked) << c.name;
    EXPECT_EQ(notices().size(), c.notices) << c.name;
    // A busy agent is left out here because its turn was started by the test, so a running turn
    // would say nothing about the message.
    if (c.agent == Agent::idle || c.agent == Agent::idle_without_images) {
      EXPECT_EQ(user_texts(*agent), c.conversation) << c.name;
      EXPECT_EQ(running_turn(*agent).has_value(), c.answer == "delivered") << c.name;
    }
  }
}

// The delivery mode makes no difference while a turn runs: steering, queued and informing messages
// are all kept. Each mode gets a new agent, so exactly one aside is expected every time.
TEST_F(InboxFlow, a_busy_agent_keeps_the_message_as_an_aside_after_its_newest_entry) {
  for (const DeliveryMode mode : {DeliveryMode::Steer, DeliveryMode::Queue, DeliveryMode::Inform}) {
    const ecs::Entity agent = spawn_agent();
    say(agent, "first");
    const ecs::Entity turn = start_turn(agent);
    const ecs::Entity message = send(agent, "wait for me", mode);
    run(&inbox::accept);
    const auto asides = inbox_asides(agent);
    ASSERT_EQ(asides.size(), 1u);
    // The mark holds the aside's id, which is the link used later to take the aside out.
    EXPECT_EQ(world().get<inbox::InboxMark>(message)->aside, asides[0].first);
    EXPECT_EQ(asides[0].second.after, conversation(agent).meta.back().id);
    EXPECT_TRUE(asides[0].second.saved);
    // The aside holds the whole message: reading it back gives the same parts, author and mode as
    // the component.
    EXPECT_EQ(inbox::read_incoming(asides[0].second.value.json()), *world().get<Incoming>(message));
    EXPECT_EQ(answer(message), "");
    EXPECT_EQ(user_texts(agent), std::vector<std::string>{"first"});
    EXPECT_TRUE(turn_calls(turn).empty());
  }
}

// Both messages are for an idle agent, which would otherwise start a turn at once. One is held by
// another entity pointing at it, the other carries `Waiting` itself, and either is enough for
// `accept` to pass it over.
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

// Plain user messages come back as one recalled text per agent; messages from a plugin or a titled
// author go into the conversation instead. A busy agent's message returns to the inbox, and one
// that is decided or held is left as it is.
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
  auto text = [](std::string t) {
    return std::vector<MessagePart>{MessagePart{MessagePart::Text{t}}};
  };
  const std::vector<MessagePart> image_only{MessagePart{inbox::Attachment{"a.png", flow_picture}}};
  // Recalled texts are trimmed one by one and joined with a blank line, the unanswered ones first:
  // " x ", "y" and "z" give "x\n\ny\n\nz". The joined text is not trimmed again, so a message with
  // only an image adds an empty piece and "before" becomes "before\n\n".
  const Case cases[] = {
      {"user message, idle",
       false,
       {},
       {{text("  send again "), user}},
       {"recalled"},
       "send again"},
      {"two user messages",
       false,
       {},
       {{text("one"), user}, {text("two"), user}},
       {"recalled", "recalled"},
       "one\n\ntwo"},
      {"unanswered first", false, {" x ", "y"}, {{text("z"), user}}, {"recalled"}, "x\n\ny\n\nz"},
      {"unanswered alone", false, {"only"}, {}, {}, "only"},
      {"image only", false, {"before"}, {{image_only, user}}, {"recalled"}, "before\n\n"},
      {"plugin message",
       false,
       {},
       {{text("fyi"), plugin}},
       {"delivered"},
       std::nullopt,
       {"[Output of plugin notes, not the user's words]\nfyi"}},
      {"titled user",
       false,
       {},
       {{text("again"), titled_user}},
       {"delivered"},
       std::nullopt,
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
      // Puts the message in the state that `settle_unsent` looks for, without running `accept`:
      // already started, but not sent.
      world().insert(e, stage::Started{}, inbox::Unsent{});
      // Deciding does not yet give the message an outcome, which is why its expected answer is
      // empty.
      if (m.decided) world().get_mut<stage::Decision>(e)->decide(stage::Outcome::text("taken"));
      if (m.held) world().spawn(stage::HoldOf{e});
      messages.push_back(e);
    }
    run(&inbox::settle_unsent);

    std::vector<std::string> answers;
    for (ecs::Entity e : messages)
      answers.push_back(answer(e));
    EXPECT_EQ(answers, c.answers) << c.name;
    // At most one recalled text is expected for an agent, however many messages went into it.
    std::vector<inbox::Recalled> expected;
    if (c.recalled) expected.push_back({agent, *c.recalled});
    EXPECT_EQ(recalled(), expected) << c.name;
    EXPECT_EQ(user_texts(agent), c.conversation) << c.name;
    EXPECT_FALSE(world().has<inbox::Unanswered>(agent)) << c.name;
    for (ecs::Entity e : messages) {
      // Only a busy agent's message loses `Unsent`: it waits in the inbox again.
      EXPECT_EQ(world().has<inbox::Unsent>(e), !c.busy) << c.name;
      // Even a message answered "delivered" names no turn here: it joins the conversation without
      // starting one.
      EXPECT_FALSE(world().has<inbox::DeliveredIn>(e)) << c.name;
    }
    if (!c.conversation.empty()) {
      // Text added this way must not set the agent going again, so the conversation stays halted.
      EXPECT_EQ(conversation(agent).halted, conv::Halt::kept) << c.name;
    }
  }
}

// Two waiting messages each have an aside, but one loses its mark. Answering that one must change
// nothing, while answering the other removes its own aside and no other.
TEST_F(InboxFlow, an_answered_message_takes_its_aside_out_of_the_conversation) {
  // The observer is added only in this test, and it runs when an outcome is inserted, with no
  // system run in between.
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
  // Accepting the messages has already filled the outbox; emptying it lets the test count just the
  // edits made by answering.
  conversation(agent).outbox.clear();

  world().insert(plain, stage::Outcome::text("delivered"));
  EXPECT_EQ(inbox_asides(agent).size(), 2u);
  EXPECT_TRUE(conversation(agent).outbox.empty());

  world().insert(waiting, stage::Outcome::text("delivered"));
  // The second outcome finds the aside already gone, so it must not add another removal to the
  // outbox.
  world().insert(waiting, stage::Outcome::text("again"));
  ASSERT_EQ(inbox_asides(agent).size(), 1u);
  EXPECT_NE(inbox_asides(agent)[0].first, aside);
  ASSERT_EQ(conversation(agent).outbox.size(), 1u);
  // A removal is a `SetAside` edit that names the id and carries no aside.
  const auto* removal =
      std::get_if<conv::Edit::SetAside>(&conversation(agent).outbox[0].edit.value);
  ASSERT_NE(removal, nullptr);
  EXPECT_EQ(removal->id, aside);
  EXPECT_FALSE(removal->aside.has_value());
  // The mark outlives its aside, so having a mark does not prove that the aside is still in the
  // conversation.
  EXPECT_TRUE(world().has<inbox::InboxMark>(waiting));
}

}  // namespace
}  // namespace gantry_ecs::testing
