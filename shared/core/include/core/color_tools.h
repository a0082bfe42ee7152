// The arithmetic of the colour tools: the brightness a theme colour choice is written with, the
// theme slot a chart's colour reference stands for, and the sentence that counts snapped colours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/theme_colors.h"
#include "core/tool_command.h"

namespace corvella::core {

// Whether the slot is one the object model's `ObjectThemeColor` takes (1 to 16).
bool is_theme_slot(ThemeColorSlot slot);

// The brightness of a theme choice: entry min(shade, 5) of `shade_steps` of the slot's palette
// colour, slots below 1 taking slot 1's colour and slots above 10 slot 10's.
float theme_choice_brightness(const ThemePalette& palette, const ThemeChoice& choice);

// A chart's theme colour reference: its text colour, its background colour, accent n, or theme
// slot n.
struct ThemeColorRef {
  enum class Kind : std::uint8_t { text, background, accent, slot };
  Kind kind = Kind::slot;
  std::int32_t number = 1;
  bool operator==(const ThemeColorRef&) const = default;
};

// The `ObjectThemeColor` of a reference: text 13, background 14, accent n as n + 4 with n held to
// 1 ... 6, theme slot n held to 1 ... 10.
ThemeColorSlot theme_ref_slot(const ThemeColorRef& ref);

// "All colors already come from the theme.", "Snapped 1 color to the theme." or
// "Snapped {n} colors to the theme.".
std::string snapped_colors_text(std::uint64_t count);

inline constexpr std::string_view select_shape_first_text = "Select a shape first.";
inline constexpr std::string_view select_text_text = "Select a shape with text, or some text.";
inline constexpr std::string_view select_snap_text =
    "Select the shapes whose colors should snap to the theme.";
inline constexpr std::string_view choose_color_text =
    "Choose a theme color (1 to 16) or an RGB color.";

}  // namespace corvella::core
