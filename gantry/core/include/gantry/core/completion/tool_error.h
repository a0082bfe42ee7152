// How a settled tool call ended, and message content built as in-memory JSON values.
//
// A call that succeeded or was skipped keeps the tool's output; one that failed or was refused
// keeps a `ToolExecutionError`: its kind, its text, what the model is shown instead of a result
// and what is known about retrying. The conversation record keeps the `ToolDisposition` as the
// "result" of a settled call mark. A tool's output always holds at least one part: an empty one
// is refused with "tool output has no content blocks; return at least one block — an empty text
// block is valid".
//
// The value writers build the same objects as the message encoding's text writers, for records
// that are assembled as JSON values first (the inbox's incoming parts, the call marks).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::completion::message {

enum class ToolErrorKind : std::uint8_t {
  invalid_args,
  timeout,
  cancelled,
  not_found,
  permission_denied,
  rate_limited,
  provider,
  network,
  other
};

inline constexpr std::string_view tool_error_kind_names[] = {
    "invalid_args", "timeout",  "cancelled", "not_found", "permission_denied",
    "rate_limited", "provider", "network",   "other"};
inline std::string_view name(ToolErrorKind kind) {
  return tool_error_kind_names[std::size_t(kind)];
}

struct ToolExecutionError {
  ToolErrorKind kind = ToolErrorKind::other;
  std::string message;
  std::vector<ToolResultContent> model_output;  // what the model is shown; never empty
  std::optional<bool> retryable;                // absent: not said
  std::optional<std::string> code;
  std::optional<std::uint16_t> http_status;
  bool refusal = false;
  // What caused the failure, kept for the log; not part of the stored form or of equality.
  std::shared_ptr<const json::Error> cause;

  bool operator==(const ToolExecutionError& other) const {
    return kind == other.kind && message == other.message && model_output == other.model_output &&
           retryable == other.retryable && code == other.code && http_status == other.http_status &&
           refusal == other.refusal;
  }
};

struct ToolDisposition {
  struct Success {
    std::vector<ToolResultContent> output;
    bool operator==(const Success&) const = default;
  };
  struct Error {
    ToolExecutionError error;
    bool operator==(const Error&) const = default;
  };
  struct Refused {
    ToolExecutionError error;
    bool operator==(const Refused&) const = default;
  };
  struct Skipped {
    std::vector<ToolResultContent> output;
    bool operator==(const Skipped&) const = default;
  };
  std::variant<Success, Error, Refused, Skipped> value;
  bool operator==(const ToolDisposition&) const = default;
};

inline constexpr std::string_view empty_tool_output_message =
    "tool output has no content blocks; return at least one block — an empty text block is valid";

// The parts unchanged when there is at least one; for an empty list a ToolExecutionError of kind
// other whose message (and only model output part) is empty_tool_output_message.
std::expected<std::vector<ToolResultContent>, ToolExecutionError> tool_result_from_blocks(
    std::vector<ToolResultContent> parts);

// Readers of parsed values (repeated keys of a keep_all tree are refused where the form says).
json::Result<ToolDisposition> read_tool_disposition(const json::Value& value);
json::Result<ToolExecutionError> read_tool_execution_error(const json::Value& value);

// ---- JSON values ----

// One object per part, in order.
json::Value write_tool_result_contents(std::span<const ToolResultContent> parts);
// A text or image part object with the tag entry {tag_key: name} first.
json::Value write_text_part(const Text& text, std::string_view tag_key, std::string_view name);
json::Value write_image_part(const Image& image, std::string_view tag_key, std::string_view name);
// Adds "value" holding the error's object (all seven keys, nulls included) to `object`.
void write_tool_execution_error(json::Value& object, const ToolExecutionError& error);
json::Value tool_execution_error_value(const ToolExecutionError& error);
// {"status": ..., "value": ...}
json::Value tool_disposition_value(const ToolDisposition& disposition);
json::Value native_value(const Native& native);
// The "data" object of a medium: {"type": tag, "value": ...}, no "value" for unknown.
json::Value source_kind_value(const DocumentSourceKind& data);

}  // namespace gantry_core::completion::message
