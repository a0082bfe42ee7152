#include "agent/tools/template_facts.h"

#include <cmath>

#include "core/ascii.h"

namespace corvella::agent {

json::Value point_json(float points) {
  const double tenths = std::round(static_cast<double>(points) * 10) / 10;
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

json::Value layout_facts(const windows::Layout& layout) {
  json::Value facts = json::Value::object();
  if (layout.content_area) {
    const core::ShapeBox& area = *layout.content_area;
    facts["content_area"] = box_json(area.left, area.top, area.width, area.height);
  } else {
    facts["content_area"] = nullptr;
  }
  facts["guides"] = json::Value::array();
  for (const std::string& guide : layout.guides)
    facts["guides"].push_back(guide);
  facts["decorations"] = json::Value::array();
  for (const json::Value& decoration : layout.decorations)
    facts["decorations"].push_back(decoration);
  return facts;
}

const windows::Layout* find_layout(std::span<const windows::TemplateMaster> masters,
                                   std::string_view layout,
                                   std::optional<std::string_view> master) {
  auto named = [&](const windows::TemplateMaster& in) -> const windows::Layout* {
    for (const windows::Layout& candidate : in.layouts) {
      if (core::equal_ignoring_ascii_case(candidate.name, layout)) return &candidate;
    }
    return nullptr;
  };
  if (master) {
    for (const windows::TemplateMaster& candidate : masters) {
      if (!core::equal_ignoring_ascii_case(candidate.name, *master)) continue;
      if (const windows::Layout* found = named(candidate)) return found;
      break;
    }
  }
  for (const windows::TemplateMaster& candidate : masters) {
    if (const windows::Layout* found = named(candidate)) return found;
  }
  return nullptr;
}

}  // namespace corvella::agent
