// Pairing of tool calls and results before a history is lowered for a model: each tool result
// stands in the user message right after the assistant message that made its call, at most once
// per call, and (with padding on) every call gets a result there.
#pragma once

#include <optional>
#include <vector>

#include "gantry/core/completion/message.h"

namespace gantry_core::conversation {

// The text of a result made up for a call that got none.
inline constexpr std::string_view missing_result_text = "No result provided";

// Absent entries are holes: removed messages that still close what stands open before them.
// Results for unknown or answered calls are dropped; with `pad_missing_results` unanswered calls
// get an error result "No result provided"; with `keep_leading_results` results before the first
// assistant message or hole are kept (the first per call id).
std::vector<completion::message::Message> pair_calls_and_results(
    std::vector<std::optional<completion::message::Message>> messages, bool keep_leading_results,
    bool pad_missing_results);

}  // namespace gantry_core::conversation
