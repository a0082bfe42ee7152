/*
 * Derives a grid of six shades for ten theme slots and converts between colours, slots, shades and
 * labels. A slot's palette colour selects a list of brightness steps in shade_steps, and
 * apply_brightness applies the chosen step by moving the HSL lightness. Swatches, labels and the
 * nearest-colour search all take their steps from that list, so a change there shifts them
 * together. In the other direction, parse_theme_color reads a label back into a slot and a
 * brightness. Nothing is cached: each call works from the palette it is given.
 */
#include "core/theme_colors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/ascii.h"

namespace corvella::core {
namespace {

constexpr std::string_view slot_names[10] = {
    "Dark 1",   "Light 1",  "Dark 2",   "Light 2",  "Accent 1",
    "Accent 2", "Accent 3", "Accent 4", "Accent 5", "Accent 6",
};
constexpr std::string_view hyperlink_name = "Hyperlink";
constexpr std::string_view followed_hyperlink_name = "Followed hyperlink";

constexpr float one_third = 1.0f / 3.0f;
constexpr float one_sixth = 1.0f / 6.0f;
constexpr float two_thirds = 2.0f / 3.0f;

// For a grey, hue and saturation stay 0 and the hue has no meaning; grey tells it apart from a
// red, whose hue is also 0.
struct Hsl {
  float hue = 0;  // in turns, [0, 1)
  float saturation = 0;
  float lightness = 0;
  bool grey = true;  // max = min
};

Hsl to_hsl(Rgb colour) {
  const float r = static_cast<float>(colour.red) / 255.0f;
  const float g = static_cast<float>(colour.green) / 255.0f;
  const float b = static_cast<float>(colour.blue) / 255.0f;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float delta = max - min;
  Hsl hsl;
  hsl.lightness = 0.5f * (max + min);
  if (delta == 0) return hsl;

  hsl.grey = false;
  // Neither divisor can be 0 here, since max and min differ.
  hsl.saturation = hsl.lightness > 0.5f ? delta / (2.0f - max - min) : delta / (max + min);
  float sixths = 0;
  if (max == r) {
    // Without the added 6, a red leaning to blue would get a negative hue. Channels 1, 0 and 0.5
    // give -0.5 + 6 = 5.5 sixths, a hue of about 0.917.
    sixths = (g - b) / delta + (g < b ? 6.0f : 0.0f);
  } else if (max == g) {
    sixths = (b - r) / delta + 2.0f;
  } else {
    sixths = (r - g) / delta + 4.0f;
  }
  hsl.hue = sixths / 6.0f;
  return hsl;
}

// round(value x 255) clamped to a channel; a NaN gives 0.
std::uint8_t to_channel(float value) {
  float scaled = std::round(value * 255.0f);
  if (!(scaled > 0)) return 0;
  if (scaled > 255) return 255;
  return static_cast<std::uint8_t>(scaled);
}

float hue_channel(float p, float q, float t) {
  // fmod keeps the sign, so a hue less one third can still be negative here; adding a turn brings
  // it into range.
  t = std::fmod(t, 1.0f);
  if (t < 0) t = t + 1.0f;
  if (t < one_sixth) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < two_thirds) return p + (two_thirds - t) * (q - p) * 6.0f;
  return p;
}

// The lightness of the 8-bit channels, as the pickers class colours.
float byte_lightness(Rgb colour) {
  const int min = std::min({colour.red, colour.green, colour.blue});
  const int max = std::max({colour.red, colour.green, colour.blue});
  return static_cast<float>(min + max) * 0.5f / 255.0f;
}

Rgb palette_colour(const ThemePalette& palette, ThemeColorSlot slot) {
  // Slots count from 1 and the palette from 0. A slot outside 1 to 10 takes the nearest end, so 0
  // reads the first entry.
  return palette[static_cast<std::size_t>(std::clamp(slot, 1, 10) - 1)];
}

Rgb grid_colour(const ThemePalette& palette, ThemeColorSlot slot, std::uint32_t shade) {
  Rgb base = palette_colour(palette, slot);
  // The steps depend on the slot's own colour, so the same shade number can lighten one slot and
  // darken another. Shades above 5 count as 5.
  return apply_brightness(base, shade_steps(base)[std::min<std::uint32_t>(shade, 5)]);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::int32_t rgb_number(Rgb colour) {
  // Red is the lowest byte: channels 1, 2, 3 give 1 + 512 + 196608 = 197121.
  return colour.red + 256 * colour.green + 65536 * colour.blue;
}

Rgb rgb_from_number(std::int32_t number) {
  // Unsigned bits make the shifts plain for negative numbers as well; the top byte is dropped, so
  // -1 gives white.
  auto bits = static_cast<std::uint32_t>(number);
  return Rgb{static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
             static_cast<std::uint8_t>((bits >> 16) & 0xFF)};
}

std::optional<Rgb> parse_hex_color(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  // Spaces go first, then every leading '#': " ##ff8000 " is read as 255, 128, 0, but "# ff8000"
  // keeps a space and fails the length test.
  while (!text.empty() && text.front() == '#')
    text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t channels[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    int high = hex_digit(text[2 * i]);
    int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

std::optional<std::string_view> theme_slot_name(ThemeColorSlot slot) {
  if (slot >= 1 && slot <= 10) return slot_names[slot - 1];
  if (slot == 11) return hyperlink_name;
  if (slot == 12) return followed_hyperlink_name;
  // 13 to 16 are second numbers for the first four slots: 13 is "Dark 1" again.
  if (slot >= 13 && slot <= 16) return slot_names[slot - 13];
  return std::nullopt;
}

Rgb apply_brightness(Rgb colour, float brightness) {
  const Hsl hsl = to_hsl(colour);
  // A positive brightness covers that share of the way to white, a negative one of the way to
  // black. Lightness 0.5 becomes 0.7 at 0.4 and 0.375 at -0.25.
  float lightness = brightness >= 0 ? brightness + (1 - brightness) * hsl.lightness
                                    : (brightness + 1) * hsl.lightness;
  lightness = std::clamp(lightness, 0.0f, 1.0f);

  // Without saturation all three channels equal the lightness, so the hue is not needed.
  if (hsl.saturation == 0) {
    std::uint8_t v = to_channel(lightness);
    return Rgb{v, v, v};
  }
  const float s = hsl.saturation;
  // q and p are the highest and lowest channel values; hue_channel picks a point between them for
  // each channel, a third of a turn apart.
  const float q = lightness < 0.5f ? (s + 1) * lightness : s + lightness - s * lightness;
  const float p = 2 * lightness - q;
  return Rgb{to_channel(hue_channel(p, q, hsl.hue + one_third)),
             to_channel(hue_channel(p, q, hsl.hue)),
             to_channel(hue_channel(p, q, hsl.hue - one_third))};
}

// Six brightness steps for a colour, the first 0 for the colour itself. Callers index the result
// with a shade held to 5.
std::array<float, 6> shade_steps(Rgb colour) {
  const int min = std::min({colour.red, colour.green, colour.blue});
  const int max = std::max({colour.red, colour.green, colour.blue});
  // Black can only get lighter and white only darker, so each has a list with a single direction.
  // They are tested before the lightness ranges, which would also take them.
  if (max == 0) return {0, 0.5f, 0.35f, 0.25f, 0.15f, 0.05f};
  if (min == 255) return {0, -0.05f, -0.15f, -0.25f, -0.35f, -0.5f};
  const float lightness = byte_lightness(colour);
  if (lightness < 0.2f) return {0, 0.9f, 0.75f, 0.5f, 0.25f, 0.1f};
  if (lightness > 0.8f) return {0, -0.1f, -0.25f, -0.5f, -0.75f, -0.9f};
  // The middle range goes both ways. Channels 68, 114, 196 have lightness 132 / 255, about 0.52,
  // and get three lighter and two darker steps.
  return {0, 0.8f, 0.6f, 0.4f, -0.25f, -0.5f};
}

// Sixty colours, row by row: index shade * 10 + slot - 1.
std::vector<Rgb> theme_palette(const ThemePalette& palette) {
  std::vector<Rgb> grid;
  grid.reserve(60);
  for (std::uint32_t row = 0; row < 6; ++row) {
    for (ThemeColorSlot slot = 1; slot <= 10; ++slot)
      grid.push_back(grid_colour(palette, slot, row));
  }
  return grid;
}

Paint nearest_theme_color(Rgb colour, const ThemePalette& palette) {
  float best = std::numeric_limits<float>::max();
  Paint answer{1, 0};
  for (std::uint8_t shade = 0; shade < 6; ++shade) {
    for (ThemeColorSlot slot = 1; slot <= 10; ++slot) {
      const Rgb candidate = grid_colour(palette, slot, shade);
      // Red and blue differences are weighted by the mean red of the two colours. As it rises from
      // 0 to 255, the red weight goes from 2 to almost 3 and the blue weight the other way; green
      // stays at 4.
      const float mean_red =
          (static_cast<float>(colour.red) + static_cast<float>(candidate.red)) * 0.5f;
      const float dr = static_cast<float>(colour.red) - static_cast<float>(candidate.red);
      const float dg = static_cast<float>(colour.green) - static_cast<float>(candidate.green);
      const float db = static_cast<float>(colour.blue) - static_cast<float>(candidate.blue);
      const float red_term = (2 + mean_red / 256) * (dr * dr);
      const float green_term = 4 * (dg * dg);
      const float blue_term = (2 + (255 - mean_red) / 256) * (db * db);
      const float distance = blue_term + (green_term + red_term);
      // Strictly less, so on a tie the first candidate stays: the lower shade, then the lower
      // slot.
      if (distance < best) {
        best = distance;
        answer = Paint{slot, shade};
      }
    }
  }
  return answer;
}

// Accepts a colour in two ways: as the base moved by some brightness, or as one with nearly the
// same hue and no clearly higher saturation.
bool matches_theme_shade(Rgb base, Rgb colour) {
  const float base_lightness = byte_lightness(base);
  const float colour_lightness = byte_lightness(colour);
  float x = 0;
  if (colour_lightness >= base_lightness) {
    // The brightness that would take the base to the colour's lightness, the reverse of
    // apply_brightness. From 0.4 to 0.7 it is 0.3 / 0.6 = 0.5; from 0.4 to 0.2 it is -0.5. White
    // and black bases would divide by 0, so they take 0.
    x = base_lightness >= 1 ? 0 : (colour_lightness - base_lightness) / (1 - base_lightness);
  } else {
    x = base_lightness <= 0 ? 0 : colour_lightness / base_lightness - 1;
  }
  const Rgb moved = apply_brightness(base, x);
  // Two units of slack per channel absorb the rounding to 8 bits.
  auto near = [](std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) <= 2; };
  if (near(moved.red, colour.red) && near(moved.green, colour.green) &&
      near(moved.blue, colour.blue)) {
    return true;
  }

  const Hsl b = to_hsl(base);
  const Hsl c = to_hsl(colour);
  // A grey has no hue to compare, so it can match only by the test above.
  if (c.grey) return false;
  const float d = std::fabs(b.hue - c.hue);
  // Hue is a circle: 0.995 and 0.005 lie 0.01 turns apart, 3.6 degrees, not 0.99.
  const float hue_degrees = std::min(d, 1 - d) * 360;
  return c.saturation > 0.04f && b.saturation > 0.15f && c.lightness >= 0.03f &&
         c.lightness <= 0.97f && hue_degrees <= 6 && c.saturation <= b.saturation + 0.03f;
}

bool theme_color_by_name(std::string_view name, ThemeColorSlot slot) {
  std::optional<std::string_view> own = theme_slot_name(slot);
  return own && equal_ignoring_ascii_case(name, *own);
}

// The sign selects the word and the size gives the percentage: slot 5 at -0.25 is "Accent 1,
// darker 25%". At 0 the name stands alone, and a slot without a name gives none.
std::optional<std::string> theme_color_label(ThemeColorSlot slot, float brightness) {
  std::optional<std::string_view> name = theme_slot_name(slot);
  if (!name) return std::nullopt;
  const float percent = std::round(std::fabs(brightness) * 100);
  if (brightness > 0) return fmt::format("{}, lighter {:.0f}%", *name, percent);
  if (brightness < 0) return fmt::format("{}, darker {:.0f}%", *name, percent);
  return std::string(*name);
}

std::string swatch_label(const ThemePalette& palette, ThemeColorSlot slot, std::uint32_t shade) {
  const ThemeColorSlot clamped = std::clamp(slot, 1, 10);
  const float step =
      shade_steps(palette_colour(palette, clamped))[std::min<std::uint32_t>(shade, 5)];
  // A clamped slot has a name, so the empty string is not reached; it only unwraps the optional.
  return theme_color_label(clamped, step).value_or(std::string());
}

float theme_shade_brightness(const ThemePalette& palette, ThemeColorSlot slot,
                             std::uint32_t shade) {
  const ThemeColorSlot clamped = std::clamp(slot, 1, 10);
  return shade_steps(palette_colour(palette, clamped))[std::min<std::uint32_t>(shade, 5)];
}

std::string theme_shade_name(const ThemePalette& palette, ThemeColorSlot slot,
                             std::uint32_t shade) {
  return swatch_label(palette, slot, shade);
}

namespace {

std::string_view trim_blank(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

bool starts_ignoring_ascii_case(std::string_view text, std::string_view word) {
  // The length is tested first, so substr takes exactly as many characters as the word has.
  return text.size() >= word.size() && equal_ignoring_ascii_case(text.substr(0, word.size()), word);
}

}  // namespace

// Reads a slot name or alias, then an optional modifier after the first comma: "Accent 1, darker
// 25%" gives slot 5 and -0.25. A comma with no valid modifier behind it fails the whole text.
std::optional<ThemeColorName> parse_theme_color(std::string_view text) {
  const std::size_t comma = text.find(',');
  const std::string_view name = trim_blank(text.substr(0, comma));
  static constexpr std::pair<std::string_view, ThemeColorSlot> aliases[] = {
      {"text 1", 1}, {"background 1", 2}, {"text 2", 3}, {"background 2", 4}};
  std::optional<ThemeColorSlot> slot;
  for (const auto& [alias, number] : aliases) {
    if (equal_ignoring_ascii_case(name, alias)) {
      slot = number;
      break;
    }
  }
  // Stops at 12 because slots 13 to 16 repeat the names of 1 to 4. An alias found above skips the
  // loop.
  for (ThemeColorSlot s = 1; !slot && s <= 12; ++s) {
    if (theme_color_by_name(name, s)) slot = s;
  }
  if (!slot) return std::nullopt;
  if (comma == std::string_view::npos) return ThemeColorName{*slot, 0};

  std::string_view modifier = trim_blank(text.substr(comma + 1));
  float sign = 0;
  if (starts_ignoring_ascii_case(modifier, "lighter")) {
    sign = 1;
    // No space is required after the word, so "lighter40%" is read as well.
    modifier.remove_prefix(7);
  } else if (starts_ignoring_ascii_case(modifier, "darker")) {
    sign = -1;
    modifier.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  modifier = trim_blank(modifier);
  while (!modifier.empty() && modifier.back() == '%')
    modifier.remove_suffix(1);
  modifier = trim_blank(modifier);
  if (modifier.empty()) return std::nullopt;
  // A plain decimal number: an optional sign, digits with at most one point, an optional exponent.
  std::string digits(modifier);
  // strtof needs terminated text, which a view can't promise. end must reach the last character,
  // or something after the number was left unread.
  char* end = nullptr;
  const float number = std::strtof(digits.c_str(), &end);
  if (end != digits.c_str() + digits.size() || !std::isfinite(number)) return std::nullopt;
  // strtof also reads hexadecimal: "0x10" would pass the test above as 16.
  if (digits.find_first_of("xXnN") != std::string::npos) return std::nullopt;
  // Percent to fraction, held to one full step: "lighter 250%" gives 1.
  return ThemeColorName{*slot, std::clamp(sign * number / 100, -1.0f, 1.0f)};
}

std::vector<ThemeSwatch> theme_swatches(const ThemePalette& palette, std::uint32_t first_row,
                                        std::uint32_t end_row, std::optional<Paint> current) {
  std::vector<ThemeSwatch> swatches;
  // end_row is not included, so equal bounds give an empty list.
  for (std::uint32_t shade = first_row; shade < end_row; ++shade) {
    for (ThemeColorSlot slot = 1; slot <= 10; ++slot) {
      ThemeSwatch swatch;
      swatch.slot = slot;
      swatch.shade = shade;
      swatch.colour = grid_colour(palette, slot, shade);
      swatch.label = swatch_label(palette, slot, shade);
      // With no current paint, no swatch is marked.
      swatch.marked = current && current->theme == slot && current->row == shade;
      swatches.push_back(std::move(swatch));
    }
  }
  return swatches;
}

}  // namespace corvella::core
