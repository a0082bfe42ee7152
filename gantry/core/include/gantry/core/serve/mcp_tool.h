// What an MCP server's tools become on the agent's side: served tools whose calls reach the
// server, and the two small result helpers their calls share with the rest of the agent loop.
//
// `wrap_mcp_tool_def` makes the served tool of one listed MCP tool: its definition as the
// listing gave it, a contextual adapter bound to the tool's name around the tool's call body,
// the label "tool:<name>", and whatever the caller wants kept alive beside the handler (the MCP
// client keeps its connection probe there). Every served tool made this way owns its own copy of
// the definition; two of them share only what the caller gave them (the server connection).
//
// `tool_result_from_blocks` (completion/tool_error.h) turns an answer's blocks into the tool's
// result; `wrap_tool_output` gives an error the blocks a server sent as the model's view of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gantry/core/completion/request.h"
#include "gantry/core/completion/tool_error.h"
#include "gantry/core/serve/call.h"
#include "gantry/core/serve/tool_adapter.h"

namespace gantry_core::serve {

// The error with its model output replaced by `blocks`; message, kind, retryability, code,
// HTTP status, refusal and cause stay as they were.
completion::message::ToolExecutionError wrap_tool_output(
    completion::message::ToolExecutionError error,
    std::vector<completion::message::ToolResultContent> blocks);

// One listed MCP tool as the MCP client hands it over.
struct McpToolRecord {
  completion::ToolDefinition definition;          // name, description, input schema, hints
  std::shared_ptr<const ContextualTool> handler;  // the call body that talks to the server
  std::shared_ptr<const void> kept;               // held beside the handler; may be null
};

// What is registered for one tool: the definition the model is told, the handler serving its
// calls, and the handler's label "tool:<name>".
struct ServedTool {
  completion::ToolDefinition definition;
  std::shared_ptr<const EffectHandler> handler;
  std::shared_ptr<const std::string> label;
};

ServedTool wrap_mcp_tool_def(McpToolRecord record);

}  // namespace gantry_core::serve
