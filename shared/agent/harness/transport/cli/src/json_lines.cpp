/*
 * Exchanges JSON messages with a child, one per line, and builds JSON-RPC requests, notifications
 * and refusals on top of that. A call takes the next id from the JsonRpcChild, writes its request,
 * then reads messages itself until the reply with that id arrives. Requests the agent sends in
 * between are refused, and a child whose output can't be read further turns the call into an error
 * with its last standard-error text.
 */
#include "agent/harness/transport/cli/json_lines.h"

#include <fmt/format.h>

#include "agent/harness/transport/cli/stderr_relay.h"
#include "json/message_read.h"

namespace corvella::agent::harness::transport::cli {

namespace {

// How long a call that lost its child waits for the child's last standard-error lines: the
// child wrote them before it exited, but the relay may not have read them yet.
constexpr std::chrono::milliseconds stderr_settle{500};

// A message with a "method" is a request or notification of the agent's own, whose ids may happen
// to equal ours, so it is never taken for a reply.
bool is_reply_to(const json::Value& message, std::uint64_t id) {
  if (!message.is_object() || message.contains("method")) return false;
  auto found = message.find("id");
  if (found == message.end()) return false;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>() == id;
  if (found->is_number_integer()) {
    const auto signed_id = found->get<std::int64_t>();
    // The sign is checked before the cast, because -1 would otherwise turn into the largest
    // unsigned id.
    return signed_id >= 0 && static_cast<std::uint64_t>(signed_id) == id;
  }
  return false;
}

bool is_agent_request(const json::Value& message) {
  return message.is_object() && message.contains("method") && message.contains("id");
}

// Prefers the "message" inside an object "data", then a "data" that is itself a string; other
// shapes give nothing.
std::optional<std::string> error_detail(const json::Value& error) {
  if (!error.is_object()) return std::nullopt;
  auto data = error.find("data");
  if (data == error.end()) return std::nullopt;
  if (data->is_object()) {
    auto message = data->find("message");
    if (message != data->end() && message->is_string()) return message->get<std::string>();
  }
  if (data->is_string()) return data->get<std::string>();
  return std::nullopt;
}

}  // namespace

asio::awaitable<void> write_json_line(AgentProcess& child, const json::Value& value) {
  // With no input pipe the message is dropped without an error, so callers can't tell from here
  // that it wasn't sent.
  if (!child.input) co_return;
  std::string line = json::write(value);
  line.push_back('\n');
  // A child that has gone is noticed by the reader, when its output ends.
  auto write = child.input->write_all(line);
  (void)co_await std::move(write);
}

// Lines that don't parse as JSON are skipped. An empty result means reading is over: there is no
// output, the stream ended, or a line was too long or not UTF-8.
asio::awaitable<std::optional<json::Value>> read_child_line(AgentProcess& child) {
  if (!child.output) co_return std::nullopt;
  for (;;) {
    auto read = child.output->read_line();
    auto line = co_await std::move(read);
    if (!line || line->kind != LineKind::text) co_return std::nullopt;
    auto value = json::parse(line->text, json::message_read_options());
    if (value) co_return std::move(*value);
  }
}

asio::awaitable<std::uint64_t> send_jsonrpc_request(JsonRpcChild& child, std::string_view method,
                                                    json::Value params) {
  // Counting up before use gives each request on this child a new id; with last_id at 4 the
  // request carries 5 and last_id stays 5.
  const std::uint64_t id = ++child.last_id;
  json::Value request = json::Value::object();
  request["id"] = id;
  request["method"] = method;
  request["params"] = std::move(params);
  auto write = write_json_line(child.process, request);
  co_await std::move(write);
  co_return id;
}

asio::awaitable<void> send_jsonrpc_notification(AgentProcess& child, std::string_view method) {
  json::Value notification = json::Value::object();
  notification["method"] = method;
  auto write = write_json_line(child, notification);
  co_await std::move(write);
}

asio::awaitable<void> refuse_agent_request(AgentProcess& child, const json::Value& request) {
  json::Value refusal = json::Value::object();
  auto id = request.is_object() ? request.find("id") : request.end();
  // The agent's id is copied back as it came, whether number or string, so that the agent can
  // match the refusal; without one the id is null.
  refusal["id"] = id != request.end() ? *id : json::Value(nullptr);
  json::Value error = json::Value::object();
  // JSON-RPC's code for "method not found".
  error["code"] = -32601;
  error["message"] = refusal_message;
  refusal["error"] = std::move(error);
  auto write = write_json_line(child, refusal);
  co_await std::move(write);
}

// Messages that are neither the awaited reply nor a request are read and dropped, among them
// replies to other ids. Two calls on one child must therefore not overlap, or one could swallow
// the other's reply.
asio::awaitable<std::expected<json::Value, std::string>> call_jsonrpc_child(JsonRpcChild& child,
                                                                            std::string_view method,
                                                                            json::Value params) {
  auto send = send_jsonrpc_request(child, method, std::move(params));
  const std::uint64_t id = co_await std::move(send);
  for (;;) {
    auto read = read_child_line(child.process);
    auto message = co_await std::move(read);
    if (!message) {
      std::string tail_text;
      if (const auto& tail = child.process.stderr_tail) {
        auto settle = await_stderr_end(*tail, stderr_settle);
        co_await std::move(settle);
        tail_text = stderr_tail_text(*tail);
      }
      co_return std::unexpected(fmt::format("{}\n{}", child.stopped_text, tail_text));
    }
    if (is_reply_to(*message, id)) {
      // An "error" member decides first, even if the reply also has a "result".
      if (auto error = message->find("error"); error != message->end()) {
        co_return std::unexpected(jsonrpc_error_text(*error));
      }
      auto result = message->find("result");
      // A reply with neither member counts as success with a null result.
      co_return result != message->end() ? std::move(*result) : json::Value(nullptr);
    }
    // The agent may hold back its reply until its own request is answered, so the request is
    // refused before reading on.
    if (is_agent_request(*message)) {
      auto refuse = refuse_agent_request(child.process, *message);
      co_await std::move(refuse);
    }
  }
}

std::string jsonrpc_error_text(const json::Value& error) {
  std::string base;
  auto message = error.is_object() ? error.find("message") : error.end();
  if (message != error.end() && message->is_string()) {
    base = message->get<std::string>();
  } else {
    // Without a string "message" the whole error is shown as JSON, so nothing the agent reported
    // is lost.
    base = json::write(error);
  }
  auto detail = error_detail(error);
  // The detail is added only when it says something new: "Failed" with the detail "no model" gives
  // "Failed: no model", while "Failed: no model" with the same detail stays as it is.
  if (!detail || detail->empty() || base.find(*detail) != std::string::npos) return base;
  return fmt::format("{}: {}", base, *detail);
}

}  // namespace corvella::agent::harness::transport::cli
