// A chat's first words on the built-in service: from the corvella harness's `start_session` to the
// first `Words` event of a scripted one-word reply, the gateway record already fetched (warm),
// through the ACP loop, `corvella_gantry acp` and the loopback mock provider. The yardstick is the
// same turn driven by the ACP SDK's client straight against the program
// (agent_start_anchor.mjs over tests/peers/acp/harness.mjs); the goal is a median of 20 within
// 1.25 times the yardstick's.
//   own_start      counters median_ms, anchor_ms and ratio (own median over the yardstick's)
// Run: build/ci/bench/bench_agent_start (needs node and tests/peers/node_modules).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "json/json.h"
#include "system/credentials.h"

#include "first_words.h"
#include "median.h"
#include "peer.h"
#include "stand_in_server.h"
#include "warm_corvella_harness.h"

namespace {

using bench_support::median;

namespace fs = std::filesystem;
namespace harness = corvella::agent::harness;
using Clock = std::chrono::steady_clock;

// One number sizes three things that must agree: the scripted replies, the benchmark's fixed
// iterations and the count passed to the node script.
constexpr int runs = 20;

// Collects what the command writes to standard output. If the pipe can't be opened the result is
// empty, which `anchor_times` then reports as a missing result.
std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

json::Value one_word_reply(int index) {
  json::Value reply = json::Value::parse(R"({"route":"/v1/responses","events":[
    {"type":"response.created","response":{"id":"r","status":"in_progress","output":[]}},
    {"type":"response.output_item.added","output_index":0,"item":{"id":"m","type":"message","role":"assistant","content":[]}},
    {"type":"response.content_part.added","item_id":"m","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}},
    {"type":"response.output_text.delta","item_id":"m","output_index":0,"content_index":0,"delta":"Hello"},
    {"type":"response.output_item.done","output_index":0,"item":{"id":"m","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"Hello","annotations":[]}]}},
    {"type":"response.completed","response":{"id":"r","status":"completed","usage":{"input_tokens":12,"output_tokens":1}}}]})");
  // Each reply gets its own id in the opening event: index 7 gives "r7".
  reply["events"][0]["response"]["id"] = "r" + std::to_string(index);
  return reply;
}

// The anchor's 20 times, from the node script.
std::vector<double> anchor_times() {
  // The single quotes keep a path with spaces as one shell word.
  const std::string command = std::string("CORVELLA_GANTRY='") + CORVELLA_GANTRY_PROGRAM +
                              "' CORVELLA_PEERS_DIR='" + CORVELLA_PEERS_DIR + "' node '" +
                              CORVELLA_AGENT_START_ANCHOR + "' " + std::to_string(runs);
  const std::string output = run_command(command);
  // Searching from the end skips whatever was printed before the result. The parse runs from here
  // to the end of the output, so the result has to come last.
  const std::size_t start = output.rfind("{\"ms\"");
  if (start == std::string::npos) throw std::runtime_error("the anchor printed: " + output);
  std::vector<double> times;
  const json::Value printed = json::Value::parse(output.substr(start));
  for (const json::Value& ms : printed["ms"])
    times.push_back(ms.get<double>());
  // Both medians have to rest on the same number of samples, so a short or long list is an error.
  if (times.size() != runs) throw std::runtime_error("the anchor printed: " + output);
  return times;
}

// The setup order matters: the mock reads the script file when it is started, the gateway record
// needs the mock's port, and the service's address and replies are in place before the harness is
// warmed.
void own_start(benchmark::State& state) {
  try {
    // The process id keeps the folders of simultaneous runs apart.
    const fs::path root =
        fs::temp_directory_path() / ("corvella-agent-start-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    json::Value script = json::Value::array();
    for (int i = 0; i < runs; ++i)
      script.push_back(one_word_reply(i));
    // The temporary stream closes at the end of this statement, so the file is complete before
    // node starts.
    std::ofstream(root / "script.json") << json::write(script);
    auto mock = gantry_http_client::testing::Peer::start(
        {"node", std::string(CORVELLA_PEERS_DIR) + "/mock-provider/server.mjs",
         (root / "script.json").string(), (root / "log.jsonl").string()});
    test_support::StandInServer service("service/server.mjs");
    if (service.port() == 0) throw std::runtime_error("the service stand-in did not start");
    ::setenv("CORVELLA_SERVICE_URL", service.origin().c_str(), 1);
    json::Value record = json::Value::parse(R"({"key":"k","models":[{"id":"m1","name":"One"}]})");
    record["url"] = "http://127.0.0.1:" + std::to_string(mock.port()) + "/v1";
    service.script("gateway " + json::write(record));
    service.script("session token");
    const harness::Harness& corvella = bench_support::warm_corvella_harness("token");

    std::vector<double> times;
    int index = 0;
    for (auto _ : state) {
      harness::AgentChoice choice;
      choice.harnesses[0].model = "m1";
      const std::string chat_id = "chat-" + std::to_string(index++);
      // The clock starts once the choice and chat id are built, so the time covers `start` as well
      // as the wait for the first words.
      const auto started = Clock::now();
      auto session =
          corvella.start(choice, "Be brief.", {},
                         harness::ChatContext{chat_id, root / "chats" / chat_id, nullptr});
      if (!session) throw std::runtime_error(session.error());
      const double ms = bench_support::say_hello_first_words_ms(*session, started,
                                                                bench_support::WordsWait::yield);
      times.push_back(ms);
      // The library expects seconds: 250 ms is passed as 0.25.
      state.SetIterationTime(ms / 1000.0);
    }
    // The yardstick runs after the loop, so its processes don't compete with the timed turns.
    const std::vector<double> anchor = anchor_times();
    state.counters["median_ms"] = median(times);
    state.counters["anchor_ms"] = median(anchor);
    // Medians of 120 and 100 ms give 1.2, within the goal; a zero yardstick gives 0 instead of a
    // division by zero.
    state.counters["ratio"] = median(anchor) > 0 ? median(times) / median(anchor) : 0;
    corvella_system::set_process_credential_store(nullptr);
    // With an error code a failed clean-up doesn't throw, which would turn a finished measurement
    // into a skipped one.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

}  // namespace

// The iteration count is fixed because the script holds one reply per run. Manual time makes the
// library report the value set in the loop, leaving out the session's teardown.
BENCHMARK(own_start)->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);
