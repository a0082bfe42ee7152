// Write and read of a fully populated stored chart record (every field of every record set),
// the text that travels in a chart shape's tag each time the chart is rewritten or selected.
// Goal: a round trip under 20 microseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "../shared/chart/tests/support.h"
#include "chart/model.h"

namespace {

// Every field set, each list holding one entry: the record of a chart with one choice of each
// sort (about 1.2 KB of text; the fully populated record below holds every annotation and
// element kind and writes about 2.8 KB).
chart::Tag one_of_each_tag() {
  chart::Tag tag = chart::testing::populated_tag();
  chart::Style& s = tag.style;
  s.colors.resize(1);
  s.annotations.resize(1);
  s.moved.resize(1);
  s.formats.erase(s.formats.begin());  // keep the entry with a fully set format
  s.formats.resize(1);
  s.typed.resize(1);
  tag.totals.resize(1);
  tag.names.resize(1);
  return tag;
}

void round_trip(benchmark::State& state, const chart::Tag& tag) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = chart::write_tag(tag);
    auto read = chart::parse_tag(text);
    benchmark::DoNotOptimize(read);
    bytes += text.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void tag_round_trip(benchmark::State& state) {
  round_trip(state, chart::testing::populated_tag());
}
BENCHMARK(tag_round_trip);

void tag_round_trip_one_of_each(benchmark::State& state) {
  round_trip(state, one_of_each_tag());
}
BENCHMARK(tag_round_trip_one_of_each);

void tag_write(benchmark::State& state) {
  const chart::Tag tag = chart::testing::populated_tag();
  for (auto _ : state)
    benchmark::DoNotOptimize(chart::write_tag(tag));
}
BENCHMARK(tag_write);

void tag_read(benchmark::State& state) {
  const std::string text = chart::write_tag(chart::testing::populated_tag());
  for (auto _ : state)
    benchmark::DoNotOptimize(chart::parse_tag(text));
}
BENCHMARK(tag_read);

void part_tag_round_trip(benchmark::State& state) {
  const chart::PartTag part = chart::testing::populated_part_tag();
  for (auto _ : state) {
    auto text = chart::write_part_tag(part);
    benchmark::DoNotOptimize(chart::parse_part_tag(*text));
  }
}
BENCHMARK(part_tag_round_trip);

}  // namespace
