// Option answers that depend on particular models and upstreams.
//
// What a model's catalog entry says about a reasoning setting and the other typed options; the
// catalog check that an OpenAI-format writer runs over its assembled body (sampling members a
// reasoning model rejects, tools a model cannot call through Chat Completions); the named
// reasoning choices a model offers; and the answer builders and complete option tables of the
// upstreams served through the Chat Completions wire that need their own: llama.cpp, Ollama and
// Cohere's compatibility API. All of them are pure functions of their arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/completion/error.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/reasoning.h"
#include "json/json.h"

namespace gantry_core::completion {

struct CompletionRequest;

// Nothing when the model takes the setting, else why not.
std::optional<std::string> reasoning_budget_note(const catalog::ReasoningSpec& control,
                                                 const Reasoning& setting);

// The texts as a JSON array of strings, in order.
json::Value json_array_from(const std::vector<std::string>& texts);

// Whether the model reasons when a request says nothing about it.
bool reasons_by_default(const catalog::ReasoningSpec& control);

struct CatalogRefusal {
  OptionKind option;
  std::string reason;
  bool operator==(const CatalogRefusal&) const = default;
};

// The typed options the entry refuses, in the order reasoning, cache, temperature, top_p.
std::vector<CatalogRefusal> catalog_refusals(const catalog::ModelSpec& entry,
                                             const CompletionOptions& options,
                                             bool temperature_set);

enum class OpenAiApi : std::uint8_t { chat, responses };

// The catalog check of an assembled OpenAI-format body for the "openai" model it names: members
// the model refuses are removed (or left, when the request sends them as written), reported, or
// fail the request when it does not allow skipping.
std::expected<json::Value, CompletionError> check_openai_body(const OptionWire& wire,
                                                              const catalog::ModelFacts& facts,
                                                              const CompletionRequest& request,
                                                              json::Value body, OpenAiApi api);

// A named reasoning choice; no setting means the provider's default.
struct ReasoningChoice {
  std::string name;
  std::optional<Reasoning> setting;
  bool operator==(const ReasoningChoice&) const = default;
};

// "default" first, then "off" when reasoning can be turned off, then the listed levels, or three
// budgets when the model lists a budget range instead.
std::vector<ReasoningChoice> reasoning_choices(const catalog::ReasoningSpec& control);

// A choice looked up by its exact name; a name that is not offered is refused with the names.
struct UnknownChoice {
  std::string name;
  std::vector<std::string> offered;
  bool operator==(const UnknownChoice&) const = default;
};
std::expected<ReasoningChoice, UnknownChoice> find_reasoning_choice(
    const std::vector<ReasoningChoice>& choices, std::string_view name);

// {"reasoning": {"effort": name}}.
Mapping object_with_reasoning(std::string_view effort);

// The cache answer of an upstream that caches prompts on its own; `unset` when there is none.
Mapping map_cache_option(const std::optional<CacheRetention>& cache, Mapping unset);

// The reasoning answer of an upstream that takes "reasoning_effort" including "none".
Mapping map_effort_none(const catalog::ModelFacts& facts, std::string_view provider_id,
                        std::string_view model_id, const std::optional<Reasoning>& reasoning,
                        std::string_view budget_text);

// The complete option tables of three Chat Completions upstreams.
OptionAnswers llamacpp_answers(const CompletionOptions& options);
OptionAnswers ollama_answers(const CompletionOptions& options);
OptionAnswers cohere_answers(const CompletionOptions& options, const catalog::ModelFacts& facts,
                             std::string_view model_id);

}  // namespace gantry_core::completion
