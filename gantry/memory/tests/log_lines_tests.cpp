#include "gantry/memory/log_lines.h"

#include <gtest/gtest.h>

#include "gantry/core/conversation/state_json.h"
#include "gantry/memory/logged_message.h"
#include "gantry/memory/store.h"
#include "message_support.h"

using namespace gantry_memory;
namespace conversation = gantry_core::conversation;
namespace message = gantry_core::completion::message;

namespace {

using memory_test_support::user_text;

message::Author agent_author() {
  return message::Author{message::AuthorKind{message::AuthorKind::Kind::agent}, {}, {}, {}};
}

std::string line_of(const Envelope& envelope, const std::optional<message::Author>& by,
                    const LineBody& body) {
  std::string buffer;
  EXPECT_TRUE(serialize_log_record(buffer, envelope, by, body));
  return buffer;
}

std::string msg_json(const std::string& text) {
  return logged_message_text(*user_text(text));
}

}  // namespace

TEST(LogLines, GoldenLinesOnePerKind) {
  const std::string m = msg_json("hi");
  conversation::Aside aside{
      "gantry.turn", 4,
      message::Author{message::AuthorKind{message::AuthorKind::Kind::gantry}, {}, {}, {}},
      json::Value{{"index", 1}}, true};
  struct Case {
    Envelope envelope;
    std::optional<message::Author> by;
    LineBody body;
    std::string line;
  };
  conversation::Entry entry{5, 900, std::nullopt, user_text("hi")};
  conversation::Entry entry6{6, std::nullopt, agent_author(), user_text("hi")};
  const Case cases[] = {
      {{3, 17, 900},
       {},
       Edit{Edit::Push{{entry}}},
       "{\"seq\":3,\"n\":17,\"t\":900,\"type\":\"push\",\"entries\":[{\"message\":" + m +
           ",\"id\":5,\"made\":900}]}\n"},
      {{4, 18, 950},
       {},
       Edit{Edit::Splice{2, 4, {3, 4}, {entry6}}},
       "{\"seq\":4,\"n\":18,\"t\":950,\"type\":\"splice\",\"from\":2,\"to\":4,\"removed\":[3,4],"
       "\"with\":[{\"message\":" +
           m + ",\"author\":{\"kind\":\"agent\"},\"id\":6}]}\n"},
      {{5, 19, 960},
       {},
       Edit{Edit::SetHalt{conversation::Halt::stopped}},
       "{\"seq\":5,\"n\":19,\"t\":960,\"type\":\"halt\",\"halt\":\"stopped\"}\n"},
      {{6, 20, 970},
       {},
       Edit{Edit::SetAside{2, std::nullopt}},
       "{\"seq\":6,\"n\":20,\"t\":970,\"type\":\"aside\",\"id\":2,\"aside\":null}\n"},
      {{6, 21, 970},
       {},
       Edit{Edit::SetAside{2, aside}},
       "{\"seq\":6,\"n\":21,\"t\":970,\"type\":\"aside\",\"id\":2,\"aside\":{\"kind\":\"gantry."
       "turn\",\"after\":4,"
       "\"author\":{\"kind\":\"gantry\"},\"value\":{\"index\":1}}}\n"},
      {{7, 23, 980},
       agent_author(),
       Edit{Edit::SetHalt{std::nullopt}},
       "{\"seq\":7,\"n\":23,\"t\":980,\"by\":{\"kind\":\"agent\"},\"type\":\"halt\",\"halt\":null}"
       "\n"},
      {{8, 24, 0},
       {},
       Edit{Edit::Reset{std::make_shared<const conversation::Conversation>()}},
       "{\"seq\":8,\"n\":24,\"t\":0,\"type\":\"reset\",\"state\":{\"messages\":[],\"meta\":[],"
       "\"asides\":[],\"next_id\":0,"
       "\"next_aside\":0}}\n"},
      {{0, 1, 5},
       {},
       MetaRecord{Header{std::string(kSessionFormat), "agent-1", "root", 42, {}}},
       "{\"seq\":0,\"n\":1,\"t\":5,\"type\":\"header\",\"format\":\"gantry-session/"
       "5\",\"log\":\"agent-1\","
       "\"parent\":\"root\",\"lineage\":42}\n"},
      {{1, 2, 6},
       agent_author(),
       MetaRecord{StateRecord{"k", json::Value{{"a", 1}}}},
       "{\"seq\":1,\"n\":2,\"t\":6,\"type\":\"state\",\"key\":\"k\",\"value\":{\"a\":1}}\n"},
      {{2, 3, 7},
       {},
       MetaRecord{StateRecord{"k", std::nullopt}},
       "{\"seq\":2,\"n\":3,\"t\":7,\"type\":\"state\",\"key\":\"k\",\"value\":null}\n"},
      {{3, 4, 8}, {}, MetaRecord{Retired{}}, "{\"seq\":3,\"n\":4,\"t\":8,\"type\":\"retired\"}\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(line_of(c.envelope, c.by, c.body), c.line);
}

TEST(LogLines, LinesOfLongTextsAreTheLinesOfTheirMessages) {
  const std::string earlier = "{\"seq\":2}\n";
  struct Case {
    std::string name;
    std::string text;
    std::string before;  // what the buffer held already
  };
  const Case cases[] = {
      {"short", "hi", ""},
      {"long", std::string(200000, 'x'), ""},
      {"long after a line", std::string(200000, 'x'), earlier},
      {"long and escaped", std::string(70000, '"') + std::string(70000, '\n'), earlier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value item = {{"type", "message"}, {"content", json::Value::array({{{"text", c.text}}})}};
    message::Text part{c.text, {}, message::Native{std::move(item), 0, {}, false, {}}};
    const auto reply = std::make_shared<const message::Message>(
        message::Message::assistant(message::AssistantMessage{{part}, {}, {}}));
    std::string buffer = c.before;
    ASSERT_TRUE(serialize_log_record(buffer, {3, 17, 900}, {},
                                     Edit{Edit::Push{{conversation::Entry{5, 900, {}, reply}}}}));
    EXPECT_EQ(buffer,
              c.before +
                  "{\"seq\":3,\"n\":17,\"t\":900,\"type\":\"push\",\"entries\":[{\"message\":" +
                  logged_message_text(*reply) + ",\"id\":5,\"made\":900}]}\n");
  }
}

TEST(LogLines, ALongLineWrittenInChunksHasTheBytesOfTheWholeLine) {
  const std::string key = "sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string earlier = "{\"seq\":2}\n";
  struct Case {
    std::string name;
    std::string text;
    std::string before;  // what the buffer held already
    bool taken;          // whether the store takes the chunks
    std::size_t chunks;  // the chunks offered, when taken (a refused one is offered again)
  };
  // A long text leaves in pieces of about a chunk as it is written (its escaped form at most six
  // bytes a byte), so no chunk holds it whole.
  const Case cases[] = {
      {"plain", std::string(200000, 'x'), "", true, 10},
      {"after a line", std::string(200000, 'x'), earlier, true, 10},
      {"a secret in the text", std::string(100000, 'x') + " " + key + " " + std::string(99, 'y'),
       earlier, true, 6},
      {"escaped, with a secret", std::string(70000, '"') + "\n" + key + std::string(70000, '\n'),
       "", true, 8},
      {"refused", std::string(200000, 'x'), earlier, false, 2},
      {"shorter than a chunk", std::string(1000, 'x'), earlier, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value native = {{"type", "message"},
                          {"content", json::Value::array({{{"text", c.text}}})}};
    message::Text said{c.text, {}, message::Native{std::move(native), 0, {}, false, {}}};
    const auto reply = std::make_shared<const message::Message>(
        message::Message::assistant(message::AssistantMessage{{said}, {}, {}}));
    const LineBody body = Edit{Edit::Push{{conversation::Entry{5, 900, {}, reply}}}};
    std::string whole = c.before;
    ASSERT_TRUE(serialize_log_record(whole, {3, 17, 900}, agent_author(), body));
    std::string written;
    std::size_t chunks = 0;
    std::size_t largest = 0;
    constexpr std::size_t threshold = 64 * 1024;
    const LineChunks offer{threshold, [&](std::string_view bytes) {
                             ++chunks;
                             largest = std::max(largest, bytes.size());
                             if (c.taken) written += bytes;
                             return c.taken;
                           }};
    std::string buffer = c.before;
    ASSERT_TRUE(serialize_log_record(buffer, {3, 17, 900}, agent_author(), body, &offer));
    if (c.taken) {
      EXPECT_EQ(chunks, c.chunks);
      EXPECT_LE(largest, 2 * threshold + 16);
    }
    EXPECT_EQ(written + buffer, whole);
  }
}

TEST(LogLines, SecretsAreMaskedInValuesOnly) {
  const std::string key = "sk-ant-api03-abcdefghijklmnopqrstuvwxyz0123456789";
  std::string line =
      line_of({1, 1, 1}, {}, MetaRecord{StateRecord{"k", json::Value{{key, "token " + key}}}});
  EXPECT_EQ(line, "{\"seq\":1,\"n\":1,\"t\":1,\"type\":\"state\",\"key\":\"k\",\"value\":{\"" +
                      key + "\":\"token [REDACTED]\"}}\n");
  // An escaped value that passes the screen is decoded, masked and escaped again.
  line = line_of({1, 1, 1}, {}, MetaRecord{StateRecord{"k", json::Value("a\n" + key)}});
  EXPECT_EQ(line,
            "{\"seq\":1,\"n\":1,\"t\":1,\"type\":\"state\",\"key\":\"k\",\"value\":\"a\\n[REDACTED]"
            "\"}\n");
  // Escaped values whose words pass no screen stay as written.
  EXPECT_FALSE(mask_line_secrets("{\"a\":\"plain\\nwords here\"}"));
  EXPECT_FALSE(mask_line_secrets("{\"a\":\"no secret\"}"));
}

TEST(LogLines, RoundTripOfEveryRecordKind) {
  conversation::Conversation state;
  state.messages = {user_text("a")};
  state.meta = {conversation::Meta{0, agent_author(), 7}};
  state.next_id = 1;
  state.halted = conversation::Halt::kept;
  std::vector<Edit> edits = {
      Edit{Edit::Push{{conversation::Entry{5, 900, agent_author(), user_text("x")},
                       conversation::Entry{6, std::nullopt, std::nullopt, user_text("y")}}}},
      Edit{Edit::Splice{0, 1, {5}, {conversation::Entry{7, 1, std::nullopt, user_text("z")}}}},
      Edit{Edit::SetHalt{conversation::Halt::kept}},
      Edit{Edit::SetAside{3, std::nullopt}},
      Edit{Edit::Reset{std::make_shared<const conversation::Conversation>(state)}},
  };
  for (const auto& edit : edits) {
    std::string line = line_of({2, 9, 44}, agent_author(), edit);
    auto read = read_log_record(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(read) << read.error();
    auto* record = std::get_if<ReadRecord>(&*read);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->n, 9u);
    EXPECT_EQ(record->seq, 2u);
    EXPECT_EQ(record->change.at, 44u);
    EXPECT_EQ(record->change.by, agent_author());
    EXPECT_EQ(record->change.edit.value.index(), edit.value.index());
    // Written again, the read record gives the same line.
    EXPECT_EQ(line_of({2, 9, 44}, agent_author(), record->change.edit), line);
  }
}

TEST(LogLines, ReaderTable) {
  struct Case {
    std::string line;
    std::string error;  // empty: reads
  };
  const std::string m = msg_json("hi");
  const Case cases[] = {
      {R"({"seq":1,"n":2,"t":3,"type":"push"})", "missing field `entries`"},
      {R"({"seq":1,"n":2,"t":3,"type":"Push","entries":[]})", "unknown record type Push"},
      {R"({"seq":1,"n":2,"t":3,"type":"push","entries":[]})", ""},
      {R"( { "type" : "push" , "entries":[], "note":{"x":[1,2]}, "log":"a", "t":3,"n":2,"seq":1 } )",
       ""},
      {R"({"seq":1,"n":2,"t":3,"type":"push","entries":[],"from":"x"})",
       "invalid type: string \"x\", expected u64 at line 1 column 58"},
      {R"({"seq":1,"n":2,"t":3,"type":"push","entries":[],"from":4})", ""},
      {R"({"seq":1,"n":2,"t":3,"type":"splice","from":null,"to":1,"removed":[],"with":[]})",
       "missing field `from`"},
      {R"({"seq":1,"n":2,"t":3,"type":"splice","from":0,"to":1,"with":[]})",
       "missing field `removed`"},
      {R"({"seq":1,"n":2,"t":3,"type":"halt"})", ""},
      {R"({"seq":1,"n":2,"t":3,"type":"aside","aside":null})", "missing field `id`"},
      {R"({"seq":1,"seq":1,"n":2,"t":3,"type":"halt"})",
       "duplicate field `seq` at line 1 column 15"},
      {R"({"seq":1,"n":2,"type":"halt"})", "missing field `t` at line 1 column 29"},
      {R"([1,2,3,"halt",null,null,null,null,null,null,"kept",null,null,null])", ""},
      {R"([1,2,3,"halt",null,null,null,null,null,null,"kept",null,null])",
       "invalid length 13, expected struct Read with 14 elements at line 1 column 61"},
      {R"("push")", "invalid type: string \"push\", expected struct Read at line 1 column 6"},
      {R"({"seq":1,"n":2,"t":3,"type":"halt"} x)", "trailing characters at line 1 column 37"},
      {R"({"seq":1,"n":2,"t":-3,"type":"halt"})",
       "invalid value: integer `-3`, expected u64 at line 1 column 21"},
      {R"({"seq":1,"n":2,"t":3,"type":"push","entries":[{"id":1}]})",
       "missing field `message` at line 1 column 54"},
      {R"({"seq":1,"n":2,"t":3,"type":"push","entries":[[)" + m + ",null,1,2,3]]}",
       "invalid length 5, expected fewer elements in array at line 1 column " +
           std::to_string(51 + m.size() + 8)},
      {R"({"seq":1,"n":2,"t":3,"type":"push","entries":[[]]})",
       "invalid length 0, expected struct Entry with 4 elements at line 1 column 48"},
      {R"({"seq":1,"n":2,"t":3,"type":"halt","halt":"paused"})",
       "unknown variant `paused`, expected one of `stopped`, `kept`, `cut` at line 1 column 43"},
      {R"({"seq":0,"n":0,"t":0,"by":{"kind":"agent"},"type":"retired","extra":1})", ""},
      {R"({"seq":0,"n":0,"t":0,"type":"state","value":1})",
       "missing field `key` at line 1 column 46"},
      {R"({"seq":0,"n":0,"t":0,"type":"header","lineage":1,"lineage":2})",
       "duplicate field `lineage` at line 1 column 59"},
      {R"({"seq":0,"n":0,"t":0,"type":"header","rewrites":[{"t":1}]})",
       "missing field `by` at line 1 column 56"},
  };
  for (const auto& c : cases) {
    auto read = read_log_record(c.line);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.line << "\n" << (read ? "" : read.error());
    } else {
      ASSERT_FALSE(read) << c.line;
      EXPECT_EQ(read.error(), c.error) << c.line;
    }
  }
}

TEST(LogLines, MetaLinesReadBack) {
  auto read = read_log_record(
      R"({"seq":0,"n":4,"t":9,"type":"header","format":null,"parent":null,"lineage":1,"x":2})");
  ASSERT_TRUE(read) << read.error();
  const auto& meta = std::get<ReadMeta>(*read);
  EXPECT_EQ(meta.t, 9u);
  EXPECT_EQ(std::get<Header>(meta.meta), (Header{std::nullopt, "", std::nullopt, 1, {}}));

  auto state = read_log_record(R"({"seq":1,"n":5,"t":9,"type":"state","key":"k"})");
  ASSERT_TRUE(state);
  EXPECT_EQ(std::get<StateRecord>(std::get<ReadMeta>(*state).meta),
            (StateRecord{"k", std::nullopt}));

  // Any line reads as a bare header.
  auto bare = read_header(R"({"seq":1,"type":"push","format":"gantry-session/3","entries":[]})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->format, "gantry-session/3");
}
