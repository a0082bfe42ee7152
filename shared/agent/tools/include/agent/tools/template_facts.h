// What the agents' answers say about the deck's template: a box in points as JSON, the facts of
// a layout, and finding a slide's layout among the template's masters.
//
// Boxes are rounded the way every tool answer rounds points: widened to double precision, to a
// tenth, halves away from zero, null when not finite.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "json/json.h"
#include "template/template_index.h"

namespace corvella::agent {

// A point value as the answers write it: to a tenth, halves away from zero; null when not finite.
json::Value point_json(float points);

// {"left", "top", "width", "height"} in that order, each as `point_json` writes it.
json::Value box_json(float left, float top, float width, float height);

// {"content_area": the content area's `box_json` or null, "guides": one text per guide, its
// orientation and position ("Vertical 480.0"), "decorations": the decorations' names}.
json::Value layout_facts(const templates::Layout& layout);

// The first layout named `layout` in the master at `master_place` (from 1, template order) when
// that master is named `master` (or no name is given); else in the first master named `master`;
// without a master name, or when no master of that name has it, the first layout of any master
// with that name. Names compare with ASCII letters folded to lower case, every other character
// exactly. Nothing when no layout has the name.
const templates::Layout* find_layout(std::span<const templates::Master> masters,
                                     std::string_view layout,
                                     std::optional<std::string_view> master = std::nullopt,
                                     std::int32_t master_place = 0);

}  // namespace corvella::agent
