// Saved decks: saving and reopening a 50-slide deck of 20 shapes per slide (goal: under 50 ms
// each way), beside zipping and unzipping the same part bytes alone with libzip in the same run.
// The `model_share` counter is the part of a save (or an open) that is not the zip's own work.
#include <benchmark/benchmark.h>

#include <chrono>

#include <fmt/format.h>

#include "../hostsim/src/pptx_package.h"
#include "hostsim/host.h"
#include "hostsim/pptx.h"

namespace {

using hostsim::pptx_detail::ZipEntry;

// One in-memory deck is built once, written to bytes and unzipped into parts, and the four
// benchmarks below work from those three forms. Saving starts from the live presentation and
// opening from the bytes, while the zip baselines take the parts or the bytes, so both sides of a
// comparison handle the same content. After its timed loop, each deck benchmark times both sides
// again to derive its share counter.
struct Deck {
  Deck() {
    auto& p = host.new_presentation("Bench.pptx");
    for (int s = 0; s < 50; ++s) {
      auto& slide = host.add_slide(p);
      slide.tags.set("SECTION", fmt::format("part {}", s / 10));
      for (int k = 0; k < 20; ++k) {
        hostsim::ShapeSpec spec;
        spec.type = k == 0 ? hostsim::mso::TextBox : hostsim::mso::AutoShape;
        spec.auto_shape_type =
            k % 3 == 0 ? hostsim::mso::ShapeRoundedRectangle : hostsim::mso::ShapeRectangle;
        // Five columns by four rows, with 20 between neighbours: k = 7 lands at left 380, top 160.
        spec.left = static_cast<float>(20 + (k % 5) * 180);
        spec.top = static_cast<float>(40 + (k / 5) * 120);
        spec.width = 160;
        spec.height = 100;
        spec.text = fmt::format("Slide {} shape {}: a line of text", s + 1, k + 1);
        auto& shape = host.add_shape(slide, spec);
        // Every fourth shape is tagged, five per slide, so k = 8 on the first slide gets "0-8".
        if (k % 4 == 0) shape.tags.set("CORVELLA.ID", fmt::format("{}-{}", s, k));
      }
    }
    deck = &p;
    bytes = *hostsim::pptx::write(p);
    parts = *hostsim::pptx_detail::unzip_entries(bytes);
  }
  // Owns the presentation that `deck` points into, so the pointer is good only while this host
  // lives.
  hostsim::Host host;
  hostsim::Presentation* deck = nullptr;
  std::string bytes;
  std::vector<ZipEntry> parts;
};

Deck& deck() {
  // Built on the first call; callers fetch it before their timed loop, which keeps the building
  // out of the figures.
  static Deck d;
  return d;
}

// Mean wall-clock time of `runs` back-to-back calls, so one slow call raises the result; `runs`
// must be above zero.
template <class F>
double seconds_per_run(F&& f, int runs) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void save_50_slides(benchmark::State& state) {
  Deck& d = deck();
  for (auto _ : state) {
    auto bytes = hostsim::pptx::write(*d.deck);
    benchmark::DoNotOptimize(bytes);
  }
  double save =
      seconds_per_run([&] { benchmark::DoNotOptimize(hostsim::pptx::write(*d.deck)); }, 5);
  double zip = seconds_per_run(
      [&] { benchmark::DoNotOptimize(hostsim::pptx_detail::zip_entries(d.parts)); }, 5);
  state.counters["file_kib"] = static_cast<double>(d.bytes.size()) / 1024;
  // A save of 40 ms with 30 ms of zipping gives 0.25; timing noise can push it below zero.
  state.counters["model_share"] = 1 - zip / save;
}
BENCHMARK(save_50_slides)->Unit(benchmark::kMillisecond);

void zip_the_same_parts(benchmark::State& state) {
  Deck& d = deck();
  for (auto _ : state) {
    auto bytes = hostsim::pptx_detail::zip_entries(d.parts);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(zip_the_same_parts)->Unit(benchmark::kMillisecond);

void open_50_slides(benchmark::State& state) {
  Deck& d = deck();
  for (auto _ : state) {
    auto p = hostsim::pptx::read(d.bytes);
    benchmark::DoNotOptimize(p);
  }
  // Both means come from the same five-run helper, outside the benchmark's own timing, so their
  // ratio compares like with like.
  double open = seconds_per_run([&] { benchmark::DoNotOptimize(hostsim::pptx::read(d.bytes)); }, 5);
  double unzip = seconds_per_run(
      [&] { benchmark::DoNotOptimize(hostsim::pptx_detail::unzip_entries(d.bytes)); }, 5);
  state.counters["model_share"] = 1 - unzip / open;
}
BENCHMARK(open_50_slides)->Unit(benchmark::kMillisecond);

void unzip_the_same_parts(benchmark::State& state) {
  Deck& d = deck();
  for (auto _ : state) {
    auto parts = hostsim::pptx_detail::unzip_entries(d.bytes);
    benchmark::DoNotOptimize(parts);
  }
}
BENCHMARK(unzip_the_same_parts)->Unit(benchmark::kMillisecond);

}  // namespace
