// The arithmetic of the arranging tools: dock, stretch, extend, stack, centre on a corner,
// distribute, and arrange in a matrix.
//
// Each function takes the boxes of the selection in selection order (the last one is the shape
// selected last, the reference of the tools that line up against one) and answers the new boxes
// or the tool's sentence for the user. The tools on the presentation side read the boxes, call
// one of these and write back what changed; a box a function does not touch comes back equal,
// so it is not written. Arithmetic is 32-bit floating point in the order stated by each tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/tool_command.h"

namespace corvella::core {

// The side a tool works on; `left` and `right` act on the x axis, `top` and `bottom` on y.
enum class Edge : std::uint8_t { left, right, top, bottom };
enum class Axis : std::uint8_t { horizontal, vertical };

// The other shapes in a row or column right beside the last one, which stays put.
BoxesOrNotice dock_boxes(std::span<const ShapeBox> boxes, float gap, Edge edge);

// One edge of every shape onto the same edge of the last shape, or of the slide when only one
// shape is given; a shape that would turn inside out or get no size stays as it is.
BoxesOrNotice stretch_boxes(std::span<const ShapeBox> boxes, const ShapeBox& slide, Edge edge);

// One edge of every other shape up to the facing edge of the last shape, one gap away.
BoxesOrNotice extend_boxes(std::span<const ShapeBox> boxes, float gap, Edge edge);

// The shapes edge to edge in the order of their positions, the first keeping its place.
BoxesOrNotice stack_boxes(std::span<const ShapeBox> boxes, float gap, Axis axis);

// The shapes' centres onto the point at fractions (fx, fy) of the last shape's box, or of the
// slide when only one shape is given.
BoxesOrNotice center_boxes_on_corner(std::span<const ShapeBox> boxes, const ShapeBox& slide,
                                     float fx, float fy);

// Three or more shapes evenly spaced between the outermost two, ordered by their leading edges.
BoxesOrNotice distribute_boxes(std::span<const ShapeBox> boxes, Axis axis);

// The options of `cvMatrix`, read from the command's pairs. Reading never fails: values that are
// missing or not numbers take the defaults.
struct MatrixOptions {
  std::optional<std::size_t> rows = std::nullopt;
  std::optional<std::size_t> cols = std::nullopt;
  float row_gap = 0;
  float col_gap = 0;
  bool equal = false;
  float halign = 1;  // 0 left, 1 centre, 2 right of the cell; clamped to 0 ... 2
  float valign = 1;  // 0 top, 1 middle, 2 bottom
  bool operator==(const MatrixOptions&) const = default;
};

MatrixOptions matrix_options(const ToolCommand& command);

// The largest row or column count `cvMatrix` takes.
inline constexpr std::size_t max_matrix_count = 1000;

// The notice that refuses a `cvMatrix` whose options don't read as the dialog would take them,
// before anything is read or changed: an option the matrix does not take; an option given
// twice; "rows" or "cols" that is no whole number from 1 to `max_matrix_count` written in digits
// ("abc", "0", "-3", "3.5", "1e9", "+2"); "rgap" or "cgap" that is no number or a negative one;
// "halign" or "valign" that is no number or a finite one other than 0, 1 or 2; "equal" other
// than 0 or 1. A number that is not finite is not refused (it
// takes the default or the range's end). None when each is absent, empty or as the dialog takes
// it.
std::optional<std::string> matrix_option_refusal(const ToolCommand& command);

// The indices 0 ... n-1 in consecutive rows of k (k = 0 counts as 1), the last row holding the
// rest.
std::vector<std::vector<std::size_t>> matrix_rows(std::size_t n, std::size_t k);

// The grid the matrix tool lays out: rows of indices into the boxes, from the row or column count
// or, with neither, from the boxes' positions (vertical overlap, each row left to right).
std::vector<std::vector<std::size_t>> matrix_grid(std::span<const ShapeBox> boxes,
                                                  const MatrixOptions& options);

// The shapes in the grid of rows and columns: cells as large as their largest shape (or all
// alike), the gaps between them, the grid at the top-left of the selection's extent. Shapes keep
// their sizes.
BoxesOrNotice matrix_boxes(std::span<const ShapeBox> boxes, const MatrixOptions& options);

// The users' sentences of these tools.
inline constexpr std::string_view dock_notice_text =
    "Select two or more shapes. The last one selected stays put.";
inline constexpr std::string_view extend_notice_text =
    "Select two or more shapes. The last one selected is the one to extend to.";
inline constexpr std::string_view stack_notice_text = "Select two or more shapes to stack.";
inline constexpr std::string_view distribute_notice_text =
    "Select three or more shapes to distribute.";
inline constexpr std::string_view matrix_notice_text =
    "Select two or more shapes to align in a matrix.";

}  // namespace corvella::core
