// The models the add-in lets the user choose, as it hands them to the agent process in
// `CORVELLA_MODELS`: one JSON array whose elements are objects ({"id", "name", "window",
// "images", "efforts"}) or arrays of three to five values in that order. Anything invalid in the
// value empties the whole list; the plugin reports why (see `parse_listed_models`).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/catalog/dialect.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/completion/reasoning.h"

namespace corvella_gantry::plugin {

struct ListedModel {
  std::string id;
  std::string name;
  std::optional<std::uint32_t> window;
  bool images = false;
  std::vector<gantry_core::completion::Effort> efforts;
  bool operator==(const ListedModel&) const = default;
};

// The listed models of the whole variable's text, or what is wrong with it, as the end of a
// sentence that begins with the variable's name ("is not JSON (...)", "is not a JSON array of
// models", "holds something that is no model at <n> (...)").
std::expected<std::vector<ListedModel>, std::string> parse_listed_models(std::string_view text);

// The listed models of the whole variable's text; empty when any part of it is invalid.
std::vector<ListedModel> read_listed_models(std::string_view text);

// The catalog entry of a listed model at `provider`: its id, its name (the id when the name is
// empty), its window, image input and efforts; every other fact empty. The entry calls tools:
// the agent is offered only models that do.
gantry_core::catalog::ModelSpec listed_row(const gantry_core::catalog::ProviderId& provider,
                                           const ListedModel& model);

}  // namespace corvella_gantry::plugin
