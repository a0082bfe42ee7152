// The Responses wire's connection and its entry in the catalog's wire registry.
#include <utility>
#include <variant>

#include "gantry/core/catalog/wires.h"
#include "gantry/core/providers/openai/responses_api/connection.h"

namespace gantry_core::providers::openai {

std::shared_ptr<const driver::DynModel> responses_connection(const catalog::OpenAIConfig& config,
                                                             std::string model,
                                                             catalog::ModelFacts facts,
                                                             driver::ConnectionSettings settings) {
  auto responses = std::make_shared<Responses>();
  responses->provider = config;
  responses->model = std::move(model);
  responses->facts = std::move(facts);
  const auto& quirks = config.dialect.quirks.responses;
  responses->strict_tools = quirks.strict_tools_by_default;
  responses->system_instructions = quirks.system_instructions;
  return std::make_shared<driver::WireConnection>(
      std::make_shared<ResponsesWire>(std::move(responses)), std::move(settings));
}

void register_responses_wire() {
  catalog::register_wire(catalog::WireKind::responses,
                         {.connect =
                              [](const catalog::WireConfig& config, std::string model,
                                 catalog::ModelFacts facts, driver::ConnectionSettings settings) {
                                return responses_connection(std::get<catalog::OpenAIConfig>(config),
                                                            std::move(model), std::move(facts),
                                                            std::move(settings));
                              },
                          .default_max_tokens = nullptr});
}

}  // namespace gantry_core::providers::openai
