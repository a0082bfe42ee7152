// Listing a server's tools, and the client handler that hears when they change.
//
// A connection attempt makes one tools-changed signal: a channel of empty messages with room for
// one. Its sending side goes into the attempt's `McpClientHandler`, which puts a message there
// when the server sends `notifications/tools/list_changed` (a message that finds it full is
// dropped, so several notices before the task looks count as one). The server task keeps the
// receiving side: it looks at the signal to decide whether to list again, and every
// `list_server_tools` first takes away a pending message, so that a notice that came before a
// listing is answered by it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "gantry/mcp_client/event.h"

namespace gantry_mcp_calls {
struct McpConnection;
}

namespace mcp {
struct ClientOptions;
}

namespace gantry_mcp_client {

namespace detail {
struct ToolsChangedState;
struct ToolsChangedSenders;
}  // namespace detail

// The sending side; copies share it. The signal's sender is gone when the last copy goes.
class ToolsChangedSender {
 public:
  explicit ToolsChangedSender(std::shared_ptr<detail::ToolsChangedSenders> senders)
      : senders_(std::move(senders)) {}
  // Puts one message without waiting; false when the signal is full or its receiver is gone.
  bool put() const;

 private:
  std::shared_ptr<detail::ToolsChangedSenders> senders_;
};

// The receiving side, one per signal; dropping it makes later puts fail.
class ToolsChangedReceiver {
 public:
  explicit ToolsChangedReceiver(std::shared_ptr<detail::ToolsChangedState> state);
  ToolsChangedReceiver(ToolsChangedReceiver&&) noexcept = default;
  ToolsChangedReceiver& operator=(ToolsChangedReceiver&&) noexcept = default;
  ~ToolsChangedReceiver();

  // Whether a message waits, without taking it.
  bool pending() const;
  // Takes the waiting message; false when there was none.
  bool take();
  // Every sending side is gone.
  bool senders_gone() const;
  // Returns once a message waits or every sender is gone (at once when so already); cancellable.
  asio::awaitable<void> wait() const;

 private:
  std::shared_ptr<detail::ToolsChangedState> state_;
};

struct ToolsChangedSignal {
  ToolsChangedSender sender;
  ToolsChangedReceiver receiver;
};
ToolsChangedSignal make_tools_changed_signal();

// The client-side handler of one session: the server's notice that its tools changed becomes a
// message on the signal. Every other notice and request is the MCP client library's.
class McpClientHandler {
 public:
  explicit McpClientHandler(ToolsChangedSender tools_changed)
      : tools_changed_(std::move(tools_changed)) {}

  void on_tool_list_changed() const { tools_changed_.put(); }
  // Hands the handler to the client library's options.
  void install(mcp::ClientOptions& options) &&;

 private:
  ToolsChangedSender tools_changed_;
};

// Every tool of the server, pages in order; an empty list, without asking, when its `initialize`
// answer declares no tools. The error text is the client library's; no partial list is given.
asio::awaitable<std::expected<std::vector<ListedTool>, std::string>> list_server_tools(
    gantry_mcp_calls::McpConnection& connection, ToolsChangedReceiver& tools_changed);

}  // namespace gantry_mcp_client
