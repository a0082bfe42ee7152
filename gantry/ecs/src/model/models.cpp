// An agent's model connection, and resolving and connecting catalog references.
#include "gantry/ecs/model/models.h"

#include <fmt/format.h>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/serve/model_handler.h"
#include "gantry/ecs/saved/saved.h"

namespace gantry_ecs::model {

namespace catalog = gantry_core::catalog;

// Gives `acme/m1` for provider id `acme` and entry id `m1`, and an empty string without an entry.
// The observer connect compares this with the chosen reference, so the spelling has to match
// model_reference_of, or an unchanged choice would be connected again.
std::string Connection::reference() const {
  if (!entry) return {};
  return std::string(entry->provider.id()) + "/" + entry->id;
}

// Providers that count as Gemini share one name here, so the result can differ from the part
// before the slash in reference().
std::string Connection::provider_name() const {
  if (!entry) return {};
  if (entry->provider.is_gemini()) return std::string(catalog::gemini_provider_id);
  return std::string(entry->provider.id());
}

// The resource is created by the first problem. Texts are kept in the order they were added,
// repeats included.
void add_model_setup_problem(ecs::World& world, std::string text) {
  if (!world.contains_resource<ModelSetupProblems>()) world.insert_resource(ModelSetupProblems{});
  world.resource_mut<ModelSetupProblems>()->texts.push_back(std::move(text));
}

// A catalog set in the registry is used instead of the built-in one; the two are not merged here.
catalog::CatalogRef catalog_of(const Models& models) {
  return models.registry.catalog ? models.registry.catalog : catalog::builtin_catalog();
}

// Resolves the name without connecting, so a reference that passes here can still fail in
// connect_reference. The shared spec is returned, not a pointer into the catalog.
std::expected<std::shared_ptr<const catalog::ModelSpec>, catalog::UnknownModel> look_up(
    const Models& models, std::string_view reference) {
  auto found = catalog::resolve_model_name(*catalog_of(models), reference);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->entry.spec;
}

// The default way to serve a model, used when Models has no serve function of its own. A missing
// client, or a client without a model, becomes an error instead of a handler that could not
// answer.
std::expected<std::shared_ptr<const gantry_core::serve::EffectHandler>, std::string>
serve_wire_client(const catalog::ModelSpec& entry, const catalog::ModelHandler& client) {
  if (!client || !client->model) return std::unexpected(std::string(no_serving_text));
  return std::make_shared<const gantry_core::serve::ModelHandler>(
      catalog::model_reference_of(entry), client->model);
}

std::expected<Connection, std::string> connect_reference(const Models& models,
                                                         std::string_view reference) {
  auto connected = catalog::connect_model_spec(models.registry, reference);
  if (!connected) return std::unexpected(connected.error().text());
  auto& [entry, client] = *connected;
  // A serve function in Models replaces the default completely and gets the client without the
  // null check that serve_wire_client makes.
  auto handler = models.serve ? models.serve(*entry, client) : serve_wire_client(*entry, client);
  if (!handler) return std::unexpected(std::move(handler.error()));
  // Serving can succeed and still yield a null handler. Turning that into an error means a
  // Connection returned from here has a handler.
  if (!*handler) return std::unexpected(std::string(no_serving_text));
  // Built before the entry is moved into the Connection below. The reference `acme/m1` gives the
  // name `model:acme/m1`.
  auto name = std::make_shared<const std::string>("model:" + catalog::model_reference_of(*entry));
  return Connection{std::move(entry), std::move(*handler), std::move(name)};
}

}  // namespace gantry_ecs::model

void ecs::Reflect<gantry_ecs::model::ModelChoice>::describe(
    TypeBuilder<gantry_ecs::model::ModelChoice>& type) {
  using gantry_ecs::model::ModelChoice;
  type.doc(
          " The chosen catalog model, as `vendor/model`. It never changes in place:\n choosing "
          "another model inserts a new one, which rebuilds the agent's\n [`Connection`]. Saved "
          "with the session as a string under gantry-memory's\n `MODEL` (its type path, "
          "`gantry::model`), which a library program reads.")
      .element(&ModelChoice::reference, "the catalog reference, `vendor/model`")
      .component()
      .data(
          gantry_ecs::session_log::saved_component<ModelChoice>("gantry_ecs::model::ModelChoice"));
}

void ecs::Reflect<gantry_ecs::model::Connection>::describe(
    TypeBuilder<gantry_ecs::model::Connection>& type) {
  // Only ModelChoice carries the saved_component data; a Connection comes back when a choice is
  // inserted and connect runs.
  type.doc(
          "the connected model of an agent: its catalog entry and the effect handler every "
          "model call of the agent is dispatched to; built from the choice, never saved")
      .opaque()
      .component();
}

void ecs::Reflect<gantry_ecs::model::SetModel>::describe(
    TypeBuilder<gantry_ecs::model::SetModel>& type) {
  using gantry_ecs::model::SetModel;
  // The reference may be any text at this point; on_set_model resolves it and answers a bad one
  // with a notice.
  type.doc("choose the agent's model by catalog reference (`vendor/model`)")
      .field("entity", &SetModel::entity, "the agent")
      .field("model", &SetModel::model, "the catalog reference")
      .event();
}
