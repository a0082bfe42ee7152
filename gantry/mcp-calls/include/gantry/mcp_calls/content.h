// A server's `tools/call` answer and its conversion into the agent's tool-result blocks.
//
// Text becomes text, images of the seven known image types become images, and everything the
// agent has no block for (audio, resource links, text resources, images of other types, kinds
// this client does not know) is kept whole as a JSON block holding the MCP content block. A
// result's `structuredContent` becomes a JSON block: alone, when the tool declares an output
// schema and the result is no error; otherwise in place of the first text block that repeats it
// as compact JSON, or at the front when none does. The list is never empty.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/message.h"
#include "gantry/core/completion/tool_error.h"
#include "json/json.h"

namespace gantry_mcp_calls {

using gantry_core::completion::message::ImageMediaType;
using gantry_core::completion::message::ToolExecutionError;
using gantry_core::completion::message::ToolResultContent;

// A `tools/call` result as the server sent it; the content blocks in their MCP JSON form.
struct CallToolResult {
  std::optional<json::Value> result_type;
  std::vector<json::Value> content;
  std::optional<json::Value> structured_content;
  std::optional<bool> is_error;
  std::optional<json::Value> meta;

  bool error() const { return is_error.value_or(false); }
  bool operator==(const CallToolResult&) const = default;
};

// Reads a `tools/call` answer; the text says why it is not a CallToolResult.
std::expected<CallToolResult, std::string> read_call_tool_result(const json::Value& answer);

// The result as one object: `resultType`, `content`, `structuredContent`, `isError`, `_meta`,
// each (but `content`) only when the server sent it.
json::Value call_tool_result_value(const CallToolResult& result);

// Exact, case-sensitive: "image/jpeg", "image/png", "image/gif", "image/webp", "image/heic",
// "image/heif", "image/svg+xml"; anything else (parameters included) is no image type.
std::optional<ImageMediaType> image_media_type_from_mime(std::string_view mime);

// The block whole, as a JSON block; "failed to preserve an MCP content block as JSON: {}" when it
// cannot be written.
std::expected<ToolResultContent, ToolExecutionError> preserve_content_block(
    const json::Value& block);

// The blocks of a result (never empty), or the preservation error of the first block that could
// not be kept.
std::expected<std::vector<ToolResultContent>, ToolExecutionError> convert_call_tool_result(
    const CallToolResult& result, bool has_output_schema);

}  // namespace gantry_mcp_calls
