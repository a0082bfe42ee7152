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

completion::OptionAnswers map_doubleword_options(const catalog::ModelFacts& facts,
                                                 std::string_view model,
                                                 const completion::CompletionOptions& options);

}  // namespace gantry_core::providers::openai
