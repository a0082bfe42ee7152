// Test support: a scripted MCP server on the far end of an in-memory pair, and a blocking runner
// for polled tool calls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.h"
#include "async/task.h"
#include "gantry/core/completion/poll.h"
#include "gantry/mcp_calls/connection.h"
#include "json/json.h"
#include "rpc/rpc.h"
#include "rpc/transport.h"

namespace call_support {

using namespace std::chrono_literals;
using json::Value;

inline Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error(value.error().text());
  return *value;
}

template <class T>
T finish(async::Task<T>& task) {
  auto result = task.wait();
  if (!result) throw std::runtime_error(result.error().what);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Answers the client's requests by method from a table, keeps requests it leaves unanswered, and
// records every message it got. What the connection's handlers use lives in a shared state, so a
// message still on its way when the server goes finds it alive.
struct ScriptedServer {
  using Answer = std::function<void(const Value& params, rpc::Responder&)>;

  struct State {
    std::map<std::string, Answer> answers;
    std::mutex mutex;
    std::vector<Value> got;
    std::vector<rpc::Responder> kept;

    void record(const std::string& method, const Value& params) {
      std::lock_guard lock(mutex);
      got.push_back({{"method", method}, {"params", params}});
    }
  };

  explicit ScriptedServer(std::map<std::string, Answer> table,
                          Value capabilities = parse(R"({"tools":{}})")) {
    auto started = async::Runtime::start({"test-mcp-calls", 1});
    if (!started) throw std::runtime_error(started.error());
    runtime = *started;
    state->answers = std::move(table);
    state->answers.emplace("initialize", [capabilities](const Value&, rpc::Responder& r) {
      r.respond({{"protocolVersion", "2025-11-25"},
                 {"capabilities", capabilities},
                 {"serverInfo", {{"name", "scripted"}, {"version", "1"}}}});
    });
    auto [client_end, server_end] = rpc::memory_pair();
    client_transport = std::move(client_end);
    rpc::Handlers handlers;
    handlers.on_request = [state = state](const std::string& method, Value params,
                                          rpc::Responder r) {
      state->record(method, params);
      auto it = state->answers.find(method);
      if (it == state->answers.end()) return r.fail({-32601, "Method not found", {}});
      it->second(params, r);
      if (!r.answered()) {
        std::lock_guard lock(state->mutex);
        state->kept.push_back(std::move(r));
      }
    };
    handlers.on_notification = [state = state](const std::string& method, Value params) {
      state->record(method, params);
    };
    connection = rpc::Connection::start(executor(), std::move(server_end), std::move(handlers));
  }
  // Ends every session it served and waits for the ends, so that nothing of them outlives the
  // runtime (a read still pending there would keep its connection alive for good).
  ~ScriptedServer() {
    for (const auto& made : connections) {
      auto closing = async::spawn<void>(runtime, gantry_mcp_calls::close(*made));
      (void)closing.wait();
    }
    {
      std::lock_guard lock(state->mutex);
      state->kept.clear();
    }
    connection->close();
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!connection->ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  }

  asio::any_io_executor executor() const { return asio::any_io_executor(runtime->executor()); }

  std::vector<Value> received(std::string_view method) {
    std::lock_guard lock(state->mutex);
    std::vector<Value> found;
    for (const auto& message : state->got) {
      if (message["method"] == method) found.push_back(message["params"]);
    }
    return found;
  }
  // Waits until `count` messages of `method` have arrived.
  std::vector<Value> await_received(std::string_view method, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto found = received(method);
      if (found.size() >= count) return found;
      std::this_thread::sleep_for(1ms);
    }
    return received(method);
  }
  // The ids of the requests left unanswered so far.
  std::vector<Value> kept_ids() {
    std::lock_guard lock(state->mutex);
    std::vector<Value> ids;
    for (const auto& responder : state->kept)
      ids.push_back(responder.id());
    return ids;
  }

  std::shared_ptr<gantry_mcp_calls::McpConnection> connect() {
    auto task = async::spawn(runtime, mcp::Client::connect(executor(), std::move(client_transport),
                                                           mcp::ClientOptions{}));
    auto client = finish(task);
    if (!client) throw std::runtime_error(client.error().text());
    connections.push_back(gantry_mcp_calls::make_connection(executor(), *client));
    return connections.back();
  }

  async::RuntimeHandle runtime;
  std::shared_ptr<State> state = std::make_shared<State>();
  std::unique_ptr<rpc::Transport> client_transport;
  std::shared_ptr<rpc::Connection> connection;
  std::vector<std::shared_ptr<gantry_mcp_calls::McpConnection>> connections;
};

// Polls a call to its end, sleeping between wake-ups (at most 10 s).
template <class T>
T run_call(gantry_core::serve::Future<T>& future) {
  struct Wakes {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  };
  auto wakes = std::make_shared<Wakes>();
  gantry_core::serve::Waker waker = [wakes] {
    std::lock_guard lock(wakes->mutex);
    wakes->woken = true;
    wakes->cv.notify_all();
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    if (auto done = future.poll(waker)) return std::move(*done);
    std::unique_lock lock(wakes->mutex);
    if (!wakes->cv.wait_until(lock, deadline, [&] { return wakes->woken; })) {
      throw std::runtime_error("the call was not woken");
    }
    wakes->woken = false;
  }
}

}  // namespace call_support
