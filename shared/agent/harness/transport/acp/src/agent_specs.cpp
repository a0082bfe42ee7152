// The ACP records of the program's own agent process, for the built-in model service and for
// OpenRouter: both start `corvella_gantry acp`.
#include <string>

#include "agent/harness/transport/acp/acp_client.h"

namespace corvella::agent::harness::transport::acp {
namespace {

AcpAgentSpec own_agent_spec() {
  AcpAgentSpec spec;
  spec.display_name = "Corvella's agent";
  spec.stopped_text = "Corvella's agent stopped unexpectedly.";
  spec.error_text = "Corvella's agent returned an error.";
  spec.args = {"acp"};
  spec.opening_ends_with_usage = true;
  spec.priced_tools = {{"web_search", "web_search"}, {"web_fetch", "web_fetch"}};
  spec.effort_option = "reasoning";
  spec.own_tool_prefix = "corvella__";
  return spec;
}

}  // namespace

AcpAgentSpec builtin_agent_spec() {
  AcpAgentSpec spec = own_agent_spec();
  spec.id = "corvella.gantry-agent";
  spec.kind = 0;
  spec.busy_text = "Corvella's models are busy right now (rate limit). Try again in a moment.";
  spec.model_value = [](std::string_view model) -> std::optional<std::string> {
    return "corvella/" + std::string(model);
  };
  return spec;
}

AcpAgentSpec openrouter_agent_spec() {
  AcpAgentSpec spec = own_agent_spec();
  spec.id = "corvella.gantry-agent.openrouter";
  spec.kind = 1;
  spec.busy_text = "OpenRouter says the model's provider is busy right now (rate limit).";
  spec.model_value = [](std::string_view model) -> std::optional<std::string> {
    return "openrouter/" + std::string(model);
  };
  // OpenRouter's tool output is the raw text; it prices nothing and records nothing.
  spec.format_tool_output = [](std::string_view raw) { return std::string(raw); };
  spec.price_of = [](std::string_view) { return 0.0; };
  spec.record_spend = [](double) {};
  return spec;
}

}  // namespace corvella::agent::harness::transport::acp
