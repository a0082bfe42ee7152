// A Node stand-in server (a script under tests/peers) for the peer tests, and a loopback
// "browser" that follows its redirects.
//
//   test_support::StandInServer peer("service/server.mjs");
//   if (peer.port() == 0) GTEST_SKIP() << "node could not start the stand-in";
//   peer.script("token-status 400");           // one script line on stdin, then its "done"
//   peer.wait_for("/desktop/token", &log);     // the request log, one line per request
//   test_support::follow(peer.origin() + "/desktop/sign-in");
//
// Every stand-in speaks the same way: the port as the first line of its stdout, then one line per
// request it serves; script lines on stdin, each answered with a log line holding "done"; and
// it ends when stdin closes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

class StandInServer {
 public:
  // Starts `node CORVELLA_PEERS_DIR/script args...` and reads its port; the port stays 0 when
  // node cannot start or prints none within ten seconds.
  explicit StandInServer(const std::string& script, std::vector<std::string> args = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string node = "node";
    std::string path = CORVELLA_PEERS_DIR;
    path.append("/").append(script);
    std::vector<char*> argv = {node.data(), path.data()};
    for (auto& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int started = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (started != 0) {
      pid_ = 0;
      return;
    }
    port_ = std::stoi(read_line(std::chrono::seconds(10)).value_or("0"));
  }
  ~StandInServer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    // The drain ends at end of file, which the server's exit brings.
    if (drain_.joinable()) drain_.join();
    if (stdout_ >= 0) ::close(stdout_);
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The next line of the request log, or none when `limit` passes or the server has ended.
  std::optional<std::string> read_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{stdout_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char chunk[4096];
      const ssize_t got = ::read(stdout_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Reads log lines until one holds `text`, waiting at most ten seconds for each. Every line read
  // goes to `seen` (when given), that one last; false when none held it.
  bool wait_for(std::string_view text, std::vector<std::string>* seen = nullptr) {
    while (auto line = read_line(std::chrono::seconds(10))) {
      const bool found = line->find(text) != std::string::npos;
      if (seen != nullptr) seen->push_back(std::move(*line));
      if (found) return true;
    }
    return false;
  }

  // Writes one line to the server's stdin; false when it could not be written whole.
  bool send(const std::string& line) {
    const std::string sent = line + "\n";
    return ::write(stdin_, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size());
  }

  // Sends a script line and waits until the server took it; the log lines before its "done",
  // and that line, go to `seen`. False when the line could not be sent or was not taken.
  bool script(const std::string& line, std::vector<std::string>* seen = nullptr) {
    return send(line) && wait_for("\"done\"", seen);
  }

  // For servers asked through HTTP instead: from here on the log is read and dropped, so the
  // server never blocks on a full pipe.
  void drop_log() {
    if (stdout_ < 0 || drain_.joinable()) return;
    drain_ = std::thread([fd = stdout_] {
      char chunk[4096];
      while (::read(fd, chunk, sizeof chunk) > 0) {
      }
    });
  }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
  int port_ = 0;
  std::string buffer_;
  std::thread drain_;
};

// One GET on loopback with a connection of its own: the whole answer, head and body, or a text
// in parentheses saying why there is none.
inline std::string get_on_loopback(const std::string& address) {
  static constexpr std::string_view loopback = "http://127.0.0.1:";
  if (!address.starts_with(loopback)) return "(not loopback: " + address + ")";
  const std::string rest = address.substr(loopback.size());
  const std::size_t slash = rest.find('/');
  const int port = std::stoi(rest.substr(0, slash));
  const std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(socket);
    return "(no connection)";
  }
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  (void)::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char chunk[4096];
  for (ssize_t got; (got = ::recv(socket, chunk, sizeof chunk, 0)) > 0;)
    answer.append(chunk, static_cast<std::size_t>(got));
  ::close(socket);
  return answer;
}

// A browser for http addresses on loopback: GET, following up to five redirects (302 with a
// location), the last whole answer; a text in parentheses when it ends elsewhere.
inline std::string follow(std::string address) {
  for (int hops = 0; hops < 5; ++hops) {
    const std::string answer = get_on_loopback(address);
    const std::size_t location = answer.find("\r\nlocation: ");
    if (!answer.starts_with("HTTP/1.1 302") || location == std::string::npos) return answer;
    const std::size_t start = location + 12;
    address = answer.substr(start, answer.find("\r\n", start) - start);
  }
  return "(too many redirects)";
}

// The body of an answer `follow` gave; the whole text when it has no head.
inline std::string body_of(const std::string& answer) {
  const std::size_t body = answer.find("\r\n\r\n");
  return body == std::string::npos ? answer : answer.substr(body + 4);
}

}  // namespace test_support
