// The serve layer's failure record: the form in which served calls, telemetry and the turn layer
// carry a failure. A model call's `CompletionError` converts into it (completion/error.h); the
// serve layer makes its own failures of the other kinds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error_fields.h"
#include "gantry/core/completion/tool_error.h"

namespace gantry_core::serve {

using completion::message::ToolErrorKind;

// The kind byte of a failure. Values 0 to 8 are tool failures (their ToolErrorKind); 16 is unused.
enum class FailureKind : std::uint8_t {
  tool = 0,
  http = 9,
  json = 10,
  url = 11,
  request = 12,
  response = 13,
  provider = 14,
  provider_response = 15,
  internal = 17,
  cancelled = 18,
  timeout = 19,
  handler_unavailable = 20,
  divergence = 21,
  denied = 22,
  other = 23,
};

// "tool", "http", "json", "url", "request", "response", "provider", "provider_response",
// "internal", "cancelled", "timeout", "handler_unavailable", "divergence", "denied", "other".
std::string_view kind_name(FailureKind kind);

struct ServeFailure {
  FailureKind kind = FailureKind::internal;
  ToolErrorKind tool_kind = ToolErrorKind::other;  // meaningful for FailureKind::tool
  bool retryable = false;  // the transient flag: the turn layer retries only these
  std::string message;
  std::vector<std::string> notes;  // the causes, outermost first
  std::optional<std::uint16_t> http_status;
  std::optional<std::string> request_id;
  std::optional<std::string> code;
  bool refusal = false;
  // A copy of the provider's error reply, when the failure was one.
  std::shared_ptr<const providers::ProviderResponseError> provider_response;

  bool operator==(const ServeFailure& other) const;
};

}  // namespace gantry_core::serve
