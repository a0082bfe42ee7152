/*
 * Checks theme colour arithmetic, naming and parsing against fixed expected values. Colour
 * literals enter through `hex`, and several comparisons leave through `text` so that a failure
 * prints readable hex. The `office` palette is shared input: the grid test pins down its shades,
 * and the nearest-colour and swatch tests rely on the same numbering. Slots count from 1 and
 * shades from 0, which is why index sums subtract one for the slot alone. The ThemeShades tests
 * build a palette of their own to reach the class boundaries.
 */
#include "core/theme_colors.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvella::core {
namespace {

// Unwraps with `value()`, so a mistyped literal throws instead of quietly becoming black; in
// `office` that would happen while globals are initialised, before a test runs.
Rgb hex(std::string_view text) {
  return parse_hex_color(text).value();
}

std::vector<Rgb> hexes(std::initializer_list<std::string_view> texts) {
  std::vector<Rgb> out;
  for (std::string_view t : texts)
    out.push_back(hex(t));
  return out;
}

// Slot n sits at index n - 1: black, white, the second dark and light colours, then six accents.
// Each lightness class of `shade_steps` is therefore present.
const ThemePalette office = {hex("000000"), hex("FFFFFF"), hex("0E2841"), hex("E8E8E8"),
                             hex("1F4E79"), hex("E97132"), hex("196B24"), hex("0F9ED5"),
                             hex("A02B93"), hex("4EA72E")};

std::string text(Rgb c) {
  // '#', six digits and the terminating NUL fill the eight bytes exactly, given channels of at
  // most 255.
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c.red, c.green, c.blue);
  return buffer;
}

TEST(ThemeColours, brightness_moves_lightness_towards_white_or_black) {
  struct Case {
    std::string_view colour;
    float brightness;
    std::string_view expected;
  } cases[] = {
      {"000000", 0.5f, "808080"},  {"FFFFFF", -0.5f, "808080"}, {"FF0000", 0.5f, "FF8080"},
      {"FF0000", -0.5f, "800000"}, {"1F4E79", 1, "FFFFFF"},     {"1F4E79", -1, "000000"},
      {"E97132", 2, "FFFFFF"},     {"E97132", -2, "000000"},    {"E97132", 0, "E97132"},
  };
  // Positive brightness closes that share of the gap to lightness 1; negative brightness scales
  // the lightness down. FF0000 has lightness 0.5: brightness 0.5 makes it 0.75, giving FF8080, and
  // -0.5 makes it 0.25, giving 800000. Values beyond 1 and -1 act like those limits.
  for (const Case& c : cases) {
    EXPECT_EQ(text(apply_brightness(hex(c.colour), c.brightness)), text(hex(c.expected)))
        << c.colour << " " << c.brightness;
  }
  // NaN compares false with both bounds, so ordinary clamping can let it through; it needs a case
  // of its own.
  EXPECT_EQ(apply_brightness(hex("E97132"), std::numeric_limits<float>::quiet_NaN()), Rgb{})
      << "a NaN brightness gives black rather than undefined channels";
}

TEST(ThemeColours, palette_grid_matches_the_pickers_rows) {
  struct Column {
    int slot;
    std::vector<Rgb> rows;
  } columns[] = {
      {6, hexes({"E97132", "FBE3D6", "F6C6AD", "F2AA84", "C04F15", "80350E"})},
      {7, hexes({"196B24", "C2F1C8", "84E291", "47D45A", "13501B", "0C3612"})},
      {3, hexes({"0E2841", "DCEAF7", "A6CAEC", "4E95D9", "215F9A", "163E64"})},
      {1, hexes({"000000", "808080", "595959", "404040", "262626", "0D0D0D"})},
      {2, hexes({"FFFFFF", "F2F2F2", "D9D9D9", "BFBFBF", "A6A6A6", "808080"})},
  };
  const std::vector<Rgb> grid = theme_palette(office);
  // Asserted rather than expected, because the indexing below would run past a shorter vector.
  ASSERT_EQ(grid.size(), 60u);
  for (const Column& column : columns) {
    for (std::size_t row = 0; row < 6; ++row) {
      // The grid is stored row by row, ten slots each: slot 7 in row 3 is 3 * 10 + 7 - 1 = 36. Row
      // 0 holds the theme colours unchanged.
      EXPECT_EQ(text(grid[row * 10 + column.slot - 1]), text(column.rows[row]))
          << "slot " << column.slot << " row " << row;
    }
  }
  // Light 2 (a light colour): begins #E8E8E8, #D1D1D1, #AEAEAE and ends #3A3A3A, #171717.
  const std::size_t light2 = 3;
  EXPECT_EQ(text(grid[0 + light2]), "#E8E8E8");
  // Darkening a grey by 10% scales its channels: 232 * 0.9 = 208.8, rounded to 209, is D1.
  EXPECT_EQ(text(grid[10 + light2]), "#D1D1D1");
  EXPECT_EQ(text(grid[20 + light2]), "#AEAEAE");
  EXPECT_EQ(text(grid[40 + light2]), "#3A3A3A");
  EXPECT_EQ(text(grid[50 + light2]), "#171717");
}

TEST(ThemeColours, shade_steps_class_colours_with_strict_bounds) {
  using Steps = std::array<float, 6>;
  // Pure black and pure white have lists of their own; the other colours here are classed by
  // lightness, (smallest + largest channel) / 510.
  EXPECT_EQ(shade_steps(hex("000000")), (Steps{0, 0.5f, 0.35f, 0.25f, 0.15f, 0.05f}));
  EXPECT_EQ(shade_steps(hex("FFFFFF")), (Steps{0, -0.05f, -0.15f, -0.25f, -0.35f, -0.5f}));
  // 14 + 65 = 79 gives a lightness of about 0.155, below 0.2, so this is a dark colour and its
  // steps only lighten.
  EXPECT_EQ(shade_steps(hex("0E2841")), (Steps{0, 0.9f, 0.75f, 0.5f, 0.25f, 0.1f}));
  // 232 + 232 = 464 gives about 0.91, above 0.8, so this is a light colour and its steps only
  // darken.
  EXPECT_EQ(shade_steps(hex("E8E8E8")), (Steps{0, -0.1f, -0.25f, -0.5f, -0.75f, -0.9f}));
  // Smallest + largest = 102: lightness exactly 0.2 counts as middle.
  EXPECT_EQ(shade_steps(Rgb{2, 50, 100}), (Steps{0, 0.8f, 0.6f, 0.4f, -0.25f, -0.5f}));
}

TEST(ThemeColours, nearest_colour_and_shade_matches) {
  // Black lightened by 50% and white darkened by 50% are both exactly 808080, so only the tie rule
  // decides.
  EXPECT_EQ(nearest_theme_color(hex("808080"), office), (Paint{1, 1}))
      << "slot 2 shade 5 is as near; the lower shade index wins";
  EXPECT_EQ(nearest_theme_color(hex("E97132"), office), (Paint{6, 0}));
  EXPECT_EQ(nearest_theme_color(hex("F6C6AD"), office), (Paint{6, 2}));

  struct Case {
    std::string_view base, colour;
    bool matches;
  } cases[] = {
      {"E97132", "FBE3D6", true},  {"000000", "808080", true}, {"E97132", "808080", false},
      {"E97132", "FF0000", false}, {"E97132", "E87234", true},
  };
  // A match tolerates small channel differences: E87234 is off E97132 by 1, 1 and 2 and still
  // counts. The base's own shades decide, so 808080 matches black but not the orange.
  for (const Case& c : cases) {
    EXPECT_EQ(matches_theme_shade(hex(c.base), hex(c.colour)), c.matches)
        << c.base << " " << c.colour;
  }
}

TEST(ThemeColours, slot_names_and_labels) {
  struct Case {
    std::string_view name;
    ThemeColorSlot slot;
    bool matches;
  } cases[] = {
      {"accent 3", 7, true},
      {"ACCENT 3", 7, true},
      {"Accent 3 ", 7, false},
      {"Dark 1", 13, true},
      {"Followed Hyperlink", 12, true},
      {"Dark 1", 0, false},
      {"Dark 1", 17, false},
      {"Light 2", 4, true},
      {"Light 2", 3, false},
  };
  // Letter case is ignored but spacing is not, hence the refused trailing blank.
  for (const Case& c : cases) {
    EXPECT_EQ(theme_color_by_name(c.name, c.slot), c.matches) << c.name << " " << c.slot;
  }

  struct Label {
    ThemeColorSlot slot;
    float brightness;
    std::optional<std::string> label;
  } labels[] = {
      {5, 0.4f, "Accent 1, lighter 40%"},
      {2, -0.25f, "Light 1, darker 25%"},
      {13, 0, "Dark 1"},
      {5, 0.004f, "Accent 1, lighter 0%"},
      {12, 0, "Followed hyperlink"},
      {14, -0.5f, "Light 1, darker 50%"},
      {15, 0.25f, "Dark 2, lighter 25%"},
      {16, 0.5f, "Light 2, lighter 50%"},
      {10, -0.149f, "Accent 6, darker 15%"},
      {0, 0, std::nullopt},
      {17, 0.5f, std::nullopt},
  };
  // The sign picks the word and the percentage is rounded: -0.149 reads "darker 15%", while 0.004
  // keeps "lighter" although it rounds to 0%. Slots 13 to 16 repeat the names Dark 1, Light 1,
  // Dark 2 and Light 2.
  for (const Label& l : labels)
    EXPECT_EQ(theme_color_label(l.slot, l.brightness), l.label);

  EXPECT_EQ(swatch_label(office, 6, 1), "Accent 2, lighter 80%");
  // Slot 0 becomes 1 and shade 9 becomes 5, black's last step of 0.05.
  EXPECT_EQ(swatch_label(office, 0, 9), "Dark 1, lighter 5%") << "slot and shade are clamped";
}

TEST(ThemeColours, swatches_cover_the_rows_asked_and_mark_the_current_cell) {
  // The two numbers are a half-open range of rows, so 0 to 6 is the whole grid and, further down,
  // 2 to 3 is one row and 4 to 4 none.
  auto swatches = theme_swatches(office, 0, 6, Paint{7, 3});
  ASSERT_EQ(swatches.size(), 60u);
  const std::vector<Rgb> grid = theme_palette(office);
  int marked = 0;
  for (std::size_t i = 0; i < swatches.size(); ++i) {
    EXPECT_EQ(swatches[i].colour, grid[i]);
    EXPECT_EQ(swatches[i].slot, static_cast<int>(i % 10) + 1);
    EXPECT_EQ(swatches[i].shade, i / 10);
    if (swatches[i].marked) ++marked;
  }
  // The count rules out stray marks; the next check fixes the place, row 3 and column 6, which is
  // slot 7.
  EXPECT_EQ(marked, 1);
  EXPECT_TRUE(swatches[3 * 10 + 6].marked);
  EXPECT_EQ(swatches[3 * 10 + 6].label, "Accent 3, lighter 40%");
  EXPECT_EQ(theme_swatches(office, 2, 3, std::nullopt).size(), 10u);
  EXPECT_TRUE(theme_swatches(office, 4, 4, std::nullopt).empty());
}

TEST(ThemeColours, hex_colours_and_rgb_numbers) {
  // Outer blanks go first, then the leading '#' signs, and exactly six hex digits must remain. A
  // blank after the '#' or a sign among the digits is therefore refused.
  EXPECT_EQ(parse_hex_color("  ##0f9ED5\t"), (Rgb{0x0F, 0x9E, 0xD5}));
  for (std::string_view bad : {"", "#", "0F9ED", "0F9ED55", "0F9EDG", "# 0F9ED5", "+F9ED5"}) {
    EXPECT_EQ(parse_hex_color(bad), std::nullopt) << bad;
  }
  // Red is the lowest byte: 255 + 136 * 256 + 0 * 65536 = 35071.
  EXPECT_EQ(rgb_number(Rgb{255, 136, 0}), 35071);
  EXPECT_EQ(rgb_from_number(35071), (Rgb{255, 136, 0}));
}

TEST(ThemeShades, brightness_and_labels_by_colour_class_with_clamped_slot_and_shade) {
  ThemePalette palette{};
  palette.fill(Rgb{2, 50, 100});
  palette[0] = Rgb{0, 0, 0};
  palette[1] = Rgb{255, 255, 255};
  const std::vector<std::string> dark{"Dark 1",
                                      "Dark 1, lighter 50%",
                                      "Dark 1, lighter 35%",
                                      "Dark 1, lighter 25%",
                                      "Dark 1, lighter 15%",
                                      "Dark 1, lighter 5%"};
  const std::vector<std::string> light{"Light 1",
                                       "Light 1, darker 5%",
                                       "Light 1, darker 15%",
                                       "Light 1, darker 25%",
                                       "Light 1, darker 35%",
                                       "Light 1, darker 50%"};
  for (std::uint32_t shade = 0; shade < 6; ++shade) {
    EXPECT_EQ(theme_shade_name(palette, 1, shade), dark[shade]);
    EXPECT_EQ(theme_shade_name(palette, 2, shade), light[shade]);
  }
  EXPECT_EQ(theme_shade_name(palette, 0, 0), "Dark 1");
  // This palette has ten entries, so slot 11 is held to 10 instead of meaning the hyperlink
  // colour.
  EXPECT_EQ(theme_shade_name(palette, 11, 1), "Accent 6, lighter 80%");
  EXPECT_EQ(theme_shade_name(palette, 5, 9), "Accent 1, darker 50%");
  EXPECT_EQ(theme_shade_brightness(palette, 5, 9), -0.5f);
  EXPECT_EQ(theme_shade_brightness(palette, 1, 1), 0.5f);

  // Lightness exactly 0.2 (min + max = 102) and exactly 0.8 (= 408) are middle colours.
  palette[4] = Rgb{0, 51, 102};
  palette[5] = Rgb{153, 200, 255};
  // A first step of 0.8 identifies the middle list; a dark colour would give 0.9 and a light one
  // -0.1.
  EXPECT_EQ(theme_shade_brightness(palette, 5, 1), 0.8f);
  EXPECT_EQ(theme_shade_brightness(palette, 6, 1), 0.8f);
}

TEST(ThemeShades, parse_theme_color_reads_names_aliases_and_modifiers) {
  struct Case {
    const char* text;
    std::optional<ThemeColorName> expected;
  };
  const Case cases[] = {
      {"Accent 1, lighter 40%", ThemeColorName{5, 0.4f}},
      {"text 1", ThemeColorName{1, 0}},
      {"Background 2, darker 25 %", ThemeColorName{4, -0.25f}},
      {"Hyperlink", ThemeColorName{11, 0}},
      {"ACCENT 6, LIGHTER 80%", ThemeColorName{10, 0.8f}},
      {"Accent 1, lighter 150%", ThemeColorName{5, 1}},
      {"Followed hyperlink, darker 10%", ThemeColorName{12, -0.1f}},
      {"  dark 2  ", ThemeColorName{3, 0}},
      {"Accent 1, lighter 40%%", ThemeColorName{5, 0.4f}},
      {"Accent 7", std::nullopt},
      {"Accent 1, darker", std::nullopt},
      {"accent 1, 40%", std::nullopt},
      {"Accent 1,", std::nullopt},
      {"Accent 1, lighter nan%", std::nullopt},
      {"Accent 1, lighter inf", std::nullopt},
      {"Accent 1, lighter 0x10", std::nullopt},
      {"Accent 1, lighter 4 0", std::nullopt},
      {"", std::nullopt},
  };
  // A modifier needs both a direction word and a plain decimal number; the percent sign may be
  // spaced or doubled, and 150% is held to 1. "Text" and "Background" stand for the dark and light
  // slots, so "Background 2" is slot 4.
  for (const Case& c : cases) {
    std::optional<ThemeColorName> got = parse_theme_color(c.text);
    // A mismatch ends the test here, so `c.expected` holds a value wherever the block below reads
    // it.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->slot, c.expected->slot) << c.text;
      EXPECT_FLOAT_EQ(got->brightness, c.expected->brightness) << c.text;
    }
  }
}

}  // namespace
}  // namespace corvella::core
