#include "gantry/core/wires/openai_client.h"

#include <utility>

#include "gantry/core/providers/openai/responses_api/connection.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"

namespace gantry_core::providers::openai {

std::shared_ptr<const driver::DynModel> openai_connection(const catalog::OpenAIConfig& config,
                                                          std::string model,
                                                          catalog::ModelFacts facts,
                                                          gantry_http::HttpClient http,
                                                          std::chrono::nanoseconds stall_timeout) {
  if (config.route == catalog::openai::CompletionRoute::responses) {
    return responses_connection(config, std::move(model), std::move(facts),
                                driver::ConnectionSettings{std::move(http), stall_timeout});
  }
  return chat_connection(config, std::move(model), std::move(facts),
                         driver::ConnectionSettings{std::move(http), stall_timeout});
}

}  // namespace gantry_core::providers::openai
