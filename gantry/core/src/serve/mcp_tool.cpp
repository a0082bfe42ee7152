// Served tools of MCP servers and the result helpers their calls use.
#include "gantry/core/serve/mcp_tool.h"

namespace gantry_core::serve {

namespace msg = completion::message;

msg::ToolExecutionError wrap_tool_output(msg::ToolExecutionError error,
                                         std::vector<msg::ToolResultContent> blocks) {
  error.model_output = std::move(blocks);
  return error;
}

ServedTool wrap_mcp_tool_def(McpToolRecord record) {
  const std::string name = record.definition.name;
  auto handler = std::make_shared<const ContextualToolAdapter>(
      ToolSpec{name, record.definition.description, record.definition.parameters},
      std::move(record.handler), name, std::move(record.kept));
  std::shared_ptr<const std::string> label = handler->describe().label;
  return ServedTool{std::move(record.definition), std::move(handler), std::move(label)};
}

}  // namespace gantry_core::serve
