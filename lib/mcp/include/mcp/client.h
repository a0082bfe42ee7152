// The client side of MCP over any JSON-RPC transport.
//
//   auto client = co_await mcp::Client::connect(executor, std::move(transport), options);
//   auto tools = co_await (*client)->list_tools();               // every page
//   auto result = co_await (*client)->call_tool("echo", {{"message", "hi"}}, 30s);
//
// `connect` sends `initialize` (our protocol version, client "gantry" 0.46.0, no client
// capabilities) and then `notifications/initialized`; a server may answer any version in
// `supported_protocol_versions`. The client answers the server's `ping` with `{}` and every other
// request of the server (roots, sampling, elicitation, unknown ones) with -32601; it passes
// `notifications/tools/list_changed` to a callback and ignores other notifications. A request
// that times out is failed here and the server is told with `notifications/cancelled`.
//
// The session ends when either side closes it, the transport ends or breaks; then every request
// still waiting fails, `closed()` turns true and `wait_closed()` returns for every waiter.
// Dropping the last reference to the client ends the session too.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "json/json.h"
#include "rpc/rpc.h"

namespace mcp {

inline constexpr std::string_view protocol_version = "2026-07-28";
inline constexpr std::array<std::string_view, 5> supported_protocol_versions = {
    "2026-07-28", "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
inline constexpr std::string_view client_name = "gantry";
inline constexpr std::string_view client_version = "0.46.0";

// A failed MCP operation: the JSON-RPC error of the server or of this side (see rpc::codes), or
// a protocol failure found here (code 0).
struct Error {
  int code = 0;
  std::string message;
  json::Value data;

  std::string text() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

namespace detail {
struct Session;
}

// Stops a session from anywhere, as `Client::close` does; copies share the one session, and the
// handle does not keep the session alive. Cancelling twice, or after the end, does nothing.
class CancelHandle {
 public:
  CancelHandle() = default;
  explicit CancelHandle(std::weak_ptr<detail::Session> session) : session_(std::move(session)) {}
  void cancel() const;

 private:
  std::weak_ptr<detail::Session> session_;
};

struct ClientOptions {
  using Duration = std::chrono::steady_clock::duration;
  // For `initialize` and each `tools/list` page; none waits as long as the connection lives.
  std::optional<Duration> request_timeout;
  // The server's tool list changed; called on the connection's strand.
  std::function<void()> on_tools_list_changed;
  // The connection ended; the text says why.
  std::function<void(const std::string& reason)> on_closed;
  rpc::Options rpc;
};

class Client {
 public:
  static asio::awaitable<Result<std::shared_ptr<Client>>> connect(
      asio::any_io_executor executor, std::unique_ptr<rpc::Transport> transport,
      ClientOptions options = {});
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // What the server answered to `initialize`: the whole answer, and parts of it.
  const json::Value& initialize_result() const { return initialize_result_; }
  const std::string& negotiated_version() const { return version_; }
  const json::Value& server_info() const { return server_info_; }
  const json::Value& capabilities() const { return capabilities_; }
  bool has_tools() const;

  // Every tool of the server, page after page; none asked when it declares no tools.
  asio::awaitable<Result<std::vector<json::Value>>> list_tools();
  // The server's `tools/call` result as it came. `arguments` null sends none; `meta` null sends
  // no `_meta`. Without a timeout the call waits as long as the session lives.
  asio::awaitable<Result<json::Value>> call_tool(std::string name, json::Value arguments,
                                                 std::optional<ClientOptions::Duration> timeout,
                                                 json::Value meta = nullptr);
  // Any request; a timed-out one is cancelled at the server with the reason "request timeout".
  asio::awaitable<Result<json::Value>> request(std::string method, json::Value params,
                                               std::optional<ClientOptions::Duration> timeout);

  // Ends the session (for a stdio server: closes its input and ends its process group).
  void close();
  // Whether the session has stopped taking requests.
  bool closed() const;
  // Why the session ended; empty while it runs.
  std::string closed_reason() const;
  // Returns once the session has ended, at once when it has; any number may wait.
  asio::awaitable<void> wait_closed() const;
  CancelHandle cancellation() const;

 private:
  struct Shared;
  explicit Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  asio::awaitable<Result<void>> initialize();

  std::shared_ptr<Shared> shared_;
  json::Value initialize_result_ = json::Value::object();
  std::string version_;
  json::Value server_info_ = json::Value::object();
  json::Value capabilities_ = json::Value::object();
};

}  // namespace mcp
