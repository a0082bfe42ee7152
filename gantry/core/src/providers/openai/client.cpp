/*
 * Builds a model connection for an OpenAI-style provider. The configured route picks one of two
 * wire drivers, each built around a description of the provider, the model and its facts. Both are
 * then wrapped in the same WireConnection, together with the HTTP client and the stall timeout.
 */
#include "gantry/core/providers/openai/client.h"

#include <utility>

#include "gantry/core/providers/openai/responses_api/connection.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"

namespace gantry_core::providers::openai {

std::shared_ptr<const driver::DynModel> openai_connection(const catalog::OpenAIConfig& config,
                                                          std::string model,
                                                          catalog::ModelFacts facts,
                                                          gantry_http::HttpClient http,
                                                          std::chrono::nanoseconds stall_timeout) {
  std::shared_ptr<const driver::WireDriver> wire;
  if (config.route == catalog::openai::CompletionRoute::responses) {
    auto responses = std::make_shared<Responses>();
    // The description is filled in completely before it is handed to the wire, because the local
    // pointer is moved from there.
    responses->provider = config;
    responses->model = std::move(model);
    responses->facts = std::move(facts);
    // These quirks are read only on the responses route; the chat branch sets none of its own.
    const auto& quirks = config.dialect.quirks.responses;
    responses->strict_tools = quirks.strict_tools_by_default;
    responses->system_instructions = quirks.system_instructions;
    wire = std::make_shared<ResponsesWire>(std::move(responses));
  } else {
    auto chat = std::make_shared<Chat>();
    chat->provider = config;
    chat->model = std::move(model);
    chat->facts = std::move(facts);
    wire = std::make_shared<ChatWire>(std::move(chat));
  }
  return std::make_shared<driver::WireConnection>(
      std::move(wire), driver::ConnectionSettings{std::move(http), stall_timeout});
}

}  // namespace gantry_core::providers::openai
