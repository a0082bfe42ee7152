// A deck as the template check reads it: every slide of the presentation's slide list with its
// layout's place in the template index and its shapes, each shape with its box in slide
// coordinates (group transforms applied), its placeholder, and the fonts and colours its XML sets
// explicitly.
//
//   TemplateIndexCache cache;
//   TemplateRead<CheckDeck> deck = read_deck_for_check("deck.pptx", cache);
//   for (const CheckSlide& slide : deck->slides) ... slide.shapes[0].box ...
//
// The deck is read from its saved file, never from the presentation program's objects. Parts are
// parsed one at a time; a slide's element tree is dropped once its shapes are recorded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/tool_command.h"
#include "template/index_cache.h"
#include "template/package.h"
#include "template/template_index.h"

namespace corvella::templates {

using core::ColorTarget;

struct ShapePlaceholder {
  std::string type;  // "obj" when the package names none
  std::uint32_t index = 0;
  bool operator==(const ShapePlaceholder&) const = default;
};

struct CheckShape {
  std::string kind;  // "shape", "picture", "group", "line", "table", "chart", ...
  std::string name;
  std::uint32_t id = 0;
  std::optional<ShapePlaceholder> placeholder;
  std::optional<Frame> box;          // points, slide coordinates
  std::vector<CheckShape> children;  // a group's members, in slide coordinates
  std::vector<std::string> fonts;
  std::vector<std::pair<ColorTarget, std::string>> colors;  // "#RRGGBB"
  bool operator==(const CheckShape&) const = default;
};

// A slide's layout: the master's place in `masters` and the layout's in its `layouts`.
struct LayoutPlace {
  std::size_t master = 0;
  std::size_t layout = 0;
  bool operator==(const LayoutPlace&) const = default;
};

struct CheckSlide {
  std::uint64_t number = 0;  // 1-based over the slides taken
  std::uint32_t id = 0;
  bool hidden = false;
  std::optional<LayoutPlace> layout;
  std::vector<CheckShape> shapes;
  bool operator==(const CheckSlide&) const = default;
};

struct CheckDeck {
  std::string file;
  SharedTemplateIndex index;
  std::vector<CheckSlide> slides;
};

// One group level as the walk carries it down: where the group sits in its container and the
// rectangle its children are laid out in.
struct GroupTransform {
  float offset_x = 0, offset_y = 0;
  float extent_width = 0, extent_height = 0;
  float child_offset_x = 0, child_offset_y = 0;
  float child_extent_width = 0, child_extent_height = 0;
  bool operator==(const GroupTransform&) const = default;
};

// The deck file's slides and template index, or the first failure.
TemplateRead<CheckDeck> read_deck_for_check(const std::filesystem::path& deck,
                                            TemplateIndexCache& cache);

// The shapes among the parent's children (a shape tree or a group), inside the groups of
// `groups`, outermost first. Cannot fail: what is missing takes its default.
std::vector<CheckShape> walk_shape_xml(const XmlElement& parent,
                                       const std::vector<GroupTransform>& groups);

// An attribute read as an unsigned 32-bit number: an optional "+" and decimal digits only.
std::optional<std::uint32_t> read_u32_attribute(std::string_view text);

}  // namespace corvella::templates
