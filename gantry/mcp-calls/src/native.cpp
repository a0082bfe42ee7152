// The adapter of one MCP tool: its definition and its calls.
//
// A call runs in two halves. The half that touches the call's tool context (checking the
// arguments, reading the request metadata, recording the answer, converting it) runs where the
// serve layer polls the call; only the exchange with the server runs on the connection's
// executor, and it hands its answer back through a small gate that wakes the poller.
#include "gantry/mcp_calls/native.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "async/runtime.h"
#include "async/task.h"
#include "gantry/core/serve/tool_errors.h"
#include "gantry/mcp_calls/content.h"
#include "rpc/rpc.h"

namespace gantry_mcp_calls {

namespace msg = gantry_core::completion::message;
namespace serve = gantry_core::serve;
using Clock = std::chrono::steady_clock;

namespace {

// A missing key, a value of another type and a non-object all read as the empty string, so callers
// test for emptiness instead of handling an error.
std::string string_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// None means the server gave no usable hint, which is kept apart from an explicit false. The
// caller has already checked that annotations is an object.
std::optional<bool> hint(const json::Value& annotations, std::string_view key) {
  auto it = annotations.find(key);
  if (it == annotations.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// "boolean", "number", "string" or "array": what arguments that are no object were.
std::string_view kind_name(const json::Value& value) {
  if (value.is_boolean()) return "boolean";
  if (value.is_number()) return "number";
  if (value.is_string()) return "string";
  // This fallback holds because start() handles objects and null before it asks for a name.
  return "array";
}

ToolExecutionError error_with_cause(msg::ToolErrorKind kind, std::string message,
                                    std::string cause) {
  return serve::attach_cause(serve::tool_error_from_message(kind, std::move(message)),
                             json::errors::custom(std::move(cause)));
}

// What the exchange with the server gives back to the poller.
struct Exchange {
  mcp::Result<json::Value> answer;
  bool timed_out = false;
};

// The meeting point of the poller and the exchange coroutine, with its fields guarded by the
// mutex. Both sides hold it through a shared pointer, so the coroutine can still finish after the
// call is gone. Either side may come first: an early exchange waits for the next poll, and an
// early poll leaves its waker.
struct Gate {
  std::mutex mutex;
  std::optional<Exchange> exchange;
  serve::Waker waker;

  void finish(Exchange value) {
    // The waker is taken out under the lock but run after it is released. A waker that polls at
    // once would otherwise try to lock the same mutex again and deadlock.
    serve::Waker wake;
    {
      std::lock_guard lock(mutex);
      exchange = std::move(value);
      wake = std::move(waker);
    }
    if (wake) wake();
  }
};

struct Request {
  std::string name;
  json::Value arguments;  // null: none
  json::Value meta;       // null: none
};

// Takes its inputs by value and reaches neither McpCall nor the tool context, because it runs on
// another executor and can outlast both. Each path ends in one finish(), without which the poller
// would not be woken.
asio::awaitable<void> exchange_with_server(std::shared_ptr<mcp::Client> peer, Request request,
                                           std::optional<Clock::time_point> deadline,
                                           std::shared_ptr<Gate> gate) {
  std::optional<Clock::duration> left;
  if (deadline) {
    // The limit counts from start(), so time spent waiting for the executor is used up too: with a
    // 50 ms limit and a 10 ms delay, 40 ms are left for the request.
    left = *deadline - Clock::now();
    if (*left <= Clock::duration::zero()) {
      gate->finish(
          {std::unexpected(mcp::Error{rpc::codes::request_timeout, "request timed out", nullptr}),
           true});
      co_return;
    }
  }
  // The library's own time-out is the adapter's deadline: when it runs out the library fails the
  // request and tells the server `notifications/cancelled` with the reason "request timeout".
  auto op = peer->call_tool(std::move(request.name), std::move(request.arguments), left,
                            std::move(request.meta));
  auto answer = co_await std::move(op);
  // The error code alone does not prove that the adapter's limit ran out. A request_timeout error
  // without a limit, or before the deadline, is reported as a failed request instead. This must be
  // worked out before answer is moved into the gate.
  const bool timed_out = !answer && answer.error().code == rpc::codes::request_timeout &&
                         deadline && Clock::now() >= *deadline;
  gate->finish({std::move(answer), timed_out});
}

class McpCall final : public serve::Future<serve::ToolAnswer> {
 public:
  McpCall(std::shared_ptr<const McpToolAdapter> adapter, serve::ToolContext& context,
          json::Value arguments)
      : adapter_(std::move(adapter)), context_(context), arguments_(std::move(arguments)) {}

  // The first poll starts the exchange, so a call that is not polled sends nothing. A refusal from
  // start() is returned at once, without touching the gate. A returned value ends the call, and it
  // must not be polled again.
  std::optional<serve::ToolAnswer> poll(const serve::Waker& wake) override {
    if (!started_) {
      started_ = true;
      if (auto refused = start()) return std::unexpected(std::move(*refused));
    }
    std::optional<Exchange> exchange;
    {
      std::lock_guard lock(gate_->mutex);
      if (!gate_->exchange) {
        // Checking for the exchange and storing the waker happen under one lock, so finish()
        // cannot slip in between and leave the poller asleep. Each pending poll replaces the waker
        // of the one before.
        gate_->waker = wake;
        return std::nullopt;
      }
      exchange = std::move(gate_->exchange);
    }
    // The answer has been taken from the gate, so the task has nothing more to deliver.
    task_.detach();
    return finish(std::move(*exchange));
  }

 private:
  const std::string& name() const { return adapter_->tool_name(); }

  // Checks the call and starts the exchange; the error fails the call before anything is sent.
  std::optional<ToolExecutionError> start() {
    // The server is asked for the tool's own name; the exposed name set by with_name() plays no
    // part in a call.
    Request request{name(), nullptr, nullptr};
    // An object is sent as it is, even when empty. Null leaves request.arguments null, which sends
    // no arguments at all. Other kinds are refused.
    if (arguments_.is_object()) {
      request.arguments = std::move(arguments_);
    } else if (!arguments_.is_null()) {
      std::string detail =
          fmt::format("expected a JSON object or null, got {}", kind_name(arguments_));
      return error_with_cause(
          msg::ToolErrorKind::invalid_args,
          fmt::format("MCP tool '{}' received invalid arguments: {}", name(), detail), detail);
    }
    if (auto meta = context_.first.find(std::string(request_meta_key));
        meta != context_.first.end()) {
      if (!meta->second.is_object()) {
        std::string decoder = json::errors::invalid_type(meta->second, "a map").text();
        return error_with_cause(msg::ToolErrorKind::other,
                                fmt::format("tool context value `{}` could not be decoded: {}",
                                            request_meta_key, decoder),
                                decoder);
      }
      // Copied, not moved, so the caller's context still has the metadata for its next call.
      request.meta = meta->second;
    }

    std::optional<Clock::time_point> deadline;
    // The deadline is fixed here, at the first poll. A limit of 0 ms has already passed at the
    // next check, so the call times out with nothing sent.
    if (auto limit = adapter_->time_limit()) deadline = Clock::now() + *limit;
    if (deadline && Clock::now() >= *deadline) return timeout_error();

    const auto& connection = adapter_->connection();
    if (!connection || !connection->peer) return request_error("the server has no session");
    asio::any_io_executor executor = connection->executor;
    async::RuntimeHandle runtime;
    // A connection without an executor of its own borrows one from the current or fallback
    // runtime, whose handle is passed to spawn along with it.
    if (!executor) {
      auto fallback = async::current_or_fallback_runtime();
      if (!fallback) return request_error(fallback.error());
      runtime = *fallback;
      executor = asio::any_io_executor(runtime->executor());
    }
    task_ = async::spawn<void>(
        executor, exchange_with_server(connection->peer, std::move(request), deadline, gate_), {},
        runtime);
    return std::nullopt;
  }

  // Shared by start() and finish(), so both kinds of time-out read the same. The text gives the
  // configured limit, not the time that really passed.
  ToolExecutionError timeout_error() const {
    std::string limit = format_duration(adapter_->time_limit().value_or(Clock::duration::zero()));
    return error_with_cause(msg::ToolErrorKind::timeout,
                            fmt::format("MCP tool '{}' timed out after {}", name(), limit),
                            fmt::format("request timed out after {}", limit));
  }

  ToolExecutionError request_error(const std::string& text) const {
    return error_with_cause(msg::ToolErrorKind::provider,
                            fmt::format("MCP tool '{}' request failed: {}", name(), text), text);
  }

  serve::ToolAnswer finish(Exchange exchange) {
    // Tested first because a timed-out exchange also carries an error answer, which the next line
    // would report as a provider failure.
    if (exchange.timed_out) return std::unexpected(timeout_error());
    if (!exchange.answer) return std::unexpected(request_error(exchange.answer.error().text()));
    auto result = read_call_tool_result(*exchange.answer);
    if (!result) {
      return std::unexpected(request_error(
          fmt::format("the tools/call answer is not a CallToolResult: {}", result.error())));
    }
    auto blocks = convert_call_tool_result(*result, adapter_->has_output_schema());
    // The answer is recorded before either error below is returned, so the context holds it even
    // when the conversion failed or the tool reported an error. An answer that could not be read
    // returns earlier and leaves the context as it was.
    context_.second[std::string(tool_result_key)] = call_tool_result_value(*result);
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    if (result->error()) {
      auto error = serve::tool_error_from_message(
          msg::ToolErrorKind::other,
          fmt::format("MCP tool '{}' reported an execution error", name()));
      // The server's blocks travel inside the error, so the model still sees what the tool said
      // about its failure.
      return std::unexpected(serve::wrap_tool_output(std::move(error), std::move(*blocks)));
    }
    auto output = msg::tool_result_from_blocks(std::move(*blocks));
    if (!output) return std::unexpected(std::move(output.error()));
    return serve::ToolSuccess{std::move(*output)};
  }

  std::shared_ptr<const McpToolAdapter> adapter_;
  serve::ToolContext& context_;
  json::Value arguments_;
  bool started_ = false;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  async::Task<void> task_;
};

}  // namespace

gantry_core::completion::ToolDefinition McpToolDefinition::tool_definition() const {
  gantry_core::completion::ToolDefinition definition;
  definition.name = name;
  definition.description = description;
  definition.parameters = parameters;
  definition.annotations.title = title;
  definition.annotations.read_only_hint = read_only_hint;
  definition.annotations.destructive_hint = destructive_hint;
  definition.annotations.idempotent_hint = idempotent_hint;
  definition.annotations.open_world_hint = open_world_hint;
  return definition;
}

// The name is read from the member tool_, since the parameter has been moved from. This needs
// tool_ to be declared before tool_name_ in the class, as members are initialised in declaration
// order.
McpToolAdapter::McpToolAdapter(json::Value tool, std::shared_ptr<McpConnection> connection)
    : tool_(std::move(tool)),
      tool_name_(string_member(tool_, "name")),
      connection_(std::move(connection)) {}

std::shared_ptr<McpToolAdapter> McpToolAdapter::make(json::Value tool,
                                                     std::shared_ptr<McpConnection> connection) {
  return std::make_shared<McpToolAdapter>(std::move(tool), std::move(connection));
}

// Works on a copy, so holders of this adapter see no change. The new name shows up in
// definition(), and the copy shares the same connection.
std::shared_ptr<McpToolAdapter> McpToolAdapter::with_name(std::string name) const {
  auto copy = std::make_shared<McpToolAdapter>(*this);
  copy->exposed_name_ = std::move(name);
  return copy;
}

// Passing none lifts the limit on the copy, whose calls then run without a deadline.
std::shared_ptr<McpToolAdapter> McpToolAdapter::with_time_limit(
    std::optional<Duration> limit) const {
  auto copy = std::make_shared<McpToolAdapter>(*this);
  copy->time_limit_ = limit;
  return copy;
}

bool McpToolAdapter::has_output_schema() const {
  auto it = tool_.find("outputSchema");
  return it != tool_.end() && it->is_object();
}

std::optional<McpToolDefinition> McpToolAdapter::definition(
    std::shared_ptr<const McpToolAdapter> adapter) {
  const json::Value& tool = adapter->tool_;
  McpToolDefinition definition;
  // A name set by with_name() wins even when it is empty, and an empty name gives no definition.
  definition.name = adapter->exposed_name_.value_or(adapter->tool_name_);
  if (definition.name.empty()) return std::nullopt;
  definition.description = string_member(tool, "description");
  if (auto annotations = tool.find("annotations");
      annotations != tool.end() && annotations->is_object()) {
    if (auto title = annotations->find("title");
        title != annotations->end() && title->is_string()) {
      definition.title = title->get<std::string>();
    }
    definition.read_only_hint = hint(*annotations, "readOnlyHint");
    definition.destructive_hint = hint(*annotations, "destructiveHint");
    definition.idempotent_hint = hint(*annotations, "idempotentHint");
    definition.open_world_hint = hint(*annotations, "openWorldHint");
  }
  if (auto schema = tool.find("inputSchema"); schema != tool.end() && schema->is_object()) {
    definition.parameters = *schema;
  }
  // The probe reads adapter before the next line moves it away. The reference tool stays valid
  // after that, because the handler keeps the adapter alive.
  definition.connection_probe = std::make_shared<const ConnectionProbe>(adapter->connection_->peer);
  definition.call_handler = std::move(adapter);
  return definition;
}

// Needs the adapter to be owned by a shared pointer, which the call then shares. The context is
// held by reference and must outlive the call.
serve::BoxFuture<serve::ToolAnswer> McpToolAdapter::call_with_context(serve::ToolContext& context,
                                                                      json::Value arguments) const {
  return std::make_unique<McpCall>(shared_from_this(), context, std::move(arguments));
}

serve::ServedTool wrap_mcp_tool_def(McpToolDefinition definition) {
  serve::McpToolRecord record{definition.tool_definition(), std::move(definition.call_handler),
                              std::move(definition.connection_probe)};
  return serve::wrap_mcp_tool_def(std::move(record));
}

// Picks the largest unit that gives a whole part of at least 1 and cuts nothing off: 1,500,000,000
// ns is "1.5s", 50,000,000 ns is "50ms" and 999,999,999 ns is "999.999999ms". Negative durations
// count as zero and give "0ns".
std::string format_duration(std::chrono::nanoseconds duration) {
  using std::chrono::nanoseconds;
  const auto total = duration.count() < 0 ? 0 : duration.count();
  // Whole units, then the fraction's digits without trailing zeros.
  auto decimal = [](long long whole, long long fraction, long long unit, std::string_view suffix) {
    std::string text = std::to_string(whole);
    if (fraction > 0) {
      // Adding the unit keeps the leading zeros. For 1,050,000,000 ns the fraction is 50,000,000;
      // the sum 1050000000 without its first digit is "050000000", which is trimmed to "05" and
      // gives "1.05s".
      std::string digits = std::to_string(fraction + unit).substr(1);  // zero-padded
      while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
      text += "." + digits;
    }
    return text + std::string(suffix);
  };
  if (total >= 1'000'000'000)
    return decimal(total / 1'000'000'000, total % 1'000'000'000, 1'000'000'000, "s");
  if (total >= 1'000'000) return decimal(total / 1'000'000, total % 1'000'000, 1'000'000, "ms");
  if (total >= 1'000) return decimal(total / 1'000, total % 1'000, 1'000, "µs");
  return std::to_string(total) + "ns";
}

}  // namespace gantry_mcp_calls
