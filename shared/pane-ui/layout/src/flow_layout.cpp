// The wrapping flow: lines filled greedily in piece order.
#include "pane_ui/flow_layout.hpp"

#include <algorithm>

namespace pane_ui::layout {

Flow solve_flow(std::span<const FlowPiece> pieces, float width, float spacing, float line_spacing) {
  Flow flow;
  flow.pieces.reserve(pieces.size());
  float x = 0.0f;
  float line_top = 0.0f;
  float line_height = 0.0f;
  bool line_empty = true;
  for (const FlowPiece& piece : pieces) {
    flow.min_width = std::max(flow.min_width, piece.width);
    // The first piece of a line is not tested, so one wider than the flow stands alone without
    // leaving an empty line before it. An exact fit stays: 100 + 12 + 100 in 212.
    if (!line_empty && x + spacing + piece.width > width) {
      line_top += line_height + line_spacing;
      line_height = 0.0f;
      line_empty = true;
      ++flow.lines;
    }
    if (!line_empty) x += spacing;
    if (line_empty) x = 0.0f;
    flow.pieces.push_back({.x = x, .y = line_top, .line = flow.lines});
    x += piece.width;
    line_height = std::max(line_height, piece.height);
    line_empty = false;
  }
  // Until here `flow.lines` counted the wraps and served as the zero-based line index; the last
  // line is added now.
  if (!pieces.empty()) {
    ++flow.lines;
    flow.height = line_top + line_height;
  }
  return flow;
}

}  // namespace pane_ui::layout
