// `corvella_gantry acp` as an editor meets it, beside a minimal ACP agent on the ACP SDK in Node
// (acp_node_agent.mjs) measured the same way in the same run. Each cycle starts the program
// with pipes, sends `initialize` at once and `session/new` after its answer, reads the peak
// resident memory of the program and its children, closes standard input and waits for the
// exit. Counters (medians over the cycles, milliseconds and MiB):
//   initialize_ms   from the start of the process to the answer of `initialize`
//   session_new_ms  from the start of the process to the answer of `session/new`
//   peak_rss_mib    peak resident memory of the process and its children together (VmHWM); pages
//                   the processes share (the program's own code, which a session process maps
//                   again) count once per process
//   pss_mib         the same processes' resident memory when `session/new` is answered, with
//                   every shared page counted once (Pss: each process's share of it)
//   exit_ms         from closing standard input to the process's end
// The program's run adds each figure's ratio to the Node agent's (run node first).
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/json.h"
#include "system/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using corvella_system::UniqueFd;

constexpr int cycles = 15;
constexpr auto answer_limit = std::chrono::seconds(20);

struct Figures {
  double initialize_ms = 0;
  double session_new_ms = 0;
  double peak_rss_mib = 0;
  double pss_mib = 0;
  double exit_ms = 0;
};

std::map<std::string, Figures> medians;  // by program

const fs::path bench_root =
    fs::temp_directory_path() / ("corvella-acp-bench-" + std::to_string(::getpid()));
struct RemoveRoot {
  ~RemoveRoot() {
    std::error_code ignored;
    fs::remove_all(bench_root, ignored);
  }
} remove_root;

double ms_since(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) throw std::runtime_error("write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads lines from the program until the answer with `id` comes; notifications are skipped.
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  json::Value answer_to(int id) {
    const auto until = Clock::now() + answer_limit;
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        auto message = json::parse(line);
        if (message && message->is_object() && message->contains("id") && !message->contains("method") &&
            message->at("id") == json::Value(id)) {
          if (message->contains("error")) throw std::runtime_error("error answer: " + line);
          return *message;
        }
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) throw std::runtime_error("no answer in time");
      pollfd watch{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the program closed its output");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// VmHWM of a live process in KiB; 0 when unreadable.
double peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6));
  }
  return 0;
}

// Pss of a live process in KiB (its proportional share of what it has resident); 0 when unreadable.
double pss_kib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.starts_with("Pss:")) return std::stod(line.substr(4));
  }
  return 0;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

fs::path temp_folder(const std::string& name) {
  const fs::path folder = bench_root / name;
  fs::create_directories(folder);
  return fs::canonical(folder);
}

struct Program {
  std::string name;
  std::string path;
  std::vector<std::string> args;
  std::vector<std::string> env;
  fs::path cwd;
};

Figures one_cycle(const Program& program) {
  auto in = corvella_system::make_pipe();
  auto out = corvella_system::make_pipe();
  if (!in || !out) throw std::runtime_error("pipe failed");
  corvella_system::SpawnRequest request;
  request.program = program.path;
  request.args = program.args;
  request.env = program.env;
  request.work_dir = program.cwd;
  request.streams = {in->read.get(), out->write.get(), std::nullopt};
  const auto start = Clock::now();
  auto pid = corvella_system::spawn_process(request);
  if (!pid) throw std::runtime_error("cannot start " + program.path);
  in->read.reset();
  out->write.reset();
  Figures figures;
  Lines lines(out->read.get());
  try {
    write_all(in->write.get(),
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,)"
              R"("clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false}}})"
              "\n");
    lines.answer_to(1);
    figures.initialize_ms = ms_since(start);
    json::Value params = json::Value::object();
    params["cwd"] = program.cwd.string();
    params["mcpServers"] = json::Value::array();
    json::Value message = json::Value::object();
    message["jsonrpc"] = "2.0";
    message["id"] = 2;
    message["method"] = "session/new";
    message["params"] = std::move(params);
    write_all(in->write.get(), message.dump() + "\n");
    lines.answer_to(2);
    figures.session_new_ms = ms_since(start);
    double kib = peak_kib(*pid);
    double pss = pss_kib(*pid);
    for (const pid_t child : children_of(*pid)) {
      kib += peak_kib(child);
      pss += pss_kib(child);
    }
    figures.peak_rss_mib = kib / 1024.0;
    figures.pss_mib = pss / 1024.0;
  } catch (...) {
    corvella_system::kill_group(*pid);
    (void)corvella_system::wait_child(*pid);
    throw;
  }
  const auto closing = Clock::now();
  in->write.reset();
  (void)corvella_system::wait_child(*pid);
  figures.exit_ms = ms_since(closing);
  corvella_system::kill_group(*pid);  // anything the program left behind
  return figures;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

void run(benchmark::State& state, const Program& program) {
  std::vector<Figures> all;
  try {
    (void)one_cycle(program);  // warms the file cache and the home folder
    for (auto _ : state) {
      const auto start = Clock::now();
      all.push_back(one_cycle(program));
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  auto pick = [&](double Figures::*member) {
    std::vector<double> values;
    for (const auto& f : all) values.push_back(f.*member);
    return median(values);
  };
  const Figures m{pick(&Figures::initialize_ms), pick(&Figures::session_new_ms),
                  pick(&Figures::peak_rss_mib), pick(&Figures::pss_mib), pick(&Figures::exit_ms)};
  medians[program.name] = m;
  state.counters["initialize_ms"] = m.initialize_ms;
  state.counters["session_new_ms"] = m.session_new_ms;
  state.counters["peak_rss_mib"] = m.peak_rss_mib;
  state.counters["pss_mib"] = m.pss_mib;
  state.counters["exit_ms"] = m.exit_ms;
  if (program.name != "node" && medians.contains("node")) {
    const Figures& node = medians["node"];
    state.counters["initialize_ratio"] = m.initialize_ms / node.initialize_ms;
    state.counters["session_new_ratio"] = m.session_new_ms / node.session_new_ms;
    state.counters["peak_rss_ratio"] = m.peak_rss_mib / node.peak_rss_mib;
    state.counters["pss_ratio"] = m.pss_mib / node.pss_mib;
    state.counters["exit_ratio"] = m.exit_ms / node.exit_ms;
  }
}

std::vector<std::string> base_environment() {
  std::vector<std::string> env;
  for (auto& entry : corvella_system::environment_entries()) {
    const std::string name = entry.substr(0, entry.find('='));
    if (name.starts_with("GANTRY_") || name.starts_with("CORVELLA_")) continue;
    env.push_back(std::move(entry));
  }
  return env;
}

void node_agent(benchmark::State& state) {
  Program program{.name = "node", .path = "node", .args = {CORVELLA_ACP_NODE_AGENT},
                  .env = base_environment(), .cwd = temp_folder("node-work")};
  program.env.push_back(std::string("CORVELLA_PEERS_DIR=") + CORVELLA_PEERS_DIR);
  run(state, program);
}

void gantry_acp(benchmark::State& state) {
  Program program{.name = "gantry", .path = CORVELLA_GANTRY_PROGRAM, .args = {"acp"},
                  .env = base_environment(), .cwd = temp_folder("work")};
  program.env.push_back("GANTRY_HOME=" + temp_folder("home").string());
  // No model is called: the gateway's address is a closed loopback port.
  program.env.push_back("CORVELLA_GATEWAY_URL=http://127.0.0.1:9/v1/");
  program.env.push_back(R"(CORVELLA_MODELS=[{"id":"m1","name":"Gateway model"}])");
  program.env.push_back("GANTRY_SECRET_GATEWAY_KEY=k");
  run(state, program);
}

}  // namespace

BENCHMARK(node_agent)->Iterations(cycles)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_acp)->Iterations(cycles)->UseManualTime()->Unit(benchmark::kMillisecond);
