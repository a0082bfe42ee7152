// How each Responses upstream honours the nine typed request options: a body fragment, a note
// that sending nothing honours it, or a refusal that names what the upstream cannot do.
#pragma once

#include <expected>
#include <string_view>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/providers/openai/responses_api/wire.h"

namespace gantry_core::providers::openai {

completion::OptionAnswers map_openai_options(const Responses& wire,
                                             const completion::CompletionRequest& request,
                                             const completion::CompletionOptions& options);

// The reasoning answer of an upstream that takes effort levels (catalog objections first).
completion::Mapping check_reasoning_option(const catalog::ModelFacts& facts,
                                           std::string_view provider, std::string_view model,
                                           const std::optional<completion::Reasoning>& reasoning,
                                           std::string_view budget_text);
// The last options pass over a finished body of either wire (told apart by the wire's API
// name): an effort given as the Chat Completions key "reasoning_effort" in a Responses body moves
// to "reasoning.effort" when that place is empty, then the catalog's objections to sampling
// members the model rejects while it reasons, and to Chat tools, apply to the body.
std::expected<void, completion::CompletionError> merge_reasoning_effort(
    const completion::OptionWire& wire, const catalog::ModelFacts& facts,
    const completion::CompletionRequest& request, json::Value& body);

completion::OptionAnswers map_doubleword_options(const catalog::ModelFacts& facts,
                                                 std::string_view model,
                                                 const completion::CompletionOptions& options);

}  // namespace gantry_core::providers::openai
