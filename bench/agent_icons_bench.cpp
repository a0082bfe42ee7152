// The agents' icon search: `find_icons` for a two-word query over the whole built-in index (goal:
// median under 2 ms), beside a bare scan that only splits the 1,512 names at "-" and compares
// the words, and the first decode of the embedded index, which the first search pays.
//
//   build/ci/bench/bench_host --benchmark_filter=icon
//
// `first_icon_index` runs first and once: it is the process's first call of icon_index().
// The counters: `ms` (mean per search or decode) and `ratio_to_bare_scan`.
#include <benchmark/benchmark.h>

#include <chrono>

#include "agent/icons/index.h"
#include "agent/icons/search.h"

namespace {

using corvella::agent::find_icons;
using corvella::agent::icon_index;

constexpr std::string_view two_words = "bar chart";

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The least a search must do: every name split at "-", each part compared with each word.
std::size_t bare_scan(const corvella::agent::IconIndex& index) {
  constexpr std::string_view words[] = {"bar", "chart"};
  std::size_t hits = 0;
  for (const auto& icon : index.icons) {
    std::string_view name = icon.name;
    for (;;) {
      const std::size_t dash = name.find('-');
      const std::string_view part = name.substr(0, dash);
      for (std::string_view word : words)
        hits += part == word;
      if (dash == std::string_view::npos) break;
      name.remove_prefix(dash + 1);
    }
  }
  return hits;
}

double bare_scan_seconds() {
  static const double seconds = [] {
    const auto& index = icon_index();
    constexpr int rounds = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
      benchmark::DoNotOptimize(bare_scan(index));
    return seconds_since(start) / rounds;
  }();
  return seconds;
}

void first_icon_index(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(&icon_index());
    state.counters["ms"] = seconds_since(start) * 1e3;
  }
  state.counters["icons"] = static_cast<double>(icon_index().icons.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(corvella::agent::builtin_icon_text().size()));
}

void decode_icon_index(benchmark::State& state) {
  const std::string_view text = corvella::agent::builtin_icon_text();
  for (auto _ : state) {
    auto decoded = corvella::agent::load_icon_index(text);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void find_icons_two_words(benchmark::State& state) {
  const double bare = bare_scan_seconds();
  double spent = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto found = find_icons(two_words, 10);
    benchmark::DoNotOptimize(found);
    spent += seconds_since(start);
  }
  const double mean = spent / static_cast<double>(state.iterations());
  state.counters["ms"] = mean * 1e3;
  state.counters["ratio_to_bare_scan"] = mean / bare;
}

void bare_name_scan(benchmark::State& state) {
  const auto& index = icon_index();
  for (auto _ : state)
    benchmark::DoNotOptimize(bare_scan(index));
}

BENCHMARK(first_icon_index)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_icon_index)->Unit(benchmark::kMillisecond);
BENCHMARK(find_icons_two_words)->Repetitions(9)->Unit(benchmark::kMillisecond);
BENCHMARK(bare_name_scan)->Unit(benchmark::kMicrosecond);

}  // namespace
