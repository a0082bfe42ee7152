// Slide-tool command strings: `cv<Name>?key=value&...`, the one form in which the ribbon, the
// colour strip, the arrange dialogs, the format colours popover and the agents ask for a tool.
//
// `parse_command_query` reads a command once; the typed readers below take the tool's arguments
// from it. The text is taken as it stands: nothing is percent-decoded, escaped or trimmed, and a
// value cannot hold "&". Nothing here fails: values that are not numbers fall back to the
// defaults each reader states, and keys a tool does not ask for are ignored.
//
// A number is the usual decimal floating-point text (optional sign, digits with an optional
// fraction and exponent: "12", "-3.5", ".5", "1e3") or "inf", "infinity", "nan" in any letter
// case, read as a 32-bit float; anything else ("", " 12", "12pt", "1,5") is not a number.
//
// No reader answers a value that is not finite, whatever the agent wrote. NaN counts as not
// given (the key's default) except where the grammar gives it a value of its own ("theme" and
// "shade" 0, "radius" and the margins 0). Lengths in points (gaps, the chain's height, the
// radius, the margins) are held to +-`max_command_points`, the largest position the program
// keeps, infinities and values beyond the float range included; angles take an infinity as a
// whole turn in its direction; "by", whose sign alone counts, keeps the sign of an infinity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/geometry.h"
#include "core/theme_colors.h"

namespace corvella::core {

// A parsed command. `name` is a view into the caller's text, which must outlive the command.
struct ToolCommand {
  std::string_view name;
  std::string target;        // "target"; empty when absent
  std::optional<Rgb> rgb{};  // "rgb" as a hexadecimal colour; none when it is not one
  std::int32_t theme = 0;    // "theme"; 1 when its value is not a number
  std::uint64_t shade = 0;   // "shade"
  float gap = 0;             // "gap", points
  // Every other key=value segment, in order, repeats kept; readers take the first.
  std::vector<std::pair<std::string, std::string>> pairs;
  bool operator==(const ToolCommand&) const = default;
};

ToolCommand parse_command_query(std::string_view text);

// The range of command lengths in points: the program's largest position.
inline constexpr float max_command_points = max_position_points;

// The number a text holds, or none.
std::optional<float> parse_number(std::string_view text);

// A length in points: none when the text is not a number or is NaN (the key's default applies),
// else held to +-max_command_points.
std::optional<float> points_number(std::string_view text);

// An angle in degrees: none when the text is not a number or is NaN; an infinity is a whole turn
// (+-360) in its direction.
std::optional<float> degrees_number(std::string_view text);

// A count: a number of at least 1 rounded half away from zero and saturating at the largest
// count; none for anything else (NaN included).
std::optional<std::size_t> count_number(std::string_view text);

// The value of the first pair with exactly that key, or "". Sees only `pairs`, not the fields.
std::string_view query_value(const ToolCommand& command, std::string_view key);

// The first "by" as a number; 1 when it is absent, not a number or NaN; an infinity as +-1.
float step_by(const ToolCommand& command);

// `cvSlice` and `cvMultiply`: counts of at least 1 (2 when missing), gaps in points.
struct GridOptions {
  std::size_t rows = 2;
  std::size_t cols = 2;
  float row_gap = 0;
  float col_gap = 0;
  bool operator==(const GridOptions&) const = default;
};

GridOptions grid_options(const ToolCommand& command);

// `cvProcessChain`.
struct ChainOptions {
  float angle = 90;
  std::optional<float> height = std::nullopt;
  float gap = 0;
  bool equal = false;
  bool operator==(const ChainOptions&) const = default;
};

ChainOptions chain_options(const ToolCommand& command);

// `cvCircle` ("radius", "angle", "ccw", "rotate", "place").
CircleOptions circle_options(const ToolCommand& command);

// `circle_options` of the circle dialog's settings ("radius=120&ccw=1", the dialog's preview and
// fit command) or of a whole command text ("cvCircle?radius=120").
CircleOptions parse_query_map(std::string_view text);

// `cvMargins`: each margin in points, none where it stays as it is.
struct MarginOptions {
  std::optional<float> left = std::nullopt;
  std::optional<float> right = std::nullopt;
  std::optional<float> top = std::nullopt;
  std::optional<float> bottom = std::nullopt;
  bool operator==(const MarginOptions&) const = default;
};

MarginOptions margin_options(const ToolCommand& command);

// `cvColor`: where the colour goes ("line" the outline, "text" the text, anything else the fill)
// and which colour: the RGB form when the command holds a valid `rgb`, else the theme form.
enum class ColorTarget : std::uint8_t { fill, line, text };

struct ThemeChoice {
  std::int32_t slot = 0;
  std::uint64_t shade = 0;  // above 5 counts as 5
  bool operator==(const ThemeChoice&) const = default;
};

using ColorChoice = std::variant<ThemeChoice, Rgb>;

ColorTarget color_target(const ToolCommand& command);
ColorChoice color_choice(const ToolCommand& command);

}  // namespace corvella::core
