// The template model of a deck as the agents' tools read it: its masters in template order, each
// with its layouts, each layout with its placeholders in layout order and the facts an agent is
// told about it (its content area, guides and decorations).
//
// The deck host's `current_deck_template` hands it out; the agents' slide answer matches a
// slide's placeholders against it. The slide library reads the slide size, each master's theme
// (name, fonts, colours) and the layouts' part names: they name a template's styles file and the
// layout a component is built on. The reader that fills it from the deck's template is the
// templates' own; until it lands the deck host gives no template, and these records stay the
// least that the slide answer and the library read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "json/json.h"

namespace corvella::windows {

struct LayoutPlaceholder {
  std::string type;  // the `type` of its slide XML element as written; "" when absent
  std::string name;
  std::optional<core::ShapeBox> box;  // points
  bool operator==(const LayoutPlaceholder&) const = default;
};

struct Layout {
  std::string name;
  std::optional<std::string> kind;  // the layout type, such as "titleOnly"
  std::vector<LayoutPlaceholder> placeholders;
  std::optional<core::ShapeBox> content_area;
  std::vector<std::string> guides;       // one text per guide
  std::vector<json::Value> decorations;  // one entry per decoration
  // The layout part's path in the package ("ppt/slideLayouts/slideLayout6.xml"), which names the
  // layout to the Python runner.
  std::string part_name;
  bool operator==(const Layout&) const = default;
};

// A master's theme: its name, its two fonts and its colour entries in slot order (Dark 1, Light 1,
// Dark 2, Light 2, Accent 1 to 6, Hyperlink, Followed hyperlink), each as written ("#1F4E79").
struct Theme {
  std::string name;
  std::string heading_font;
  std::string body_font;
  std::vector<std::string> colors;
  bool operator==(const Theme&) const = default;
};

struct TemplateMaster {
  std::string name;
  std::vector<Layout> layouts;
  Theme theme;
  bool operator==(const TemplateMaster&) const = default;
};

// The slide size in points.
struct Size {
  float width = 0;
  float height = 0;
  bool operator==(const Size&) const = default;
};

struct TemplateIndex {
  std::vector<TemplateMaster> masters;
  Size slide_size;
  bool operator==(const TemplateIndex&) const = default;
};

}  // namespace corvella::windows
