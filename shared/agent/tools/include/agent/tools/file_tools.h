// The workspace file tools as the catalog offers them: the limits the file tools enforce, which
// their descriptions state, the descriptions themselves, and the file tools' argument schemas.
//
// The limits are declared here once; the descriptions are written from them when the table is
// built, so a limit and the text that names it cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace corvella::agent {

namespace file_tool_limits {
inline constexpr std::uint64_t text_file_bytes = 16u << 20;     // largest text file `read` reads
inline constexpr std::uint64_t image_file_bytes = 3840u << 10;  // largest image `read` returns
inline constexpr std::size_t answer_lines = 2000;               // most lines in one answer
inline constexpr std::size_t answer_bytes = 50u << 10;          // most bytes in one answer
inline constexpr std::size_t search_matches = 200;              // most matching lines
inline constexpr std::size_t search_files = 1000;               // most paths with `files`
}  // namespace file_tool_limits

// The syntax of the patterns `search` takes, as its description names it.
inline constexpr std::string_view search_pattern_syntax = "RE2";

// The short names, in the catalog's order.
inline constexpr std::string_view file_tool_names[] = {"read", "write",  "edit", "search",
                                                       "list", "delete", "move"};

struct FileToolDescription {
  std::string_view name;
  std::string description;
};

// A file tool's own description, worded for agents that have a shell, in the add-in's words:
// the first occurrence of each mention of a shell command the tool's text makes is replaced, in
// a fixed order, so that it points to the file tools and the python tool instead. A text that
// mentions none comes back as it is.
std::string without_shell_mentions(std::string_view name, std::string text);

// The seven descriptions in the order of `file_tool_names`. Built on the first call (a caller
// on another thread meanwhile waits for it); the same table, unchanged, afterwards.
const std::vector<FileToolDescription>& file_tool_descriptions();

struct FileToolDefinition {
  std::string_view name;
  json::Value input_schema;
};

// The finished argument schema of each file tool, built afresh on every call: draft 2020-12,
// every object closed, each field with its description, through `plain` (schema.h).
json::Value read_tool_definition();
json::Value write_tool_definition();
json::Value edit_tool_definition();
json::Value list_tool_definition();
json::Value search_tool_definition();
json::Value move_file_tool_definition();
json::Value delete_tool_definition();
// The edit schema's `Replacement`, under its `$defs`.
json::Value replacement_schema();

// Each file tool's argument schema, under its short name, in the order of `file_tool_names`.
std::vector<FileToolDefinition> file_tool_definitions();

}  // namespace corvella::agent
