// The Gemini wire's entry in the catalog's wire registry.
#include <utility>
#include <variant>

#include "gantry/core/catalog/wires.h"
#include "gantry/core/providers/gemini/wire.h"

namespace gantry_core::providers::gemini {

// Must run before the registry is asked for the Gemini wire. The entry supplies only a connect
// function; default_max_tokens stays null.
void register_gemini_wire() {
  catalog::register_wire(catalog::WireKind::gemini,
                         {.connect =
                              [](const catalog::WireConfig& config, std::string model,
                                 catalog::ModelFacts facts, driver::ConnectionSettings settings) {
                                // std::get throws std::bad_variant_access if the config holds
                                // another wire's alternative, so the registry key and the config
                                // type must agree.
                                return gemini_connection(std::get<catalog::GeminiConfig>(config),
                                                         std::move(model), std::move(facts),
                                                         std::move(settings));
                              },
                          .default_max_tokens = nullptr});
}

}  // namespace gantry_core::providers::gemini
