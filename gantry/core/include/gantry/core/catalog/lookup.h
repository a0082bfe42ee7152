// Finding a model in the catalog by its reference text: the provider id, "/" and the model id
// (openai/gpt-5, openrouter/moonshotai/kimi-k2.6). A missing model gives an error with up to five
// suggestions. Wires find the description of the model they talk to through `catalog_entry`.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/catalog/catalog.h"
#include "gantry/core/catalog/errors.h"

namespace gantry_core::catalog {

struct ModelReference {
  std::string provider_id;
  std::string model_id;
  std::optional<WireFormat> prefix;  // "openai:", "anthropic:" or "gemini:" before the model id
  bool operator==(const ModelReference&) const = default;
};

// None when there is no "/", the provider id or the model part is empty, or a wire prefix is
// followed by nothing.
std::optional<ModelReference> split_model_reference(std::string_view text);

// A found entry; `matched_id` holds the entry's own model id when it was found only after a
// date suffix was cut from the asked id.
struct FoundEntry {
  Entry entry;
  std::optional<std::string> matched_id;
};

// The exact pair, else the model id cut before a "-20" followed by two digits (not at its
// start), the last such place first. The provider id is never changed.
std::optional<FoundEntry> find_catalog_entry(const Catalog& catalog, std::string_view provider_id,
                                             std::string_view model_id);

// The entry `text` names as a reference (`find_catalog_entry`), else the one entry whose own
// model id is the whole text (a model id with a "/" in it, as a router provider lists them:
// openai/gpt-5 for openrouter/openai/gpt-5); two such entries name none.
std::expected<FoundEntry, UnknownModel> resolve_model_name(const Catalog& catalog,
                                                           std::string_view text);
UnknownModel unknown_model_error(const Catalog& catalog, std::string_view text);

// A model-name suggestion: "<provider id>/<model id>" lower-cased and its edit distance to the
// query. Deprecated entries are never suggested.
struct Suggestion {
  std::size_t distance = 0;
  std::string name;
  const Entry* entry = nullptr;
};
// Entries whose name contains the query's model part (after any "/"), or lies within `limit`
// edits of the query, in catalog order.
std::vector<Suggestion> suggest_by_distance(const Catalog& catalog, std::string_view query,
                                            std::size_t limit);
// Every entry of the provider (its id compared without regard to ASCII case), in catalog order.
std::vector<Suggestion> suggest_within_provider(const Catalog& catalog, std::string_view query,
                                                std::string_view provider_id);

// "<provider id>/<model id>" of a spec.
std::string model_reference_of(const ModelSpec& spec);

// The model a wire's connection was made for.
struct Bound {
  std::string id;
  std::shared_ptr<const ModelSpec> spec;
};

// What a wire knows of its model: the bound model, and the catalog to look others up in.
struct ModelFacts {
  std::shared_ptr<const Bound> bound;
  CatalogRef catalog;
};

// The spec of (provider id, model id): the bound model when it matches (a declared provider
// matches any provider id), else the facts' catalog, else the built-in catalog.
std::shared_ptr<const ModelSpec> catalog_entry(const ModelFacts& facts,
                                               std::string_view provider_id,
                                               std::string_view model_id);

// Optimal string alignment distance over Unicode scalar values.
std::size_t osa_distance(std::string_view a, std::string_view b);

}  // namespace gantry_core::catalog
