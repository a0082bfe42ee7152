// Theme-colour arithmetic shared by the slide tools, the chart engine, the pane's colour pickers
// and the template checks: the names of the theme colour slots, a colour moved by an Office
// brightness value, the grid of tints and shades the presentation program shows in its pickers
// (six rows of ten), the theme colour and shade nearest to any colour, and whether a colour is a
// tint or shade of a theme colour.
//
// Everything is pure computation on plain values in 32-bit floating point, in the order the
// presentation program's own pickers evaluate it, so that a colour snapped here matches the cell
// the user sees there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::core {

// A colour of three 8-bit channels. As one number (the object model's RGB) it is packed
// red + 256 x green + 65536 x blue, not in #RRGGBB reading order.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

std::int32_t rgb_number(Rgb colour);
Rgb rgb_from_number(std::int32_t number);

// The colour of a text: white space around it and any number of leading "#" are ignored, then
// exactly six hexadecimal digits (either case) read as RRGGBB; anything else is no colour.
std::optional<Rgb> parse_hex_color(std::string_view text);

// A theme colour index as the object model's `ObjectThemeColor` numbers it: 1 Dark 1, 2 Light 1,
// 3 Dark 2, 4 Light 2, 5-10 Accent 1-6, 11 Hyperlink, 12 Followed hyperlink, 13-16 text 1,
// background 1, text 2, background 2 (named as slots 1 to 4).
using ThemeColorSlot = std::int32_t;

// The slot's name ("Accent 3"), or none for a number without one.
std::optional<std::string_view> theme_slot_name(ThemeColorSlot slot);

// The ten theme colours of a deck in slot order 1 to 10; hyperlink colours are not part of it.
// `palette[s - 1]` is the colour of slot s.
using ThemePalette = std::array<Rgb, 10>;

// A theme colour reference: a slot (`ThemeColorSlot` numbering, 1 Dark 1 ... 10 Accent 6) and a
// palette row (0 the colour itself, 1 to 5 its tints or shades): a cell of the palette grid.
// Charts store it unchanged in their model and clamp when drawing.
struct Paint {
  ThemeColorSlot theme = 0;
  std::uint8_t row = 0;
  bool operator==(const Paint&) const = default;
};

// The colour with the object model's `Brightness` applied: positive lightens towards white,
// negative darkens towards black; values beyond -1 ... 1 saturate.
Rgb apply_brightness(Rgb colour, float brightness);

// The brightness of shade index 0 to 5 for the colour; index 0 is always 0.
std::array<float, 6> shade_steps(Rgb colour);

// The grid row by row: row 0 slots 1 to 10, then row 1, ... (60 colours).
std::vector<Rgb> theme_palette(const ThemePalette& palette);

// The grid cell nearest the colour by the weighted redmean distance; ties go to the lower shade
// index, then the lower slot. Always answers.
Paint nearest_theme_color(Rgb colour, const ThemePalette& palette);

// Whether the colour counts as a tint or shade of the theme colour `base`.
bool matches_theme_shade(Rgb base, Rgb colour);

// Whether the name is the slot's name ignoring ASCII case; false for a slot without a name.
bool theme_color_by_name(std::string_view name, ThemeColorSlot slot);

// The slot's name followed by ", lighter {}%" or ", darker {}%" (the brightness in whole
// percent); just the name for 0 or a NaN; none for a slot without a name.
std::optional<std::string> theme_color_label(ThemeColorSlot slot, float brightness);

// The label of a palette swatch: the slot clamped into 1 to 10 with its brightness at the shade
// index (above 5 counts as 5).
std::string swatch_label(const ThemePalette& palette, ThemeColorSlot slot, std::uint32_t shade);

// The brightness of a theme colour's shade: the slot held to 1 ... 10, the shade to 0 ... 5.
float theme_shade_brightness(const ThemePalette& palette, ThemeColorSlot slot, std::uint32_t shade);

// The name of a theme colour's shade, as `swatch_label` ("Accent 1, lighter 40%").
std::string theme_shade_name(const ThemePalette& palette, ThemeColorSlot slot, std::uint32_t shade);

// A theme colour read back from its name: a slot name or one of the aliases "text 1",
// "background 1", "text 2", "background 2" (slots 1 to 4), optionally followed by a comma and
// "lighter N%" or "darker N%". The brightness is held to -1 ... 1; anything malformed is none.
struct ThemeColorName {
  ThemeColorSlot slot = 1;
  float brightness = 0;
  bool operator==(const ThemeColorName&) const = default;
};
std::optional<ThemeColorName> parse_theme_color(std::string_view text);

// One cell of the grid as the chart menus offer it; the caller attaches the chart command.
struct ThemeSwatch {
  ThemeColorSlot slot = 1;
  std::uint32_t shade = 0;
  Rgb colour{};
  std::string label;
  bool marked = false;  // the element's current colour is this slot at this shade index
  bool operator==(const ThemeSwatch&) const = default;
};

// The swatches of rows first to end - 1, each with slots 1 to 10.
std::vector<ThemeSwatch> theme_swatches(const ThemePalette& palette, std::uint32_t first_row,
                                        std::uint32_t end_row, std::optional<Paint> current);

}  // namespace corvella::core
