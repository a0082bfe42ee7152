// The Messages wire's entry in the catalog's wire registry.
#include <utility>
#include <variant>

#include "gantry/core/catalog/wires.h"
#include "gantry/core/providers/anthropic/messages.h"
#include "gantry/core/providers/anthropic/wire.h"

namespace gantry_core::providers::anthropic {

// Supplies two callbacks under the messages kind: one opens a connection, the other works out a
// default output limit. The registry can find this wire once this function has run.
void register_messages_wire() {
  catalog::register_wire(
      catalog::WireKind::messages,
      {.connect =
           [](const catalog::WireConfig& config, std::string model, catalog::ModelFacts facts,
              driver::ConnectionSettings settings) {
             // The config has to hold the Anthropic alternative, since std::get throws
             // std::bad_variant_access for another one. The remaining arguments are owned here and
             // are moved on.
             return messages_connection(std::get<catalog::AnthropicConfig>(config),
                                        std::move(model), std::move(facts), std::move(settings));
           },
       .default_max_tokens =
           [](const catalog::WireConfig& config, std::string_view model,
              const catalog::ModelFacts& facts) {
             // This takes the dialect alone, so the limit can be found without building a
             // connection.
             return messages_default_max_tokens(std::get<catalog::AnthropicConfig>(config).dialect,
                                                model, facts);
           }});
}

}  // namespace gantry_core::providers::anthropic
