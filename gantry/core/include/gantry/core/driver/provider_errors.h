// Provider error bodies for the exchange recorder.
//
// Each wire's frame hook ends the same way: after recording its own facts it asks
// `read_error_body` whether the JSON it parsed (a frame, or the body of a failing reply) carries
// a provider error, and when it does `note_provider_error` writes the error's code, type and
// message, masked with the exchange's secrets, as one kind 1 entry.
#pragma once

#include <optional>
#include <string>

#include "gantry/core/driver/exchange.h"
#include "json/json.h"

namespace gantry_core::driver {

struct ProviderErrorFields {
  std::optional<std::string> type;     // the error's kind as the provider names it
  std::optional<std::string> message;  // the provider's message
  std::optional<json::Value> code;     // any JSON kind but null, copied unchanged
  bool operator==(const ProviderErrorFields&) const = default;
};

// The provider error in the value: an error object or text (under "/response/error" or
// "error"), or a top-level event whose "type" is "error"; nothing otherwise.
std::optional<ProviderErrorFields> read_error_body(const json::Value& body);

// The kind 1 entry. The code is a number's JSON text, a string masked, any other kind
// "[invalid]"; type and message are masked. The captured text stays where it is.
void note_provider_error(const ProviderErrorFields& fields, ExchangeRecord& record);

}  // namespace gantry_core::driver
