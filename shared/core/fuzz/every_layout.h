// Every pure layout of the slide tools, run over some boxes with the options one command string
// gives: the check, shared by the tool-command fuzz entry and the layout property test, that no
// command an agent writes makes a tool compute a box (or a rotation, an adjustment, a margin)
// that is not a finite number.
#pragma once

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/arrange.h"
#include "core/chain.h"
#include "core/geometry.h"
#include "core/slice.h"
#include "core/text_steps.h"
#include "core/tool_command.h"

namespace corvella::core::checks {

// The name of the first layout that computed a value that is not finite, or "" when none did.
// The boxes are what the program could hold: finite, within its range.
inline std::string first_non_finite_layout(const ToolCommand& command,
                                           std::span<const ShapeBox> boxes) {
  const ShapeBox slide{0, 0, 960, 540};
  const auto finite = [](const BoxesOrNotice& result) { return !result || all_finite(*result); };
  const Edge edges[] = {Edge::left, Edge::right, Edge::top, Edge::bottom};
  for (Edge edge : edges) {
    if (!finite(dock_boxes(boxes, command.gap, edge))) return "dock";
    if (!finite(stretch_boxes(boxes, slide, edge))) return "stretch";
    if (!finite(extend_boxes(boxes, command.gap, edge))) return "extend";
  }
  for (Axis axis : {Axis::horizontal, Axis::vertical}) {
    if (!finite(stack_boxes(boxes, command.gap, axis))) return "stack";
    if (!finite(distribute_boxes(boxes, axis))) return "distribute";
  }
  for (float f : {0.0f, 1.0f}) {
    if (!finite(center_boxes_on_corner(boxes, slide, f, 1 - f))) return "centre";
  }
  if (!finite(matrix_boxes(boxes, matrix_options(command)))) return "matrix";

  const GridOptions grid = grid_options(command);
  if (grid_piece_count(grid)) {
    for (const ShapeBox& box : boxes) {
      if (!finite(slice_pieces(box, grid))) return "slice";
      if (!all_finite(multiply_copies(box, grid))) return "multiply";
    }
  }

  if (PlacedOrNotice placed = arrange_in_circle(boxes, circle_options(command))) {
    for (const PlacedBox& p : *placed) {
      if (!all_finite({&p.box, 1}) || (p.rotation && !std::isfinite(*p.rotation))) {
        return "circle";
      }
    }
  }

  std::vector<ChainLink> links;
  for (std::size_t i = 0; i < boxes.size(); ++i)
    links.push_back({boxes[i], i % 2 == 0});
  for (const ChainPlacement& p : chain_layout(links, chain_options(command))) {
    if (!all_finite({&p.box, 1}, {&p.adjustment, 1})) return "chain";
  }

  const MarginOptions margins = margin_options(command);
  for (const std::optional<float>& m : {margins.left, margins.right, margins.top, margins.bottom}) {
    if (m && !std::isfinite(*m)) return "margins";
  }
  const float step = std::copysign(3.6f, step_by(command));
  if (!std::isfinite(stepped_margin(7.2f, step))) return "margin step";
  return "";
}

}  // namespace corvella::core::checks
