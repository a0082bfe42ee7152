// Inserting the clustered sample chart from the ribbon's gallery in the simulated program: the
// add-in's OnChart called by name (slide setup, box, theme, layout, package, tag, clipboard
// paste, frame) beside the package writing alone for the same chart and box. The difference is
// the program's share: the paste, the tags, the frame and the object-model calls.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include <chart/facts.h>
#include <chart/layout.h>
#include <chart/package.h>
#include <hostsim/addin_loader.h>
#include <hostsim/host.h>
#include <hostsim/ribbon.h>

namespace {

namespace fs = std::filesystem;

// One program with the add-in loaded and its ribbon, for the whole run (the benchmark body runs
// several times; the add-in connects once, as in the program).
struct Program {
  fs::path profile =
      fs::temp_directory_path() / ("corvella-gallery-bench-" + std::to_string(::getpid()));
  hostsim::Host host;
  hostsim::Slide* slide = nullptr;
  std::unique_ptr<hostsim::LoadedAddin> addin;
  std::unique_ptr<hostsim::Ribbon> ribbon;
  std::string error;

  Program() {
    // Connecting starts the update check and the account renewal: the service stays on this
    // computer, at a closed port, unless the caller names one.
    ::setenv("CORVELLA_SERVICE_URL", "http://127.0.0.1:1", 0);
    hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
    slide = &host.add_slide(deck);
    auto loaded = hostsim::LoadedAddin::load(
        host, hostsim::AddinOptions{.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile});
    if (!loaded) {
      error = loaded.error().message;
      return;
    }
    addin = std::move(*loaded);
    addin->connect();
    auto loaded_ribbon = hostsim::Ribbon::load(addin->com_addin().object.get());
    if (!loaded_ribbon) {
      error = "the ribbon can't be loaded";
      return;
    }
    ribbon = std::move(*loaded_ribbon);
  }
};

Program& program() {
  static Program* one = new Program;  // left to the process's end, as the program keeps it
  return *one;
}

void onchart_clustered(benchmark::State& state) {
  Program& p = program();
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  for (auto _ : state) {
    const HRESULT hr = p.ribbon->call("OnChart", "cvChart_clustered");
    benchmark::DoNotOptimize(hr);
    state.PauseTiming();
    p.slide->shapes.clear();  // the next insertion meets the same blank slide
    state.ResumeTiming();
  }
}
BENCHMARK(onchart_clustered)->Unit(benchmark::kMicrosecond);

// The package alone: the same chart laid out and written for the blank slide's default box.
void package_clustered(benchmark::State& state) {
  const chart::ChartData sample = *chart::gallery_sample("clustered");
  const chart::ThemePalette theme{};
  const chart::LayoutSizes sizes{768, 356.4f, 14};
  for (auto _ : state) {
    const chart::ChartPlot plot = chart::layout_with_other(sample, theme, chart::Style{}, sizes);
    auto package = chart::write_chart_package(sample, plot, sizes.width, sizes.height);
    const std::string tag = chart::write_tag(chart::chart_facts(sample, chart::Style{}));
    benchmark::DoNotOptimize(package);
    benchmark::DoNotOptimize(tag);
  }
}
BENCHMARK(package_clustered)->Unit(benchmark::kMicrosecond);

}  // namespace
