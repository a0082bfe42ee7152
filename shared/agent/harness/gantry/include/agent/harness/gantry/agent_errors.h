// The user texts for an error of the program's own agent process.
//
// The agent answers a failed model call with the framework's text of the failure, which names
// the HTTP status of the provider's answer and carries its JSON body:
//
//   "model call failed: status 402 Payment Required: {\"error\":{\"type\":\"budget_exceeded\"}}"
//
// `classify_agent_error` reads the status, the body and whether the call never got an answer;
// each profile turns that into one sentence for the user (or none, and the ACP client's general
// judgement applies). The corvella profile speaks of the maker's gateway and knows its
// monthly-credits answer; the OpenRouter profile speaks of OpenRouter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvella::agent::harness::gantry {

// `answered_otherwise`: the host was reached and answered with something that is no model's
// reply (a web page of a network's sign-in or a proxy); `content_type` then names it.
enum class AgentErrorKind : std::uint8_t { status, unreachable, timeout, answered_otherwise };

struct AgentError {
  std::optional<std::uint16_t> status;
  AgentErrorKind kind = AgentErrorKind::status;
  std::string body;  // from the first "{" to the last "}", or empty
  std::string content_type;
  bool operator==(const AgentError&) const = default;
};

// None when the message names no status, no unreachable host and no time-out.
std::optional<AgentError> classify_agent_error(std::string_view message);

// The notice of a chat whose chosen model the account's record no longer lists ({}: the model).
inline constexpr std::string_view model_left_prefix = "Corvella no longer offers the model ";
inline constexpr std::string_view model_left_text =
    "Corvella no longer offers the model \"{}\" on your account. Choose another model under the "
    "message box.";

// The first line shown for the gateway's refusal of the key (401).
inline constexpr std::string_view gateway_refused_text =
    "Corvella's gateway didn't take your key. Open the model picker to fetch it again, or sign "
    "in again.";

// The first line shown for a stream that sent nothing for the provider's idle time-out.
inline constexpr std::string_view stopped_answering_text = "The model stopped answering.";

// The first line the pane shows for an agent's failure message; none for a message of no known
// kind. A stalled stream is `stopped_answering_text` whichever the provider.
std::optional<std::string> corvella_error_text(std::string_view message);
std::optional<std::string> openrouter_error_text(std::string_view message);

}  // namespace corvella::agent::harness::gantry
