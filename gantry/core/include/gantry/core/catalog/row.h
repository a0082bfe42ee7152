// One model of the catalog text as published: the row, its prices, limits and tiers, its modes
// and per-model provider override, and the framework's own facts stored under "gantry".
//
// A row is read from its own slice of the catalog text with the strict JSON reader: keys are
// matched exactly, unknown keys are skipped whatever they hold, a key given twice fails, a value
// of the wrong JSON type fails with "invalid type: <found>, expected <what>", and every record may
// also be given as an array of its fields in declaration order. Errors carry the line and column
// within the text that was read. `write_row` gives the compact form the built-in text uses.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/core/completion/options.h"
#include "gantry/core/completion/reasoning.h"
#include "json/json.h"

namespace gantry_core::catalog {

using completion::CacheRetention;
using completion::Effort;

// ---- prices and limits ----

// One set of prices in US dollars per 1,000,000 tokens; absent means "not stated", never zero.
struct Rates {
  std::optional<double> input;
  std::optional<double> output;
  std::optional<double> cache_read;
  std::optional<double> cache_write;
  std::optional<double> reasoning;
  std::optional<double> input_audio;
  std::optional<double> output_audio;
  bool operator==(const Rates&) const = default;
  bool empty() const { return *this == Rates{}; }
};

// The bound of a price tier; `kind` is written "type" ("context" in the built-in data).
struct Tier {
  std::string kind;
  std::uint64_t size = 0;
  bool operator==(const Tier&) const = default;
};

// A price tier: its rates stand at the top level of the JSON object beside "tier".
struct CostTier {
  Rates rates;
  Tier tier;
  bool operator==(const CostTier&) const = default;
};

// A row's prices: the seven rates, the tier list and the rates over 200,000 tokens of context.
struct Cost {
  std::optional<double> input;
  std::optional<double> output;
  std::optional<double> cache_read;
  std::optional<double> cache_write;
  std::optional<double> reasoning;
  std::optional<double> input_audio;
  std::optional<double> output_audio;
  std::optional<std::vector<CostTier>> tiers;
  std::optional<Rates> context_over_200k;
  bool operator==(const Cost&) const = default;
};

// A row's token limits; absent means "not stated".
struct Limit {
  std::optional<std::uint64_t> context;
  std::optional<std::uint64_t> input;
  std::optional<std::uint64_t> output;
  bool operator==(const Limit&) const = default;
};

// ---- provider overrides and modes ----

// How a model (or one mode of it) departs from its provider's defaults.
struct ProviderOverride {
  std::optional<std::string> npm;              // the client package that serves the model
  std::optional<std::string> api;              // the endpoint address, placeholders unexpanded
  std::optional<std::string> shape;            // "completions" or "responses" in the built-in data
  std::optional<json::Value> body;             // extra request-body members, in the order written
  std::map<std::string, std::string> headers;  // by name, byte order
  bool operator==(const ProviderOverride&) const = default;
};

// One named mode of a model ("fast", "flex", ...): its own prices and request changes.
struct Mode {
  std::optional<Rates> cost;
  std::optional<ProviderOverride> provider;
  bool operator==(const Mode&) const = default;
};

using ModeMap = std::map<std::string, Mode>;

// ---- the framework's facts ----

enum class WireFormat : std::uint8_t { openai, anthropic, gemini };
enum class ReasoningControl : std::uint8_t { unknown, none };
enum class Allowance : std::uint8_t { any, reasoning_off, never };

// The row fields a catalog editor can pin, in their order: "name" ... "experimental".
enum class RowField : std::uint8_t {
  name,
  description,
  family,
  type,
  reasoning,
  reasoning_options,
  tool_call,
  structured_output,
  temperature,
  attachment,
  interleaved,
  modalities,
  limit_context,
  limit_input,
  limit_output,
  cost_input,
  cost_output,
  cost_cache_read,
  cost_cache_write,
  cost_reasoning,
  cost_input_audio,
  cost_output_audio,
  cost_tiers,
  cost_context_over_200k,
  knowledge,
  release_date,
  last_updated,
  open_weights,
  status,
  provider,
  experimental,
};

inline constexpr std::string_view wire_format_names[] = {"openai", "anthropic", "gemini"};
inline constexpr std::string_view reasoning_control_names[] = {"unknown", "none"};
inline constexpr std::string_view allowance_names[] = {"any", "reasoning_off", "never"};
inline constexpr std::string_view row_field_names[] = {"name",
                                                       "description",
                                                       "family",
                                                       "type",
                                                       "reasoning",
                                                       "reasoning_options",
                                                       "tool_call",
                                                       "structured_output",
                                                       "temperature",
                                                       "attachment",
                                                       "interleaved",
                                                       "modalities",
                                                       "limit.context",
                                                       "limit.input",
                                                       "limit.output",
                                                       "cost.input",
                                                       "cost.output",
                                                       "cost.cache_read",
                                                       "cost.cache_write",
                                                       "cost.reasoning",
                                                       "cost.input_audio",
                                                       "cost.output_audio",
                                                       "cost.tiers",
                                                       "cost.context_over_200k",
                                                       "knowledge",
                                                       "release_date",
                                                       "last_updated",
                                                       "open_weights",
                                                       "status",
                                                       "provider",
                                                       "experimental"};

// "openai", "anthropic", "gemini": how messages show a wire format.
inline std::string_view name(WireFormat format) {
  return wire_format_names[std::size_t(format)];
}

// What the framework knows about talking to a model; every field optional.
struct Facts {
  std::optional<WireFormat> format;
  std::optional<Effort> reasoning_default;
  std::optional<ReasoningControl> reasoning_control;
  std::optional<std::vector<CacheRetention>> cache;
  std::optional<Allowance> sampling;
  std::optional<std::string> reasoning_field;
  std::optional<bool> adaptive_thinking;
  std::optional<std::string> thinking_off;
  std::optional<bool> mid_conversation_system;
  std::optional<bool> rejects_forced_tool_choice;
  std::optional<bool> binds_context;
  std::optional<bool> prompt_cache_options;
  std::optional<Allowance> chat_tools;
  std::optional<bool> prefill;
  std::optional<std::vector<RowField>> pinned;
  bool operator==(const Facts&) const = default;
};

// ---- the row ----

// One way the model's reasoning can be steered: "effort" with `values`, "toggle", or
// "budget_tokens" with `min`/`max`.
struct ReasoningOption {
  std::string kind;  // JSON "type"
  std::vector<std::string> values;
  std::optional<std::uint32_t> min;
  std::optional<std::uint32_t> max;
  bool operator==(const ReasoningOption&) const = default;
};

struct RowModalities {
  std::vector<std::string> input;
  std::vector<std::string> output;
  bool operator==(const RowModalities&) const = default;
};

// Interleaved reasoning: a flag, or the name of the message field that carries it.
struct Interleaved {
  struct Field {
    std::string field;
    bool operator==(const Field&) const = default;
  };
  std::variant<bool, Field> value;
  bool operator==(const Interleaved&) const = default;
};

struct Experimental {
  ModeMap modes;
  bool operator==(const Experimental&) const = default;
};

struct Row {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> family;
  std::optional<std::string> kind;  // JSON "type"
  std::optional<std::string> canonical_model_id;
  std::optional<bool> reasoning;
  std::optional<std::vector<ReasoningOption>> reasoning_options;
  std::optional<bool> tool_call;
  std::optional<bool> structured_output;
  std::optional<bool> temperature;
  std::optional<bool> attachment;
  std::optional<Interleaved> interleaved;
  std::optional<RowModalities> modalities;
  Limit limit;
  Cost cost;
  std::optional<std::string> knowledge;
  std::optional<std::string> release_date;
  std::optional<std::string> last_updated;
  std::optional<bool> open_weights;
  std::optional<std::string> status;
  std::optional<ProviderOverride> provider;
  std::optional<Experimental> experimental;
  Facts gantry;
  bool operator==(const Row&) const = default;
};

// The JSON keys of `Row` in declaration order.
inline constexpr std::string_view row_keys[] = {"name",
                                                "description",
                                                "family",
                                                "type",
                                                "canonical_model_id",
                                                "reasoning",
                                                "reasoning_options",
                                                "tool_call",
                                                "structured_output",
                                                "temperature",
                                                "attachment",
                                                "interleaved",
                                                "modalities",
                                                "limit",
                                                "cost",
                                                "knowledge",
                                                "release_date",
                                                "last_updated",
                                                "open_weights",
                                                "status",
                                                "provider",
                                                "experimental",
                                                "gantry"};

// ---- reading ----

// Reads one row from the reader's next value (object or array form).
json::Result<Row> read_row(json::Reader& reader);
// Reads a whole text as one row: nothing but white space may follow it. Error positions count
// within `text`.
json::Result<Row> read_row_text(std::string_view text);

// None for null; otherwise the override in object or array form.
json::Result<std::optional<ProviderOverride>> read_provider_override(json::Reader& reader);
// An object of mode name to `Mode`; a name given twice keeps the later mode.
json::Result<ModeMap> read_mode_map(json::Reader& reader);
json::Result<Mode> read_mode(json::Reader& reader);
json::Result<Cost> read_cost(json::Reader& reader);
json::Result<Limit> read_limit(json::Reader& reader);
json::Result<Facts> read_facts(json::Reader& reader);

// ---- writing ----

// The compact form of the built-in text: members in declaration order, absent fields, default
// records (`limit`, `cost`, `gantry`) and empty lists of `values`, `output` and `headers` left
// out; prices and limits as the shortest number that reads back, integral prices without a
// fraction.
std::string write_row(const Row& row);
void write_row_to(std::string& out, const Row& row);

}  // namespace gantry_core::catalog
