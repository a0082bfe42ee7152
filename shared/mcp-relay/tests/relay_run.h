// The relay program as a test drives it: a child with pipes for its three standard streams, and
// a private folder for the endpoints the test listens on.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "system/local_endpoint.h"
#include "system/process.h"

namespace relay_test {

using namespace std::chrono_literals;
using corvella_system::UniqueFd;

inline std::filesystem::path make_temp_folder() {
  std::string pattern = std::filesystem::temp_directory_path() / "relay-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Our environment without the token variable, and with it when `token` is given.
inline std::vector<std::string> relay_environment(std::optional<std::string> token) {
  std::vector<std::string> env;
  for (auto& entry : corvella_system::environment_entries()) {
    if (!entry.starts_with("CORVELLA_MCP_TOKEN=")) env.push_back(entry);
  }
  if (token) env.push_back("CORVELLA_MCP_TOKEN=" + *token);
  return env;
}

// Everything readable from `fd` until its end or until `limit` passes.
inline std::string read_until_end(int fd, std::chrono::milliseconds limit = 10s) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return text;
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Exactly `size` bytes from `fd`, or what came before its end or `limit`.
inline std::string read_exactly(int fd, std::size_t size, std::chrono::milliseconds limit = 10s) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (text.size() < size && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 50) <= 0) continue;
    std::string buffer(size - text.size(), '\0');
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    text.append(buffer, 0, static_cast<std::size_t>(n));
  }
  return text;
}

inline void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) throw std::runtime_error("write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Writes what the reader takes before it closes its end: the write a test races against a close
// it provoked itself (the relay ending once the server closed). True when all of it went; a
// closed reader (EPIPE, with SIGPIPE ignored) is no failure. Any other error still throws.
inline bool write_unless_closed(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return false;
    if (n <= 0) throw std::runtime_error("write failed");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct RelayProcess {
  pid_t pid = 0;
  UniqueFd input;   // the relay's standard input, our end
  UniqueFd output;  // its standard output
  UniqueFd error;   // its standard error

  RelayProcess() = default;
  RelayProcess(RelayProcess&& other) noexcept
      : pid(std::exchange(other.pid, 0)),
        input(std::move(other.input)),
        output(std::move(other.output)),
        error(std::move(other.error)) {}

  // Reads standard error to its end and waits for the exit status (-1 when it did not exit).
  struct Ended {
    int status = -1;
    std::string error;
  };
  Ended wait() {
    Ended ended;
    ended.error = read_until_end(error.get());
    auto status = corvella_system::wait_child(pid);
    if (status && WIFEXITED(*status)) ended.status = WEXITSTATUS(*status);
    pid = 0;
    return ended;
  }

  ~RelayProcess() {
    if (pid > 0) {
      corvella_system::kill_process(pid);
      (void)corvella_system::wait_child(pid);
    }
  }
};

// Whether the child `pid` has ended within `limit`; it is left to be reaped (the descriptors it
// held are closed already).
inline bool wait_until_exited(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

inline RelayProcess start_relay(std::vector<std::string> args,
                                std::optional<std::string> token = std::nullopt) {
  auto in = corvella_system::make_pipe();
  auto out = corvella_system::make_pipe();
  auto err = corvella_system::make_pipe();
  if (!in || !out || !err) throw std::runtime_error("pipe failed");
  corvella_system::SpawnRequest request;
  request.program = CORVELLA_RELAY_PROGRAM;
  request.args = std::move(args);
  request.env = relay_environment(std::move(token));
  request.streams = {in->read.get(), out->write.get(), err->write.get()};
  auto pid = corvella_system::spawn_process(request);
  if (!pid) throw std::system_error(pid.error());
  RelayProcess relay;
  relay.pid = *pid;
  relay.input = std::move(in->write);
  relay.output = std::move(out->read);
  relay.error = std::move(err->read);
  return relay;
}

}  // namespace relay_test
