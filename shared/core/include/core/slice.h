// Slice and multiply: the boxes one shape is cut into (rows x columns pieces covering its box,
// gaps between them) or copied into (copies of its size spreading right and down from it).
//
// Pieces are listed row by row, each row left to right; the first piece is the shape's own place.
// The counts come from command text, so the number of pieces is bounded before anything is
// planned: a grid whose product overflows or exceeds `max_grid_pieces` is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/tool_command.h"

namespace corvella::core {

inline constexpr std::size_t max_grid_pieces = 1000;

// rows x cols, a count of 0 taken as 1; none when the product overflows or exceeds the cap.
std::optional<std::size_t> grid_piece_count(const GridOptions& options);

// The pieces of a shape cut into the grid, or the notice when a piece would be narrower or lower
// than 1 point (or of no finite size). Arithmetic in 32-bit floats:
// pw = (width - (C - 1) x col_gap) / C, piece (r, c) at left + c x (col_gap + pw).
BoxesOrNotice slice_pieces(const ShapeBox& box, const GridOptions& options);

// The copies of a shape on the grid: copy (r, c) at left + c x (width + col_gap), top +
// r x (height + row_gap), of the shape's own size.
std::vector<ShapeBox> multiply_copies(const ShapeBox& box, const GridOptions& options);

inline constexpr std::string_view slice_too_small_text =
    "The shape is too small for that many pieces with this spacing.";
inline constexpr std::string_view too_many_pieces_text =
    "That is too many pieces: use at most 1000 per shape.";

}  // namespace corvella::core
