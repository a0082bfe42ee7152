/*
 * Computes the boxes of a rows by cols grid, either by cutting one box into pieces or by repeating
 * it at full size. Both ways first ask grid_piece_count whether the grid is allowed, then share
 * grid(), which differs only in the piece size and step it is given.
 */
#include "core/slice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvella::core {
namespace {

// A count of 0 means 1, which also keeps the divisions by cols and rows defined.
std::size_t at_least_one(std::size_t count) {
  return std::max<std::size_t>(count, 1);
}

// Every cell of the grid from the step between neighbours.
std::vector<ShapeBox> grid(const ShapeBox& box, std::size_t rows, std::size_t cols, float width,
                           float height, float step_x, float step_y) {
  std::vector<ShapeBox> pieces;
  pieces.reserve(rows * cols);
  for (std::size_t j = 0; j < rows * cols; ++j) {
    // Row by row: with 3 columns, j = 4 gives row 1, column 1. The division must stay in integers,
    // before the cast.
    const float row = static_cast<float>(j / cols);
    const float column = static_cast<float>(j % cols);
    pieces.push_back(ShapeBox{box.left + column * step_x, box.top + row * step_y, width, height});
  }
  return pieces;
}

}  // namespace

std::optional<std::size_t> grid_piece_count(const GridOptions& options) {
  const std::size_t rows = at_least_one(options.rows);
  const std::size_t cols = at_least_one(options.cols);
  // Dividing first shows an overflow before the product is formed.
  if (rows > std::numeric_limits<std::size_t>::max() / cols) return std::nullopt;
  if (rows * cols > max_grid_pieces) return std::nullopt;
  return rows * cols;
}

BoxesOrNotice slice_pieces(const ShapeBox& box, const GridOptions& options) {
  if (!grid_piece_count(options)) return std::unexpected(too_many_pieces_text);
  const std::size_t rows = at_least_one(options.rows);
  const std::size_t cols = at_least_one(options.cols);
  const float c = static_cast<float>(cols);
  const float r = static_cast<float>(rows);
  // The gaps come off before the split: width 100, 3 columns and gap 5 give (100 - 10) / 3 = 30,
  // and a step of 35.
  const float pw = (box.width - (c - 1) * options.col_gap) / c;
  const float ph = (box.height - (r - 1) * options.row_gap) / r;
  // A NaN or infinite piece would be written as it is; it is as unusable as a tiny one.
  if (!(pw >= 1 && ph >= 1 && std::isfinite(pw) && std::isfinite(ph))) {
    return std::unexpected(slice_too_small_text);
  }
  return grid(box, rows, cols, pw, ph, options.col_gap + pw, options.row_gap + ph);
}

std::vector<ShapeBox> multiply_copies(const ShapeBox& box, const GridOptions& options) {
  // A grid over the limit gives no copies here, where slice_pieces gives a notice.
  if (!grid_piece_count(options)) return {};
  const std::size_t rows = at_least_one(options.rows);
  const std::size_t cols = at_least_one(options.cols);
  return grid(box, rows, cols, box.width, box.height, box.width + options.col_gap,
              box.height + options.row_gap);
}

}  // namespace corvella::core
