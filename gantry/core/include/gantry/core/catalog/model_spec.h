// A model's resolved spec (`ModelSpec`), built from its catalog row: which provider serves it,
// its limits, media, reasoning, caching, pricing, sampling rule and compatibility facts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gantry/core/catalog/dialect.h"
#include "gantry/core/catalog/row.h"

namespace gantry_core::catalog {

// The base rates that price a call; present exactly when a row states input and output.
struct Pricing {
  double input = 0;
  double output = 0;
  std::optional<double> cache_read;
  std::optional<double> cache_write;
  bool operator==(const Pricing&) const = default;
};

// The prices of a row that do not price a call.
struct CostDetails {
  std::optional<double> reasoning;
  std::optional<double> input_audio;
  std::optional<double> output_audio;
  std::vector<CostTier> tiers;
  std::optional<Rates> context_over_200k;
  bool operator==(const CostDetails&) const = default;
};

struct CacheSupport {
  std::vector<CacheRetention> retention;
  bool operator==(const CacheSupport&) const = default;
};

struct Modalities {
  bool text = false;
  bool image = false;
  bool audio = false;
  bool video = false;
  bool pdf = false;
  bool operator==(const Modalities&) const = default;
};

// The framework's per-model compatibility facts as the wires use them.
struct Compat {
  std::optional<std::string> reasoning_field;
  bool adaptive_thinking = false;
  std::optional<std::string> thinking_off;
  bool mid_conversation_system = false;
  bool rejects_forced_tool_choice = false;
  bool binds_context = false;
  bool prompt_cache_options = false;
  std::optional<Allowance> chat_tools;
  bool prefill = false;
  bool operator==(const Compat&) const = default;
};

// How a model reasons: not at all, in a way its row does not describe, or as listed.
struct ReasoningSpec {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Unknown {
    std::optional<Effort> default_effort;  // `default`
    bool operator==(const Unknown&) const = default;
  };
  struct Budget {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    bool operator==(const Budget&) const = default;
  };
  struct Listed {
    std::vector<Effort> levels;
    std::optional<Budget> budget;
    bool can_disable = false;
    std::optional<Effort> default_effort;  // `default`
    bool operator==(const Listed&) const = default;
  };
  std::variant<None, Unknown, Listed> value;
  bool operator==(const ReasoningSpec&) const = default;
};

struct ModelDetails {
  std::optional<std::string> description;
  std::optional<std::string> family;
  std::optional<std::string> kind;
  std::optional<std::string> canonical_model_id;
  std::optional<bool> attachment;
  std::optional<Interleaved> interleaved;
  std::optional<Modalities> output;
  std::optional<std::string> knowledge;
  std::optional<std::string> release_date;
  std::optional<std::string> last_updated;
  std::optional<bool> open_weights;
  std::optional<std::string> status;
  CostDetails cost;
  std::optional<ProviderOverride> provider;
  ModeMap modes;
  bool operator==(const ModelDetails&) const = default;
};

struct ModelSpec {
  std::string id;
  ProviderId provider;
  std::string display_name;
  std::optional<std::uint32_t> context_window;
  std::optional<std::uint32_t> max_input_tokens;
  std::optional<std::uint32_t> max_output_tokens;
  Modalities input;
  ReasoningSpec reasoning;
  CacheSupport caching;
  bool tools = false;
  bool structured_output = false;
  std::optional<Pricing> pricing;
  bool deprecated = false;
  std::optional<Allowance> sampling;  // no rule when the row says nothing
  Compat compat;
  ModelDetails details;
};

// Builds the `ModelSpec` of model `model_id` from its row. When a built-in description serves the
// provider id (by the row's wire format, its package, or the provider's own default), `provider`
// is replaced by it, so that the next row of a section starts from it.
ModelSpec spec_from_row(ProviderId& provider, const Row& row, std::string_view model_id);

// The wire format a row names: the facts' `format`, else from the package of its override.
std::optional<WireFormat> row_wire_format(const Row& row);

}  // namespace gantry_core::catalog
