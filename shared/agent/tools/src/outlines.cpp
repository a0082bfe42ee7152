/*
 * Outlines Python modules by reading their text line by line, without running them or building a
 * syntax tree. python_module_outline walks a file's lines, remembers which class it is in, and has
 * python_signature_text join each definition's header and docstring_at read what follows it.
 * module_outlines repeats that per file, and render_entries writes entries as Markdown.
 * module_summaries is a separate path that takes one line from each package or top-level module.
 * The lines are views into the file's text, which must outlive them.
 */
#include "agent/tools/outlines.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "json/utf8.h"

namespace corvella::agent {
namespace {

constexpr std::string_view triple_quotes = R"(""")";

// `next` probes one character ahead, so `at` moves only past white space and stops at the start of
// the first other character.
std::string_view trim_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    if (!json::utf8::is_white_space(json::utf8::next_code_point(text, next))) break;
    at = next;
  }
  return text.substr(at);
}

// Walks from the front because code points are decoded forwards. `end` follows the last character
// that isn't white space, so blank text leaves it at 0 and gives an empty view.
std::string_view trim_end(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (!json::utf8::is_white_space(json::utf8::next_code_point(text, at))) end = at;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

// The search resumes after the inserted text, so a replacement that contains `from` isn't replaced
// again. `from` must not be empty: it would match at each position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// ASCII is answered without asking ICU; beyond it, alphabetic characters and the three Unicode
// number types count.
bool is_identifier_character(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// No list means no filter, while an empty list lets nothing through. A leading underscore hides a
// name even when it is listed.
bool is_exported(std::string_view name, std::optional<std::span<const std::string>> exported) {
  if (name.starts_with('_')) return false;
  return !exported || std::ranges::find(*exported, name) != exported->end();
}

// The module's first sentence: its docstring up to the first ":" or ".".
std::string outline_title(std::string_view text) {
  const std::string docstring = module_docstring(text);
  // With neither mark present, find_first_of gives npos and the whole docstring is kept. "Charts:
  // bars and lines." gives "Charts".
  const std::string_view head =
      std::string_view(docstring).substr(0, docstring.find_first_of(":."));
  return std::string(trim(head));
}

// "charts/__init__.py" gives "charts" and "icons.py" gives "icons"; "charts/bars.py" gives
// nothing, being inside a package. A top-level "__init__.py" takes the second branch and is
// dropped for its leading "__".
std::optional<std::string> module_name(std::string_view path) {
  constexpr std::string_view package_main = "/__init__.py";
  std::string_view name;
  if (path.ends_with(package_main)) {
    name = path.substr(0, path.size() - package_main.size());
  } else if (path.ends_with(".py") && path.find('/') == std::string_view::npos) {
    name = path.substr(0, path.size() - 3);
  } else {
    return std::nullopt;
  }
  if (name.starts_with("__")) return std::nullopt;
  return std::string(name);
}

}  // namespace

// A final newline adds no empty line: "a\n" gives one line, "a\n\nb" three. A '\r' is dropped only
// where a '\n' follows it.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Gives nullopt when the line doesn't exist or doesn't open with triple quotes, which callers can
// tell from an empty docstring.
std::optional<std::string> docstring_at(std::span<const std::string_view> lines, std::size_t index,
                                        std::string_view indent) {
  if (index >= lines.size()) return std::nullopt;
  const std::string_view first = trim(lines[index]);
  if (!first.starts_with(triple_quotes)) return std::nullopt;
  // A lone set of triple quotes both starts and ends with them; requiring six characters makes it
  // open a longer docstring instead of counting as an empty one.
  if (first.size() >= 6 && first.ends_with(triple_quotes))
    return std::string(trim(first.substr(3, first.size() - 6)));

  std::string joined(trim_end(first.substr(3)));
  for (std::size_t at = index + 1; at < lines.size(); ++at) {
    std::string_view line = lines[at];
    // Only the expected indent is removed, so deeper indentation inside the docstring survives. A
    // line indented less loses its leading white space.
    line = line.starts_with(indent) ? line.substr(indent.size()) : trim_start(line);
    line = trim_end(line);
    joined += '\n';
    if (line.ends_with(triple_quotes)) {
      joined += trim_end(line.substr(0, line.size() - 3));
      break;
    }
    joined += line;
  }
  // Opening quotes on a line of their own leave a leading newline in `joined`; this trim removes
  // it.
  return std::string(trim(joined));
}

std::string module_docstring(std::string_view text) {
  const std::vector<std::string_view> lines = text_lines(text);
  return docstring_at(lines, 0, "").value_or(std::string());
}

// Joins a header spread over several lines, then shortens it. "def f(", "a,", "b):" becomes "def
// f(a, b):" and finally "f(a, b)". No space is added after an open bracket, which keeps the call
// form tidy.
SignatureText python_signature_text(std::span<const std::string_view> lines, std::size_t index,
                                    std::string_view indent, std::string_view class_name) {
  std::string text;
  std::size_t opened = 0;
  std::size_t closed = 0;
  std::size_t last = index;
  for (std::size_t at = index; at < lines.size(); ++at) {
    const std::string_view line = trim(lines[at]);
    if (at > index && !text.ends_with('(')) text += ' ';
    text += line;
    opened += static_cast<std::size_t>(std::ranges::count(line, '('));
    closed += static_cast<std::size_t>(std::ranges::count(line, ')'));
    last = at;
    // While a bracket is open, a line ending in ':' doesn't end the header.
    if (opened > closed) continue;
    if (line.ends_with(':')) break;
  }

  std::string_view signature = text;
  // Only "def " is removed here; a class keeps its "class " for python_module_outline to take off.
  while (signature.starts_with("def "))
    signature.remove_prefix(4);
  while (signature.ends_with(':'))
    signature.remove_suffix(1);
  signature = signature.substr(0, signature.find(" -> "));
  std::string cleaned(signature);
  // The receiver is left out since callers don't pass it: "(self, x)" becomes "(x)" and "(self)"
  // becomes "()".
  replace_all(cleaned, "(self, ", "(");
  replace_all(cleaned, "(cls, ", "(");
  replace_all(cleaned, "(self)", "()");
  replace_all(cleaned, "(cls)", "()");

  SignatureText result;
  result.signature =
      class_name.empty() ? std::move(cleaned) : std::string(class_name) + "." + cleaned;
  // `last` is the header's final line, so the docstring is looked for right below it, one level of
  // four spaces deeper than the definition.
  result.docstring = docstring_at(lines, last + 1, std::string(indent) + "    ");
  return result;
}

// `end` moves only after a character is accepted, so the cut falls between characters:
// "columns(self)" gives "columns".
std::string_view identifier_at(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (!is_identifier_character(json::utf8::next_code_point(text, at))) break;
    end = at;
  }
  return text.substr(0, end);
}

std::optional<ModuleOutline> python_module_outline(
    const PackageFile& file, std::optional<std::span<const std::string>> exported) {
  if (file.path.starts_with('_')) return std::nullopt;
  ModuleOutline outline{outline_title(file.text), {}};
  const std::vector<std::string_view> lines = text_lines(file.text);
  constexpr std::string_view method_start = "    def ";
  // Set only while inside a class that is being listed; methods are skipped when it is empty.
  std::optional<std::string> current_class;

  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    if (line.empty()) continue;
    const bool is_def = line.starts_with("def ");
    if (is_def || line.starts_with("class ")) {
      const std::string_view name = identifier_at(line.substr(is_def ? 4 : 6));
      // Reset before the export test, or the methods of a class left out would be listed under the
      // class before it.
      current_class.reset();
      if (!is_exported(name, exported)) continue;
      if (!is_def) current_class = std::string(name);
      SignatureText entry = python_signature_text(lines, index, "", "");
      if (entry.signature.starts_with("class ")) entry.signature.erase(0, 6);
      outline.entries.push_back({std::move(entry.signature), std::move(entry.docstring)});
    } else if (line.starts_with(method_start) && current_class) {
      const std::string_view name = identifier_at(line.substr(method_start.size()));
      // Methods are filtered by underscore alone; the export list applies to top-level names.
      if (name.starts_with('_')) continue;
      SignatureText entry = python_signature_text(lines, index, "    ", *current_class);
      // A property is read without a call, so its entry is the bare "Class.name". Only a decorator
      // on the line directly above is seen.
      if (index > 0 && trim(lines[index - 1]) == "@property")
        entry.signature = *current_class + "." + std::string(name);
      outline.entries.push_back({std::move(entry.signature), std::move(entry.docstring)});
    } else if (line[0] != ' ' && line[0] != '#' && line[0] != ')') {
      // Other top-level code ends the class. Indented lines, comments and a ')' that closes a
      // header spread over lines don't.
      current_class.reset();
    }
  }
  if (outline.entries.empty()) return std::nullopt;
  return outline;
}

std::vector<ModuleOutline> module_outlines(std::span<const PackageFile> files,
                                           std::optional<std::span<const std::string>> exported) {
  std::vector<ModuleOutline> outlines;
  for (const PackageFile& file : files) {
    if (auto outline = python_module_outline(file, exported))
      outlines.push_back(std::move(*outline));
  }
  return outlines;
}

void render_entries(std::string& out, std::span<const OutlineEntry> entries) {
  for (const OutlineEntry& entry : entries) {
    out += "\n### `";
    out += entry.signature;
    out += "`\n";
    if (entry.docstring) {
      out += '\n';
      out += *entry.docstring;
      out += '\n';
    }
  }
}

std::vector<std::pair<std::string, std::string>> module_summaries(
    std::span<const PackageFile> files) {
  std::vector<std::pair<std::string, std::string>> summaries;
  for (const PackageFile& file : files) {
    auto name = module_name(file.path);
    if (!name) continue;
    std::string_view text = trim_start(file.text);
    // Removes the opening quotes, so that the summary is the text standing on the same line as
    // them.
    while (text.starts_with(triple_quotes))
      text.remove_prefix(triple_quotes.size());
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A docstring on one line closes on it: its quotes are not part of the summary.
    line = trim_end(line);
    if (line.ends_with(triple_quotes)) line.remove_suffix(triple_quotes.size());
    summaries.emplace_back(std::move(*name), std::string(trim(line)));
  }
  return summaries;
}

}  // namespace corvella::agent
