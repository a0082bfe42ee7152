// The inbox's types: a message's text, its saved JSON form, the agent-id cut of the author line
// and a cloned message (an agent's list of waiting messages and the delivery operations are in
// inbox_lists_tests.cpp).
#include <gtest/gtest.h>

#include "gantry/ecs/agent/deliver.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/systems.h"
#include "turn_test_support.h"

namespace gantry_ecs::testing {
namespace {

using inbox::DeliveryMode;
using inbox::Incoming;
using inbox::MessagePart;

// A shared attachment whose source is a URL, so the tests need no image data; the remaining
// members are left empty.
const msg::Image picture{
    msg::DocumentSourceKind{msg::DocumentSourceKind::Url{"https://x/a.png"}}, {}, {}, {}};

msg::Author agent_author(std::string from, std::optional<std::string> title = {}) {
  msg::Author author;
  author.kind.kind = msg::AuthorKind::Kind::agent;
  author.from = std::move(from);
  author.title = std::move(title);
  return author;
}

// `text()` and `text_mut()` work on the first text part wherever it stands. Editing through the
// returned reference changes that part in place, so the attachment keeps its index.
TEST(InboxMessage, text_is_the_first_text_part_and_edits_keep_attachments_in_place) {
  Incoming question = Incoming::of_text("What is on this slide?", DeliveryMode::Steer);
  question.parts.push_back(MessagePart{inbox::Attachment{"slide.png", picture}});
  question.text_mut() += " Be brief.";
  EXPECT_EQ(question.text(), "What is on this slide? Be brief.");
  ASSERT_EQ(question.parts.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<inbox::Attachment>(question.parts[1].value));

  Incoming image_only;
  image_only.parts.push_back(MessagePart{inbox::Attachment{"slide.png", picture}});
  EXPECT_EQ(image_only.text(), "");
  // With no text part to edit, `text_mut()` adds one after the existing parts: the image stays at
  // index 0 and the new text follows it.
  image_only.text_mut() = "added";
  EXPECT_EQ(image_only.text(), "added");
  EXPECT_TRUE(std::holds_alternative<inbox::Attachment>(image_only.parts[0].value));

  // An empty text still makes one part, so such a message is not equal to one without parts,
  // though `text()` gives "" for both.
  EXPECT_EQ(Incoming::of_text("", DeliveryMode::Queue).parts.size(), 1u);
}

TEST(InboxSavedForm, writes_the_four_keys_and_reads_every_message_back_equal) {
  Incoming plain = Incoming::of_text("  keep the spaces ", DeliveryMode::Inform);
  // Compared as whole text, which fixes the key order and the saved names. `Inform` is saved as
  // "note", and the spaces around the text are kept.
  EXPECT_EQ(json::write(inbox::incoming_value(plain)),
            R"({"parts":[{"text":"  keep the spaces "}],"author":{"kind":"user"},)"
            R"("mode":"note","literal":false})");

  // Text stands on both sides of the attachments, and one attachment is an image and the other a
  // text, so lost order or a mixed-up content type would break the equality below.
  Incoming rich;
  rich.parts = {MessagePart{MessagePart::Text{"/compact now"}},
                MessagePart{inbox::Attachment{"a.png", picture}},
                MessagePart{inbox::Attachment{"notes", msg::Text{"read me", {}, {}}}},
                MessagePart{MessagePart::Text{"after"}}};
  rich.author = agent_author("0123456789abcdef", "Report");
  rich.mode = DeliveryMode::Steer;
  rich.literal = true;
  Incoming plugin = Incoming::of_text("note", DeliveryMode::Queue);
  plugin.author.kind = msg::AuthorKind::of_plugin("notes");
  // A message with no parts must survive the round trip too, and must not gain an empty text on
  // the way.
  Incoming empty;
  empty.mode = DeliveryMode::Queue;

  for (const Incoming& message : {plain, rich, plugin, empty}) {
    const json::Value saved = inbox::incoming_value(message);
    auto read = inbox::read_incoming(saved);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(*read, message) << json::write(saved);
  }
}

TEST(InboxSavedForm, reads_the_looser_shapes_and_refuses_the_rest) {
  struct Case {
    std::string_view text;
    // Looked for inside the full error text, so a row needs to give just the part that tells its
    // refusal apart.
    std::string error;  // empty: reads
  };
  // The first two rows are the accepted shapes: an array holding parts, author, mode and literal
  // in that order, and an object with its keys in any order, an unknown key and the mode as a
  // one-key object. "inform" is refused because the saved name is "note", and an array of three is
  // refused for its length.
  const Case cases[] = {
      {R"([[{"text":"a"}],{"kind":"user"},"queue",true])", ""},
      {R"({"literal":false,"mode":{"steer":null},"extra":1,"author":{"kind":"gantry"},"parts":[]})",
       ""},
      {R"({"parts":[],"author":{"kind":"user"},"mode":"inform","literal":false})",
       "unknown variant `inform`"},
      {R"({"parts":[],"author":{"kind":"user"},"mode":"note"})", "missing field `literal`"},
      {R"({"parts":[],"author":{"kind":"user"},"mode":"note","mode":"queue","literal":false})",
       "duplicate field `mode`"},
      {R"([[],{"kind":"user"},"note"])", "invalid length 3"},
      {R"({"parts":[],"author":{"kind":"user"},"mode":"note","literal":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"parts":[{"attachment":{"content":{"type":"text","text":"x"}}}],"author":{"kind":"user"},)"
       R"("mode":"note","literal":false})",
       "missing field `label`"},
      {R"({"parts":[{"image":"x"}],"author":{"kind":"user"},"mode":"note","literal":false})",
       "unknown variant `image`"},
      {R"({"parts":[{"text":"a","attachment":{}}],"author":{"kind":"user"},"mode":"note",)"
       R"("literal":false})",
       "expected enum MessagePart"},
      {R"(["x",{"kind":"user"},"note",false])", "expected a sequence"},
  };
  for (const Case& c : cases) {
    // Both `mode` entries must survive the parse, or the reader would never see the duplicate it
    // is meant to refuse.
    auto value = json::parse(c.text, {json::Duplicates::keep_all});
    ASSERT_TRUE(value.has_value()) << c.text;
    auto read = inbox::read_incoming(*value);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.text << ": " << read.error().text();
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_NE(read.error().text().find(c.error), std::string::npos)
          << c.text << " gave " << read.error().text();
    }
  }
}

// The cut counts characters, not bytes. "abcdefg" and é make eight characters in nine bytes, so
// the é is kept whole, and three euro signs take nine bytes but are three characters, so nothing
// is cut.
TEST(InboxIds, the_author_line_takes_eight_characters_of_an_agent_id_and_never_splits_one) {
  // A hex escape swallows any hex digits after it. The é is followed by "xyz" because a letter
  // from a to f there would become part of the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"0123456789abcdef", "01234567"},
      {"short", "short"},
      {"abcdefgh", "abcdefgh"},
      {"abcdefg\xC3\xA9xyz", "abcdefg\xC3\xA9"},  // the é crosses byte 8
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
      {"", ""},
  };
  for (const auto& [id, cut] : cases)
    EXPECT_EQ(agent::short_agent_id(id), cut) << id;
}

// Copies each component through its reflection, found by type path, onto an empty entity. The
// types must be registered first, or the lookup by path finds nothing.
TEST(InboxReflection, a_cloned_message_keeps_its_message_and_marks) {
  ecs::App app;
  stage::register_stage_components(app);
  inbox::register_inbox_types(app);
  ecs::World& world = app.world();
  Incoming incoming = Incoming::of_text("copied whole", DeliveryMode::Inform);
  incoming.parts.push_back(MessagePart{inbox::Attachment{"a.png", picture}});
  const ecs::Entity from =
      world.spawn(incoming, inbox::InboxMark{7}, inbox::Unsent{agent::TurnOutcome::failed("broke")})
          .id();
  const ecs::Entity to = world.spawn().id();
  const auto registry = world.resource<ecs::AppTypeRegistry>().read();
  for (std::string_view path :
       {Incoming::type_path, inbox::InboxMark::type_path, inbox::Unsent::type_path}) {
    const ecs::TypeRegistration* registration = registry->get_by_path(path);
    ASSERT_NE(registration, nullptr) << path;
    const auto* component = registration->data<ecs::ReflectComponent>();
    ASSERT_NE(component, nullptr) << path;
    EXPECT_TRUE(component->copy(world, from, to)) << path;
  }
  // Compared with the original value, attachment included, so a copy that kept only the text would
  // fail.
  EXPECT_EQ(*world.get<Incoming>(to), incoming);
  EXPECT_EQ(world.get<inbox::InboxMark>(to)->aside, 7u);
  EXPECT_EQ(world.get<inbox::Unsent>(to)->outcome, agent::TurnOutcome::failed("broke"));
}

}  // namespace
}  // namespace gantry_ecs::testing
