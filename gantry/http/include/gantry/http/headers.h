// Header maps: an ordered multimap from a case-insensitive name to byte values.
//
// Names are kept in lower case; a name may repeat and its values keep their order. Values are
// bytes (obs-text included); a value may be marked sensitive so that it never prints. Inserting
// checks what the wire would otherwise carry unchecked: a name must be an HTTP token and a value
// must hold no control byte other than tab, so nothing can split a header line.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantry_http {

struct HeaderValue {
  std::string bytes;
  bool sensitive = false;

  bool operator==(const HeaderValue&) const = default;
};

struct HeaderEntry {
  std::string name;  // lower case
  HeaderValue value;

  bool operator==(const HeaderEntry&) const = default;
};

// Why a header could not be inserted; the HTTP message layer's own texts.
enum class HeaderRefusal : std::uint8_t { name, value };
std::string_view header_refusal_text(HeaderRefusal refusal);

// A token character of the HTTP grammar: digits, letters and !#$%&'*+-.^_`|~.
bool is_token_char(char c);
bool is_token(std::string_view text);
bool is_valid_header_value(std::string_view bytes);
// A byte that is visible ASCII (32 to 126) or a tab.
inline bool is_visible_ascii(unsigned char b) {
  return (b >= 32 && b < 127) || b == '\t';
}

class HeaderMap {
 public:
  using const_iterator = std::vector<HeaderEntry>::const_iterator;

  // Appends after any earlier values of the same name.
  std::expected<void, HeaderRefusal> append(std::string_view name, std::string_view value,
                                            bool sensitive = false);
  // Replaces every value of the name by this one, at the first value's place.
  std::expected<void, HeaderRefusal> insert(std::string_view name, std::string_view value,
                                            bool sensitive = false);
  // For headers read from a reply: the name is lowered, nothing is refused.
  void append_received(std::string_view name, std::string_view value);
  void remove(std::string_view name);

  // The first value of the name.
  const HeaderValue* find(std::string_view name) const;
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  bool operator==(const HeaderMap&) const = default;

 private:
  std::vector<HeaderEntry> entries_;
};

// The quoted debug form of a value: between double quotes, `"` as `\"`, each byte that is not
// visible ASCII as \x and its lowercase hex digits; a sensitive value prints as Sensitive.
std::string quoted_header_value(const HeaderValue& value);

std::string ascii_lower(std::string_view text);
bool equals_ignore_case(std::string_view a, std::string_view b);

}  // namespace gantry_http
