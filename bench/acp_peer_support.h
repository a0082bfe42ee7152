// What the ACP benchmarks share: reading a child's output a line at a time, the resident memory of
// live processes from /proc, scripted Responses streams and the loopback mock provider
// (tests/peers/mock-provider) that serves them. The including target defines CORVELLA_PEERS_DIR.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "median.h"
#include "system/process.h"

namespace acp_bench_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a line or an answer may take before the run is given up.
inline constexpr auto answer_limit = std::chrono::seconds(60);

inline double ms_since(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

using bench_support::median;

inline void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) throw std::runtime_error("write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Lines from a child's output: the next line, or the answer to an id (notifications skipped).
class Lines {
 public:
  explicit Lines(int fd) : fd_(fd) {}
  std::string line() {
    const auto until = Clock::now() + answer_limit;
    for (;;) {
      const auto end = buffer_.find('\n', scanned_);
      if (end != std::string::npos) {
        std::string out = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        scanned_ = 0;
        return out;
      }
      scanned_ = buffer_.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) throw std::runtime_error("no line in time");
      pollfd watch{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the program closed its output");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  json::Value answer_to(int id) {
    for (;;) {
      const std::string text = line();
      // Updates of many MiB are not decoded: an answer names its id near its start.
      if (text.find("\"id\":" + std::to_string(id)) == std::string::npos) continue;
      auto message = json::parse(text);
      if (!message || !message->is_object() || !message->contains("id") ||
          message->contains("method") || message->at("id") != json::Value(id))
        continue;
      if (message->contains("error")) throw std::runtime_error("error answer: " + text);
      return *message;
    }
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

// A field of a live process's status in KiB (VmHWM:, VmRSS:, RssFile:, RssAnon:...); 0 when
// unreadable.
inline double status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size()));
  }
  return 0;
}

// The time a live process's threads have spent on a processor, in milliseconds (threads that
// have ended are not counted); 0 when unreadable.
inline double on_cpu_ms(pid_t pid) {
  double total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task",
                                                 fs::directory_options::none, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) total += ns / 1e6;
  }
  return total;
}

inline std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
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

// One Responses stream of a single answer in `pieces`.
inline json::Value text_reply(const std::string& id, const std::vector<std::string>& pieces) {
  const std::string msg = "msg_" + id;
  std::string text;
  for (const auto& piece : pieces)
    text += piece;
  json::Value events = json::Value::array();
  events.push_back(
      {{"type", "response.created"},
       {"response", {{"id", id}, {"status", "in_progress"}, {"output", json::Value::array()}}}});
  events.push_back({{"type", "response.output_item.added"},
                    {"output_index", 0},
                    {"item",
                     {{"id", msg},
                      {"type", "message"},
                      {"role", "assistant"},
                      {"content", json::Value::array()}}}});
  events.push_back(
      {{"type", "response.content_part.added"},
       {"item_id", msg},
       {"output_index", 0},
       {"content_index", 0},
       {"part", {{"type", "output_text"}, {"text", ""}, {"annotations", json::Value::array()}}}});
  for (const auto& piece : pieces) {
    events.push_back({{"type", "response.output_text.delta"},
                      {"item_id", msg},
                      {"output_index", 0},
                      {"content_index", 0},
                      {"delta", piece}});
  }
  events.push_back(
      {{"type", "response.output_item.done"},
       {"output_index", 0},
       {"item",
        {{"id", msg},
         {"type", "message"},
         {"role", "assistant"},
         {"status", "completed"},
         {"content", json::Value::array({{{"type", "output_text"},
                                          {"text", text},
                                          {"annotations", json::Value::array()}}})}}}});
  events.push_back({{"type", "response.completed"},
                    {"response",
                     {{"id", id},
                      {"status", "completed"},
                      {"usage", {{"input_tokens", 12}, {"output_tokens", 3}}}}}});
  json::Value reply = {{"route", "/v1/responses"}, {"events", std::move(events)}};
  return reply;
}

// A throwaway certificate authority and a certificate for 127.0.0.1 it signed, made in `folder`
// with the openssl command; `bundle` holds the system's roots (`system_roots`) and that authority,
// a store to trust the mock over https the way the system's own is trusted.
struct TestCertificates {
  fs::path ca, cert, key, bundle;
};

inline TestCertificates make_test_certificates(const fs::path& folder,
                                               const fs::path& system_roots) {
  fs::create_directories(folder);
  const TestCertificates made{folder / "ca.crt", folder / "server.crt", folder / "server.key",
                              folder / "bundle.crt"};
  const std::string d = folder.string();
  std::ofstream(folder / "server.ext")
      << "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
         "basicConstraints=CA:FALSE\n";
  const std::string quiet = " >/dev/null 2>&1";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string commands[] = {
      "openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + made.ca.string() +
          " -days 2 -subj /CN=Corvella-Bench-CA -addext basicConstraints=critical,CA:TRUE"
          " -addext keyUsage=critical,keyCertSign" +
          quiet,
      "openssl req" + ec + " -keyout " + made.key.string() + " -out " + d +
          "/server.csr -subj /CN=localhost" + quiet,
      "openssl x509 -req -in " + d + "/server.csr -CA " + made.ca.string() + " -CAkey " + d +
          "/ca.key -CAcreateserial -out " + made.cert.string() + " -days 2 -extfile " + d +
          "/server.ext" + quiet};
  for (const auto& command : commands) {
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("openssl could not make the test certificates");
  }
  std::ofstream bundle(made.bundle);
  bundle << std::ifstream(system_roots).rdbuf() << "\n" << std::ifstream(made.ca).rdbuf();
  if (!bundle) throw std::runtime_error("cannot write " + made.bundle.string());
  return made;
}

// The mock provider on a script; stopped when dropped. With `tls` it serves https with that
// certificate. Without `log_requests` it writes no log (its cost grows with the body, and the
// client's time would hold it) and keeps only the last request's body, at GET /mock/last-body.
class Mock {
 public:
  Mock(const fs::path& folder, const json::Value& replies, const TestCertificates* tls = nullptr,
       bool log_requests = true)
      : log_(folder / "mock-log.jsonl"), logging_(log_requests) {
    fs::create_directories(folder);
    const fs::path script = folder / "mock-script.json";
    std::ofstream(script) << replies.dump();
    auto in = corvella_system::make_pipe();
    auto out = corvella_system::make_pipe();
    if (!in || !out) throw std::runtime_error("pipe failed");
    corvella_system::SpawnRequest request;
    request.program = "node";
    request.args = {std::string(CORVELLA_PEERS_DIR) + "/mock-provider/server.mjs"};
    if (tls)
      request.args.insert(request.args.end(), {"--tls", tls->cert.string(), tls->key.string()});
    if (!log_requests) request.args.push_back("--no-log");
    request.args.insert(request.args.end(), {script.string(), log_.string()});
    request.env = corvella_system::environment_entries();
    request.streams = {in->read.get(), out->write.get(), std::nullopt};
    auto pid = corvella_system::spawn_process(request);
    if (!pid) throw std::runtime_error("cannot start the mock provider");
    pid_ = *pid;
    in->read.reset();
    out->write.reset();
    input_ = std::move(in->write);
    output_ = std::move(out->read);
    Lines lines(output_.get());
    url_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + lines.line() + "/v1/";
  }
  ~Mock() {
    input_.reset();
    corvella_system::kill_group(pid_);
    (void)corvella_system::wait_child(pid_);
  }
  const std::string& url() const { return url_; }
  // The body of the first request logged.
  std::string first_body() const {
    if (!logging_) throw std::runtime_error("the mock keeps no log");
    std::ifstream log(log_);
    std::string line;
    while (std::getline(log, line)) {
      auto entry = json::parse(line);
      if (entry && entry->is_object() && entry->contains("body"))
        return entry->at("body").get<std::string>();
    }
    throw std::runtime_error("the mock logged no request");
  }
  // The body of the last request logged.
  std::string last_body() const {
    if (!logging_) throw std::runtime_error("the mock keeps no log");
    std::ifstream log(log_);
    std::string line;
    std::string last;
    while (std::getline(log, line)) {
      if (line.find("\"body\"") != std::string::npos) last = std::move(line);
    }
    auto entry = json::parse(last);
    if (!entry || !entry->is_object() || !entry->contains("body"))
      throw std::runtime_error("the mock logged no request");
    return entry->at("body").get<std::string>();
  }

 private:
  fs::path log_;
  bool logging_ = true;
  pid_t pid_ = -1;
  corvella_system::UniqueFd input_;
  corvella_system::UniqueFd output_;
  std::string url_;
};

}  // namespace acp_bench_support
