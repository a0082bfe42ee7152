// One MCP server tool offered to agents: its adapter, the definition models are shown, and the
// call that sends `tools/call` to the server.
//
//   auto adapter = McpToolAdapter::make(listed_tool, connection)->with_name("srv__get_slide");
//   auto definition = McpToolAdapter::definition(adapter);   // none for a nameless tool
//   auto served = wrap_mcp_tool_def(std::move(*definition)); // what is registered
//
// A call checks its arguments (an object, or null for none), reads `mcp.request_meta` from the
// call's tool context as the request's `_meta`, sends `tools/call` under the tool's own name and
// waits at most `time_limit` for the whole call; a request that runs out of time is cancelled at
// the server with the reason "request timeout". The server's whole answer is recorded under
// `mcp.tool_result` in the tool context (also for an answer that reports an error), and turned
// into tool-result blocks. Every failure becomes a `ToolExecutionError` with a fixed text naming
// the tool by its own name; nothing is retried, and the adapter stays usable.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/completion/request.h"
#include "gantry/core/serve/mcp_tool.h"
#include "gantry/core/serve/tool_adapter.h"
#include "gantry/core/serve/tool_context.h"
#include "gantry/mcp_calls/connection.h"
#include "json/json.h"

namespace gantry_mcp_calls {

inline constexpr std::string_view request_meta_key = "mcp.request_meta";
inline constexpr std::string_view tool_result_key = "mcp.tool_result";
inline constexpr std::chrono::nanoseconds default_time_limit = std::chrono::seconds(300);

// Answers whether a server's session still takes requests.
class ConnectionProbe {
 public:
  explicit ConnectionProbe(std::shared_ptr<mcp::Client> peer) : peer_(std::move(peer)) {}
  bool is_open() const { return peer_ && !peer_->closed(); }

 private:
  std::shared_ptr<mcp::Client> peer_;
};

class McpToolAdapter;

// What is registered for one MCP tool.
struct McpToolDefinition {
  std::string name;
  std::string description;
  std::optional<std::string> title;
  std::optional<bool> read_only_hint;
  std::optional<bool> destructive_hint;
  std::optional<bool> idempotent_hint;
  std::optional<bool> open_world_hint;
  json::Value parameters = json::Value::object();  // the tool's input schema as listed
  std::shared_ptr<const McpToolAdapter> call_handler;
  std::shared_ptr<const ConnectionProbe> connection_probe;

  // The definition as the model is told it: name, description, parameters, title and hints.
  gantry_core::completion::ToolDefinition tool_definition() const;
};

class McpToolAdapter final : public gantry_core::serve::ContextualTool,
                             public std::enable_shared_from_this<McpToolAdapter> {
 public:
  using Duration = std::chrono::nanoseconds;

  // An adapter with no exposed name and a time limit of 300 s; `tool` is the listed tool as the
  // server sent it. Adapters live in shared pointers (their calls hold a share).
  static std::shared_ptr<McpToolAdapter> make(json::Value tool,
                                              std::shared_ptr<McpConnection> connection);
  McpToolAdapter(json::Value tool, std::shared_ptr<McpConnection> connection);

  // A copy with the name under which the tool is offered.
  std::shared_ptr<McpToolAdapter> with_name(std::string name) const;
  // A copy with another time limit (tests shorten it).
  std::shared_ptr<McpToolAdapter> with_time_limit(std::optional<Duration> limit) const;

  // The definition, or none when there is no exposed name and the tool's own name is empty.
  static std::optional<McpToolDefinition> definition(std::shared_ptr<const McpToolAdapter> adapter);

  const json::Value& tool() const { return tool_; }
  // The tool's own name: what requests and messages use.
  const std::string& tool_name() const { return tool_name_; }
  const std::optional<std::string>& exposed_name() const { return exposed_name_; }
  std::optional<Duration> time_limit() const { return time_limit_; }
  bool has_output_schema() const;
  const std::shared_ptr<McpConnection>& connection() const { return connection_; }

  // The call: nothing runs before the returned future is first polled.
  gantry_core::serve::BoxFuture<gantry_core::serve::ToolAnswer> call_with_context(
      gantry_core::serve::ToolContext& context, json::Value arguments) const override;

 private:
  json::Value tool_;
  std::string tool_name_;
  std::optional<std::string> exposed_name_;
  std::optional<Duration> time_limit_ = default_time_limit;
  std::shared_ptr<McpConnection> connection_;
};

// The served tool of a definition (gantry_core::serve::wrap_mcp_tool_def on its parts; the
// connection probe is kept beside the handler).
gantry_core::serve::ServedTool wrap_mcp_tool_def(McpToolDefinition definition);

// "300s", "1.5s", "50ms", "10µs", "0ns": how a time limit is named in messages.
std::string format_duration(std::chrono::nanoseconds duration);

}  // namespace gantry_mcp_calls
