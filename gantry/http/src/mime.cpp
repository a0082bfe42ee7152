#include "gantry/http/mime.h"

#include <fmt/format.h>

#include "gantry/http/headers.h"

namespace gantry_http {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t';
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  void skip_space() {
    while (!done() && is_space(peek()))
      ++at_;
  }
  std::string_view token() {
    auto start = at_;
    while (!done() && is_token_char(peek()))
      ++at_;
    return text_.substr(start, at_ - start);
  }
  bool take(char c) {
    if (done() || peek() != c) return false;
    ++at_;
    return true;
  }
  std::size_t position() const { return at_; }
  std::expected<std::string, std::string> quoted() {
    std::string value;
    while (!done()) {
      char c = text_[at_++];
      if (c == '"') return value;
      if (c == '\\' && !done()) c = text_[at_++];
      value += c;
    }
    return std::unexpected(std::string("a quoted parameter value has no closing quote"));
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string_view> MediaType::parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters) {
    if (equals_ignore_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::expected<MediaType, std::string> parse_media_type(std::string_view text) {
  Scanner s(text);
  s.skip_space();
  MediaType media;
  media.type = ascii_lower(s.token());
  if (media.type.empty()) return std::unexpected(std::string("a media type needs a type"));
  if (!s.take('/')) {
    return std::unexpected(std::string("a media type needs a slash between type and subtype"));
  }
  media.subtype = ascii_lower(s.token());
  if (media.subtype.empty()) return std::unexpected(std::string("a media type needs a subtype"));
  for (;;) {
    s.skip_space();
    if (s.done()) return media;
    if (!s.take(';')) {
      return std::unexpected(fmt::format("unexpected character at byte {}", s.position()));
    }
    s.skip_space();
    if (s.done()) return media;
    auto name = s.token();
    if (name.empty() || !s.take('=')) {
      return std::unexpected(
          fmt::format("a parameter needs a name and a value at byte {}", s.position()));
    }
    std::string value;
    if (s.take('"')) {
      auto quoted = s.quoted();
      if (!quoted) return std::unexpected(quoted.error());
      value = std::move(*quoted);
    } else {
      value = std::string(s.token());
      if (value.empty()) {
        return std::unexpected(fmt::format("a parameter needs a value at byte {}", s.position()));
      }
    }
    media.parameters.emplace_back(ascii_lower(name), std::move(value));
  }
}

}  // namespace gantry_http
