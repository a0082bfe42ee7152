// Tool arguments as received, made into a JSON object, and the UUID text forms of local ids.
//
// Providers stream a call's arguments as text, and a reply that is cut off leaves that text cut
// off too. Such text is repaired where it can be: the longest prefix that ends at a token
// boundary, closed with the missing quote and brackets, that parses as an object. Whatever
// happens, the text as received is kept beside the arguments.
#include <fmt/format.h>

#include "gantry/core/completion/message_json.h"
#include "gantry/http/text.h"

namespace gantry_core::completion::message {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// The open brackets at a cut, shared between cuts: each node is one bracket and its parent.
struct Bracket {
  char open;
  std::int64_t parent;  // -1 at the bottom
};

struct Cut {
  std::size_t end;        // the text before this offset is kept
  bool in_string;         // a closing quote is needed
  std::int64_t brackets;  // innermost open bracket, -1 when none
  std::size_t open;       // how many brackets are open
};

// An object that a message can store: one nesting deeper than a stored value may is no better
// than no object, as no saved form holding it could be read back. Texts are parsed no deeper
// than that, so that a deep text fails early instead of building a tree only to drop it.
bool storable_object(const json::Value& value) {
  return value.is_object() && fits_stored_depth(value);
}
// A lone surrogate escape (a model's text cut by UTF-16 units) reads as U+FFFD, as it does in the
// reply around the call.
constexpr json::ReadOptions storable_text{json::Duplicates::keep_last, max_stored_depth + 1, true};

std::optional<json::Value> parse_object(std::string_view text) {
  auto value = json::parse(text, storable_text);
  if (!value || !value->is_object()) return std::nullopt;
  return std::move(*value);
}

std::optional<json::Value> repair_cut_off(std::string_view text) {
  std::vector<Bracket> nodes;
  std::vector<Cut> cuts;
  std::int64_t top = -1;
  std::size_t open = 0;
  bool in_string = false;
  bool escaped = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
        cuts.push_back({i + 1, false, top, open});
      }
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      ++i;
      continue;
    }
    if (c == '[' || c == '{') {
      nodes.push_back({c, top});
      top = static_cast<std::int64_t>(nodes.size() - 1);
      ++open;
      cuts.push_back({i + 1, false, top, open});
      ++i;
      continue;
    }
    if (c == ']' || c == '}') {
      if (top >= 0) {
        top = nodes[static_cast<std::size_t>(top)].parent;
        --open;
      }
      cuts.push_back({i + 1, false, top, open});
      ++i;
      continue;
    }
    if (is_word_char(c)) {
      while (i < text.size() && is_word_char(text[i]))
        ++i;
      cuts.push_back({i, false, top, open});
      continue;
    }
    ++i;
  }
  if (in_string) {
    // A trailing escaping backslash is left out.
    cuts.push_back({escaped ? text.size() - 1 : text.size(), true, top, open});
  }

  std::string candidate;
  std::size_t tried = 0;
  for (auto cut = cuts.rbegin(); cut != cuts.rend() && tried < 256; ++cut) {
    // A cut inside a UTF-8 sequence would leave half a character.
    if (cut->end < text.size() && (static_cast<unsigned char>(text[cut->end]) & 0xC0) == 0x80) {
      continue;
    }
    ++tried;
    // Closed at this cut, the candidate nests at least as deep as the brackets open there.
    if (cut->open > max_stored_depth) continue;
    candidate.assign(text.substr(0, cut->end));
    if (cut->in_string) candidate.push_back('"');
    for (std::int64_t at = cut->brackets; at >= 0;
         at = nodes[static_cast<std::size_t>(at)].parent) {
      candidate.push_back(nodes[static_cast<std::size_t>(at)].open == '{' ? '}' : ']');
    }
    if (auto object = parse_object(candidate)) return object;
  }
  return std::nullopt;
}

json::Error uuid_error(std::string detail) {
  return json::errors::custom("UUID parsing failed: " + detail);
}

}  // namespace

std::optional<std::string> repeated_member(std::string_view text) {
  constexpr json::ReadOptions strict{json::Duplicates::refuse, max_stored_depth + 1, true};
  auto value = json::parse(text, strict);
  if (!value) {
    if (value.error().message.starts_with("duplicate field ")) return value.error().message;
    return std::nullopt;
  }
  if (!value->is_string()) return std::nullopt;
  auto inner = json::parse(value->get_ref<const std::string&>(), strict);
  if (!inner && inner.error().message.starts_with("duplicate field ")) return inner.error().message;
  return std::nullopt;
}

ParsedArguments parse_arguments_text(std::string_view text) {
  ParsedArguments parsed;
  if (trim(text).empty()) return parsed;
  auto value = json::parse(text, storable_text);
  if (value) {
    // A member named twice is kept as the text received: the call is refused, not run with
    // one of the two values.
    if (value->is_object()) {
      parsed.arguments = std::move(*value);
      if (repeated_member(text)) parsed.invalid = std::string(text);
      return parsed;
    }
    if (value->is_null()) return parsed;
    if (value->is_string()) {
      if (auto inner = parse_object(value->get_ref<const std::string&>())) {
        parsed.arguments = std::move(*inner);
        if (repeated_member(text)) parsed.invalid = std::string(text);
        return parsed;
      }
    }
    parsed.invalid = std::string(text);
    return parsed;
  }
  if (auto repaired = repair_cut_off(text)) parsed.arguments = std::move(*repaired);
  parsed.invalid = std::string(text);
  return parsed;
}

ToolFunction tool_function_from_repr(std::string name, json::Value arguments) {
  ToolFunction function;
  function.name = std::move(name);
  if (arguments.is_null()) return function;
  if (storable_object(arguments)) {
    function.arguments = std::move(arguments);
    return function;
  }
  if (arguments.is_string()) {
    auto parsed = parse_arguments_text(arguments.get_ref<const std::string&>());
    function.arguments = std::move(parsed.arguments);
    function.invalid_arguments = std::move(parsed.invalid);
    return function;
  }
  function.invalid_arguments = json::write(arguments);
  return function;
}

json::Result<Uuid> parse_uuid(std::string_view text) {
  std::string_view body = text;
  if (body.starts_with("urn:uuid:")) {
    body.remove_prefix(9);
  } else if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
  }
  if (body.size() != 32 && body.size() != 36) {
    return std::unexpected(uuid_error(fmt::format(
        "invalid length: expected length 32 for simple format, found {}", text.size())));
  }
  const bool hyphenated = body.size() == 36;
  static constexpr std::size_t hyphens[] = {8, 13, 18, 23};
  Uuid uuid;
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (hyphenated && (i == hyphens[0] || i == hyphens[1] || i == hyphens[2] || i == hyphens[3])) {
      if (c != '-') {
        return std::unexpected(
            uuid_error(fmt::format("invalid character: expected `-` at {}, found `{}`", i + 1, c)));
      }
      continue;
    }
    int value = gantry_http::hex_value(c);
    if (value < 0) {
      return std::unexpected(uuid_error(
          fmt::format("invalid character: expected an optional prefix of `urn:uuid:` followed by "
                      "[0-9a-fA-F-], found `{}` at {}",
                      c, i + 1)));
    }
    auto& byte = uuid.bytes[nibble / 2];
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
    ++nibble;
  }
  return uuid;
}

}  // namespace gantry_core::completion::message

namespace gantry_core::completion::message {

std::string describe_json_value(const json::Value& value) {
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // At most 31 bytes cannot hold more than 40 characters.
    if (text.size() > 31) {
      std::size_t characters = 0;
      for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80;
      if (characters > 40) return "a string";
    }
  }
  return json::write(value);
}

}  // namespace gantry_core::completion::message

namespace gantry_core::completion::message {

namespace {

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    }
    if (valid && length > 1) {
      // Overlong forms, surrogates and values past U+10FFFF are invalid too.
      std::uint32_t code = c & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k)
        code = (code << 6) | (bytes[i + k] & 0x3F);
      static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    }
    if (!valid) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(bytes.substr(i, length));
    i += length;
  }
  return out;
}

bool read_id_record(json::Reader& reader) {
  auto token = reader.peek();
  if (!token) return false;
  if (*token == json::Token::array) {
    if (!reader.begin_array()) return false;
    auto first = reader.next_element();
    if (!first || !*first || !reader.read_string_view()) return false;
    auto more = reader.next_element();
    return more && !*more;
  }
  if (*token != json::Token::object || !reader.begin_object()) return false;
  bool seen = false;
  for (;;) {
    auto key = reader.next_key_view();
    if (!key) return false;
    if (!*key) return seen;
    if (**key == "responseId") {
      if (seen || !reader.read_string_view()) return false;
      seen = true;
    } else if (!reader.skip_value()) {
      return false;
    }
  }
}

}  // namespace

bool read_response_id_only(std::string_view text) {
  const std::string checked = replace_invalid_utf8(text);
  json::Reader reader(checked);
  return read_id_record(reader) && reader.finish().has_value();
}

}  // namespace gantry_core::completion::message
