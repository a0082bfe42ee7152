#include "gantry/core/providers/openai/request_headers.h"

#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/providers/helpers.h"

namespace gantry_core::providers::openai {

using completion::CompletionError;
using completion::CompletionRequest;

std::expected<void, CompletionError> openai_request_headers(const catalog::OpenAIConfig& config,
                                                            const CompletionRequest& request,
                                                            gantry_http::HeaderMap& headers) {
  const std::string key = config.api_key.value_or("");
  std::optional<gantry_http::HeaderRefusal> refused;
  auto put = [&](std::string_view name, std::string_view value, bool sensitive = false) {
    auto done = headers.append(name, value, sensitive);
    if (!done && !refused) refused = done.error();
  };
  switch (config.auth) {
    case catalog::openai::Auth::bearer:
      put("Authorization", "Bearer " + key, true);
      break;
    case catalog::openai::Auth::optional_bearer:
      if (!key.empty()) put("Authorization", "Bearer " + key, true);
      break;
    case catalog::openai::Auth::api_key_header:
      put("api-key", key, true);
      break;
  }
  if (config.identity) {
    put("originator", config.identity->originator);
    put("User-Agent", config.identity->user_agent);
  }
  if (const auto& header = config.dialect.quirks.session_header) put(*header, session_identifier());
  if (config.account_id) put("ChatGPT-Account-Id", *config.account_id);
  if (const auto* hooks = config.dialect.quirks.hooks; hooks && hooks->completion_envelope) {
    hooks->completion_envelope(key, request, headers);
  }
  if (refused) {
    return std::unexpected(
        CompletionError::request_error(std::string(gantry_http::header_refusal_text(*refused))));
  }
  return {};
}

}  // namespace gantry_core::providers::openai
