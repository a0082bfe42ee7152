// The Chat wire's connection and its entry in the catalog's wire registry.
#include <utility>
#include <variant>

#include "gantry/core/catalog/wires.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"

namespace gantry_core::providers::openai {

// Copies the config and moves the model and facts into one Chat, filled in before ChatWire takes
// it. ChatWire::write_request and open_reader later read from that shared Chat, so the connection
// does not depend on the caller's config staying alive.
std::shared_ptr<const driver::DynModel> chat_connection(const catalog::OpenAIConfig& config,
                                                        std::string model,
                                                        catalog::ModelFacts facts,
                                                        driver::ConnectionSettings settings) {
  auto chat = std::make_shared<Chat>();
  chat->provider = config;
  chat->model = std::move(model);
  chat->facts = std::move(facts);
  return std::make_shared<driver::WireConnection>(std::make_shared<ChatWire>(std::move(chat)),
                                                  std::move(settings));
}

void register_chat_wire() {
  catalog::register_wire(catalog::WireKind::chat,
                         {.connect =
                              [](const catalog::WireConfig& config, std::string model,
                                 catalog::ModelFacts facts, driver::ConnectionSettings settings) {
                                // std::get throws std::bad_variant_access if the config holds
                                // another alternative, so this entry must be called with an
                                // OpenAIConfig. The other arguments arrive by value and are moved
                                // on.
                                return chat_connection(std::get<catalog::OpenAIConfig>(config),
                                                       std::move(model), std::move(facts),
                                                       std::move(settings));
                              },
                          .default_max_tokens = nullptr});
}

}  // namespace gantry_core::providers::openai
