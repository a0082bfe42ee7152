// Provider error replies: finding the error inside a provider's JSON, reading the few fields
// every provider uses for its identity, and sorting it into transient, permanent or unknown.
//
// Providers answer errors in their own shapes: a top-level "error" object or text, an error
// nested under "response", a bare object with "message", an array of such objects, or an object
// whose "type" is "error". The completion driver classifies with these when the HTTP status does
// not decide (an error event inside a streamed reply that arrived with status 200).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/http/headers.h"
#include "json/json.h"

namespace gantry_core::providers {

// A provider's error reply.
struct ProviderResponseError {
  std::uint16_t status = 0;  // HTTP status, 0 when unknown
  std::string body;          // the provider's message text
  std::optional<std::string> provider_request_id;
  std::optional<gantry_http::HeaderMap> headers;  // the reply's response headers
  std::optional<std::string> code;                // the provider's error type or code word
  std::optional<bool> transient;  // as judged when the reply was parsed; absent: unknown
  bool refusal = false;           // refused on policy grounds; never retried
  std::optional<std::string> route;
  bool operator==(const ProviderResponseError&) const = default;

  // "status {status}: {body}" (the body alone for status 0), " (request id: {id})" when known,
  // then " [{route}]" when there is a route.
  std::string text() const;
};

// What the field reader finds for one error. `error` points into the value that was read.
struct ErrorFields {
  std::optional<std::int64_t> number;  // the first integer among "code", "status", "type"
  const json::Value* error = nullptr;  // the error object, or the error text
  std::optional<std::string> word;     // the first non-empty string among the same
  bool nested = false;  // found under "error" or "/response/error", not the object itself
};

enum class ErrorClass : std::uint8_t { permanent, transient, unknown };

// Finds the error in a reply: an array element by element, a bare object with "message",
// or what read_error_fields finds.
std::optional<ErrorFields> find_error_object(const json::Value& reply);
std::optional<ErrorFields> read_error_fields(const json::Value& reply);

// The word decides when it is one of the known words (compared without regard to ASCII case);
// otherwise a number from 400 to 599 does; otherwise unknown.
ErrorClass classify_provider_error(std::optional<std::int64_t> number,
                                   std::optional<std::string_view> word);

// "openai, anthropic, gemini": the wire shapes a catalog entry may name.
std::string known_wire_shapes();

}  // namespace gantry_core::providers
