// The model catalog: every provider and model the process knows, as sorted entries of the row as
// published and the `ModelSpec` resolved from it.
//
// The built-in catalog is read once per process from the catalog text the program carries
// (`builtin_catalog`); a text that does not load without a single skipped section or row stops
// the process at that first use. Catalogs are immutable and shared; a holder that adds models
// changes its own copy (`catalog_mut`, `insert_spec`).
//
// Order: entries are sorted by (provider id, model id), each compared byte by byte, a text that
// is a prefix of another first. No two entries share the pair.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/catalog/row.h"

namespace gantry_core::catalog {

struct Entry {
  std::shared_ptr<const Row> row;
  std::shared_ptr<const ModelSpec> spec;

  std::string_view provider_id() const { return spec->provider.id(); }
  std::string_view model_id() const { return spec->id; }
};

struct Catalog {
  std::vector<Entry> entries;
};

using CatalogRef = std::shared_ptr<const Catalog>;

// A part of a catalog text that did not become an entry: the section key as written, or for a
// row the key, ".models." and the model id.
struct Skipped {
  struct UnknownVendor {
    bool operator==(const UnknownVendor&) const = default;
  };
  struct Invalid {
    std::string text;
    bool operator==(const Invalid&) const = default;
  };
  std::string path;
  std::variant<UnknownVendor, Invalid> reason;
  bool operator==(const Skipped&) const = default;
};

// `Skipped { path: "...", reason: Invalid("...") }`, texts quoted with the usual escapes.
std::string debug_text(const Skipped& skipped);

struct LoadedCatalog {
  Catalog catalog;
  std::vector<Skipped> skipped;  // in the order met
};

// The text is no JSON object: "the text is not a model catalog in the public format: " and the
// JSON reader's error text.
struct FormatError {
  std::string message;
  bool operator==(const FormatError&) const = default;
};

// Loads a whole catalog text. Only a text that is not one JSON object fails; sections and rows
// that cannot be used are recorded in `skipped` and the load goes on.
std::expected<LoadedCatalog, FormatError> load_builtin_catalog(std::string_view text);

// The catalog text the program carries.
std::string_view builtin_catalog_text();

// The process-wide built-in catalog, built on the first call under a one-time guard. A text
// that does not load cleanly is a fault of the program: the first call reports it on standard
// error and aborts.
CatalogRef builtin_catalog();

// The fatal message for a load of the built-in text, or none when it loaded cleanly.
std::optional<std::string> builtin_load_fault(
    const std::expected<LoadedCatalog, FormatError>& loaded);

struct SearchResult {
  bool found = false;
  std::size_t index = 0;  // the entry, or where the pair would be inserted
  bool operator==(const SearchResult&) const = default;
};

// Binary search for the exact (provider id, model id) pair.
SearchResult search_catalog_entries(std::span<const Entry> entries, std::string_view provider_id,
                                    std::string_view model_id);

// The catalog to change in place: the holder's own when it is the only reference, otherwise a
// copy of the entry list (rows and specs stay shared) that replaces the holder's reference.
Catalog& catalog_mut(CatalogRef& catalog);

// Adds or replaces the entry of the model spec's (provider id, model id) in the holder's copy,
// with a row derived from the model spec.
void insert_spec(CatalogRef& catalog, ModelSpec spec);

// The row a spec from outside the catalog stands for.
Row row_from_spec(const ModelSpec& spec);

// The later row merged into the earlier one field by field: what the later gives replaces.
void merge_row(Row& earlier, const Row& later);

}  // namespace gantry_core::catalog
