// Loading the built-in catalog text against a plain nlohmann::json::parse of the same text, in
// one run. The goal: the load within twice the plain parse, and under 10 ms. The counters give
// the ratio to the plain parse measured in the same process.
#include <benchmark/benchmark.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "gantry/core/catalog/catalog.h"

namespace {

namespace catalog = gantry_core::catalog;

// Mean seconds of one plain parse, measured once for the ratio counter.
double plain_parse_seconds() {
  static const double seconds = [] {
    const std::string_view text = catalog::builtin_catalog_text();
    constexpr int rounds = 50;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
      auto value = nlohmann::ordered_json::parse(text);
      benchmark::DoNotOptimize(value);
    }
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / rounds;
  }();
  return seconds;
}

void load_builtin(benchmark::State& state) {
  const std::string_view text = catalog::builtin_catalog_text();
  const double plain = plain_parse_seconds();
  double spent = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto loaded = catalog::load_builtin_catalog(text);
    benchmark::DoNotOptimize(loaded);
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double mean = spent / static_cast<double>(state.iterations());
  state.counters["ms"] = mean * 1e3;
  state.counters["ratio_to_plain_parse"] = mean / plain;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void nlohmann_parse(benchmark::State& state) {
  const std::string_view text = catalog::builtin_catalog_text();
  for (auto _ : state) {
    auto value = nlohmann::ordered_json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(load_builtin)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);

}  // namespace
