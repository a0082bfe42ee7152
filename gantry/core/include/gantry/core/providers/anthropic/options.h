// The Messages wire's answers to the typed request options, per upstream.
//
// `map_messages_options` is the wire's option-mapping operation: it works out the model id, the
// max_tokens in effect and whether the request declares tools, then answers with Anthropic's own
// table, the table of a known Messages-format upstream (Ollama, MiniMax, Z.AI, Moonshot, MiMo),
// or refuses every set option of an upstream it has no table for. The three shared answer
// builders are used by several of those tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/providers/anthropic/messages.h"

namespace gantry_core::providers::anthropic {

completion::OptionAnswers map_anthropic_options(const Messages& wire, std::string_view model_id,
                                                bool temperature_set,
                                                const std::optional<completion::ToolChoice>& choice,
                                                bool declares_tools,
                                                std::optional<std::uint64_t> max_tokens,
                                                const completion::CompletionOptions& options);

// The cache answer of an upstream that caches on its own: `unset` is taken over when the request
// sets no cache option.
completion::Mapping implicit_cache_answer(const std::optional<completion::CacheRetention>& cache,
                                          completion::Mapping unset);
// For a request that sets the parallel-tool-calls option.
completion::Mapping parallel_tool_use_answer(const std::optional<completion::ToolChoice>& choice,
                                             bool declares_tools, bool parallel);
completion::Mapping stop_sequences_answer(const std::vector<std::string>& stop);

// 0 for "minimax-m3.1…", 1 for other "minimax-m3…", 2 for every other id (ASCII case ignored).
int minimax_model_class(std::string_view model_id);

// The max_tokens the option answers may count on for a request, when one is known.
std::optional<std::uint64_t> max_tokens_in_effect(const Messages& wire,
                                                  const completion::CompletionRequest& request);

// The tool list is not empty, or `additional_params` carries a non-empty "tools" array.
bool declares_tools(const completion::CompletionRequest& request);

completion::OptionAnswers map_messages_options(const Messages& wire,
                                               const completion::CompletionRequest& request,
                                               const completion::CompletionOptions& options);

}  // namespace gantry_core::providers::anthropic
