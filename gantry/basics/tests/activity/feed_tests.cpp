// The message feed: what a delivery records and how the feed stays bounded.
#include "gantry/basics/activity/feed.h"

#include <gtest/gtest.h>

#include "gantry/basics/activity/activity.h"

namespace {

using namespace gantry_basics::activity;
namespace agent = gantry_ecs::agent;
namespace stage = gantry_ecs::stage;
namespace inbox = gantry_ecs::inbox;
namespace msg = gantry_core::completion::message;

// An app with one agent to deliver to. The tests read the entries without ever updating the app,
// so a delivery has to be recorded at the moment its effect starts.
struct Feed {
  ecs::App app;
  ecs::Entity to;
  Feed() {
    app.add_plugins(ActivityPlugin{});
    to = app.world().spawn(agent::Agent{}, agent::AgentId{"main"}).id();
  }
  // Starts a message effect for `to` made of `parts`.
  void deliver(std::vector<inbox::MessagePart> parts, msg::Author author = {}) {
    inbox::Incoming incoming;
    incoming.parts = std::move(parts);
    incoming.author = std::move(author);
    const ecs::Entity e =
        app.world().spawn(stage::Effect{}, std::move(incoming), stage::ForAgent{to}).id();
    // Inserted as a separate step, so the message and its addressee are already on the entity when
    // the start is noticed.
    app.world().insert(e, stage::Started::now());
  }
  const std::vector<FedMessage>& entries() { return app.world().resource<MessageFeed>().entries; }
};

inbox::MessagePart text(std::string words) {
  return {inbox::MessagePart::Text{std::move(words)}};
}
inbox::MessagePart attachment() {
  // The attachment itself contains text, which must not be mistaken for a text part of the
  // message.
  return {inbox::Attachment{"file", msg::Text{"x", {}, {}}}};
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(MessageFeed, KeepsTheFirstTextPartCutAtWholeCharacters) {
  const std::string ascii_1000 = repeat("a", 1000);
  // 1000 characters but 3000 bytes in UTF-8: 500 of two bytes and 500 of four. A limit counted in
  // bytes would cut this text short, perhaps in the middle of a character.
  const std::string wide_1000 = repeat("\u00e9", 500) + repeat("\U0001F600", 500);
  const std::pair<std::vector<inbox::MessagePart>, std::string> cases[] = {
      {{text(ascii_1000)}, ascii_1000},
      {{text(ascii_1000 + "b")}, ascii_1000},
      {{text(wide_1000)}, wide_1000},
      {{text(wide_1000 + "\u00e9")}, wide_1000},
      {{attachment(), text("second"), text("third")}, "second"},
      {{attachment()}, ""},
      {{}, ""},
  };
  Feed feed;
  // Messages without a text part are recorded too, with an empty text, so the entries line up with
  // the cases by index.
  for (const auto& [parts, expected] : cases)
    feed.deliver(parts);
  ASSERT_EQ(feed.entries().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(feed.entries()[i].text, cases[i].second) << i;
    EXPECT_EQ(feed.entries()[i].to, feed.to);
  }
  // Two characters are three bytes here, since the accented letter takes two.
  EXPECT_EQ(first_chars("h\u00e9llo", 2), "h\u00e9");
}

TEST(MessageFeed, FindsTheSenderAmongLiveAgents) {
  Feed feed;
  const ecs::Entity helper = feed.app.world().spawn(agent::Agent{}, agent::AgentId{"helper"}).id();
  // Not an agent: an id alone does not make a sender.
  feed.app.world().spawn(agent::AgentId{"impostor"});
  // The kind is agent even when no id is given, so the nullopt case tests an agent author that
  // cannot be looked up.
  auto from = [](std::optional<std::string> id) {
    msg::Author author;
    author.kind.kind = msg::AuthorKind::Kind::agent;
    author.from = std::move(id);
    author.title = "note";
    return author;
  };
  feed.deliver({text("hi")}, from("helper"));
  // A prefix of a real id must not match; ids are compared whole.
  feed.deliver({text("hi")}, from("helpe"));
  feed.deliver({text("hi")}, from("impostor"));
  feed.deliver({text("hi")}, from(std::nullopt));
  // From here on the id belongs to no live agent, so the same author no longer leads to a sender.
  feed.app.world().despawn(helper);
  feed.deliver({text("hi")}, from("helper"));

  const auto& entries = feed.entries();
  ASSERT_EQ(entries.size(), 5u);
  // The sender was found when the message was delivered, and the entry keeps that entity although
  // it has been despawned since.
  EXPECT_EQ(entries[0].from, helper);
  for (std::size_t i = 1; i < 5; ++i)
    EXPECT_EQ(entries[i].from, std::nullopt) << i;
  // The author is kept as delivered even when no sender was found.
  EXPECT_EQ(entries[4].author, from("helper"));
}

TEST(MessageFeed, HoldsTheLast64AndIgnoresOtherEffects) {
  Feed feed;
  // One more than the feed holds: message 1 is dropped and 2 to 65 remain, which makes 64.
  for (int i = 1; i <= 65; ++i)
    feed.deliver({text(std::to_string(i))});
  // A model call or tool call starting adds nothing.
  const ecs::Entity call = feed.app.world().spawn(stage::Effect{}, stage::ForAgent{feed.to}).id();
  feed.app.world().insert(call, stage::Started::now());

  const auto& entries = feed.entries();
  ASSERT_EQ(entries.size(), FEED_LEN);
  EXPECT_EQ(entries.front().text, "2");
  EXPECT_EQ(entries.back().text, "65");
}

}  // namespace
