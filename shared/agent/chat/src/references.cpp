#include "agent/chat/references.h"

#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "json/utf8.h"

namespace corvella::agent {
namespace {

// The text without the Unicode White_Space characters at its two ends.
std::string_view without_outer_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    if (json::utf8::is_white_space(json::utf8::next_code_point(text, at))) continue;
    if (begin == text.size()) begin = here;
    end = at;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

// An optional "+" or "-", then one digit or more and nothing else, within the signed 32-bit
// range.
std::optional<std::int32_t> signed_32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

bool is_current(std::string_view text) {
  constexpr std::string_view word = "current";
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != word[i]) return false;
  }
  return true;
}

std::optional<SlideRef> slide_of_text(std::string_view given) {
  const std::string_view text = without_outer_space(given);
  if (text.empty() || is_current(text)) return SlideRef::current();
  if (text[0] == 's') {
    if (auto id = signed_32(text.substr(1))) return SlideRef::id(*id);
    return std::nullopt;
  }
  if (auto number = signed_32(text)) return SlideRef::number(*number);
  return std::nullopt;
}

std::optional<SlideRef> slide_of_number(const json::Value& value) {
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return std::nullopt;
    return SlideRef::number(static_cast<std::int32_t>(number));
  }
  if (value.is_number_integer()) {
    const std::int64_t number = value.get<std::int64_t>();
    if (number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    return SlideRef::number(static_cast<std::int32_t>(number));
  }
  return std::nullopt;  // a fraction or an exponent
}

std::string slide_refusal(const json::Value& value) {
  return fmt::format(R"(a slide is its number ("3") or its id from get_slide ("s268"), not {})",
                     json::write(value));
}

}  // namespace

std::expected<SlideRef, std::string> parse_slide_ref(const json::Value& value) {
  std::optional<SlideRef> slide;
  if (value.is_null()) {
    slide = SlideRef::current();
  } else if (value.is_number()) {
    slide = slide_of_number(value);
  } else if (value.is_string()) {
    slide = slide_of_text(value.get_ref<const std::string&>());
  }
  if (!slide) return std::unexpected(slide_refusal(value));
  return *slide;
}

std::expected<ShapeRef, std::string> parse_shape_ref(std::string_view given) {
  const std::string_view text = without_outer_space(given);
  const std::size_t colon = text.find(':');
  std::optional<SlideRef> slide;
  std::optional<std::int32_t> shape;
  if (colon != std::string_view::npos) {
    slide = slide_of_text(text.substr(0, colon));
    shape = signed_32(text.substr(colon + 1));
  }
  if (!slide || slide->kind != SlideRef::Kind::id || !shape) {
    return std::unexpected(
        fmt::format(R"(a shape is its ref from get_slide ("s268:7"), not "{}")", given));
  }
  return ShapeRef{slide->value, *shape};
}

}  // namespace corvella::agent
