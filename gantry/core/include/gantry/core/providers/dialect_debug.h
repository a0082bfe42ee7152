// Debug texts of the upstreams' constant dialect records, in the catalog's structured form:
// `Name { field: value, ... }` with the fields in declaration order, variants by name, absent
// values as `None`, present ones as `Some(...)`, texts quoted. The Messages-format records have
// theirs beside the Messages wire (providers/anthropic/messages.h); these are the OpenAI-format
// records and the wire family that holds either. No key is part of any of them.
#pragma once

#include <string>

#include "gantry/core/catalog/dialect.h"

namespace gantry_core::providers {

std::string debug_text(const catalog::openai::Quirks& quirks);
std::string debug_text(const catalog::openai::Dialect& dialect);
// "OpenAi(Dialect { .. })", "Anthropic(Dialect { .. })" or "Gemini".
std::string debug_text(const catalog::RegisteredDialect& family);

}  // namespace gantry_core::providers
