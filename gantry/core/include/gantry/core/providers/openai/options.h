// The options pass that both OpenAI-compatible wires run over a finished body.
#pragma once

#include <expected>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/error.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

// The last options pass over a finished body of either wire (told apart by the wire's API
// name): an effort given as the Chat Completions key "reasoning_effort" in a Responses body moves
// to "reasoning.effort" when that place is empty, then the catalog's objections to sampling
// members the model rejects while it reasons, and to Chat tools, apply to the body.
std::expected<void, completion::CompletionError> merge_reasoning_effort(
    const completion::OptionWire& wire, const catalog::ModelFacts& facts,
    const completion::CompletionRequest& request, json::Value& body);

}  // namespace gantry_core::providers::openai
