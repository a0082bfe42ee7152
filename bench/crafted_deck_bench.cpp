// One data sheet edit written back to the gallery's waterfall and pie charts in the simulated
// program, on a saved deck opened again and on the same deck with its chart part crafted: every
// cache claiming 100,000 points and three cached numbers a NaN, an infinity and a negative
// infinity. The deck is opened before each edit (not measured); the edit reads the chart, writes
// its sheet back (read back, merge with the part the program holds, paste) as the data sheet does.
// The crafted edit should cost about what the saved one does. The opened decks stay open.
// Beside them, `hostsim_app --describe-chart` of the gallery's clustered chart, saved and with
// every cache claiming 100,000 points and holding none (its workbook keeps the data): a run of
// the program each, its peak memory beside it; the crafted deck should cost what the saved does.
// And Gap(120) on the clustered chart through the add-in, saved and with 100,000 rows under its
// table in its workbook. Last, one run each of many operations on the saved clustered chart with
// the add-in: the chart copied and pasted 150 times, and rebuilt by 320 Gap commands; their peak
// memory (goals: under 300 MB and 150 MB) shows whether a pasted or rebuilt chart's memory is
// freed.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <chart/build.h>
#include <chart/copied_cells.h>
#include <chart/facts.h>
#include <chart/layout.h>
#include <chart/package.h>
#include <chart/sheet.h>
#include <chart_host/chart_host.h>
#include <desktop/desktop.h>
#include <hostsim/host.h>
#include <hostsim/pptx.h>
#include <slide_chart/chart_reads.h>
#include <slide_chart/paste.h>

namespace {

namespace fs = std::filesystem;
using corvella::windows::BridgeChartHost;

// The chart part with every point count claiming 100,000 and the first three cached numbers
// made non-finite.
std::string crafted_part(std::string xml) {
  for (std::size_t at = 0; (at = xml.find("<c:ptCount val=\"", at)) != std::string::npos;) {
    at += 16;
    const std::size_t end = xml.find('"', at);
    xml.replace(at, end - at, "100000");
  }
  const char* bad[] = {"NaN", "INF", "-inf"};
  std::size_t used = 0;
  for (std::size_t cache = 0;
       used < 3 && (cache = xml.find("<c:numCache>", cache)) != std::string::npos;) {
    const std::size_t cache_end = xml.find("</c:numCache>", cache);
    for (std::size_t v = cache; used < 3 && (v = xml.find("<c:v>", v)) < cache_end;) {
      v += 5;
      const std::size_t end = xml.find("</c:v>", v);
      xml.replace(v, end - v, bad[used++]);
    }
    cache = xml.find("</c:numCache>", cache);
  }
  return xml;
}

// The chart part with every point count claiming 100,000 and every cached point gone.
std::string emptied_part(std::string xml) {
  for (std::size_t at = 0; (at = xml.find("<c:pt idx=\"", at)) != std::string::npos;)
    xml.erase(at, xml.find("</c:pt>", at) + 7 - at);
  for (std::size_t at = 0; (at = xml.find("<c:ptCount val=\"", at)) != std::string::npos;) {
    at += 16;
    const std::size_t end = xml.find('"', at);
    xml.replace(at, end - at, "100000");
  }
  return xml;
}

struct Decks {
  desktop::SimDesktop desk;
  hostsim::Host host;
  fs::path dir =
      fs::temp_directory_path() / ("corvella-crafted-bench-" + std::to_string(::getpid()));
  std::string error;

  Decks() { desktop::install(&desk); }
  ~Decks() {
    corvella::windows::forget_chart_reads();
    desktop::install(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The gallery's `kind` pasted on a deck of one slide and saved as NAME-saved.pptx, and the same
  // with its part crafted as NAME-crafted.pptx and emptied as NAME-empty.pptx; the chart's shape
  // name in `chart_names`.
  void make(const std::string& kind) {
    fs::create_directories(dir);
    hostsim::Presentation& deck = host.new_presentation(kind + ".pptx");
    host.add_slide(deck);
    host.go_to_slide(deck, 1);
    auto app = host.application();
    auto data = chart::gallery_sample(kind);
    if (!data) return void(error = "no gallery sample " + kind);
    const chart::ThemePalette theme{};
    const chart::LayoutSizes sizes{768, 356.4f, 14};
    const chart::ChartPlot plot = chart::layout_with_default_style(*data, theme, sizes);
    auto package = chart::write_chart_package(*data, plot, sizes.width, sizes.height);
    if (!package) return void(error = package.error());
    const std::vector<std::uint8_t> bytes(package->begin(), package->end());
    auto id = corvella::windows::paste_chart(
        app.get(), nullptr, bytes, {96, 118.8f, 768, 356.4f},
        chart::write_tag(chart::chart_facts(*data, chart::Style{})), std::nullopt);
    if (!id) return void(error = id.error());
    if (!hostsim::pptx::save_file(deck, dir / (kind + "-saved.pptx")))
      return void(error = "the deck was not saved");
    std::shared_ptr<hostsim::Shape> chart_shape;
    for (const auto& shape : deck.slides[0]->shapes)
      if (shape->part) chart_shape = shape;
    if (!chart_shape) return void(error = "the pasted chart has no part");
    chart_names[kind] = chart_shape->name;
    const std::shared_ptr<const hostsim::PackagePart> saved = chart_shape->part;
    for (auto [which, craft] :
         {std::pair{"crafted", &crafted_part}, std::pair{"empty", &emptied_part}}) {
      auto crafted = std::make_shared<hostsim::PackagePart>(*saved);
      crafted->data = craft(crafted->data);
      chart_shape->part = std::move(crafted);
      if (!hostsim::pptx::save_file(deck, dir / (kind + "-" + which + ".pptx")))
        return void(error = std::string("the ") + which + " deck was not saved");
    }
    // The saved chart with 100,000 rows under its table in its workbook (its caches complete).
    auto long_part = std::make_shared<hostsim::PackagePart>(*saved);
    for (auto& link : long_part->links) {
      if (link.type != chart::package_text::package_rel_type || !link.part) continue;
      std::vector<std::vector<chart::SheetCell>> rows(8 + long_rows);
      for (std::size_t r = 8; r < rows.size(); ++r)
        rows[r] = {chart::SheetNumber{static_cast<double>(r)},
                   chart::SheetNumber{static_cast<double>(2 * r)}};
      auto longer = chart::edit_workbook_cells(link.part->data, {}, rows);
      if (!longer) return void(error = longer.error());
      auto book = std::make_shared<hostsim::PackagePart>(*link.part);
      book->data = std::move(*longer);
      link.part = std::move(book);
    }
    chart_shape->part = std::move(long_part);
    if (!hostsim::pptx::save_file(deck, dir / (kind + "-long.pptx")))
      return void(error = "the long deck was not saved");
  }
  static constexpr std::size_t long_rows = 100000;
  std::map<std::string, std::string> chart_names;
};

Decks& decks() {
  static Decks* one = [] {
    auto* made = new Decks;  // left to the process's end; its folder goes at the exit
    made->make("waterfall");
    made->make("pie");
    made->make("clustered");
    return made;
  }();
  static const int removed_at_exit = std::atexit([] {
    std::error_code ec;
    fs::remove_all(one->dir, ec);
  });
  (void)removed_at_exit;
  return *one;
}

void sheet_edit(benchmark::State& state, const std::string& kind, const std::string& which) {
  Decks& d = decks();
  if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
  const fs::path path = d.dir / (kind + "-" + which + ".pptx");
  for (auto _ : state) {
    state.PauseTiming();
    corvella::windows::forget_chart_reads();
    auto opened = hostsim::pptx::open_file(d.host, path);
    if (!opened) {
      state.SkipWithError(opened.error().detail.c_str());
      break;
    }
    d.host.go_to_slide(**opened, 1);
    std::int32_t id = 0;
    for (const auto& shape : (*opened)->slides[0]->shapes)
      if (shape->part) id = shape->id;
    BridgeChartHost bridge(d.host.application());
    state.ResumeTiming();
    auto read = chart::read_chart_from_shape(bridge, static_cast<chart::ChartId>(id));
    if (!read) {
      state.SkipWithError(read.error().c_str());
      break;
    }
    chart::SheetRows sheet = chart::chart_data_to_sheet(*read);
    sheet[1][1] = "30";
    auto written =
        chart::write_sheet_to_chart(bridge, static_cast<chart::ChartId>(id), read->kind, sheet);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(written->data);
  }
}

void sheet_edit_waterfall_saved(benchmark::State& s) {
  sheet_edit(s, "waterfall", "saved");
}
void sheet_edit_waterfall_crafted(benchmark::State& s) {
  sheet_edit(s, "waterfall", "crafted");
}
void sheet_edit_pie_saved(benchmark::State& s) {
  sheet_edit(s, "pie", "saved");
}
void sheet_edit_pie_crafted(benchmark::State& s) {
  sheet_edit(s, "pie", "crafted");
}
// One run of `argv` (hostsim_app and its arguments) an iteration, its output dropped (and its
// errors, with `quiet_errors`), each run ending well; the largest peak memory of the runs (KiB).
// The peak resident size of the program `pid` runs, read from its own /proc entry at its exit
// (the tracer stops it there, before its memory is given back). wait4's ru_maxrss can't say it:
// the kernel carries the parent's peak over a spawn and an exec, so that figure never falls
// below this process's own size.
long traced_peak_kb(pid_t pid) {
  long peak_kb = -1;
  int status = 0;
  bool options_set = false;
  while (waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    if (!options_set && WSTOPSIG(status) == SIGTRAP) {
      // The stop after the exec: from here on, stop once more at the exit.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      options_set = true;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream proc_status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(proc_status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak_kb = std::strtol(line.c_str() + 6, nullptr, 10);
    } else {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak_kb : -1;
}

// Runs the program once a benchmark iteration, its output dropped (its errors too with
// `quiet_errors`); the largest peak memory of the runs in KiB.
long hostsim_app_runs(benchmark::State& state, std::vector<std::string> argv, bool quiet_errors) {
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  long peak_kb = 0;
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid < 0) {
      state.SkipWithError("hostsim_app could not be started");
      break;
    }
    if (pid == 0) {
      const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
      dup2(null_fd, STDOUT_FILENO);
      if (quiet_errors) dup2(null_fd, STDERR_FILENO);
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      execve(HOSTSIM_APP, args.data(), environ);
      _exit(127);
    }
    const long run_kb = traced_peak_kb(pid);
    if (run_kb < 0) {
      state.SkipWithError("hostsim_app failed");
      break;
    }
    peak_kb = std::max(peak_kb, run_kb);
  }
  return peak_kb;
}

// One `hostsim_app DECK --no-addin --describe-chart NAME` a run, its output dropped; the largest
// peak memory of the runs and this process's own.
void describe_chart(benchmark::State& state, const std::string& which) {
  Decks& d = decks();
  if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
  std::vector<std::string> argv = {HOSTSIM_APP, (d.dir / ("clustered-" + which + ".pptx")).string(),
                                   "--no-addin", "--describe-chart", d.chart_names["clustered"]};
  const long peak_kb = hostsim_app_runs(state, std::move(argv), false);
  rusage own{};
  getrusage(RUSAGE_SELF, &own);
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024;
  state.counters["bench_rss_mb"] = static_cast<double>(own.ru_maxrss) / 1024;
}

// One `hostsim_app DECK --chart-command NAME Gap(120)` a run with the add-in, its output dropped:
// the gallery's clustered chart saved, and the same with 100,000 rows under its table in its
// workbook. The long workbook's chart should cost about what the saved one does (its rows are
// outside the part's ranges: neither read nor written).
void gap_command(benchmark::State& state, const std::string& which) {
  Decks& d = decks();
  if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
  const fs::path out = d.dir / ("gap-" + which + ".pptx");
  std::vector<std::string> argv = {
      HOSTSIM_APP,       (d.dir / ("clustered-" + which + ".pptx")).string(),
      "--profile",       (d.dir / "profile").string(),
      "--chart-command", d.chart_names["clustered"],
      "Gap(120)",        "--save",
      out.string()};
  const long peak_kb = hostsim_app_runs(state, std::move(argv), true);
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024;
}

// One run of `hostsim_app` with the add-in on the saved clustered chart and `steps` after it.
void many_operations(benchmark::State& state, const std::vector<std::string>& steps) {
  Decks& d = decks();
  if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
  std::vector<std::string> argv = {HOSTSIM_APP, (d.dir / "clustered-saved.pptx").string(),
                                   "--profile", (d.dir / "profile").string()};
  argv.insert(argv.end(), steps.begin(), steps.end());
  const long peak_kb = hostsim_app_runs(state, std::move(argv), true);
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024;
}

// One `hostsim_app DECK --no-addin` a run: the saved deck of one gallery chart opened, printed
// and closed; its peak memory is what an open costs. Before the bounded read took only what the
// file holds, it filled a buffer of the largest deck it opens (256 MiB): 291.6 MB (load 4; 47.5
// MB since).
void open_saved(benchmark::State& state) {
  Decks& d = decks();
  if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
  std::vector<std::string> argv = {HOSTSIM_APP, (d.dir / "clustered-saved.pptx").string(),
                                   "--no-addin"};
  const long peak_kb = hostsim_app_runs(state, std::move(argv), true);
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024;
  state.counters["before_mb"] = 291.6;
}

// Before the bounded read took only what the file holds: 291.9 MB (load 4; 147.3 MB since).
void pastes_150(benchmark::State& state) {
  std::vector<std::string> steps = {"--slide-click", decks().chart_names["clustered"], "--key",
                                    "Ctrl+C"};
  for (int i = 0; i < 150; ++i) {
    steps.push_back("--key");
    steps.push_back("Ctrl+V");
  }
  many_operations(state, steps);
  state.counters["before_mb"] = 291.9;
}

void rebuilds_320(benchmark::State& state) {
  std::vector<std::string> steps;
  for (int i = 0; i < 320; ++i) {
    steps.push_back("--chart-command");
    steps.push_back(decks().chart_names["clustered"]);
    steps.push_back(i % 2 == 0 ? "Gap(100)" : "Gap(120)");
  }
  many_operations(state, steps);
}

void gap_saved(benchmark::State& s) {
  gap_command(s, "saved");
}
void gap_long_workbook(benchmark::State& s) {
  gap_command(s, "long");
}

void describe_chart_saved(benchmark::State& s) {
  describe_chart(s, "saved");
}
void describe_chart_empty_caches(benchmark::State& s) {
  describe_chart(s, "empty");
}

BENCHMARK(describe_chart_saved)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(describe_chart_empty_caches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gap_saved)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gap_long_workbook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(open_saved)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pastes_150)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(rebuilds_320)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(sheet_edit_waterfall_saved)->Unit(benchmark::kMillisecond);
BENCHMARK(sheet_edit_waterfall_crafted)->Unit(benchmark::kMillisecond);
BENCHMARK(sheet_edit_pie_saved)->Unit(benchmark::kMillisecond);
BENCHMARK(sheet_edit_pie_crafted)->Unit(benchmark::kMillisecond);

}  // namespace
