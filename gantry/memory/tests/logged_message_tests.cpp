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
