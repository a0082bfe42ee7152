// The overlay's line paths: outlines, guide lines, drag previews and arrows turned into path
// command text in SVG path notation ("M x y L x y ...", blank-separated numbers) for the overlay
// window, with lines cut where they would run under a text box.
//
//   auto items = overlay_paths(boxes, outlines, label_boxes, /*selected=*/true,
//                              /*boxed=*/true, mapping);
//   auto [line, arrows] = line_path_commands(points, /*dashed=*/true, false, true);
//
// Everything here is pure computation; the overlay puts the results into its window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chart/shapes.h"

namespace chart {

// A point in overlay pixels.
struct PixelPoint {
  float x = 0;
  float y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// A rectangle in overlay pixels by its minimum and maximum corners.
struct PixelBox {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  bool operator==(const PixelBox&) const = default;
};

// An outlined rectangle in slide points by two corners.
struct OutlineRect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  bool operator==(const OutlineRect&) const = default;
};

// An outline in slide points: a rectangle or a polyline.
using OutlineShape = std::variant<OutlineRect, PointList>;

// Slide points to overlay pixels: pixel = origin + scale * point, per axis.
struct OverlayMapping {
  double origin_x = 0;
  double origin_y = 0;
  double scale_x = 1;
  double scale_y = 1;
  PixelPoint map(double x, double y) const;
};

// One row of the overlay's outline list.
struct OverlayPathItem {
  std::string path;  // empty for a rectangle item
  float x = 0;       // top-left corner, overlay pixels
  float y = 0;
  float width = 0;  // never negative
  float height = 0;
  bool is_path = false;
  bool selected = false;  // a selected element's outline, else the hovered one's
  bool boxed = false;     // a rectangle of a kind whose lines are cut around its box
  bool operator==(const OverlayPathItem&) const = default;
};

// The line text and the arrowhead text of a polyline.
struct LinePathText {
  std::string line;
  std::string arrows;
  bool operator==(const LinePathText&) const = default;
};

// A number as the path texts write it: the shortest decimal form that reads back to the same
// single-precision value, without exponent, and without a fraction when it is whole.
std::string path_number(float value);

// The path texts of a polyline: every segment of at least 0.01 pixels as its own move and
// line, solid or in dashes of 6 pixels every 10; arrowheads 9 pixels long and wide at the end
// and at the start. Segments with a point that is not a finite number are left out.
LinePathText line_path_commands(const std::vector<PixelPoint>& points, bool dashed,
                                bool arrow_at_start, bool arrow_at_end);

// The boxes a segment crosses, one step at a time in the boxes' order: each step gives the
// fractions (enter, exit) along the segment, 0 <= enter < exit <= 1. Boxes are closed.
class SegmentBoxCrossings {
 public:
  SegmentBoxCrossings(PixelPoint start, PixelPoint end, const std::vector<PixelBox>& boxes);
  std::optional<std::pair<double, double>> next();

 private:
  PixelPoint start_;
  PixelPoint end_;
  const std::vector<PixelBox>* boxes_;
  std::size_t at_ = 0;
};

SegmentBoxCrossings segment_box_crossings(PixelPoint start, PixelPoint end,
                                          const std::vector<PixelBox>& boxes);

// The overlay's outline rows: first one rectangle item per box, then the polylines among the
// outlines mapped to pixels and cut under the cut boxes, one path item per visible piece. The
// rectangles among the outlines are not drawn here: they arrive as boxes.
std::vector<OverlayPathItem> overlay_paths(const std::vector<PixelBox>& boxes,
                                           const std::vector<OutlineShape>& outlines,
                                           const std::vector<PixelBox>& cut_boxes, bool selected,
                                           bool boxed, const OverlayMapping& mapping);

}  // namespace chart
