// `corvella_gantry acp` as an editor meets it, beside a minimal ACP agent on the ACP SDK in Node
// (acp_node_agent.mjs) measured the same way in the same run. Each cycle starts the program
// with pipes, sends `initialize` at once, `session/new` after its answer and one prompt after
// that (the program's reply comes from the loopback mock provider, tests/peers/mock-provider;
// the Node agent ends the prompt at once), reads the resident memory of the program and its
// children, closes standard input and waits for the exit. Counters (medians over the cycles,
// milliseconds and MiB):
//   initialize_ms   from the start of the process to the answer of `initialize`
//   session_new_ms  from the start of the process to the answer of `session/new`
//   prompt_ms       from writing the prompt to its answer
//   peak_rss_mib    peak resident memory of the process and its children together (VmHWM),
//                   read when the prompt is answered; pages the processes share (the program's
//                   own code, which a session process maps again) count once per process
//   router_peak_mib the process's own peak (for the program: the router alone)
//   rss_file_mib    resident pages backed by files (the program's text and data, libraries)
//   rss_anon_mib    resident anonymous pages (heaps, stacks), both summed over the processes
//                   when the prompt is answered
//   pss_mib         the same processes' resident memory when the prompt is answered, with
//                   every shared page counted once (Pss: each process's share of it)
//   exit_ms         from closing standard input to the process's end
// The program's run adds each figure's ratio to the Node agent's (run node first).
//
// `gantry_big_reply` streams one reply of `reply_mib` MiB of text from the mock to one session,
// then two short turns: `session_peak_mib` (the session process's VmHWM after the big turn),
// `session_peak_after_mib` (its VmHWM after the two short turns, whose requests carry the big
// reply back), `short_turns_peak_mib` (the peak of those two turns alone: the peak is set back
// to the resident size after the big turn through /proc/<pid>/clear_refs, and
// `session_peak_after_mib` is the larger of the two peaks), `peak_per_reply` (`session_peak_mib`
// over the reply's size), `session_kept_mib` (its VmRSS two turns later)
// and `router_peak_mib`, and `session_disk_mib` (the bytes of the session's files once the
// program has ended: the reply's line in the log above all). `gantry_single_line_reply` does the
// same with a reply of 100 MB in one delta, each of its stream's lines that carries the text one
// line of 100 MB, over the gateway's Responses wire; `gantry_single_line_reply_chat` the same reply over OpenRouter's chat
// completions (one chunk of 100 MB).
//
// `gantry_acp_https` measures the program the same way over https (a test authority's
// certificate on the mock; the program runs in a mount namespace of its own where the system's
// roots file holds the test authority too).
//
// Run: build/ci/bench/bench_programs --benchmark_filter='node_agent|gantry_acp|gantry_big'
// (needs node and tests/peers/node_modules); CORVELLA_GANTRY names another build of the program
// to measure instead. CORVELLA_ACP_SMAPS names a folder that gets each measured process's
// /proc/<pid>/smaps as it was when the prompt was answered (`<program>-<cycle>-<pid>.smaps`, the
// router's pid first), to see which mappings hold the pages.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "acp_peer_support.h"
#include "json/json.h"
#include "system/process.h"

namespace {

using namespace acp_bench_support;
using corvella_system::UniqueFd;

constexpr int cycles = 15;
constexpr double reply_mib = 12;

struct Figures {
  double initialize_ms = 0;
  double session_new_ms = 0;
  double prompt_ms = 0;
  double peak_rss_mib = 0;
  double router_peak_mib = 0;
  double rss_file_mib = 0;
  double rss_anon_mib = 0;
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

double peak_kib(pid_t pid) {
  return status_kib(pid, "VmHWM:");
}

// Sets the process's peak resident memory to what it has resident now; false when refused.
bool reset_peak(pid_t pid) {
  std::ofstream refs("/proc/" + std::to_string(pid) + "/clear_refs");
  refs << "5";
  refs.flush();
  return static_cast<bool>(refs);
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

std::string prompt_line(int id, const std::string& session_id, const std::string& text) {
  json::Value prompt = json::Value::array({{{"type", "text"}, {"text", text}}});
  json::Value message = {{"jsonrpc", "2.0"},
                         {"id", id},
                         {"method", "session/prompt"},
                         {"params", {{"sessionId", session_id}, {"prompt", prompt}}}};
  return message.dump();
}

// Copies each of `processes`' smaps into the folder CORVELLA_ACP_SMAPS names, when it is set.
void keep_smaps(const std::string& program, const std::vector<pid_t>& processes) {
  const char* folder = std::getenv("CORVELLA_ACP_SMAPS");
  if (!folder || !*folder) return;
  static int cycle = 0;
  ++cycle;
  fs::create_directories(folder);
  for (const pid_t process : processes) {
    std::ifstream from("/proc/" + std::to_string(process) + "/smaps");
    std::ofstream to(fs::path(folder) / (program + "-" + std::to_string(cycle) + "-" +
                                         std::to_string(process) + ".smaps"));
    to << from.rdbuf();
  }
}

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
    write_all(
        in->write.get(),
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
    const std::string session_id =
        lines.answer_to(2).at("result").at("sessionId").get<std::string>();
    figures.session_new_ms = ms_since(start);
    const auto prompting = Clock::now();
    write_all(in->write.get(), prompt_line(3, session_id, "Say hello.") + "\n");
    lines.answer_to(3);
    figures.prompt_ms = ms_since(prompting);
    std::vector<pid_t> processes{*pid};
    std::ranges::copy(children_of(*pid), std::back_inserter(processes));
    keep_smaps(program.name, processes);
    double kib = 0, pss = 0, file = 0, anon = 0;
    for (const pid_t process : processes) {
      kib += peak_kib(process);
      pss += pss_kib(process);
      file += status_kib(process, "RssFile:");
      anon += status_kib(process, "RssAnon:");
    }
    figures.peak_rss_mib = kib / 1024.0;
    figures.router_peak_mib = peak_kib(*pid) / 1024.0;
    figures.rss_file_mib = file / 1024.0;
    figures.rss_anon_mib = anon / 1024.0;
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
    for (const auto& f : all)
      values.push_back(f.*member);
    return median(values);
  };
  const Figures m{
      pick(&Figures::initialize_ms), pick(&Figures::session_new_ms),  pick(&Figures::prompt_ms),
      pick(&Figures::peak_rss_mib),  pick(&Figures::router_peak_mib), pick(&Figures::rss_file_mib),
      pick(&Figures::rss_anon_mib),  pick(&Figures::pss_mib),         pick(&Figures::exit_ms)};
  medians[program.name] = m;
  state.counters["initialize_ms"] = m.initialize_ms;
  state.counters["session_new_ms"] = m.session_new_ms;
  state.counters["prompt_ms"] = m.prompt_ms;
  state.counters["peak_rss_mib"] = m.peak_rss_mib;
  state.counters["router_peak_mib"] = m.router_peak_mib;
  state.counters["rss_file_mib"] = m.rss_file_mib;
  state.counters["rss_anon_mib"] = m.rss_anon_mib;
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
  Program program{.name = "node",
                  .path = "node",
                  .args = {CORVELLA_ACP_NODE_AGENT},
                  .env = base_environment(),
                  .cwd = temp_folder("node-work")};
  program.env.push_back(std::string("CORVELLA_PEERS_DIR=") + CORVELLA_PEERS_DIR);
  run(state, program);
}

// The program measured: CORVELLA_GANTRY when set (another build, to compare), else this build's.
std::string program_path() {
  const char* given = std::getenv("CORVELLA_GANTRY");
  return given && *given ? given : CORVELLA_GANTRY_PROGRAM;
}

Program gantry_program(const std::string& folder, const std::string& url) {
  Program program{.name = "gantry",
                  .path = program_path(),
                  .args = {"acp"},
                  .env = base_environment(),
                  .cwd = temp_folder(folder + "/work")};
  program.env.push_back("GANTRY_HOME=" + temp_folder(folder + "/home").string());
  program.env.push_back("CORVELLA_GATEWAY_URL=" + url);
  program.env.push_back(R"(CORVELLA_MODELS=[{"id":"m1","name":"Gateway model"}])");
  program.env.push_back("GANTRY_SECRET_GATEWAY_KEY=k");
  program.env.push_back("NO_PROXY=127.0.0.1");
  return program;
}

json::Value short_replies(int count) {
  json::Value replies = json::Value::array();
  for (int i = 0; i < count; ++i)
    replies.push_back(text_reply("resp_" + std::to_string(i), {"Hello", " there."}));
  return replies;
}

void gantry_acp(benchmark::State& state) {
  try {
    // One reply a cycle, the warm-up cycle's too.
    Mock mock(bench_root / "mock", short_replies(cycles + 2));
    run(state, gantry_program("gantry", mock.url()));
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// The same over https, as every user reaches a gateway: the mock serves TLS with a certificate
// of a throwaway authority. The program reads only the system's roots file, so it runs in a mount
// namespace of its own (unshare, which execs it: its pid is the one measured) where that file is
// the system's roots and the authority: it reads and holds a store of the system's size.
void gantry_acp_https(benchmark::State& state) {
  try {
    const auto* curl = curl_version_info(CURLVERSION_NOW);
    const fs::path system_roots =
        curl && curl->cainfo ? curl->cainfo : "/etc/ssl/certs/ca-certificates.crt";
    const TestCertificates certificates =
        make_test_certificates(bench_root / "https-certificates", system_roots);
    Mock mock(bench_root / "https-mock", short_replies(cycles + 2), &certificates);
    Program program = gantry_program("gantry-https", mock.url());
    program.name = "gantry_https";
    std::vector<std::string> args = {"--map-root-user",
                                     "--mount",
                                     "sh",
                                     "-c",
                                     "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
                                     certificates.bundle.string(),
                                     system_roots.string(),
                                     program.path};
    args.insert(args.end(), program.args.begin(), program.args.end());
    program.path = "/usr/bin/unshare";
    program.args = std::move(args);
    run(state, program);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// One chat-completions stream of a single answer in `pieces`, one chunk a piece.
json::Value chat_text_reply(const std::string& id, const std::vector<std::string>& pieces) {
  json::Value events = json::Value::array();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    json::Value delta = {{"content", pieces[i]}};
    if (i == 0) delta["role"] = "assistant";
    events.push_back(
        {{"id", id},
         {"object", "chat.completion.chunk"},
         {"choices", json::Value::array({{{"index", 0}, {"delta", std::move(delta)}}})}});
  }
  events.push_back(
      {{"id", id},
       {"object", "chat.completion.chunk"},
       {"choices",
        json::Value::array(
            {{{"index", 0}, {"delta", json::Value::object()}, {"finish_reason", "stop"}}})},
       {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}}}});
  events.push_back("data: [DONE]\n\n");
  return {{"route", "/v1/chat/completions"}, {"events", std::move(events)}};
}

// The bytes of every file in the sessions of the program's home once it has ended: its logs,
// blobs and whatever was set aside.
std::uintmax_t session_disk_bytes(const fs::path& home) {
  std::uintmax_t bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(home / "sessions", error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) bytes += it->file_size(error);
  }
  return bytes;
}

// The wire a big reply comes over: the gateway's Responses, or OpenRouter's chat completions.
enum class Wire { responses, chat };

// One session through a reply of these pieces (`mib` MiB in all), then two short turns.
void big_reply(benchmark::State& state, const std::vector<std::string>& pieces, double mib,
               const std::string& folder, Wire wire = Wire::responses) {
  try {
    const auto reply = wire == Wire::chat ? chat_text_reply : text_reply;
    json::Value replies = json::Value::array();
    replies.push_back(reply("resp_big", pieces));
    replies.push_back(reply("resp_after_1", {"Fine."}));
    replies.push_back(reply("resp_after_2", {"Fine."}));
    Mock mock(bench_root / (folder + "-mock"), replies);
    Program program = gantry_program(folder, mock.url());
    if (wire == Wire::chat) {
      std::erase_if(program.env, [](const std::string& entry) {
        return entry.starts_with("CORVELLA_GATEWAY_URL=") ||
               entry.starts_with("GANTRY_SECRET_GATEWAY_KEY=");
      });
      std::string host = mock.url();
      host.resize(host.size() - std::string_view("/v1/").size());
      program.env.push_back("CORVELLA_PROVIDER=openrouter");
      program.env.push_back("CORVELLA_OPENROUTER_URL=" + host);
      program.env.push_back("GANTRY_SECRET_OPENROUTER_KEY=k");
    }
    for (auto _ : state) {
      auto in = corvella_system::make_pipe();
      auto out = corvella_system::make_pipe();
      if (!in || !out) throw std::runtime_error("pipe failed");
      corvella_system::SpawnRequest request;
      request.program = program.path;
      request.args = program.args;
      request.env = program.env;
      request.work_dir = program.cwd;
      request.streams = {in->read.get(), out->write.get(), std::nullopt};
      auto pid = corvella_system::spawn_process(request);
      if (!pid) throw std::runtime_error("cannot start " + program.path);
      in->read.reset();
      out->write.reset();
      Lines lines(out->read.get());
      try {
        write_all(
            in->write.get(),
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,)"
            R"("clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false}}})"
            "\n");
        lines.answer_to(1);
        json::Value open = {
            {"jsonrpc", "2.0"},
            {"id", 2},
            {"method", "session/new"},
            {"params", {{"cwd", program.cwd.string()}, {"mcpServers", json::Value::array()}}}};
        write_all(in->write.get(), open.dump() + "\n");
        const std::string session_id =
            lines.answer_to(2).at("result").at("sessionId").get<std::string>();
        const std::vector<pid_t> sessions = children_of(*pid);
        if (sessions.size() != 1) throw std::runtime_error("not one session process");
        const auto start = Clock::now();
        write_all(in->write.get(), prompt_line(3, session_id, "Write a lot.") + "\n");
        lines.answer_to(3);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        const double peak = status_kib(sessions[0], "VmHWM:") / 1024.0;
        // From here the peak counts again from what is resident: the short turns' own peak.
        const bool peak_reset = reset_peak(sessions[0]);
        write_all(in->write.get(), prompt_line(4, session_id, "Thanks.") + "\n");
        lines.answer_to(4);
        write_all(in->write.get(), prompt_line(5, session_id, "Thanks again.") + "\n");
        lines.answer_to(5);
        state.counters["session_peak_mib"] = peak;
        const double after = status_kib(sessions[0], "VmHWM:") / 1024.0;
        state.counters["session_peak_after_mib"] = std::max(peak, after);
        if (peak_reset) state.counters["short_turns_peak_mib"] = after;
        state.counters["peak_per_reply"] = peak / mib;
        state.counters["session_kept_mib"] = status_kib(sessions[0], "VmRSS:") / 1024.0;
        state.counters["session_kept_anon_mib"] = status_kib(sessions[0], "RssAnon:") / 1024.0;
        state.counters["router_peak_mib"] = peak_kib(*pid) / 1024.0;
      } catch (...) {
        corvella_system::kill_group(*pid);
        (void)corvella_system::wait_child(*pid);
        throw;
      }
      in->write.reset();
      (void)corvella_system::wait_child(*pid);
      corvella_system::kill_group(*pid);
      state.counters["session_disk_mib"] =
          static_cast<double>(session_disk_bytes(bench_root / folder / "home")) / (1024 * 1024);
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void gantry_big_reply(benchmark::State& state) {
  const std::size_t piece_size = 64 * 1024;
  const std::size_t piece_count = static_cast<std::size_t>(reply_mib * 1024 * 1024) / piece_size;
  std::vector<std::string> pieces(piece_count, std::string(piece_size, 'x'));
  for (std::size_t i = 0; i < pieces.size(); ++i)
    pieces[i][0] = static_cast<char>('a' + i % 26);
  big_reply(state, pieces, reply_mib, "big");
}

// A reply of 100 MB in one delta: its stream line, and every finished event after it, is one
// line of 100 MB.
void gantry_single_line_reply(benchmark::State& state) {
  constexpr std::size_t size = 100'000'000;
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; i += 4096)
    text[i] = static_cast<char>('a' + (i / 4096) % 26);
  big_reply(state, {text}, static_cast<double>(size) / (1024 * 1024), "single-line");
}

// The same reply over chat completions: one chunk of 100 MB, then the chunk that ends it.
void gantry_single_line_reply_chat(benchmark::State& state) {
  constexpr std::size_t size = 100'000'000;
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; i += 4096)
    text[i] = static_cast<char>('a' + (i / 4096) % 26);
  big_reply(state, {text}, static_cast<double>(size) / (1024 * 1024), "single-line-chat",
            Wire::chat);
}

}  // namespace

BENCHMARK(node_agent)->Iterations(cycles)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_acp)->Iterations(cycles)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_acp_https)->Iterations(cycles)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_big_reply)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_single_line_reply)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_single_line_reply_chat)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
