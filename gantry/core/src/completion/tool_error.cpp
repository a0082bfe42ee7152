// Readers of tool execution errors and tool dispositions.
#include "gantry/core/completion/tool_error.h"

#include "read_support.h"

namespace gantry_core::completion::message {

namespace {

using namespace detail;

// Reads tool execution errors and tool dispositions from JSON values, and holds the rule that a
// tool's output has at least one part. A disposition pairs a status with content, and the status
// decides whether that content is read as an output or as an error record. It may come as an
// object with its keys in either order or as a two element array. Failures are returned as errors
// at the first problem found, and no partial result is given back.
constexpr std::string_view error_fields[] = {"kind", "message",     "model_output", "retryable",
                                             "code", "http_status", "refusal"};
// The position is the status number that read_content tests: 0 success, 1 error, 2 refused, 3
// skipped. Reordering the names changes what is read.
constexpr std::string_view disposition_names[] = {"success", "error", "refused", "skipped"};

// The bits pick kind, message, model_output and refusal by their position in error_fields; the
// three left out are the ones that may be null.
const Shape error_shape = Shape("struct ToolExecutionError", error_fields, bits({0, 1, 2, 6}), 7,
                                "struct ToolExecutionError with 7 elements")
                              .array_surplus();

const Ctx value_ctx{ReadMode::values(), false};

// A tool's output: a list of at least one part.
Result<std::vector<ToolResultContent>> read_output(Value& value) {
  auto parts = read_tool_result_list_at(value, value_ctx);
  if (!parts) return std::unexpected(parts.error());
  // An empty list becomes a read error here. Only the message of the failure is passed on, not its
  // kind or its model output.
  auto checked = tool_result_from_blocks(std::move(*parts));
  if (!checked) return std::unexpected(errors::custom(checked.error().message));
  return std::move(*checked);
}

Result<ToolExecutionError> read_error_at(Value& value) {
  ToolExecutionError error;
  GANTRY_TRY(read_record(value, error_shape, [&](std::size_t index, Value& v) -> Result<void> {
    // The index is the field's position in error_fields, so the cases must keep the order of that
    // list; the default is 6, refusal.
    switch (index) {
      case 0: {
        auto kind = read_unit_enum(v, tool_error_kind_names);
        if (!kind) return std::unexpected(kind.error());
        error.kind = static_cast<ToolErrorKind>(*kind);
        return {};
      }
      case 1: {
        auto text = read_string(v, value_ctx);
        if (!text) return std::unexpected(text.error());
        error.message = std::move(*text);
        return {};
      }
      case 2: {
        auto output = read_output(v);
        if (!output) return std::unexpected(output.error());
        error.model_output = std::move(*output);
        return {};
      }
      case 3: {
        // Null means not known and clears the flag, which is different from a false that was
        // given.
        if (v.is_null()) {
          error.retryable.reset();
          return {};
        }
        auto flag = read_bool(v);
        if (!flag) return std::unexpected(flag.error());
        error.retryable = *flag;
        return {};
      }
      case 4: {
        auto code = read_optional_string(v, value_ctx);
        if (!code) return std::unexpected(code.error());
        error.code = std::move(*code);
        return {};
      }
      case 5: {
        if (v.is_null()) {
          error.http_status.reset();
          return {};
        }
        // The status must fit 16 bits, the width of the field it is stored in.
        auto status = read_unsigned<std::uint16_t>(v, "u16");
        if (!status) return std::unexpected(status.error());
        error.http_status = *status;
        return {};
      }
      default: {
        auto flag = read_bool(v);
        if (!flag) return std::unexpected(flag.error());
        error.refusal = *flag;
        return {};
      }
    }
  }));
  return error;
}

Result<ToolDisposition> read_content(std::size_t status, Value& value) {
  // Success and skipped carry a tool output; error and refused carry a full error record.
  if (status == 0 || status == 3) {
    auto output = read_output(value);
    if (!output) return std::unexpected(output.error());
    if (status == 0) return ToolDisposition{ToolDisposition::Success{std::move(*output)}};
    return ToolDisposition{ToolDisposition::Skipped{std::move(*output)}};
  }
  auto error = read_error_at(value);
  if (!error) return std::unexpected(error.error());
  if (status == 1) return ToolDisposition{ToolDisposition::Error{std::move(*error)}};
  return ToolDisposition{ToolDisposition::Refused{std::move(*error)}};
}

Result<ToolDisposition> read_disposition_object(Value& value) {
  auto& list = members(value);
  std::optional<std::size_t> status;
  // Points at a value met before its status. It stays valid because the loop does not add or
  // remove members.
  Value* kept = nullptr;
  std::optional<ToolDisposition> read;
  for (auto& [key, item] : list) {
    // Unknown keys are skipped without being read.
    if (key != "status" && key != "value") continue;
    // Once the content is read, any further known key is a repeat.
    if (read) return std::unexpected(errors::duplicate_field(key));
    if (key == "status") {
      if (status) return std::unexpected(errors::duplicate_field("status"));
      auto index = read_unit_enum(item, disposition_names);
      if (!index) return std::unexpected(index.error());
      status = *index;
      // With the value first, its content is read here as soon as the status is known; with the
      // status first, it is read at the end of the loop body.
      if (kept == nullptr) continue;
      auto content = read_content(*status, *kept);
      if (!content) return std::unexpected(content.error());
      read = std::move(*content);
      continue;
    }
    if (kept != nullptr) return std::unexpected(errors::duplicate_field("value"));
    if (!status) {
      kept = &item;
      continue;
    }
    auto content = read_content(*status, item);
    if (!content) return std::unexpected(content.error());
    read = std::move(*content);
  }
  if (read) return std::move(*read);
  // Without a status, the missing status is reported even if a value was there, since the value
  // could not be read.
  if (status) return std::unexpected(errors::missing_field("value"));
  return std::unexpected(errors::missing_field("status"));
}

Result<ToolDisposition> read_disposition_at(Value& value) {
  static constexpr std::string_view expecting = "adjacently tagged enum ToolDisposition";
  if (value.is_object()) return read_disposition_object(value);
  if (!value.is_array()) return std::unexpected(errors::invalid_type(value, expecting));
  auto& list = items(value);
  if (list.empty()) return std::unexpected(errors::invalid_length(0, expecting));
  // The tag is checked before the length, so a lone unknown tag is reported as a bad tag and a
  // lone good one as a length of 1.
  auto status = read_variant_tag(list[0], disposition_names, true);
  if (!status) return std::unexpected(status.error());
  if (list.size() < 2) return std::unexpected(errors::invalid_length(1, expecting));
  auto content = read_content(*status, list[1]);
  if (!content) return std::unexpected(content.error());
  // Surplus elements are reported only after the content was read, so an error inside the content
  // comes first.
  if (list.size() > 2) {
    return std::unexpected(errors::invalid_length(list.size(), "fewer elements in array"));
  }
  return content;
}

}  // namespace

std::expected<std::vector<ToolResultContent>, ToolExecutionError> tool_result_from_blocks(
    std::vector<ToolResultContent> parts) {
  if (!parts.empty()) return parts;
  ToolExecutionError error;
  error.kind = ToolErrorKind::other;
  error.message = std::string(empty_tool_output_message);
  // The failure gets a one part output of its own, so it meets the same rule of at least one part
  // and read_error_at can read it back.
  error.model_output.emplace_back(Text{std::string(empty_tool_output_message), {}, {}});
  return std::unexpected(std::move(error));
}

json::Result<ToolDisposition> read_tool_disposition(const json::Value& value) {
  return read_disposition_at(borrow(value));
}

json::Result<ToolExecutionError> read_tool_execution_error(const json::Value& value) {
  return read_error_at(borrow(value));
}

}  // namespace gantry_core::completion::message
