// The identity stand-in (tests/peers/identity/server.mjs) for the Microsoft side's peer tests:
// the Node server, a "browser" that follows the sign-in's redirects, and a way to run one
// asynchronous operation to its end on a runtime of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.h"
#include "async/task.h"
#include "gantry/http/http.h"
#include "gantry/http_client/tls_client.h"
#include "json/json.h"

extern char** environ;

namespace microsoft_test {

// Runs the operation on a fresh runtime and waits for it.
template <class T>
T run(asio::awaitable<T> operation) {
  auto runtime = async::Runtime::start({"microsoft-test", 1});
  if (!runtime) throw std::runtime_error(runtime.error());
  auto result = async::spawn(*runtime, std::move(operation)).wait();
  if (!result) throw std::runtime_error(result.error().what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

struct Fetched {
  std::uint16_t status = 0;
  std::string body;
};

// One request with the process's client, which follows redirects as a browser does.
inline Fetched fetch(std::string method, std::string url, std::string body = {}) {
  auto operation = [](std::string method, std::string url,
                      std::string body) -> asio::awaitable<Fetched> {
    auto request = gantry_http::make_request(method, url, gantry_http::Bytes(std::move(body)));
    if (!request) co_return Fetched{};
    auto client = gantry_http_client::default_http_client();
    auto sent = client.send(std::move(*request));
    auto reply = co_await std::move(sent);
    if (!reply) {
      if (auto* status = reply.error().get<gantry_http::HttpError::StatusWithMessage>())
        co_return Fetched{status->status, status->message};
      co_return Fetched{0, reply.error().text()};
    }
    auto read = std::move(reply->body);
    auto bytes = co_await std::move(read);
    co_return Fetched{reply->status, bytes ? bytes->to_string() : std::string()};
  };
  return run(operation(std::move(method), std::move(url), std::move(body)));
}

class IdentityServer {
 public:
  IdentityServer() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string node = "node";
    std::string script = std::string(CORVELLA_PEERS_DIR) + "/identity/server.mjs";
    char* argv[] = {node.data(), script.data(), nullptr};
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start node");
    stdin_ = in[1];
    stdout_ = out[0];
    port_ = std::stoi(first_line());
    // The request lines that follow are read and dropped, so the server never blocks on a full
    // pipe; the tests ask for the requests through /stand-in/requests instead.
    drain_ = std::thread([fd = stdout_] {
      char chunk[4096];
      while (::read(fd, chunk, sizeof chunk) > 0) {
      }
    });
  }
  IdentityServer(const IdentityServer&) = delete;
  IdentityServer& operator=(const IdentityServer&) = delete;
  ~IdentityServer() {
    ::close(stdin_);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      usleep(10'000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    drain_.join();
    ::close(stdout_);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string authority() const { return origin() + "/common/oauth2/v2.0"; }

  // Replaces members of the server's script.
  void script(const json::Value& members) {
    const auto answer = fetch("POST", origin() + "/stand-in/script", members.dump());
    if (answer.status != 200) throw std::runtime_error("scripting failed: " + answer.body);
  }

  // Every request either server has taken so far.
  json::Value requests() const {
    return json::Value::parse(fetch("GET", origin() + "/stand-in/requests").body);
  }

 private:
  std::string first_line() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
      pollfd p{stdout_, POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline || poll(&p, 1, 10'000) <= 0)
        throw std::runtime_error("the identity stand-in printed no port");
      char chunk[256];
      const auto n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the identity stand-in ended");
      line.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int port_ = 0;
  std::thread drain_;
};

}  // namespace microsoft_test
