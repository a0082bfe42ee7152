// The Messages reply reader: fixtures read the same wherever their bytes are cut, the event
// router's answers, content blocks and their native forms, citations, the end of the reply with
// its cost, and the native message rebuilt from the events.
#include <gtest/gtest.h>

#include "fixture_support.h"
#include "gantry/core/providers/anthropic/reader.h"
#include "stream_read_support.h"

namespace gantry_core::providers::anthropic {
namespace {

using completion::SharedReply;
using json::Value;
using testing::fixture;
namespace message = completion::message;

// Flattens one content item into a line of text, so tests can compare plain strings instead of
// walking the variant. The prefix names the kind, and the citation count and native form are added
// when present. A missing ` native=` therefore means that the native form was dropped, which
// several tests look for.
std::string describe(const message::AssistantContent& content) {
  // An empty box gives an empty string, not ` native=null`, so the absence of the marker can be
  // tested with `find`.
  auto native = [](const message::Boxed<message::Native>& n) {
    return n ? " native=" + n->item.dump() : std::string();
  };
  if (const auto* text = std::get_if<message::Text>(&content)) {
    std::string out = "text:" + text->text;
    if (text->citations) out += " cites:" + std::to_string(text->citations->list.size());
    return out + native(text->native);
  }
  if (const auto* reasoning = std::get_if<message::Reasoning>(&content)) {
    return "reasoning:" + reasoning->text + native(reasoning->native);
  }
  if (const auto* call = std::get_if<message::ToolCall>(&content)) {
    // A local id holds no provider string, and `std::get` on the wrong alternative throws, so the
    // local case is told apart first.
    std::string id =
        call->id.is_local() ? "local" : std::get<message::CallId::Provider>(call->id.value).id;
    return "call:" + id + ":" + call->function.name + ":" + call->function.arguments.dump() +
           native(call->native);
  }
  if (const auto* opaque = std::get_if<message::Opaque>(&content)) {
    // The two prefixes tell an item that goes back to the provider from one that is just kept: a
    // container prints `opaque+replay:`, while a server tool block with broken input prints
    // `opaque:`.
    return std::string("opaque") + (opaque->replay ? "+replay:" : ":") + opaque->item.dump();
  }
  return "other";
}

// Flattens the facts at the end of a reply into one line. The stop kind is printed as its enum
// number, so the expected strings depend on the order of the enumerators: `end_turn` shows as 0,
// `max_tokens` as 1, `tool_use` as 2 and `refusal` as 3, the last with its text after the colon.
std::string describe(const completion::FinalFacts& facts) {
  std::string out = "stop=";
  if (facts.stop)
    out += std::to_string(static_cast<int>(facts.stop->kind)) + ":" + facts.stop->text;
  out += " note=" + facts.stop_note.value_or("");
  // A count that was not given prints as `-`, which keeps it apart from a count of 0. The streamed
  // text fixture expects `cached=0`, while the whole message expects `cached=-`.
  auto count = [](const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : "-"; };
  out += " in=" + count(facts.usage.input_tokens) + " out=" + count(facts.usage.output_tokens) +
         " total=" + count(facts.usage.total_tokens) +
         " cached=" + count(facts.usage.cached_input_tokens);
  out += " id=" + facts.response_id.value_or("") + " model=" + facts.response_model.value_or("");
  return out;
}

// What one read gives, from both readers: `items`, `end` and `failure` come from the router,
// `rebuilt` from the document. `end` stays empty when the reply did not end, and `failure` when no
// step failed. The defaulted comparison covers the four members, so two reads are equal just when
// the rebuilt message agrees as well.
struct Outcome {
  std::vector<std::string> items;
  std::string end;
  std::string failure;
  Value rebuilt;
  bool operator==(const Outcome&) const = default;
};

// Feeds the payloads to both readers in step, as a caller of the stream would: the document reads
// the event first, then the router. The loop ends at the first failure or when the router reports
// the end of the reply, so payloads after that point have no effect on the outcome.
Outcome read_payloads(const std::vector<std::string>& payloads, bool unsigned_thinking = false) {
  Outcome outcome;
  SharedReply shared;
  MessagesStreamState state;
  state.unsigned_thinking = unsigned_thinking;
  MessagesDocument document;
  for (const auto& payload : payloads) {
    auto parsed = json::parse(payload);
    // A payload that is no JSON reaches both readers as null instead of stopping the test here.
    // The router also gets the raw text, which an error reply needs for its body.
    const Value event = parsed ? *parsed : Value(nullptr);
    read_messages_event(document, event);
    auto step = dispatch_messages_events(state, payload, event, shared);
    if (!step) {
      // The failure is noted without returning, so the blocks finished before it can still be
      // collected below.
      outcome.failure = step.error().text();
      break;
    }
    // A true step means that the reply is complete. A `message_delta` with a stop reason is enough
    // for this, as the tests without a `message_stop` show.
    if (*step) break;
  }
  // Runs after a failure too: a reply whose second block is bad still yields its first one.
  testing::take_reply(shared, outcome, [](const auto& what) { return describe(what); });
  outcome.rebuilt = finish_messages_document(document);
  return outcome;
}

TEST(messages_reader, fixtures_read_the_same_wherever_the_bytes_are_cut) {
  // The expected input count is the sum of the uncached and cached parts. For the tool fixture
  // that is 10 + 200 written + 1000 read = 1210, and with 50 output tokens the total is 1260. The
  // error fixture gives no items and no end, just the failure.
  const testing::StreamCase cases[] = {
      {"messages_text.sse",
       {R"(reasoning:Let me think about wörlds. native={"type":"thinking","thinking":"Let me think about wörlds.","signature":"EqQBCgIYAhIM"})",
        // A streamed text block's native form holds no text, so it is not kept for replay.
        "text:Hello, wörld! cites:1"},
       "stop=0: note= in=25 out=15 total=40 cached=0 id=msg_01 model=claude-test",
       ""},
      {"messages_tool.sse",
       {"text:Looking it up.",
        R"(call:toolu_01:get_weather:{"city":"Oslo"} native={"type":"tool_use","id":"toolu_01","name":"get_weather","input":{"city":"Oslo"}})"},
       "stop=2: note= in=1210 out=50 total=1260 cached=1000 id=msg_02 model=claude-test",
       ""},
      {"messages_error.sse", {}, "", "Overloaded"},
  };
  testing::expect_streams_read_the_same_wherever_cut(
      cases, fixture, [](const auto& payloads) { return read_payloads(payloads); }, 39, 40,
      testing::FailureMatch::part);
}

// Compares the dumped text, so the order of the members counts as well as their values. The usage
// keeps the provider's own split here: `input_tokens` stays 10 beside the cache counts, where the
// final facts of the same fixture report 1210.
TEST(messages_reader, rebuilt_message_matches_what_the_provider_would_send_whole) {
  const Outcome tool = read_payloads(testing::sse_payloads(fixture("messages_tool.sse")));
  EXPECT_EQ(
      tool.rebuilt.dump(),
      R"({"id":"msg_02","type":"message","role":"assistant","content":[{"type":"text","text":"Looking it up."},{"type":"tool_use","id":"toolu_01","name":"get_weather","input":{"city":"Oslo"}}],"model":"claude-test","stop_reason":"tool_use","stop_sequence":null,"usage":{"input_tokens":10,"cache_creation_input_tokens":200,"cache_read_input_tokens":1000,"cache_creation":{"ephemeral_5m_input_tokens":150,"ephemeral_1h_input_tokens":50},"output_tokens":50}})");
  // With no event read there is no message, and the result is null rather than an empty object.
  EXPECT_TRUE(read_payloads({}).rebuilt.is_null());
}

// A complete message sent as a single payload goes through the same router as a stream. The
// container becomes a replayed opaque item after the blocks, and the refusal text fills both the
// stop text and the note.
TEST(messages_reader, whole_reply_with_citation_container_and_refusal) {
  std::string whole = fixture("messages_whole.json");
  const Outcome outcome = read_payloads({whole});
  ASSERT_EQ(outcome.failure, "");
  ASSERT_EQ(outcome.items.size(), 3u);
  // The prefix is cut inside ` native=`, so the check proves that a native form is there without
  // repeating its content.
  EXPECT_EQ(outcome.items[0].substr(0, 34), "text:The answer is 4. cites:1 nati");
  EXPECT_EQ(outcome.items[1].substr(0, 33), R"(call:toolu_09:calc:{"expr":"2+2"})");
  EXPECT_EQ(
      outcome.items[2],
      R"(opaque+replay:{"type":"container","container":{"id":"container_1","expires_at":"2026-12-18T10:00:00Z"}})");
  EXPECT_EQ(outcome.end,
            "stop=3:The model refused to complete the request note=The model refused to complete "
            "the request in=7 out=3 total=10 cached=- id=msg_04 model=claude-test");

  // An element that is no block fails at its position, after the blocks before it were read.
  const Outcome bad = read_payloads(
      {R"({"type":"message","content":[{"type":"text","text":"ok"},7],"stop_reason":"end_turn"})"});
  // The position counts from zero, so the 7 behind the text block is block 1. The text before it
  // is still delivered, as the item count below confirms.
  EXPECT_EQ(bad.failure, "ResponseError: Anthropic content block 1 has no string `type`");
  ASSERT_EQ(bad.items.size(), 1u);
}

TEST(messages_reader, router_answers_and_failures) {
  const std::string start =
      R"({"type":"message_start","message":{"id":"m","model":"x","usage":{"input_tokens":9}}})";
  // `failure` is the whole error text, and an empty one means that the payloads must be read
  // without error.
  struct Case {
    std::vector<std::string> payloads;
    std::string failure;
  };
  // In the first case the index comes as the string `"3"` and then as 3.0, and both are read as
  // block 3. That block had no start, which is accepted for a text delta, while input JSON for a
  // block without a start is refused. The last case puts an array, an object without a type and an
  // unknown type before the start, and they are passed over without an error.
  const Case cases[] = {
      {{start,
        R"({"type":"content_block_delta","index":"3","delta":{"type":"text_delta","text":"a"}})",
        R"({"type":"content_block_stop","index":3.0})"},
       ""},
      {{start, R"({"type":"content_block_stop","index":-1})"},
       "ResponseError: Anthropic `content_block_stop` names no block index"},
      {{start, R"({"type":"content_block_start","index":"3a","content_block":{"type":"text"}})"},
       "ResponseError: Anthropic `content_block_start` names no block index"},
      {{start, R"({"type":"content_block_start","index":0,"content_block":{"text":"x"}})"},
       "ResponseError: Anthropic `content_block_start` carries no `content_block` with a string "
       "`type`"},
      {{start,
        R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{"}})"},
       "ResponseError: Anthropic streamed input to content block 0, which takes none"},
      {{start,
        R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta"}})"},
       "ResponseError: Anthropic `text_delta` carries no string `text`"},
      {{start,
        R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"a"}})",
        R"({"type":"content_block_start","index":1,"content_block":{"type":"fallback"}})"},
       "ResponseError: Anthropic performed an unsupported mid-output model fallback"},
      {{R"([1,2])", R"({"no":"type"})", R"({"type":"unknown"})", start}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_payloads(c.payloads).failure, c.failure) << c.payloads.back();
  }

  // An error event with no status in its body gives status 0 and keeps the body.
  SharedReply shared;
  // A fresh state: an error event is answered as such even when no `message_start` came before it.
  MessagesStreamState state;
  const std::string text =
      R"({"type":"error","error":{"type":"overloaded_error","message":"busy"}})";
  auto step = dispatch_messages_events(state, text, Value::parse(text), shared);
  ASSERT_FALSE(step);
  // Must be an assertion that ends the test, because the next lines dereference the pointer.
  ASSERT_NE(step.error().provider_reply(), nullptr);
  EXPECT_EQ(step.error().provider_reply()->status, 0);
  // The body is the payload text byte for byte, not a new dump of the parsed event.
  EXPECT_EQ(step.error().provider_reply()->body, text);
}

TEST(messages_reader, stop_reasons_usage_merge_and_open_blocks) {
  const std::string start =
      R"({"type":"message_start","message":{"id":"m","model":"x","usage":{"input_tokens":9}}})";
  // Builds a reply that ends with two blocks still open, started in the order 2, then 0. The
  // reason is spliced in as raw JSON, so callers pass their own quotes and can also pass `null`.
  // The closing usage reports 0 input tokens, which must not replace the 9 from `message_start`.
  auto stop_with = [&](std::string reason) {
    return read_payloads(
        {start,
         R"({"type":"content_block_start","index":2,"content_block":{"type":"text","text":"b"}})",
         R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"a"}})",
         R"({"type":"message_delta","delta":{"stop_reason":)" + reason +
             R"(,"stop_details":{"explanation":"unsafe"}},"usage":{"input_tokens":0,"output_tokens":57}})"});
  };
  struct Case {
    std::string reason;
    std::string end_prefix;
  };
  // Every payload carries the same explanation, but just the refusal takes its text from it:
  // `compaction` is no reason the reader maps to a kind of its own, so it shows its own name
  // instead. Both token limits, on the output and on the context window, end as kind 1.
  const Case cases[] = {
      {R"("end_turn")", "stop=0: note= in=9 out=57"},
      {R"("max_tokens")", "stop=1: note= in=9"},
      {R"("model_context_window_exceeded")", "stop=1: note= in=9"},
      {R"("tool_use")", "stop=2: note= in=9"},
      {R"("refusal")", "stop=3:unsafe note=unsafe in=9"},
      {R"("compaction")", "stop=3:compaction note=compaction in=9"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = stop_with(c.reason);
    EXPECT_EQ(outcome.end.substr(0, c.end_prefix.size()), c.end_prefix) << c.reason;
    // Open blocks are stopped in index order before the reply ends.
    ASSERT_EQ(outcome.items.size(), 2u);
    // The block with index 0 comes first although it was started second. The unused index 1 adds
    // no item, hence the count of two.
    EXPECT_EQ(outcome.items[0].substr(0, 6), "text:a");
    EXPECT_EQ(outcome.items[1].substr(0, 6), "text:b");
  }
  // A null stop reason does not end the reply.
  EXPECT_EQ(stop_with("null").end, "");
}

TEST(messages_reader, native_forms_are_pruned_at_the_stop) {
  using K = FinishedInput::Kind;
  // The finished input, its value written as JSON and parsed in the loop (g++ 12 misreads the
  // unwinding of an array of cases that hold JSON values).
  struct Input {
    // `none` stands for a block that had no input streamed. The input in its native form is then
    // left as it is.
    K kind = K::none;
    std::string_view value = "null";
  };
  // `expected` is the native form after pruning, with `null` for one that was dropped. `usable` is
  // the return value, and the two are independent: a dropped form can still be usable, and a form
  // that was kept can be unusable.
  struct Case {
    BlockKind kind;
    std::string native;
    Input input;
    bool unsigned_thinking;
    std::string expected;
    bool usable;
  };
  // Blank text, thinking without a signature and redacted thinking with empty data lose their
  // native form, though `unsigned_thinking` keeps the second. For a tool call the streamed input
  // must be a JSON object, so `[]` drops the form just as unparsable text does. A block of another
  // kind keeps its form either way: `{"a":1}` is written into it as `input`, while unparsable
  // input makes it unusable.
  const Case cases[] = {
      {BlockKind::text, R"({"type":"text","text":"  "})", {}, false, "null", true},
      {BlockKind::thinking, R"({"type":"thinking","thinking":"x"})", {}, false, "null", true},
      {BlockKind::thinking,
       R"({"type":"thinking","thinking":"x"})",
       {},
       true,
       R"({"type":"thinking","thinking":"x"})",
       true},
      {BlockKind::redacted_thinking,
       R"({"type":"redacted_thinking","data":""})",
       {},
       false,
       "null",
       true},
      {BlockKind::tool_use,
       R"({"type":"tool_use","input":{"q":1}})",
       {},
       false,
       R"({"type":"tool_use","input":{"q":1}})",
       true},
      {BlockKind::tool_use,
       R"({"type":"tool_use","input":{}})",
       {K::value, "{}"},
       false,
       R"({"type":"tool_use","input":{}})",
       true},
      {BlockKind::tool_use, R"({"type":"tool_use"})", {K::unparsable}, false, "null", true},
      {BlockKind::tool_use, R"({"type":"tool_use"})", {K::value, "[]"}, false, "null", true},
      {BlockKind::other,
       R"({"type":"server_tool_use"})",
       {K::unparsable},
       false,
       R"({"type":"server_tool_use"})",
       false},
      {BlockKind::other,
       R"({"type":"server_tool_use"})",
       {K::value, R"({"a":1})"},
       false,
       R"({"type":"server_tool_use","input":{"a":1}})",
       true},
  };
  for (const Case& c : cases) {
    Value native = Value::parse(c.native);
    const FinishedInput input{c.input.kind, Value::parse(c.input.value)};
    // Pruning changes `native` in place, so the call has to come before the dump is compared.
    EXPECT_EQ(prune_native_block(native, c.kind, input, c.unsigned_thinking), c.usable) << c.native;
    EXPECT_EQ(native.dump(), c.expected) << c.native;
  }

  // Streamed tool input that never parses drops the native form; the call still closes.
  const Outcome broken = read_payloads(
      {R"({"type":"message_start","message":{"id":"m"}})",
       R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t1","name":"f","input":{}}})",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"a\":"}})",
       R"({"type":"content_block_stop","index":0})"});
  ASSERT_EQ(broken.items.size(), 1u);
  EXPECT_EQ(broken.items[0].find("native="), std::string::npos) << broken.items[0];

  // A server tool block whose streamed input never parses keeps what it holds, but is not sent
  // back.
  const Outcome server = read_payloads(
      {R"({"type":"message_start","message":{"id":"m"}})",
       R"({"type":"content_block_start","index":0,"content_block":{"type":"server_tool_use","id":"s1","name":"web_search","input":{}}})",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"q\":"}})",
       R"({"type":"content_block_stop","index":0})"});
  ASSERT_EQ(server.items.size(), 1u);
  // The bare `opaque:` prefix shows that the block is not replayed. Its input is still the empty
  // object from the start event, with no trace of the broken text.
  EXPECT_EQ(server.items[0],
            R"(opaque:{"type":"server_tool_use","id":"s1","name":"web_search","input":{}})");
}

TEST(messages_reader, repeated_starts_after_a_restart_are_skipped) {
  const std::string start = R"({"type":"message_start","message":{"id":"m"}})";
  // The same block as the first start with its members in the other order, so the repeat has to be
  // recognised whatever the member order.
  const std::string block0 =
      R"({"type":"content_block_start","index":0,"content_block":{"text":"","type":"text"}})";
  // After the restart, index 0 is started, filled and stopped again. Its delta `again` must not be
  // added to the finished `one` nor make a second item, while the `message_delta` that follows is
  // still read and ends the reply.
  const Outcome outcome = read_payloads(
      {start,
       R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"one"}})",
       R"({"type":"content_block_stop","index":0})", start, block0,
       R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"again"}})",
       R"({"type":"content_block_stop","index":0})",
       R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})"});
  ASSERT_EQ(outcome.items.size(), 1u);
  EXPECT_EQ(outcome.items[0].substr(0, 8), "text:one");
  // The document reads the events apart from the router, so it has to skip the repeat on its own.
  EXPECT_EQ(outcome.rebuilt["content"].dump(), R"([{"type":"text","text":"one"}])");
}

TEST(messages_reader, citations_and_numbers) {
  using Location = message::SourceLocation;
  auto location = [](const char* json) { return read_messages_citation(Value::parse(json)); };
  // The document index is 2^32, one more than 32 bits can hold. It is left empty instead of being
  // wrapped to 0, and the character range and the title are still read.
  auto doc = location(
      R"({"type":"char_location","document_index":4294967296,"start_char_index":1,"end_char_index":9,"title":"T"})");
  ASSERT_TRUE(doc);
  const auto& source = doc->list.at(0).sources.at(0);
  const auto& d = std::get<Location::Document>(source.location.value);
  EXPECT_FALSE(d.index);
  ASSERT_TRUE(d.within);
  EXPECT_EQ(d.within->end, 9u);
  EXPECT_EQ(source.title, "T");
  // An index alone does not make a search result citation. The next case adds the source and the
  // block range and is accepted.
  EXPECT_FALSE(location(R"({"type":"search_result_location","search_result_index":0})"));
  auto search = location(
      R"({"type":"search_result_location","search_result_index":"2","source":"s","start_block_index":1,"end_block_index":3})");
  ASSERT_TRUE(search);
  const auto& result = std::get<Location::SearchResult>(search->list[0].sources[0].location.value);
  // The index was sent as the string `"2"`, so the lenient number reading applies to citations
  // too.
  EXPECT_EQ(result.index, 2u);
  ASSERT_TRUE(result.blocks);
  EXPECT_EQ(result.blocks->end, 3u);
  EXPECT_FALSE(location(R"({"type":"web_search_result_location"})"));
  EXPECT_FALSE(location(R"({"type":"odd"})"));

  struct Number {
    const char* json;
    std::optional<std::uint64_t> value;
  };
  // Numbers and strings follow different rules at the upper end: the number 1e30 is held at the
  // largest 64-bit value, while the string for 2^64, one past that value, is refused. Strings may
  // have blanks around them and a plus sign, but need a digit. Negative values and fractions give
  // nothing, though 3.0 counts as 3.
  const Number numbers[] = {
      {"3", 3},
      {"3.0", 3},
      {"-1", std::nullopt},
      {"3.5", std::nullopt},
      {R"(" +42 ")", 42},
      {R"("+")", std::nullopt},
      {R"("-3")", std::nullopt},
      {R"("18446744073709551616")", std::nullopt},
      {"1e30", UINT64_MAX},
      {"true", std::nullopt},
  };
  for (const Number& n : numbers)
    EXPECT_EQ(lenient_u64(Value::parse(n.json)), n.value) << n.json;
}

TEST(messages_reader, cost_prices_cache_writes_by_ttl) {
  // Prices are per million tokens, in the order input, output, cache read and cache write.
  const catalog::Pricing prices{3, 15, 0.3, 3.75};
  openai::MessagesUsage usage;
  usage.input_tokens = 10;
  usage.output_tokens = 50;
  usage.cache_read_input_tokens = 1000;
  usage.cache_creation_input_tokens = 200;
  usage.cache_creation =
      Value::parse(R"({"ephemeral_5m_input_tokens":150,"ephemeral_1h_input_tokens":50})");
  auto cost = messages_cost(usage, prices);
  ASSERT_TRUE(cost);
  EXPECT_DOUBLE_EQ(*cost->input, 10 * 3 / 1e6);
  EXPECT_DOUBLE_EQ(*cost->output, 50 * 15 / 1e6);
  EXPECT_DOUBLE_EQ(*cost->cache_read, 1000 * 0.3 / 1e6);
  // One-hour writes cost twice the input price and five-minute writes the listed write price: 50 ×
  // 6 + 150 × 3.75 = 862.5, which is 0.0008625 after the division by a million.
  EXPECT_DOUBLE_EQ(*cost->cache_write, (50 * 3 * 2 + 150 * 3.75) / 1e6);
  EXPECT_DOUBLE_EQ(cost->total,
                   *cost->input + *cost->output + *cost->cache_read + *cost->cache_write);
  EXPECT_FALSE(cost->incomplete);

  // Without the split by lifetime the 200 written tokens cannot be priced. The write cost is left
  // empty and the result is marked incomplete, while the cost as a whole is still given.
  usage.cache_creation.reset();
  cost = messages_cost(usage, prices);
  ASSERT_TRUE(cost);
  EXPECT_FALSE(cost->cache_write);
  EXPECT_TRUE(cost->incomplete);

  // The output count is required: without it there is no cost at all, not even an incomplete one.
  usage.output_tokens.reset();
  EXPECT_FALSE(messages_cost(usage, prices));
}

TEST(messages_reader, rebuilt_message_edges) {
  MessagesDocument document;
  // Feeds the document alone, with no router beside it, so these rules hold for the rebuilding by
  // itself.
  auto feed = [&](const char* json) { read_messages_event(document, Value::parse(json)); };
  feed(
      R"({"type":"message_start","message":{"id":"m","content":[],"usage":{"input_tokens":25},"stop_sequence":"x"}})");
  feed(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"a"}})");
  // Index 3 follows index 0 directly. The gap is filled with null at 1 and 2, so each block keeps
  // its place in the content array.
  feed(
      R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","id":"t","input":{}}})");
  // Blank input text is not parsed as JSON, and the block keeps the empty object from its start.
  feed(
      R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"  "}})");
  // The text block had no `citations` member, so the first citation creates the list. This block
  // is not stopped before the message is finished.
  feed(
      R"({"type":"content_block_delta","index":0,"delta":{"type":"citations_delta","citation":{"type":"x"}}})");
  feed(R"({"type":"content_block_stop","index":3})");
  // Values that say nothing do not overwrite earlier ones: the null `stop_sequence` leaves `x`,
  // and the input count of 0 leaves 25. The output count is new and is added.
  feed(
      R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"input_tokens":0,"output_tokens":120}})");
  const Value message = finish_messages_document(document);
  EXPECT_EQ(
      message.dump(),
      R"({"id":"m","content":[{"type":"text","text":"a","citations":[{"type":"x"}]},null,null,{"type":"tool_use","id":"t","input":{}}],"usage":{"input_tokens":25,"output_tokens":120},"stop_sequence":"x","stop_reason":"end_turn"})");
}

}  // namespace
}  // namespace gantry_core::providers::anthropic
