// Debug texts of the upstreams' constant dialect records, in the catalog's structured form:
// `Name { field: value, ... }` with the fields in declaration order, variants by name, absent
// values as `None`, present ones as `Some(...)`, texts quoted. These are the OpenAI-format and
// Messages-format records and the wire family that holds either; the Messages wire's own records
// have theirs beside it (providers/anthropic/messages.h). No key is part of any of them.
#pragma once

#include <string>

#include "gantry/core/catalog/dialect.h"

namespace gantry_core::providers {

std::string debug_text(const catalog::openai::Quirks& quirks);
std::string debug_text(const catalog::openai::Dialect& dialect);
std::string debug_text(const catalog::anthropic::Quirks& quirks);
std::string debug_text(const catalog::anthropic::Dialect& dialect);
// "OpenAi(Dialect { .. })", "Anthropic(Dialect { .. })" or "Gemini".
std::string debug_text(const catalog::RegisteredDialect& family);

}  // namespace gantry_core::providers
