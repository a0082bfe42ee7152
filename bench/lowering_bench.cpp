// Request preparation for a 200-message conversation with tool calls, with a cold lowering
// cache (a fresh one each time) and a warm one (the connection's cache after the same history),
// beside encoding the same messages with the messages' JSON encoder. Each preparation reports
// its time as a multiple of the encoding's, measured in the same run (`x_encoding`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "gantry/core/completion/message_json.h"
#include "gantry/core/driver/history/prepare.h"
#include "sample_conversation.h"

namespace {

namespace message = gantry_core::completion::message;
namespace history = gantry_core::completion::history;
using gantry_core::completion::CompletionRequest;
using message::Message;

using bench_conversation::words;

std::vector<Message> conversation() {
  std::mt19937_64 rng(8);
  std::vector<Message> messages;
  messages.push_back(Message::system(words(rng, 120)));
  std::size_t call = 0;
  while (messages.size() < 198) {
    bench_conversation::append_tool_round(rng, call, messages);
    if (messages.size() >= 198) break;  // 200 messages, ending with the last results
    // The model answers the results in text before the user speaks again.
    message::AssistantMessage answer;
    answer.content.push_back(message::Text{words(rng, 50), {}, {}});
    answer.origin = message::Origin{"openai.chat", "openrouter", "model-x", {}, {}, {}};
    messages.push_back(Message::assistant(std::move(answer)));
  }
  return messages;
}

const std::vector<Message>& messages() {
  static const std::vector<Message> list = conversation();
  return list;
}

// The wire the replies came from.
class BenchWire final : public gantry_core::driver::WireModel {
 public:
  bool debug_text(std::string& out) const override {
    out += "Bench";
    return true;
  }
  std::string_view wire_name() const override { return "openai.chat"; }
  std::string_view provider_id() const override { return "openrouter"; }
  std::string_view model_id() const override { return "model-x"; }
  gantry_core::driver::ModelTraits model_traits(std::string_view) const override {
    return {1, 0, 0, 1, 1};
  }
  gantry_core::completion::Mapping map_option(gantry_core::completion::OptionKind,
                                              const CompletionRequest&) const override {
    return gantry_core::completion::Mapping::nothing();
  }
  const gantry_core::catalog::ModelFacts& facts() const override { return facts_; }
  bool accepts_part(const message::UserContent&) const override { return true; }
  std::string_view call_id_pointer() const override { return "/id"; }

 private:
  gantry_core::catalog::ModelFacts facts_;
};

CompletionRequest request() {
  static const std::vector<std::shared_ptr<const Message>> shared = [] {
    std::vector<std::shared_ptr<const Message>> out;
    for (const auto& m : messages())
      out.push_back(std::make_shared<const Message>(m));
    return out;
  }();
  CompletionRequest r;
  r.messages = shared;
  r.model = "model-x";
  auto tool = std::make_shared<gantry_core::completion::ToolDefinition>();
  tool->name = "edit_shape";
  tool->parameters = json::Value::object();
  r.tools.push_back(std::move(tool));
  return r;
}

std::size_t encode_all() {
  std::size_t bytes = 0;
  for (const auto& m : messages())
    bytes += message::message_json(m).size();
  return bytes;
}

// Nanoseconds per encoding of the whole conversation, measured here in this run: the best of a
// few batches, so that a slow first batch does not flatter the ratios.
double encoding_ns() {
  static const double ns = [] {
    double best = 0;
    for (int batch = 0; batch < 8; ++batch) {
      const int rounds = 50;
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(encode_all());
      std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
      const double per_round = took.count() / rounds;
      if (batch == 0 || per_round < best) best = per_round;
    }
    return best;
  }();
  return ns;
}

template <class Body>
void timed(benchmark::State& state, Body body) {
  const double baseline = encoding_ns();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    body();
  std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  state.counters["x_encoding"] = took.count() / static_cast<double>(state.iterations()) / baseline;
}

void messages_json_encode(benchmark::State& state) {
  timed(state, [] { benchmark::DoNotOptimize(encode_all()); });
}

void prepare_request_cold(benchmark::State& state) {
  BenchWire wire;
  gantry_core::driver::WireContext context;
  context.provider_id = wire.provider_id();
  context.wire = &wire;
  context.model_id = wire.model_id();
  timed(state, [&] {
    context.history_cache = std::make_shared<history::SharedLoweringCache>();
    auto prepared = history::prepare_request(request(), context);
    benchmark::DoNotOptimize(prepared);
  });
}

void prepare_request_warm(benchmark::State& state) {
  BenchWire wire;
  gantry_core::driver::WireContext context;
  context.provider_id = wire.provider_id();
  context.wire = &wire;
  context.model_id = wire.model_id();
  context.history_cache = std::make_shared<history::SharedLoweringCache>();
  if (!history::prepare_request(request(), context)) state.SkipWithError("preparation failed");
  timed(state, [&] {
    auto prepared = history::prepare_request(request(), context);
    benchmark::DoNotOptimize(prepared);
  });
}

}  // namespace

BENCHMARK(messages_json_encode);
BENCHMARK(prepare_request_cold);
BENCHMARK(prepare_request_warm);
