// Outlines of the slide library's Python modules: what the reference pages in a chat's workspace
// (`skills/design/reference/`) are made of. Python source is read as plain text, line by line,
// never parsed: a module's title is its docstring's first sentence, and each public function,
// class, method and property gives its signature and docstring.
//
//   class Box(NamedTuple):          ->  Box(NamedTuple)
//       def columns(self, n, gap=0) -> list[Box]:
//           """Splits the box."""   ->  Box.columns(n, gap=0)   "Splits the box."
//
// `render_entries` writes such a list as Markdown ("### `Box.columns(n, gap=0)`" and the
// docstring under it).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvella::agent {

// A source file of a built-in package: its path inside the package ("/" between folders; a
// sub-package's main file ends in "/__init__.py") and its UTF-8 text.
struct PackageFile {
  std::string path;
  std::string text;
  bool operator==(const PackageFile&) const = default;
};

struct OutlineEntry {
  std::string signature;
  std::optional<std::string> docstring;
  bool operator==(const OutlineEntry&) const = default;
};

struct ModuleOutline {
  std::string title;
  std::vector<OutlineEntry> entries;
  bool operator==(const ModuleOutline&) const = default;
};

struct SignatureText {
  std::string signature;
  std::optional<std::string> docstring;
  bool operator==(const SignatureText&) const = default;
};

// The text's lines, split at line feeds; a carriage return before a line feed is dropped, and a
// final line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> text_lines(std::string_view text);

// The docstring opening at line `index` (three double quotes after white space), on one line or
// up to the line whose end closes it; following lines lose `indent`. None without one.
std::optional<std::string> docstring_at(std::span<const std::string_view> lines, std::size_t index,
                                        std::string_view indent);

// The docstring at a module's first line, or the empty text.
std::string module_docstring(std::string_view text);

// The signature of the `def` or `class` statement at line `index` (joined over its lines until
// its parentheses close and a line ends in ":"), without "def ", the return annotation and the
// `self` or `cls` parameter, behind "{class_name}." when a class is given; and the docstring
// under it, indented by `indent` and four spaces.
SignatureText python_signature_text(std::span<const std::string_view> lines, std::size_t index,
                                    std::string_view indent, std::string_view class_name);

// The longest prefix of identifier characters: ASCII letters, digits, "_" and what Unicode
// classes as alphabetic or numeric.
std::string_view identifier_at(std::string_view text);

// A file's title and public entries; none for a file whose path begins with "_" or that has no
// entry. With `exported`, only names in it count.
std::optional<ModuleOutline> python_module_outline(
    const PackageFile& file, std::optional<std::span<const std::string>> exported);

// The outlines of the files that have one, in file order.
std::vector<ModuleOutline> module_outlines(std::span<const PackageFile> files,
                                           std::optional<std::span<const std::string>> exported);

// Appends each entry as a Markdown heading with its signature in backticks, and its docstring.
void render_entries(std::string& out, std::span<const OutlineEntry> entries);

// Each top-level module's name ("design" for "design/__init__.py", "marks" for "marks.py") and
// the first line of its docstring (without the quotes of a one-line docstring); names beginning
// "__" are left out.
std::vector<std::pair<std::string, std::string>> module_summaries(
    std::span<const PackageFile> files);

}  // namespace corvella::agent
