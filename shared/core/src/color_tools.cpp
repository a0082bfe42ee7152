/*
 * Turns theme choices and references into slot numbers and brightness values, and words the result
 * of a snap.
 */
#include "core/color_tools.h"

#include <algorithm>

#include <fmt/format.h>

namespace corvella::core {

bool is_theme_slot(ThemeColorSlot slot) {
  return slot >= 1 && slot <= 16;
}

float theme_choice_brightness(const ThemePalette& palette, const ThemeChoice& choice) {
  const ThemeColorSlot slot = std::clamp<ThemeColorSlot>(choice.slot, 1, 10);
  // Slots count from 1 and the palette from 0, so the clamp must come before the subtraction.
  const Rgb base = palette[static_cast<std::size_t>(slot - 1)];
  return shade_steps(base)[std::min<std::uint64_t>(choice.shade, 5)];
}

ThemeColorSlot theme_ref_slot(const ThemeColorRef& ref) {
  switch (ref.kind) {
    case ThemeColorRef::Kind::text:
      return 13;
    case ThemeColorRef::Kind::background:
      return 14;
    case ThemeColorRef::Kind::accent:
      // The six accents follow four other slots: accent 2 is slot 6, and a number above 6 gives
      // slot 10.
      return std::clamp<std::int32_t>(ref.number, 1, 6) + 4;
    case ThemeColorRef::Kind::slot:
      break;
  }
  return std::clamp<std::int32_t>(ref.number, 1, 10);
}

std::string snapped_colors_text(std::uint64_t count) {
  if (count == 0) return "All colors already come from the theme.";
  if (count == 1) return "Snapped 1 color to the theme.";
  return fmt::format("Snapped {} colors to the theme.", count);
}

}  // namespace corvella::core
