// The failure texts of the ACP side, and the connection options that make a lost answer one of
// them.
#include <cctype>
#include <charconv>
#include <string>

#include <fmt/format.h>

#include "acp_internal.h"
#include "agent/harness/transport/acp/acp_client.h"
#include "agent/harness/transport/cli/json_lines.h"
#include "gantry/acp/protocol/connection.h"

namespace corvella::agent::harness::transport::acp {
namespace {

namespace protocol = gantry_acp::protocol;

}  // namespace

std::string acp_error_text(const rpc::Error& error) {
  json::Value value;
  try {
    value = protocol::errors::to_json(error);
  } catch (const std::exception&) {
    value = nullptr;
  }
  return cli::jsonrpc_error_text(value);
}

std::string classify_acp_failure(const AcpAgentSpec& spec, std::string_view text) {
  return classify_agent_failure(text, std::nullopt, spec.busy_text, spec.error_text);
}

std::string agent_failure_text(const AcpAgentSpec& spec, std::string_view text) {
  if (spec.explain_error) {
    if (std::optional<std::string> line = spec.explain_error(text)) {
      return fmt::format("{}\n{}", *line, text);
    }
  }
  return classify_acp_failure(spec, text);
}

bool session_open_elsewhere(const rpc::Error& error) {
  return detail::lower_ascii(acp_error_text(error)).find("is open in another") != std::string::npos;
}

std::string classify_session_open_failure(const AcpAgentSpec& spec, const rpc::Error& error) {
  std::string text = acp_error_text(error);
  std::string lowered = detail::lower_ascii(text);
  // Another copy of the agent holds the session: its conversation is intact, only in use.
  if (session_open_elsewhere(error)) {
    return fmt::format("{} has this chat open in another window: close it there, or try again.",
                       spec.display_name);
  }
  if (error.code == protocol::codes::resource_not_found ||
      (lowered.find("session") != std::string::npos &&
       lowered.find("not found") != std::string::npos)) {
    return spec.gone_text;
  }
  std::string failure = agent_failure_text(spec, text);
  // Any other refusal of the stored session means the same for the chat: a retry fails again
  // (a program updated since the chat began that no longer reads where it kept the session). A
  // limit, an explained failure or an answer that never came (the agent ended) says otherwise.
  const bool refused = failure.starts_with(spec.error_text + "\n") &&
                       lowered.find("never received") == std::string::npos;
  return refused ? spec.gone_text : failure;
}

rpc::Error answer_never_received(std::string_view method, std::string_view reason) {
  return rpc::Error{
      protocol::codes::internal_error, "Internal error",
      json::Value(fmt::format("response to `{}` never received: {}", method, reason))};
}

rpc::Options acp_client_options() {
  rpc::Options options = protocol::connection_options();
  options.ended_error = [](std::string_view method, rpc::EndKind, std::string_view reason) {
    return answer_never_received(method, reason);
  };
  return options;
}

std::string shortest_price_text(double dollars) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, dollars);
  if (error != std::errc()) return fmt::format("{}", dollars);
  return std::string(buffer, end);
}

}  // namespace corvella::agent::harness::transport::acp
