// One compact JSON value per line on an agent child's standard streams, and the small JSON-RPC
// client the add-in asks such a child with.
//
//   JsonRpcChild codex{std::move(process), "Codex stopped unexpectedly."};
//   auto account = co_await call_jsonrpc_child(codex, "account/read", json::Value::object());
//
// The messages written carry no "jsonrpc" member; request ids count from 1 per child. A call
// waits for the reply to its own id: notifications and replies to other ids are dropped on the
// way, and every request of the agent is refused with -32601 "Corvella doesn't allow this.".
// Everything here runs on the runtime the child was started on, one task at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "agent/harness/transport/cli/child.h"
#include "json/json.h"

namespace corvella::agent::harness::transport::cli {

inline constexpr std::string_view refusal_message = "Corvella doesn't allow this.";

// Writes the value compactly and a line feed. Nothing is written when the input was taken, and a
// failed write (the child has gone) is not reported: the reader notices the end of the output.
asio::awaitable<void> write_json_line(AgentProcess& child, const json::Value& value);

// The next line that is one JSON value; lines that are not are dropped. None once the output
// has ended (a too-long line ends it), when it cannot be read, or for a line that is not UTF-8.
asio::awaitable<std::optional<json::Value>> read_child_line(AgentProcess& child);

// Writes {"id","method","params"} with the next id, and gives that id.
asio::awaitable<std::uint64_t> send_jsonrpc_request(JsonRpcChild& child, std::string_view method,
                                                    json::Value params);
// Writes {"method"} alone.
asio::awaitable<void> send_jsonrpc_notification(AgentProcess& child, std::string_view method);
// Writes {"id": the request's own id (null without one), "error": {-32601, refusal_message}}.
asio::awaitable<void> refuse_agent_request(AgentProcess& child, const json::Value& request);

// Sends a request and waits for its reply: its "result" (null without one), or the failure text:
// `jsonrpc_error_text` of its "error", or "{stopped_text}\n{stderr_tail_text}" when the output
// ends first. A child that neither answers nor exits holds the call: a time limit is the caller's.
asio::awaitable<std::expected<json::Value, std::string>> call_jsonrpc_child(JsonRpcChild& child,
                                                                            std::string_view method,
                                                                            json::Value params);

// The text of a JSON-RPC error value: its "message" (or the whole value in compact JSON), then
// ": " and the message or text of its "data" when that adds something.
std::string jsonrpc_error_text(const json::Value& error);

}  // namespace corvella::agent::harness::transport::cli
