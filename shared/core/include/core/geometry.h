// Box geometry shared by the slide tools and the charts: the box of a shape, and the pure
// computations on lists of boxes that line shapes up, swap them, size them alike, put them on a
// circle and order them.
//
// Nothing here touches the presentation. A tool reads the boxes of the selected shapes in
// selection order, hands them to one of these operations, and writes the boxes it gets back onto
// the same shapes; every operation answers a new list of the same length and order, or the
// sentence for the user when the selection does not suit it. Coordinates are points, x to the
// right and y downwards; angles are degrees, 0 straight above a centre and growing clockwise.
// All arithmetic is 32-bit floating point in the order the operations state, because the boxes
// written back must be exactly the ones the user saw previewed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::core {

// A shape's `Left`, `Top`, `Width` and `Height` exactly as the object model reports them:
// nothing is corrected for rotation, flips, groups or lines. Equality is exact; a NaN makes two
// boxes differ, so a box holding one is always written.
struct ShapeBox {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  bool operator==(const ShapeBox&) const = default;
};

// One of the program's charts whose selected shape is to change size: the box read, the `Id` of
// the shape holding the chart, and the box computed.
struct ChartResize {
  ShapeBox from{};
  std::int32_t chart_id = 0;
  ShapeBox to{};
  bool operator==(const ChartResize&) const = default;
};

// What the chart engine is asked to rebuild a chart in.
struct ChartFrame {
  std::int32_t chart_id = 0;
  ShapeBox box{};
  bool operator==(const ChartFrame&) const = default;
};

// The frame for a resized chart: the chart's shape, whose current box is `current`, undergoes the
// move and scale that take the selected shape from `from` to `to` (per axis; a zero size counts
// as 2^-23 so nothing divides by zero). When the selected shape is the chart's shape the frame is
// the new box.
ChartFrame chart_frame_for(const ChartResize& resize, const ShapeBox& current);

// A list of new boxes, or the sentence that tells the user why nothing was done.
using BoxesOrNotice = std::expected<std::vector<ShapeBox>, std::string_view>;

enum class BoxAlign : std::uint8_t { left, centre, right, top, middle, bottom };
enum class SizeMatch : std::uint8_t { width, height, both };

// Every box takes one coordinate from the reference: `single_reference` when the list holds one
// box, else the last box (which is aligned to itself and keeps its place).
BoxesOrNotice align_boxes(std::span<const ShapeBox> boxes, BoxAlign align,
                          const ShapeBox& single_reference);

// Every box moves to the place of the next one in selection order, the last to that of the first;
// `by_centre` matches centres instead of top-left corners. Sizes never change.
BoxesOrNotice swap_boxes(std::span<const ShapeBox> boxes, bool horizontal, bool vertical,
                         bool by_centre);

// Every box takes the width, the height or both of the last box, keeping its top-left corner.
BoxesOrNotice match_size_to_last(std::span<const ShapeBox> boxes, SizeMatch match);

enum class CircleRotate : std::uint8_t { keep, follow, readable };
enum class CirclePlace : std::uint8_t { centred, inside, outside };

struct CircleOptions {
  float radius = 100;
  float start_angle = 0;
  CircleRotate rotate = CircleRotate::follow;
  CirclePlace place = CirclePlace::centred;
  bool clockwise = true;
  bool operator==(const CircleOptions&) const = default;
};

// A box placed on the circle and the rotation its shape takes (none with `keep`).
struct PlacedBox {
  ShapeBox box{};
  std::optional<float> rotation = std::nullopt;
  bool operator==(const PlacedBox&) const = default;
};

using PlacedOrNotice = std::expected<std::vector<PlacedBox>, std::string_view>;

// The boxes evenly on a circle around the centre of their common bounding box.
PlacedOrNotice arrange_in_circle(std::span<const ShapeBox> boxes, const CircleOptions& options);

// The keys `order_boxes` sorts by: the left edge, the top edge, or the vertical centre
// (top + height x 0.5).
enum class BoxKey : std::uint8_t { left, top, vertical_centre };

// The indices of the boxes sorted by the key in IEEE total order (-0 before +0, NaNs at the ends
// by their sign), ties kept in list order. Sorting never fails, whatever the boxes hold.
std::vector<std::size_t> order_boxes(std::span<const ShapeBox> boxes, BoxKey key);

// The program's range of shape geometry, in points: positions within +-169,056 points, widths
// and heights from 0 to 169,056 points. The program refuses to store anything else.
inline constexpr float max_position_points = 169056;

// Whether every field of every box, and every value beside them (rotations, adjustments), is a
// finite number.
bool all_finite(std::span<const ShapeBox> boxes, std::span<const float> values = {});

// Whether the boxes and values may be written: all finite, and every box within the program's
// range. The tools check what they computed before they open their undo entry and refuse with
// `out_of_range_text` otherwise, so a command never leaves a half-changed slide behind a write
// the program refuses.
bool within_program_range(std::span<const ShapeBox> boxes, std::span<const float> values = {});

// The users' sentences of the operations above, shared with the tools that check the same
// counts before they compute.
inline constexpr std::string_view select_one_or_more_text = "Select one or more shapes first.";
inline constexpr std::string_view select_two_to_swap_text = "Select two or more shapes to swap.";
inline constexpr std::string_view select_two_or_more_text = "Select two or more shapes first.";
inline constexpr std::string_view select_two_for_circle_text =
    "Select two or more shapes to arrange in a circle.";
inline constexpr std::string_view out_of_range_text =
    "That would put a shape out of range, so nothing was changed.";

// How many of the boxes reach past the slide's edges (a box on an edge is inside).
std::size_t boxes_off_slide(std::span<const ShapeBox> boxes, const ShapeBox& slide);
// The notice of a tool that arranged shapes partly off the slide: "Arranged, but 1 shape now lies
// partly or wholly off the slide." ("3 shapes now lie ...").
std::string off_slide_text(std::size_t count);

}  // namespace corvella::core
