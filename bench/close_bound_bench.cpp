// How long a chat's close waits for the last answer's rest at most, on a loaded machine: the
// close's deadline (`RunDeadline`, 10 s of the time the agent could run, stretched at most eight
// times by its waits for a processor) following the agent's process group, from the close to the
// deadline's end, with the rest never coming.
//   close_bound/<busy processes>/<agent>   agent 1: an agent busy all along (it writes, and waits
//                                           for a processor as the machine's other programs do);
//                                           agent 0: a hung agent (asleep: waits for nothing)
//   counter waited_s: the close's wait; load: /proc/loadavg's first figure at the end
// The busy processes are the load (130 on this machine's 32 processors is the figure asked of the
// close's bound). Run: build/ci/bench/bench_close_bound --benchmark_filter=close_bound/130
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "agent/harness/transport/cli/child.h"

namespace {

using corvella::agent::harness::transport::cli::RunDeadline;

// The close's limit in reset.cpp (`answer_rest_limit`).
constexpr auto close_limit = std::chrono::seconds(10);

// A child in a process group of its own that spins (busy) or sleeps until killed.
pid_t start_child(bool busy, bool own_group) {
  const pid_t child = fork();
  if (child == 0) {
    if (own_group) setpgid(0, 0);
    if (busy) {
      volatile unsigned long spin = 0;
      for (;;)
        spin = spin + 1;
    }
    for (;;)
      pause();
  }
  if (own_group) setpgid(child, child);
  return child;
}

void end_child(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

double load_now() {
  std::ifstream average("/proc/loadavg");
  double load = 0;
  average >> load;
  return load;
}

void close_bound(benchmark::State& state) {
  const auto busy = static_cast<int>(state.range(0));
  const bool agent_busy = state.range(1) != 0;
  std::vector<pid_t> load;
  for (int i = 0; i < busy; ++i)
    load.push_back(start_child(true, false));
  // Let the load's average come up before the close.
  std::this_thread::sleep_for(std::chrono::seconds(busy > 0 ? 30 : 0));
  double waited = 0;
  for (auto _ : state) {
    const pid_t agent = start_child(agent_busy, true);
    const auto closed = std::chrono::steady_clock::now();
    RunDeadline deadline(close_limit);
    deadline.follow(agent);
    while (!deadline.passed())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
    state.SetIterationTime(waited);
    end_child(agent);
  }
  state.counters["waited_s"] = waited;
  state.counters["load"] = load_now();
  for (pid_t child : load)
    end_child(child);
}

BENCHMARK(close_bound)
    ->ArgsProduct({{0, 130}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
