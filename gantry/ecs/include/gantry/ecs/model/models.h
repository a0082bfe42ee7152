// An agent's model: which catalog model it chose (`ModelChoice`), the connection every model
// call of the agent goes to (`Connection`), why a choice has no connection (`ModelRefused`), and
// the resource the agents choose from and connect through (`Models`).
//
// The choice is small, saved with the session under "gantry::model" and never changed in place;
// the connection is built for a choice, shared by clones and never saved. Choosing and
// connecting are the `SetModel` event and the observers of choice.h; a program or a test may
// also put a `Connection` on the agent itself.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "ecs/reflect.h"
#include "gantry/core/catalog/catalog.h"
#include "gantry/core/catalog/connect.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/serve/call.h"

namespace gantry_ecs::model {

// The chosen catalog model as `vendor/model`. Never changed in place: another choice inserts a
// new value, which rebuilds the agent's `Connection`.
struct ModelChoice {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry::model";
  std::string reference;
  bool operator==(const ModelChoice&) const = default;
};

// One request option that a model call was sent without: the provider's name, the model id,
// why it was left out, and the option's name ("temperature", "top_p", ...).
struct DroppedOption {
  std::string provider;
  std::string model;
  std::string reason;
  std::string_view option;
  bool operator==(const DroppedOption&) const = default;
};

// What a model connection's handler may add to the effect handler: the options it will leave
// out when it sends the (fitted) request.
class DropsOptions {
 public:
  virtual ~DropsOptions() = default;
  virtual std::vector<DroppedOption> dropped_options(
      const std::shared_ptr<const gantry_core::completion::CompletionRequest>& request) const = 0;
};

// Where an agent's model calls go: the catalog entry of the connected model and the effect
// handler every call is dispatched to. Clones share both parts.
struct Connection {
  static constexpr std::string_view type_path = "gantry_ecs::model::Connection";
  std::shared_ptr<const gantry_core::catalog::ModelSpec> entry;
  std::shared_ptr<const gantry_core::serve::EffectHandler> handler;
  std::shared_ptr<const std::string> name;  // the handler's name, "model:" + reference

  // The entry's own reference text: provider id, "/", model id.
  std::string reference() const;
  // The provider's name in telemetry and in dropped-option records.
  std::string provider_name() const;
};

// Why the agent's current choice has no connection ("Cannot use {}: {}", ended as a sentence).
struct ModelRefused {
  static constexpr std::string_view type_path = "gantry_ecs::model::ModelRefused";
  std::string text;
  bool operator==(const ModelRefused&) const = default;
};

// On an agent whose model had to be put in place while a turn of it ran (a session reopened on a
// model the list dropped, while the unfinished turn it restored still runs): the catalog
// reference it is set to once that turn ends, before the next one can start.
struct ModelAfterTurn {
  static constexpr std::string_view type_path = "gantry_ecs::model::ModelAfterTurn";
  std::string reference;
  bool operator==(const ModelAfterTurn&) const = default;
};

// Resource: what the program's configuration refused while it set up the models, one sentence
// each (a provider address that would send a key in the clear, a model list that cannot be
// read), in the order found. A front tells them where it would only say that no model can be
// reached; absent when nothing was refused.
struct ModelSetupProblems {
  static constexpr std::string_view type_path = "gantry_ecs::model::ModelSetupProblems";
  std::vector<std::string> texts;
  bool operator==(const ModelSetupProblems&) const = default;
};

// Adds `text` to the world's `ModelSetupProblems` (made when missing).
void add_model_setup_problem(ecs::World& world, std::string text);

// Turns the client the registry connected for a catalog entry into the effect handler the
// entry's model calls are served by, or says why it cannot.
using ServeConnected =
    std::function<std::expected<std::shared_ptr<const gantry_core::serve::EffectHandler>,
                                std::string>(const gantry_core::catalog::ModelSpec& entry,
                                             const gantry_core::catalog::ModelHandler& client)>;

// The model catalog and the provider registry every connection is built through (the registry's
// catalog, or the built-in one when it holds none), and the step that puts a connected client
// behind an effect handler. Without that step `serve_wire_client` serves the connection.
struct Models {
  static constexpr std::string_view type_path = "gantry_ecs::model::Models";
  gantry_core::catalog::Registry registry;
  ServeConnected serve;
};

// The default serving step: the connection's own wire client behind a model handler, or
// `no_serving_text` when the model's wire format has no client yet.
std::expected<std::shared_ptr<const gantry_core::serve::EffectHandler>, std::string>
serve_wire_client(const gantry_core::catalog::ModelSpec& entry,
                  const gantry_core::catalog::ModelHandler& client);

// The text of a connection that failed because its model cannot be served.
inline constexpr std::string_view no_serving_text =
    "this program has no wire that sends model calls";

// The catalog lookups and connections go through.
gantry_core::catalog::CatalogRef catalog_of(const Models& models);

// Resolves `reference` in the catalog: the entry, or the lookup error.
std::expected<std::shared_ptr<const gantry_core::catalog::ModelSpec>,
              gantry_core::catalog::UnknownModel>
look_up(const Models& models, std::string_view reference);

// Resolves `reference` and connects it: the agent's `Connection`, or the error's text (which
// follows "Cannot use {}: " in a refusal). Changes nothing anywhere.
std::expected<Connection, std::string> connect_reference(const Models& models,
                                                         std::string_view reference);

// Entity event: choose the agent `entity`'s model by catalog reference (`vendor/model`).
struct SetModel {
  static constexpr std::string_view type_path = "gantry_ecs::model::SetModel";
  ecs::Entity entity;
  std::string model;
  bool operator==(const SetModel&) const = default;
};

}  // namespace gantry_ecs::model

template <>
struct ecs::Reflect<gantry_ecs::model::ModelChoice> {
  static void describe(TypeBuilder<gantry_ecs::model::ModelChoice>& type);
};
template <>
struct ecs::Reflect<gantry_ecs::model::Connection> {
  static void describe(TypeBuilder<gantry_ecs::model::Connection>& type);
};
template <>
struct ecs::Reflect<gantry_ecs::model::SetModel> {
  static void describe(TypeBuilder<gantry_ecs::model::SetModel>& type);
};
