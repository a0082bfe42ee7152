// The memory log's one-line form of messages and authors.
#include <gtest/gtest.h>

#include "gantry/core/completion/message_json.h"
#include "gantry/memory/logged_message.h"

namespace gantry_memory {
namespace {

namespace message = gantry_core::completion::message;

std::string author_text(const Author& author) {
  std::string out;
  json::Writer writer(out);
  write_author_kind(author, writer);
  return out;
}

TEST(LoggedMessage, one_line_with_the_json_escapes) {
  Message m = Message::user({message::Text{"line\nbreak\ttab \"quote\" \xc3\xa9\x01", {}, {}}});
  std::string text = logged_message_text(m);
  EXPECT_EQ(text,
            "{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"line\\nbreak\\ttab "
            "\\\"quote\\\" \xc3\xa9\\u0001\"}]}");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  auto back = read_logged_message(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);

  std::string record;
  json::Writer writer(record);
  write_logged_message(Message::assistant({}), writer);
  EXPECT_EQ(record, R"({"role":"assistant","content":[]})");
}

TEST(LoggedMessage, reads_with_the_logs_differences) {
  // Keys are compared after their escapes are resolved.
  auto escaped = read_logged_message(R"({"\u0072ole":"system","cont\u0065nt":"s"})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, Message::system("s"));
  // A role is a name only here; the buffered path also takes its position.
  EXPECT_EQ(read_logged_message(R"({"role":1,"content":[]})").error().text(),
            "invalid type: integer `1`, expected variant identifier");
  EXPECT_TRUE(message::read_message(json::Value::parse(R"({"role":1,"content":[]})")));
  // Unreadable citations fail the part in the log.
  EXPECT_EQ(read_logged_message(
                R"({"role":"user","content":[{"type":"text","text":"a","citations":{"list":[]}}]})")
                .error()
                .text(),
            "missing field `fingerprint`");
  // Text that is not JSON fails with the reader's position.
  EXPECT_EQ(read_logged_message(R"({"role":"system","content":"a")").error().text(),
            "EOF while parsing an object at line 1 column 30");
  EXPECT_EQ(read_logged_message(R"({"role":"system","content":"a"} x)").error().text(),
            "trailing characters at line 1 column 33");
}

// A reasoning part's record holds its own copy of the text (a Responses reasoning item's one
// summary part, a thinking block): the log's line leaves that copy out, so a long summary is
// written once, and reading the line puts it back. A copy that differs from the text is kept.
TEST(LoggedMessage, a_reasoning_record_leaves_its_copy_of_the_text_out) {
  const std::string text(100'000, 'r');
  struct Case {
    std::string name;
    std::string item;  // with {} for the record's copy of the text
    std::string copy;
    std::size_t times;  // the text's times in the line
  } cases[] = {
      {"summary",
       R"({"type":"reasoning","id":"rs_1","summary":[{"type":"summary_text","text":{}}]})", text,
       1},
      {"thinking", R"({"type":"thinking","thinking":{},"signature":"sig"})", text, 1},
      {"another text", R"({"type":"thinking","thinking":{},"signature":"sig"})", "other", 1},
      {"two summary parts",
       R"({"type":"reasoning","summary":[{"type":"summary_text","text":{}},{"type":"summary_text","text":"b"}]})",
       text, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string item = c.item;
    item.replace(item.find("{}"), 2, json::write(json::Value(c.copy)));
    message::Native native;
    native.item = json::Value::parse(item);
    native.fingerprint = 42;
    message::Reasoning reasoning{text, false, std::move(native)};
    message::AssistantMessage reply;
    reply.content.push_back(std::move(reasoning));
    const Message m = Message::assistant(std::move(reply));
    const std::string line = logged_message_text(m);
    std::size_t times = 0;
    for (std::size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1))
      ++times, at += text.size() - 1;
    EXPECT_EQ(times, c.times);
    auto back = read_logged_message(line);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, m);
  }
}

TEST(LoggedMessage, authors) {
  EXPECT_EQ(author_text(Author{message::AuthorKind::of_plugin("tools"), {}, {}, {}}),
            R"({"kind":{"plugin":"tools"}})");
  EXPECT_EQ(author_text(Author{{message::AuthorKind::Kind::agent, {}}, {}, {}, {}}),
            R"({"kind":"agent"})");
  EXPECT_EQ(author_text(Author{{}, "main", "r1", "Title"}),
            R"({"kind":"user","from":"main","request":"r1","title":"Title"})");

  EXPECT_EQ(read_logged_author_text("{}").value(), Author{});
  EXPECT_EQ(read_logged_author_text(R"({"kind":"user","kind":"agent"})").error().text(),
            "duplicate field `kind`");
  EXPECT_EQ(read_logged_author_text(R"({"kind":"plugin"})").error().text(),
            "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(read_logged_author_text(R"({"kind":2})").error().text(),
            "invalid type: integer `2`, expected enum AuthorKind");
  EXPECT_EQ(read_logged_author_text(R"(["gantry",null,"r"])").value(),
            (Author{{message::AuthorKind::Kind::gantry, {}}, {}, "r", {}}));
  EXPECT_EQ(read_logged_author_text("7").error().text(),
            "invalid type: integer `7`, expected struct Author");
}

}  // namespace
}  // namespace gantry_memory
