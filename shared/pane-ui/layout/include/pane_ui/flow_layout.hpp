// The wrapping flow of the pane interface: pieces of fixed size laid out left to right, `spacing`
// apart, a piece that does not fit the rest of the line starting a new line `line_spacing` below
// the tallest piece of the line before. A piece is never broken. Pure arithmetic on floats; no
// toolkit types. (Qt Quick's own Flow has one spacing for both directions.)
#pragma once

#include <span>
#include <vector>

namespace pane_ui::layout {

struct FlowPiece {
  float width = 0.0f;
  float height = 0.0f;
};

struct FlowPlacement {
  float x = 0.0f;
  float y = 0.0f;
  int line = 0;

  friend bool operator==(const FlowPlacement&, const FlowPlacement&) = default;
};

struct Flow {
  std::vector<FlowPlacement> pieces;
  // The height the pieces take at that width (0 without pieces), and the widest piece: the
  // narrowest width at which no piece reaches past the edge.
  float height = 0.0f;
  float min_width = 0.0f;
  int lines = 0;
};

// The pieces placed in order across `width`. The first piece of a line always goes on it, so a
// piece wider than the flow stands on a line of its own.
Flow solve_flow(std::span<const FlowPiece> pieces, float width, float spacing, float line_spacing);

}  // namespace pane_ui::layout
