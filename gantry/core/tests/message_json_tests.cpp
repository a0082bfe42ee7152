// The JSON encoding of messages: every part kind round trips, and each reader takes the shapes
// its form accepts and refuses the rest with the exact texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/message_json.h"
#include "test_support.h"
#include "write_support.h"

namespace gantry_core::completion::message {
namespace {

using testing::Case;
using testing::outcome;
using testing::tree;

// Folds both results into one string: the message written back as JSON, or the reader's error text
// if it refuses. One table column can then hold accepted forms and refusals alike.
std::string message_outcome(std::string_view input, ReadMode mode = ReadMode::general()) {
  return outcome(
      input, [&](json::Value& v) { return read_message(std::move(v), mode); },
      [](json::Writer& w, const Message& m) { write_message(w, m); });
}

std::string user_outcome(std::string_view input, ReadMode mode = ReadMode::general()) {
  return outcome(
      input, [&](json::Value& v) { return read_user_content(v, mode); },
      [](json::Writer& w, const UserContent& part) { write_user_content(w, part); });
}

std::string assistant_outcome(std::string_view input, ReadMode mode = ReadMode::general()) {
  return outcome(
      input, [&](json::Value& v) { return read_assistant_content(v, mode); },
      [](json::Writer& w, const AssistantContent& part) { write_assistant_content(w, part); });
}

// Takes the whole content list of a tool result, not one part, so that a wrong container and a bad
// element in second place can be tested too.
std::string tool_list_outcome(std::string_view input) {
  return outcome(
      input, [](json::Value& v) { return read_tool_result_list(v); },
      [](json::Writer& w, const std::vector<ToolResultContent>& parts) {
        write_tool_result_list(w, parts);
      });
}

std::string sources_outcome(std::string_view input) {
  return outcome(
      input, [](json::Value& v) { return read_sources(v); },
      [](json::Writer& w, const std::vector<Source>& sources) {
        // put_source writes one object without brackets, so the array is opened and closed here;
        // otherwise the output for two sources, or for none, would not be a JSON array to compare
        // with.
        w.begin_array();
        for (const auto& source : sources)
          detail::put_source(w, source);
        w.end_array();
      });
}

std::string data_outcome(std::string_view input) {
  return outcome(
      input, [](json::Value& v) { return read_source_kind(v); },
      [](json::Writer& w, const DocumentSourceKind& data) { detail::put_source_kind(w, data); });
}

std::string document_data_outcome(std::string_view input) {
  return outcome(
      input, [](json::Value& v) { return read_document_data(v); },
      [](json::Writer& w, const DocumentData& data) { detail::put_document_data(w, data); });
}

std::string function_outcome(std::string_view input) {
  return outcome(
      input, [](json::Value& v) { return read_tool_function(v); },
      [](json::Writer& w, const ToolFunction& f) { detail::put_tool_function(w, f); });
}

std::string call_id_outcome(std::string_view input) {
  return outcome(
      input, [](json::Value& v) { return read_call_id(v); },
      [](json::Writer& w, const CallId& id) { detail::put_call_id(w, id); });
}

// Two overloads, chosen by the type of the function passed. A default argument is not part of a
// function's type, so message_outcome still counts as taking a mode and lands here, while readers
// without a mode land in the other one. The mode is handed on explicitly, since the default is
// lost through the pointer.
void check(std::span<const Case> cases, std::string (*read)(std::string_view, ReadMode),
           ReadMode mode = ReadMode::general()) {
  for (const auto& c : cases)
    EXPECT_EQ(read(c.input, mode), c.expected) << c.input;
}

void check(std::span<const Case> cases, std::string (*read)(std::string_view)) {
  for (const auto& c : cases)
    EXPECT_EQ(read(c.input), c.expected) << c.input;
}

// A value of every part kind and every optional field.
Message user_message() {
  // The fingerprint is odd and above 2 to the 53rd, so it would not survive a trip through a
  // double; it travels as hex text. The edited mark and the blob slot are set because both are
  // left out of the JSON otherwise and this round trip would not cover them.
  Native native{json::Value::parse(R"({"sig":"abc","n":[1,2.5]})"), 0x0123456789abcdefull,
                std::nullopt, true, "slot-1"};
  // The spans have to fit the text, or reading would drop them and the round trip would fail: "see
  // here" has eight bytes, and 0 to 3 and 4 to 8 lie within it. The citation between them has no
  // span, and the last has no sources. The five location kinds each appear, and 0.1f is there
  // because it has no exact binary value.
  Citations citations{
      text_fingerprint("see here"),
      {Citation{Span{0, 3},
                {Source{SourceLocation{SourceLocation::Document{
                            2, "doc", DocumentRange{DocumentRange::Unit::pages, 1, 4}}},
                        "Title", "cited", 0.75f},
                 Source{SourceLocation{SourceLocation::Url{"https://x.test"}}, {}, {}, {}}}},
       Citation{
           std::nullopt,
           {Source{SourceLocation{SourceLocation::File{"file-1", "a.pdf", "box"}}, {}, {}, {}},
            Source{
                SourceLocation{SourceLocation::SearchResult{7, "web", Range{1, 2}}}, {}, {}, 0.1f},
            Source{SourceLocation{SourceLocation::ToolOutput{"call-9"}}, {}, {}, {}}}},
       Citation{Span{4, 8}, {}}}};
  Uuid uuid{};
  // Byte i is i times 17, so the bytes run 0x00, 0x11, 0x22 up to 0xff (15 times 17 is 255, still
  // one byte). The id then reads 00112233-4455-6677-8899-aabbccddeeff, where two swapped bytes
  // would be visible at once.
  for (std::uint8_t i = 0; i < 16; ++i)
    uuid.bytes[i] = static_cast<std::uint8_t>(i * 17);
  // Covers the six user part kinds and, across them, the file id, raw, base64, unknown and URL
  // sources plus a document given as text. The last document's additional parameters are an empty
  // array, which must come back as an empty array and not as an absent field.
  return Message::user({
      Text{"see here", citations, native},
      ToolResult{CallId::local(uuid),
                 "lookup",
                 {Text{"found", {}, {}},
                  Image{DocumentSourceKind{DocumentSourceKind::FileId{"img"}},
                        ImageMediaType::svg,
                        ImageDetail::low,
                        {}},
                  Json{json::Value::parse(R"({"k":[true,null,-3,1e300]})")}},
                 true},
      Image{DocumentSourceKind{DocumentSourceKind::Raw{{0, 10, 255}}}, ImageMediaType::png,
            ImageDetail::automatic, native},
      Audio{DocumentSourceKind{DocumentSourceKind::Base64{"AAEC"}}, AudioMediaType::pcm24},
      Video{DocumentSourceKind{DocumentSourceKind::Unknown{}}, VideoMediaType::webm,
            json::Value::parse(R"({"fps":24})")},
      Document{DocumentData{DocumentData::Text{"# notes"}}, DocumentMediaType::markdown, {}},
      Document{DocumentData{DocumentSourceKind{DocumentSourceKind::Url{"https://d.test"}}},
               std::nullopt, json::Value::array()},
  });
}

Message assistant_message() {
  AssistantMessage reply;
  // The tool call holds parsed arguments next to raw text that was cut short, and both have to
  // survive. A redacted reasoning part that still has text, an image without optional fields and
  // an opaque item marked for replay complete the five assistant kinds.
  reply.content = {
      Text{"answer", {}, {}},
      ToolCall{CallId::provider("call_1"),
               ToolFunction{"search", json::Value::parse(R"({"q":"x","n":2})"), "{\"q\":\"x\""},
               std::nullopt},
      Reasoning{"thinking", true, Native{json::Value("sig"), 7, std::nullopt, false, std::nullopt}},
      Image{DocumentSourceKind{DocumentSourceKind::Url{"https://i.test"}}, {}, {}, {}},
      Opaque{json::Value::parse(R"({"type":"server_tool","id":1})"), true},
  };
  reply.origin = Origin{"openai.responses", "openai", "gpt", "gpt-2025", "resp_1", 0xffull};
  reply.stop = StopReason::aborted("user stopped");
  return Message::assistant(std::move(reply));
}

TEST(MessageJson, every_part_kind_round_trips_in_every_reader) {
  // Besides the two full messages there are two small ones: a system text with a newline, a tab,
  // quotes and a two-byte character, and a reply with no parts, no origin and a default stop
  // reason.
  const Message messages[] = {Message::system("be brief\n\t\"quoted\" \xc3\xa9"), user_message(),
                              assistant_message(),
                              Message::assistant(AssistantMessage{{}, {}, StopReason{}})};
  for (const auto& message : messages) {
    std::string text = message_json(message);
    // What the writer produces has to read the same in the three modes. They part ways on other
    // shapes, such as a role given by number or citations they cannot read, and none of that may
    // touch a message in its written form.
    for (auto mode : {ReadMode::general(), ReadMode::values(), ReadMode::logged()}) {
      auto back = read_message_text(text, mode);
      ASSERT_TRUE(back) << back.error().text() << "\n" << text;
      EXPECT_EQ(*back, message) << text;
      // Equal values could still hide a form that changes with each pass, so the second writing is
      // compared byte for byte with the first.
      EXPECT_EQ(message_json(*back), text);
    }
    // The value writer builds the tree the text writer writes.
    EXPECT_EQ(json::write(message_value(message)), text);
    auto from_tree = read_message(message_value(message));
    ASSERT_TRUE(from_tree);
    EXPECT_EQ(*from_tree, message);
  }
}

TEST(MessageJson, writes_the_documented_forms) {
  EXPECT_EQ(message_json(Message::system("s")), R"({"role":"system","content":"s"})");
  // The full text is long, so fragments are searched in it. They pin down the form itself, which
  // the round trip cannot do: a reader and a writer that share a mistake still agree with each
  // other.
  const std::string user = message_json(user_message());
  EXPECT_NE(user.find(R"({"type":"raw","value":[0,10,255]})"), std::string::npos) << user;
  EXPECT_NE(user.find(R"({"type":"unknown"})"), std::string::npos);
  EXPECT_NE(user.find(R"("local":"00112233-4455-6677-8899-aabbccddeeff")"), std::string::npos);
  EXPECT_NE(user.find(R"("confidence":0.75)"), std::string::npos);
  // The closing brace belongs to the check: 0.1f widened to a double would print as 0.10000000149
  // and so on, and the brace proves that the digits end after 0.1.
  EXPECT_NE(user.find(R"("confidence":0.1})"), std::string::npos);
  EXPECT_NE(user.find(R"("edited":true,"blob_slot":"slot-1")"), std::string::npos);
  EXPECT_NE(user.find(R"("is_error":true)"), std::string::npos);
  EXPECT_TRUE(message_json(assistant_message())
                  .starts_with(R"({"role":"assistant","content":[{"type":"text","text":"answer"},)"
                               R"({"type":"toolcall","id":{"provider":"call_1"},"function":)"));
  // The context is the number 0xff in memory and is written as 16 hex digits with leading zeros.
  // The tail also fixes the order of origin before stop, and the map form of a stop reason that
  // carries text.
  EXPECT_NE(message_json(assistant_message())
                .find(R"("origin":{"api":"openai.responses","provider":"openai","model":"gpt",)"
                      R"("response_model":"gpt-2025","response_id":"resp_1",)"
                      R"("context":"00000000000000ff"},"stop":{"aborted":"user stopped"}})"),
            std::string::npos);
}

// Replies name the same api, provider and model again and again; the names are held once and an
// origin still reads, compares and writes as the texts it was made from.
TEST(MessageJson, origins_share_repeated_names_and_keep_their_stored_form) {
  // Four stored forms to bring back unchanged: short names, long ones, an empty api with an empty
  // response model, and names with non-ASCII letters and escaped quotes. The empty strings matter
  // because a field that is present but empty must be written, while an absent one must not
  // appear. The fourth is split into pieces so that its byte escapes stand outside the raw
  // strings.
  const std::string_view stored[] = {
      R"({"api":"openai.responses","provider":"openai","model":"gpt"})",
      R"({"api":"openai.responses","provider":"openrouter","model":"vendor/a-model-name-longer-than-fifteen",)"
      R"("response_model":"vendor/a-model-name-longer-than-fifteen-2025","response_id":"resp_1"})",
      R"({"api":"","provider":"p","model":"m","response_model":"","context":"00000000000000ff"})",
      R"({"api":"a","provider":")"
      "\xc3\xa9t\xc3\xa9"
      R"(","model":"m\"q\"","response_id":""})",
  };
  for (std::string_view text : stored) {
    SCOPED_TRACE(text);
    // The same text is read twice from two separate trees, so equal addresses below can come only
    // from names held in common, not from one origin copied from the other.
    auto first = read_origin(tree(text));
    auto again = read_origin(tree(text));
    ASSERT_TRUE(first && again);
    // Walks the three required names by pointer to member and compares addresses, not contents.
    // Empty names are passed over, so the test makes no demand on where an empty text is held.
    for (auto name : {&Origin::api, &Origin::provider, &Origin::model}) {
      if (!((*first).*name).empty()) {
        EXPECT_EQ(&((*first).*name).str(), &((*again).*name).str());
      }
    }
    if (first->response_model && !first->response_model->empty()) {
      EXPECT_EQ(&first->response_model->str(), &again->response_model->str());
    }
    std::string written;
    json::Writer out(written);
    detail::put_origin(out, *again);
    EXPECT_EQ(written, text);

    // Names made again once the recent ones are forgotten are held apart and still compare equal.
    for (int i = 0; i < 40; ++i)
      SharedText other("other name " + std::to_string(i));
    auto later = read_origin(tree(text));
    ASSERT_TRUE(later);
    // The first origin is still alive and holds its own name, so the new name cannot land at the
    // same address by chance. A different address therefore shows that the name was made anew.
    if (!first->model.empty()) {
      EXPECT_NE(&first->model.str(), &later->model.str());
    }
    // Comparison has to go by the text as well: with addresses alone, an origin read earlier and
    // one read now would differ.
    EXPECT_EQ(*later, *first);
  }
  const Origin one{"a", "p", "m", {}, {}, {}};
  // Each of the four differs from the first in a single field. Two of them set the response model,
  // once to the model's own name and once to an empty text, and neither may count as equal to an
  // absent one.
  for (const Origin& other :
       {Origin{"a", "p", "n", {}, {}, {}}, Origin{"a", "p", "m", "m", {}, {}},
        Origin{"a", "p", "m", "", {}, {}}, Origin{"", "p", "m", {}, {}, {}}}) {
    EXPECT_NE(one, other);
  }
  EXPECT_EQ(one.provider, "p");
  EXPECT_EQ(one.provider, std::string("p"));
  EXPECT_EQ(one.provider, std::string_view("p"));
  EXPECT_NE(one.provider, "q");
  EXPECT_EQ(SharedText(""), SharedText());
}

// The envelope is read from two shapes: an object with its fields in free order, and an array with
// the role first and the fields after it by position. The lengths in the array errors leave out
// the role, so ["system"] has length 0 and ["system","a","b"] has length 2. Optional fields at the
// end may be left off, which is why ["assistant",[]] passes.
TEST(MessageJson, envelope_shapes_and_refusals) {
  // Unknown fields are skipped and a null origin or stop counts as absent, but a repeated content
  // or role is refused. Role numbers run from 0 to 2, so 1 is user and 3 is out of range, and
  // names are matched by exact case without trimming. A stop reason without text is a string, or a
  // map such as {"tool_use":{}}; error needs its text, so the bare string is refused.
  const Case cases[] = {
      {R"({"content":"hi","role":"system"})", R"({"role":"system","content":"hi"})"},
      {R"({"role":"assistant","content":[]})", R"({"role":"assistant","content":[]})"},
      {R"({"role":"assistant","content":[],"origin":null,"stop":null,"extra":{"x":[1]}})",
       R"({"role":"assistant","content":[]})"},
      {R"({"role":1,"content":[]})", R"({"role":"user","content":[]})"},
      {R"({"role":"assistant","content":[],"origin":{"api":"a","provider":"p","model":"m","context":"ff"}})",
       R"({"role":"assistant","content":[],"origin":{"api":"a","provider":"p","model":"m","context":"00000000000000ff"}})"},
      {R"({"role":"assistant","content":[],"origin":{"api":"a","provider":"p","model":"m"}})",
       R"({"role":"assistant","content":[],"origin":{"api":"a","provider":"p","model":"m"}})"},
      {R"({"role":"assistant","content":[],"origin":["a","p","m"]})",
       R"({"role":"assistant","content":[],"origin":{"api":"a","provider":"p","model":"m"}})"},
      {R"({"role":"assistant","content":[],"stop":{"error":"boom"}})",
       R"({"role":"assistant","content":[],"stop":{"error":"boom"}})"},
      {R"({"role":"assistant","content":[],"stop":{"tool_use":{}}})",
       R"({"role":"assistant","content":[],"stop":"tool_use"})"},
      {R"(["user",[{"type":"text","text":"a"}]])",
       R"({"role":"user","content":[{"type":"text","text":"a"}]})"},
      {R"(["assistant",[]])", R"({"role":"assistant","content":[]})"},
      {R"(["assistant",[],null,"length"])", R"({"role":"assistant","content":[],"stop":"length"})"},
      // refusals
      {R"({"role":"User","content":[]})",
       "unknown variant `User`, expected one of `system`, `user`, `assistant`"},
      {R"({"role":" user","content":[]})",
       "unknown variant ` user`, expected one of `system`, `user`, `assistant`"},
      {R"({"role":"USER","content":[]})",
       "unknown variant `USER`, expected one of `system`, `user`, `assistant`"},
      {R"({"role":3,"content":[]})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"role":-1,"content":[]})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"role":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"role":"user","content":{"type":"text","text":"a"}})",
       "invalid type: map, expected a sequence"},
      {R"({"role":"system","content":["a"]})", "invalid type: sequence, expected a string"},
      {R"({"role":"system","content":"a","content":"b"})", "duplicate field `content`"},
      {R"({"role":"system","role":"system","content":"a"})", "duplicate field `role`"},
      {R"({"content":"a"})", "missing field `role`"},
      {R"({"role":"system"})", "missing field `content`"},
      {R"({"role":"assistant","content":[],"stop":"error"})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"role":"assistant","content":[],"stop":{"stop":null,"length":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"role":"assistant","content":[],"stop":{"stop":1}})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"role":"assistant","content":[],"stop":5})",
       "invalid type: integer `5`, expected string or map"},
      {R"({"role":"assistant","content":[],"stop":{"error":5}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"role":"assistant","content":[],"stop":"halt"})",
       "unknown variant `halt`, expected one of `stop`, `length`, `tool_use`, `error`, `aborted`"},
      {R"({"role":"assistant","content":[],"origin":{"api":"a","model":"m"}})",
       "missing field `provider`"},
      {R"({"role":"assistant","content":[],"origin":["a","p"]})",
       "invalid length 2, expected struct Origin with 6 elements"},
      {R"({"role":"assistant","content":[],"origin":["a","p","m",null,null,null,1]})",
       "invalid length 7, expected 6 elements in sequence"},
      {R"({"role":"assistant","content":[],"origin":{"api":"a","provider":"p","model":"m","context":5}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"role":"assistant","content":[],"origin":{"api":"a","provider":"p","model":"m","context":"xyz"}})",
       "a fingerprint is 16 hex digits"},
      {R"({"role":"assistant","content":[],"origin":"x"})",
       "invalid type: string \"x\", expected struct Origin"},
      {R"(["system","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["system"])", "invalid length 0, expected struct variant Message::System with 1 element"},
      {R"(["user"])", "invalid length 0, expected struct variant Message::User with 1 element"},
      {R"(["assistant"])", "invalid length 0, expected struct AssistantMessage with 3 elements"},
      {R"(["assistant",[],null,null,1])", "invalid length 4, expected 3 elements in sequence"},
      {"[]", "missing field `role`"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Message"},
  };
  check(cases, message_outcome);
  // Only buffered content selects a variant by its position.
  EXPECT_EQ(message_outcome(R"({"role":1,"content":[]})", ReadMode::logged()),
            "invalid type: integer `1`, expected variant identifier");
}

// The form the writer produces, used both as input and as expected output. It has no is_error,
// because false is the default and is left out.
constexpr std::string_view tool_result =
    R"({"type":"toolresult","call":{"provider":"c1"},"name":"f","content":[{"type":"text","text":"ok"}]})";

TEST(MessageJson, user_parts_shapes_and_refusals) {
  // True has to be written, so this form reads back to itself, while an explicit false shrinks to
  // the constant above.
  const std::string with_error =
      R"({"type":"toolresult","call":{"provider":"c1"},"name":"f","content":[],"is_error":true})";
  // Kind numbers start at 0, so 1 is toolresult and 6 is one past the last. The flag is_error may
  // be missing, but null is an error. In the array form three of the four values after the tag are
  // enough, as the flag may be left off, while two are too few. A repeated field is reported ahead
  // of a missing one: the row with two names also lacks call and content.
  const Case cases[] = {
      {tool_result, tool_result},
      {R"({"type":"toolresult","call":{"provider":"c1"},"name":"f","content":[{"type":"text","text":"ok"}],"is_error":false})",
       tool_result},
      {with_error, with_error},
      {R"({"call":{"provider":"c1"},"name":"f","content":[{"type":"text","text":"ok"}],"type":"toolresult"})",
       tool_result},
      {R"({"type":1,"call":{"provider":"c1"},"name":"f","content":[{"type":"text","text":"ok"}]})",
       tool_result},
      {R"({"type":"toolresult","duration":5,"call":{"provider":"c1"},"name":"f","content":[{"type":"text","text":"ok"}]})",
       tool_result},
      {R"(["toolresult",{"provider":"c1"},"f",[]])",
       R"({"type":"toolresult","call":{"provider":"c1"},"name":"f","content":[]})"},
      {R"({"type":"toolresult","call":{"provider":"c1"},"name":"f","content":[],"is_error":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"Text","text":"a"})",
       "unknown variant `Text`, expected one of `text`, `toolresult`, `image`, `audio`, `video`, "
       "`document`"},
      {R"({"type":"tool_result"})",
       "unknown variant `tool_result`, expected one of `text`, `toolresult`, `image`, `audio`, "
       "`video`, `document`"},
      {R"({"type":"tool-result"})",
       "unknown variant `tool-result`, expected one of `text`, `toolresult`, `image`, `audio`, "
       "`video`, `document`"},
      {R"({"type":6})", "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      {R"({"type":"text","type":"text","text":"a"})", "duplicate field `type`"},
      {R"({"type":"toolresult","call":{"provider":"c1"},"name":"","content":[]})",
       "a tool name cannot be empty"},
      {R"({"type":"toolresult","call":{"provider":""},"name":"f","content":[]})",
       "a provider call id cannot be empty"},
      {R"({"type":"toolresult","call":{"provider":"c1"},"name":"f"})", "missing field `content`"},
      {R"({"type":"toolresult","call":{"provider":"c1"}})", "missing field `name`"},
      {R"({"type":"toolresult","name":"f","name":"g"})", "duplicate field `name`"},
      {R"(["toolresult",{"provider":"c1"},"f"])",
       "invalid length 2, expected struct ToolResult with 4 elements"},
      {R"(["toolresult",{"provider":"c1"},"f",[],true,1])",
       "invalid length 5, expected 4 elements in sequence"},
      {"{}", "missing field `type`"},
      {"[]", "missing field `type`"},
      {R"("a")", "invalid type: string \"a\", expected internally tagged enum UserContent"},
      {"1", "invalid type: integer `1`, expected internally tagged enum UserContent"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum UserContent"},
      {"null", "invalid type: null, expected internally tagged enum UserContent"},
  };
  check(cases, user_outcome);
  // A stricter entry for the same parts. The general reader above takes 1 as toolresult; this one
  // wants the name and refuses the number, while a part in the written form passes through both.
  auto ask = [](std::string_view input) {
    return outcome(
        input, [](json::Value& v) { return read_user_content_for_ask(v); },
        [](json::Writer& w, const UserContent& part) { write_user_content(w, part); });
  };
  EXPECT_EQ(ask(R"({"type":1,"call":{"provider":"c1"},"name":"f","content":[]})"),
            "invalid type: integer `1`, expected variant identifier");
  EXPECT_EQ(ask(tool_result), tool_result);
}

constexpr std::string_view tool_call =
    R"({"type":"toolcall","id":{"provider":"c1"},"function":{"name":"f","arguments":{}}})";

// The general mode is at work here, so a native record that cannot be read is dropped and the part
// kept: the string "x" and a record without a fingerprint both give the plain call. A good record
// survives, and its edited flag is left out when false.
TEST(MessageJson, assistant_parts_shapes_and_refusals) {
  // An opaque item is carried as whatever JSON value it is, even null, with the last of two equal
  // members winning: {"a":1,"a":2} becomes {"a":2}. Its replay flag has no default and is written
  // when false too. The redacted flag works the other way: it may be missing and is written just
  // when true. Null is refused for both.
  const Case cases[] = {
      {tool_call, tool_call},
      {R"({"id":{"provider":"c1"},"function":{"name":"f","arguments":{}},"type":"toolcall"})",
       tool_call},
      {R"({"type":1,"id":{"provider":"c1"},"function":{"name":"f","arguments":{}}})", tool_call},
      {R"(["toolcall",{"provider":"c1"},{"name":"f","arguments":{}}])", tool_call},
      {R"({"type":"toolcall","id":{"provider":"c1"},"function":{"name":"f","arguments":{}},"native":"x"})",
       tool_call},
      {R"({"type":"toolcall","id":{"provider":"c1"},"function":{"name":"f","arguments":{}},"native":{"item":1}})",
       tool_call},
      {R"({"type":"reasoning","text":"t"})", R"({"type":"reasoning","text":"t"})"},
      {R"({"type":"reasoning","redacted":true,"text":"t"})",
       R"({"type":"reasoning","text":"t","redacted":true})"},
      {R"({"type":"reasoning","text":"t","redacted":false})", R"({"type":"reasoning","text":"t"})"},
      {R"({"type":"reasoning","text":"t","native":{"item":{"sig":"x"},"fingerprint":"0000000000000007","edited":false}})",
       R"({"type":"reasoning","text":"t","native":{"item":{"sig":"x"},"fingerprint":"0000000000000007"}})"},
      {R"({"type":"opaque","item":null,"replay":true})",
       R"({"type":"opaque","item":null,"replay":true})"},
      {R"({"type":"opaque","item":{"a":1,"a":2},"replay":false})",
       R"({"type":"opaque","item":{"a":2},"replay":false})"},
      {R"({"type":"ToolCall"})",
       "unknown variant `ToolCall`, expected one of `text`, `toolcall`, `reasoning`, `image`, "
       "`opaque`"},
      {R"({"type":5})", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {R"({"type":"reasoning","text":"t","redacted":null})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"opaque","item":{"a":1}})", "missing field `replay`"},
      {R"({"type":"opaque","item":1,"replay":null})", "invalid type: null, expected a boolean"},
      {R"(["opaque",{"a":1}])", "invalid length 1, expected struct Opaque with 2 elements"},
      {R"(["toolcall",{"provider":"c1"}])",
       "invalid length 1, expected struct ToolCall with 3 elements"},
      {R"(["reasoning"])", "invalid length 0, expected struct Reasoning with 3 elements"},
      {R"({"type":"toolcall","id":{"provider":"c1"}})", "missing field `function`"},
      {"7", "invalid type: integer `7`, expected internally tagged enum AssistantContent"},
  };
  check(cases, assistant_outcome);
}

TEST(MessageJson, tool_result_content_shapes_and_refusals) {
  // A JSON part must have its value, yet null is a good value: missing and null are kept apart.
  // One bad element refuses the whole list, as in the row where a good part is followed by the
  // unknown kind x.
  const Case cases[] = {
      {R"([{"type":"json","value":3}])", R"([{"type":"json","value":3}])"},
      {R"([{"type":"json","value":null}])", R"([{"type":"json","value":null}])"},
      {R"([{"value":3,"type":"json"}])", R"([{"type":"json","value":3}])"},
      {R"([{"type":"json","value":1,"other":2}])", R"([{"type":"json","value":1}])"},
      {R"([{"type":2,"value":1}])", R"([{"type":"json","value":1}])"},
      {R"([["json",1]])", R"([{"type":"json","value":1}])"},
      {R"([{"type":"image","data":{"type":"url","value":"u"}},{"type":"text","text":"t"}])",
       R"([{"type":"image","data":{"type":"url","value":"u"}},{"type":"text","text":"t"}])"},
      {"[]", "[]"},
      {R"([{"type":"json"}])", "missing field `value`"},
      {R"([{"type":"json","value":1,"value":2}])", "duplicate field `value`"},
      {R"([{"type":3,"value":1}])",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"([{"type":"Json","value":1}])",
       "unknown variant `Json`, expected one of `text`, `image`, `json`"},
      {R"([["json"]])",
       "invalid length 0, expected struct variant ToolResultContent::Json with 1 element"},
      {R"([["json",1,2]])", "invalid length 2, expected 1 element in sequence"},
      {"{}", "invalid type: map, expected a sequence"},
      {R"([{"type":"json","value":1},{"type":"x"}])",
       "unknown variant `x`, expected one of `text`, `image`, `json`"},
      {"[5]", "invalid type: integer `5`, expected internally tagged enum ToolResultContent"},
  };
  check(cases, tool_list_outcome);
}

// Spans count bytes of the UTF-8 text, not characters. They have to begin and end on a character
// boundary, run forwards and stay within the text. A citation whose span fails is dropped by
// itself and the part is kept. When none is left, or the list was empty from the start, the whole
// citations field goes.
TEST(MessageJson, text_parts_keep_fitting_citations_only) {
  // Traced for the text of six bytes: a is byte 0, the accented letter bytes 1 and 2, and b, c, d
  // bytes 3 to 5. The span 1 to 2 cuts the letter in half, 3 to 2 runs backwards and 6 to 7 passes
  // the end, so these go; 1 to 3 and the empty span 6 to 6 stay. The expected string is broken
  // after the letter because b, c and d are hex digits and would be read into the byte escape
  // before them.
  const Case cases[] = {
      {R"({"type":"text","text":"a"})", R"({"type":"text","text":"a"})"},
      {R"({"type":"text","text":"a","zzz":[1]})", R"({"type":"text","text":"a"})"},
      {R"({"type":"text","text":"a","citations":null,"native":null})",
       R"({"type":"text","text":"a"})"},
      {R"({"type":"text","text":"a","citations":{"fingerprint":"01","list":[]}})",
       R"({"type":"text","text":"a"})"},
      // five characters in six bytes, the second taking bytes 1 and 2
      {R"({"type":"text","text":"a\u00e9bcd","citations":{"fingerprint":"1","list":[)"
       R"({"span":{"start":1,"end":2}},{"span":{"start":1,"end":3}},{"span":{"start":6,"end":6}},)"
       R"({"span":{"start":3,"end":2}},{"span":{"start":6,"end":7}}]}})",
       "{\"type\":\"text\",\"text\":\"a\xc3\xa9"
       R"(bcd","citations":{"fingerprint":"0000000000000001","list":[)"
       R"({"span":{"start":1,"end":3},"sources":[]},{"span":{"start":6,"end":6},"sources":[]}]}})"},
      {R"({"type":"text","text":"ab","citations":{"fingerprint":"1","list":[{"span":[0,1]},{"span":[3,4]},{"span":[1,2]}]}})",
       R"({"type":"text","text":"ab","citations":{"fingerprint":"0000000000000001","list":[{"span":{"start":0,"end":1},"sources":[]},{"span":{"start":1,"end":2},"sources":[]}]}})"},
      {R"({"type":"text","text":"ab","citations":{"fingerprint":"1","list":[{"span":[0,3]},{"span":[2,1]}]}})",
       R"({"type":"text","text":"ab"})"},
      {R"({"type":"text","text":"","citations":{"fingerprint":"0","list":[{"span":{"start":0,"end":0}},{"span":{"start":0,"end":1}}]}})",
       R"({"type":"text","text":"","citations":{"fingerprint":"0000000000000000","list":[{"span":{"start":0,"end":0},"sources":[]}]}})"},
      {R"({"type":"text","text":"a","citations":{"fingerprint":"1","list":[{}]}})",
       R"({"type":"text","text":"a","citations":{"fingerprint":"0000000000000001","list":[{"sources":[]}]}})"},
      {R"({"type":"text","text":"a","citations":{"fingerprint":"1","list":[[]]}})",
       R"({"type":"text","text":"a","citations":{"fingerprint":"0000000000000001","list":[{"sources":[]}]}})"},
      {R"({"type":"text","text":"a","citations":["ff",[]]})", R"({"type":"text","text":"a"})"},
      {R"({"type":"text","text":"a","citations":{"fingerprint":"01","fingerprint":"ff","list":[{}]}})",
       R"({"type":"text","text":"a","citations":{"fingerprint":"00000000000000ff","list":[{"sources":[]}]}})"},
      {R"(["text","hello"])", R"({"type":"text","text":"hello"})"},
      {R"(["text","hello",null])", R"({"type":"text","text":"hello"})"},
      {R"({"type":"text"})", "missing field `text`"},
      {R"({"type":"text","text":"a","text":"b"})", "duplicate field `text`"},
      {R"({"type":"text","text":5})", "invalid type: integer `5`, expected a string"},
      {R"(["text"])", "invalid length 0, expected struct TextRepr with 3 elements"},
      {R"(["text","s",null,null,1])", "invalid length 4, expected 3 elements in sequence"},
  };
  // The fingerprint is not compared with the text on reading: the same text "a" keeps its citation
  // with 1 and with ff. A citation without a span has nothing to fit and is kept. Within citations
  // a repeated fingerprint takes the last value, where a repeated text is an error.
  check(cases, user_outcome);
}

TEST(MessageJson, unreadable_citations_and_native_records_are_dropped_except_in_the_log) {
  // The second column is what the logged mode says; in the general mode these rows all come down
  // to the same plain text part.
  const Case cases[] = {
      {R"({"type":"text","text":"a","citations":{"fingerprint":"xyz","list":[]}})",
       "a fingerprint is 16 hex digits"},
      {R"({"type":"text","text":"a","citations":{"list":[]}})", "missing field `fingerprint`"},
      {R"({"type":"text","text":"a","citations":{"fingerprint":"1"}})", "missing field `list`"},
      {R"({"type":"text","text":"a","citations":5})",
       "invalid type: integer `5`, expected struct Citations"},
      {R"({"type":"text","text":"a","citations":["ff"]})",
       "invalid length 1, expected struct Citations with 2 elements"},
      {R"({"type":"text","text":"a","citations":["ff",[],1]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"type":"text","text":"a","citations":{"fingerprint":"1","list":[5]}})",
       "invalid type: integer `5`, expected struct Citation"},
      {R"({"type":"text","text":"a","citations":{"fingerprint":"1","list":[[null,[],1]]}})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"type":"text","text":"a","citations":{"fingerprint":"1","list":{}}})",
       "invalid type: map, expected a sequence"},
      {R"({"type":"text","text":"a","native":"x"})",
       "invalid type: string \"x\", expected struct Native"},
      {R"({"type":"text","text":"a","native":{"item":1}})", "missing field `fingerprint`"},
  };
  // Each input runs through both modes. The general mode gives up the citations or the record to
  // save the text; the logged mode refuses the part and names what it could not read. A change
  // that makes one mode act like the other fails here.
  for (const auto& c : cases) {
    EXPECT_EQ(user_outcome(c.input), R"({"type":"text","text":"a"})") << c.input;
    EXPECT_EQ(user_outcome(c.input, ReadMode::logged()), c.expected) << c.input;
  }
  EXPECT_EQ(user_outcome(R"({"type":"image","data":{"type":"url","value":"u"},"native":5})"),
            R"({"type":"image","data":{"type":"url","value":"u"}})");
  EXPECT_EQ(user_outcome(R"({"type":"image","data":{"type":"url","value":"u"},"native":5})",
                         ReadMode::logged()),
            "invalid type: integer `5`, expected struct Native");
}

// Media type and detail are names that may also come as a map with one key, whose value is null or
// an empty object: {"auto":null} and {"auto":{}} both read as auto. An empty map, a second key or
// a value such as 1 is refused, and so is a number for the detail, although the kind tag of a part
// may be one.
TEST(MessageJson, media_parts_shapes_and_refusals) {
  // How many values the array form needs differs by kind. An image has four after the tag and can
  // do without the last, so three pass, while two or five are refused; audio needs both of its
  // two. Null additional_params read as absent, but an empty object is a value and is written
  // back. A document without its value gets one general error, where audio names the missing
  // field.
  const Case cases[] = {
      {R"({"type":"image","data":{"type":"url","value":"u"}})",
       R"({"type":"image","data":{"type":"url","value":"u"}})"},
      {R"({"type":"image","detail":"high","media_type":"png","data":{"type":"url","value":"u"}})",
       R"({"type":"image","data":{"type":"url","value":"u"},"media_type":"png","detail":"high"})"},
      {R"({"type":"image","data":{"type":"url","value":"u"},"media_type":null,"detail":null,"x":1})",
       R"({"type":"image","data":{"type":"url","value":"u"}})"},
      {R"({"type":"image","data":{"type":"url","value":"u"},"detail":{"auto":null}})",
       R"({"type":"image","data":{"type":"url","value":"u"},"detail":"auto"})"},
      {R"({"type":"image","data":{"type":"url","value":"u"},"detail":{"auto":{}}})",
       R"({"type":"image","data":{"type":"url","value":"u"},"detail":"auto"})"},
      {R"(["image",{"type":"url","value":"u"},null,null])",
       R"({"type":"image","data":{"type":"url","value":"u"}})"},
      {R"(["image",{"type":"url","value":"u"},null,null,null])",
       R"({"type":"image","data":{"type":"url","value":"u"}})"},
      {R"({"type":"audio","data":{"type":"url","value":"u"},"media_type":null})",
       R"({"type":"audio","data":{"type":"url","value":"u"}})"},
      {R"({"type":"audio","data":{"type":"url","value":"u"},"media_type":{"flac":null}})",
       R"({"type":"audio","data":{"type":"url","value":"u"},"media_type":"flac"})"},
      {R"({"type":"audio","data":{"type":"url","value":"u"},"media_type":{"flac":{}},"name":"x"})",
       R"({"type":"audio","data":{"type":"url","value":"u"},"media_type":"flac"})"},
      {R"({"type":"video","data":{"type":"url","value":"u"},"additional_params":null})",
       R"({"type":"video","data":{"type":"url","value":"u"}})"},
      {R"({"type":"video","additional_params":{},"data":{"type":"url","value":"u"}})",
       R"({"type":"video","data":{"type":"url","value":"u"},"additional_params":{}})"},
      {R"(["video",{"type":"url","value":"u"},"mp4"])",
       R"({"type":"video","data":{"type":"url","value":"u"},"media_type":"mp4"})"},
      {R"({"type":"document","media_type":"markdown","data":{"type":"text","value":"# T"}})",
       R"({"type":"document","data":{"type":"text","value":"# T"},"media_type":"markdown"})"},
      {R"({"type":"image","data":{"type":"url","value":"u"},"media_type":"PNG"})",
       "unknown variant `PNG`, expected one of `jpeg`, `png`, `gif`, `webp`, `heic`, `heif`, "
       "`svg`"},
      {R"({"type":"image","data":{"type":"url","value":"u"},"detail":{"auto":1}})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"type":"image","data":{"type":"url","value":"u"},"detail":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"image","data":{"type":"url","value":"u"},"detail":{"low":null,"high":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"image","data":{"type":"url","value":"u"},"detail":2})",
       "invalid type: integer `2`, expected string or map"},
      {R"({"type":"image","media_type":"png","detail":"low","native":null})",
       "missing field `data`"},
      {R"({"type":"image","data":{"type":"url","value":"u"},"detail":null,"detail":"low"})",
       "duplicate field `detail`"},
      {R"(["image",{"type":"url","value":"u"}])",
       "invalid length 1, expected struct Image with 4 elements"},
      {R"(["image",{"type":"url","value":"u"},null])",
       "invalid length 2, expected struct Image with 4 elements"},
      {R"(["image",{"type":"url","value":"u"},null,null,null,null])",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"type":"audio","data":{"type":"url","value":"u"},"media_type":"MP3"})",
       "unknown variant `MP3`, expected one of `wav`, `mp3`, `aiff`, `aac`, `ogg`, `flac`, `m4a`, "
       "`pcm16`, `pcm24`"},
      {R"({"type":"audio","data":{"type":"url","value":"u"},"media_type":{"flac":1}})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"type":"audio","data":{"type":"url","value":"u"},"media_type":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"audio","media_type":"mp3"})", "missing field `data`"},
      {R"(["audio",{"type":"url","value":"u"}])",
       "invalid length 1, expected struct Audio with 2 elements"},
      {R"(["audio",{"type":"url","value":"u"},null,1])",
       "invalid length 3, expected 2 elements in sequence"},
      {R"(["document",{"type":"url","value":"u"}])",
       "invalid length 1, expected struct Document with 3 elements"},
      {R"({"type":"video","data":{"type":"url","value":"u"},"media_type":"AVI"})",
       "unknown variant `AVI`, expected one of `avi`, `mp4`, `mpeg`, `mov`, `webm`"},
      {R"({"type":"document","data":{"type":"url","value":"u"},"media_type":"doc"})",
       "unknown variant `doc`, expected one of `pdf`, `txt`, `rtf`, `html`, `css`, `markdown`, "
       "`csv`, `xml`, `javascript`, `python`"},
      {R"({"type":"audio","data":{"type":"url"}})", "missing field `value`"},
      {R"({"type":"document","data":{"type":"url"}})",
       "data did not match any variant of untagged enum DocumentData"},
  };
  // Names are matched by exact case, so PNG and MP3 fail. The errors list the accepted names in
  // full, so adding a media type changes these expected texts.
  check(cases, user_outcome);
}

// Strictness varies by level. A range refuses an unknown member, while a source and its location
// skip one, and a repeated title takes the last value. The location's kind has to be given by
// name, yet the unit of a document range may be a number, where 1 is pages.
TEST(MessageJson, citation_sources_shapes_and_refusals) {
  // Widths differ by unit: 4294967296, which is 2 to the 32nd, is taken as a chars offset but is
  // one too many for pages and for an index. The ends of a range are not compared, so 3 to 1 comes
  // back as it was. A confidence of 1 is written as 1.0, and 1e39 is beyond what a float can hold,
  // so it is written as null.
  const Case cases[] = {
      {R"([{"location":{"type":"document"}}])", R"([{"location":{"type":"document"}}])"},
      {R"([{"location":{"type":"document","within":{"unit":1,"start":1,"end":2}}}])",
       R"([{"location":{"type":"document","within":{"unit":"pages","start":1,"end":2}}}])"},
      {R"([{"location":{"type":"document","index":0,"within":{"unit":"pages","start":3,"end":1}}}])",
       R"([{"location":{"type":"document","index":0,"within":{"unit":"pages","start":3,"end":1}}}])"},
      {R"([{"location":{"type":"document","within":["chars",4294967296,0]}}])",
       R"([{"location":{"type":"document","within":{"unit":"chars","start":4294967296,"end":0}}}])"},
      {R"([{"x":1,"location":{"url":"u","type":"url","y":2}}])",
       R"([{"location":{"type":"url","url":"u"}}])"},
      {R"([{"location":{"type":"url","url":"u"},"confidence":1}])",
       R"([{"location":{"type":"url","url":"u"},"confidence":1.0}])"},
      {R"([{"location":{"type":"url","url":"u"},"confidence":1e39}])",
       R"([{"location":{"type":"url","url":"u"},"confidence":null}])"},
      {R"([{"location":{"type":"url","url":"u"},"confidence":null,"title":null,"cited_text":"c"}])",
       R"([{"location":{"type":"url","url":"u"},"cited_text":"c"}])"},
      {R"([{"location":{"type":"search_result","index":0,"source":"s","blocks":null}}])",
       R"([{"location":{"type":"search_result","index":0,"source":"s"}}])"},
      {R"([{"location":{"type":"search_result","index":1,"source":"s","blocks":[1,2]}}])",
       R"([{"location":{"type":"search_result","index":1,"source":"s","blocks":{"start":1,"end":2}}}])"},
      {R"([{"location":{"type":"file","file_id":"f","filename":null}}])",
       R"([{"location":{"type":"file","file_id":"f"}}])"},
      {R"([{"location":{"type":"tool_output","id":"c"},"title":"a","title":"b"}])",
       R"([{"location":{"type":"tool_output","id":"c"},"title":"b"}])"},
      {R"([{"location":["url","http://x"]}])", R"([{"location":{"type":"url","url":"http://x"}}])"},
      {R"([[{"type":"url","url":"u"},"t"]])",
       R"([{"location":{"type":"url","url":"u"},"title":"t"}])"},
      {R"([{"title":"t"}])", "missing field `location`"},
      {R"([{"location":{"type":"url"}}])", "missing field `url`"},
      {R"([{"location":{"type":"Url","url":"u"}}])",
       "unknown variant `Url`, expected one of `document`, `url`, `file`, `search_result`, "
       "`tool_output`"},
      {R"([{"location":{"type":1}}])", "invalid type: integer `1`, expected variant identifier"},
      {R"([{"location":{"url":"u"}}])", "missing field `type`"},
      {R"([{"location":[]}])", "missing field `type`"},
      {R"([{"location":5}])",
       "invalid type: integer `5`, expected internally tagged enum SourceLocation"},
      {R"([{"location":{"type":"document","within":{"unit":"chars","start":1,"end":2,"x":3}}}])",
       "unknown field `x`, expected `start` or `end`"},
      {R"([{"location":{"type":"document","within":{"start":1,"end":2}}}])",
       "missing field `unit`"},
      {R"([{"location":{"type":"document","within":{"unit":3,"start":1,"end":2}}}])",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"([{"location":{"type":"document","within":{"unit":"lines","start":1,"end":2}}}])",
       "unknown variant `lines`, expected one of `chars`, `pages`, `blocks`"},
      {R"([{"location":{"type":"document","within":{"unit":-1,"start":1,"end":2}}}])",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"([{"location":{"type":"document","within":5}}])",
       "invalid type: integer `5`, expected internally tagged enum DocumentRange"},
      {R"([{"location":{"type":"document","within":{"unit":"pages","start":4294967296,"end":1}}}])",
       "invalid value: integer `4294967296`, expected u32"},
      {R"([{"location":{"type":"document","index":4294967296}}])",
       "invalid value: integer `4294967296`, expected u32"},
      {R"([{"location":{"type":"search_result","index":-1,"source":"s"}}])",
       "invalid value: integer `-1`, expected u32"},
      {R"([{"location":{"type":"search_result","index":0,"source":"s","blocks":{"unit":"chars","start":1,"end":2}}}])",
       "unknown field `unit`, expected `start` or `end`"},
      {R"([{"location":{"type":"search_result","index":0,"source":"s","blocks":[1]}}])",
       "invalid length 1, expected struct Range"},
      {R"([{"location":{"type":"search_result","index":0,"source":"s","blocks":[1,2,3]}}])",
       "invalid length 3, expected fewer elements in array"},
      {R"([{"location":{"type":"search_result","index":0,"source":"s","blocks":{"start":1}}}])",
       "missing field `end`"},
      {R"([{"location":{"type":"search_result","index":0,"source":"s","blocks":"x"}}])",
       "invalid type: string \"x\", expected struct Range"},
      {R"([{"location":["search_result",0]}])",
       "invalid length 1, expected struct variant SourceLocation::SearchResult with 3 elements"},
      {R"([{"location":{"type":"url","url":"u"},"confidence":"x"}])",
       "invalid type: string \"x\", expected f32"},
      {R"([{"location":{"type":"url","url":null}}])", "invalid type: null, expected a string"},
      {"[[]]", "invalid length 0, expected struct Source with 4 elements"},
      {R"([[{"type":"document"},null,null,null,null]])",
       "invalid length 5, expected fewer elements in array"},
      {"[5]", "invalid type: integer `5`, expected struct Source"},
      {"{}", "invalid type: map, expected a sequence"},
  };
  check(cases, sources_outcome);
}

TEST(MessageJson, spans_read_both_forms) {
  // Brings a span down to "start..end" or the error text. The reader sees the numbers alone and
  // has no text at hand, so whether a span fits is decided when the text part is read.
  auto span = [](std::string_view input) {
    auto read = read_span(tree(input));
    return read ? fmt::format("{}..{}", read->start, read->end) : read.error().text();
  };
  // Order is free and an unknown member is skipped, which a range in a source location would
  // refuse.
  EXPECT_EQ(span(R"({"end":4,"start":1,"x":null})"), "1..4");
  EXPECT_EQ(span("[2,3]"), "2..3");
  EXPECT_EQ(span(R"({"start":1})"), "missing field `end`");
  EXPECT_EQ(span(R"({"end":1})"), "missing field `start`");
  EXPECT_EQ(span("[1]"), "invalid length 1, expected struct Span with 2 elements");
  EXPECT_EQ(span("[1,2,3]"), "invalid length 3, expected fewer elements in array");
  // Two different refusals: a negative whole number has the right type but a value out of range,
  // while a fraction has the wrong type altogether.
  EXPECT_EQ(span("[-1,2]"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(span("[1.5,2]"), "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(span(R"("x")"), "invalid type: string \"x\", expected struct Span");
}

TEST(MessageJson, fingerprints_take_any_hex_number_of_64_bits) {
  // The limit is the value, not the number of digits: 20 digits pass when the first four are
  // zeros, and give 2 to the 64th less one, while a value past 64 bits fails. A leading plus sign
  // and capitals are taken; a minus sign, an 0x prefix, a space or no digits at all are not. A
  // JSON number is refused even when it would fit.
  const Case cases[] = {
      {R"("ff")", "255"},
      {R"("+FF")", "255"},
      {R"("00000000000000ff")", "255"},
      {R"("0000ffffffffffffffff")", "18446744073709551615"},
      {R"("0xff")", "a fingerprint is 16 hex digits"},
      {R"("")", "a fingerprint is 16 hex digits"},
      {R"("+")", "a fingerprint is 16 hex digits"},
      {R"("-1")", "a fingerprint is 16 hex digits"},
      {R"("f f")", "a fingerprint is 16 hex digits"},
      {R"("fffffffffffffffff")", "a fingerprint is 16 hex digits"},
      {"255", "invalid type: integer `255`, expected a string"},
  };
  for (const auto& c : cases) {
    auto read = read_fingerprint(tree(c.input));
    EXPECT_EQ(read ? std::to_string(*read) : read.error().text(), c.expected) << c.input;
  }
  // Writing is narrower than reading: 16 lower case digits, even for 0, so "+FF" and "ff" would
  // both come back as this one form.
  EXPECT_EQ(fingerprint_text(255), "00000000000000ff");
  EXPECT_EQ(fingerprint_text(0), "0000000000000000");
}

TEST(MessageJson, call_ids_and_functions) {
  // A local id takes the usual UUID spellings, in braces, without hyphens or with the urn prefix,
  // and comes back in lower case with hyphens. A provider id may not be empty. The map must have
  // exactly one key, so neither an empty map nor one naming both kinds passes. Positions in UUID
  // errors count from 1: the g is the last of 36 characters.
  const Case ids[] = {
      {R"({"provider":"call_1"})", R"({"provider":"call_1"})"},
      {R"({"local":"{0123ABCD-4567-89EF-0123-456789ABCDEF}"})",
       R"({"local":"0123abcd-4567-89ef-0123-456789abcdef"})"},
      {R"({"local":"0123abcd456789ef0123456789abcdef"})",
       R"({"local":"0123abcd-4567-89ef-0123-456789abcdef"})"},
      {R"({"local":"urn:uuid:0123abcd-4567-89ef-0123-456789abcdef"})",
       R"({"local":"0123abcd-4567-89ef-0123-456789abcdef"})"},
      {R"({"provider":""})", "a provider call id cannot be empty"},
      {R"("provider")", "invalid type: unit variant, expected newtype variant"},
      {R"("other")", "unknown variant `other`, expected `provider` or `local`"},
      {R"({"provider":"a","local":"b"})", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {R"({"provider":5})", "invalid type: integer `5`, expected a string"},
      {R"({"local":5})", "invalid type: integer `5`, expected a UUID string"},
      {R"({"local":"nope"})",
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 4"},
      {R"({"local":"0123abcd-4567-89ef-0123-456789abcdeg"})",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` "
       "followed by [0-9a-fA-F-], found `g` at 36"},
  };
  check(ids, call_id_outcome);
  // Arguments end up as an object, and what could not be used as one is kept as text: [1,2] gives
  // {} and invalid_arguments "[1,2]". Arguments sent as a string are parsed; one cut short after
  // hel is closed to {"a":"hel"} and its raw text is kept too. A blank string, "null" and a
  // missing field mean no arguments and are not marked invalid. A string within a string is opened
  // twice. An invalid_arguments text that comes with the input wins over one worked out here.
  const Case functions[] = {
      {R"({"name":"f"})", R"({"name":"f","arguments":{}})"},
      {R"({"name":"f","arguments":null})", R"({"name":"f","arguments":{}})"},
      {R"({"name":"f","arguments":[1,2]})",
       R"({"name":"f","arguments":{},"invalid_arguments":"[1,2]"})"},
      {R"({"name":"f","arguments":5})", R"({"name":"f","arguments":{},"invalid_arguments":"5"})"},
      {R"({"name":"f","arguments":"{\"a\":\"hel"})",
       R"({"name":"f","arguments":{"a":"hel"},"invalid_arguments":"{\"a\":\"hel"})"},
      {R"({"name":"f","arguments":" \n "})", R"({"name":"f","arguments":{}})"},
      {R"({"name":"f","arguments":"null"})", R"({"name":"f","arguments":{}})"},
      {R"({"name":"f","arguments":"\"{\\\"a\\\":1}\""})", R"({"name":"f","arguments":{"a":1}})"},
      {R"({"name":"f","arguments":"[1]"})",
       R"({"name":"f","arguments":{},"invalid_arguments":"[1]"})"},
      {R"({"name":"f","arguments":{},"invalid_arguments":"raw"})",
       R"({"name":"f","arguments":{},"invalid_arguments":"raw"})"},
      {R"({"name":"f","arguments":"nope","invalid_arguments":"raw"})",
       R"({"name":"f","arguments":{},"invalid_arguments":"raw"})"},
      {R"({"name":"f","arguments":{"b":1,"a":{"x":1,"x":2}},"invalid_arguments":null})",
       R"({"name":"f","arguments":{"b":1,"a":{"x":2}}})"},
      {R"(["f"])", R"({"name":"f","arguments":{}})"},
      {R"(["f",{"a":1},null])", R"({"name":"f","arguments":{"a":1}})"},
      {R"({"name":""})", "a tool name cannot be empty"},
      {R"([""])", "a tool name cannot be empty"},
      {R"({"arguments":{}})", "missing field `name`"},
      {R"({"name":"f","name":"g"})", "duplicate field `name`"},
      {R"("f")", "invalid type: string \"f\", expected struct Repr"},
      {"[]", "invalid length 0, expected struct Repr with 3 elements"},
      {R"(["f",{},null,1])", "invalid length 4, expected 3 elements in sequence"},
  };
  // The name is the one value that has to be there, in either shape: ["f"] passes and [] does not.
  // The other two may be left off or null.
  check(functions, function_outcome);
}

// The bytes of a raw source are a list of numbers, each checked for the range 0 to 255: 256 and -1
// are values out of range, 1.5 is of the wrong type. The list may be empty.
TEST(MessageJson, media_sources_shapes_and_refusals) {
  // The array form counts the kind as well as the value, so ["url","x",1] has length 3, unlike the
  // arrays for parts. The kind string is another name for base64 and is written back as base64. A
  // number for the kind is taken in the array, from 0 to 4, but not in the object. An object of
  // kind unknown may leave its value out, while the array needs the null. Text is not examined:
  // "a!=" is not valid base64 and still passes.
  const Case cases[] = {
      {R"({"type":"unknown"})", R"({"type":"unknown"})"},
      {R"({"type":"unknown","value":null})", R"({"type":"unknown"})"},
      {R"(["unknown",null])", R"({"type":"unknown"})"},
      {R"({"type":"string","value":"abc"})", R"({"type":"base64","value":"abc"})"},
      {R"({"value":"x","type":"url"})", R"({"type":"url","value":"x"})"},
      {R"({"type":{"raw":null},"value":[]})", R"({"type":"raw","value":[]})"},
      {R"({"type":"raw","value":[0,255]})", R"({"type":"raw","value":[0,255]})"},
      {R"([1,"abc"])", R"({"type":"base64","value":"abc"})"},
      {R"([0,"abc"])", R"({"type":"url","value":"abc"})"},
      {R"(["fileId","f"])", R"({"type":"fileId","value":"f"})"},
      {R"({"type":"url","value":"x","mime":"y"})", R"({"type":"url","value":"x"})"},
      {R"({"type":"base64","value":"a!="})", R"({"type":"base64","value":"a!="})"},
      {R"({"type":"fileId","value":""})", R"({"type":"fileId","value":""})"},
      {R"({"type":"unknown","value":{}})",
       "invalid type: map, expected unit variant DocumentSourceKind::Unknown"},
      {R"(["unknown"])", "invalid length 1, expected adjacently tagged enum DocumentSourceKind"},
      {"[]", "invalid length 0, expected adjacently tagged enum DocumentSourceKind"},
      {R"(["url","x",1])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"raw","value":[256]})", "invalid value: integer `256`, expected u8"},
      {R"({"type":"raw","value":[-1]})", "invalid value: integer `-1`, expected u8"},
      {R"({"type":"raw","value":[1.5]})", "invalid type: floating point `1.5`, expected u8"},
      {R"({"type":"raw","value":"abc"})", "invalid type: string \"abc\", expected a sequence"},
      {R"([5,"x"])", "invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {R"([true,"x"])", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"type":"url"})", "missing field `value`"},
      {R"({"value":"x"})", "missing field `type`"},
      {R"({"type":"url","type":"url","value":"x"})", "duplicate field `type`"},
      {R"({"type":"url","value":"x","value":"y"})", "duplicate field `value`"},
      {R"({"type":"gif","value":"x"})",
       "unknown variant `gif`, expected one of `url`, `base64`, `string`, `fileId`, `raw`, "
       "`unknown`"},
      {R"({"type":5,"value":"x"})", "invalid type: integer `5`, expected string or map"},
      {R"({"type":{},"value":"x"})", "invalid value: map, expected map with a single key"},
      {R"({"type":{"url":1},"value":"x"})", "invalid type: integer `1`, expected unit variant"},
      {R"({"type":"url","value":5})", "invalid type: integer `5`, expected a string"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum DocumentSourceKind"},
  };
  check(cases, data_outcome);
  // The same spelling can mean something else for a document: string and position 0 are plain text
  // here, where a media source reads them as base64 and url. Position 1 is base64 in both. The
  // refusals end in one error that names no field, whether the value is missing or of the wrong
  // type.
  const Case documents[] = {
      {R"({"type":"string","value":"abc"})", R"({"type":"text","value":"abc"})"},
      {R"([0,"abc"])", R"({"type":"text","value":"abc"})"},
      {R"([1,"abc"])", R"({"type":"base64","value":"abc"})"},
      {R"({"type":"url","value":"u"})", R"({"type":"url","value":"u"})"},
      {R"({"type":"url"})", "data did not match any variant of untagged enum DocumentData"},
      {R"({"type":"text","value":5})",
       "data did not match any variant of untagged enum DocumentData"},
  };
  check(documents, document_data_outcome);
}

TEST(MessageJson, an_edited_tool_call_is_written_with_its_record_marked) {
  ToolCall call{CallId::provider("c"),
                ToolFunction{"move", json::Value::parse(R"({"x":1.5,"label":"a"})"), {}},
                std::nullopt};
  // The fingerprint and the baseline are taken from the call itself, so they must be made before
  // anything in it changes. The record is attached to the call afterwards.
  Native native{json::Value::parse(R"({"type":"function_call"})"), tool_call_fingerprint(call),
                typed_baseline(tool_call_canonical(call)), false, std::nullopt};
  call.native = native;
  AssistantContent part = call;
  // The edited mark is worked out while writing, from the part and its record, so each check below
  // writes the part afresh.
  auto written = [](const AssistantContent& p) {
    std::string out;
    json::Writer w(out);
    write_assistant_content(w, p);
    return out;
  };
  EXPECT_EQ(written(part).find("\"edited\""), std::string::npos);
  // Through stored JSON and back, the call still matches its baseline.
  auto back = read_assistant_content(json::Value::parse(written(part)));
  ASSERT_TRUE(back);
  EXPECT_EQ(written(*back).find("\"edited\""), std::string::npos);

  // This changes the arguments and touches nothing in the record, so the writer has to find the
  // edit by comparing the call with its baseline.
  std::get<ToolCall>(part).function.arguments["x"] = 2.5;
  EXPECT_NE(written(part).find(R"("edited":true})"), std::string::npos);
  EXPECT_FALSE(std::get<ToolCall>(part).native->edited);  // the stored call is untouched

  // Without a baseline the fingerprint decides.
  ToolCall plain{CallId::provider("c"), ToolFunction{"f", json::Value::object(), {}}, std::nullopt};
  // No baseline is set, and the fingerprint is taken while the name is still f. Renaming the tool
  // to g changes the fingerprint of the call but not the stored one, and the mismatch gives the
  // mark.
  plain.native = Native{json::Value(1), tool_call_fingerprint(plain), {}, false, {}};
  EXPECT_EQ(written(plain).find("\"edited\""), std::string::npos);
  plain.function.name = "g";
  EXPECT_NE(written(plain).find(R"("edited":true)"), std::string::npos);
}

// A stored item that left its text out (the part holds it once) is written, as text and as a
// tree, exactly as the item with its text would be, whatever members surround the text.
TEST(MessageJson, a_left_out_item_text_is_written_in_its_place) {
  // A newline, quotes, a two-byte letter and a control character: the text needs escaping in JSON,
  // so putting it back as raw bytes would give different output.
  const std::string text = "line one\n\"two\" \xC3\xA9 \x01";
  // T marks the place for the text. The first item has little around it; the second has members
  // before and after the text and its content list, and a 1.0 that must not turn into 1.
  const std::string items[] = {
      R"({"type":"message","content":[{"type":"output_text","text":"T"}]})",
      R"({"id":"m1","type":"message","role":"assistant","content":[{"type":"output_text",)"
      R"("annotations":[{"a":1.0}],"text":"T","logprobs":[]}],"status":"completed","x":{}})",
  };
  for (const std::string& form : items) {
    std::string whole_form = form;
    // The quotes are part of the search, three characters in all, so the swap replaces the whole
    // JSON string with the escaped text and its own quotes.
    whole_form.replace(whole_form.find("\"T\""), 3, json::write(json::Value(text)));
    const json::Value whole = json::Value::parse(whole_form);
    // Two copies are needed: the whole item stays the yardstick while this one loses its text. The
    // test goes on only if the text was really taken out, since otherwise both parts would hold
    // the same item and prove nothing.
    json::Value item = whole;
    ASSERT_TRUE(elide_native_text(item, text)) << form;
    // Both parts get the same text, fingerprint and slot, so the stored item is their one
    // difference and a difference in the output can come only from it.
    auto part_with = [&](json::Value stored) {
      Text part{text, std::nullopt, Native{std::move(stored), 7, std::nullopt, false, "slot"}};
      return AssistantContent{part};
    };
    const AssistantContent left_out = part_with(item);
    const AssistantContent kept = part_with(whole);
    auto written = [](const AssistantContent& p) {
      std::string out;
      json::Writer w(out);
      write_assistant_content(w, p);
      return out;
    };
    EXPECT_EQ(written(left_out), written(kept)) << form;
    const auto& left_text = std::get<Text>(left_out);
    EXPECT_EQ(write_text_part(left_text, "type", "text"),
              write_text_part(std::get<Text>(kept), "type", "text"))
        << form;
    // The gap is filled in the output alone. The held item still has null where the text was, even
    // after it was written out.
    EXPECT_TRUE(left_text.native->item.at("content")[0].at("text").is_null());
  }
  // An empty text is never put back: the item is written as it is held.
  json::Value empty =
      json::Value::parse(R"({"type":"message","content":[{"type":"output_text","text":null}]})");
  Text none{"", std::nullopt, Native{empty, 0, std::nullopt, false, std::nullopt}};
  std::string out;
  json::Writer w(out);
  write_assistant_content(w, AssistantContent{none});
  EXPECT_NE(out.find(R"("text":null)"), std::string::npos) << out;
}

}  // namespace
}  // namespace gantry_core::completion::message

// Arguments given as text, cut by UTF-16 units: a lone surrogate escape reads as U+FFFD (a
// member named twice still keeps the text, so the call is refused).
TEST(MessageJson, arguments_text_with_a_lone_surrogate_reads_with_a_replacement_character) {
  using gantry_core::completion::message::parse_arguments_text;
  auto cut = parse_arguments_text(R"({"q":"cut \ud800 here"})");
  // EF BF BD is U+FFFD in UTF-8. The replacement alone does not make the arguments invalid.
  EXPECT_EQ(cut.arguments.dump(), "{\"q\":\"cut \xEF\xBF\xBD here\"}");
  EXPECT_FALSE(cut.invalid);
  auto twice = parse_arguments_text(R"({"q":"\udc00","q":"x"})");
  // The last q wins, so no replacement character is left to see, and the repeated name is what
  // sets invalid. Arguments given as an object are treated otherwise: there {"x":1,"x":2} becomes
  // {"x":2} with no mark.
  EXPECT_EQ(twice.arguments.dump(), R"({"q":"x"})");
  EXPECT_TRUE(twice.invalid);
}
