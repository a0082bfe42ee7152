// The input items of a Responses request: system, user and assistant messages, tool calls with
// their outputs and reasoning items, with the provider's own stored items replayed where they
// are still current.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/providers/openai/responses_api/wire.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

struct LoweredInput {
  std::vector<json::Value> items;
  // Where the first non-system message's items begin, then the item count after each
  // non-system message (one entry, the total, when there is none).
  std::vector<std::size_t> boundaries;
  // Per non-system message: the item index at which each of its parts began.
  std::vector<std::vector<std::size_t>> part_starts;
  // Items replayed with their text left out: the item's index and the conversation's text.
  std::vector<std::pair<std::size_t, const std::string*>> left_out_texts;
};

std::expected<LoweredInput, completion::CompletionError> lower_responses_input(
    const std::vector<std::shared_ptr<const completion::message::Message>>& messages,
    const Responses& wire, std::string_view model, ToolKinds& kinds, bool store_off);

}  // namespace gantry_core::providers::openai
