// A master's theme (colours, fonts, the colour picker's palette) and its text styles.
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

#include "core/theme_colors.h"
#include "template/readers.h"

namespace corvella::templates {

namespace {

// Reads a theme into colours, fonts and the picker's palette, and a master's txStyles into text
// levels. The theme has to be read first, because read_text_level resolves font references and
// scheme colour names against the finished record. The order of these slots matters: the first ten
// feed the palette and its note by position, so moving one shifts the palette's columns. Missing
// parts become empty strings or absent values.
constexpr std::array<std::string_view, 12> scheme_slots = {
    "dk1",     "lt1",     "dk2",     "lt2",     "accent1", "accent2",
    "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};

// Only adds "#" and raises a to z, so "4f81bd" becomes "#4F81BD"; the text is not checked to be
// hex.
std::string upper_hex(std::string_view text) {
  std::string out = "#";
  for (char c : text)
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

std::string hex_of(core::Rgb colour) {
  return fmt::format("#{:02X}{:02X}{:02X}", colour.red, colour.green, colour.blue);
}

// Gives none rather than 0 for unreadable text such as "18pt", so the caller can leave its field
// untouched.
std::optional<float> decimal_of(std::string_view text) {
  float value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// srgbClr wins over sysClr, and one without a val gives none without trying sysClr.
std::optional<std::string> theme_color_value(const std::vector<XmlNode>& children) {
  if (const XmlElement* rgb = core::first_xml_child(children, "srgbClr")) {
    auto value = rgb->attribute_value("val");
    if (!value) return std::nullopt;
    return upper_hex(*value);
  }
  if (const XmlElement* sys = core::first_xml_child(children, "sysClr")) {
    auto value = sys->attribute_value("lastClr");
    if (!value) return std::nullopt;
    return upper_hex(*value);
  }
  return std::nullopt;
}

std::string theme_font_typeface(const XmlElement* theme_elements, std::string_view font) {
  if (theme_elements == nullptr) return {};
  const XmlElement* scheme = theme_elements->child("fontScheme");
  const XmlElement* entry = scheme != nullptr ? scheme->child(font) : nullptr;
  const XmlElement* latin = entry != nullptr ? entry->child("latin") : nullptr;
  if (latin == nullptr) return {};
  return std::string(latin->attribute_value("typeface").value_or(""));
}

std::string theme_variants_text(const std::vector<NamedColor>& colors) {
  std::string out;
  // Runs ten times whatever the list's length; a missing or unparsable colour is treated as a
  // default Rgb.
  for (std::size_t i = 0; i < 10; ++i) {
    const core::Rgb colour = i < colors.size()
                                 ? core::parse_hex_color(colors[i].rgb).value_or(core::Rgb{})
                                 : core::Rgb{};
    const std::array<float, 6> steps = core::shade_steps(colour);
    if (i > 0) out += "; ";
    // Step 0 is left out, so five of the six steps are named. The sign picks the word: 0.8 reads
    // "lighter 80%", -0.25 "darker 25%".
    for (std::size_t s = 1; s < 6; ++s) {
      if (s > 1) out += '/';
      const auto percent = static_cast<int>(std::lround(std::fabs(steps[s]) * 100));
      out += fmt::format("{} {}%", steps[s] > 0 ? "lighter" : "darker", percent);
    }
  }
  return out;
}

Theme read_template_theme(const XmlElement& theme_root) {
  Theme theme;
  theme.name = std::string(theme_root.attribute_value("name").value_or(""));
  const XmlElement* elements = theme_root.child("themeElements");
  const XmlElement* scheme = elements != nullptr ? elements->child("clrScheme") : nullptr;
  if (scheme != nullptr)
    theme.color_scheme = std::string(scheme->attribute_value("name").value_or(""));
  // A slot is added even when the scheme lacks it, with an empty rgb. That keeps twelve entries in
  // a fixed order, which the indexing by position below relies on.
  for (std::string_view slot : scheme_slots) {
    NamedColor colour{std::string(slot), {}};
    const XmlElement* entry = scheme != nullptr ? scheme->child(slot) : nullptr;
    if (entry != nullptr) colour.rgb = theme_color_value(entry->children).value_or("");
    theme.colors.push_back(std::move(colour));
  }
  if (const XmlElement* custom = theme_root.child("custClrLst")) {
    for (const XmlElement* entry : custom->child_elements()) {
      if (entry->name != "custClr") continue;
      std::optional<std::string> rgb = theme_color_value(entry->children);
      // Unlike a scheme slot, a custom colour without a value is dropped, since nothing looks
      // these up by position.
      if (!rgb) continue;
      theme.custom_colors.push_back(
          NamedColor{std::string(entry->attribute_value("name").value_or("")), std::move(*rgb)});
    }
  }
  theme.heading_font = theme_font_typeface(elements, "majorFont");
  theme.body_font = theme_font_typeface(elements, "minorFont");

  core::ThemePalette colours{};
  // hlink and folHlink, the last two slots, stay out of the palette.
  for (std::size_t i = 0; i < 10; ++i)
    colours[i] = core::parse_hex_color(theme.colors[i].rgb).value_or(core::Rgb{});
  const std::vector<core::Rgb> grid = core::theme_palette(colours);
  Palette palette(10);
  for (std::size_t row = 0; row < 6; ++row) {
    // The grid runs row by row with ten colours each, while the palette is kept by column: row 2,
    // column 3 is grid[23] and becomes palette[3][2].
    for (std::size_t column = 0; column < 10; ++column)
      palette[column].push_back(hex_of(grid[row * 10 + column]));
  }
  theme.palette =
      Fact<Palette>{std::move(palette), FactOrigin::Computed,
                    std::string(palette_note_opening) + theme_variants_text(theme.colors)};
  return theme;
}

std::optional<TextLevel> read_text_level(const Theme& theme, const ColorMap* color_map,
                                         const std::vector<XmlNode>& style_children, int level) {
  const XmlElement* paragraph =
      core::first_xml_child(style_children, fmt::format("lvl{}pPr", level));
  const XmlElement* run = paragraph != nullptr ? paragraph->child("defRPr") : nullptr;
  // A level without defRPr counts as undefined, even if its paragraph element exists.
  if (run == nullptr) return std::nullopt;
  TextLevel out;
  if (const XmlElement* latin = run->child("latin")) {
    if (auto typeface = latin->attribute_value("typeface")) {
      // "+mj-lt" and "+mn-lt" are references to the theme's heading and body fonts; other names
      // are kept as written.
      if (*typeface == "+mj-lt")
        out.font = theme.heading_font;
      else if (*typeface == "+mn-lt")
        out.font = theme.body_font;
      else
        out.font = std::string(*typeface);
    }
  }
  if (const XmlElement* fill = run->child("solidFill")) {
    const XmlElement* scheme = fill->child("schemeClr");
    if (scheme != nullptr) {
      if (auto value = scheme->attribute_value("val")) {
        // `color` keeps the name as written while the lookup uses the mapped slot: with tx1 mapped
        // to dk1, color is "tx1" and rgb is dk1's value. A name absent from the map is looked up
        // as it is.
        out.color = std::string(*value);
        std::string slot(*value);
        if (color_map != nullptr) {
          if (auto it = color_map->find(slot); it != color_map->end()) slot = it->second;
        }
        for (const NamedColor& colour : theme.colors) {
          if (colour.name == slot) {
            out.rgb = colour.rgb;
            break;
          }
        }
      }
    } else if (std::optional<std::string> direct = theme_color_value(fill->children)) {
      // A direct colour fills both fields; the copy must come before the move empties it.
      out.color = *direct;
      out.rgb = std::move(*direct);
    }
  }
  if (auto size = run->attribute_value("sz")) {
    // Sizes are in hundredths of a point, so "1800" gives 18.
    if (std::optional<float> value = decimal_of(*size)) out.size = *value / 100;
  }
  if (auto bold = run->attribute_value("b")) out.bold = *bold == "true" || *bold == "1";
  return out;
}

TextStyles read_text_styles(const std::vector<XmlNode>& master_children, const Theme& theme,
                            const ColorMap* color_map) {
  TextStyles styles;
  const XmlElement* text_styles = core::first_xml_child(master_children, "txStyles");
  if (text_styles == nullptr) return styles;
  if (const XmlElement* title = text_styles->child("titleStyle"))
    styles.title = read_text_level(theme, color_map, title->children, 1);
  if (const XmlElement* body = text_styles->child("bodyStyle")) {
    for (int level = 1; level <= 5; ++level) {
      std::optional<TextLevel> read = read_text_level(theme, color_map, body->children, level);
      // Stopping at the first gap keeps body[i] equal to level i + 1: with only levels 1 and 3
      // defined, just level 1 is returned.
      if (!read) break;
      styles.body.push_back(std::move(*read));
    }
  }
  return styles;
}

}  // namespace corvella::templates
