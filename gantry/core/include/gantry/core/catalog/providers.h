// The built-in provider defaults: 25 OpenAI-compatible dialects, 8 Messages-format dialects,
// Gemini, the five catalog-only providers, and the providers the application declares at run
// time, with the lookups over them.
//
// Wherever the built-in defaults are walked as one sequence the order is the OpenAI-compatible
// table, then the Messages-format table, then Gemini; the first entry of a provider id wins.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/core/catalog/dialect.h"

namespace gantry_core::catalog {

// The Gemini API's provider id and public endpoint (scheme and host only).
inline constexpr std::string_view gemini_provider_id = "gcp.gemini";
inline constexpr std::string_view gemini_base_url = "https://generativelanguage.googleapis.com";
inline constexpr std::string_view gemini_key_env = "GEMINI_API_KEY";

// The tables in their order.
std::span<const openai::Dialect> builtin_openai_dialects();
std::span<const anthropic::Dialect> builtin_messages_dialects();
std::span<const CatalogOnly> catalog_only_providers();

// The OpenAI-compatible dialect of that exact name.
std::optional<openai::Dialect> builtin_openai_dialect(std::string_view provider_id);
// The Messages-format dialect of that exact name (only the eight of its table).
std::optional<anthropic::Dialect> builtin_dialects(std::string_view provider_id);

// The `ProviderId` this build gives a provider id, or none.
std::optional<ProviderId> provider_defaults(std::string_view provider_id);

// Appends a name to the process-wide declared providers unless it is there already.
void declare_provider(std::string_view name);
// A snapshot of the declared providers.
std::vector<std::string> declared_providers();

// The selections a provider id offers among the built-in defaults: "<id>/openai",
// "<id>/anthropic", "<id>/gemini" in the order of the walk.
std::vector<std::string> selections_of(std::string_view provider_id);

// The Copilot upstream's request headers for a token, an initiator ("user" or "agent") and the
// vision flag; a fresh request id each call.
std::vector<std::pair<std::string, std::string>> copilot_headers(std::string_view token,
                                                                 std::string_view initiator,
                                                                 bool vision);

// A fresh 21-character id over "_-0-9a-zA-Z" from a per-thread fast generator.
std::string random_request_id();

}  // namespace gantry_core::catalog
