// The template index of a three-master, 30-layout template loaded from the package (built from
// its parts), from its cache file and from the caller's cache in memory, with the ratio of the
// first two. Goals: under 10 µs from memory, under 2 ms from the cache file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "template/index_loader.h"
#include "template_fixture.h"

namespace {

using namespace corvella::templates;

const std::string& sample_template() {
  static const std::string bytes =
      testing::fixture_package({.masters = 3, .layouts = 10, .slides = 20});
  return bytes;
}

struct OpenDeck {
  std::unique_ptr<TemplatePackage> package;
  XmlElement main_root;
};

OpenDeck open_deck() {
  auto package = open_template_package_bytes(sample_template());
  auto root = read_zip_entry(**package, "ppt/presentation.xml");
  return {std::move(*package), std::move(*root)};
}

std::filesystem::path bench_folder() {
  return std::filesystem::temp_directory_path() / ("bench-template-" + std::to_string(::getpid())) /
         "templates";
}

bool load(TemplateIndexCache& cache, OpenDeck& deck) {
  auto index = load_template_index(cache, *deck.package, "ppt/presentation.xml", deck.main_root,
                                   "deck.pptx");
  return index.has_value();
}

// Each load builds the index: no folder, and nothing kept. The package is opened anew outside the
// timing, as its reading budget is one deck's.
void BM_load_from_package(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    OpenDeck deck = open_deck();
    TemplateIndexCache cache;
    state.ResumeTiming();
    if (!load(cache, deck)) state.SkipWithError("the template did not load");
  }
}
BENCHMARK(BM_load_from_package)->Unit(benchmark::kMicrosecond);

void BM_load_from_cache_file(benchmark::State& state) {
  OpenDeck deck = open_deck();
  TemplateIndexCache cache{.folder = bench_folder()};
  if (!load(cache, deck)) state.SkipWithError("the template did not load");
  for (auto _ : state) {
    cache.recent.clear();
    if (!load(cache, deck)) state.SkipWithError("the template did not load");
  }
  std::filesystem::remove_all(bench_folder().parent_path());
}
BENCHMARK(BM_load_from_cache_file)->Unit(benchmark::kMicrosecond);

void BM_load_from_memory(benchmark::State& state) {
  OpenDeck deck = open_deck();
  TemplateIndexCache cache;
  if (!load(cache, deck)) state.SkipWithError("the template did not load");
  for (auto _ : state) {
    if (!load(cache, deck)) state.SkipWithError("the template did not load");
  }
}
BENCHMARK(BM_load_from_memory)->Unit(benchmark::kMicrosecond);

// The two slower paths timed side by side in one run; "package_to_file" is how many times longer
// building the index takes than reading it back.
void BM_package_to_file_ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Clock::duration from_package{};
  Clock::duration from_file{};
  TemplateIndexCache file_cache{.folder = bench_folder()};
  {
    OpenDeck deck = open_deck();
    load(file_cache, deck);
  }
  for (auto _ : state) {
    OpenDeck deck = open_deck();
    TemplateIndexCache building;
    const auto start = Clock::now();
    load(building, deck);
    const auto built = Clock::now();
    file_cache.recent.clear();
    load(file_cache, deck);
    from_file += Clock::now() - built;
    from_package += built - start;
  }
  state.counters["package_to_file"] =
      static_cast<double>(from_package.count()) / static_cast<double>(from_file.count());
  std::filesystem::remove_all(bench_folder().parent_path());
}
BENCHMARK(BM_package_to_file_ratio)->Unit(benchmark::kMicrosecond);

}  // namespace
