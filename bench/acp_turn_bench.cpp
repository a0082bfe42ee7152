// One turn of `corvella_gantry acp` against the loopback mock provider (tests/peers/mock-provider),
// beside libcurl sending the same request to the same mock. Both read the same scripted
// Responses stream of one short reply.
//   curl_request     one POST of the program's own first request body, to the end of the stream
//   gantry_turn      `session/prompt` written to the answer read, in one session kept open
//                    (the conversation grows by one exchange a turn); counter `beyond_curl_ms`
//                    is its median less curl's median
//   gantry_spawn     the program started to `session/new` answered (counter `session_new_ms`,
//                    the median; goal: 20 ms), `session_new_calibrated` that in units of
//                    `calibration_us` (the world's calibration, run before each cycle)
//   gantry_long_session  1,000 turns in one session: counters `first_ms` and `last_ms`, the
//                    medians of turns 2-21 and 981-1,000 (goal: last within 1.5x of first);
//                    `last_curl_ms`, curl sending turn 1,000's own body to the same mock, and
//                    `last_beyond_curl_ms`, the last twenty's median less it (goal: under 3 ms),
//                    beside `last_body_kib`, that body's size; `first_cpu_ms` and
//                    `last_cpu_ms`, the session process's processor time a turn over the
//                    same turns (all its threads, their waits for work included);
//                    `bytes_per_exchange`, the session process's resident anonymous memory
//                    (RssAnon) after turn 1,000 less that after turn 20, over the 980 exchanges
//                    between (goal: under 4 KiB), beside `session_anon_mib` after turn 1,000;
//                    `loaded_anon_mib`, the session loaded again in a new router after one more
//                    prompt (`loaded_prompt_ms`, the whole history lowered afresh), and
//                    `loaded_bytes_per_exchange`, that less the live session's after turn 20,
//                    over the exchanges between.
//                    With mock_log:0 the mock writes no log: its line for turn 1,000's 244 KiB
//                    body costs it about 0.8 ms a request, which the turn's time would hold;
//                    mock_log:1 logs every request as the tests' mock does.
//   gantry_mcp_calls a prompt whose reply asks for 20 calls of an instant tool of the session's
//                    stdio MCP server (the SDK's, in Node; no read-only hint, so they run one
//                    after another), then a text reply: counter `calls_beyond_text_ms` is its
//                    median less a text turn's; `after_tools_ms` is a text turn sent right after
//                    it, `after_pause_ms` one sent after 300 ms of rest (goals: under 40 ms, and
//                    within 2 ms of each other), beside `after_pause_curl_ms`, curl's POST to the
//                    same mock after the same rest; `rest_delta_ms`, the median of each round's
//                    rested prompt less its prompt right after the tools, and
//                    `rest_delta_calibrated` that in units of `calibration_us` (run each round)
//   gantry_long_line a prompt of 33 MiB, past the line cap, written to the -32600 answer that names
//                    its id (counter `refused_ms`, the median; goal: within 1 s), then a prompt
//                    answered (`prompt_after_ms`)
// BM_WorldCalibration is the agent world's calibration (bench/world_calibration.h), to run in the
// same run as the figures (`gantry_long_session` prints it too, beside its memory figures).
// CORVELLA_GANTRY_BESIDE names another build that `gantry_spawn` starts beside this one, cycle by
// cycle (`beside_session_new_ms`, `beside_session_new_calibrated`).
// A session's memory over a very large reply is `gantry_big_reply` (bench_programs).
// Run: build/ci/bench/bench_programs --benchmark_filter='BM_WorldCalibration|curl_request|gantry_turn|gantry_spawn|mcp_calls'
// (needs node and tests/peers/node_modules); CORVELLA_GANTRY names another build of the program
// to measure instead.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "acp_peer_support.h"
#include "json/json.h"
#include "system/process.h"
#include "world_calibration.h"

namespace {

using namespace acp_bench_support;
using bench_support::calibration_us;

constexpr int turns = 40;
constexpr int spawns = 15;
constexpr int call_rounds = 15;
constexpr int calls_per_reply = 20;

const fs::path turn_bench_root =
    fs::temp_directory_path() / ("corvella-acp-turn-bench-" + std::to_string(::getpid()));
struct TurnRemoveRoot {
  ~TurnRemoveRoot() {
    std::error_code ignored;
    fs::remove_all(turn_bench_root, ignored);
  }
} turn_remove_root;

std::vector<std::string> gantry_environment(const fs::path& home, const std::string& url) {
  std::vector<std::string> env;
  for (auto& entry : corvella_system::environment_entries()) {
    const std::string name = entry.substr(0, entry.find('='));
    if (name.starts_with("GANTRY_") || name.starts_with("CORVELLA_") || name == "HTTP_PROXY" ||
        name == "http_proxy" || name == "HTTPS_PROXY" || name == "https_proxy")
      continue;
    env.push_back(std::move(entry));
  }
  env.push_back("GANTRY_HOME=" + home.string());
  env.push_back("CORVELLA_GATEWAY_URL=" + url);
  env.push_back(R"(CORVELLA_MODELS=[{"id":"m1","name":"Gateway model"}])");
  env.push_back("GANTRY_SECRET_GATEWAY_KEY=k");
  env.push_back("NO_PROXY=127.0.0.1");
  return env;
}

// The program measured: CORVELLA_GANTRY when set (another build, to compare), else this build's.
std::string turn_program_path() {
  const char* given = std::getenv("CORVELLA_GANTRY");
  return given && *given ? given : CORVELLA_GANTRY_PROGRAM;
}

// CORVELLA_GANTRY_BESIDE: another build measured beside this one in the same run (the figures
// that name it); empty when not set.
std::string beside_program_path() {
  const char* given = std::getenv("CORVELLA_GANTRY_BESIDE");
  return given ? given : "";
}

// `corvella_gantry acp` with one session opened, or with `load` the stored session of that id
// loaded; ended when dropped.
class Gantry {
 public:
  Gantry(const fs::path& folder, const std::string& url,
         json::Value mcp_servers = json::Value::array(), const std::string& load = {},
         const std::string& program = turn_program_path()) {
    const fs::path home = folder / "home";
    const fs::path work = folder / "work";
    fs::create_directories(home);
    fs::create_directories(work);
    auto in = corvella_system::make_pipe();
    auto out = corvella_system::make_pipe();
    if (!in || !out) throw std::runtime_error("pipe failed");
    corvella_system::SpawnRequest request;
    request.program = program;
    request.args = {"acp"};
    request.env = gantry_environment(home, url);
    request.work_dir = work;
    request.streams = {in->read.get(), out->write.get(), std::nullopt};
    started_ = Clock::now();
    auto pid = corvella_system::spawn_process(request);
    if (!pid) throw std::runtime_error("cannot start the program");
    pid_ = *pid;
    in->read.reset();
    out->write.reset();
    input_ = std::move(in->write);
    output_ = std::move(out->read);
    lines_.emplace(output_.get());
    send(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,)"
        R"("clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false}}})");
    lines_->answer_to(1);
    json::Value params = {{"cwd", fs::canonical(work).string()},
                          {"mcpServers", std::move(mcp_servers)}};
    if (!load.empty()) params["sessionId"] = load;
    json::Value message = {{"jsonrpc", "2.0"},
                           {"id", 2},
                           {"method", load.empty() ? "session/new" : "session/load"},
                           {"params", params}};
    send(message.dump());
    const json::Value answer = lines_->answer_to(2);
    session_id_ = load.empty() ? answer.at("result").at("sessionId").get<std::string>() : load;
    opened_ms_ = ms_since(started_);
  }
  ~Gantry() {
    input_.reset();
    (void)corvella_system::wait_child(pid_);
    corvella_system::kill_group(pid_);
  }
  double opened_ms() const { return opened_ms_; }
  pid_t pid() const { return pid_; }
  const std::string& session_id() const { return session_id_; }
  // One prompt to its answer, in milliseconds.
  double prompt(const std::string& text) {
    const int id = next_id_++;
    json::Value prompt = json::Value::array({{{"type", "text"}, {"text", text}}});
    json::Value message = {{"jsonrpc", "2.0"},
                           {"id", id},
                           {"method", "session/prompt"},
                           {"params", {{"sessionId", session_id_}, {"prompt", prompt}}}};
    const std::string line = message.dump();
    const auto start = Clock::now();
    send(line);
    lines_->answer_to(id);
    return ms_since(start);
  }
  // A line written as is to the error that answers request `id`, in milliseconds.
  double refused(const std::string& line, int id) {
    const std::string key = "\"id\":" + std::to_string(id);
    const auto start = Clock::now();
    send(line);
    for (;;) {
      const std::string text = lines_->line();
      if (text.find(key) != std::string::npos && text.find("\"error\"") != std::string::npos)
        return ms_since(start);
    }
  }

 private:
  void send(const std::string& line) { write_all(input_.get(), line + "\n"); }

  pid_t pid_ = -1;
  Clock::time_point started_;
  corvella_system::UniqueFd input_;
  corvella_system::UniqueFd output_;
  std::optional<Lines> lines_;
  std::string session_id_;
  double opened_ms_ = 0;
  int next_id_ = 3;
};

json::Value turn_short_replies(int count) {
  json::Value replies = json::Value::array();
  for (int i = 0; i < count; ++i)
    replies.push_back(text_reply("resp_" + std::to_string(i), {"Hello", " there."}));
  return replies;
}

// One Responses stream whose output is `count` calls of the tool `name`, each without arguments.
json::Value calls_reply(const std::string& id, const std::string& name, int count) {
  json::Value events = json::Value::array();
  events.push_back(
      {{"type", "response.created"},
       {"response", {{"id", id}, {"status", "in_progress"}, {"output", json::Value::array()}}}});
  for (int i = 0; i < count; ++i) {
    const std::string fc = "fc_" + id + "_" + std::to_string(i);
    json::Value item = {{"id", fc},
                        {"type", "function_call"},
                        {"call_id", "call_" + id + "_" + std::to_string(i)},
                        {"name", name},
                        {"arguments", ""}};
    events.push_back({{"type", "response.output_item.added"}, {"output_index", i}, {"item", item}});
    events.push_back({{"type", "response.function_call_arguments.done"},
                      {"item_id", fc},
                      {"output_index", i},
                      {"arguments", "{}"}});
    item["arguments"] = "{}";
    item["status"] = "completed";
    events.push_back({{"type", "response.output_item.done"}, {"output_index", i}, {"item", item}});
  }
  events.push_back({{"type", "response.completed"},
                    {"response",
                     {{"id", id},
                      {"status", "completed"},
                      {"usage", {{"input_tokens", 20}, {"output_tokens", 9}}}}}});
  return {{"route", "/v1/responses"}, {"events", std::move(events)}};
}

double curl_median_ms = 0;

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// `count` POSTs of `body` to the mock's Responses route with libcurl on one handle (a kept
// connection, as the program keeps its own), in milliseconds each; with `rest`, each after that
// long a pause.
std::vector<double> curl_posts(const std::string& base_url, const std::string& body, int count,
                               std::chrono::milliseconds rest = {}) {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "content-type: application/json");
  headers = curl_slist_append(headers, "authorization: Bearer k");
  const std::string url = base_url + "responses";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  std::vector<double> times;
  bool failed = false;
  for (int i = 0; i < count && !failed; ++i) {
    if (rest.count() > 0) std::this_thread::sleep_for(rest);
    const auto start = Clock::now();
    failed = curl_easy_perform(curl) != CURLE_OK;
    times.push_back(ms_since(start));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (failed) throw std::runtime_error("curl failed");
  return times;
}

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The last request's body as a mock without a log keeps it (its URL ends in "/v1/").
std::string kept_last_body(const std::string& base_url) {
  const std::string url = base_url.substr(0, base_url.size() - 3) + "mock/last-body";
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keep);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  const bool failed = curl_easy_perform(curl) != CURLE_OK;
  curl_easy_cleanup(curl);
  if (failed || body.empty()) throw std::runtime_error("the mock kept no request body");
  return body;
}

// The program's first request body, then `turns` POSTs of it with libcurl on one handle (a kept
// connection, as the program keeps its own).
void curl_request(benchmark::State& state) {
  try {
    const fs::path folder = turn_bench_root / "curl";
    Mock mock(folder, turn_short_replies(turns + 2));
    std::string body;
    {
      Gantry gantry(folder / "program", mock.url());
      gantry.prompt("Say hello.");
      body = mock.first_body();
    }
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "content-type: application/json");
    headers = curl_slist_append(headers, "authorization: Bearer k");
    const std::string url = mock.url() + "responses";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    std::vector<double> times;
    for (auto _ : state) {
      const auto start = Clock::now();
      if (curl_easy_perform(curl) != CURLE_OK) throw std::runtime_error("curl failed");
      const double ms = ms_since(start);
      times.push_back(ms);
      state.SetIterationTime(ms / 1000.0);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    curl_median_ms = median(times);
    state.counters["median_ms"] = curl_median_ms;
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void gantry_turn(benchmark::State& state) {
  try {
    const fs::path folder = turn_bench_root / "turn";
    Mock mock(folder, turn_short_replies(turns + 2));
    Gantry gantry(folder / "program", mock.url());
    gantry.prompt("Say hello.");  // the first turn connects to the mock
    std::vector<double> times;
    for (auto _ : state) {
      const double ms = gantry.prompt("Say hello.");
      times.push_back(ms);
      state.SetIterationTime(ms / 1000.0);
    }
    const double m = median(times);
    state.counters["median_ms"] = m;
    if (curl_median_ms > 0) state.counters["beyond_curl_ms"] = m - curl_median_ms;
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void gantry_spawn(benchmark::State& state) {
  try {
    const fs::path folder = turn_bench_root / "spawn";
    const std::string beside = beside_program_path();
    Mock mock(folder, json::Value::array());
    { Gantry warm(folder / "warm", mock.url()); }
    if (!beside.empty()) Gantry warm(folder / "warm-beside", mock.url(), {}, {}, beside);
    std::vector<double> times, beside_times, calibrations;
    int cycle = 0;
    for (auto _ : state) {
      calibrations.push_back(calibration_us());
      const std::string n = std::to_string(cycle++);
      Gantry gantry(folder / ("program-" + n), mock.url());
      times.push_back(gantry.opened_ms());
      state.SetIterationTime(gantry.opened_ms() / 1000.0);
      if (!beside.empty()) {
        Gantry other(folder / ("beside-" + n), mock.url(), json::Value::array(), {}, beside);
        beside_times.push_back(other.opened_ms());
      }
    }
    const double calibration = median(calibrations);
    state.counters["calibration_us"] = calibration;
    state.counters["session_new_ms"] = median(times);
    state.counters["session_new_calibrated"] = median(times) * 1000 / calibration;
    if (!beside.empty()) {
      state.counters["beside_session_new_ms"] = median(beside_times);
      state.counters["beside_session_new_calibrated"] = median(beside_times) * 1000 / calibration;
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void gantry_long_session(benchmark::State& state) {
  constexpr int long_turns = 1000;
  const bool mock_log = state.range(0) != 0;
  try {
    const fs::path folder = turn_bench_root / (mock_log ? "long-logged" : "long");
    constexpr int curl_posts_of_last = 20;
    Mock mock(folder, turn_short_replies(long_turns + curl_posts_of_last + 2), nullptr, mock_log);
    for (auto _ : state) {
      std::optional<Gantry> running(std::in_place, folder / "program", mock.url());
      Gantry& gantry = *running;
      std::vector<double> times;
      double total = 0;
      auto session_anon_kib = [&] {
        const std::vector<pid_t> sessions = children_of(gantry.pid());
        return sessions.empty() ? 0.0 : status_kib(sessions.front(), "RssAnon:");
      };
      double anon_at_20 = 0;
      pid_t session = -1;
      std::vector<double> cpu(long_turns + 1, 0.0);  // the session's processor time after each turn
      for (int turn = 1; turn <= long_turns; ++turn) {
        times.push_back(gantry.prompt("Say hello, turn " + std::to_string(turn) + "."));
        total += times.back();
        if (turn == 1) {
          const std::vector<pid_t> sessions = children_of(gantry.pid());
          if (!sessions.empty()) session = sessions.front();
        }
        if (session > 0 && (turn <= 21 || turn >= long_turns - 20)) cpu[turn] = on_cpu_ms(session);
        if (turn == 20) anon_at_20 = session_anon_kib();
      }
      state.counters["first_cpu_ms"] = (cpu[21] - cpu[1]) / 20;
      state.counters["last_cpu_ms"] = (cpu[long_turns] - cpu[long_turns - 20]) / 20;
      const double anon_at_end = session_anon_kib();
      state.counters["session_anon_mib"] = anon_at_end / 1024.0;
      state.counters["bytes_per_exchange"] =
          (anon_at_end - anon_at_20) * 1024.0 / (long_turns - 20);
      state.SetIterationTime(total / 1000.0);
      state.counters["first_ms"] =
          median(std::vector<double>(times.begin() + 1, times.begin() + 21));
      state.counters["last_ms"] = median(std::vector<double>(times.end() - 20, times.end()));
      state.counters["last_over_first"] = state.counters["last_ms"] / state.counters["first_ms"];
      // The mock's and the wire's share of a late turn: curl sending the last turn's own body.
      const std::string last_body = mock_log ? mock.last_body() : kept_last_body(mock.url());
      state.counters["last_body_kib"] = static_cast<double>(last_body.size()) / 1024.0;
      const double last_curl = median(curl_posts(mock.url(), last_body, curl_posts_of_last));
      state.counters["last_curl_ms"] = last_curl;
      state.counters["last_beyond_curl_ms"] = state.counters["last_ms"] - last_curl;
      // The same session loaded again in a new router and answering one more prompt: its
      // memory a stored exchange, beside the live session's after turn 20.
      const std::string id = gantry.session_id();
      running.reset();
      Gantry loaded(folder / "program", mock.url(), json::Value::array(), id);
      state.counters["loaded_prompt_ms"] = loaded.prompt("Say hello, once more.");
      const std::vector<pid_t> sessions = children_of(loaded.pid());
      const double loaded_anon = sessions.empty() ? 0.0 : status_kib(sessions.front(), "RssAnon:");
      state.counters["loaded_anon_mib"] = loaded_anon / 1024.0;
      state.counters["loaded_bytes_per_exchange"] =
          (loaded_anon - anon_at_20) * 1024.0 / (long_turns + 1 - 20);
      state.counters["calibration_us"] = calibration_us();
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void gantry_mcp_calls(benchmark::State& state) {
  try {
    const fs::path folder = turn_bench_root / "mcp-calls";
    json::Value replies = json::Value::array();
    replies.push_back(text_reply("warm", {"Ready."}));
    for (int round = 0; round < call_rounds + 2; ++round) {
      const std::string r = std::to_string(round);
      replies.push_back(text_reply("text_" + r, {"Plain."}));
      replies.push_back(calls_reply("calls_" + r, "m__echo", calls_per_reply));
      replies.push_back(text_reply("done_" + r, {"Done."}));
      replies.push_back(text_reply("after_" + r, {"Right after."}));
      replies.push_back(text_reply("rested_" + r, {"After a rest."}));
    }
    for (int post = 0; post <= call_rounds; ++post)
      replies.push_back(text_reply("curl_" + std::to_string(post), {"After a rest."}));
    Mock mock(folder, replies);
    json::Value server = {
        {"name", "m"},
        {"command", "node"},
        {"args", json::Value::array({CORVELLA_MCP_MODES_SERVER, CORVELLA_PEERS_DIR, "quiet"})},
        {"env", json::Value::array()}};
    Gantry gantry(folder / "program", mock.url(), json::Value::array({server}));
    gantry.prompt("Warm up.");
    std::vector<double> text, calls, after, rested;
    std::vector<double> calibrations;
    auto round = [&] {
      calibrations.push_back(calibration_us());
      text.push_back(gantry.prompt("Plain."));
      calls.push_back(gantry.prompt("Call the tool twenty times."));
      after.push_back(gantry.prompt("Right after."));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      rested.push_back(gantry.prompt("After a rest."));
    };
    round();  // the server has listed its tools by the second turn
    text.clear();
    calls.clear();
    after.clear();
    rested.clear();
    calibrations.clear();
    for (auto _ : state) {
      round();
      state.SetIterationTime(calls.back() / 1000.0);
    }
    state.counters["text_ms"] = median(text);
    state.counters["calls_turn_ms"] = median(calls);
    state.counters["calls_beyond_text_ms"] = median(calls) - median(text);
    state.counters["after_tools_ms"] = median(after);
    state.counters["after_pause_ms"] = median(rested);
    // A rested prompt against the one right after a tool turn, round by round.
    std::vector<double> rest_deltas;
    for (std::size_t i = 0; i < rested.size(); ++i)
      rest_deltas.push_back(rested[i] - after[i]);
    const double calibration = median(calibrations);
    state.counters["calibration_us"] = calibration;
    state.counters["rest_delta_ms"] = median(rest_deltas);
    state.counters["rest_delta_calibrated"] = median(rest_deltas) * 1000 / calibration;
    // The mock's and the machine's own share of a rest: a bare POST after the same pause, on a
    // kept connection (the first post, which connects, is not counted).
    std::vector<double> rested_curl =
        curl_posts(mock.url(), R"({"model":"m1","input":"After a rest."})", call_rounds + 1,
                   std::chrono::milliseconds(300));
    rested_curl.erase(rested_curl.begin());
    state.counters["after_pause_curl_ms"] = median(rested_curl);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// A prompt of 33 MiB, past the line cap, written as an editor writes it (its id among its first
// members) to the -32600 that answers it by that id (goal: within 1 s); then a prompt answered.
void gantry_long_line(benchmark::State& state) {
  try {
    const fs::path folder = turn_bench_root / "long-line";
    Mock mock(folder, turn_short_replies(2));
    Gantry gantry(folder / "program", mock.url());
    const std::string text(std::size_t{33} << 20, 'z');
    std::vector<double> times;
    int id = 900;
    for (auto _ : state) {
      json::Value prompt = json::Value::array({{{"type", "text"}, {"text", text}}});
      json::Value message = {{"jsonrpc", "2.0"},
                             {"id", id},
                             {"method", "session/prompt"},
                             {"params", {{"sessionId", gantry.session_id()}, {"prompt", prompt}}}};
      const double ms = gantry.refused(message.dump(), id++);
      times.push_back(ms);
      state.SetIterationTime(ms / 1000.0);
    }
    state.counters["refused_ms"] = median(times);
    state.counters["prompt_after_ms"] = gantry.prompt("Say hello.");
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void BM_WorldCalibration(benchmark::State& state) {
  bench_support::world_calibration(state);
}

}  // namespace

BENCHMARK(BM_WorldCalibration)->Unit(benchmark::kMicrosecond);
BENCHMARK(curl_request)->Iterations(turns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_turn)->Iterations(turns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_spawn)->Iterations(spawns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_long_session)
    ->ArgName("mock_log")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_long_line)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(gantry_mcp_calls)
    ->Iterations(call_rounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
