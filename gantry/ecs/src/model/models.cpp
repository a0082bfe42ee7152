// An agent's model connection.
#include "gantry/ecs/model/models.h"

#include "gantry/core/catalog/providers.h"

namespace gantry_ecs::model {

std::string Connection::reference() const {
  if (!entry) return {};
  return std::string(entry->provider.id()) + "/" + entry->id;
}

std::string Connection::provider_name() const {
  if (!entry) return {};
  if (entry->provider.is_gemini()) return std::string(gantry_core::catalog::gemini_provider_id);
  return std::string(entry->provider.id());
}

}  // namespace gantry_ecs::model
