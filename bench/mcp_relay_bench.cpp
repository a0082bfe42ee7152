// A 1 KiB line to an echo server on a local endpoint and back, 10,000 round trips: once through
// corvella_mcp_relay (the agent's pipes to the relay, the relay's socket to the server) and once
// over a direct socket connection in the same run. Each round trip is timed on its own; the
// median_us counters are the medians, and the relay's ratio_to_direct divides its median by the
// direct one's (run both, direct first, for the ratio); p99_us is the 99th percentile.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "system/local_endpoint.h"
#include "system/process.h"

namespace {

using Clock = std::chrono::steady_clock;
using corvella_system::UniqueFd;

constexpr std::size_t line_bytes = 1024;
constexpr int round_trips = 10'000;

double direct_median_us = 0;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) throw std::runtime_error("write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void read_exactly(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n <= 0) throw std::runtime_error("read failed");
    got += static_cast<std::size_t>(n);
  }
}

// Echoes every connection after its token line, one thread per connection.
class EchoServer {
 public:
  EchoServer() {
    auto listener = corvella_system::LocalListener::open({.prefix = "corvella-bench"});
    if (!listener) throw std::system_error(listener.error());
    listener_ = std::make_unique<corvella_system::LocalListener>(std::move(*listener));
    acceptor_ = std::thread([this] {
      for (;;) {
        auto client = listener_->accept();
        if (!client) return;
        std::thread(echo, std::move(*client)).detach();
      }
    });
    acceptor_.detach();  // lives as long as the program
  }
  const std::filesystem::path& path() const { return listener_->path(); }

 private:
  static void echo(UniqueFd client) {
    char c = 0;
    while (c != '\n') {
      if (::read(client.get(), &c, 1) != 1) return;
    }
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(client.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      try {
        write_all(client.get(), std::string_view(buffer, static_cast<std::size_t>(n)));
      } catch (const std::exception&) {
        return;
      }
    }
  }

  std::unique_ptr<corvella_system::LocalListener> listener_;
  std::thread acceptor_;
};

EchoServer& echo_server() {
  static EchoServer server;
  return server;
}

std::string one_line() {
  std::string line(line_bytes - 1, 'x');
  for (std::size_t i = 0; i < line.size(); ++i)
    line[i] = static_cast<char>('a' + i % 26);
  return line + "\n";
}

// Runs the round trips over `send`/`receive`, one timed iteration each; the median in µs.
double time_round_trips(benchmark::State& state, int send, int receive) {
  const std::string line = one_line();
  std::string back(line.size(), '\0');
  std::vector<double> times;
  times.reserve(round_trips);
  for (auto _ : state) {
    const auto start = Clock::now();
    write_all(send, line);
    read_exactly(receive, back.data(), back.size());
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    times.push_back(took.count() * 1e6);
  }
  if (back != line) state.SkipWithError("the echo differs");
  std::ranges::sort(times);
  const double median = times[times.size() / 2];
  state.counters["median_us"] = median;
  state.counters["p99_us"] = times[times.size() * 99 / 100];
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * line_bytes));
  return median;
}

void round_trip_direct(benchmark::State& state) {
  auto connection = corvella_system::connect_local_endpoint(echo_server().path());
  if (!connection) {
    state.SkipWithError("cannot connect");
    return;
  }
  // The echo server reads blocking; this side does too.
  const int fd = connection->get();
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  write_all(fd, "token\n");
  direct_median_us = time_round_trips(state, fd, fd);
}

void round_trip_relay(benchmark::State& state) {
  auto in = corvella_system::make_pipe();
  auto out = corvella_system::make_pipe();
  if (!in || !out) {
    state.SkipWithError("pipe failed");
    return;
  }
  corvella_system::SpawnRequest request;
  request.program = CORVELLA_RELAY_PROGRAM;
  request.args = {echo_server().path().string()};
  request.env = corvella_system::environment_entries();
  request.env.emplace_back("CORVELLA_MCP_TOKEN=token");
  request.streams = {in->read.get(), out->write.get(), std::nullopt};
  auto pid = corvella_system::spawn_process(request);
  if (!pid) {
    state.SkipWithError("cannot start the relay");
    return;
  }
  in->read.reset();
  out->write.reset();
  const double median = time_round_trips(state, in->write.get(), out->read.get());
  if (direct_median_us > 0) state.counters["ratio_to_direct"] = median / direct_median_us;
  in->write.reset();  // the relay ends after its grace period; it is not waited for
  corvella_system::kill_process(*pid);
  (void)corvella_system::wait_child(*pid);
}

}  // namespace

BENCHMARK(round_trip_direct)
    ->Iterations(round_trips)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(round_trip_relay)
    ->Iterations(round_trips)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
