// The shared connection of one MCP server: its end, and closing it once.
#include "gantry/mcp_calls/connection.h"

namespace gantry_mcp_calls {

asio::awaitable<void> SessionEnd::wait() const {
  if (!session_) co_return;
  auto op = session_->wait_closed();
  co_await std::move(op);
}

std::shared_ptr<McpConnection> make_connection(asio::any_io_executor executor,
                                               std::shared_ptr<mcp::Client> peer) {
  auto connection = std::make_shared<McpConnection>();
  // Everything that reads peer has to stay above the move further down, which leaves the parameter
  // null.
  connection->cancel = peer->cancellation();
  connection->ended = SessionEnd(peer);
  connection->peer = std::move(peer);
  connection->executor = std::move(executor);
  return connection;
}

asio::awaitable<void> wait_ended(const McpConnection& connection) {
  auto op = connection.ended.wait();
  co_await std::move(op);
}

asio::awaitable<void> close(McpConnection& connection) {
  std::optional<mcp::CancelHandle> handle;
  {
    // The swap empties the field under the lock, so of several closers just one gets the handle
    // and cancels. The lock is released before the cancel and the wait.
    std::lock_guard lock(connection.cancel_mutex);
    handle.swap(connection.cancel);
  }
  if (handle) handle->cancel();
  handle.reset();
  // A closer that found no handle still waits here for the session to end.
  auto op = wait_ended(connection);
  co_await std::move(op);
}

}  // namespace gantry_mcp_calls
