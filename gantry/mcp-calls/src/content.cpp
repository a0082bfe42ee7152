// Reading a `tools/call` answer and turning it into tool-result blocks.
#include "gantry/mcp_calls/content.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "gantry/core/serve/tool_errors.h"

namespace gantry_mcp_calls {

namespace msg = gantry_core::completion::message;
using gantry_core::serve::attach_cause;
using gantry_core::serve::tool_error_from_message;

namespace {

bool has_string(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string();
}

// Returns the text of the first defect found, or none when the block is well formed. A text block
// at index 2 without a text string gives "content block 2 has no text". A type not named here
// passes with just its type string. The unchecked get_ref calls in as_image and
// convert_call_tool_result rely on these checks having run.
std::optional<std::string> check_block(const json::Value& block, std::size_t index) {
  auto fail = [index](std::string_view what) {
    return fmt::format("content block {} {}", index, what);
  };
  if (!block.is_object()) return fail("is not an object");
  if (!has_string(block, "type")) return fail("has no type");
  const std::string& type = block["type"].get_ref<const std::string&>();
  if (type == "text" && !has_string(block, "text")) return fail("has no text");
  if (type == "image" || type == "audio") {
    if (!has_string(block, "data")) return fail("has no data");
    if (!has_string(block, "mimeType")) return fail("has no mimeType");
  }
  // Just the uri is required of an embedded resource. Whether it has a blob and a mimeType is left
  // to as_image, which falls back to keeping the block as JSON.
  if (type == "resource") {
    auto resource = block.find("resource");
    if (resource == block.end() || !resource->is_object() || !has_string(*resource, "uri")) {
      return fail("has no resource with a uri");
    }
  }
  if (type == "resource_link" && (!has_string(block, "uri") || !has_string(block, "name"))) {
    return fail("has no uri and name");
  }
  return std::nullopt;
}

// A key whose value is JSON null counts as present and gives a filled optional, so callers that
// treat null as absent must test is_null() as well.
std::optional<json::Value> member(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return *it;
}

msg::Image image_block(std::string data, ImageMediaType type) {
  return msg::Image{msg::DocumentSourceKind{msg::DocumentSourceKind::Base64{std::move(data)}}, type,
                    std::nullopt, std::nullopt};
}

// An image block for an image of a known type, else none (the block is preserved instead).
std::optional<msg::Image> as_image(const json::Value& block, const std::string& type) {
  if (type == "image") {
    auto media = image_media_type_from_mime(block["mimeType"].get_ref<const std::string&>());
    if (!media) return std::nullopt;
    return image_block(block["data"].get<std::string>(), *media);
  }
  if (type != "resource") return std::nullopt;
  const json::Value& resource = block["resource"];
  // A resource without a blob, such as one carrying text, is no image and is kept whole by the
  // caller.
  if (!has_string(resource, "blob") || !has_string(resource, "mimeType")) return std::nullopt;
  auto media = image_media_type_from_mime(resource["mimeType"].get_ref<const std::string&>());
  if (!media) return std::nullopt;
  return image_block(resource["blob"].get<std::string>(), *media);
}

}  // namespace

// Reads strictly where a wrong shape would mislead the conversion. A missing content gives an
// empty list, but a null one is an error because it is not an array. Null structuredContent and
// isError are read as absent, while resultType and _meta are kept as they came, null included.
std::expected<CallToolResult, std::string> read_call_tool_result(const json::Value& answer) {
  if (!answer.is_object()) return std::unexpected("the result is not an object");
  CallToolResult result;
  result.result_type = member(answer, "resultType");
  if (auto content = member(answer, "content")) {
    if (!content->is_array()) return std::unexpected("its content is not a list");
    for (std::size_t i = 0; i < content->size(); ++i) {
      if (auto wrong = check_block((*content)[i], i)) return std::unexpected(std::move(*wrong));
    }
    result.content.assign(content->begin(), content->end());
  }
  if (auto structured = member(answer, "structuredContent"); structured && !structured->is_null()) {
    result.structured_content = std::move(*structured);
  }
  if (auto is_error = member(answer, "isError"); is_error && !is_error->is_null()) {
    if (!is_error->is_boolean()) return std::unexpected("its isError is not a boolean");
    result.is_error = is_error->get<bool>();
  }
  result.meta = member(answer, "_meta");
  return result;
}

// The content key is written even when the server left it out, so the recorded value can hold an
// empty list the answer did not have. The optional keys appear just when they were read.
json::Value call_tool_result_value(const CallToolResult& result) {
  json::Value value = json::Value::object();
  if (result.result_type) value["resultType"] = *result.result_type;
  value["content"] = json::Value::array();
  for (const auto& block : result.content)
    value["content"].push_back(block);
  if (result.structured_content) value["structuredContent"] = *result.structured_content;
  if (result.is_error) value["isError"] = *result.is_error;
  if (result.meta) value["_meta"] = *result.meta;
  return value;
}

// The match is exact and case-sensitive: "image/png" is found, while "image/PNG" or a type with
// parameters gives none, and the block is then preserved as JSON.
std::optional<ImageMediaType> image_media_type_from_mime(std::string_view mime) {
  static constexpr std::pair<std::string_view, ImageMediaType> types[] = {
      {"image/jpeg", ImageMediaType::jpeg},  {"image/png", ImageMediaType::png},
      {"image/gif", ImageMediaType::gif},    {"image/webp", ImageMediaType::webp},
      {"image/heic", ImageMediaType::heic},  {"image/heif", ImageMediaType::heif},
      {"image/svg+xml", ImageMediaType::svg}};
  for (const auto& [text, type] : types) {
    if (text == mime) return type;
  }
  return std::nullopt;
}

std::expected<ToolResultContent, ToolExecutionError> preserve_content_block(
    const json::Value& block) {
  try {
    // Writing checks that the block has a JSON form at all (text that is not UTF-8 has none).
    (void)json::write(block);
  } catch (const std::exception& e) {
    const std::string message =
        fmt::format("failed to preserve an MCP content block as JSON: {}", e.what());
    return std::unexpected(
        attach_cause(tool_error_from_message(msg::ToolErrorKind::provider, message),
                     json::errors::custom(e.what())));
  }
  return msg::Json{block};
}

std::expected<std::vector<ToolResultContent>, ToolExecutionError> convert_call_tool_result(
    const CallToolResult& result, bool has_output_schema) {
  // With an output schema the structured value stands alone and the content blocks are dropped. A
  // reported error skips this path so that its explanatory blocks still reach the model.
  if (result.structured_content && !result.error() && has_output_schema) {
    return std::vector<ToolResultContent>{msg::Json{*result.structured_content}};
  }
  std::optional<std::string> structured_text;
  if (result.structured_content) structured_text = json::write(*result.structured_content);
  bool matched = false;

  std::vector<ToolResultContent> blocks;
  for (const auto& block : result.content) {
    const std::string& type = block["type"].get_ref<const std::string&>();
    if (type == "text") {
      const std::string& text = block["text"].get_ref<const std::string&>();
      // Servers may repeat the structured value as text. The first text equal to its written form
      // becomes a JSON block in the same place, so the value is not given twice. The comparison is
      // by exact text: other spacing or key order does not match.
      if (structured_text && !matched && text == *structured_text) {
        matched = true;
        blocks.push_back(msg::Json{*result.structured_content});
        continue;
      }
      blocks.push_back(msg::Text{text, std::nullopt, std::nullopt});
      continue;
    }
    if (auto image = as_image(block, type)) {
      blocks.push_back(std::move(*image));
      continue;
    }
    auto kept = preserve_content_block(block);
    // One block that cannot be kept fails the whole conversion, and the blocks gathered so far are
    // discarded.
    if (!kept) return std::unexpected(std::move(kept.error()));
    blocks.push_back(std::move(*kept));
  }

  // Without a matching text the structured value goes first: content "hi" with structured {"a":1}
  // gives the JSON block, then "hi". Had the content also held the written form after "hi", the
  // order would be "hi", then JSON.
  if (result.structured_content && !matched) {
    blocks.insert(blocks.begin(), msg::Json{*result.structured_content});
  }
  // Callers get at least one block: an empty text for a success, a fixed sentence for an error.
  if (blocks.empty()) {
    blocks.push_back(msg::Text{result.error() ? "the MCP tool reported an error" : "", std::nullopt,
                               std::nullopt});
  }
  return blocks;
}

}  // namespace gantry_mcp_calls
