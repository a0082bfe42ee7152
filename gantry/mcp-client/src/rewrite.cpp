/*
 * Adds or removes one server entry in an mcp.json while leaving the rest of the user's text as it
 * was. The edit is made twice: on the parsed document, which is the truth, and as a splice in the
 * original text, for which a small scanner finds the byte offsets. The splice is used only if it
 * parses back to the edited document; otherwise the whole document is printed anew in the style of
 * the old text. The reading, editing and replacing happen under one file lock.
 */
#include "gantry/mcp_client/rewrite.h"

#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "project_folder.h"
#include "replace_file.h"
#include "system/file_lock.h"

namespace gantry_mcp_client {

namespace fs = std::filesystem;

namespace {

// ---- scanning objects in a text ----

struct MemberSpan {
  // Decoded, so a key written with escapes still matches the plain name.
  std::string key;
  std::size_t key_start = 0;    // the key's opening quote
  std::size_t value_start = 0;  // the value's first byte
  std::size_t value_end = 0;    // just after the value's last byte
};

// Offsets into the scanned text. They hold only until that text is changed, so an edit makes one
// change per scan.
struct ObjectSpan {
  std::size_t open = 0;   // the `{`
  std::size_t close = 0;  // the `}`
  std::vector<MemberSpan> members;

  // With duplicate keys this finds the first, while the parser keeps the last. A splice at the
  // wrong one then fails the comparison in splice_edit, and the document is printed anew.
  const MemberSpan* find(std::string_view key) const {
    for (const auto& member : members) {
      if (member.key == key) return &member;
    }
    return nullptr;
  }
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Finds where things stand and checks little else: a scalar may be any run of characters. It
// relies on the reread in splice_edit to reject a bad result.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // For `{"a": 1}` the object opens at 0 and closes at 7; the member has key_start 1, value_start
  // 6 and value_end 7. Each turn of the loop returns or consumes a member, so it ends.
  std::optional<ObjectSpan> object_at(std::size_t at) {
    pos_ = at;
    skip_space();
    if (!at_char('{')) return std::nullopt;
    ObjectSpan object{pos_, 0, {}};
    ++pos_;
    for (;;) {
      // Commas are passed over like space, so missing or extra ones are not noticed here.
      while (pos_ < text_.size() && (is_space(text_[pos_]) || text_[pos_] == ','))
        ++pos_;
      if (at_char('}')) {
        object.close = pos_;
        return object;
      }
      if (!at_char('"')) return std::nullopt;
      MemberSpan member;
      member.key_start = pos_;
      const auto key_end = string_end(pos_);
      if (!key_end) return std::nullopt;
      auto key = json::parse(text_.substr(pos_, *key_end - pos_));
      if (!key || !key->is_string()) return std::nullopt;
      member.key = key->get<std::string>();
      pos_ = *key_end;
      skip_space();
      if (!at_char(':')) return std::nullopt;
      ++pos_;
      skip_space();
      member.value_start = pos_;
      const auto value_end = this->value_end(pos_);
      if (!value_end) return std::nullopt;
      member.value_end = pos_ = *value_end;
      object.members.push_back(std::move(member));
    }
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_]))
      ++pos_;
  }
  bool at_char(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  // Just after the closing quote of the string whose opening quote is at `at`.
  std::optional<std::size_t> string_end(std::size_t at) const {
    for (std::size_t i = at + 1; i < text_.size(); ++i) {
      // Skips the character after a backslash, so an escaped quote does not end the string.
      if (text_[i] == '\\') {
        ++i;
      } else if (text_[i] == '"') {
        return i + 1;
      }
    }
    return std::nullopt;
  }

  // Both kinds of bracket share one depth count, and strings inside are jumped over, so a bracket
  // in a string does not count: for `["]"]` the answer is 5, not 3.
  std::optional<std::size_t> value_end(std::size_t at) const {
    if (at >= text_.size()) return std::nullopt;
    const char first = text_[at];
    if (first == '"') return string_end(at);
    if (first == '{' || first == '[') {
      std::size_t depth = 0;
      for (std::size_t i = at; i < text_.size(); ++i) {
        const char c = text_[i];
        if (c == '"') {
          const auto end = string_end(i);
          if (!end) return std::nullopt;
          // One less than the end, because the loop's own ++i then steps onto it.
          i = *end - 1;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          // The first character has raised the depth to 1, so this reaches 0 only at the matching
          // bracket and does not wrap below it.
          if (--depth == 0) return i + 1;
        }
      }
      return std::nullopt;
    }
    std::size_t i = at;
    while (i < text_.size() && !is_space(text_[i]) && text_[i] != ',' && text_[i] != ']' &&
           text_[i] != '}') {
      ++i;
    }
    return i;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// ---- splicing ----

std::string json_key(std::string_view key) {
  std::string out;
  json::write_string(out, key);
  return out;
}

std::size_t line_start_before(std::string_view text, std::size_t at) {
  // The search starts before `at`, so a newline at `at` itself is not taken; at 0 there is nothing
  // before it.
  const auto newline = text.rfind('\n', at == 0 ? 0 : at - 1);
  if (at == 0 || newline == std::string_view::npos) return 0;
  return newline + 1;
}

bool blank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

std::optional<std::string> insert_member(std::string text, const ObjectSpan& object,
                                         std::string_view key, const json::Value& value,
                                         const TextStyle& style) {
  // The new member goes after the last one and copies the indentation of its key.
  if (!object.members.empty()) {
    const auto& last = object.members.back();
    const auto line_start = line_start_before(text, last.key_start);
    const std::string indent = text.substr(line_start, last.key_start - line_start);
    // Something other than blanks stands before the last key on its line, as in `{"a": 1}`, so
    // there is no indentation to copy and the splice is given up.
    if (!blank(indent)) return std::nullopt;
    text.insert(last.value_end, fmt::format(",{}{}{}: {}", style.newline, indent, json_key(key),
                                            print_json(value, style, indent)));
    return text;
  }
  // An empty object has no member to copy from, so the indentation comes from the line with its
  // `{`. For `  "mcpServers": {}` and a unit of two spaces, base is two spaces and inner is four.
  const auto line_start = line_start_before(text, object.open);
  std::size_t indent_end = line_start;
  while (indent_end < object.open && (text[indent_end] == ' ' || text[indent_end] == '\t')) {
    ++indent_end;
  }
  const std::string base = text.substr(line_start, indent_end - line_start);
  const std::string inner = base + style.unit;
  // Replaces everything from `{` through `}`, including any space between them.
  text.replace(object.open, object.close - object.open + 1,
               fmt::format("{{{}{}{}: {}{}{}}}", style.newline, inner, json_key(key),
                           print_json(value, style, inner), style.newline, base));
  return text;
}

std::optional<std::string> splice_text(std::string_view text, const McpEdit& edit,
                                       const TextStyle& style) {
  Scanner scanner(text);
  const auto top = scanner.object_at(0);
  if (!top) return std::nullopt;
  const auto* servers_member = top->find("mcpServers");

  if (const auto* remove = std::get_if<RemoveServerEntry>(&edit)) {
    if (servers_member == nullptr) return std::nullopt;
    const auto servers = scanner.object_at(servers_member->value_start);
    if (!servers) return std::nullopt;
    const auto& members = servers->members;
    std::size_t index = 0;
    while (index < members.size() && members[index].key != remove->name)
      ++index;
    if (index == members.size()) return std::nullopt;
    std::string out(text);
    // One comma has to go with the member. A lone member has none, so the object is emptied; the
    // first takes the comma after it, up to the next key; any other takes the one before it.
    // Removing b from `"a": 1, "b": 2, "c": 3` erases `, "b": 2`.
    if (members.size() == 1) {
      out.erase(servers->open + 1, servers->close - servers->open - 1);
    } else if (index == 0) {
      out.erase(members[0].key_start, members[1].key_start - members[0].key_start);
    } else {
      out.erase(members[index - 1].value_end,
                members[index].value_end - members[index - 1].value_end);
    }
    return out;
  }

  const auto& add = std::get<AddServerEntry>(edit);
  // Without an `mcpServers` member, a whole one holding just the new server is inserted into the
  // top object.
  if (servers_member == nullptr) {
    json::Value servers = json::Value::object();
    servers[add.name] = add.entry;
    return insert_member(std::string(text), *top, "mcpServers", servers, style);
  }
  const auto servers = scanner.object_at(servers_member->value_start);
  if (!servers) return std::nullopt;
  return insert_member(std::string(text), *servers, add.name, add.entry, style);
}

// ---- printing ----

void print_into(std::string& out, const json::Value& value, const TextStyle& style,
                const std::string& indent) {
  const bool object = value.is_object();
  // Scalars and empty containers go on one line, so an empty object prints as its two braces.
  if ((!object && !value.is_array()) || value.empty()) {
    json::write_to(out, value);
    return;
  }
  const std::string inner = indent + style.unit;
  out += object ? '{' : '[';
  bool first = true;
  for (const auto& [key, item] : value.items()) {
    if (!first) out += ',';
    first = false;
    out += style.newline;
    out += inner;
    if (object) {
      json::write_string(out, key);
      out += ": ";
    }
    print_into(out, item, style, inner);
  }
  out += style.newline;
  out += indent;
  out += object ? '}' : ']';
}

// ---- writing ----

std::string write_refusal(const fs::path& target, const std::error_code& error) {
  return fmt::format("could not write {}: {}", target.string(), error.message());
}

// The user's file is replaced at the end of its links, so a linked mcp.json stays a link.
std::expected<fs::path, std::error_code> follow_links(fs::path path) {
  // A path that does not exist is no link and is returned as it is, so a file yet to be made works
  // too. After 40 links it gives up, which ends a circle of links.
  for (int followed = 0;; ++followed) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
    if (followed == 40)
      return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    auto target = fs::read_symlink(path, error);
    if (error) return std::unexpected(error);
    // A relative link is read from the folder that holds the link, not from the working directory.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
}

bool only_white_space(std::string_view text) {
  for (char c : text) {
    if (!is_space(c)) return false;
  }
  return true;
}

}  // namespace

// Takes the unit from the first line after the opening one that has both indentation and content,
// and keeps the defaults when there is none. One CRLF anywhere makes all new line ends CRLF.
TextStyle text_style(std::string_view text) {
  TextStyle style;
  if (text.find("\r\n") != std::string_view::npos) style.newline = "\r\n";
  std::size_t at = text.find('\n');
  while (at != std::string_view::npos) {
    const std::size_t start = at + 1;
    at = text.find('\n', start);
    auto line = text.substr(start, at == std::string_view::npos ? text.size() - start : at - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t indent = 0;
    while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t'))
      ++indent;
    if (indent > 0 && indent < line.size()) {
      style.unit = std::string(line.substr(0, indent));
      break;
    }
  }
  return style;
}

// `base` is the indentation of the line the value starts on. It is not written before the first
// line, only before the later ones.
std::string print_json(const json::Value& value, const TextStyle& style, std::string_view base) {
  std::string out;
  print_into(out, value, style, std::string(base));
  return out;
}

std::optional<std::string> splice_edit(std::string_view text, const McpEdit& edit,
                                       const json::Value& edited, const TextStyle& style) {
  auto spliced = splice_text(text, edit, style);
  if (!spliced) return std::nullopt;
  // Parsed with the same rule for duplicates as the original, so the two documents can be
  // compared. Any mistake of the scanner ends here as nullopt.
  auto reread = json::parse(*spliced, {.duplicates = json::Duplicates::keep_last});
  if (!reread || !same_entry(*reread, edited)) return std::nullopt;
  return spliced;
}

std::expected<Rewritten, std::string> rewrite_mcp_json(const McpPlace& place, const McpEdit& edit) {
  std::error_code made;
  fs::create_directories(place.lock.parent_path(), made);
  // Held until the function returns, so two writers that take this lock cannot both read the old
  // text and lose one of the edits.
  auto lock = corvella_system::lock_file(place.lock);
  if (made || !lock) {
    return std::unexpected(fmt::format("could not lock {}: {}", place.lock.string(),
                                       (made ? made : lock.error()).message()));
  }

  const auto file = place.file();
  auto read = read_mcp_json_text(place);
  if (!read) return std::unexpected(std::move(read.error()));
  std::optional<std::string> text = std::move(*read);
  // A blank file is treated like a missing one: the edit starts from an empty object and the text
  // is printed afresh.
  if (text && only_white_space(*text)) text.reset();

  json::Value document = json::Value::object();
  if (text) {
    auto parsed = json::parse(*text, {.duplicates = json::Duplicates::keep_last});
    if (!parsed) {
      return std::unexpected(
          fmt::format("{} is not JSON: {}", file.string(), parsed.error().text()));
    }
    if (!parsed->is_object()) {
      return std::unexpected(fmt::format("{} is not a JSON object", file.string()));
    }
    document = std::move(*parsed);
  }
  // Gives both kinds of edit an object to work on. For a removal it is empty, so the answer is
  // NothingToRemove and nothing is written.
  if (!document.contains("mcpServers")) document["mcpServers"] = json::Value::object();
  auto& servers = document["mcpServers"];
  if (!servers.is_object()) {
    return std::unexpected(fmt::format("{}: `mcpServers` is not an object", file.string()));
  }

  if (const auto* remove = std::get_if<RemoveServerEntry>(&edit)) {
    if (!servers.contains(remove->name)) return Rewritten::NothingToRemove;
    servers.erase(remove->name);
  } else {
    const auto& add = std::get<AddServerEntry>(edit);
    // An existing entry is never overwritten; it has to be removed first.
    if (servers.contains(add.name)) {
      return std::unexpected(fmt::format("{} names `{}` already", file.string(), add.name));
    }
    servers[add.name] = add.entry;
  }

  const auto style = text ? text_style(*text) : TextStyle{};
  std::optional<std::string> output;
  if (text) output = splice_edit(*text, edit, document, style);
  // Keeps the parsed values but not the old spacing, for texts in which the splice found no place
  // or did not read back equal.
  if (!output) output = print_json(document, style, "") + style.newline;

  auto target = place.scope == ServerScope::User ? follow_links(file) : fs::path(file);
  if (!target) return std::unexpected(write_refusal(file, target.error()));
  std::error_code folder;
  fs::create_directories(target->parent_path(), folder);
  if (folder) return std::unexpected(write_refusal(*target, folder));
  // Checked after the folder was created, since the check looks at a folder that exists, and
  // before any text is written into it.
  if (place.scope == ServerScope::Project) {
    if (auto out = detail::leads_out_of_project(place.folder)) return std::unexpected(*out);
  }
  if (auto written = detail::replace_file(*target, *output); !written) {
    return std::unexpected(write_refusal(*target, written.error()));
  }
  return Rewritten::Written;
}

}  // namespace gantry_mcp_client
