// The Messages wire object: the model a connection to Anthropic or to an upstream that speaks
// the same format is driven through, with the settings its request writer and option answers
// read.
//
// A `Messages` is built once by the provider registry (`build_messages`) and never changed
// afterwards; `with_prompt_caching` and `with_static_prefix_cache_ttl` give changed copies.
// The upstream's constant dialect travels inside its `AnthropicConfig`. Debug texts follow the
// catalog's structured form; the key always reads "[redacted]".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/dialect.h"
#include "gantry/core/catalog/lookup.h"
#include "gantry/core/providers/dialect_debug.h"

namespace gantry_core::providers::anthropic {

using catalog::AnthropicConfig;
using catalog::anthropic::Dialect;
using catalog::anthropic::Quirks;
using catalog::anthropic::ToolInputStreaming;

// How long the static-prefix cache markers keep their entries.
enum class CacheTtl : std::uint8_t { five_minutes, one_hour };

struct Messages {
  AnthropicConfig provider;
  std::string model;                                // used when a request names none
  std::optional<std::uint64_t> default_max_tokens;  // for requests to `model` that set none
  bool prompt_caching = false;                      // the wire places cache markers itself
  std::optional<CacheTtl> static_prefix_cache_ttl;
  bool strict_tools = false;
  ToolInputStreaming tool_input_streaming = ToolInputStreaming::eager;
  catalog::ModelFacts facts;

  Messages with_prompt_caching(bool on) const;
  Messages with_static_prefix_cache_ttl(std::optional<CacheTtl> ttl) const;
};

// The max_tokens a wire sends for its own model when a request gives none: the quirk's fixed
// count; by model, the output limit of the catalog entry of provider "anthropic", else 64000 for
// the current Claude families the catalog does not list yet; none otherwise.
std::optional<std::uint64_t> messages_default_max_tokens(const Dialect& dialect,
                                                         std::string_view model,
                                                         const catalog::ModelFacts& facts);

// The wire with the registry's defaults: no caching, no strict tools, no static-prefix TTL,
// tool input streaming as the dialect asks, and the default max_tokens of its model.
Messages build_messages(AnthropicConfig provider, std::string model, catalog::ModelFacts facts);

// The dialect records' texts are the shared ones (providers/dialect_debug.h).
using providers::debug_text;
std::string debug_text(const AnthropicConfig& config);
std::string debug_text(std::optional<CacheTtl> ttl);  // "None" or "Some(OneHour)"
std::string debug_text(const Messages& wire);

}  // namespace gantry_core::providers::anthropic
