/*
 * Pins down the rules for picking theme colours and for stepping text settings, mostly as tables
 * of input and expected answer. The colour half covers slot numbers, their shades and the wording
 * of the snap count. The text half covers margins, indent levels and the bullet toggle.
 * Out-of-range input is mostly held to the nearest valid value, so many rows sit on or just past a
 * limit.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "core/color_tools.h"
#include "core/text_steps.h"

namespace corvella::core {
namespace {

// Slots count from 1, so indexes 0, 4 and 9 are slots 1, 5 and 10. The rest get a filler colour.
ThemePalette palette_with(Rgb first, Rgb accent1, Rgb last) {
  ThemePalette palette{};
  palette.fill(Rgb{0x80, 0x40, 0x40});
  palette[0] = first;
  palette[4] = accent1;
  palette[9] = last;
  return palette;
}

TEST(ColorTools, theme_choices_take_the_shade_step_of_the_slots_colour) {
  const Rgb middle{0x44, 0x72, 0xC4};
  const Rgb white{255, 255, 255};
  const Rgb black{0, 0, 0};
  struct Case {
    ThemePalette palette;
    ThemeChoice choice;
    float brightness;
  };
  // The same shade number gives a different brightness by base colour: shade 1 is 0.8 on the
  // middle blue, -0.05 on white and 0.5 on black. With black in slots 1 and 10, reading one of
  // those instead of slot 5 would show. Shade 0 leaves the colour as it is.
  const Case cases[] = {
      {palette_with(black, middle, black), {5, 9}, -0.5f},
      {palette_with(black, middle, black), {5, 1}, 0.8f},
      {palette_with(black, middle, black), {5, 0}, 0},
      {palette_with(black, white, black), {5, 1}, -0.05f},
      {palette_with(white, black, white), {5, 1}, 0.5f},
      {palette_with(white, middle, black), {0, 1}, -0.05f},  // below 1: slot 1's colour
      {palette_with(white, middle, black), {14, 1}, 0.5f},   // above 10: slot 10's colour
  };
  for (const Case& c : cases) {
    EXPECT_EQ(theme_choice_brightness(c.palette, c.choice), c.brightness)
        << c.choice.slot << "/" << c.choice.shade;
  }
  EXPECT_FALSE(is_theme_slot(0));
  EXPECT_TRUE(is_theme_slot(1));
  EXPECT_TRUE(is_theme_slot(16));
  EXPECT_FALSE(is_theme_slot(17));
}

TEST(ColorTools, chart_colour_references_map_to_slots) {
  using Kind = ThemeColorRef::Kind;
  struct Case {
    ThemeColorRef ref;
    ThemeColorSlot slot;
  };
  // An accent lands on slot 4 + n with n held to 1 to 6, so accent 3 is slot 7 and accent 9 is
  // slot 10. Plain slots are held to 1 to 10.
  const Case cases[] = {
      {{Kind::text, 0}, 13},  {{Kind::background, 0}, 14}, {{Kind::accent, 0}, 5},
      {{Kind::accent, 3}, 7}, {{Kind::accent, 9}, 10},     {{Kind::slot, 0}, 1},
      {{Kind::slot, 12}, 10}, {{Kind::slot, -4}, 1},       {{Kind::slot, 7}, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(theme_ref_slot(c.ref), c.slot);
}

TEST(ColorTools, the_snap_count_is_told_in_words) {
  EXPECT_EQ(snapped_colors_text(0), "All colors already come from the theme.");
  EXPECT_EQ(snapped_colors_text(1), "Snapped 1 color to the theme.");
  EXPECT_EQ(snapped_colors_text(2), "Snapped 2 colors to the theme.");
  EXPECT_EQ(snapped_colors_text(12), "Snapped 12 colors to the theme.");
}

TEST(TextSteps, margins_step_but_never_below_zero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(stepped_margin(2, -3.6f), 0);
  EXPECT_FLOAT_EQ(stepped_margin(7.2f, -3.6f), 3.6f);
  EXPECT_FLOAT_EQ(stepped_margin(0, 3.6f), 3.6f);
  // NaN in either argument gives 0, so it cannot spread into a shape's margins.
  EXPECT_EQ(stepped_margin(nan, 3.6f), 0);
  EXPECT_EQ(stepped_margin(1, nan), 0);
}

TEST(TextSteps, indent_levels_stay_within_one_to_nine) {
  EXPECT_EQ(shifted_indent_level(9, 1), 9);
  EXPECT_EQ(shifted_indent_level(1, -1), 1);
  EXPECT_EQ(shifted_indent_level(4, 1), 5);
  // Adding 1 in 32 bits would overflow here, which is undefined for signed integers.
  EXPECT_EQ(shifted_indent_level(std::numeric_limits<std::int32_t>::max(), 1), 9);
  // The sum is held, not the starting level: raising 0 to 1 first would give 2.
  EXPECT_EQ(shifted_indent_level(0, 1), 1);
}

TEST(TextSteps, bullets_toggle_off_only_when_the_wanted_kind_shows) {
  struct Case {
    std::int32_t visible;
    std::int32_t type;
    BulletKind wanted;
    bool on;
  };
  // A visible value of -1 means shown, and types 1 and 2 are bullets and numbering. Asking for the
  // other kind therefore switches kinds instead of turning the list off.
  const Case cases[] = {
      {-1, 1, BulletKind::bullets, false},   {-1, 2, BulletKind::bullets, true},
      {-1, 2, BulletKind::numbering, false}, {0, 1, BulletKind::bullets, true},
      {-2, 1, BulletKind::bullets, true},  // mixed counts as not shown
  };
  for (const Case& c : cases)
    EXPECT_EQ(bullets_turn_on(c.visible, c.type, c.wanted), c.on);
}

}  // namespace
}  // namespace corvella::core
