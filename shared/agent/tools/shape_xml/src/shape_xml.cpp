#include "agent/tools/shape_xml.h"

#include <algorithm>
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

constexpr std::string_view line_elements[] = {"ln", "lnL", "lnR", "lnT", "lnB"};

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

const chart::XmlElement* first_child(const chart::XmlElement& element, std::string_view name) {
  for (const chart::XmlNode& node : element.children) {
    const auto* child = std::get_if<chart::XmlElement>(&node);
    if (child != nullptr && local_name(child->name) == name) return child;
  }
  return nullptr;
}

void gather_solid_fill(const chart::XmlElement& fill, ColorContext context,
                       ShapeFontsAndColors& found) {
  const chart::XmlElement* rgb = first_child(fill, "srgbClr");
  if (rgb == nullptr) return;
  std::optional<std::string_view> value = attribute(*rgb, "val");
  if (!value) return;
  std::string colour = "#";
  for (char c : *value)
    colour += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  std::pair<ColorContext, std::string> entry{context, std::move(colour)};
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

void walk_shape_tree(const chart::XmlElement& element, ColorContext context,
                     ShapeFontsAndColors& found) {
  for (const chart::XmlNode& node : element.children) {
    const auto* child = std::get_if<chart::XmlElement>(&node);
    if (child == nullptr) continue;
    const std::string_view name = local_name(child->name);
    if (is_one_of(name, skipped_elements)) continue;
    if (name == "solidFill") {
      gather_solid_fill(*child, context, found);
    } else if (name == "rPr" || name == "defRPr") {
      gather_typeface(*child, found);
      walk_shape_tree(*child, ColorContext::text, found);
    } else if (is_one_of(name, line_elements)) {
      walk_shape_tree(*child, ColorContext::line, found);
    } else {
      walk_shape_tree(*child, context, found);
    }
  }
}

}  // namespace corvella::agent
