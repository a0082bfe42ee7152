// Content parts of the Responses wire (images, documents, tool output) and its safe-name rule
// for tool names and minted call ids.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

// None when this wire cannot carry the part in its present form.
std::optional<json::Value> lower_image_part(const completion::message::Image& image);
std::optional<json::Value> lower_document_part(const completion::message::Document& document);
std::expected<json::Value, completion::CompletionError> lower_tool_output_parts(
    const std::vector<completion::message::ToolResultContent>& content);
// "the Responses API cannot carry this <what>; prepare the request first".
completion::CompletionError unsupported_media_error(std::string_view what);

// 1 to 64 characters of A-Z, a-z, 0-9, '_' and '-', or a hash text when nothing is left.
std::string responses_safe_name(std::string_view text);
std::string fallback_name_hash(std::string_view text);
std::string base36_text(std::uint32_t value);

}  // namespace gantry_core::providers::openai
