/*
 * Builds the agent's answer to the `initialize` handshake from constants alone, so the version,
 * the abilities and the agent's name and version do not vary with what the editor asked for.
 */
#include "gantry/acp/protocol/initialize.h"

namespace gantry_acp::protocol {

InitializeResponse build_initialize_response() {
  InitializeResponse response;
  response.protocol_version = 1;
  AgentCapabilities& agent = response.agent_capabilities;
  agent.load_session = true;
  agent.prompt_capabilities.image = true;
  agent.prompt_capabilities.audio = false;
  agent.prompt_capabilities.embedded_context = true;
  agent.mcp_capabilities.http = true;
  agent.mcp_capabilities.sse = false;
  // These abilities are announced by the presence of an object, even an empty one; the session
  // abilities not set here stay at their defaults.
  agent.session_capabilities.list = json::Value::object();
  agent.session_capabilities.resume = json::Value::object();
  agent.session_capabilities.close = json::Value::object();
  response.agent_info = Implementation{std::string(agent_name), std::nullopt,
                                       std::string(agent_version), std::nullopt};
  return response;
}

}  // namespace gantry_acp::protocol
