/*
 * Reads commands of the form "name?key=value&key=value" and turns their text into typed options.
 * parse_command_query fills the shared fields (gap, rgb, theme, target, shade) at once and keeps
 * other keys as text pairs. The option functions look those up later through query_value and add
 * their own defaults and ranges. Numbers go through parse_number, which accepts infinities and
 * NaN, so each reader above it must decide what these mean. Text that can't be read leads to a
 * default or an empty optional, not an error.
 */
#include "core/tool_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/ascii.h"

namespace corvella::core {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the text (sign removed) is digits with an optional fraction and exponent, with at
// least one digit before the exponent.
bool is_decimal(std::string_view text) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i]))
    ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i]))
      ++i, ++digits;
  }
  // "5." and ".5" pass, a lone "." does not.
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e' && text[i] != 'E') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t exponent_digits = 0;
  while (i < text.size() && is_digit(text[i]))
    ++i, ++exponent_digits;
  // An exponent needs a digit, and nothing may follow it: "1e" and "1e5x" fail.
  return exponent_digits > 0 && i == text.size();
}

// A decimal text whose value lies outside the float range: infinity when it is too large, zero
// when too small, judged by the position of its first significant digit.
float out_of_range_value(std::string_view text) {
  std::size_t mantissa_end = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, mantissa_end);
  long long exponent = 0;
  if (mantissa_end != std::string_view::npos) {
    std::string_view digits = text.substr(mantissa_end + 1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
      digits.remove_prefix(1);
    for (char c : digits) {
      // Held to a billion on each round, so a very long exponent can't overflow.
      exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  }
  // The decimal exponent of the first significant digit.
  std::size_t point = mantissa.find('.');
  if (point == std::string_view::npos) point = mantissa.size();
  std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0.0f;
  // "1e39" has its first digit at place 0 and adds 39, so it is infinite. "0.001e-50" has it at
  // place -3, and -53 gives 0.
  long long magnitude = first < point ? static_cast<long long>(point - first) - 1
                                      : -static_cast<long long>(first - point);
  // The sign of the sum is enough, since only values outside the float range get here.
  return magnitude + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
}

// A count from a number: truncated toward zero, saturating at the type's ends, NaN as 0.
template <class Int>
Int truncate_saturating(float value) {
  if (std::isnan(value)) return 0;
  const float truncated = std::trunc(value);
  // The limits as floats: the low end is exact (a power of two, or 0), the high end rounds up to
  // the next power of two, which is already out of range.
  const auto low = static_cast<float>(std::numeric_limits<Int>::min());
  const auto high = static_cast<float>(std::numeric_limits<Int>::max());
  // Casting a float outside the integer's range is undefined, so both ends return before the cast.
  if (truncated <= low) return std::numeric_limits<Int>::min();
  if (truncated >= high) return std::numeric_limits<Int>::max();
  return static_cast<Int>(truncated);
}

// A length of at least 0 where the grammar reads NaN as 0 (radius, margins): a number raised to 0
// when smaller and held to max_command_points; none when it is not a number.
std::optional<float> non_negative_points(std::string_view text) {
  std::optional<float> number = parse_number(text);
  if (!number) return std::nullopt;
  // Written as a negation so that NaN gives 0 along with negative numbers.
  if (!(*number > 0)) return 0.0f;
  return std::min(*number, max_command_points);
}

}  // namespace

std::optional<float> parse_number(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  // The sign is taken off here because from_chars refuses a leading '+'. It also lets "-inf" share
  // the word tests below.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  float value = 0;
  if (equal_ignoring_ascii_case(body, "inf") || equal_ignoring_ascii_case(body, "infinity")) {
    value = std::numeric_limits<float>::infinity();
  } else if (equal_ignoring_ascii_case(body, "nan")) {
    value = std::numeric_limits<float>::quiet_NaN();
  } else if (is_decimal(body)) {
    auto [end, error] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // from_chars leaves value unchanged on a range error, so the result is worked out from the
    // text.
    if (error == std::errc::result_out_of_range) {
      value = out_of_range_value(body);
    } else if (error != std::errc() || end != body.data() + body.size()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// A length in points: NaN counts as not given, and infinities end at plus or minus
// max_command_points.
std::optional<float> points_number(std::string_view text) {
  std::optional<float> number = parse_number(text);
  if (!number || std::isnan(*number)) return std::nullopt;
  return std::clamp(*number, -max_command_points, max_command_points);
}

std::optional<float> degrees_number(std::string_view text) {
  std::optional<float> number = parse_number(text);
  if (!number || std::isnan(*number)) return std::nullopt;
  // Only infinity is replaced, by a full turn with its sign; finite angles such as 720 pass
  // unchanged.
  return std::isinf(*number) ? std::copysign(360.0f, *number) : *number;
}

std::optional<std::size_t> count_number(std::string_view text) {
  std::optional<float> number = parse_number(text);
  // Tested before rounding, so 0.9 gives none and not 1, while 2.5 gives 3. The negated test also
  // turns NaN away.
  if (!number || !(*number >= 1)) return std::nullopt;
  return truncate_saturating<std::size_t>(std::round(*number));
}

ToolCommand parse_command_query(std::string_view text) {
  ToolCommand command;
  const std::size_t mark = text.find('?');
  command.name = text.substr(0, mark);
  // Without a '?' the whole text is the name and the other fields keep their defaults.
  if (mark == std::string_view::npos) return command;

  std::string_view query = text.substr(mark + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view segment = query.substr(0, amp);
    const std::size_t eq = segment.find('=');
    // Segments without '=' are skipped, including the empty one in "a=1&&b=2". Only the first '='
    // splits, so a value may contain more of them.
    if (eq != std::string_view::npos) {
      const std::string_view key = segment.substr(0, eq);
      const std::string_view value = segment.substr(eq + 1);
      if (key == "gap") {
        command.gap = points_number(value).value_or(0);
      } else if (key == "rgb") {
        // A repeated key overwrites the field, so a later unreadable rgb clears an earlier good
        // one.
        command.rgb = parse_hex_color(value);
      } else if (key == "theme") {
        std::optional<float> number = parse_number(value);
        // Unreadable text gives 1, but NaN is a number to parse_number and becomes 0.
        command.theme = number ? truncate_saturating<std::int32_t>(*number) : 1;
      } else if (key == "target") {
        command.target = std::string(value);
      } else if (key == "shade") {
        std::optional<float> number = parse_number(value);
        command.shade = number ? truncate_saturating<std::uint64_t>(*number) : 0;
      } else {
        // Kept as text, in order and with duplicates, for query_value to search.
        command.pairs.emplace_back(std::string(key), std::string(value));
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return command;
}

// The first pair with the key wins. A missing key looks the same as an empty value, and the result
// is a view into the command, which must outlive it.
std::string_view query_value(const ToolCommand& command, std::string_view key) {
  for (const auto& [k, v] : command.pairs) {
    if (k == key) return v;
  }
  return {};
}

float step_by(const ToolCommand& command) {
  std::optional<float> by = parse_number(query_value(command, "by"));
  if (!by || std::isnan(*by)) return 1;
  // An infinite step becomes one step in its direction.
  return std::isinf(*by) ? std::copysign(1.0f, *by) : *by;
}

GridOptions grid_options(const ToolCommand& command) {
  GridOptions options;
  options.rows = count_number(query_value(command, "rows")).value_or(2);
  options.cols = count_number(query_value(command, "cols")).value_or(2);
  // The shared gap fills in for each missing gap: "gap=6&rgap=2" gives 2 between rows and 6
  // between columns.
  options.row_gap = points_number(query_value(command, "rgap")).value_or(command.gap);
  options.col_gap = points_number(query_value(command, "cgap")).value_or(command.gap);
  return options;
}

ChainOptions chain_options(const ToolCommand& command) {
  ChainOptions options;
  options.angle = degrees_number(query_value(command, "angle")).value_or(90);
  // Stays empty when not given, unlike the angle, which has a default.
  options.height = points_number(query_value(command, "height"));
  options.gap = command.gap;
  options.equal = query_value(command, "equal") == "1";
  return options;
}

CircleOptions circle_options(const ToolCommand& command) {
  CircleOptions options;
  options.radius = non_negative_points(query_value(command, "radius")).value_or(100);
  options.start_angle = degrees_number(query_value(command, "angle")).value_or(0);
  // Clockwise unless ccw is exactly "1"; other values such as "true" change nothing.
  options.clockwise = query_value(command, "ccw") != "1";
  const std::string_view rotate = query_value(command, "rotate");
  // Unknown or missing words take the last branch: follow here, centred below.
  options.rotate = rotate == "none"       ? CircleRotate::keep
                   : rotate == "readable" ? CircleRotate::readable
                                          : CircleRotate::follow;
  const std::string_view place = query_value(command, "place");
  options.place = place == "inside"    ? CirclePlace::inside
                  : place == "outside" ? CirclePlace::outside
                                       : CirclePlace::centred;
  return options;
}

CircleOptions parse_query_map(std::string_view text) {
  // The dialog hands over its settings alone ("radius=120&angle=0&ccw=1"); a whole command
  // ("cvCircle?radius=120") is read the same.
  if (text.find('?') == std::string_view::npos)
    return circle_options(parse_command_query("?" + std::string(text)));
  return circle_options(parse_command_query(text));
}

MarginOptions margin_options(const ToolCommand& command) {
  // The order is left, right, top, bottom. A side not given stays empty, which differs from 0, the
  // result of "l=-5".
  return MarginOptions{non_negative_points(query_value(command, "l")),
                       non_negative_points(query_value(command, "r")),
                       non_negative_points(query_value(command, "t")),
                       non_negative_points(query_value(command, "b"))};
}

ColorTarget color_target(const ToolCommand& command) {
  if (command.target == "line") return ColorTarget::line;
  if (command.target == "text") return ColorTarget::text;
  return ColorTarget::fill;
}

ColorChoice color_choice(const ToolCommand& command) {
  // An explicit rgb wins over theme and shade, even if the command has all three.
  if (command.rgb) return *command.rgb;
  return ThemeChoice{command.theme, command.shade};
}

}  // namespace corvella::core
