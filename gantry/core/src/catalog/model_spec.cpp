// A catalog row becomes a `ModelSpec`.
#include "gantry/core/catalog/model_spec.h"

#include <algorithm>
#include <limits>

#include "gantry/core/catalog/providers.h"

namespace gantry_core::catalog {

namespace {

// Present only when stated, not 0, and within 32 bits.
std::optional<std::uint32_t> token_limit(const std::optional<std::uint64_t>& count) {
  if (!count || *count == 0 || *count > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*count);
}

// Names outside these five are skipped without an error.
Modalities modalities_of(const std::vector<std::string>& names) {
  Modalities out;
  for (const std::string& name : names) {
    if (name == "text")
      out.text = true;
    else if (name == "image")
      out.image = true;
    else if (name == "audio")
      out.audio = true;
    else if (name == "video")
      out.video = true;
    else if (name == "pdf")
      out.pdf = true;
  }
  return out;
}

// The position in effort_names is cast to Effort, so table and enum must stay in the same order. A
// name not in the table gives nullopt.
std::optional<Effort> effort_of(std::string_view text) {
  for (std::size_t i = 0; i < std::size(completion::effort_names); ++i) {
    if (completion::effort_names[i] == text) return static_cast<Effort>(i);
  }
  return std::nullopt;
}

// Sorts the row into one of three states. None means the row does not state reasoning as true,
// Listed that its controls are known, and Unknown that it reasons but states no usable control;
// reasoning_budget_note raises no objection to a setting on an Unknown model.
ReasoningSpec reasoning_of(const Row& row, std::optional<std::uint32_t> max_output) {
  if (row.reasoning != true) return {ReasoningSpec::None{}};
  ReasoningSpec::Listed listed;
  bool budget_given = false;
  if (row.reasoning_options) {
    for (const ReasoningOption& option : *row.reasoning_options) {
      if (option.kind == "effort") {
        for (const std::string& value : option.values) {
          // In the row, none stands among the effort values but acts as the off switch, with the
          // same effect as a toggle option.
          if (value == "none") {
            listed.can_disable = true;
          } else if (auto level = effort_of(value)) {
            // Keeps the row's order and drops repeats, because reasoning_choices turns each level
            // into one choice.
            if (std::find(listed.levels.begin(), listed.levels.end(), *level) ==
                listed.levels.end()) {
              listed.levels.push_back(*level);
            }
          }
        }
      } else if (option.kind == "toggle") {
        listed.can_disable = true;
      } else if (option.kind == "budget_tokens") {
        // A missing minimum is 0; a missing maximum falls back to the output limit, then to the
        // largest 32-bit value. With an output limit of 64000 and no bounds given, the range is 0
        // to 64000. A later budget option replaces an earlier one.
        listed.budget = ReasoningSpec::Budget{
            option.min.value_or(0),
            option.max.value_or(max_output.value_or(std::numeric_limits<std::uint32_t>::max()))};
        budget_given = true;
      }
    }
  }
  const auto& facts = row.gantry;
  // A reasoning_control of none gives a Listed spec even when nothing is listed.
  // reasoning_budget_note then refuses efforts, budgets and off alike, where Unknown would let
  // them pass.
  if (!listed.levels.empty() || budget_given || listed.can_disable ||
      facts.reasoning_control == ReasoningControl::none) {
    listed.default_effort = facts.reasoning_default;
    return {std::move(listed)};
  }
  return {ReasoningSpec::Unknown{facts.reasoning_default}};
}

// The provider description a row's model is built on: the one the row's wire format asks for,
// else the provider's own built-in default; catalog-only and declared providers stay as given.
void choose_provider(ProviderId& provider, const Row& row) {
  const std::string id(provider.id());
  std::optional<ProviderId> chosen;
  if (auto format = row_wire_format(row)) {
    switch (*format) {
      case WireFormat::gemini:
        if (id == gemini_provider_id) chosen = ProviderId{Registered{Gemini{}}};
        break;
      case WireFormat::anthropic:
        if (auto dialect = builtin_dialects(id)) chosen = ProviderId{Registered{*dialect}};
        break;
      case WireFormat::openai:
        if (auto dialect = builtin_openai_dialect(id)) chosen = ProviderId{Registered{*dialect}};
        break;
    }
  }
  if (!chosen) {
    // Also reached when the wanted format has no built-in description for this id. Defaults that
    // are not Registered leave the caller's provider untouched.
    auto defaults = provider_defaults(id);
    if (defaults && std::holds_alternative<Registered>(defaults->kind))
      chosen = std::move(defaults);
  }
  if (chosen) provider = std::move(*chosen);
}

}  // namespace

std::optional<WireFormat> row_wire_format(const Row& row) {
  // The row's own gantry format wins over the one derived from the npm package. Packages other
  // than these two give nullopt, not a default format.
  if (row.gantry.format) return row.gantry.format;
  if (!row.provider || !row.provider->npm) return std::nullopt;
  if (*row.provider->npm == "@ai-sdk/google") return WireFormat::gemini;
  if (*row.provider->npm == "@ai-sdk/anthropic") return WireFormat::anthropic;
  return std::nullopt;
}

// The provider argument is both input and output: choose_provider may replace it, and the caller
// sees the new value. That has to happen before spec is built, because spec is initialised from
// it.
ModelSpec spec_from_row(ProviderId& provider, const Row& row, std::string_view model_id) {
  choose_provider(provider, row);
  ModelSpec spec{.id = std::string(model_id), .provider = provider};
  spec.display_name = row.name ? *row.name : std::string(model_id);
  spec.context_window = token_limit(row.limit.context);
  spec.max_input_tokens = token_limit(row.limit.input);
  spec.max_output_tokens = token_limit(row.limit.output);
  // A price needs both directions; with just one of them pricing stays unset.
  if (row.cost.input && row.cost.output) {
    spec.pricing =
        Pricing{*row.cost.input, *row.cost.output, row.cost.cache_read, row.cost.cache_write};
  }
  if (row.gantry.cache) spec.caching.retention = *row.gantry.cache;
  if (row.modalities) spec.input = modalities_of(row.modalities->input);
  // Must come after max_output_tokens is filled, or a budget without a maximum would lose its
  // bound.
  spec.reasoning = reasoning_of(row, spec.max_output_tokens);
  spec.tools = row.tool_call.value_or(false);
  spec.structured_output = row.structured_output.value_or(false);
  spec.deprecated = row.status && *row.status == "deprecated";

  const Facts& facts = row.gantry;
  // An explicit fact wins, then a stated temperature support allows sampling. With neither,
  // sampling stays unset and catalog_refusals makes no sampling check.
  if (facts.sampling) {
    spec.sampling = facts.sampling;
  } else if (row.temperature == true) {
    spec.sampling = Allowance::any;
  }
  // The values are positional and must follow the field order of Compat. Flags the row does not
  // state count as false.
  spec.compat = Compat{facts.reasoning_field,
                       facts.adaptive_thinking.value_or(false),
                       facts.thinking_off,
                       facts.mid_conversation_system.value_or(false),
                       facts.rejects_forced_tool_choice.value_or(false),
                       facts.binds_context.value_or(false),
                       facts.prompt_cache_options.value_or(false),
                       facts.chat_tools,
                       facts.prefill.value_or(false)};

  ModelDetails& details = spec.details;
  details.description = row.description;
  details.family = row.family;
  details.kind = row.kind;
  details.canonical_model_id = row.canonical_model_id;
  details.attachment = row.attachment;
  details.interleaved = row.interleaved;
  if (row.modalities && !row.modalities->output.empty()) {
    details.output = modalities_of(row.modalities->output);
  }
  details.knowledge = row.knowledge;
  details.release_date = row.release_date;
  details.last_updated = row.last_updated;
  details.open_weights = row.open_weights;
  // An active status is not stored, so details.status holds a value only for a model in some other
  // state.
  if (row.status && *row.status != "active") details.status = row.status;
  details.cost =
      CostDetails{row.cost.reasoning, row.cost.input_audio, row.cost.output_audio,
                  row.cost.tiers.value_or(std::vector<CostTier>{}), row.cost.context_over_200k};
  details.provider = row.provider;
  if (row.experimental) details.modes = row.experimental->modes;
  return spec;
}

}  // namespace gantry_core::catalog
