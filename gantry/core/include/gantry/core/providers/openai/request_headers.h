// The request headers of an OpenAI-compatible upstream, the same for both of its wires.
#pragma once

#include <expected>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/completion/error.h"
#include "gantry/core/completion/request.h"
#include "gantry/http/headers.h"

namespace gantry_core::providers::openai {

// The authorisation, identity, session, account and envelope headers the connection's settings
// call for, appended to `headers`; a header value the map refuses fails the request.
std::expected<void, completion::CompletionError> openai_request_headers(
    const catalog::OpenAIConfig& config, const completion::CompletionRequest& request,
    gantry_http::HeaderMap& headers);

}  // namespace gantry_core::providers::openai
