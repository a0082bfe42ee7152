// The fonts and exact colours one shape's slide XML sets, for the template check that compares
// them with the template's fonts and colours.
//
// `walk_shape_tree` reads an element tree as `parse_element_tree` (chart/merge.h, over expat)
// gives it and compares element and attribute names by their local names (without prefix),
// exactly. It gathers the typefaces the text's run properties set directly (theme font
// references such as "+mn-lt" are the template's own) and the "#RRGGBB" colours of solid fills,
// lines and text, each as it shows (its luminance and saturation steps applied); theme colours, gradients, shape styles, effects, pictures, list styles and
// paragraph-end properties are not looked into.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "chart/merge.h"

namespace corvella::agent {

// Where a colour was found.
enum class ColorContext : std::uint8_t { fill, line, text };

// What the walk gathers; the caller may pass the same lists for several shapes in turn.
struct ShapeFontsAndColors {
  std::vector<std::string> fonts;  // typeface names, each once, in order of first appearance
  // "#RRGGBB" with upper-case digits, each (context, colour) pair once, in order of appearance
  std::vector<std::pair<ColorContext, std::string>> colors;
  bool operator==(const ShapeFontsAndColors&) const = default;
};

// Appends what it finds under the element's children, starting with `context`.
void walk_shape_tree(const chart::XmlElement& element, ColorContext context,
                     ShapeFontsAndColors& found);

}  // namespace corvella::agent
