// Tool execution errors, one-part lists and the web tools' arguments.
#include "gantry/core/serve/tool_errors.h"

#include <fmt/format.h>

#include <memory>

#include "json/utf8.h"

namespace gantry_core::serve {

namespace msg = completion::message;

namespace {

// Builds the errors that tools report and reads the arguments of the web tools. The error makers
// share one constructor that puts the same text in the message and in the output shown to the
// model, and differ in how they set retryable. The argument readers pass a one-field record reader
// to read_tool_arguments, and web_footprint_for runs the same readers to see whether a call's
// arguments would parse.
ToolExecutionError make_error(ToolErrorKind kind, std::string message,
                              std::optional<bool> retryable) {
  ToolExecutionError error;
  error.kind = kind;
  // The text is copied here before the next line moves it, so the order matters.
  error.model_output = single_part_list(msg::Text{message, std::nullopt, std::nullopt});
  error.message = std::move(message);
  error.retryable = retryable;
  return error;
}

// Three answers: true for passing conditions, none where the kind alone can't tell, and false for
// the rest, including kinds added later without a case here.
std::optional<bool> retryable_by_kind(ToolErrorKind kind) {
  switch (kind) {
    case ToolErrorKind::timeout:
    case ToolErrorKind::rate_limited:
    case ToolErrorKind::network:
      return true;
    case ToolErrorKind::provider:
    case ToolErrorKind::other:
      return std::nullopt;
    default:
      return false;
  }
}

// Spelled out rather than left to std::isspace, which depends on the locale and is undefined for
// negative char values.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

// A record of one required text field, read by the JSON reader's record rules.
json::Result<std::string> read_one_text(std::string_view text, std::string_view record,
                                        const std::string_view (&fields)[1]) {
  json::Reader reader(text);
  std::optional<std::string> value;
  // The callback ignores the field index because the shape has just one field.
  auto read = json::read_record(reader, json::RecordShape{record, fields, 1},
                                [&](std::size_t) -> json::Result<void> {
                                  auto got = reader.read_string();
                                  if (!got) return std::unexpected(got.error());
                                  value = std::move(*got);
                                  return {};
                                });
  if (!read) return std::unexpected(read.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  // Only the callback sets value, so this relies on read_record failing when the required field is
  // missing.
  return std::move(*value);
}

constexpr std::string_view query_fields[] = {"query"};
constexpr std::string_view url_fields[] = {"url"};

}  // namespace

// Here only rate_limited is retryable and other kinds are a firm false; tool_error_from_message
// gives true for a timeout and none for provider.
ToolExecutionError tool_output_from_text(ToolErrorKind kind, std::string_view message) {
  return make_error(kind, std::string(message), kind == ToolErrorKind::rate_limited);
}

ToolExecutionError tool_error_from_message(ToolErrorKind kind, std::string message) {
  return make_error(kind, std::move(message), retryable_by_kind(kind));
}

ToolExecutionError attach_cause(ToolExecutionError error, json::Error cause) {
  // The cause is held through a shared pointer, so copies of the error share it. An earlier cause
  // is replaced.
  error.cause = std::make_shared<const json::Error>(std::move(cause));
  return error;
}

// Returns the text without its outer white space, so `  cats ` gives `cats`. Text of white space
// alone is treated like empty text: an invalid_args error that names the argument, as in "Say
// `query`.", and isn't retryable.
std::expected<std::string, ToolExecutionError> require_text_argument(std::string_view text,
                                                                     std::string_view name) {
  std::string_view trimmed = json::utf8::trim_white_space(text);
  if (!trimmed.empty()) return std::string(trimmed);
  return std::unexpected(
      make_error(ToolErrorKind::invalid_args, fmt::format("Say `{}`.", name), false));
}

std::vector<ToolResultContent> single_part_list(ToolResultContent part) {
  std::vector<ToolResultContent> list;
  // Moved in with push_back, since a braced initialiser list would copy the part.
  list.push_back(std::move(part));
  return list;
}

std::vector<ToolResultContent> single_json_part_list(json::Value value) {
  return single_part_list(msg::Json{std::move(value)});
}

// True for ` null` with a line break after it, but not for `Null` or for the quoted string "null":
// only ASCII space around the bare word is ignored.
bool is_null_text(std::string_view text) {
  return trim(text) == "null";
}

// The parse error is used twice, as text the model can read and as the structured cause.
ToolExecutionError argument_error(const json::Error& first) {
  return attach_cause(
      make_error(ToolErrorKind::invalid_args,
                 fmt::format("failed to parse tool arguments: {}", first.text()), false),
      first);
}

std::expected<SearchArgs, ToolExecutionError> parse_search_arguments(std::string_view text) {
  return read_tool_arguments<SearchArgs>(text, [](std::string_view t) -> json::Result<SearchArgs> {
    auto query = read_one_text(t, "SearchArgs", query_fields);
    if (!query) return std::unexpected(query.error());
    return SearchArgs{std::move(*query)};
  });
}

std::expected<FetchArgs, ToolExecutionError> parse_fetch_arguments(std::string_view text) {
  return read_tool_arguments<FetchArgs>(text, [](std::string_view t) -> json::Result<FetchArgs> {
    auto url = read_one_text(t, "FetchArgs", url_fields);
    if (!url) return std::unexpected(url.error());
    return FetchArgs{std::move(*url)};
  });
}

Touches web_tool_footprint() {
  return Touches::reads(Reach::anything());
}

// Gives a footprint only to a call of exactly this tool whose arguments parse; otherwise none,
// which leaves the decision to the caller. A name other than `web_fetch` has its arguments read as
// a search.
std::optional<Touches> web_footprint_for(std::string_view tool, const ServedRequest& request) {
  const auto* call = std::get_if<ServedRequest::ToolCall>(&request.value);
  if (!call || call->name != tool) return std::nullopt;
  const bool parses = tool == "web_fetch" ? parse_fetch_arguments(call->arguments).has_value()
                                          : parse_search_arguments(call->arguments).has_value();
  if (!parses) return std::nullopt;
  return web_tool_footprint();
}

}  // namespace gantry_core::serve
