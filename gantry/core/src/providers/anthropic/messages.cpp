// The Messages wire object, its registry defaults and the debug texts of its records.
#include "gantry/core/providers/anthropic/messages.h"

#include <fmt/format.h>

#include <utility>

namespace gantry_core::providers::anthropic {

namespace {

using catalog::Addressing;
using catalog::anthropic::MessagesAuth;

// These tables are indexed by the numeric value of their enums, so the names must stand in the
// order of the enumerators. A new enumerator needs its name added here.
constexpr std::string_view streaming_debug[] = {"Eager", "BetaHeader", "Off"};
constexpr std::string_view addressing_debug[] = {"Body", "Url"};
constexpr std::string_view ttl_debug[] = {"FiveMinutes", "OneHour"};

std::string optional_count(std::optional<std::uint64_t> count) {
  return count ? fmt::format("Some({})", *count) : std::string("None");
}

std::string facts_text(const catalog::ModelFacts& facts) {
  std::string bound = "None";
  // The doubled braces print as single ones, and {:?} quotes and escapes the id. The rest of the
  // bound model is left out.
  if (facts.bound) bound = fmt::format("Some(Bound {{ id: {:?}, .. }})", facts.bound->id);
  return fmt::format("ModelFacts {{ bound: {}, catalog: {} }}", bound,
                     facts.catalog ? "Some(..)" : "None");
}

}  // namespace

// Returns a changed copy, so a wire already in use keeps its settings. The result must be used, or
// the change is lost.
Messages Messages::with_prompt_caching(bool on) const {
  Messages copy = *this;
  copy.prompt_caching = on;
  return copy;
}

Messages Messages::with_static_prefix_cache_ttl(std::optional<CacheTtl> ttl) const {
  Messages copy = *this;
  copy.static_prefix_cache_ttl = ttl;
  return copy;
}

std::optional<std::uint64_t> messages_default_max_tokens(const Dialect& dialect,
                                                         std::string_view model,
                                                         const catalog::ModelFacts& facts) {
  // A limit fixed by the dialect wins over the catalog and over the family names.
  if (dialect.quirks.max_tokens.fixed) return dialect.quirks.max_tokens.fixed;
  // The catalog's own entry decides, not a bound model that may have been built by hand.
  if (auto entry = catalog::catalog_entry({nullptr, facts.catalog}, "anthropic", model)) {
    // A catalog entry without a limit ends the search with no value. The family names are tried
    // just for models the catalog does not list.
    if (entry->max_output_tokens) return *entry->max_output_tokens;
    return std::nullopt;
  }
  for (std::string_view family : {"claude-opus-4", "claude-sonnet-4", "claude-haiku-4-5"}) {
    // This is a prefix test, so "claude-opus-4-1" matches the first family and gets 64000.
    if (model.starts_with(family)) return 64000;
  }
  return std::nullopt;
}

Messages build_messages(AnthropicConfig provider, std::string model, catalog::ModelFacts facts) {
  Messages wire;
  // The limit must be worked out first, because it reads the dialect, model and facts that are
  // moved away below.
  wire.default_max_tokens = messages_default_max_tokens(provider.dialect, model, facts);
  wire.tool_input_streaming = provider.dialect.quirks.tool_input_streaming;
  wire.provider = std::move(provider);
  wire.model = std::move(model);
  wire.facts = std::move(facts);
  return wire;
}

// Prints the configuration with a fixed word in place of the key, so the key does not reach a log
// through this text.
std::string debug_text(const AnthropicConfig& c) {
  std::string betas = "[";
  for (const std::string& beta : c.betas) {
    // The text starts with the bracket, so a size above one means that an entry has already been
    // written.
    if (betas.size() > 1) betas += ", ";
    betas += fmt::format("{:?}", beta);
  }
  betas += ']';
  return fmt::format(
      "AnthropicConfig {{ api_key: [redacted], base_url: {:?}, version: {:?}, betas: {}, "
      "dialect: {}, addressing: {} }}",
      c.base_url, c.version, betas, debug_text(c.dialect),
      addressing_debug[std::size_t(c.addressing)]);
}

std::string debug_text(std::optional<CacheTtl> ttl) {
  return ttl ? fmt::format("Some({})", ttl_debug[std::size_t(*ttl)]) : std::string("None");
}

// Goes through the config overload for the provider, which keeps the key out of this text as well.
std::string debug_text(const Messages& w) {
  return fmt::format(
      "Messages {{ provider: {}, model: {:?}, default_max_tokens: {}, prompt_caching: {}, "
      "static_prefix_cache_ttl: {}, strict_tools: {}, tool_input_streaming: {}, facts: {} }}",
      debug_text(w.provider), w.model, optional_count(w.default_max_tokens), w.prompt_caching,
      debug_text(w.static_prefix_cache_ttl), w.strict_tools,
      streaming_debug[std::size_t(w.tool_input_streaming)], facts_text(w.facts));
}

}  // namespace gantry_core::providers::anthropic
