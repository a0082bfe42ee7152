// Debug texts of the catalog's records: the type name and its fields in declaration order,
// `Name { field: value, ... }`, absent values as `None`, present ones as `Some(...)`, lists in
// brackets, maps in braces, variants by name, texts quoted with the usual escapes. Wires give
// these texts as their descriptions; no key is part of any of these records.
#pragma once

#include <string>

#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/catalog/row.h"

namespace gantry_core::catalog {

std::string debug_text(const Rates& rates);
std::string debug_text(const Cost& cost);
std::string debug_text(const Limit& limit);
std::string debug_text(const ProviderOverride& override_);
std::string debug_text(const Facts& facts);
std::string debug_text(const Row& row);
std::string debug_text(const ProviderId& provider);
std::string debug_text(const ModelSpec& spec);

}  // namespace gantry_core::catalog
