// The check of a tool call's arguments against the tool's parameter schema, run before the call
// starts. A call that does not fit is answered with one message for the model that names up to
// five problems, each with its place, and asks it to call the tool again.
//
// The check is lenient where tool schemas are commonly loose: unknown `type` names accept
// anything, null passes for an optional property, and references that cannot be followed are
// skipped. It never fails; it only reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::providers {

struct SchemaViolation {
  std::string path;  // a JSON Pointer into the arguments; empty for the arguments themselves
  std::string message;
  bool operator==(const SchemaViolation&) const = default;
};

// The message that refuses the call, or nothing when it may run. `raw` is the model's argument
// text when it did not parse as a JSON object; the arguments are not read then.
std::optional<std::string> check_tool_arguments(const json::Value& schema, std::string_view tool,
                                                const json::Value& arguments,
                                                const std::optional<std::string>& raw);
std::optional<std::string> check_tool_arguments(const json::Value& schema,
                                                const completion::message::ToolFunction& call);

std::vector<SchemaViolation> check_value_against_schema(const json::Value& root,
                                                        const json::Value& node,
                                                        const json::Value& value,
                                                        const std::string& path,
                                                        std::vector<std::string>& refs);

std::vector<SchemaViolation> explain_no_alternative(
    const json::Value& alternatives, const std::vector<std::vector<SchemaViolation>>& violations,
    const json::Value& value, const std::string& path, std::string_view keyword);

// At most 200 characters of raw argument text, with how many were left out.
std::string shorten_raw_arguments(std::string_view text);
// A value as the `enum` and `const` messages phrase it.
std::string describe_value(const json::Value& value);

}  // namespace gantry_core::providers
