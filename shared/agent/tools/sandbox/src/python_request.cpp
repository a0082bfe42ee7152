/*
 * Turns an agent's Python call into a `Request` that pairs the code with its target: a new slide,
 * an existing one, the deck for reading, or no deck. A given layout or slide settles the target
 * directly; otherwise `scan_python_code` looks for signs that the code uses the deck. Its first
 * pass walks the text for known words; its second, run when the first finds nothing, goes through
 * the imports and may look for module files in the workspace. The answer is a guess from text, as
 * the code is neither parsed as Python nor run here.
 */
#include "agent/tools/sandbox/python_request.h"

#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

#include "json/utf8.h"

namespace corvella::sandbox {

namespace {

// Matched as whole identifiers, so `slide` counts while `slides` and `slide_count` don't.
constexpr std::array<std::string_view, 10> deck_words{
    "prs",      "slide",       "shape",        "color",        "remove",
    "set_text", "placeholder", "placeholders", "insert_table", "insert_chart"};

bool identifier_start(char32_t c) {
  // XID_Start leaves out the underscore, which Python allows as a first character, so the ASCII
  // branch adds it.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START);
}

bool identifier_continue(char32_t c) {
  if (c < 0x80) return identifier_start(c) || (c >= '0' && c <= '9');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
}

std::vector<char32_t> scan_code_points(std::string_view code) {
  std::vector<char32_t> points;
  points.reserve(code.size());
  for (std::size_t at = 0; at < code.size();)
    points.push_back(json::utf8::next_code_point(code, at));
  return points;
}

bool is_deck_word(const std::u32string& word) {
  for (std::string_view deck : deck_words) {
    if (word.size() == deck.size() && std::equal(word.begin(), word.end(), deck.begin())) {
      return true;
    }
  }
  return false;
}

// Comments are skipped and strings followed only so that a `#` inside one starts no comment;
// identifiers count inside strings too, attributes (after a `.`) never.
bool first_pass_uses_deck(std::string_view code) {
  const std::vector<char32_t> text = scan_code_points(code);
  enum class State { code, comment, string };
  State state = State::code;
  char32_t quote = 0;
  bool triple = false;
  char32_t last_non_space = 0;  // the nearest preceding character other than white space
  auto note = [&](char32_t c) {
    if (!json::utf8::is_white_space(c)) last_non_space = c;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = text[i];
    if (state == State::comment) {
      if (c == '\n') state = State::code;
      note(c);
      ++i;
      continue;
    }
    if (state == State::string) {
      // The escaped character is consumed with its backslash, so `\"` closes no string and in
      // `"\nslide"` the word read is `slide`, not `nslide`.
      if (c == '\\') {
        note(c);
        if (i + 1 < text.size()) note(text[i + 1]);
        i += 2;
        continue;
      }
      // A one-line string left open ends with its line, so a stray quote doesn't turn the
      // following lines into string text.
      if (c == '\n' && !triple) {
        state = State::code;
        note(c);
        ++i;
        continue;
      }
      if (c == quote) {
        if (!triple) {
          state = State::code;
          note(c);
          ++i;
          continue;
        }
        if (i + 2 < text.size() && text[i + 1] == quote && text[i + 2] == quote) {
          state = State::code;
          note(quote);
          i += 3;
          continue;
        }
      }
    } else {
      if (c == '#') {
        state = State::comment;
        note(c);
        ++i;
        continue;
      }
      if (c == '\'' || c == '"') {
        state = State::string;
        quote = c;
        triple = i + 2 < text.size() && text[i + 1] == c && text[i + 2] == c;
        note(c);
        i += triple ? 3 : 1;
        continue;
      }
    }
    if (identifier_start(c)) {
      const bool attribute = last_non_space == '.';
      std::u32string word;
      while (i < text.size() && identifier_continue(text[i]))
        word.push_back(text[i++]);
      // Replaces an earlier dot: in `x.y in slide`, `y` is an attribute, but `in` and `slide` are
      // judged afresh.
      last_non_space = word.back();
      if (!attribute && is_deck_word(word)) return true;
      continue;
    }
    note(c);
    ++i;
  }
  return false;
}

// `whole` is set for `import x` and `from x import *`, where the names taken from the module
// aren't listed.
struct ImportedName {
  std::string name;
  bool whole = false;
};

std::string_view cut_at_dot_or_space(std::string_view text) {
  // `find_first_of` gives npos when nothing is found, hence the `min`. `marks.icons as m` gives
  // `marks`; a relative `.x` gives an empty name, which `add` in `imported_names` drops.
  return text.substr(0, std::min(text.find_first_of(". "), text.size()));
}

std::vector<ImportedName> imported_names(std::string_view code) {
  std::vector<ImportedName> names;
  auto add = [&](std::string_view piece, bool whole) {
    std::string_view name = cut_at_dot_or_space(json::utf8::trim_white_space(piece));
    if (!name.empty()) names.push_back({std::string(name), whole});
  };
  std::size_t line_start = 0;
  // The last line needs no newline: `line_end` becomes the size and `line_start` then moves one
  // past it, which ends the loop. The two inner loops end the same way.
  while (line_start <= code.size()) {
    std::size_t line_end = code.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = code.size();
    std::string_view line = code.substr(line_start, line_end - line_start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, std::min(line.find('#'), line.size()));
    std::size_t at = 0;
    while (at <= line.size()) {
      std::size_t end = line.find(';', at);
      if (end == std::string_view::npos) end = line.size();
      const std::string_view statement = json::utf8::trim_white_space(line.substr(at, end - at));
      if (statement.starts_with("import ")) {
        std::string_view rest = statement.substr(7);
        std::size_t piece_at = 0;
        while (piece_at <= rest.size()) {
          std::size_t piece_end = rest.find(',', piece_at);
          if (piece_end == std::string_view::npos) piece_end = rest.size();
          add(rest.substr(piece_at, piece_end - piece_at), true);
          piece_at = piece_end + 1;
        }
      } else if (statement.starts_with("from ")) {
        const std::size_t import_at = statement.find(" import ");
        if (import_at != std::string_view::npos && import_at >= 4) {
          // `from x import y` has `import_at` 6, so the module is the one character at 5 and the
          // names start at 14. In `from import x` it is 4, sharing the space after `from`; the
          // guard then keeps the unsigned subtraction from wrapping, and the module is empty.
          const std::string_view module = statement.substr(5, import_at >= 5 ? import_at - 5 : 0);
          const std::string_view what =
              json::utf8::trim_white_space(statement.substr(import_at + 8));
          add(module, what == "*");
        }
      }
      at = end + 1;
    }
    line_start = line_end + 1;
  }
  return names;
}

// Only an identifier is looked up, so that no name of the code's choosing (absolute, or with
// "..") makes the scan test a path outside the workspace.
bool workspace_holds_module(const std::filesystem::path& workspace, const std::string& name) {
  if (!is_python_identifier(name)) return false;
  std::error_code error;
  // Links aren't followed, so one at either name counts as neither file nor folder.
  const auto file = std::filesystem::symlink_status(workspace / (name + ".py"), error);
  if (!error && std::filesystem::is_regular_file(file)) return true;
  const auto folder = std::filesystem::symlink_status(workspace / name, error);
  return !error && std::filesystem::is_directory(folder);
}

bool second_pass_uses_deck(std::string_view code,
                           const std::optional<std::filesystem::path>& workspace) {
  for (const ImportedName& imported : imported_names(code)) {
    const std::string& name = imported.name;
    if (name == "marks" || name == "design" || name == "components") return true;
    // `from corvella import prs` is already caught by the first pass, which sees the imported
    // names, so only a whole import counts here.
    if (name == "corvella") {
      if (imported.whole) return true;
      continue;
    }
    // Skipped before the lookup, so workspace folders of these names don't count as modules.
    if (name == "skills" || name == "attachments") continue;
    // The module's own text isn't read: being in the workspace is enough to assume it uses the
    // deck.
    if (workspace && workspace_holds_module(*workspace, name)) return true;
  }
  return false;
}

}  // namespace

bool is_python_identifier(std::string_view name) {
  // Validity is checked before decoding. Keywords such as `class` pass, since only the characters
  // are tested.
  if (name.empty() || !json::utf8::is_valid(name)) return false;
  std::size_t at = 0;
  bool first = true;
  while (at < name.size()) {
    const char32_t c = json::utf8::next_code_point(name, at);
    if (!(first ? identifier_start(c) : identifier_continue(c))) return false;
    first = false;
  }
  return true;
}

bool scan_python_code(std::string_view code,
                      const std::optional<std::filesystem::path>& workspace) {
  return first_pass_uses_deck(code) || second_pass_uses_deck(code, workspace);
}

std::expected<Request, std::string> python_request(
    agent::Python python, const std::optional<std::filesystem::path>& workspace) {
  if (json::utf8::trim_white_space(python.code).empty()) {
    return std::unexpected("give the Python code to run");
  }
  // A layout of only white space counts as none.
  const std::string_view layout =
      python.layout ? json::utf8::trim_white_space(*python.layout) : std::string_view{};
  if (!layout.empty()) {
    if (python.slide) {
      return std::unexpected(
          "give `layout` for a new slide or `slide` for an existing one, not both");
    }
    NewSlide target{std::string(layout), python.after};
    return Request{std::move(python.code), std::move(target)};
  }
  if (python.slide) return Request{std::move(python.code), ExistingSlide{*python.slide}};
  // Scanned before the code is moved into the request, which leaves `python.code` unspecified.
  const bool uses_deck = scan_python_code(python.code, workspace);
  return Request{std::move(python.code), uses_deck ? Target{ReadDeck{}} : Target{NoDeck{}}};
}

}  // namespace corvella::sandbox
