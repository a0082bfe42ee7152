// Option answers that more than one wire or upstream gives: the one-key body fragments every
// mapping builds its answers from, the service tier, the OpenAI cache retention and `top_p`
// rules, OpenRouter's reasoning and cache, the MiniMax and Moonshot cache, the Responses
// verbosity, the reasoning-off check, and the whole answer sets of Groq and of Copilot's codex
// models. Every refusal is one sentence without a final full stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/reasoning.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

using completion::Mapping;

// The note of a provider that keeps its prompt cache without a key of the caller's.
inline constexpr std::string_view keyless_cache =
    "the provider routes its prompt cache without a key";

// The reasoning levels a catalog entry lists; null without an entry or when it lists none.
inline const catalog::ReasoningSpec::Listed* listed_reasoning(const catalog::ModelSpec* entry) {
  return entry ? std::get_if<catalog::ReasoningSpec::Listed>(&entry->reasoning.value) : nullptr;
}

// The answer slot of one option.
inline Mapping& answer_at(completion::OptionAnswers& answers, completion::OptionKind kind) {
  return answers[std::size_t(kind)];
}

// Answers with nothing placed and nothing said for every option.
inline completion::OptionAnswers nothing_answers() {
  return {Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
          Mapping::nothing(), Mapping::nothing(), Mapping::nothing(),
          Mapping::nothing(), Mapping::nothing(), Mapping::nothing()};
}

// {key: value}, each as a body fragment to place.
Mapping object_with_bool(std::string_view key, bool value);
Mapping object_with_string(std::string_view key, std::string_view value);
Mapping object_with_integer(std::string_view key, std::uint64_t value);
Mapping object_with_value(std::string_view key, json::Value value);
// {"top_p": x}; a value that is not finite is sent as null.
Mapping object_with_number(double top_p);
// {"stop": [...]}, or the refusal "at most N stop sequences are taken" past the limit.
Mapping object_with_list(const std::vector<std::string>& stop, bool limited, std::size_t limit);

Mapping map_service_tier(const std::optional<completion::ServiceTier>& tier, Mapping unset);
Mapping map_xai_service_tier(const std::optional<completion::ServiceTier>& tier, Mapping unset);
Mapping map_openai_cache_retention(const catalog::ModelFacts& facts, std::string_view model,
                                   const std::optional<completion::CacheRetention>& cache,
                                   Mapping unset);
Mapping map_openai_top_p(const catalog::ModelFacts& facts, std::string_view model,
                         const std::optional<double>& top_p,
                         const std::optional<completion::Reasoning>& reasoning);
Mapping map_openrouter_options(const catalog::ModelFacts& facts, std::string_view model,
                               const std::optional<completion::Reasoning>& reasoning);
// Only for a set cache option.
Mapping map_openrouter_cache(std::string_view model, completion::CacheRetention cache);
Mapping map_minimax_cache(const std::optional<completion::CacheRetention>& cache, Mapping unset);
Mapping map_moonshot_cache(const std::optional<completion::CacheRetention>& cache, Mapping unset);
Mapping map_verbosity_text(const std::optional<completion::Verbosity>& verbosity);

// Before effort "none" goes to an OpenAI model: no objection, or "this model cannot turn
// reasoning off". `entry` is the model's catalog entry when the caller has one; without it the
// OpenAI entry of the model's base name is looked up.
std::optional<Mapping> refuse_reasoning_off(const catalog::ModelFacts& facts,
                                            const catalog::ModelSpec* entry,
                                            std::string_view model);

completion::OptionAnswers map_groq_options(const catalog::ModelFacts& facts, std::string_view model,
                                           const completion::CompletionOptions& options);
// Copilot's codex models on the Responses wire.
completion::OptionAnswers map_copilot_codex_options(const completion::CompletionOptions& options);

// Tests on the base name of an OpenAI model id.
bool can_turn_reasoning_off(std::string_view model);
bool samples_at_effort_none(std::string_view model);

}  // namespace gantry_core::providers::openai
