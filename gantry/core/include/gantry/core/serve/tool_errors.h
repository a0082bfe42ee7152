// Building blocks of tool answers: tool execution errors made from a message and a kind, the
// required-text check, one-part content lists, and the web tools' argument records with the
// argument-reading rule every tool adapter follows.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/served.h"
#include "gantry/core/completion/tool_error.h"
#include "gantry/core/serve/footprint.h"
#include "json/json.h"

namespace gantry_core::serve {

using completion::message::ToolErrorKind;
using completion::message::ToolExecutionError;
using completion::message::ToolResultContent;

// Retryable yes for rate_limited, no otherwise.
ToolExecutionError tool_output_from_text(ToolErrorKind kind, std::string_view message);
// Retryable by kind: yes for timeout, rate_limited and network; not stated for provider and
// other; no for the rest.
ToolExecutionError tool_error_from_message(ToolErrorKind kind, std::string message);
ToolExecutionError attach_cause(ToolExecutionError error, json::Error cause);

// The text trimmed of Unicode white space when that leaves something; else invalid_args
// "Say `{name}`.".
std::expected<std::string, ToolExecutionError> require_text_argument(std::string_view text,
                                                                     std::string_view name);

std::vector<ToolResultContent> single_part_list(ToolResultContent part);
std::vector<ToolResultContent> single_json_part_list(json::Value value);

// The argument-reading rule of tool calls: `read` on the text; when that fails and the trimmed
// text is exactly null, `read` on "{}" instead; otherwise invalid_args "failed to parse tool
// arguments: {}" with the first error's text, the first error as the cause.
template <class T, class Read>
std::expected<T, ToolExecutionError> read_tool_arguments(std::string_view text, Read&& read);
ToolExecutionError argument_error(const json::Error& first);
bool is_null_text(std::string_view text);

struct SearchArgs {
  std::string query;
  bool operator==(const SearchArgs&) const = default;
};
struct FetchArgs {
  std::string url;
  bool operator==(const FetchArgs&) const = default;
};

std::expected<SearchArgs, ToolExecutionError> parse_search_arguments(std::string_view text);
std::expected<FetchArgs, ToolExecutionError> parse_fetch_arguments(std::string_view text);

// The web tools' one footprint: reads anything.
Touches web_tool_footprint();
// web_search's (or web_fetch's) footprint slot: the fixed footprint for a tool call named
// exactly `tool` whose arguments parse, else none.
std::optional<Touches> web_footprint_for(std::string_view tool, const ServedRequest& request);

template <class T, class Read>
std::expected<T, ToolExecutionError> read_tool_arguments(std::string_view text, Read&& read) {
  json::Result<T> first = read(text);
  if (first) return std::move(*first);
  if (is_null_text(text)) {
    if (json::Result<T> second = read(std::string_view("{}"))) return std::move(*second);
  }
  return std::unexpected(argument_error(first.error()));
}

}  // namespace gantry_core::serve
