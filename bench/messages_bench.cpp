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

namespace {

namespace message = gantry_core::completion::message;
using message::Message;

std::string words(std::mt19937_64& rng, std::size_t count) {
  static const char* vocabulary[] = {
      "slide",   "chart",  "revenue", "growth",     "quarter", "the",    "shape", "align", "title",
      "données", "colour", "margin",  "\"quoted\"", "axis",    "legend", "label", "value", "and"};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += i % 17 == 0 ? "\n" : " ";
    out += vocabulary[rng() % std::size(vocabulary)];
  }
  return out;
}

json::Value arguments(std::mt19937_64& rng) {
  json::Value args = json::Value::object();
  args["slide"] = rng() % 40;
  args["shape_id"] = "shape-" + std::to_string(rng() % 10000);
  args["text"] = words(rng, 12);
  args["left"] = static_cast<double>(rng() % 100000) / 100.0;
  args["top"] = static_cast<double>(rng() % 100000) / 100.0;
  args["bold"] = rng() % 2 == 0;
  args["series"] = json::Value::array({1.5, 2.25, -3.0, 4, 1e-3});
  args["style"] = {{"fill", "#1f77b4"}, {"line", nullptr}, {"gap", 150}};
  return args;
}

std::vector<Message> conversation() {
  std::mt19937_64 rng(8);
  std::vector<Message> messages;
  messages.push_back(Message::system(words(rng, 120)));
  std::size_t call = 0;
  while (messages.size() < 200) {
    messages.push_back(Message::user({message::Text{words(rng, 30), {}, {}}}));
    message::AssistantMessage reply;
    reply.content.push_back(
        message::Reasoning{words(rng, 40), false,
                           message::Native{json::Value({{"signature", words(rng, 8)}}), rng(),
                                           std::nullopt, false, std::nullopt}});
    reply.content.push_back(message::Text{words(rng, 50), {}, {}});
    std::vector<message::UserContent> results;
    for (int i = 0; i < 2; ++i) {
      std::string id = "call_" + std::to_string(call++);
      reply.content.push_back(
          message::ToolCall{message::CallId::provider(id),
                            message::ToolFunction{"edit_shape", arguments(rng), {}}, std::nullopt});
      results.push_back(message::ToolResult{
          message::CallId::provider(id),
          "edit_shape",
          {message::Text{words(rng, 20), {}, {}},
           message::Json{json::Value({{"ok", true}, {"shape", arguments(rng)}})}},
          false});
    }
    reply.origin = message::Origin{"openai.chat",
                                   "openrouter",
                                   "model-x",
                                   "model-x-2025",
                                   "gen-" + std::to_string(rng() % 100000),
                                   rng()};
    reply.stop = message::StopReason{message::StopReason::Kind::tool_use, {}};
    messages.push_back(Message::assistant(std::move(reply)));
    messages.push_back(Message::user(std::move(results)));
  }
  messages.resize(200);
  return messages;
}

const std::vector<Message>& messages() {
  static const std::vector<Message> list = conversation();
  return list;
}

// The lines the encoder writes, for the decoders and the nlohmann baseline.
const std::vector<std::string>& lines() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const auto& m : messages())
      out.push_back(message::message_json(m));
    return out;
  }();
  return list;
}

std::int64_t total_bytes() {
  std::int64_t total = 0;
  for (const auto& line : lines())
    total += static_cast<std::int64_t>(line.size() + 1);
  return total;
}

void messages_encode(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const auto& m : messages()) {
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

void messages_decode_general(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : lines()) {
      auto m = message::read_message_text(line);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

void nlohmann_dump(benchmark::State& state) {
  std::vector<nlohmann::ordered_json> values;
  for (const auto& line : lines())
    values.push_back(nlohmann::ordered_json::parse(line));
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const auto& value : values) {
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
      auto value = nlohmann::ordered_json::parse(line);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes());
}

BENCHMARK(messages_encode)->Unit(benchmark::kMicrosecond);
BENCHMARK(nlohmann_dump)->Unit(benchmark::kMicrosecond);
BENCHMARK(messages_decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(messages_decode_general)->Unit(benchmark::kMicrosecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMicrosecond);

}  // namespace
