// One chart's complete clipboard package (chart part, worksheet, workbook, drawing, both ZIP
// archives) for a 4-series x 12-category clustered chart, beside the compression floor: zlib's
// deflate at level 6 over the same entry bytes (the package's parts and the workbook's parts).
#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "chart/chart_part.h"
#include "chart/layout.h"
#include "chart/package.h"
#include "chart_samples.h"

namespace {

using bench_support::clustered_data;

// The 360 x 216 size is the one the benchmarks below pass to write_chart_package, so the plot and
// the package agree on the chart's extent.
chart::ChartPlot clustered_plot(const chart::ChartData& data) {
  return chart::layout_with_other(data, bench_support::sample_theme, chart::Style{},
                                  chart::LayoutSizes{360, 216, 10});
}

// Unpacks each entry of a ZIP archive held in memory, in index order, and returns the uncompressed
// contents without their names. An archive with no entries gives an empty vector.
std::vector<std::string> entries_of(std::string_view bytes) {
  std::vector<std::string> out;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer; it reads straight from `bytes`, which must
  // therefore stay alive until the archive is discarded.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    std::string data;
    char chunk[8192];
    // zip_fread gives 0 at the end of the entry and -1 on an error, and either one ends the loop.
    for (zip_int64_t n; (n = zip_fread(file, chunk, sizeof chunk)) > 0;) {
      data.append(chunk, static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    out.push_back(std::move(data));
  }
  // Closes the archive without writing anything back; the opened archive owns the source, so this
  // releases both.
  zip_discard(archive);
  return out;
}

void chart_package_clustered_4x12(benchmark::State& state) {
  const chart::ChartData data = clustered_data();
  const chart::ChartPlot plot = clustered_plot(data);
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = chart::write_chart_package(data, plot, 360, 216);
    size = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["package_bytes"] = static_cast<double>(size);
}
BENCHMARK(chart_package_clustered_4x12)->Unit(benchmark::kMicrosecond);

// The parts of that time: the chart part text alone, and the worksheet with its workbook.
void chart_part_text_4x12(benchmark::State& state) {
  const chart::ChartData data = clustered_data();
  const chart::ChartPlot plot = clustered_plot(data);
  // Built before the loop, so the time covers the chart part's text and not the sheet cells.
  const chart::SheetCells sheet = chart::build_sheet_cells(data, plot);
  for (auto _ : state)
    benchmark::DoNotOptimize(chart::write_chart_part(data, plot, sheet));
}
BENCHMARK(chart_part_text_4x12)->Unit(benchmark::kMicrosecond);

void workbook_4x12(benchmark::State& state) {
  const chart::ChartData data = clustered_data();
  const chart::ChartPlot plot = clustered_plot(data);
  for (auto _ : state) {
    // Here the sheet cells are built inside the loop, so their cost counts towards the workbook's
    // time.
    benchmark::DoNotOptimize(chart::write_workbook(chart::build_sheet_cells(data, plot).rows));
  }
}
BENCHMARK(workbook_4x12)->Unit(benchmark::kMicrosecond);

// The floor: raw deflate at level 6 of every text the package writer compresses.
void zlib_deflate6_same_entries(benchmark::State& state) {
  const chart::ChartData data = clustered_data();
  const auto package = *chart::write_chart_package(data, clustered_plot(data), 360, 216);
  std::vector<std::string> texts;
  for (auto& entry : entries_of(package)) {
    // "PK" opens a ZIP's local file header, so such an entry is itself an archive: its parts are
    // taken in its place, and their text is counted uncompressed.
    if (entry.starts_with("PK")) {
      for (auto& inner : entries_of(entry))
        texts.push_back(std::move(inner));
    } else {
      texts.push_back(std::move(entry));
    }
  }
  // One 1 MiB buffer, allocated outside the timing and overwritten by each text; the single
  // deflate call below finishes a text only if its output fits here.
  std::vector<unsigned char> out(1 << 20);
  std::size_t total = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the bytes of one pass and not a sum over
    // iterations.
    total = 0;
    for (const auto& text : texts) {
      z_stream stream{};
      // Negative window bits select raw deflate with a 32 KB window and no zlib header or
      // checksum, the form ZIP entries hold. Setup and teardown per text are part of the measured
      // time.
      deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
      stream.avail_in = static_cast<uInt>(text.size());
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, Z_FINISH);
      total += stream.total_out;
      deflateEnd(&stream);
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["deflated_bytes"] = static_cast<double>(total);
  state.counters["entries"] = static_cast<double>(texts.size());
}
BENCHMARK(zlib_deflate6_same_entries)->Unit(benchmark::kMicrosecond);

}  // namespace
