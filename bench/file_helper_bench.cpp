// The file helper's round trip: one "stat" request line to corvella_fs over its pipes and its
// reply read back, in the sandbox through the add-in's client and bare after fork and exec,
// beside the same stat on the local backend, in this process and as a bare stat(2). The round
// trips report their p50 and p99 (counters, in microseconds); "start" is the helper's first
// answer (for the sandbox: bwrap, its namespaces and the exec). The first reply of a helper in a
// workspace of 100,000 entries against an empty one: goal within twice the empty one's, the
// start-up clean-up walk running beside the requests instead of before the first.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/client.h"
#include "fs/operations.h"
#include "fs/paths.h"
#include "gantry/tools/workspace/local.h"

namespace {

namespace stdfs = std::filesystem;

struct Helper {
  pid_t pid = -1;
  int to = -1;
  int from = -1;
  std::string pending;

  explicit Helper(const std::string& workspace) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(CORVELLA_FS_PROGRAM, "corvella_fs", workspace.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = in[1];
    from = out[0];
  }
  ~Helper() {
    close(to);
    close(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  std::string call(const std::string& line) {
    if (write(to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
    char buffer[4096];
    while (pending.find('\n') == std::string::npos) {
      const ssize_t got = read(from, buffer, sizeof buffer);
      if (got <= 0) return {};
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t feed = pending.find('\n');
    std::string reply = pending.substr(0, feed);
    pending.erase(0, feed + 1);
    return reply;
  }
};

stdfs::path bench_workspace() {
  const stdfs::path dir =
      stdfs::temp_directory_path() / ("corvella-bench-fs-" + std::to_string(getpid()));
  stdfs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "some notes\n";
  return dir;
}

// p50 and p99 of the round trips, and the start, as counters in microseconds.
void report_round_trips(benchmark::State& state, std::vector<double>& samples, double start_us) {
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
  }
  state.counters["start_us"] = start_us;
}

void BM_HelperStatRoundTrip(benchmark::State& state) {
  const stdfs::path dir = bench_workspace();
  const auto started = std::chrono::steady_clock::now();
  Helper helper(dir.string());
  const std::string line = "{\"op\":\"stat\",\"path\":\"" + (dir / "notes.txt").string() + "\"}\n";
  helper.call(line);
  const double start_us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto before = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(helper.call(line));
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before)
            .count());
  }
  report_round_trips(state, samples, start_us);
  stdfs::remove_all(dir);
}
BENCHMARK(BM_HelperStatRoundTrip)->Iterations(10000)->Unit(benchmark::kMicrosecond);

// A workspace of `entries` entries: folders of 100 files each (a folder counting as one).
stdfs::path filled_workspace(std::int64_t entries) {
  const stdfs::path dir =
      stdfs::temp_directory_path() /
      ("corvella-bench-fs-" + std::to_string(entries) + "-" + std::to_string(getpid()));
  stdfs::create_directories(dir);
  std::ofstream(dir / "notes.txt") << "some notes\n";
  for (std::int64_t made = 1, folder = 0; made < entries; ++folder) {
    const stdfs::path below = dir / ("f" + std::to_string(folder));
    stdfs::create_directory(below);
    ++made;
    for (int file = 0; file < 100 && made < entries; ++file, ++made)
      std::ofstream(below / (std::to_string(file) + ".txt")) << "x";
  }
  return dir;
}

// A new helper each iteration: the time from its start to its first reply.
void BM_HelperFirstReply(benchmark::State& state) {
  const stdfs::path dir = filled_workspace(state.range(0));
  const std::string line = "{\"op\":\"stat\",\"path\":\"" + (dir / "notes.txt").string() + "\"}\n";
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    Helper helper(dir.string());
    benchmark::DoNotOptimize(helper.call(line));
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  stdfs::remove_all(dir);
}
BENCHMARK(BM_HelperFirstReply)
    ->Arg(0)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_SandboxedStatRoundTrip(benchmark::State& state) {
  const stdfs::path dir = stdfs::canonical(bench_workspace());
  corvella::fs_client::record_helper_program_path(stdfs::path(CORVELLA_FS_PROGRAM));
  corvella::fs_client::HelperConnection connection;
  connection.root = dir;
  const auto started = std::chrono::steady_clock::now();
  auto first = corvella::fs_client::fs_stat(connection, dir / "notes.txt");
  const double start_us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
  if (!first) {
    state.SkipWithError(first.error().message.c_str());
    return;
  }
  std::vector<double> samples;
  samples.reserve(10000);
  for (auto _ : state) {
    const auto before = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(corvella::fs_client::fs_stat(connection, dir / "notes.txt"));
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before)
            .count());
  }
  report_round_trips(state, samples, start_us);
  connection.helper.reset();
  stdfs::remove_all(dir);
}
BENCHMARK(BM_SandboxedStatRoundTrip)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void BM_LocalStat(benchmark::State& state) {
  const stdfs::path dir = bench_workspace();
  const gantry_tools::workspace::Local local;
  for (auto _ : state)
    benchmark::DoNotOptimize(local.stat(dir / "notes.txt"));
  stdfs::remove_all(dir);
}
BENCHMARK(BM_LocalStat)->Unit(benchmark::kMicrosecond);

void BM_InProcessStat(benchmark::State& state) {
  const stdfs::path dir = bench_workspace();
  const std::string root = fs::normalize_path(dir.string());
  const fs::Request request{fs::Request::Stat{(dir / "notes.txt").string()}};
  for (auto _ : state)
    benchmark::DoNotOptimize(fs::handle_request(root, request));
  stdfs::remove_all(dir);
}
BENCHMARK(BM_InProcessStat)->Unit(benchmark::kMicrosecond);

void BM_BareStat(benchmark::State& state) {
  const stdfs::path dir = bench_workspace();
  const std::string file = (dir / "notes.txt").string();
  struct stat entry {};
  for (auto _ : state)
    benchmark::DoNotOptimize(stat(file.c_str(), &entry));
  stdfs::remove_all(dir);
}
BENCHMARK(BM_BareStat)->Unit(benchmark::kMicrosecond);

}  // namespace
