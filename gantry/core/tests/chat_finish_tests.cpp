// The end of a Chat Completions reply: usage and cost in the upstreams' shapes, the finish
// reason as the reply's stop, and whole fixture streams read by the wire's reader on the pump's
// terms (decode, fold, handle, end of body) and finished into the reply the caller gets.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fixture_support.h"
#include "gantry/core/driver/finish.h"
#include "gantry/core/providers/openai/wire/chat_finish.h"
#include "gantry/core/providers/openai/wire/chat_reply.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"
#include "gantry/http/event_stream.h"

namespace gantry_core::providers::openai {
namespace {

using completion::SharedReply;
using json::Value;
using testing::fixture;
namespace message = completion::message;
using Counts = std::vector<std::optional<std::uint64_t>>;

// Checks how a Chat Completions reply is closed, first through the functions that read counts,
// cost and stop reason from small tables, then through whole streams. For a stream, `payloads_of`
// cuts an event-stream body into its data texts and `read_payloads` passes them through a new
// reader, which leaves its events in a `SharedReply`. Those events must be applied to the record
// before the record is finished into the reply. `counts_of` lays the six counts out in a fixed
// order, so that one comparison covers them and an unset count stays different from zero.
Counts counts_of(const completion::Usage& usage) {
  return {usage.input_tokens,
          usage.output_tokens,
          usage.total_tokens,
          usage.cached_input_tokens,
          usage.cache_creation_input_tokens,
          usage.reasoning_tokens};
}

// The total settles what the other counts leave open. With 10 in, 5 out and 4 audio tokens, a
// total of 19 equals 10 + 5 + 4, so the input becomes 14; a total of 15 already holds the audio
// and the input stays 10. An absent output is the total less the input: 25 - 10 = 15. If the input
// is larger than the total, as with 30 and 25, the output is 0 and does not wrap around, since the
// counts are unsigned.
TEST(ChatFinish, token_counts_follow_each_upstream_shape) {
  constexpr auto none = std::nullopt;
  struct Case {
    const char* usage;
    Counts expected;  // input, output, total, cached, cache write, reasoning
  };
  // The rows also fix which values count as numbers: `10.0` and `-1` both read as no count at all,
  // not as 10 or 0. An empty `completion_tokens_details` object gives 0 reasoning tokens, while an
  // absent one leaves the count unset. For cached tokens the order is the details object, then
  // `num_cached_tokens`, then `prompt_cache_hit_tokens`, so 3 wins over 7 when both of the last
  // two are present.
  const Case cases[] = {
      // Audio tokens count as input only when the total says they were left out.
      {R"({"prompt_tokens":10,"completion_tokens":5,"total_tokens":19,"prompt_tokens_details":{"audio_tokens":4}})",
       {14, 5, 19, 0, none, none}},
      {R"({"prompt_tokens":10,"completion_tokens":5,"total_tokens":15,"prompt_tokens_details":{"audio_tokens":4}})",
       {10, 5, 15, 0, none, none}},
      {R"({"prompt_tokens":10,"total_tokens":25})", {10, 15, 25, none, none, none}},
      {R"({"prompt_tokens":30,"total_tokens":25})", {30, 0, 25, none, none, none}},
      {R"({"total_tokens":25})", {none, 25, 25, none, none, none}},
      {R"({"prompt_tokens":10.0,"completion_tokens":-1})", {none, none, none, none, none, none}},
      // A details object without `cached_tokens` decides the count: 0, and no fallback.
      {R"({"prompt_tokens_details":{"audio_tokens":0},"prompt_cache_hit_tokens":7})",
       {none, none, none, 0, none, none}},
      {R"({"prompt_cache_hit_tokens":7})", {none, none, none, 7, none, none}},
      {R"({"num_cached_tokens":3,"prompt_cache_hit_tokens":7})", {none, none, none, 3, none, none}},
      {R"({"prompt_tokens_details":{"cached_tokens":6,"cache_write_tokens":2},"completion_tokens_details":{"reasoning_tokens":8}})",
       {none, none, none, 6, 2, 8}},
      {R"({"completion_tokens_details":{}})", {none, none, none, none, none, 0}},
  };
  for (const Case& c : cases) {
    // The empty object in second place is the reply's extras, so only the usage itself can supply
    // values here. The last argument says that the upstream's reasoning count may be used.
    auto usage = read_chat_usage_counts(Value::parse(c.usage), Value::object(), true);
    EXPECT_EQ(counts_of(usage), c.expected) << c.usage;
  }
  // The same details that gave 8 in the table give no count once the last argument is false. The
  // result is unset and not 0, so a caller can tell an unused count from a reply that did no
  // reasoning.
  auto unreliable = read_chat_usage_counts(
      Value::parse(R"({"completion_tokens_details":{"reasoning_tokens":8}})"), Value::object(),
      false);
  EXPECT_EQ(unreliable.reasoning_tokens, std::nullopt);
}

// A cost object without `total_cost` is summed: 0.001 + 0.002 + 0.005 = 0.008. When `total_cost`
// is present it is taken as it stands, 0.01, even though the parts beside it add up to 0.003. An
// input cost alone is not enough for a total. Ticks are divided by ten thousand million, so
// 25000000 become 0.0025, and they also serve when `cost` is a text that is no number.
TEST(ChatFinish, cost_takes_the_first_shape_that_gives_a_finite_total) {
  struct Case {
    const char* usage;  // "null": no usage
    const char* extras;
    std::optional<double> total;
    // Rows that name only a total leave these two unset, and the loop compares them too. A cost
    // given as a plain number, a text or ticks must therefore not invent an input or output share.
    std::optional<double> input = std::nullopt;
    std::optional<double> output = std::nullopt;
  };
  const Case cases[] = {
      {R"({"cost":{"input_tokens_cost":0.001,"output_tokens_cost":0.002,"request_cost":0.005}})",
       "{}", 0.008, 0.001, 0.002},
      {R"({"cost":{"input_tokens_cost":0.001,"output_tokens_cost":0.002,"total_cost":0.01}})", "{}",
       0.01, 0.001, 0.002},
      {R"({"cost":{"input_tokens_cost":0.001}})", "{}", std::nullopt},
      {R"({"cost":"  0.25 "})", "{}", 0.25},
      {R"({"cost":"cheap","cost_in_usd_ticks":25000000})", "{}", 0.0025},
      {R"({"cost_in_usd_ticks":25000000})", "{}", 0.0025},
      {R"({"prompt_tokens":1})", R"({"cost":{"usd":"0.5"}})", 0.5},
      {"null", R"({"cost":1.5})", 1.5},
      {R"({"cost":"nan"})", R"({"cost":"inf"})", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Value> usage;
    // The word "null" in the table stands for a reply without any usage, an empty optional, and is
    // not parsed into a JSON null. The row that uses it shows that the extras alone can supply a
    // cost.
    if (std::string_view(c.usage) != "null") usage = Value::parse(c.usage);
    auto read = read_chat_usage_counts(usage, Value::parse(c.extras), true);
    // Without a finite total the whole cost is absent, so a lone input cost is dropped and not
    // kept as a partial result. The row ends here because the checks below dereference
    // `read.cost`.
    if (!c.total) {
      EXPECT_FALSE(read.cost) << c.usage;
      continue;
    }
    ASSERT_TRUE(read.cost) << c.usage;
    // The total may be a sum or a quotient and so carry rounding, which is why it is compared with
    // a tolerance. The input and output costs are compared exactly, because they are expected as
    // they were given.
    EXPECT_DOUBLE_EQ(read.cost->total, *c.total) << c.usage;
    EXPECT_EQ(read.cost->input, c.input) << c.usage;
    EXPECT_EQ(read.cost->output, c.output) << c.usage;
  }
}

// `accept_unknown` changes only what an unrecognised reason does to the reply. With it off,
// "recitation" ends the reply as an error and is noted; with it on, the reply stops normally
// without a note. In both cases the text is kept in `unknown_finish`, so it is not lost. A content
// filter is an error too, but a recognised one, so `unknown_finish` stays empty. No reason at all
// gives no stop.
TEST(ChatFinish, finish_reasons_end_the_reply_as_the_responses_reader_ends_its_own) {
  using Kind = catalog::FinishReason::Kind;
  using Stop = message::StopReason;
  struct Case {
    std::optional<catalog::FinishReason> reason;
    bool accept_unknown;
    std::optional<Stop> stop;
    std::optional<std::string> note;
    std::optional<std::string> unknown;
  };
  const Case cases[] = {
      {catalog::FinishReason{Kind::stop, {}}, false, Stop{}, {}, {}},
      {catalog::FinishReason{Kind::length, {}}, false, Stop{Stop::Kind::length, {}}, {}, {}},
      {catalog::FinishReason{Kind::tool_calls, {}}, false, Stop{Stop::Kind::tool_use, {}}, {}, {}},
      {catalog::FinishReason{Kind::content_filter, {}},
       false,
       Stop::error("content_filter"),
       "content_filter",
       {}},
      {catalog::FinishReason{Kind::other, "recitation"}, false, Stop::error("recitation"),
       "recitation", "recitation"},
      {catalog::FinishReason{Kind::other, "recitation"}, true, Stop{}, {}, "recitation"},
      {std::nullopt, false, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    ChatStop stop = chat_stop(c.reason, c.accept_unknown);
    EXPECT_EQ(stop.stop, c.stop);
    EXPECT_EQ(stop.stop_note, c.note);
    EXPECT_EQ(stop.unknown_finish, c.unknown);
  }
}

// ---- whole streams through the reader ----

struct Read {
  // Three outcomes share this field: true when the reply ended, false when it is still open, and
  // an error when the reader failed. Test for the error before reading the bool.
  std::expected<bool, completion::CompletionError> ended = false;  // as the pump saw it
  // Filled only when the reply ended; after a cut or failed stream it is still the
  // default-constructed reply, so check `ended` first.
  completion::CompletionReply reply;
  std::optional<Value> object;
};

// Runs the reader over the payloads as the pump does; at the end of the body the reader's own
// step decides, and an ended reply is finished as the caller's collection finishes it.
Read read_payloads(const std::vector<std::string>& payloads,
                   const catalog::openai::Quirks& quirks = {}) {
  auto reader = make_chat_reader(quirks);
  reader->open_accumulator();
  SharedReply shared;
  Read out;
  bool body_ended = true;
  for (const std::string& payload : payloads) {
    gantry_http::BodyRecord frame{payload, true};
    auto decoded = reader->decode(frame);
    // A payload that does not decode to an event is passed over: it reaches neither `fold` nor
    // `handle`, and it cannot end the reply.
    if (!std::holds_alternative<driver::Decoded::Event>(decoded.value)) continue;
    // Both calls get an empty value, and only `decode` sees the payload, so the reader itself has
    // to carry the decoded chunk from one step to the next. The three calls must therefore stay
    // together and in this order for each payload; decoding ahead would break the pairing.
    reader->fold(Value());
    out.ended = reader->handle(Value(), shared);
    // An error and a finished reply both stop the loop, and both mean the end-of-body step must
    // not run, since it would overwrite the outcome already stored. The error is tested first
    // because `*out.ended` has no value to read in that case.
    if (!out.ended || *out.ended) {
      body_ended = false;
      break;
    }
  }
  if (body_ended) {
    // The reader may answer with no step at all, which is read as "not ended" and not as an error.
    // A finish reason seen earlier lets this step end the reply even when the closing "[DONE]" did
    // not arrive.
    auto step = reader->end_of_body(shared);
    out.ended = step ? *step : std::expected<bool, completion::CompletionError>(false);
  }
  out.object = reader->reply_object();
  if (out.ended && *out.ended && shared.state.end) {
    // What the reply stream does as its reader takes each queued event.
    for (const auto& event : shared.state.queue) {
      // Items are built by replaying the queue in order, and this has to happen before the record
      // is moved into the finishing call below. Skipping it would finish the reply without what
      // the queued events add.
      completion::apply_reply_event(shared.state.record.items, event);
    }
    out.reply = driver::finish_streamed_reply(std::move(shared.state.record), *shared.state.end,
                                              std::nullopt, out.object);
  }
  return out;
}

std::vector<std::string> payloads_of(const std::string& body, bool keep_done = true) {
  gantry_http::EventStreamDecoder decoder;
  std::vector<gantry_http::SseEvent> events;
  decoder.feed(body, events);
  std::vector<std::string> out;
  for (auto& event : events) {
    // Dropping the marker imitates an upstream that just closes the body, so one fixture can test
    // both ways of ending.
    if (!keep_done && event.data == "[DONE]") continue;
    out.push_back(std::move(event.data));
  }
  return out;
}

// Both ways of ending have to give the same reply. The reasoning comes before the text, and its
// native form keeps the upstream's own field name, so it is checked next to the plain text. The
// total of 13 is 9 + 4, and the three detail counts stay unset, not 0. The reply object has the
// shape of a reply that was not streamed, with a whole `message` where the chunks carried a
// `delta`.
TEST(ChatReader, a_streamed_reply_finishes_with_usage_reasoning_form_citations_and_its_record) {
  for (bool with_done : {true, false}) {
    // Without "[DONE]" the body's end finishes the reply, since its finish reason was seen.
    Read read = read_payloads(payloads_of(fixture("chat_text.sse"), with_done));
    ASSERT_TRUE(read.ended && *read.ended) << with_done;
    const auto& reply = read.reply;
    ASSERT_EQ(reply.content.size(), 2U);
    const auto& reasoning = std::get<message::Reasoning>(reply.content[0]);
    EXPECT_EQ(reasoning.text, "Think first.");
    ASSERT_TRUE(reasoning.native);
    EXPECT_EQ(reasoning.native->item, Value::parse(R"({"reasoning_content":"Think first."})"));
    const auto& text = std::get<message::Text>(reply.content[1]);
    EXPECT_EQ(text.text, "Héllo, world.");
    ASSERT_TRUE(text.citations);
    EXPECT_EQ(text.citations->list.size(), 1U);
    EXPECT_EQ(counts_of(reply.usage), (Counts{9, 4, 13, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(reply.stop, message::StopReason{});
    EXPECT_EQ(reply.stop_note, std::nullopt);
    EXPECT_EQ(reply.origin.response_id, "chatcmpl-1");
    EXPECT_EQ(reply.origin.response_model, "m-1");
    ASSERT_TRUE(read.object);
    EXPECT_EQ(read.object->at("choices").at(0).at("message").at("content"), "Héllo, world.");
    EXPECT_EQ(read.object->at("choices").at(0).at("finish_reason"), "stop");
  }
}

// A long answer reads as a short one: the reply's text and the whole reply object on request
// hold it as they hold a short one's, though the recorded object leaves a long content out (the
// reply's text holds it once) and a long chunk's text takes its line's buffer.
TEST(ChatReader, a_long_text_reads_as_a_short_one) {
  // The second size lies 77 bytes past the limit. As only 7 bytes go into the first chunk, the
  // second chunk's text is still 70 bytes over it, so that one chunk is long by itself and not
  // just the joined text.
  for (const std::size_t size : {std::size_t{40}, long_content_bytes + 77}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    // Newlines are escaped in JSON, so the text on the line differs from the decoded text, and a
    // reader that took over the raw bytes without decoding them would fail here. Index 0 is among
    // the positions, so the short text has an escape as well.
    for (std::size_t at = 0; at < size; at += 1000)
      text[at] = '\n';
    const std::string head = text.substr(0, 7);
    const std::string rest = text.substr(7);
    const auto chunk = [](const Value& delta, std::optional<std::string> finish = {}) {
      Value choice = {{"index", 0}, {"delta", delta}};
      if (finish) choice["finish_reason"] = *finish;
      return Value{
          {"id", "c1"}, {"object", "chat.completion.chunk"}, {"choices", Value::array({choice})}}
          .dump();
    };
    const Read read =
        read_payloads({chunk({{"role", "assistant"}, {"content", head}}),
                       chunk({{"content", rest}}), chunk(Value::object(), "stop"), "[DONE]"});
    ASSERT_TRUE(read.ended && *read.ended);
    ASSERT_EQ(read.reply.content.size(), 1U);
    EXPECT_EQ(std::get<message::Text>(read.reply.content[0]).text, text);
    ASSERT_TRUE(read.reply.raw);
    const Value& recorded = read.reply.raw->at("choices").at(0).at("message").at("content");
    // The recorded content is null exactly from the limit upwards and is present below it.
    // `whole_reply_object` then has to put the text back, which the next checks confirm for both
    // sizes.
    EXPECT_EQ(recorded.is_null(), size >= long_content_bytes);
    const auto whole = driver::whole_reply_object(read.reply);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->at("choices").at(0).at("message"),
              (Value{{"role", "assistant"}, {"content", text}}));
  }
}

// An upstream that cuts its texts by UTF-16 units sends the halves of a pair (an emoji) in two
// chunks: the halves are joined into the character, in the reply's text and in its record; a
// half that no second half follows still reads as U+FFFD, and an escaped backslash is no half.
TEST(ChatReader, the_halves_of_a_pair_cut_between_two_chunks_are_joined) {
  // These four bytes are U+1F600, which UTF-16 writes as the pair D83D DE00: 0x10000 + 0x3D *
  // 0x400 + 0x200 = 0x1F600. Neither half has a valid UTF-8 form of its own, so the first must be
  // held back until the next text shows whether it can be completed.
  const std::string emoji = "\xF0\x9F\x98\x80";
  const std::string fffd = "\xEF\xBF\xBD";
  const auto chunk = [](std::string_view delta, std::string_view finish = "null") {
    return R"({"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":)" +
           std::string(delta) + R"(,"finish_reason":)" + std::string(finish) + "}]}";
  };
  struct Case {
    std::string name;
    std::vector<std::string> deltas;
    std::string reasoning;
    std::string text;
  };
  const Case cases[] = {
      {"text",
       {R"({"role":"assistant","content":"a\ud83d"})", R"({"content":"\ude00b"})"},
       "",
       "a" + emoji + "b"},
      {"reasoning and text",
       {R"({"reasoning_content":"think \uD83D"})", R"({"reasoning_content":"\uDE00"})",
        R"({"content":"x\ud83d"})", R"({"content":"\ude00"})"},
       "think " + emoji,
       "x" + emoji},
      {"a chunk between",
       {R"({"content":"a\ud83d"})", R"({})", R"({"content":"\ude00"})"},
       "",
       "a" + emoji},
      {"no second half", {R"({"content":"a\ud83d"})", R"({"content":"b"})"}, "", "a" + fffd + "b"},
      {"an escaped backslash",
       {R"({"content":"a\\ud83d"})", R"({"content":"\ude00"})"},
       "",
       "a\\ud83d" + fffd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> payloads;
    for (const std::string& delta : c.deltas)
      payloads.push_back(chunk(delta));
    payloads.push_back(chunk("{}", R"("stop")"));
    payloads.push_back("[DONE]");
    const Read read = read_payloads(payloads);
    ASSERT_TRUE(read.ended && *read.ended);
    std::string reasoning;
    std::string text;
    // Parts of one kind are joined before the comparison, so the test checks the characters and
    // not how many parts the reader made of them.
    for (const auto& part : read.reply.content) {
      if (const auto* r = std::get_if<message::Reasoning>(&part)) reasoning += r->text;
      if (const auto* t = std::get_if<message::Text>(&part)) text += t->text;
    }
    EXPECT_EQ(reasoning, c.reasoning);
    EXPECT_EQ(text, c.text);
    ASSERT_TRUE(read.object);
    EXPECT_EQ(read.object->at("choices").at(0).at("message").at("content"), c.text);
  }
}

// Argument text that arrived in a stream has to end as parsed JSON, which is why the call is
// compared with an object and not with a string. The second half switches on
// `native_finish_reason` for its fixture and checks that `reasoning_details` are kept in the
// native form of the first reasoning part.
TEST(ChatReader, tool_calls_end_as_tool_use_and_details_become_the_reasoning_form) {
  Read calls = read_payloads(payloads_of(fixture("chat_tools_index.sse")));
  ASSERT_TRUE(calls.ended && *calls.ended);
  ASSERT_EQ(calls.reply.content.size(), 3U);
  EXPECT_EQ(std::get<message::ToolCall>(calls.reply.content[1]).function.arguments,
            Value::parse(R"({"city":"Oslo"})"));
  EXPECT_EQ(calls.reply.stop, (message::StopReason{message::StopReason::Kind::tool_use, {}}));

  catalog::openai::Quirks native;
  native.native_finish_reason = true;
  Read details = read_payloads(payloads_of(fixture("chat_details.sse")), native);
  ASSERT_TRUE(details.ended && *details.ended);
  const auto* reasoning = std::get_if<message::Reasoning>(&details.reply.content.at(0));
  ASSERT_NE(reasoning, nullptr);
  ASSERT_TRUE(reasoning->native);
  EXPECT_EQ(reasoning->native->item.at("reasoning_details").at(0).at("text"), "Step one");
}

// The two failures look different to the caller. A cut body leaves `ended` with the value false,
// so it is no error by itself, while an error sent inside the stream leaves an error whose text
// includes the upstream's message.
TEST(ChatReader, a_body_that_ends_early_or_carries_an_error_does_not_finish) {
  // No finish reason before the body ended: the reader's end step declines.
  Read cut = read_payloads({R"({"id":"c","choices":[{"index":0,"delta":{"content":"Hi"}}]})"});
  ASSERT_TRUE(cut.ended);
  EXPECT_FALSE(*cut.ended);

  Read failed = read_payloads(payloads_of(fixture("chat_error.sse")));
  ASSERT_FALSE(failed.ended);
  EXPECT_NE(failed.ended.error().text().find("upstream overloaded"), std::string::npos)
      << failed.ended.error().text();
}

// The sources keep the order they arrived in, across both chunks. `search_results` adds no entry
// of its own here: it only gives u2 the title "T". The entry with an empty url is skipped, and the
// bare link "w" becomes a citation without title or quoted text. Those from the last chunk still
// attach to the text, although its delta has none.
TEST(ChatReader, extras_citations_attach_to_the_first_text_item_with_search_titles) {
  Read read = read_payloads(
      {R"({"id":"c","choices":[{"index":0,"delta":{"content":"Cited."}}],"citations":["u1","u2"],"search_results":[{"url":"u2","title":"T"}]})",
       R"({"id":"c","choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"venice_parameters":{"web_search_citations":[{"url":"","title":"skip"},{"url":"v","title":"V","content":"q"}]},"web_search":[{"link":"w"}]})",
       "[DONE]"});
  ASSERT_TRUE(read.ended && *read.ended);
  const auto& text = std::get<message::Text>(read.reply.content.at(0));
  ASSERT_TRUE(text.citations);
  std::vector<std::string> seen;
  for (const auto& citation : text.citations->list) {
    const auto& source = citation.sources.at(0);
    seen.push_back(std::get<message::SourceLocation::Url>(source.location.value).url + "|" +
                   source.title.value_or("") + "|" + source.cited_text.value_or(""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"u1||", "u2|T|", "v|V|q", "w||"}));
}

}  // namespace
}  // namespace gantry_core::providers::openai
