// Chat Completions reply payloads: how each stream payload is sorted, and the whole-reply JSON
// recorded beside a streamed call.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/core/providers/openai/wire/chat_reply.h"
#include "gantry/core/providers/openai/wire/chat_settings.h"
#include "gantry/core/providers/openai/wire/chat_stream.h"

namespace gantry_core::providers::openai {
namespace {

using json::Value;

// Table texts go through the same parser as the code under test, so expectations are compared as
// JSON values. Where member order matters too, the test compares `dump()` text instead.
Value j(std::string_view text) {
  return Value::parse(text);
}

// Turns the alternative held by the `kind` variant into a word the table can compare. The names
// are looked up by `index()`, so they must stay in the order in which the variant lists its
// alternatives. A new alternative needs a name at the same position, or the lookup reads the wrong
// name or runs past the array.
std::string kind_of(const ChatPayload& payload) {
  static constexpr const char* names[] = {"chunk", "whole", "end",  "bare",
                                          "other", "error", "parse"};
  return names[payload.kind.index()];
}

// Pins the precedence between clues that disagree. An `error` beats the `object` name, and an
// `error` string also wins over an empty `choices`, but with one choice present the same payload
// is a chunk. A choice holding a `message` object makes the payload a whole reply even when
// `object` says chunk.
TEST(ChatPayloadTest, SortsEveryPayloadShape) {
  struct Case {
    std::string_view payload;
    // Passed on as the second argument. With it set, a payload that is just a JSON string counts
    // as reply text; without it the same string is sorted as `other`. It does not loosen the end
    // marker: `[DONE]` followed by a space still fails to parse.
    bool bare_quirk;
    std::string_view kind;
  };
  // The rows run from the end marker through chunks and whole replies to payloads that fit
  // neither, then errors and broken JSON. Without an `object` name the choices decide: a `delta`
  // gives a chunk, a `message` object gives a whole reply. An empty payload is a parse failure,
  // not an empty chunk.
  const Case cases[] = {
      {"[DONE]", false, "end"},
      {" [DONE]", false, "parse"},  // no trimming around the marker
      {"[DONE] ", true, "parse"},
      {R"({"object":"chat.completion.chunk"})", false, "chunk"},
      {R"({"object":"chat.completion","choices":[]})", false, "whole"},
      {R"({"choices":[{"index":0,"message":{"content":"hi"}}]})", false, "whole"},
      {R"({"choices":[{"index":0,"delta":{"content":"hi"}}]})", false, "chunk"},
      {R"({"object":"chat.completion.chunk","choices":["x",{"message":{}}]})", false, "whole"},
      {R"({"choices":[{"message":"text"}]})", false, "chunk"},  // a message must be an object
      {R"({"object":7,"choices":[]})", false, "chunk"},
      {R"({"object":"chat.completion"})", false, "other"},  // no `choices`: not a reply
      {R"({"object":"list"})", false, "other"},
      {R"({})", false, "other"},
      {R"([1,2])", false, "other"},
      {R"(  "whole reply" )", true, "bare"},
      {R"("whole reply")", false, "other"},
      {R"({"object":"chat.completion.chunk","error":{"message":"overloaded"}})", false, "error"},
      {R"({"error":"rate limited","choices":[]})", false, "error"},
      {R"({"error":"rate limited","choices":[{"delta":{}}]})", false, "chunk"},
      {R"({"error":{"message":"bad"}})", false, "error"},
      {R"({"choices":[)", false, "parse"},
      {"", false, "parse"},
      {R"({"object":"a","object":"chat.completion.chunk"})", false, "chunk"},  // the later wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_of(classify_chat_payload(c.payload, c.bare_quirk)), c.kind) << c.payload;
  }
}

// Sorting is only half of the result: each alternative also hands its data to the caller. The
// lookups use `std::get`, which throws on the wrong alternative, so a missorted payload fails here
// as well.
TEST(ChatPayloadTest, CarriesWhatEachCaseNeeds) {
  // `Other` keeps the `object` text for reporting and the complete parsed value, so nothing of an
  // unrecognised payload is lost.
  auto other = classify_chat_payload(R"({"object":"list","data":[]})", false);
  auto* o = std::get_if<ChatPayload::Other>(&other.kind);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->object, "list");
  EXPECT_EQ(o->value, j(R"({"object":"list","data":[]})"));

  // A top-level string has no `object` member to read; the field is then empty text, and the
  // payload is still `Other`.
  auto bare_other = classify_chat_payload(R"("x")", false);
  EXPECT_EQ(std::get<ChatPayload::Other>(bare_other.kind).object, "");

  // In the raw literal `\n` is a JSON escape of two characters. The expected text holds a real
  // line break, so the bare text must be the decoded string and not the raw payload.
  auto bare = classify_chat_payload(R"("line\nbreak")", true);
  EXPECT_EQ(std::get<ChatPayload::BareText>(bare.kind).text, "line\nbreak");

  auto chunk = classify_chat_payload(R"({"id":"c1","choices":[{"delta":{"content":"a"}}]})", false);
  EXPECT_EQ(std::get<ChatPayload::Chunk>(chunk.kind).value["id"], "c1");

  const std::string_view failing = R"({"error":{"message":"quota","code":429}})";
  auto error = classify_chat_payload(failing, false);
  // The reference points into `error`, which therefore has to outlive it. The check looks for the
  // provider's message inside the text and leaves the rest of the wording free.
  const auto& event = std::get<ChatPayload::ErrorEvent>(error.kind).error;
  EXPECT_NE(event.text().find("quota"), std::string::npos) << event.text();

  // JSON cut off after a colon. The failure must say something, but the parser's exact wording is
  // not pinned.
  auto parse = classify_chat_payload("{\"a\":", false);
  EXPECT_FALSE(std::get<ChatPayload::ParseFailure>(parse.kind).error.message.empty());
}

// Builds an accumulator by hand, bypassing the recording step, so that assembly can be tested
// alone. The index is given twice, once as the field and once inside the choice text, and the two
// should agree. `whole` marks a message that arrived complete instead of in deltas.
ChatChoiceAcc acc_choice(std::int64_t index, std::string_view choice, bool whole = false) {
  return ChatChoiceAcc{j(choice), index, whole};
}

// Null is the answer for "no record", which differs from a record without choices. A default
// accumulator gives null because no payload ever filled `top`.
TEST(ChatReplyJsonTest, NothingToRecord) {
  EXPECT_TRUE(assemble_chat_reply_json({}).is_null());
  // `top` would be a usable reply here, with an id and a `choices` array. The trailing `true`
  // alone suppresses it.
  ChatReplyAcc bare{j(R"({"id":"x","choices":[]})"), {}, true};
  EXPECT_TRUE(assemble_chat_reply_json(bare).is_null());
  // Without `choices` at the top the accumulators are dropped.
  ChatReplyAcc no_choices{
      j(R"({"id":"x","usage":{"total_tokens":3}})"), {acc_choice(0, R"({"index":0})")}, false};
  EXPECT_EQ(assemble_chat_reply_json(no_choices), j(R"({"id":"x","usage":{"total_tokens":3}})"));
}

// Choices are sorted by index, and equal indexes keep their arrival order, as the two choices with
// index 0 show. An empty `content` becomes null when the message has something else to say, such
// as tool calls or a non-empty refusal, and stays empty text otherwise.
TEST(ChatReplyJsonTest, ChoicesInIndexOrderWithMessagesTidied) {
  ChatReplyAcc acc;
  // A null `choices` still counts as present, so the assembled array takes its place between `id`
  // and `model`.
  acc.top = j(R"({"id":"r","choices":null,"model":"m"})");
  // Arrival order is 2, 0, 1, 0, 1, 3. Tool calls lose their streaming `index`, and the entry
  // "odd" passes through because it is not an object. Content "kept" shows that non-empty text is
  // not replaced by null. For index 3 the refusal is empty, so it does not turn the empty content
  // into null.
  acc.choices = {
      acc_choice(2, R"({"index":2,"message":{"content":"","refusal":"no"}})"),
      acc_choice(0, R"({"index":0,"message":{"content":"","tool_calls":[
          {"index":0,"id":"a","function":{"name":"f","arguments":"{}"}},"odd"]}})"),
      acc_choice(1, R"({"index":1,"message":{"content":"kept","tool_calls":[{"index":0}]}})"),
      acc_choice(0, R"({"index":0,"second":true,"message":{"content":""}})"),
      // A message that came whole is taken as it stands.
      acc_choice(1, R"({"index":1,"message":{"content":"","tool_calls":[{"index":5}]}})", true),
      acc_choice(3, R"({"index":3,"message":{"content":"","refusal":""}})"),
  };
  // Both sides are compared as dumped text, which also pins the order of members. The choice
  // marked whole keeps its empty content and its call index 5, while the one built from deltas
  // ends with an empty call object.
  EXPECT_EQ(assemble_chat_reply_json(std::move(acc)).dump(), j(R"({"id":"r","choices":[
      {"index":0,"message":{"content":null,"tool_calls":[
          {"id":"a","function":{"name":"f","arguments":"{}"}},"odd"]}},
      {"index":0,"second":true,"message":{"content":""}},
      {"index":1,"message":{"content":"kept","tool_calls":[{}]}},
      {"index":1,"message":{"content":"","tool_calls":[{"index":5}]}},
      {"index":2,"message":{"content":null,"refusal":"no"}},
      {"index":3,"message":{"content":"","refusal":""}}],"model":"m"})")
                                                                 .dump());
}

// Takes payloads along the path of a stream: each is recorded into one accumulator, in order, and
// the assembly consumes the accumulator at the end. The order of the arguments matters because
// later payloads extend or replace what earlier ones left.
Value record(std::initializer_list<std::string_view> payloads) {
  ChatReplyAcc acc;
  for (std::string_view payload : payloads)
    record_chat_payload(acc, j(payload));
  return assemble_chat_reply_json(std::move(acc));
}

// Members merge by different rules. `content`, `reasoning_content` and the audio transcript are
// joined, `annotations` and the logprobs content are appended, and `reasoning_text` is replaced by
// the latest piece.
TEST(ChatRecordTest, StreamBecomesOneWholeReply) {
  // Nulls are tested in both directions: the null `content` in the third payload must not wipe
  // "Hello", and the null `usage` in the second must not count as an update. The last payload
  // comes after `finish_reason`, so a choice has to accept more data once it has finished.
  const Value got = record({
      R"({"id":"c1","object":"chat.completion.chunk","p":"pad","obfuscation":"x","model":"m",
          "choices":[{"index":0,"delta":{"role":"assistant","content":"Hel",
          "reasoning_content":"th"}}],"usage":{"total_tokens":1}})",
      R"({"id":"c1","choices":[{"index":0,"delta":{"content":"lo","content_extra":null,
          "reasoning_content":"ink","reasoning_text":"a"},
          "logprobs":{"content":[1]}}],"usage":null})",
      R"({"choices":[{"index":0,"delta":{"content":null,"reasoning_text":"b",
          "audio":{"id":"au","transcript":"x"}},"logprobs":{"content":[2],"refusal":null}}]})",
      R"({"choices":[{"index":0,"delta":{"audio":{"transcript":"y"},"annotations":[1]},
          "finish_reason":"stop"}],"usage":{"total_tokens":9}})",
      R"({"choices":[{"index":0,"delta":{"annotations":[2]}}]})",
  });
  EXPECT_EQ(got, j(R"({"id":"c1","object":"chat.completion","model":"m",
      "choices":[{"index":0,"message":{"role":"assistant","content":"Hello",
          "reasoning_content":"think","content_extra":null,"reasoning_text":"b",
          "audio":{"id":"au","transcript":"xy"},"annotations":[1,2]},
          "logprobs":{"content":[1,2],"refusal":null},"finish_reason":"stop"}],
      "usage":{"total_tokens":9}})"));
}

// A message that arrives complete is stored as it came, while deltas for another choice are still
// built up into a message beside it.
TEST(ChatRecordTest, ChoicesAndWholeMessages) {
  // Index 1 before 0, a null delta, null `choices`, a message with a delta beside it.
  const Value got = record({
      R"({"choices":null})",
      R"({"choices":[{"index":1,"delta":{"content":"b"}},{"delta":null}]})",
      R"({"choices":[{"index":0,"message":{"content":""},"delta":{"x":1},
          "logprobs":{"content":[1]}}]})",
      R"({"choices":[{"index":0,"logprobs":{"content":[2]}}]})",
  });
  // The `delta` next to a whole message stays where it is instead of being merged into it.
  // Logprobs still accumulate for that choice, [1] and then [2], although its message is closed.
  // Index 0 comes first despite arriving second.
  EXPECT_EQ(got, j(R"({"choices":[
      {"index":0,"message":{"content":""},"delta":{"x":1},"logprobs":{"content":[1,2]}},
      {"index":1,"message":{"content":"b"}}]})"));
  // Payloads that are not JSON objects leave the accumulator without a top, so the result is null
  // and not an empty reply.
  EXPECT_TRUE(record({R"([1])", R"("text")"}).is_null());
  ChatReplyAcc acc;
  record_chat_payload(acc, j(R"({"choices":[]})"));
  // The flag is set after a valid payload has been recorded, which shows that it overrides data
  // already collected.
  acc.no_record = true;  // a bare text arrived
  EXPECT_TRUE(assemble_chat_reply_json(std::move(acc)).is_null());
}

// A fragment is matched to a call by index, then by id, and without either by the state of the
// latest call. Whether the arguments so far are complete settles the doubtful cases: a finished
// call is left alone and a new one begins, an unfinished one is continued.
TEST(ChatRecordTest, ToolCallFragmentsFindTheirCalls) {
  struct Case {
    const char* name;
    std::vector<std::string_view> fragments;  // each a `tool_calls` array of one delta
    // The expected `tool_calls` array after assembly, so streaming indexes are already removed
    // from it.
    std::string_view calls;
  };
  // With index 0 reused under id "b", arguments `{}` are complete, so a second call starts.
  // Arguments `{` are not, and the fragment has no name, so the id is replaced and `}` completes
  // the first call. The number 12 and the text "12" are the same id, stored as text. The text
  // "null" is an ordinary id. A stray 7 in the array and an empty arguments piece change nothing.
  // A fragment with neither index nor id continues the `web_search` call and overwrites its type.
  const Case cases[] = {
      {"by index",
       {R"([{"index":0,"id":"a","type":"function","function":{"name":"f","arguments":"{\"x\""}}])",
        R"([{"index":0,"function":{"arguments":":1}"}}])"},
       R"([{"id":"a","type":"function","function":{"name":"f","arguments":"{\"x\":1}"}}])"},
      {"same index, new id after complete arguments",
       {R"([{"index":0,"id":"a","function":{"name":"f","arguments":"{}"}}])",
        R"([{"index":0,"id":"b","function":{"arguments":"{}"}}])"},
       R"([{"id":"a","function":{"name":"f","arguments":"{}"}},
           {"id":"b","function":{"arguments":"{}"}}])"},
      {"same index, new id, unfinished arguments and no name",
       {R"([{"index":0,"id":"a","function":{"name":"f","arguments":"{"}}])",
        R"([{"index":0,"id":"b","function":{"arguments":"}"}}])"},
       R"([{"id":"b","function":{"name":"f","arguments":"{}"}}])"},
      {"by id, numbers as text",
       {R"([{"id":12,"function":{"name":"f","arguments":"{"}}])",
        R"([{"id":"n","function":{"name":"g"}}])", R"([{"id":"12","function":{"arguments":"}"}}])"},
       R"([{"id":"12","function":{"name":"f","arguments":"{}"}},
           {"id":"n","function":{"name":"g"}}])"},
      {"neither: named after complete, continuation after unfinished",
       {R"([{"function":{"name":"f","arguments":"{}"}}])",
        R"([{"id":"null","function":{"name":"g","arguments":"{\"a\""}}])",
        R"([{"function":{"arguments":":2}"}}, 7])", R"([{"function":{"arguments":""}}])"},
       R"([{"function":{"name":"f","arguments":"{}"}},
           {"id":"null","function":{"name":"g","arguments":"{\"a\":2}"}}])"},
      {"custom input joined, foreign type continued",
       {R"([{"index":0,"type":"custom","custom":{"name":"c","input":"ab"}}])",
        R"([{"index":0,"custom":{"input":"cd"}}])",
        R"([{"index":1,"type":"web_search","action":{"q":1}}])",
        R"([{"type":"x","function":{"name":"f","arguments":"{}"}}])"},
       R"([{"type":"custom","custom":{"name":"c","input":"abcd"}},
           {"type":"x","action":{"q":1},"function":{"name":"f","arguments":"{}"}}])"},
  };
  for (const Case& c : cases) {
    // Matching depends on the calls collected earlier, so every case starts with a fresh
    // accumulator.
    ChatReplyAcc acc;
    for (std::string_view fragment : c.fragments) {
      // The fragment is set into a minimal chunk whose choice has no index. The fragments of a
      // case therefore meet in the same choice, which is read back below as the first one.
      Value chunk = j(R"({"choices":[{"delta":{}}]})");
      chunk["choices"][0]["delta"]["tool_calls"] = j(fragment);
      record_chat_payload(acc, chunk);
    }
    const Value got = assemble_chat_reply_json(std::move(acc));
    EXPECT_EQ(got["choices"][0]["message"]["tool_calls"], j(c.calls)) << c.name;
  }
}

// Text is complete when it is blank or parses as one JSON object. Blank counts because a call
// without arguments may send no text at all. An array is valid JSON but not an argument object,
// and two objects in a row are not one.
TEST(ChatRecordTest, ArgumentsComplete) {
  // `{"a":1` fails for the missing brace and `{"a":}` for the missing value, so counting braces
  // would not be enough. Blank text may consist of Unicode spaces, as in the third row, although
  // JSON does not treat these as whitespace.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"  \n\t", true},
      {"\u00a0\u3000", true},
      {"{\"a\":1}  ", true},
      {"{\"a\":1}\n", true},
      {"{\"a\":1", false},
      {"[1]", false},
      {"{\"a\":}", false},
      {"{} {}", false},
      {"{}\u00a0", false},  // the Unicode space is trimmed, but JSON itself does not take it
  };
  for (const auto& [text, complete] : cases)
    EXPECT_EQ(arguments_complete(text), complete) << text;
}

// Details of the same kind and index are joined, and details without an index are joined to the
// one before when the type matches. Encrypted entries are the exception: two equal ones in a row
// remain two.
TEST(ChatRecordTest, ReasoningDetailsMerge) {
  Value message = j(R"({})");
  // Starting from an empty message, the merge has to create the array itself. Texts "A" and "B"
  // become "AB". The empty signature is filled by "s1", and the later "s2" does not replace it.
  // Summary "S" has an index and stays apart from "x" and "y", which become "xy".
  merge_reasoning_details(message, j(R"([
      {"type":"reasoning.text","index":0,"text":"A","signature":""},
      {"type":"reasoning.text","index":0,"text":"B","signature":"s1"},
      {"type":"reasoning.text","index":0,"signature":"s2"},
      {"type":"reasoning.summary","index":1,"summary":"S"},
      {"type":"reasoning.encrypted","data":"e"},
      {"type":"reasoning.encrypted","data":"e"},
      {"type":"reasoning.summary","summary":"x"},
      {"type":"reasoning.summary","summary":"y"}])"));
  EXPECT_EQ(message, j(R"({"reasoning_details":[
      {"type":"reasoning.text","index":0,"text":"AB","signature":"s1"},
      {"type":"reasoning.summary","index":1,"summary":"S"},
      {"type":"reasoning.encrypted","data":"e"},
      {"type":"reasoning.encrypted","data":"e"},
      {"type":"reasoning.summary","summary":"xy"}]})"));
  // If the member already holds something other than an array, it is left untouched and the new
  // details are dropped.
  Value odd = j(R"({"reasoning_details":"kept"})");
  merge_reasoning_details(odd, j(R"([{"type":"reasoning.text","text":"A"}])"));
  EXPECT_EQ(odd, j(R"({"reasoning_details":"kept"})"));
}

// Three lookup rules in one test: which fields are needed to replay a reasoning item, and whether
// a model name is taken to accept images.
TEST(ChatSettingsTest, ReplayFieldsAndImageRules) {
  // The result is a template: the field that carries the text appears with an empty value. A type
  // of `thinking` or `custom` is returned as the type alone, while type `text` is dropped in
  // favour of the text field. With both `reasoning` and `reasoning_content` present the latter
  // wins, and a null field is passed over. Items without usable fields give an empty object.
  const std::pair<std::string_view, std::string_view> fields[] = {
      {R"({"type":"thinking","thinking":"t"})", R"({"type":"thinking"})"},
      {R"({"type":"custom","reasoning":"r"})", R"({"type":"custom"})"},
      {R"({"type":"text","reasoning":"r"})", R"({"reasoning":""})"},
      {R"({"reasoning":"r","reasoning_content":"c"})", R"({"reasoning_content":""})"},
      {R"({"reasoning":null,"reasoning_text":"t"})", R"({"reasoning_text":""})"},
      {R"({"type":7})", R"({})"},
      {R"("text")", R"({})"},
  };
  for (const auto& [item, want] : fields) {
    EXPECT_EQ(chat_reasoning_replay_fields(j(item)), j(want)) << item;
  }
  // Names match regardless of case. `gpt-4` and its dated form are refused, yet `gpt-4-turbo` and
  // `gpt-4o` are accepted, so a plain prefix test on `gpt-4` would be wrong. In the same way
  // `o3-mini-high` is refused and `o3` is not. An empty name is allowed.
  const std::pair<std::string_view, bool> openai[] = {{"GPT-3.5-Turbo", false},
                                                      {"gpt-4", false},
                                                      {"gpt-4-0613", false},
                                                      {"gpt-4-turbo", true},
                                                      {"gpt-4o", true},
                                                      {"o3-mini-high", false},
                                                      {"", true},
                                                      {"gpt-5.3-codex-spark-1", false},
                                                      {"o3", true}};
  for (const auto& [model, images] : openai)
    EXPECT_EQ(openai_image_rule(model), images) << model;
  // `vision` in the name lifts the refusal that otherwise applies to `grok-2`.
  const std::pair<std::string_view, bool> xai[] = {{"grok-2-vision-1212", true},
                                                   {"grok-2-1212", false},
                                                   {"Grok-3-mini", false},
                                                   {"grok-code-fast-1", false},
                                                   {"grok-4", true}};
  for (const auto& [model, images] : xai)
    EXPECT_EQ(xai_image_rule(model), images) << model;
}

// Flattens an optional reason into one string. The kind's numeric value picks the name, so the
// array must follow the order of the enum. The reason's own text is appended, which means that
// "Stop" matches only if that text is empty, while an unknown reason shows its original spelling
// after "other:".
std::string finish_text(const std::optional<catalog::FinishReason>& reason) {
  if (!reason) return "none";
  static constexpr const char* kinds[] = {"Stop", "Length", "ToolCalls", "ContentFilter", "other:"};
  return kinds[std::size_t(reason->kind)] + reason->text;
}

TEST(ChatChunkMetaTest, FinishReasons) {
  // A provider's own table takes priority over the usual meanings. It deliberately turns `stop`
  // into `other`, so a fallback to the standard mapping would show up as "Stop".
  static constexpr catalog::openai::FinishPair pairs[] = {
      {"done", catalog::FinishReason::Kind::stop}, {"stop", catalog::FinishReason::Kind::other}};
  struct Case {
    std::string_view choice;
    bool native_quirk;
    bool own_pairs;
    std::string_view want;
  };
  // `finish_reason` is compared with case, so "Stop" is unknown. The native reason counts only
  // with the quirk on and when the ordinary one is null, empty, missing or not a string. The two
  // have separate vocabularies: `eos` means Stop as an ordinary reason but is unknown as a native
  // one.
  const Case cases[] = {
      {R"({"finish_reason":"stop"})", false, false, "Stop"},
      {R"({"finish_reason":"Stop"})", false, false, "other:Stop"},
      {R"({"finish_reason":"eos"})", false, false, "Stop"},
      {R"({"finish_reason":"function_call"})", false, false, "ToolCalls"},
      {R"({"finish_reason":"model_length"})", false, false, "Length"},
      {R"({"finish_reason":"content_filter"})", false, false, "ContentFilter"},
      {R"({"finish_reason":"done"})", false, true, "Stop"},
      {R"({"finish_reason":"stop"})", false, true, "other:stop"},
      {R"({"finish_reason":null,"native_finish_reason":"STOP"})", true, false, "Stop"},
      {R"({"finish_reason":null,"native_finish_reason":"STOP"})", false, false, "none"},
      {R"({"finish_reason":"","native_finish_reason":"MAX_OUTPUT_TOKENS"})", true, false, "Length"},
      {R"({"native_finish_reason":"eos"})", true, false, "other:eos"},
      {R"({"native_finish_reason":"SAFETY"})", true, false, "ContentFilter"},
      {R"({"finish_reason":7,"native_finish_reason":"tool_use"})", true, false, "ToolCalls"},
      {R"({"delta":{}})", true, false, "none"},
  };
  for (const Case& c : cases) {
    // The state remembers a finish reason across payloads, so a shared one would let an earlier
    // row answer for a later one.
    ChatStreamState state;
    state.quirks.native_finish_reason = c.native_quirk;
    if (c.own_pairs) state.quirks.finishes = pairs;
    Value payload = j(R"({"choices":[]})");
    payload["choices"].push_back(j(c.choice));
    EXPECT_NE(read_chat_chunk_meta(state, payload), nullptr);
    EXPECT_EQ(finish_text(state.finish_reason), c.want) << c.choice;
    // `finish_seen` must agree with the optional reason. It is set for unknown reasons too, since
    // these also end the choice.
    EXPECT_EQ(state.finish_seen, c.want != "none") << c.choice;
  }
}

// Two payloads go through one state, to show what a later payload replaces and what it leaves
// standing.
TEST(ChatChunkMetaTest, ChoiceUsageAndExtras) {
  ChatStreamState state;
  // Index 1 is passed over for index 0; only positive indexes are.
  Value payload = j(R"({"id":"a","model":"m1","choices":[{"index":1,"finish_reason":"length"},
      {"index":0,"finish_reason":"stop","usage":{"n":1}}],"usage":null,"cost":null,
      "citations":["u"]})");
  const Value* choice = read_chat_chunk_meta(state, payload);
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ((*choice)["index"], 0);
  // The reason "length" belongs to the choice that was passed over and must not leak into the
  // state.
  EXPECT_EQ(finish_text(state.finish_reason), "Stop");
  // Top-level `usage` is null in this payload, so the usage inside the selected choice is taken
  // instead.
  EXPECT_EQ(state.usage, j(R"({"n":1})"));
  // Extras collect top-level members that have no field of their own. The null `cost` is not
  // stored.
  EXPECT_EQ(state.extras, j(R"({"citations":["u"]})"));
  EXPECT_EQ(state.response_id, "a");

  // A later payload: top-level usage wins, non-string id and model keep the stored ones.
  payload = j(R"({"id":5,"choices":[{"index":1},{"index":2}],"usage":{"n":2},
      "choices_extra":1,"cost":0.5,"citations":null})");
  // Both choices have positive indexes, so none is returned. The rest of the payload is still
  // read, as the new usage and cost below show.
  EXPECT_EQ(read_chat_chunk_meta(state, payload), nullptr);
  EXPECT_EQ(state.usage, j(R"({"n":2})"));
  // Extras add up over the stream: the null `citations` does not erase the earlier list, and
  // `choices_extra` is not collected.
  EXPECT_EQ(state.extras, j(R"({"citations":["u"],"cost":0.5})"));
  EXPECT_EQ(state.response_id, "a");
  EXPECT_EQ(state.model, "m1");
  EXPECT_EQ(finish_text(state.finish_reason), "Stop");

  // The first choice that is not passed over wins, whatever its shape. A string, a negative index,
  // a missing index and the fraction form 1.0 are all accepted, so just an integer above zero
  // causes a skip.
  const std::pair<std::string_view, std::string_view> picks[] = {
      {R"(["x",{"index":0}])", R"("x")"},
      {R"([{"index":-1,"k":1}])", R"({"index":-1,"k":1})"},
      {R"([{"index":1.0,"k":2}])", R"({"index":1.0,"k":2})"},
      {R"([{"k":3},{"index":0}])", R"({"k":3})"},
  };
  for (const auto& [choices, want] : picks) {
    ChatStreamState fresh;
    Value p = j(R"({})");
    p["choices"] = j(choices);
    const Value* picked = read_chat_chunk_meta(fresh, p);
    ASSERT_NE(picked, nullptr) << choices;
    EXPECT_EQ(*picked, j(want)) << choices;
  }
  // Null is also the answer when the payload is no object or `choices` is no array; neither may
  // fail in another way.
  ChatStreamState none;
  EXPECT_EQ(read_chat_chunk_meta(none, j(R"([1])")), nullptr);
  EXPECT_EQ(read_chat_chunk_meta(none, j(R"({"choices":{}})")), nullptr);
}

// Citations come nested under `url_citation` or flat on the annotation itself, and both forms must
// give the same kind of source.
TEST(ChatStreamPiecesTest, UrlCitations) {
  // The second item holds a string under `url_citation`; its flat `url` is not used as a fallback,
  // so the item yields nothing. The flat form works when that member is absent, as in the fifth
  // item. Another type, a number and an empty url are skipped too.
  const Value annotations = j(R"([
      {"type":"url_citation","url_citation":{"url":"https://a.example","title":"A","content":"q"}},
      {"type":"url_citation","url_citation":"https://skipped.example","url":"https://b.example"},
      {"type":"file_citation","url":"https://c.example"},
      7,
      {"type":"url_citation","url":"https://d.example","title":""},
      {"type":"url_citation","url_citation":{"url":""}}])");
  std::vector<std::string> got;
  auto at = annotations.begin();
  // The call moves `at` past what it has read, skipping unusable items, and returns empty at the
  // end of the array. The loop depends on that advance to finish.
  while (auto citations = next_url_citation(at, annotations.end())) {
    ASSERT_EQ(citations->list.size(), 1u);
    const auto& source = citations->list[0].sources.at(0);
    const auto& url = std::get<completion::message::SourceLocation::Url>(source.location.value);
    // A dash stands for a missing optional. The empty title of the fifth item must come out as a
    // dash, meaning absent, and not as empty text.
    got.push_back(url.url + "|" + source.title.value_or("-") + "|" +
                  source.cited_text.value_or("-"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"https://a.example|A|q", "https://d.example|-|-"}));
}

// Calls of a foreign type are kept in their native form and merged member by member. The streaming
// `index` is dropped, the null `query` does not erase "ab", the new `status` is added, and a
// fragment that is no object is ignored.
TEST(ChatStreamPiecesTest, OpaqueCallFragments) {
  Value native;  // the item opens with a null native form
  merge_call_fragment(native, j(R"({"index":3,"type":"web_search","action":{"query":"ab"}})"));
  merge_call_fragment(native, j(R"({"index":3,"status":"done","action":{"query":null}})"));
  merge_call_fragment(native, j(R"("not an object")"));
  EXPECT_EQ(native, j(R"({"type":"web_search","action":{"query":"ab"},"status":"done"})"));
}

// The state answers two questions about a stored call: whether its arguments can be used yet, and
// whether it has free-form custom input.
TEST(ChatStreamPiecesTest, CallArgumentState) {
  struct Case {
    std::string_view native;
    // The column holds JSON text. Two quote characters mean a custom input that is an empty
    // string, which is different from an empty column.
    std::string_view custom;  // "" for none
    bool complete;
  };
  // Arguments may arrive as an object instead of text and are then complete at once; a number or a
  // missing member is not. Custom input that is missing or null reads as empty text. The row with
  // both forms shows that unfinished function arguments keep the call incomplete even though its
  // type is custom.
  const Case cases[] = {
      {R"({"function":{"arguments":"{\"a\":1}"}})", "", true},
      {R"({"function":{"arguments":"{\"a\":"}})", "", false},
      {R"({"function":{"arguments":"  \n"}})", "", true},
      {"{\"function\":{\"arguments\":\"\u00a0\"}}", "", true},
      {R"({"function":{"arguments":"[1]"}})", "", false},
      {R"({"function":{"arguments":{"a":1}}})", "", true},
      {R"({"function":{"arguments":7}})", "", false},
      {R"({"function":{}})", "", false},
      {R"({"type":"custom","custom":{"name":"c"}})", R"("")", true},
      {R"({"type":"custom","custom":{"input":"free text"}})", R"("free text")", true},
      {R"({"type":"custom","custom":{"input":null},"function":{"arguments":"{"}})", R"("")", false},
      {R"("odd")", "", false},
  };
  for (const Case& c : cases) {
    const auto state = tool_call_argument_state(j(c.native));
    EXPECT_EQ(state.complete, c.complete) << c.native;
    // Presence is checked before the value, so the guarded comparison below cannot hide a missing
    // input.
    EXPECT_EQ(state.custom_input.has_value(), !c.custom.empty()) << c.native;
    if (state.custom_input && !c.custom.empty()) {
      EXPECT_EQ(*state.custom_input, j(c.custom));
    }
  }
}

}  // namespace
}  // namespace gantry_core::providers::openai
