// Text measurement of chart labels: `font_text_width` with the thread's faces already open.
// Goal: under 2 µs per call.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "fonts/fonts.h"

namespace {

// 10,000 label texts of the kinds charts show: values, percentages, categories, a few shaped.
std::vector<std::string> label_texts() {
  std::vector<std::string> texts;
  texts.reserve(10'000);
  for (int i = 0; i < 10'000; ++i) {
    switch (i % 5) {
      case 0:
        texts.push_back(fmt::format("{:.1f}", i * 12.345));
        break;
      case 1:
        texts.push_back(fmt::format("{}%", i % 100));
        break;
      case 2:
        texts.push_back(fmt::format("Q{} {}", i % 4 + 1, 2000 + i % 30));
        break;
      case 3:
        texts.push_back(fmt::format("Region {} revenue", i % 37));
        break;
      default:
        texts.push_back(fmt::format("\u20ac{} Stra\u00dfe", i));
        break;
    }
  }
  return texts;
}

void font_text_width_labels(benchmark::State& state) {
  const auto texts = label_texts();
  for (const auto& text : texts)
    corvella::fonts::font_text_width(text, "Calibri", 10, false);
  for (auto _ : state) {
    for (const auto& text : texts) {
      benchmark::DoNotOptimize(corvella::fonts::font_text_width(text, "Calibri", 10, false));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(texts.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(font_text_width_labels)->Unit(benchmark::kMillisecond);

}  // namespace
