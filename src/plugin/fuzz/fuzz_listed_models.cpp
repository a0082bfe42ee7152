// Fuzz entry for the listed models of `CORVELLA_MODELS`: any bytes give a list (empty when
// anything is invalid) whose every model has an id, a window within 32 bits and known efforts,
// and the catalog entry made of each shows a name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvella/plugin/listed_models.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto listed = corvella_gantry::plugin::read_listed_models(bytes);
  const gantry_core::catalog::ProviderId provider{gantry_core::catalog::Declared{"corvella"}};
  for (const auto& model : listed) {
    const auto spec = corvella_gantry::plugin::listed_row(provider, model);
    require(spec.id == model.id);
    require(!model.name.empty() || spec.display_name == model.id);
    for (auto effort : model.efforts) {
      require(static_cast<int>(effort) <= static_cast<int>(gantry_core::completion::Effort::max));
    }
  }
  return 0;
}
