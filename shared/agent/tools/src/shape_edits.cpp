/*
 * Checks the position and look an agent asks for and converts them to a windows::Look.
 * validate_shape_edits tests the numbers first, then splits the text into paragraphs and parses
 * the colours, and returns the message of the first failure in place of a result. Members left out
 * of the request stay unset in the result, which is what look_changes_nothing relies on to spot an
 * empty edit.
 */
#include "agent/tools/shape_edits.h"

#include <algorithm>
#include <cmath>

#include "core/theme_colors.h"

namespace corvella::agent {
namespace {

// A fixed set of characters, so the result doesn't depend on the locale as std::isspace does.
bool is_edit_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_edit_space(std::string_view text) {
  while (!text.empty() && is_edit_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_edit_space(text.back()))
    text.remove_suffix(1);
  return text;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Folds only the first argument, so the second must already be lower case.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  return std::ranges::equal(text, lower, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

windows::Bullets look_bullets(Bullets bullets) {
  switch (bullets) {
    case Bullets::none:
      return windows::Bullets::none;
    case Bullets::bulleted:
      return windows::Bullets::bulleted;
    case Bullets::numbered:
      break;
  }
  return windows::Bullets::numbered;
}

bool not_finite(const std::optional<float>& value) {
  return value && !std::isfinite(*value);
}

}  // namespace

// Tries "none", then a theme colour, then hex, and quotes the text untrimmed in the error.
std::expected<windows::ShapeColor, std::string> parse_edit_color(std::string_view text) {
  const std::string_view trimmed = trim_edit_space(text);
  if (equals_ascii_lower(trimmed, "none")) return windows::NoColor{};
  if (auto theme = core::parse_theme_color(trimmed)) {
    return windows::ThemeBrightness{theme->slot, theme->brightness};
  }
  // Demands # and six digits before parsing, so "#FFF" and "1A2B3C" are refused here.
  if (trimmed.size() == 7 && trimmed.front() == '#' &&
      std::all_of(trimmed.begin() + 1, trimmed.end(), is_hex_digit)) {
    if (auto rgb = core::parse_hex_color(trimmed)) return *rgb;
  }
  return std::unexpected("unknown color \"" + std::string(text) +
                         "\": use a theme color such as \"Accent 2\" or \"Accent 1, lighter "
                         "40%\", \"none\", or #RRGGBB");
}

// Leading tabs give the level: "a\n\tb\n" becomes paragraphs "a" and "b" at levels 1 and 2. A
// final newline adds no empty paragraph, but an empty line in the middle is kept, and empty text
// gives no paragraphs.
windows::LookText look_text_paragraphs(std::string_view text) {
  windows::LookText out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    std::size_t tabs = 0;
    while (tabs < line.size() && line[tabs] == '\t')
      ++tabs;
    out.paragraphs.emplace_back(line.substr(tabs));
    // No tabs is level 1, and the level stops at 9: twelve tabs give 9, though all twelve are
    // removed from the text.
    out.levels.push_back(static_cast<std::int32_t>(std::min<std::size_t>(tabs + 1, 9)));
  }
  return out;
}

std::expected<windows::Look, std::string> validate_shape_edits(std::optional<float> left,
                                                               std::optional<float> top,
                                                               std::optional<float> width,
                                                               std::optional<float> height,
                                                               const Look& look) {
  // Written so that NaN fails too.
  if (look.font_size && !(*look.font_size >= 1 && *look.font_size <= 400)) {
    return std::unexpected("font_size must be between 1 and 400 points");
  }
  // NaN compares false and passes this test, to be caught by the finite check below. Negative
  // infinity is reported here as negative.
  if ((width && *width < 0) || (height && *height < 0)) {
    return std::unexpected("width and height can't be negative");
  }
  if (not_finite(left) || not_finite(top) || not_finite(width) || not_finite(height)) {
    return std::unexpected("left, top, width and height must be finite numbers of points");
  }
  windows::Look out;
  if (look.text) out.text = look_text_paragraphs(*look.text);
  const std::pair<const std::optional<std::string>*, std::optional<windows::ShapeColor>*>
      colours[] = {{&look.fill, &out.fill},
                   {&look.outline, &out.outline},
                   {&look.text_color, &out.text_color}};
  for (const auto& [given, colour] : colours) {
    // An absent colour leaves the target unset, which differs from "none", stored as NoColor.
    if (!*given) continue;
    auto parsed = parse_edit_color(**given);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    *colour = std::move(*parsed);
  }
  out.left = left;
  out.top = top;
  out.width = width;
  out.height = height;
  out.font_size = look.font_size;
  out.bold = look.bold;
  if (look.bullets) out.bullets = look_bullets(*look.bullets);
  return out;
}

bool look_changes_nothing(const windows::Look& look) {
  return look == windows::Look{};
}

}  // namespace corvella::agent
