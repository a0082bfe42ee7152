// One chart command end to end over the in-memory host (read back, sync, apply, compare, lay
// out, build, paste) on a 4-series x 12-category clustered chart, beside the package build alone
// for the same chart: the interpreter's share is the ratio of the two medians. And the same Gap
// refused on a chart whose workbook is a 100 MB data export (past the 64 MiB a part may hold):
// the refusal's time and the process's peak resident memory through the refusals (`peak_mib`,
// VmHWM reset once the package is made; `held_mib`: the process as they begin, the host's copy
// of the 100 MB package among it; goal: under 2 s and 300 MB).
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "chart/build.h"
#include "chart/facts.h"
#include "chart/interpreter.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/package.h"
#include "chart/testing/fake_host.h"
#include "chart_samples.h"

namespace {

using bench_support::clustered_data;

constexpr chart::ChartId first_id = 7;

struct Slide {
  chart::testing::FakeHost host;
  chart::ChartData data = clustered_data();
  chart::ChartId id = first_id;

  Slide() {
    chart::reset_theme_font_cache_for_testing();
    host.add_chart(id, data, {100, 80, 480, 300},
                   chart::write_tag(chart::chart_facts(data, chart::Style{})));
  }
  // Keeps the fake slide from growing: one chart and no kept packages or log lines.
  void settle(chart::ChartId now) {
    id = now;
    host.pasted.clear();
    host.log.clear();
    host.drawn.clear();
  }
};

void BM_ApplyChartCommandGap(benchmark::State& state) {
  Slide slide;
  for (auto _ : state) {
    auto applied = chart::apply_chart_command(slide.host, static_cast<std::uint32_t>(slide.id),
                                              chart::ChartCommand{chart::ChartCommand::Gap{150}});
    if (!applied) {
      state.SkipWithError(applied.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(applied->chart);
    slide.settle(static_cast<chart::ChartId>(applied->shape));
  }
}
BENCHMARK(BM_ApplyChartCommandGap)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

void BM_BuildChartPackage(benchmark::State& state) {
  Slide slide;
  chart::Style style;
  style.gap = 150;
  const chart::Tag tag = chart::chart_facts(slide.data, style);
  for (auto _ : state) {
    auto built =
        chart::build_chart_package(slide.host, slide.id, slide.data, tag, std::nullopt, nullptr);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      break;
    }
    slide.settle(*built);
  }
}
BENCHMARK(BM_BuildChartPackage)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

// The entries of a ZIP archive, in order; none where libzip can't open it.
std::vector<std::pair<std::string, std::string>> unzipped(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, nullptr);
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, nullptr) : nullptr;
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string data;
    if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
      char chunk[16384];
      for (zip_int64_t n; (n = zip_fread(file, chunk, sizeof chunk)) > 0;)
        data.append(chunk, static_cast<std::size_t>(n));
      zip_fclose(file);
    }
    out.emplace_back(stat.name, std::move(data));
  }
  zip_discard(archive);
  return out;
}

// The entries stored (not deflated) in a ZIP archive; "" where libzip refuses them.
std::string stored(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  if (buffer == nullptr) return {};
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  if (archive == nullptr) return {};
  for (const auto& [name, data] : entries) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
      if (index < 0) zip_source_free(source);
      zip_discard(archive);
      return {};
    }
  }
  if (zip_close(archive) != 0 || zip_source_open(buffer) != 0) return {};
  std::string out;
  char chunk[65536];
  for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
    out.append(chunk, static_cast<std::size_t>(n));
  zip_source_close(buffer);
  return out;
}

// A line of the process's status (`VmHWM:`, its peak resident memory; `VmRSS:`) in MiB.
double status_mib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}
double peak_mib() {
  return status_mib("VmHWM:");
}
double resident_mib() {
  return status_mib("VmRSS:");
}

void BM_RefusedHundredMegabyteWorkbook(benchmark::State& state) {
  Slide slide;
  const chart::ChartPlot plot = chart::layout_with_other(
      slide.data, slide.host.colors, chart::Style{}, chart::chart_metrics(slide.host, 480, 300));
  auto written = chart::write_chart_package(slide.data, plot, 480, 300);
  std::vector<std::pair<std::string, std::string>> entries;
  if (written) entries = unzipped(*written);
  for (auto& [name, data] : entries) {
    if (name.find("/embeddings/") == std::string::npos) continue;
    // The program's sheet, then a data export's 100 MB of numbers that don't compress.
    auto book = unzipped(data);
    std::mt19937_64 noise(5);
    std::string block(100u << 20, '\0');
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
      const std::uint64_t word = noise();
      std::memcpy(block.data() + i, &word, 8);
    }
    book.emplace_back("xl/media/export.bin", std::move(block));
    data = stored(book);
  }
  std::string package = stored(entries);
  if (package.size() < (100u << 20)) {
    state.SkipWithError("the 100 MB package couldn't be made");
    return;
  }
  slide.host.copied_packages[slide.id] = chart::Bytes(package.begin(), package.end());
  // The making's memory let go, the peak counts from the host's copy alone (VmHWM reset).
  std::string().swap(package);
  entries.clear();
  entries.shrink_to_fit();
  std::ofstream("/proc/self/clear_refs") << "5";
  state.counters["held_mib"] = resident_mib();
  for (auto _ : state) {
    auto applied = chart::apply_chart_command(slide.host, static_cast<std::uint32_t>(slide.id),
                                              chart::ChartCommand{chart::ChartCommand::Gap{120}});
    if (applied) {
      state.SkipWithError("the 100 MB workbook was written");
      break;
    }
    benchmark::DoNotOptimize(applied.error());
    slide.settle(slide.id);
  }
  state.counters["peak_mib"] = peak_mib();
}
BENCHMARK(BM_RefusedHundredMegabyteWorkbook)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
