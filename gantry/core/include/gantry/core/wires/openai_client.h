// The OpenAI-compatible client: a model connection over the Chat Completions or the Responses
// wire, as the connection's settings choose.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/driver/operation.h"

namespace gantry_core::providers::openai {

// The connection for `model` with the settings, facts and HTTP client a registry connection
// gives: the Chat wire on the chat route, the Responses wire on the responses route.
std::shared_ptr<const driver::DynModel> openai_connection(
    const catalog::OpenAIConfig& config, std::string model, catalog::ModelFacts facts,
    gantry_http::HttpClient http,
    std::chrono::nanoseconds stall_timeout = driver::default_stall_timeout);

}  // namespace gantry_core::providers::openai
