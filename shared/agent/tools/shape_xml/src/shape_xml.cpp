/*
 * Walks a shape's XML depth first and adds typefaces and solid fill colours to the caller's lists.
 * The walk hands a context (fill, line or text) down to each child, and that context labels the
 * colours found there. Colours with luminance or saturation steps go through HSL first, while
 * plain ones keep their written digits. Nothing is cleared between calls, so duplicates are also
 * dropped across shapes that share the lists.
 */
#include "agent/tools/shape_xml.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>

namespace corvella::agent {
namespace {

// Names, links and effects carry no visible font or colour of the shape; list styles and the
// paragraph-end run properties are the template's; a picture's image is not looked into.
constexpr std::string_view skipped_elements[] = {
    "blip",     "style",    "extLst",    "nvSpPr",    "nvPicPr",    "nvCxnSpPr", "nvGraphicFramePr",
    "blipFill", "lstStyle", "effectLst", "effectDag", "endParaRPr",
};

// `ln` is an outline and the other four are the borders of a table cell; solid fills below them
// count as line colours.
constexpr std::string_view line_elements[] = {"ln", "lnL", "lnR", "lnT", "lnB"};

// "a:ln" gives "ln", and a name without a colon comes back whole. The result is a view into `name`
// and must not outlive it.
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::ranges::find(names, name) != names.end();
}

std::optional<std::string_view> attribute(const chart::XmlElement& element, std::string_view name) {
  for (const core::XmlAttribute& a : element.attributes) {
    if (local_name(a.name) == name) return a.value;
  }
  return std::nullopt;
}

// Looks at direct children only, and the first match wins. The pointer refers into `element`,
// which keeps ownership.
const chart::XmlElement* first_child(const chart::XmlElement& element, std::string_view name) {
  for (const chart::XmlNode& node : element.children) {
    const auto* child = std::get_if<chart::XmlElement>(&node);
    if (child != nullptr && local_name(child->name) == name) return child;
  }
  return nullptr;
}

// The value of a luminance or saturation step (lumMod, lumOff, satMod) in 1/100000, as a
// fraction; `otherwise` when the colour has none or it isn't a number.
double colour_step(const chart::XmlElement& colour, std::string_view name, double otherwise) {
  const chart::XmlElement* step = first_child(colour, name);
  std::optional<std::string_view> value = step ? attribute(*step, "val") : std::nullopt;
  if (!value) return otherwise;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
  // Parsing stops at the first character that isn't part of a number, so "75%" would pass as 75
  // without the check on `end`. "75000" gives 0.75.
  if (error != std::errc() || end != value->data() + value->size()) return otherwise;
  return static_cast<double>(number) / 100000;
}

// The colour "RRGGBB" with its HSL lightness l made l * mod + off and its saturation s made
// s * sat, as DrawingML's lumMod, lumOff and satMod show it; none when it isn't six hex digits.
std::optional<std::array<int, 3>> shown_rgb(std::string_view hex, double mod, double off,
                                            double sat) {
  if (hex.size() != 6) return std::nullopt;
  std::array<double, 3> c{};
  for (std::size_t i = 0; i < 3; ++i) {
    unsigned value = 0;
    const char* first = hex.data() + 2 * i;
    const auto [end, error] = std::from_chars(first, first + 2, value, 16);
    // In a pair such as "4G" parsing ends after one digit without an error, so the end position is
    // checked too.
    if (error != std::errc() || end != first + 2) return std::nullopt;
    c[i] = value / 255.0;
  }
  const double high = std::max({c[0], c[1], c[2]}), low = std::min({c[0], c[1], c[2]});
  double hue = 0, saturation = 0;
  const double lightness = (high + low) / 2;
  // For a grey, high equals low and the span is zero; hue and saturation stay 0 and the divisions
  // are skipped.
  if (high > low) {
    const double span = high - low;
    saturation = lightness <= 0.5 ? span / (high + low) : span / (2 - high - low);
    // Hue is counted in sixths of the circle from red at 0, green at 2 and blue at 4. It is
    // negative when red is highest and blue exceeds green; `channel` wraps it.
    if (high == c[0]) {
      hue = (c[1] - c[2]) / span;
    } else if (high == c[1]) {
      hue = 2 + (c[2] - c[0]) / span;
    } else {
      hue = 4 + (c[0] - c[1]) / span;
    }
    hue /= 6;
  }
  saturation = std::clamp(saturation * sat, 0.0, 1.0);
  const double l = std::clamp(lightness * mod + off, 0.0, 1.0);
  // The largest and smallest channel of the new colour. FF0000 with lumMod 50000 has l = 0.25 and
  // saturation 1, so upper is 0.5 and lower 0, which gives 800000.
  const double upper = l <= 0.5 ? l * (1 + saturation) : l + saturation - l * saturation;
  const double lower = 2 * l - upper;
  auto channel = [&](double h) {
    // Brings the hue into 0 to 1, since adding or taking away a third can leave that range.
    h -= std::floor(h);
    double v = lower;
    if (h < 1.0 / 6) {
      v = lower + (upper - lower) * 6 * h;
    } else if (h < 0.5) {
      v = upper;
    } else if (h < 2.0 / 3) {
      v = lower + (upper - lower) * (2.0 / 3 - h) * 6;
    }
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return std::array<int, 3>{channel(hue + 1.0 / 3), channel(hue), channel(hue - 1.0 / 3)};
}

void gather_solid_fill(const chart::XmlElement& fill, ColorContext context,
                       ShapeFontsAndColors& found) {
  const chart::XmlElement* rgb = first_child(fill, "srgbClr");
  // A theme colour has no `srgbClr` child and adds nothing.
  if (rgb == nullptr) return;
  std::optional<std::string_view> value = attribute(*rgb, "val");
  if (!value) return;
  std::string colour = "#";
  const double mod = colour_step(*rgb, "lumMod", 1), off = colour_step(*rgb, "lumOff", 0),
               sat = colour_step(*rgb, "satMod", 1);
  // Without steps the HSL conversion is skipped. A stepped value that isn't six hex digits also
  // gives none here and is then kept as written, in upper case.
  const std::optional<std::array<int, 3>> shown =
      mod != 1 || off != 0 || sat != 1 ? shown_rgb(*value, mod, off, sat) : std::nullopt;
  if (shown) {
    // A stepped colour is the colour it shows, as the presentation program holds it.
    colour += fmt::format("{:02X}{:02X}{:02X}", (*shown)[0], (*shown)[1], (*shown)[2]);
  } else {
    for (char c : *value)
      colour += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::pair<ColorContext, std::string> entry{context, std::move(colour)};
  // The context is part of the comparison: "ff0000" and "FF0000" as fills make one entry, and the
  // same red as text makes a second.
  if (std::ranges::find(found.colors, entry) == found.colors.end())
    found.colors.push_back(std::move(entry));
}

void gather_typeface(const chart::XmlElement& run_properties, ShapeFontsAndColors& found) {
  const chart::XmlElement* latin = first_child(run_properties, "latin");
  if (latin == nullptr) return;
  std::optional<std::string_view> typeface = attribute(*latin, "typeface");
  if (!typeface || typeface->empty() || typeface->starts_with('+')) return;
  if (std::ranges::find(found.fonts, *typeface) == found.fonts.end())
    found.fonts.emplace_back(*typeface);
}

}  // namespace

// Only the children's names are tested, never that of `element` itself, so the caller's context
// has to suit the element passed in.
void walk_shape_tree(const chart::XmlElement& element, ColorContext context,
                     ShapeFontsAndColors& found) {
  for (const chart::XmlNode& node : element.children) {
    const auto* child = std::get_if<chart::XmlElement>(&node);
    if (child == nullptr) continue;
    const std::string_view name = local_name(child->name);
    // Tested before the other names, so the whole subtree is left out.
    if (is_one_of(name, skipped_elements)) continue;
    if (name == "solidFill") {
      gather_solid_fill(*child, context, found);
    } else if (name == "rPr" || name == "defRPr") {
      gather_typeface(*child, found);
      // An `ln` inside run properties switches the context again, so a text outline counts as a
      // line.
      walk_shape_tree(*child, ColorContext::text, found);
    } else if (is_one_of(name, line_elements)) {
      walk_shape_tree(*child, ColorContext::line, found);
    } else {
      // Containers keep the current context. A gradient is entered too, but its stops hold no
      // `solidFill`, so they add nothing.
      walk_shape_tree(*child, context, found);
    }
  }
}

}  // namespace corvella::agent
