// Parse and write throughput of a ~1 MB document: the project's strict reader and exact writer
// against plain nlohmann::json::parse and dump. Compare the bytes_per_second columns.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "json/json.h"

namespace {

// Records shaped like the stored forms: objects with short keys, numbers, texts and lists.
const std::string& document() {
  static const std::string text = [] {
    // The fixed seed gives the same sequence of draws on every run, so results can be compared
    // between runs.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    std::string out;
    while (true) {
      nlohmann::ordered_json item;
      // A full 64-bit draw: about half of the ids exceed the signed 64-bit maximum and need an
      // unsigned integer to be kept exactly.
      item["id"] = rng();
      item["kind"] = "stacked100";
      // Here the escape is resolved by the compiler to the letter itself, while the quotes and the
      // newline must be escaped again when written as JSON.
      item["name"] = "Series \u00e9 " + std::to_string(rng() % 1000) + " \"quoted\"\n";
      item["values"] = {real(rng), real(rng), real(rng), 0.5, 2.0, -3};
      // nlohmann turns a braced list into an object when every element is a pair starting with a
      // string; otherwise it is an array, as with 1, 2, 3.
      item["style"] = {{"gap", 150}, {"legend", nullptr}, {"flag", true}, {"colors", {1, 2, 3}}};
      items.push_back(std::move(item));
      // Dumping the whole list just to learn its size is slow, so it is done only at every 256th
      // record.
      if (items.size() % 256 == 0 && items.dump().size() > (1u << 20)) break;
    }
    return items.dump();
  }();
  return text;
}

void parse_ours(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    // The value is destroyed at the end of each iteration, so freeing the tree is timed too, here
    // and in parse_nlohmann.
    auto value = json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parse_nlohmann(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    auto value = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void write_ours(benchmark::State& state) {
  // Parsed once before the loop, so only writing is timed.
  const auto value = *json::parse(document());
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = json::write(value);
    // Throughput is counted from this writer's own output, which need not be as long as the other
    // writer's.
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void write_nlohmann(benchmark::State& state) {
  const auto value = nlohmann::ordered_json::parse(document());
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = value.dump();
    size = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(parse_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(write_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(write_nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
