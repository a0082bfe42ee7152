// What the reply recorders of both OpenAI-compatible wires share: a reply's text member masked
// for the exchange record, and a provider error body noted on it.
#pragma once

#include <optional>
#include <string>

#include "gantry/core/driver/exchange.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

std::optional<std::string> masked_string(const json::Value* value,
                                         const driver::ExchangeRecord& record);
void note_error(const json::Value& value, driver::ExchangeRecord& record);

}  // namespace gantry_core::providers::openai
