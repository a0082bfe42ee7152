// Small conversions between the message model and the JSON of particular wires: pieces of reply
// text, citation sources from reply annotations, the Messages image block and its citation
// list, and the message that explains why a tool argument fits none of a schema's alternatives.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::completion {

// The text under `key`: the string itself, or the `text` (else `refusal`) strings of an array's
// elements up to the first empty one. Views into `object`.
std::vector<std::string_view> reply_text_pieces(const json::Value& object, std::string_view key);

// One source per usable annotation (URL and file citations) of the items' `annotations` arrays.
std::vector<message::Source> annotation_sources(std::span<const json::Value> items);

// The Messages image block for an image, or "Anthropic cannot receive this media in its form".
std::expected<json::Value, CompletionError> messages_source_object(const message::Image& image);

// Adds a citation to a Messages content block's `citations` list; a block that is no object
// takes none.
void push_block_citation(json::Value& block, json::Value citation);

// The citation's `search_result_index` when it is an unsigned integer.
std::optional<std::uint64_t> read_search_result_index(const json::Value& citation);

// One error of a schema check: where in the value, and what is wrong there.
struct SchemaError {
  std::string pointer;
  std::string text;
  bool operator==(const SchemaError&) const = default;
};

// What to report for a value at `pointer` that satisfied none of `alternatives` (each with its
// own errors, in order) under `keyword` ("anyOf" or "oneOf").
std::vector<SchemaError> alternatives_failure(std::string_view pointer,
                                              std::span<const json::Value> alternatives,
                                              const json::Value& value,
                                              std::span<const std::vector<SchemaError>> errors,
                                              std::string_view keyword);

// A Chat Completions finish reason as logs show it: "Stop", "Length", "ToolCalls",
// "ContentFilter", or "Other(\"...\")" with the provider's text.
std::string chat_finish_debug_text(std::string_view reason);

}  // namespace gantry_core::completion
