// The MCP client: the handshake, the server's requests to us, tool listing and calls.
#include "mcp/client.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "async/latch.h"

namespace mcp {

namespace detail {

// What the connection's handlers need, and the session's end; kept apart from the client so
// that nothing the connection holds holds the connection.
struct Session {
  // `connect` sets both callbacks before the connection starts and nothing changes them
  // afterwards, so the handlers read them without a lock.
  std::function<void()> on_tools_list_changed;
  std::function<void(const std::string&)> on_closed;
  // Filled in only after the connection has been started, and it doesn't keep the connection
  // alive, so whoever locks it must be ready for null.
  std::weak_ptr<rpc::Connection> connection;
  // Set once by `connect` after the handshake and read by the `on_abandoned` handler, which may
  // run on another thread.
  std::atomic<bool> initialized{false};

  async::Latch ended;
  std::mutex reason_mutex;
  // The first end's; written before `ended` is set, so that a waiter that resumes finds it.
  std::optional<std::string> reason;

  // A later call keeps the first reason. The inner block releases the mutex before `ended` is set,
  // so a waiter that resumes right then can call `closed_reason`, which takes the same mutex.
  void end(const std::string& why) {
    {
      std::lock_guard lock(reason_mutex);
      if (!reason) reason = why;
    }
    ended.set();
  }
};

}  // namespace detail

// What a client and its running operations own together. The operations copy the pointer, so the
// connection and session objects outlast a client that is dropped while a request is waiting.
struct Client::Shared {
  std::shared_ptr<rpc::Connection> connection;
  std::shared_ptr<detail::Session> session;
  std::optional<ClientOptions::Duration> request_timeout;
};

namespace {

Error from_rpc(rpc::Error error) {
  return {error.code, std::move(error.message), std::move(error.data)};
}

// Code 0 marks a failure found on this side; `Error::text` then leaves the code out.
Error protocol_error(std::string message) {
  return {0, std::move(message), nullptr};
}

// The notification, abandon and close handlers each hold the session, so it lives at least as long
// as the connection keeps them.
rpc::Handlers handlers_for(const std::shared_ptr<detail::Session>& hooks) {
  rpc::Handlers handlers;
  handlers.on_request = [](const std::string& method, json::Value, rpc::Responder responder) {
    // The return keeps a ping from falling through to `fail`, so each request is answered once.
    // Any other method is refused with its name as the error's data.
    if (method == "ping") return responder.respond(json::Value::object());
    // No client capabilities are declared, so roots, sampling and elicitation are unknown here.
    responder.fail({rpc::codes::method_not_found, "Method not found", method});
  };
  handlers.on_notification = [hooks](const std::string& method, json::Value) {
    if (method == "notifications/tools/list_changed" && hooks->on_tools_list_changed) {
      hooks->on_tools_list_changed();
    }
  };
  handlers.on_abandoned = [hooks](const json::Value& id, rpc::Abandon why) {
    // The initialize request is never cancelled; the connection is dropped instead.
    if (!hooks->initialized) return;
    // If the connection is already gone, there is nobody left to tell.
    auto connection = hooks->connection.lock();
    if (!connection) return;
    json::Value params = json::Value::object();
    params["requestId"] = id;
    // Only a timeout is explained; for any other cause the notification carries just the request's
    // id.
    if (why == rpc::Abandon::timed_out) params["reason"] = "request timeout";
    connection->notify("notifications/cancelled", std::move(params));
  };
  handlers.on_closed = [hooks](const std::string& reason) {
    // The reason is stored before the user's callback runs, so a callback that asks for
    // `closed_reason` finds it.
    hooks->end(reason);
    if (hooks->on_closed) hooks->on_closed(reason);
  };
  return handlers;
}

}  // namespace

// For example, code -32601 with "Method not found" gives "Method not found (code -32601)".
std::string Error::text() const {
  if (code == 0) return message;
  return fmt::format("{} (code {})", message, code);
}

asio::awaitable<Result<std::shared_ptr<Client>>> Client::connect(
    asio::any_io_executor executor, std::unique_ptr<rpc::Transport> transport,
    ClientOptions options) {
  auto hooks = std::make_shared<detail::Session>();
  hooks->on_tools_list_changed = std::move(options.on_tools_list_changed);
  hooks->on_closed = std::move(options.on_closed);
  auto shared = std::make_shared<Shared>();
  shared->session = hooks;
  shared->request_timeout = options.request_timeout;
  shared->connection =
      rpc::Connection::start(executor, std::move(transport), handlers_for(hooks), options.rpc);
  // The handlers are built before the connection exists, so the session learns of it here. An
  // abandoned request before that point does no harm, as the handler returns early while
  // `initialized` is false.
  hooks->connection = shared->connection;
  // The constructor is private, which rules out `std::make_shared`.
  std::shared_ptr<Client> client(new Client(shared));
  auto op = client->initialize();
  auto started = co_await std::move(op);
  if (!started) {
    // Nothing of a refused session is left running once this returns.
    client->close();
    // `ended` is set only through the connection's `on_closed` handler, so this waits until the
    // connection has reported its end.
    auto closing = client->wait_closed();
    co_await std::move(closing);
    co_return std::unexpected(std::move(started.error()));
  }
  // From here on, abandoned requests are reported to the server.
  hooks->initialized = true;
  co_return client;
}

// Starts the end without waiting for it; the handlers keep the session object for as long as they
// need it.
Client::~Client() {
  close();
}

void Client::close() {
  shared_->connection->close();
}

// This asks the connection, while `closed_reason` and `wait_closed` follow the session's `end`, so
// they need not change at the same moment.
bool Client::closed() const {
  return shared_->connection->ended();
}

std::string Client::closed_reason() const {
  std::lock_guard lock(shared_->session->reason_mutex);
  return shared_->session->reason.value_or("");
}

// An ordinary function, not a coroutine: `shared_` is read during the call, so the returned
// awaitable doesn't need the client any more.
asio::awaitable<void> Client::wait_closed() const {
  // The wait keeps the session, and what its handlers hold, alive until it ends.
  const auto& session = shared_->session;
  return session->ended.wait_keeping(session);
}

CancelHandle Client::cancellation() const {
  return CancelHandle(shared_->session);
}

// Both the session and its connection may be gone by now; in either case there is nothing to stop.
void CancelHandle::cancel() const {
  auto session = session_.lock();
  if (!session) return;
  if (auto connection = session->connection.lock()) connection->close();
}

// `"tools": {}` counts as having tools, `"tools": true` or null does not. Without declared
// capabilities the object is empty and the answer is false.
bool Client::has_tools() const {
  auto tools = capabilities_.find("tools");
  return tools != capabilities_.end() && tools->is_object();
}

// Members are filled in as the answer is checked, so a failure can leave some of them set.
// `connect` then closes the client and doesn't hand it out.
asio::awaitable<Result<void>> Client::initialize() {
  json::Value params = json::Value::object();
  params["protocolVersion"] = protocol_version;
  params["capabilities"] = json::Value::object();
  params["clientInfo"] = json::Value::object();
  params["clientInfo"]["name"] = client_name;
  params["clientInfo"]["version"] = client_version;
  auto op = shared_->connection->request("initialize", std::move(params), shared_->request_timeout);
  auto answer = co_await std::move(op);
  if (!answer) co_return std::unexpected(from_rpc(std::move(answer.error())));
  const json::Value& result = *answer;
  if (!result.is_object())
    co_return std::unexpected(protocol_error("the initialize answer is not an object"));
  initialize_result_ = result;
  auto version = result.find("protocolVersion");
  if (version == result.end() || !version->is_string()) {
    co_return std::unexpected(protocol_error("the initialize answer names no protocol version"));
  }
  version_ = version->get<std::string>();
  // The server need not echo the version that was sent: an answer of "2025-06-18" is accepted and
  // becomes the negotiated one.
  if (std::ranges::find(supported_protocol_versions, version_) ==
      supported_protocol_versions.end()) {
    co_return std::unexpected(protocol_error(
        fmt::format("the server answered protocol version \"{}\", which this client does not "
                    "support",
                    version_)));
  }
  // Missing capabilities are accepted and stay an empty object, so `list_tools` later returns
  // nothing without asking.
  if (auto capabilities = result.find("capabilities"); capabilities != result.end()) {
    if (!capabilities->is_object()) {
      co_return std::unexpected(protocol_error("the server's capabilities are not an object"));
    }
    capabilities_ = *capabilities;
  }
  if (auto info = result.find("serverInfo"); info != result.end()) server_info_ = *info;
  // Sent only once every check has passed, so a server whose answer is refused is not told that
  // the session is ready.
  shared_->connection->notify("notifications/initialized", nullptr);
  co_return Result<void>{};
}

asio::awaitable<Result<std::vector<json::Value>>> Client::list_tools() {
  std::vector<json::Value> tools;
  if (!has_tools()) co_return tools;
  // The awaitable's body starts only when it is awaited, so the client must still exist then. From
  // here on the copy is used and the client may go.
  auto shared = shared_;
  std::set<std::string> cursors;
  std::optional<std::string> cursor;
  for (;;) {
    json::Value params = nullptr;
    if (cursor) {
      params = json::Value::object();
      params["cursor"] = *cursor;
    }
    // The timeout applies to each page, so the whole listing can take longer.
    auto op = shared->connection->request("tools/list", std::move(params), shared->request_timeout);
    auto page = co_await std::move(op);
    if (!page) co_return std::unexpected(from_rpc(std::move(page.error())));
    // `find` is called only on an object, and the test below checks the type first, so `list` is
    // not dereferenced for any other answer.
    auto list = page->is_object() ? page->find("tools") : page->end();
    if (!page->is_object() || list == page->end() || !list->is_array()) {
      co_return std::unexpected(protocol_error("the tools/list answer has no list of tools"));
    }
    for (auto& tool : *list)
      tools.push_back(std::move(tool));
    auto next = page->find("nextCursor");
    // A missing and a null cursor both mean the last page. An empty string does not: it is sent
    // back like any other cursor.
    if (next == page->end() || next->is_null()) co_return tools;
    if (!next->is_string()) {
      co_return std::unexpected(protocol_error("the tools/list answer's cursor is not a string"));
    }
    // If the answers carry cursors "a", "b" and "a", the third is refused, and the tools gathered
    // so far are dropped with the error.
    cursor = next->get<std::string>();
    // A server that hands out a cursor twice would page forever.
    if (!cursors.insert(*cursor).second) {
      co_return std::unexpected(
          protocol_error(fmt::format("the server repeated the page cursor \"{}\"", *cursor)));
    }
  }
}

// Uses the caller's timeout, not the one from the options, and passes on a result of any type.
asio::awaitable<Result<json::Value>> Client::request(
    std::string method, json::Value params, std::optional<ClientOptions::Duration> timeout) {
  auto shared = shared_;
  auto op = shared->connection->request(std::move(method), std::move(params), timeout);
  auto answer = co_await std::move(op);
  if (!answer) co_return std::unexpected(from_rpc(std::move(answer.error())));
  co_return std::move(*answer);
}

asio::awaitable<Result<json::Value>> Client::call_tool(
    std::string name, json::Value arguments, std::optional<ClientOptions::Duration> timeout,
    json::Value meta) {
  auto shared = shared_;
  json::Value params = json::Value::object();
  params["name"] = std::move(name);
  // Only null leaves the member out; an empty object is sent as `{}`.
  if (!arguments.is_null()) params["arguments"] = std::move(arguments);
  if (!meta.is_null()) params["_meta"] = std::move(meta);
  auto op = shared->connection->request("tools/call", std::move(params), timeout);
  auto answer = co_await std::move(op);
  if (!answer) co_return std::unexpected(from_rpc(std::move(answer.error())));
  // Only the type is checked. A result that reports a failed tool in its own members still comes
  // back as a value, so the caller has to look inside.
  if (!answer->is_object()) {
    co_return std::unexpected(protocol_error("the tools/call answer is not an object"));
  }
  co_return std::move(*answer);
}

}  // namespace mcp
