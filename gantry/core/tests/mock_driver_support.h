// Helpers for the tests that run against the loopback mock provider (tests/peers/mock-provider):
// the hand-written reply fixtures, the mock started on a script of replies with its request log,
// and the data payloads of a server-sent-event text.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fixture_support.h"
#include "json/json.h"
#include "peer.h"
#include "sse_split_support.h"

namespace gantry_core::testing {

// What a reader made of one reply: accepted with the whole reply object, or refused with a text.
struct Verdict {
  bool accepted = false;
  std::string error;
  json::Value reply;
};

// The verdicts an oracle script prints, one JSON line per request ({"ok", "error", "result"}).
// Every word of `command` must be the test's own.
inline std::vector<Verdict> oracle_verdicts(const std::string& command) {
  std::vector<Verdict> out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, n);
  ::pclose(pipe);
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    auto line = json::Value::parse(text.substr(from, nl - from));
    Verdict verdict;
    verdict.accepted = line["ok"].get<bool>();
    if (line.contains("error")) verdict.error = line["error"].get<std::string>();
    if (line.contains("result")) verdict.reply = line["result"];
    out.push_back(std::move(verdict));
  }
  return out;
}

// The mock provider on its own temporary folder; stopped and the folder removed when it goes.
class MockProvider {
 public:
  explicit MockProvider(const json::Value& script) {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("mock-provider-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "script.json") << script.dump();
    peer_ = gantry_http_client::testing::Peer::start(
        {"node", gantry_http_client::testing::peers_dir() + "/mock-provider/server.mjs",
         (dir_ / "script.json").string(), (dir_ / "log.jsonl").string()});
  }
  MockProvider(const MockProvider&) = delete;
  MockProvider& operator=(const MockProvider&) = delete;
  ~MockProvider() {
    peer_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string base_url() const {
    return "http://127.0.0.1:" + std::to_string(peer_.port()) + "/v1";
  }
  const std::filesystem::path& dir() const { return dir_; }

  // The requests it took so far, one object each (method, path, query, headers, body).
  std::vector<json::Value> log() const {
    std::vector<json::Value> out;
    std::ifstream in(dir_ / "log.jsonl");
    for (std::string line; std::getline(in, line);)
      out.push_back(json::Value::parse(line));
    return out;
  }

 private:
  std::filesystem::path dir_;
  gantry_http_client::testing::Peer peer_;
};

// A reply of the script that sends a fixture's text as it stands.
inline json::Value streamed_fixture(std::string_view route, std::string_view name) {
  json::Value reply = json::Value::object();
  reply["route"] = route;
  reply["events"] = json::Value::array({fixture(name)});
  return reply;
}

// The verdicts of an oracle program of the peers folder (tests/peers/<oracle>/oracle.mjs) run with
// `arguments`. Every word of both must be the test's own.
inline std::vector<Verdict> ask_oracle(std::string_view oracle, const std::string& arguments) {
  return oracle_verdicts("node " + gantry_http_client::testing::peers_dir() + "/" +
                         std::string(oracle) + "/oracle.mjs " + arguments);
}

// The verdicts of an oracle program that takes the mock provider's root URL and a count of
// replies, on the mock serving each of `fixtures` in turn on `route`.
inline std::vector<Verdict> ask_oracle_on_fixtures(std::string_view oracle, std::string_view route,
                                                   const std::vector<std::string>& fixtures) {
  json::Value script = json::Value::array();
  for (const auto& name : fixtures)
    script.push_back(streamed_fixture(route, name));
  MockProvider mock(script);
  std::string root = mock.base_url();
  root.resize(root.size() - 3);  // without "/v1"
  return ask_oracle(oracle, root + " " + std::to_string(fixtures.size()));
}

}  // namespace gantry_core::testing
