// Reading a streamed reply of 100,000 events from memory, per wire: the
// server-sent-event bytes go through the frame decoder in 16 KiB reads and each frame through
// the wire's reader as the driver's pump drives it (decode, fold into the whole-reply record,
// handle into the reply under assembly), until the reply is finished and its whole-reply object
// rebuilt. Beside each, lib/json parsing the same data payloads alone: the wire's cost over
// plain JSON reading is the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/driver/reply_stream.h"
#include "gantry/core/providers/anthropic/reader.h"
#include "gantry/core/providers/gemini/reader.h"
#include "gantry/core/providers/openai/responses_api/streaming.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"
#include "gantry/http/event_stream.h"
#include "json/json.h"

namespace {

using gantry_core::driver::Decoded;
using gantry_core::driver::ReplyReader;

constexpr std::size_t chunk_count = 100'000;
constexpr std::size_t read_size = 16 * 1024;

std::string sse(std::string_view payload) {
  std::string out = "data: ";
  out += payload;
  out += "\n\n";
  return out;
}

std::string word(std::size_t i) {
  return "word" + std::to_string(i % 97) + " ";
}

// A Chat reply: the first tenth reasoning, the rest text, then the finish, usage and "[DONE]".
std::string chat_stream() {
  std::string out;
  const std::string head = R"({"id":"chatcmpl-b","object":"chat.completion.chunk","created":1,)"
                           R"("model":"m-1","choices":[{"index":0,"delta":{)";
  const std::size_t deltas = chunk_count - 3;
  for (std::size_t i = 0; i < deltas; ++i) {
    const char* field = i < deltas / 10 ? "reasoning_content" : "content";
    out += sse(head + "\"" + field + "\":\"" + word(i) + "\"},\"finish_reason\":null}]}");
  }
  out += sse(head + R"(},"finish_reason":"stop"}]})");
  out += sse(R"({"id":"chatcmpl-b","object":"chat.completion.chunk","created":1,"model":"m-1",)"
             R"("choices":[],"usage":{"prompt_tokens":9,"completion_tokens":99997}})");
  out += sse("[DONE]");
  return out;
}

// A Responses reply: created, one message item with its part, the text deltas, and its end.
std::string responses_stream() {
  std::string out;
  out += sse(R"({"type":"response.created","response":{"id":"resp_b","status":"in_progress",)"
             R"("model":"m-1","output":[]}})");
  out += sse(R"({"type":"response.output_item.added","output_index":0,"item":{"id":"msg_b",)"
             R"("type":"message","role":"assistant","content":[]}})");
  out += sse(R"({"type":"response.content_part.added","item_id":"msg_b","output_index":0,)"
             R"("content_index":0,"part":{"type":"output_text","text":"","annotations":[]}})");
  const std::size_t deltas = chunk_count - 5;
  for (std::size_t i = 0; i < deltas; ++i) {
    out += sse(R"({"type":"response.output_text.delta","item_id":"msg_b","output_index":0,)"
               R"("content_index":0,"delta":")" +
               word(i) + "\"}");
  }
  out += sse(R"({"type":"response.output_item.done","output_index":0,"item":{"id":"msg_b",)"
             R"("type":"message","role":"assistant","status":"completed","content":[]}})");
  out += sse(R"({"type":"response.completed","response":{"id":"resp_b","status":"completed",)"
             R"("model":"m-1","usage":{"input_tokens":9,"output_tokens":99995}}})");
  return out;
}

// A Messages reply: the start, one text block of deltas, its stop, the end with its usage.
std::string messages_stream() {
  std::string out;
  out += sse(
      R"({"type":"message_start","message":{"id":"msg_b","type":"message","role":)"
      R"("assistant","content":[],"model":"m-1","usage":{"input_tokens":9,"output_tokens":1}}})");
  out +=
      sse(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
  const std::size_t deltas = chunk_count - 5;
  for (std::size_t i = 0; i < deltas; ++i) {
    out += sse(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
               word(i) + "\"}}");
  }
  out += sse(R"({"type":"content_block_stop","index":0})");
  out += sse(R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},)"
             R"("usage":{"output_tokens":99995}})");
  out += sse(R"({"type":"message_stop"})");
  return out;
}

// A generateContent reply: one chunk per part, the first tenth thoughts, the rest text; the last
// chunk with the finish reason and usage. The reply ends with the body.
std::string gemini_stream() {
  std::string out;
  const std::size_t parts = chunk_count - 1;
  for (std::size_t i = 0; i < parts; ++i) {
    const char* thought = i < parts / 10 ? R"(,"thought":true)" : "";
    out += sse(R"({"candidates":[{"content":{"parts":[{"text":")" + word(i) + "\"" + thought +
               R"(}],"role":"model"},"index":0}],"modelVersion":"m-1","responseId":"r-b"})");
  }
  out += sse(R"({"candidates":[{"content":{"parts":[{"text":"end"}],"role":"model"},)"
             R"("finishReason":"STOP","index":0}],"usageMetadata":{"promptTokenCount":9,)"
             R"("candidatesTokenCount":99999},"modelVersion":"m-1","responseId":"r-b"})");
  return out;
}

// Reads the stream as the pump does; the number of frames read.
std::size_t read_reply(std::string_view stream, ReplyReader& reader,
                       gantry_core::completion::SharedReply& shared) {
  auto decoder = *gantry_http::FrameDecoder::for_framing(0);
  std::vector<gantry_http::BodyRecord> frames;
  std::size_t read = 0;
  reader.open_accumulator();
  for (std::size_t at = 0; at < stream.size(); at += read_size) {
    frames.clear();
    decoder.feed(stream.substr(at, read_size), frames);
    for (auto& frame : frames) {
      ++read;
      Decoded decoded = reader.decode(frame);
      auto* event = std::get_if<Decoded::Event>(&decoded.value);
      if (event == nullptr) throw std::runtime_error("a frame the reader did not take");
      reader.fold(event->event);
      auto handled = reader.handle(std::move(event->event), shared);
      if (!handled) throw std::runtime_error(handled.error().text());
      if (*handled) {
        if (!reader.reply_object()) throw std::runtime_error("no whole-reply object");
        return read;
      }
    }
  }
  if (auto ended = reader.end_of_body(shared)) {
    if (!*ended) throw std::runtime_error(ended->error().text());
    if (**ended && reader.reply_object()) return read;
  }
  throw std::runtime_error("the reply never ended");
}

template <class MakeReader>
void read_wire(benchmark::State& state, const std::string& stream, MakeReader make_reader) {
  std::size_t frames = 0;
  for (auto _ : state) {
    gantry_core::completion::SharedReply shared;
    auto reader = make_reader();
    frames = read_reply(stream, *reader, shared);
    benchmark::DoNotOptimize(shared.state.queue.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// The same data payloads parsed alone, "[DONE]" left out.
void parse_payloads(benchmark::State& state, const std::string& stream) {
  std::vector<std::string> payloads;
  for (auto& record : gantry_http::split_body_records(0, stream)) {
    if (record.bytes != "[DONE]") payloads.push_back(std::move(record.bytes));
  }
  for (auto _ : state) {
    for (const auto& payload : payloads) {
      auto value = json::parse(payload);
      if (!value) throw std::runtime_error("a payload that is not JSON");
      benchmark::DoNotOptimize(value->size());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * payloads.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

const std::string& chat_text() {
  static const std::string text = chat_stream();
  return text;
}
const std::string& responses_text() {
  static const std::string text = responses_stream();
  return text;
}

const std::string& messages_text() {
  static const std::string text = messages_stream();
  return text;
}

void BM_ChatWireRead(benchmark::State& state) {
  read_wire(state, chat_text(),
            [] { return gantry_core::providers::openai::make_chat_reader({}); });
}
void BM_ChatPayloadsJsonOnly(benchmark::State& state) {
  parse_payloads(state, chat_text());
}
void BM_ResponsesWireRead(benchmark::State& state) {
  read_wire(state, responses_text(),
            [] { return gantry_core::providers::openai::make_responses_reader(); });
}
void BM_ResponsesPayloadsJsonOnly(benchmark::State& state) {
  parse_payloads(state, responses_text());
}

const std::string& gemini_text() {
  static const std::string text = gemini_stream();
  return text;
}

void BM_GeminiWireRead(benchmark::State& state) {
  read_wire(state, gemini_text(),
            [] { return gantry_core::providers::gemini::make_gemini_reader(); });
}
void BM_GeminiPayloadsJsonOnly(benchmark::State& state) {
  parse_payloads(state, gemini_text());
}

void BM_MessagesWireRead(benchmark::State& state) {
  read_wire(state, messages_text(), [] {
    return gantry_core::providers::anthropic::make_messages_reader(
        gantry_core::providers::anthropic::Messages{}, true);
  });
}
void BM_MessagesPayloadsJsonOnly(benchmark::State& state) {
  parse_payloads(state, messages_text());
}

BENCHMARK(BM_ChatWireRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatPayloadsJsonOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponsesWireRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResponsesPayloadsJsonOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagesWireRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagesPayloadsJsonOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiWireRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeminiPayloadsJsonOnly)->Unit(benchmark::kMillisecond);

}  // namespace
