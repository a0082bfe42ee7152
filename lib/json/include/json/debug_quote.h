// A text quoted for logs and debug texts: in double quotes, with `"`, `\`, newline, carriage
// return, tab and NUL written as `\"`, `\\`, `\n`, `\r`, `\t` and `\0`, every other control byte
// (below 0x20, and 0x7f) as `\u{hex}` in lowercase digits, and all other bytes (UTF-8 included)
// as they are.
//
//   json::debug_quoted("a\"\n\t\x01")   // "\"a\\\"\\n\\t\\u{1}\""
//
// One definition for every debug text of the tree (the catalog's records, exit reasons, chart
// commands, session file names), so a text reads the same in each of them.
#pragma once

#include <string>
#include <string_view>

namespace json {

// Appends `text` quoted to `out`.
void append_debug_quoted(std::string& out, std::string_view text);

std::string debug_quoted(std::string_view text);

}  // namespace json
