/*
 * Computes new positions and sizes for selected boxes: beside a reference, stretched, stacked,
 * centred on a point, spread evenly or in a grid. Each tool changes a copy and returns the boxes
 * in input order, or a notice when too few are given. A tool that needs a reference takes the last
 * box, or the slide when a lone box is stretched or centred. For the grid, matrix_option_refusal
 * checks the command, matrix_options reads it and matrix_boxes lays out the rows that matrix_grid
 * picks.
 */
#include "core/arrange.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace corvella::core {
namespace {

constexpr float largest_float = std::numeric_limits<float>::max();  // 3.4028235e38

bool on_x(Edge edge) {
  return edge == Edge::left || edge == Edge::right;
}

float& position(ShapeBox& box, bool x) {
  return x ? box.left : box.top;
}
float position(const ShapeBox& box, bool x) {
  return x ? box.left : box.top;
}
float size(const ShapeBox& box, bool x) {
  return x ? box.width : box.height;
}

BoxKey axis_key(bool x) {
  return x ? BoxKey::left : BoxKey::top;
}

// Moves the chosen edge of the box onto the line u while the opposite edge stays; a box that
// would get no size or turn inside out (d 0, negative or NaN) is left alone.
void stretch_edge(ShapeBox& box, Edge edge, float u) {
  switch (edge) {
    case Edge::left: {
      // d is the new width, measured from the fixed right edge before left changes. Left 10, width
      // 30 and u 25 give d 15, so the box then runs from 25 to 40.
      float d = box.left + box.width - u;
      if (d > 0) {
        box.width = d;
        box.left = u;
      }
      return;
    }
    case Edge::right: {
      float d = u - box.left;
      if (d > 0) box.width = d;
      return;
    }
    case Edge::top: {
      float d = box.top + box.height - u;
      if (d > 0) {
        box.height = d;
        box.top = u;
      }
      return;
    }
    case Edge::bottom: {
      float d = u - box.top;
      if (d > 0) box.height = d;
      return;
    }
  }
}

// The line of the reference's own edge (the stretch rule).
float edge_line(const ShapeBox& reference, Edge edge) {
  switch (edge) {
    case Edge::left:
      return reference.left;
    case Edge::right:
      return reference.left + reference.width;
    case Edge::top:
      return reference.top;
    case Edge::bottom:
      return reference.top + reference.height;
  }
  return reference.left;
}

// A cell alignment, 0 (start) to 2 (end): 1 when missing, not a number or NaN; anything
// beyond the ends, infinities included, held to them.
float alignment(std::string_view text) {
  std::optional<float> number = parse_number(text);
  // The NaN test comes before std::clamp, which needs an ordered value.
  if (!number || std::isnan(*number)) return 1;
  return std::clamp(*number, 0.0f, 2.0f);
}

// Rows found from the boxes' positions: in order of vertical centre, a box joins the row last
// started when its centre lies above the row's highest bottom edge; each row then runs left to
// right.
std::vector<std::vector<std::size_t>> rows_from_positions(std::span<const ShapeBox> boxes) {
  std::vector<std::vector<std::size_t>> rows;
  float row_bottom = largest_float;
  for (std::size_t index : order_boxes(boxes, BoxKey::vertical_centre)) {
    const ShapeBox& box = boxes[index];
    float centre = box.top + box.height * 0.5f;
    // row_bottom is the smallest bottom edge in the current row. After a box of top 0 and height
    // 20, a centre at 25 starts a new row and one at 12 joins. A NaN centre starts a row too.
    if (rows.empty() || !(centre < row_bottom)) {
      rows.emplace_back();
      row_bottom = largest_float;
    }
    rows.back().push_back(index);
    float bottom = box.top + box.height;
    if (bottom < row_bottom) row_bottom = bottom;
  }

  for (std::vector<std::size_t>& row : rows) {
    std::vector<ShapeBox> row_boxes;
    row_boxes.reserve(row.size());
    for (std::size_t index : row)
      row_boxes.push_back(boxes[index]);
    // order_boxes numbers the boxes within this row, so its results are mapped back through an
    // unchanged copy: joined {4, 2} with by_left {1, 0} gives {2, 4}.
    const std::vector<std::size_t> joined = row;
    std::vector<std::size_t> by_left = order_boxes(row_boxes, BoxKey::left);
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = joined[by_left[i]];
  }
  return rows;
}

}  // namespace

BoxesOrNotice dock_boxes(std::span<const ShapeBox> boxes, float gap, Edge edge) {
  if (boxes.size() < 2) return std::unexpected(dock_notice_text);
  const bool x = on_x(edge);
  const bool towards_start = edge == Edge::left || edge == Edge::top;
  const ShapeBox reference = boxes.back();

  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  // The reference is the last box, so leaving it out keeps the remaining indexes valid for result.
  std::vector<std::size_t> order = order_boxes(boxes.first(boxes.size() - 1), axis_key(x));
  // Placed from the reference outwards, so the nearest shape goes first and the others keep
  // their order along the axis.
  if (towards_start) std::ranges::reverse(order);

  // The cursor is the edge the next box must touch. Docking left to a reference at 100 with gap 10
  // starts it at 90: a box 30 wide goes to 60, the cursor moves to 50, and a box 20 wide goes to
  // 30.
  float cursor = towards_start ? position(reference, x) - gap
                               : position(reference, x) + size(reference, x) + gap;
  for (std::size_t index : order) {
    ShapeBox& box = result[index];
    if (towards_start) {
      position(box, x) = cursor - size(box, x);
      cursor = cursor - (size(box, x) + gap);
    } else {
      position(box, x) = cursor;
      cursor = cursor + (size(box, x) + gap);
    }
  }
  return result;
}

BoxesOrNotice stretch_boxes(std::span<const ShapeBox> boxes, const ShapeBox& slide, Edge edge) {
  if (boxes.empty()) return std::unexpected(select_one_or_more_text);
  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  if (boxes.size() == 1) {
    stretch_edge(result[0], edge, edge_line(slide, edge));
    return result;
  }
  const float u = edge_line(boxes.back(), edge);
  for (std::size_t i = 0; i + 1 < result.size(); ++i)
    stretch_edge(result[i], edge, u);
  return result;
}

// Pulls the chosen edge to the opposite side of the reference, short of it by the gap. For the
// left edge, a reference at 100 with width 50 and gap 10 gives u 160, so a box at 200 with width
// 40 becomes 160 with width 80.
BoxesOrNotice extend_boxes(std::span<const ShapeBox> boxes, float gap, Edge edge) {
  if (boxes.size() < 2) return std::unexpected(extend_notice_text);
  const ShapeBox& r = boxes.back();
  float u = 0;
  switch (edge) {
    case Edge::left:
      u = r.left + r.width + gap;
      break;
    case Edge::right:
      u = r.left - gap;
      break;
    case Edge::top:
      u = r.top + r.height + gap;
      break;
    case Edge::bottom:
      u = r.top - gap;
      break;
  }
  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  for (std::size_t i = 0; i + 1 < result.size(); ++i)
    stretch_edge(result[i], edge, u);
  return result;
}

BoxesOrNotice stack_boxes(std::span<const ShapeBox> boxes, float gap, Axis axis) {
  if (boxes.size() < 2) return std::unexpected(stack_notice_text);
  const bool x = axis == Axis::horizontal;
  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  std::vector<std::size_t> order = order_boxes(boxes, axis_key(x));
  // The box that starts first on the axis keeps its place, whatever its input order. From 10, with
  // sizes 20 and 30 and gap 5, the next two go to 35 and 70.
  float cursor = position(boxes[order.front()], x);
  for (std::size_t index : order) {
    ShapeBox& box = result[index];
    position(box, x) = cursor;
    cursor = cursor + (size(box, x) + gap);
  }
  return result;
}

BoxesOrNotice center_boxes_on_corner(std::span<const ShapeBox> boxes, const ShapeBox& slide,
                                     float fx, float fy) {
  if (boxes.empty()) return std::unexpected(select_one_or_more_text);
  const bool single = boxes.size() == 1;
  const ShapeBox q = single ? slide : boxes.back();
  // fx and fy are fractions of the reference's size, from 0 at its left or top edge to 1 at the
  // far one. With left 100, width 200 and fx 1, a box 40 wide is centred on 300, at left 280.
  const float px = q.left + q.width * fx;
  const float py = q.top + q.height * fy;

  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  const std::size_t moved = single ? 1 : result.size() - 1;
  for (std::size_t i = 0; i < moved; ++i) {
    result[i].left = px - result[i].width * 0.5f;
    result[i].top = py - result[i].height * 0.5f;
  }
  return result;
}

BoxesOrNotice distribute_boxes(std::span<const ShapeBox> boxes, Axis axis) {
  if (boxes.size() < 3) return std::unexpected(distribute_notice_text);
  const bool x = axis == Axis::horizontal;
  std::vector<std::size_t> order = order_boxes(boxes, axis_key(x));
  const ShapeBox& first = boxes[order.front()];
  const ShapeBox& last = boxes[order.back()];

  // Negative zero leaves each addend unchanged, even a negative zero, which a start of 0.0f would
  // turn positive.
  float total = -0.0f;
  for (const ShapeBox& box : boxes)
    total = total + size(box, x);
  // The span ends with the box that starts last, even if another reaches further. Boxes 20 wide at
  // 0, 30 and 90 give span 110, total 60 and gap 25, hence 0, 45 and 90. When the boxes do not
  // fit, the gap is negative and they overlap.
  const float span = (size(last, x) + position(last, x)) - position(first, x);
  const float gap = (span - total) / static_cast<float>(boxes.size() - 1);

  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  float cursor = position(first, x);
  for (std::size_t index : order) {
    ShapeBox& box = result[index];
    position(box, x) = cursor;
    cursor = cursor + (size(box, x) + gap);
  }
  return result;
}

// Reads without refusing: a gap that yields no number falls back on the command's own, and with
// neither rows nor cols the grid follows the boxes' positions.
MatrixOptions matrix_options(const ToolCommand& command) {
  MatrixOptions options;
  options.rows = count_number(query_value(command, "rows"));
  options.cols = count_number(query_value(command, "cols"));
  options.row_gap = points_number(query_value(command, "rgap")).value_or(command.gap);
  options.col_gap = points_number(query_value(command, "cgap")).value_or(command.gap);
  options.equal = query_value(command, "equal") == "1";
  options.halign = alignment(query_value(command, "halign"));
  options.valign = alignment(query_value(command, "valign"));
  return options;
}

// Returns the first reason to refuse, or nothing. Unknown keys come first, then repeated ones,
// then values; an empty value counts as not given.
std::optional<std::string> matrix_option_refusal(const ToolCommand& command) {
  constexpr std::string_view keys[] = {"rows", "cols", "rgap", "cgap", "equal", "halign", "valign"};
  for (const auto& [key, value] : command.pairs) {
    if (std::ranges::find(keys, std::string_view(key)) == std::end(keys))
      return fmt::format("The matrix takes no option {}; nothing was arranged.", key);
  }
  for (std::string_view key : keys) {
    const auto given =
        std::ranges::count_if(command.pairs, [&](const auto& p) { return p.first == key; });
    if (given > 1) return fmt::format("{} is given {} times; nothing was arranged.", key, given);
  }
  for (const auto& [key, noun] : {std::pair{"rows", "rows"}, std::pair{"cols", "columns"}}) {
    const std::string_view value = query_value(command, key);
    if (value.empty()) continue;
    // The digit test rejects signs, blanks and decimal points, so +3 and 2.5 are refused, as is
    // 00012 for its length.
    const bool digits = value.size() <= 4 &&
                        std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; });
    const std::optional<std::size_t> count = digits ? count_number(value) : std::nullopt;
    if (count && *count <= max_matrix_count) continue;
    return fmt::format(
        "The number of {} must be a whole number from 1 to {}; nothing was arranged.", noun,
        max_matrix_count);
  }
  // A number that is not finite takes the default or the range's end, as the other tools do.
  for (const auto& [key, noun] : {std::pair{"rgap", "row gap"}, std::pair{"cgap", "column gap"}}) {
    const std::string_view value = query_value(command, key);
    const std::optional<float> gap = value.empty() ? std::nullopt : parse_number(value);
    if (value.empty() || (gap && !(*gap < 0))) continue;
    return fmt::format("The {} must be a number of points, 0 or more; nothing was arranged.", noun);
  }
  // An alignment is one of its three numbers, read whole (not rounded to the nearest float) and
  // never a number that is not finite.
  for (const auto& [key, words] : {std::pair{"halign", "0 (left), 1 (centre) or 2 (right)"},
                                   std::pair{"valign", "0 (top), 1 (middle) or 2 (bottom)"}}) {
    const std::string_view value = query_value(command, key);
    double number = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The number must use up the whole text: 1.0 passes, while 1x and +1 do not. As a double,
    // 1.00000001 stays apart from 1, which it would equal as a float.
    const bool whole = error == std::errc{} && end == value.data() + value.size();
    if (value.empty() || (whole && (number == 0 || number == 1 || number == 2))) continue;
    return fmt::format("{} must be {}; nothing was arranged.", key, words);
  }
  if (const std::string_view equal = query_value(command, "equal");
      !equal.empty() && equal != "0" && equal != "1") {
    return std::string("equal must be 0 or 1; nothing was arranged.");
  }
  return std::nullopt;
}

std::vector<std::vector<std::size_t>> matrix_rows(std::size_t n, std::size_t k) {
  // With k 0, end would equal start and the loop would not finish.
  if (k == 0) k = 1;
  std::vector<std::vector<std::size_t>> rows;
  std::size_t start = 0;
  while (start < n) {
    // Taking the minimum with what is left shortens the last row and keeps start + k from
    // overflowing: n 7 with k 3 gives rows of 3, 3 and 1.
    const std::size_t end = start + std::min(k, n - start);
    std::vector<std::size_t>& row = rows.emplace_back();
    for (std::size_t i = start; i < end; ++i)
      row.push_back(i);
    start = end;
  }
  return rows;
}

std::vector<std::vector<std::size_t>> matrix_grid(std::span<const ShapeBox> boxes,
                                                  const MatrixOptions& options) {
  const std::size_t n = boxes.size();
  // rows wins when both counts are given, and must not be 0, since n is divided by it.
  if (options.rows) {
    const std::size_t rows = *options.rows;
    // Rounded up, so that no more rows arise than asked for, though there may be fewer: 5 boxes in
    // 4 rows gives 2 per row and thus 3 rows.
    const std::size_t per = n / rows + (n % rows != 0 ? 1 : 0);
    return matrix_rows(n, per);
  }
  if (options.cols) return matrix_rows(n, *options.cols);
  return rows_from_positions(boxes);
}

BoxesOrNotice matrix_boxes(std::span<const ShapeBox> boxes, const MatrixOptions& options) {
  if (boxes.size() < 2) return std::unexpected(matrix_notice_text);
  const std::vector<std::vector<std::size_t>> grid = matrix_grid(boxes, options);

  std::size_t columns = 0;
  for (const auto& row : grid)
    columns = std::max(columns, row.size());

  // NaN sizes drop out: comparisons with them are false, so no cell turns negative or NaN.
  std::vector<float> row_height(grid.size(), 0.0f);
  std::vector<float> col_width(columns, 0.0f);
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      const ShapeBox& box = boxes[grid[r][c]];
      if (box.height > row_height[r]) row_height[r] = box.height;
      if (box.width > col_width[c]) col_width[c] = box.width;
    }
  }
  if (options.equal) {
    float tallest = 0;
    for (float h : row_height)
      tallest = h > tallest ? h : tallest;
    float widest = 0;
    for (float w : col_width)
      widest = w > widest ? w : widest;
    std::ranges::fill(row_height, tallest);
    std::ranges::fill(col_width, widest);
  }

  float x0 = largest_float;
  float y0 = largest_float;
  for (const ShapeBox& box : boxes) {
    if (box.left < x0) x0 = box.left;
    if (box.top < y0) y0 = box.top;
  }

  // Each row starts below the one before it by that row's height and the gap: heights 20 and 30,
  // gap 5 and y0 10 give tops 10 and 35.
  std::vector<float> row_top(grid.size(), y0);
  for (std::size_t r = 1; r < grid.size(); ++r) {
    row_top[r] = (row_height[r - 1] + options.row_gap) + row_top[r - 1];
  }
  std::vector<float> col_left(columns, x0);
  for (std::size_t c = 1; c < columns; ++c) {
    col_left[c] = (col_width[c - 1] + options.col_gap) + col_left[c - 1];
  }

  // fmin/fmax pass over a NaN alignment, which then sits at the cell's start.
  const float hf = std::fmin(2.0f, std::fmax(0.0f, options.halign)) * 0.5f;
  const float vf = std::fmin(2.0f, std::fmax(0.0f, options.valign)) * 0.5f;

  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      ShapeBox& box = result[grid[r][c]];
      // Half the alignment is the share of the free space put before the box: a column 100 wide, a
      // box 40 wide and halign 1 leave 30 on each side. Sizes are not changed.
      box.left = (col_width[c] - box.width) * hf + col_left[c];
      box.top = (row_height[r] - box.height) * vf + row_top[r];
    }
  }
  return result;
}

}  // namespace corvella::core
