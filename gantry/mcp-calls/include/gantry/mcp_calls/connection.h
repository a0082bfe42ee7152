// The live connection of one MCP server, shared by everything that talks to it.
//
// The server's link component, its connection task, every tool adapter of the server, every
// "mcp-disconnected" layer around them and a closing task each hold a counted reference to the
// one record. It is made once the `initialize` handshake has succeeded:
//
//   auto connection = make_connection(executor, client);   // after mcp::Client::connect
//   co_await wait_ended(*connection);                         // the server went away
//   co_await close(*connection);                              // end it from our side
//
// `ended` completes once, when the session has stopped for any reason; any number of tasks may
// wait on it, and a wait that starts afterwards returns at once. How the session ended is not
// kept here. `close` cancels the session the first time only (it takes the cancellation handle
// out under its lock) and then waits like `wait_ended`.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "mcp/client.h"

namespace gantry_mcp_calls {

// The session's end as something many may wait on.
class SessionEnd {
 public:
  SessionEnd() = default;
  explicit SessionEnd(std::shared_ptr<const mcp::Client> session) : session_(std::move(session)) {}

  // Returns once the session has ended; at once when it already has (or there is none).
  asio::awaitable<void> wait() const;
  bool completed() const { return !session_ || session_->closed(); }

 private:
  std::shared_ptr<const mcp::Client> session_;
};

struct McpConnection {
  // Sends the server requests; tells whether the session's request channel is closed.
  std::shared_ptr<mcp::Client> peer;
  SessionEnd ended;
  // Present until the first `close` takes it out.
  std::mutex cancel_mutex;
  std::optional<mcp::CancelHandle> cancel;
  // Where the connection's own work runs (tool calls are started there).
  asio::any_io_executor executor;

  // Whether the session has stopped taking requests.
  bool request_channel_closed() const { return peer->closed(); }
};

std::shared_ptr<McpConnection> make_connection(asio::any_io_executor executor,
                                               std::shared_ptr<mcp::Client> peer);

// Returns once the connection's session has ended.
asio::awaitable<void> wait_ended(const McpConnection& connection);

// Cancels the session if this is the first close, then waits like `wait_ended`.
asio::awaitable<void> close(McpConnection& connection);

}  // namespace gantry_mcp_calls
