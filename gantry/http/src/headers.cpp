#include "gantry/http/headers.h"

#include <algorithm>

#include <fmt/format.h>

namespace gantry_http {

std::string_view header_refusal_text(HeaderRefusal refusal) {
  return refusal == HeaderRefusal::name ? "invalid HTTP header name"
                                        : "failed to parse header value";
}

bool is_token_char(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b >= '0' && b <= '9') return true;
  if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

bool is_valid_header_value(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 32 && b != 127) || b == '\t';
  });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::expected<void, HeaderRefusal> HeaderMap::append(std::string_view name, std::string_view value,
                                                     bool sensitive) {
  if (!is_token(name)) return std::unexpected(HeaderRefusal::name);
  if (!is_valid_header_value(value)) return std::unexpected(HeaderRefusal::value);
  entries_.push_back({ascii_lower(name), {std::string(value), sensitive}});
  return {};
}

std::expected<void, HeaderRefusal> HeaderMap::insert(std::string_view name, std::string_view value,
                                                     bool sensitive) {
  if (!is_token(name)) return std::unexpected(HeaderRefusal::name);
  if (!is_valid_header_value(value)) return std::unexpected(HeaderRefusal::value);
  auto lowered = ascii_lower(name);
  auto first = std::find_if(entries_.begin(), entries_.end(),
                            [&](const HeaderEntry& e) { return e.name == lowered; });
  if (first == entries_.end()) {
    entries_.push_back({std::move(lowered), {std::string(value), sensitive}});
    return {};
  }
  first->value = {std::string(value), sensitive};
  auto keep = std::distance(entries_.begin(), first) + 1;
  entries_.erase(std::remove_if(entries_.begin() + keep, entries_.end(),
                                [&](const HeaderEntry& e) { return e.name == lowered; }),
                 entries_.end());
  return {};
}

void HeaderMap::append_received(std::string_view name, std::string_view value) {
  entries_.push_back({ascii_lower(name), {std::string(value), false}});
}

void HeaderMap::remove(std::string_view name) {
  auto lowered = ascii_lower(name);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const HeaderEntry& e) { return e.name == lowered; }),
                 entries_.end());
}

const HeaderValue* HeaderMap::find(std::string_view name) const {
  for (const auto& entry : entries_) {
    if (equals_ignore_case(entry.name, name)) return &entry.value;
  }
  return nullptr;
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const {
  if (auto* value = find(name)) return std::string_view(value->bytes);
  return std::nullopt;
}

std::vector<std::string_view> HeaderMap::get_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& entry : entries_) {
    if (equals_ignore_case(entry.name, name)) values.push_back(entry.value.bytes);
  }
  return values;
}

std::string quoted_header_value(const HeaderValue& value) {
  if (value.sensitive) return "Sensitive";
  std::string out = "\"";
  for (char c : value.bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b == '"') {
      out += "\\\"";
    } else if (is_visible_ascii(b)) {
      out += c;
    } else {
      out += fmt::format("\\x{:x}", b);
    }
  }
  out += '"';
  return out;
}

}  // namespace gantry_http
