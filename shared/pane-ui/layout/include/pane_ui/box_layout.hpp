// The box-layout solver of the pane interface: rows and columns of cells, each with a minimum,
// maximum, preferred size and stretch factor, solved over a given size, and the size information a
// box reports to its own parent. Pure arithmetic on floats; no toolkit types.
//
// Space beyond the preferred sizes goes to the cells in proportion to their stretch (equally when
// every stretch is 0), never past a cell's maximum; short of the preferred sizes, cells give way
// towards their minimums in proportion to (preferred - minimum). Start, centre and end alignments
// keep the preferred sizes and place the group in the free space.
#pragma once

#include <limits>
#include <span>
#include <vector>

namespace pane_ui::layout {

// The largest representable length: "no maximum".
inline constexpr float unbounded = std::numeric_limits<float>::max();

// Size information of one cell or one layout along one axis, in logical pixels.
struct Constraint {
  float min = 0.0f;
  float max = unbounded;
  float preferred = 0.0f;
  float min_percent = 0.0f;
  float max_percent = 100.0f;
  float stretch = 0.0f;

  friend bool operator==(const Constraint&, const Constraint&) = default;
};

// A cell whose size is exactly `size`.
Constraint fixed(float size, float stretch = 0.0f);

// A nested item's constraint taken as a cell: minimum and preferred at least 0, maximum at most the
// largest representable size and never below the minimum, percentages within 0..100, stretch
// within 0..1.
Constraint capped(const Constraint& c);

enum class Alignment { stretch, start, center, end };

// One box along its direction: the size it is solved over and what it adds around its cells.
struct Box {
  float size = 0.0f;
  float padding_start = 0.0f;
  float padding_end = 0.0f;
  float spacing = 0.0f;
  Alignment alignment = Alignment::stretch;
};

// Where one cell goes along the box's direction.
struct Slot {
  float position = 0.0f;
  float size = 0.0f;

  friend bool operator==(const Slot&, const Slot&) = default;
};

// Sizes and positions of the cells along the box, in cell order.
std::vector<Slot> solve(std::span<const Constraint> cells, const Box& box);

// Size of one cell across a box of `size` with the given paddings: the space between the
// paddings, bounded into the cell's own minimum and maximum, placed at the start padding.
Slot solve_across(const Constraint& cell, float size, float padding_start, float padding_end);

// What a box reports along its direction: minimums, maximums, preferred sizes (each bounded into
// its own limits) and stretches add up, and padding plus spacing is added to the three sizes. A box
// whose alignment is not stretch reports no maximum.
Constraint combine_along(std::span<const Constraint> cells, float padding, float spacing,
                         Alignment alignment);

// What a box reports across its direction: the largest minimum, the smallest maximum (raised to
// that minimum), the largest preferred bounded into the two and the smallest stretch, with the
// padding across added to the three sizes.
Constraint combine_across(std::span<const Constraint> cells, float padding);

}  // namespace pane_ui::layout
