// The server side of MCP for a server that offers tools and nothing else.
//
//   mcp::ServerSession session({"corvella", "0.2.0"}, {list_tools, call_tool});
//   auto served = mcp::serve_stream(executor, std::move(transport), session);   // one line each
//   co_await served->wait_closed();
//
// A `ServerSession` is the protocol state of one connection: the revision agreed in `initialize`
// and the client's self-description. It answers the handshake (the client's revision when it is
// one of `server_protocol_versions`, else the newest of them), `server/discover`, `ping` (an
// empty result, except under "2026-07-28", which has no ping and refuses it with -32601), the
// listings of a server without prompts or resources (empty lists, no cursor), an empty
// completion, and `tools/list` and `tools/call` through its `ToolProvider`; every other method
// is refused with -32601 whose message is the method's name. The server sends no requests or
// notifications of its own.
//
// Requests of one connection are answered concurrently: a `tools/call` that waits for its tool
// holds back nothing else. A connection runs either over a byte stream, one JSON message a line
// (`serve_stream`, on `rpc::Connection`), or over two channels of parsed messages
// (`serve_messages`), for a client in the same process.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/channel.h"
#include "json/json.h"
#include "rpc/rpc.h"

namespace mcp {

// The revisions a server of ours accepts, oldest first; the last is its own.
inline constexpr std::array<std::string_view, 5> server_protocol_versions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
inline constexpr std::string_view server_protocol_version = server_protocol_versions.back();

struct ServerIdentity {
  std::string name;
  std::string version;
};

// What a tools-only server decides: its list and its answer to a call.
struct ToolProvider {
  // The `tools` member of a `tools/list` answer: an array of tool objects.
  std::function<json::Value()> list_tools;
  // The `CallToolResult` of one call; `arguments` is an object (empty when the client sent none).
  // Over a byte stream it keeps every member as the client wrote it, a repeated one included,
  // for the provider's readers to refuse by name; a call whose own params repeat a member is
  // refused (-32602) before it gets here.
  std::function<asio::awaitable<json::Value>(std::string name, json::Value arguments)> call_tool;
};

// The revision a server answers to a client that asks for `requested`.
std::string_view agreed_revision(std::string_view requested);

class ServerSession {
 public:
  ServerSession(ServerIdentity identity, ToolProvider tools);

  // One request of the client: its result, or the JSON-RPC error to answer.
  asio::awaitable<rpc::Result<json::Value>> answer(std::string method, json::Value params);
  // One notification of the client; none of them changes what is answered.
  void notice(std::string_view method, const json::Value& params);

  // The revision agreed in `initialize`; empty before it.
  std::string revision() const;
  // The client's `clientInfo` from `initialize`; null before it.
  json::Value client_info() const;

 private:
  rpc::Result<json::Value> initialize(const json::Value& params);
  json::Value identity_json() const;
  json::Value capabilities_json() const;

  ServerIdentity identity_;
  ToolProvider tools_;
  mutable std::mutex mutex_;
  std::string revision_;
  json::Value client_info_;
};

// A connection being served; dropping the handle does not end it, `close` does.
class ServedConnection {
 public:
  virtual ~ServedConnection() = default;
  // Ends the connection: no further message is read, nothing more is answered.
  virtual void close() = 0;
  virtual bool closed() const = 0;
  // Returns once the connection has ended, at once when it has.
  virtual asio::awaitable<void> wait_closed() = 0;
};

// Serves `session` over a byte stream, one JSON message a line (a line is at most
// `options.max_line` bytes; the connection ends past it). The session must outlive the
// connection's end.
std::shared_ptr<ServedConnection> serve_stream(const asio::any_io_executor& executor,
                                               std::unique_ptr<rpc::Transport> transport,
                                               std::shared_ptr<ServerSession> session,
                                               rpc::Options options = {});

// Serves `session` over channels of parsed JSON-RPC messages: the client's come in on `input`,
// the answers go out on `output` in the order they are ready. A message that is neither a
// request, a notification nor an answer is answered -32600 with a null id; answers of the
// client are dropped (the server asks nothing). The connection ends when `input` is closed and
// empty, when `output` has no receiver, or on `close`.
std::shared_ptr<ServedConnection> serve_messages(const asio::any_io_executor& executor,
                                                 async::Receiver<json::Value> input,
                                                 async::Sender<json::Value> output,
                                                 std::shared_ptr<ServerSession> session);

}  // namespace mcp
