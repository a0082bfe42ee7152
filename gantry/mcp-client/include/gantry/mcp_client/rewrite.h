// Adding a server entry to, or removing one from, one mcp.json while changing as little text as
// possible.
//
// The change is spliced into the existing text when it can be, so other servers, other top-level
// members, white space, key order and line endings stay byte for byte; otherwise the whole
// document is printed again in the file's own indentation and line endings. Every rewrite holds
// the exclusive lock of GANTRY_HOME/mcp.lock from before reading until after the new file has
// been renamed over the old one, so two writers (in any agent process) never interleave and a
// reader never sees half a file.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "gantry/mcp_client/files.h"
#include "json/json.h"

namespace gantry_mcp_client {

struct AddServerEntry {
  std::string name;
  json::Value entry;  // already checked by the caller
};
struct RemoveServerEntry {
  std::string name;
};
using McpEdit = std::variant<AddServerEntry, RemoveServerEntry>;

enum class Rewritten : std::uint8_t {
  Written,
  NothingToRemove,  // a removal of a name the file lacks; nothing was written
};

// Applies `edit` to the place's mcp.json. Refusals are the user's texts ("could not lock ...",
// the reader's refusals, "{file} is not JSON: ...", "{file} names `x` already", "could not write
// ...", ...); a refusal leaves the file as it was.
std::expected<Rewritten, std::string> rewrite_mcp_json(const McpPlace& place, const McpEdit& edit);

// The text layout of a file: what one nesting level adds at a line's start, and the line end.
struct TextStyle {
  std::string unit = "  ";
  std::string newline = "\n";
  bool operator==(const TextStyle&) const = default;
};

// The style of an existing text: "\r\n" when it holds one anywhere; the unit is the leading white
// space of the first indented line after the first line (two spaces when there is none).
TextStyle text_style(std::string_view text);

// `value` as indented JSON in `style`, later lines starting with `base` (the first gets none).
std::string print_json(const json::Value& value, const TextStyle& style, std::string_view base);

// The text after the edit, spliced into `text` when that is possible, or none. `edited` is the
// document after the edit; a splice counts only when its text reads back as that document.
std::optional<std::string> splice_edit(std::string_view text, const McpEdit& edit,
                                       const json::Value& edited, const TextStyle& style);

}  // namespace gantry_mcp_client
