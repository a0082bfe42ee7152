/*
 * Turns layout geometry and contents into JSON facts, and finds a layout by name among several
 * masters. layout_facts builds on box_json and point_json, so positions and sizes share one
 * rounding to a tenth of a point. find_layout returns a pointer into the caller's masters, valid
 * only as long as they are, or null when no master has the layout.
 */
#include "agent/tools/template_facts.h"

#include <fmt/format.h>

#include <cmath>

#include "core/ascii.h"

namespace corvella::agent {

json::Value point_json(float points) {
  // Widening to double before rounding keeps float noise out of the text: 12.3f widens to about
  // 12.30000019, becomes 123 tenths and comes out as 12.3.
  const double tenths = std::round(static_cast<double>(points) * 10) / 10;
  // JSON has no NaN or infinity, so either becomes null.
  if (!std::isfinite(tenths)) return nullptr;
  return tenths;
}

json::Value box_json(float left, float top, float width, float height) {
  json::Value box = json::Value::object();
  box["left"] = point_json(left);
  box["top"] = point_json(top);
  box["width"] = point_json(width);
  box["height"] = point_json(height);
  return box;
}

json::Value layout_facts(const templates::Layout& layout) {
  json::Value facts = json::Value::object();
  if (layout.content_area) {
    const templates::Frame& area = layout.content_area->value;
    facts["content_area"] = box_json(area.left, area.top, area.width, area.height);
  } else {
    facts["content_area"] = nullptr;
  }
  facts["guides"] = json::Value::array();
  for (const templates::Guide& guide : layout.guides) {
    const char* word =
        guide.orientation == templates::Orientation::Horizontal ? "Horizontal" : "Vertical";
    facts["guides"].push_back(fmt::format("{} {}", word, json::write(point_json(guide.position))));
  }
  facts["decorations"] = json::Value::array();
  for (const templates::Decoration& decoration : layout.decorations)
    facts["decorations"].push_back(decoration.name);
  return facts;
}

const templates::Layout* find_layout(std::span<const templates::Master> masters,
                                     std::string_view layout,
                                     std::optional<std::string_view> master,
                                     std::int32_t master_place) {
  auto named = [&](const templates::Master& in) -> const templates::Layout* {
    for (const templates::Layout& candidate : in.layouts) {
      if (core::equal_ignoring_ascii_case(candidate.name, layout)) return &candidate;
    }
    return nullptr;
  };
  // Masters may share a name (every master of some decks is "Office Theme"): the slide's own
  // master, by its place, comes first.
  if (master_place >= 1 && static_cast<std::size_t>(master_place) <= masters.size()) {
    // Places count from 1, so place 1 is masters[0]; a place out of range falls through to the
    // searches by name.
    const templates::Master& own = masters[static_cast<std::size_t>(master_place - 1)];
    if (!master || core::equal_ignoring_ascii_case(own.name, *master)) {
      if (const templates::Layout* found = named(own)) return found;
    }
  }
  if (master) {
    for (const templates::Master& candidate : masters) {
      if (!core::equal_ignoring_ascii_case(candidate.name, *master)) continue;
      if (const templates::Layout* found = named(candidate)) return found;
      // Only the first master of that name is searched here; the loop below covers the others.
      break;
    }
  }
  for (const templates::Master& candidate : masters) {
    if (const templates::Layout* found = named(candidate)) return found;
  }
  return nullptr;
}

}  // namespace corvella::agent
