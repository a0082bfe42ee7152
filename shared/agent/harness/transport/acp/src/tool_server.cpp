// The agent's road to the add-in's tools: the MCP pipe server behind the relay.
#include <memory>

#include "agent/harness/transport/acp/acp_client.h"
#include "agent/harness/transport/mcp/pipe_server.h"

namespace corvella::agent::harness::transport::acp {

std::expected<AcpToolServer, std::string> start_pipe_tool_server(
    const async::Sender<HarnessEvent>& events, const std::vector<AgentToolSpec>& tools,
    const StopFlag& stop_flag) {
  ToolServer server{events, std::make_shared<const std::vector<AgentToolSpec>>(tools), stop_flag};
  std::expected<McpEndpoint, std::string> endpoint = start_mcp_pipe_server(std::move(server));
  if (!endpoint) return std::unexpected(endpoint.error());
  AcpToolServer running;
  running.pipe_path = endpoint->pipe_path;
  running.token = endpoint->token;
  running.endpoint = std::make_shared<McpEndpoint>(std::move(*endpoint));
  return running;
}

}  // namespace corvella::agent::harness::transport::acp
