// The inbox entry of a waiting message: the aside it adds, the parts read back by kind, and the
// call id form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gantry/core/completion/message_json.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/ecs/inbox/entry.h"

namespace gantry_ecs::testing {
namespace {

namespace msg = gantry_core::completion::message;
namespace conv = gantry_core::conversation;
using inbox::Attachment;
using inbox::DeliveryMode;
using inbox::Incoming;
using inbox::MessagePart;

// Adds a one-text user message the way the conversation itself takes changes, as a push edit whose
// entry uses `next_id`. The entry therefore shows up in `meta`, where the anchoring test looks for
// the last id.
void push_user(conv::Conversation& conversation, std::string text) {
  auto message = std::make_shared<const msg::Message>(
      msg::Message::user({msg::Text{std::move(text), {}, {}}}));
  conv::edit_conversation(
      conversation,
      conv::Edit{conv::Edit::Push{{conv::Entry{conversation.next_id, {}, {}, message}}}});
}

// Searches the list of id and aside pairs by id. The result refers into the conversation's own
// list, so read it before the conversation is changed again.
const conv::Aside& aside_of(const conv::Conversation& conversation, std::uint64_t id) {
  const auto found =
      std::ranges::find(conversation.asides, id, &std::pair<std::uint64_t, conv::Aside>::first);
  EXPECT_NE(found, conversation.asides.end());
  return found->second;
}

// Records one message in an empty conversation and another after two entries, to show both forms
// of the anchor: no `after` at all, then the id of the last entry.
TEST(InboxEntry, records_a_saved_aside_anchored_to_the_last_entry) {
  conv::Conversation conversation;
  Incoming note = Incoming::of_text("look", DeliveryMode::Inform);
  // The attachment is put before the text to show that the parts are written in their own order,
  // not sorted by kind.
  note.parts.insert(note.parts.begin(),
                    MessagePart{Attachment{"notes", msg::Text{"read me", {}, {}}}});

  const std::uint64_t first = inbox::record_in_inbox(conversation, note);
  const conv::Aside& unanchored = aside_of(conversation, first);
  EXPECT_EQ(unanchored.kind, "gantry.inbox");
  EXPECT_EQ(unanchored.after, std::nullopt);
  EXPECT_TRUE(unanchored.saved);
  // The exact text matters because this is the saved form. Each part is an object whose single key
  // is its kind, and the `Inform` mode is written as "note".
  EXPECT_EQ(
      json::write(unanchored.value.json()),
      R"({"parts":[{"attachment":{"label":"notes","content":{"type":"text","text":"read me"}}},)"
      R"({"text":"look"}],"author":{"kind":"user"},"mode":"note","literal":false})");
  // Something in the outbox shows that the aside was recorded as an edit to be passed on, not just
  // placed in memory.
  EXPECT_FALSE(conversation.outbox.empty());

  push_user(conversation, "one");
  push_user(conversation, "two");
  const std::uint64_t second =
      inbox::record_in_inbox(conversation, Incoming::of_text("x", DeliveryMode::Queue));
  // The expected anchor comes from `meta` after both pushes, so it is the entry of "two", not that
  // of "one".
  EXPECT_EQ(aside_of(conversation, second).after, conversation.meta.back().id);
  EXPECT_NE(first, second);
}

TEST(InboxEntry, a_message_that_cannot_be_written_is_recorded_as_null) {
  // Deeper than any written value is read back.
  json::Value deep = json::Value::array();
  // Each round wraps the value in one more array: the empty array at the start and 1030 wraps give
  // 1031 levels.
  for (int level = 0; level < 1030; ++level)
    deep = json::Value::array({deep});
  msg::ToolResult result{msg::CallId::provider("c"), "f", {msg::Json{deep}}, false};
  Incoming message = Incoming::of_text("see", DeliveryMode::Steer);
  message.parts.push_back(MessagePart{Attachment{"out", result}});

  conv::Conversation conversation;
  const std::uint64_t id = inbox::record_in_inbox(conversation, message);
  // The message still gets its aside and a usable id; only the value is lost, and it is stored as
  // null instead of as partial text.
  EXPECT_TRUE(aside_of(conversation, id).value.is_null());
}

// Each row hands the reader a kind and its value, and expects either an equal part or an error
// containing the given words. An attachment may be an object, with its fields in any order and
// unknown ones ignored, or an array holding exactly the label and then the content.
TEST(InboxEntry, reads_parts_by_kind_and_refuses_what_the_form_does_not_allow) {
  const std::string content = R"({"type":"text","text":"body"})";
  const MessagePart attachment{Attachment{"a.txt", msg::Text{"body", {}, {}}}};
  struct Case {
    std::string_view kind;
    std::string value;  // "" for a part written as its bare kind
    std::optional<MessagePart> part;
    std::string_view error = "";
  };
  const Case cases[] = {
      {"text", R"("hi")", MessagePart{MessagePart::Text{"hi"}}},
      {"text", "5", {}, "invalid type: integer `5`, expected a string"},
      {"text", "", {}, "invalid type: unit variant"},
      {"attachment", R"({"label":"a.txt","content":)" + content + "}", attachment},
      {"attachment", R"(["a.txt",)" + content + "]", attachment},
      {"attachment", R"({"content":)" + content + R"(,"extra":1,"label":"a.txt"})", attachment},
      {"attachment",
       R"(["a.txt"])",
       {},
       "invalid length 1, expected struct Attachment with 2 elements"},
      {"attachment",
       R"(["a.txt",)" + content + ",1]",
       {},
       "invalid length 3, expected fewer elements in array"},
      {"attachment",
       R"({"label":"a","label":"b","content":)" + content + "}",
       {},
       "duplicate field `label`"},
      {"attachment", R"({"label":"a.txt"})", {}, "missing field `content`"},
      {"attachment", R"("a.txt")", {}, "expected struct Attachment"},
      {"attachment", "", {}, "invalid type: unit variant"},
      {"image", R"("x")", {}, "unknown variant `image`, expected `text` or `attachment`"},
  };
  for (const Case& c : cases) {
    std::optional<json::Value> value;
    // An empty string in the table stands for no value at all, which is not the same as a JSON
    // null. The reader is told so with a null pointer below.
    if (!c.value.empty()) {
      // Repeated keys have to survive parsing, or the row with two `label` fields would never show
      // the reader its duplicate.
      auto parsed = json::parse(c.value, {json::Duplicates::keep_all, 128});
      ASSERT_TRUE(parsed.has_value()) << c.value;
      value = std::move(*parsed);
    }
    auto read = inbox::read_message_part(c.kind, value ? &*value : nullptr);
    if (c.part) {
      ASSERT_TRUE(read.has_value()) << c.kind << " " << c.value << ": " << read.error().text();
      EXPECT_EQ(*read, *c.part) << c.value;
      // A row with a part has no error to compare, so the checks below are for refused rows only.
      continue;
    }
    ASSERT_FALSE(read.has_value()) << c.kind << " " << c.value;
    // Only a piece of the message is compared, so a row can leave out wording that follows or
    // precedes it: "invalid type: unit variant" matches for both `text` and `attachment`.
    EXPECT_NE(read.error().text().find(c.error), std::string::npos)
        << c.value << " gave " << read.error().text();
  }
}

// Runs parts through the reader of whole messages: the array form of an attachment is accepted
// there too, and one part that cannot be read makes the whole message fail instead of being
// dropped.
TEST(InboxEntry, a_whole_message_reads_its_parts_through_the_same_reader) {
  auto value =
      json::parse(R"({"parts":[{"attachment":["a",{"type":"text","text":"b"}]},{"text":"t"}],)"
                  R"("author":{"kind":"user"},"mode":"steer","literal":true})");
  ASSERT_TRUE(value.has_value());
  auto read = inbox::read_incoming(*value);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  ASSERT_EQ(read->parts.size(), 2u);
  EXPECT_EQ(read->parts[0], (MessagePart{Attachment{"a", msg::Text{"b", {}, {}}}}));
  // Only the text part counts as the message's text; the attachment's "b" is not mixed in.
  EXPECT_EQ(read->text(), "t");

  auto unknown = json::parse(
      R"({"parts":[{"video":"v"}],"author":{"kind":"user"},"mode":"steer","literal":true})");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_FALSE(inbox::read_incoming(*unknown).has_value());

  // A part written as its bare kind name has no value to read.
  auto bare =
      json::parse(R"({"parts":["text"],"author":{"kind":"user"},"mode":"steer","literal":true})");
  ASSERT_TRUE(bare.has_value());
  auto refused = inbox::read_incoming(*bare);
  ASSERT_FALSE(refused.has_value());
  // The same words as in the table above for a kind without a value, so the part's own error comes
  // through to the caller.
  EXPECT_NE(refused.error().text().find("invalid type: unit variant"), std::string::npos)
      << refused.error().text();
}

// The id goes under `call` in an object that the caller already has, with a single key telling
// whether it is local or from a provider.
TEST(InboxEntry, writes_call_ids_under_call_as_local_or_provider) {
  json::Value local = json::Value::object();
  ASSERT_TRUE(inbox::write_call_id(local, msg::CallId::local(msg::Uuid::random_v4())).has_value());
  const std::string text = local.at("call").at("local").get<std::string>();
  // A local id is random, so only its form can be checked: a UUID in text has 32 hex digits and 4
  // hyphens, 36 characters in all.
  EXPECT_EQ(text.size(), 36u);
  EXPECT_EQ(std::ranges::count(text, '-'), 4);
  EXPECT_EQ(local.at("call").size(), 1u);

  json::Value provider = json::Value::object();
  ASSERT_TRUE(inbox::write_call_id(provider, msg::CallId::provider("toolu_01 X")).has_value());
  // A provider's id is written exactly as given, including its space.
  EXPECT_EQ(json::write(provider), R"({"call":{"provider":"toolu_01 X"}})");

  std::string streamed;
  json::Writer out(streamed);
  // The streaming overload writes just the `call` field, so the caller has to open the object
  // before it and close it afterwards. The result has the same shape as the one built in memory.
  out.begin_object();
  inbox::write_call_id(out, msg::CallId::provider("p"));
  out.end_object();
  EXPECT_EQ(streamed, R"({"call":{"provider":"p"}})");
}

}  // namespace
}  // namespace gantry_ecs::testing
