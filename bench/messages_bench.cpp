// Encode and decode of a 200-message conversation with tool calls, one JSON line per message as
// the memory log keeps it, beside nlohmann's own dump and parse of the same lines. Compare the
// bytes_per_second columns: messages_encode against nlohmann_dump, messages_decode against
// nlohmann_parse.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gantry/core/completion/message_json.h"
#include "gantry/memory/logged_message.h"
#include "sample_conversation.h"

namespace {

namespace message = gantry_core::completion::message;
using message::Message;

using bench_conversation::words;

// The fixed seed repeats the same conversation on each run. Rounds are appended whole and can pass
// 200, so the list is cut back afterwards, which may leave the last round incomplete.
std::vector<Message> encoded_conversation() {
  std::mt19937_64 rng(8);
  std::vector<Message> messages;
  messages.push_back(Message::system(words(rng, 120)));
  std::size_t call = 0;
  while (messages.size() < 200)
    bench_conversation::append_tool_round(rng, call, messages);
  messages.resize(200);
  return messages;
}

// The list is made on the first call and kept, so the encoder and `lines` work on the same
// messages.
const std::vector<Message>& encoded_messages() {
  static const std::vector<Message> list = encoded_conversation();
  return list;
}

// The lines the encoder writes, for the decoders and the nlohmann baseline.
const std::vector<std::string>& lines() {
  // Written with `message_json`, not with the `write_logged_message` that is measured below.
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const auto& m : encoded_messages())
      out.push_back(message::message_json(m));
    return out;
  }();
  return list;
}

// Adds one byte a line for the newline, which the stored lines leave out. All five benchmarks use
// this total, so their rates differ only by time; for the encoder it stands in for the size of its
// own output, which has to match for the rate to be exact.
std::int64_t total_bytes() {
  std::int64_t total = 0;
  for (const auto& line : lines())
    total += static_cast<std::int64_t>(line.size() + 1);
  return total;
}

void messages_encode(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the string's capacity in the usual library implementations, so later
    // iterations write into memory already allocated.
    out.clear();
    for (const auto& m : encoded_messages()) {
      // A new writer for each message, since each line is a JSON document of its own; the newline
      // is added outside the writer.
      json::Writer writer(out);  // one record per line
      gantry_memory::write_logged_message(m, writer);
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

void messages_decode(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : lines()) {
      auto m = gantry_memory::read_logged_message(line);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

// Reads the same lines as `messages_decode` through `read_message_text`, so the gap between the
// two is the difference between the readers.
void messages_decode_general(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : lines()) {
      auto m = message::read_message_text(line);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

// The values are parsed before the loop, leaving only the dump in the timing. `ordered_json` keeps
// members in the order of the line, where the plain type would sort them by key.
void nlohmann_dump(benchmark::State& state) {
  std::vector<nlohmann::ordered_json> values;
  for (const auto& line : lines())
    values.push_back(nlohmann::ordered_json::parse(line));
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const auto& value : values) {
      // `dump` without arguments writes compact JSON and returns a new string, which is then
      // copied into `out`; the encoder is handed `out` directly.
      out += value.dump();
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

void nlohmann_parse(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : lines()) {
      // Bad input would throw here and end the run, as nothing catches it.
      auto value = nlohmann::ordered_json::parse(line);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

// Registered in this order so that each group is reported next to its nlohmann baseline.
BENCHMARK(messages_encode)->Unit(benchmark::kMicrosecond);
BENCHMARK(nlohmann_dump)->Unit(benchmark::kMicrosecond);
BENCHMARK(messages_decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(messages_decode_general)->Unit(benchmark::kMicrosecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMicrosecond);

}  // namespace
