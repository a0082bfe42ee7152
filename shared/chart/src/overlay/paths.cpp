/*
 * Turns overlay boxes and outline polylines into items to draw, with lines and arrowheads written
 * as text of M, L and Z path commands. The outlines take the longest route: their points are
 * mapped to pixels, the stretches under the cut boxes are taken out segment by segment, and each
 * piece left becomes one item with its own path and bounds. Positions along a segment are
 * fractions from 0 at its start to 1 at its end, computed in double and narrowed to float only for
 * the resulting points. No state outlives a call except in the crossings walker, which keeps its
 * place and a pointer to the caller's boxes.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "chart/overlay_paths.h"

namespace chart {

namespace {

// Line segments below this length in pixels are left out, and arrowhead uses it as the least
// divisor, so neither ever divides by zero.
constexpr double shortest_segment = 0.01;
constexpr double dash_length = 6;
// Measured from dash start to dash start, so the gap is the 4 pixels left after dash_length.
constexpr double dash_period = 10;
constexpr double arrow_length = 9;
constexpr double arrow_half_width = 4.5;
// Added to the coordinates inside a piece's path only; the item's x, y, width and height leave it
// out.
constexpr float piece_margin = 4;

bool finite_point(PixelPoint p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

void append_move_line(std::string& out, PixelPoint a, PixelPoint b) {
  out += "M ";
  out += path_number(a.x);
  out += ' ';
  out += path_number(a.y);
  out += " L ";
  out += path_number(b.x);
  out += ' ';
  out += path_number(b.y);
  out += ' ';
}

PixelPoint along(PixelPoint a, double dx, double dy, double distance) {
  return {static_cast<float>(a.x + distance * dx), static_cast<float>(a.y + distance * dy)};
}

// Builds a closed triangle from the unit direction and its perpendicular. With tip (10, 0) and
// from (0, 0) the base centre is (1, 0), and the text is "M 10 0 L 1 4.5 L 1 -4.5 Z".
std::string arrowhead(PixelPoint tip, PixelPoint from) {
  double dx = static_cast<double>(tip.x) - from.x;
  double dy = static_cast<double>(tip.y) - from.y;
  // A zero direction stays zero: the arrowhead then collapses onto its tip.
  const double length = std::max(std::hypot(dx, dy), shortest_segment);
  dx /= length;
  dy /= length;
  const double base_x = tip.x - arrow_length * dx;
  const double base_y = tip.y - arrow_length * dy;
  const std::array<double, 6> numbers{tip.x,
                                      tip.y,
                                      base_x - arrow_half_width * dy,
                                      base_y + arrow_half_width * dx,
                                      base_x + arrow_half_width * dy,
                                      base_y - arrow_half_width * dx};
  std::string out = "M";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // Indexes 2 and 4 are the x values that open the second and third corner.
    if (i == 2 || i == 4) out += " L";
    out += ' ';
    out += path_number(static_cast<float>(numbers[i]));
  }
  out += " Z";
  return out;
}

// Slab limits of one axis for the segment start + t * delta against [low, high]; none when the
// segment runs parallel to the axis outside the range.
std::optional<std::pair<double, double>> slab(double start, double delta, double low, double high) {
  // A segment parallel to this axis's edges would divide by zero below. Inside the range it puts
  // no limit on t, hence the full 0 to 1.
  if (delta == 0) {
    if (start < low || start > high) return std::nullopt;
    return std::pair{0.0, 1.0};
  }
  const double t1 = (low - start) / delta;
  const double t2 = (high - start) / delta;
  // A negative delta meets the high edge first, so the two are put in order. Start 0, delta 10 and
  // range 2 to 5 give 0.2 and 0.5; the values may lie outside 0 to 1 until crossing clamps them.
  return std::pair{std::min(t1, t2), std::max(t1, t2)};
}

std::optional<std::pair<double, double>> crossing(PixelPoint a, PixelPoint b, const PixelBox& box) {
  const double dx = static_cast<double>(b.x) - a.x;
  const double dy = static_cast<double>(b.y) - a.y;
  // A segment without length has no direction, so it counts as wholly covered when its point is in
  // the box or on its edge.
  if (dx == 0 && dy == 0) {
    const bool inside = a.x >= box.x0 && a.x <= box.x1 && a.y >= box.y0 && a.y <= box.y1;
    if (!inside) return std::nullopt;
    return std::pair{0.0, 1.0};
  }
  const auto sx = slab(a.x, dx, box.x0, box.x1);
  const auto sy = slab(a.y, dy, box.y0, box.y1);
  if (!sx || !sy) return std::nullopt;
  // The segment is in the box only while it is within both slabs: from the later entry to the
  // earlier exit.
  const double enter = std::clamp(std::max(sx->first, sy->first), 0.0, 1.0);
  const double exit = std::clamp(std::min(sx->second, sy->second), 0.0, 1.0);
  // Touching just a corner, or missing the box, leaves no length to cut and counts as no crossing.
  if (!(enter < exit)) return std::nullopt;
  return std::pair{enter, exit};
}

PixelPoint at_fraction(PixelPoint a, PixelPoint b, double t) {
  return {static_cast<float>(a.x + t * (static_cast<double>(b.x) - a.x)),
          static_cast<float>(a.y + t * (static_cast<double>(b.y) - a.y))};
}

using Piece = std::vector<PixelPoint>;

// The visible pieces of a polyline in pixels once the parts under the cut boxes are taken out.
std::vector<Piece> visible_pieces(const std::vector<PixelPoint>& points,
                                  const std::vector<PixelBox>& cut_boxes) {
  std::vector<Piece> pieces;
  Piece current;
  // A lone point draws nothing, so only runs of two or more are kept. The reset after the move
  // gives the next piece a known empty start.
  auto close_current = [&] {
    if (current.size() >= 2) pieces.push_back(std::move(current));
    current = {};
  };
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const PixelPoint a = points[i];
    const PixelPoint b = points[i + 1];
    std::vector<std::pair<double, double>> crossings;
    auto walk = segment_box_crossings(a, b, cut_boxes);
    while (auto next = walk.next())
      crossings.push_back(*next);
    // The walk yields crossings in box order, while the sweep below needs them by where they enter
    // the segment.
    std::stable_sort(crossings.begin(), crossings.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    // Everything before covered is dealt with. Crossings 0.2 to 0.4 and 0.3 to 0.6 leave 0 to 0.2
    // and 0.6 to 1; taking the larger exit keeps a box nested in another from moving covered back.
    double covered = 0;
    for (const auto& [enter, exit] : crossings) {
      if (covered < enter) {
        if (current.empty()) current.push_back(at_fraction(a, b, covered));
        current.push_back(at_fraction(a, b, enter));
      }
      close_current();
      covered = std::max(covered, exit);
    }
    if (covered < 1) {
      // When current is not empty, no box has cut this segment and its last point is already a, so
      // the piece runs on through the joint.
      if (current.empty()) current.push_back(at_fraction(a, b, covered));
      current.push_back(b);
    }
  }
  close_current();
  return pieces;
}

// The piece must hold at least one point, since front() is read unchecked; visible_pieces hands
// over two or more.
OverlayPathItem piece_item(const Piece& piece, bool selected) {
  float min_x = piece.front().x, min_y = piece.front().y;
  float max_x = min_x, max_y = min_y;
  for (const auto& p : piece) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  Piece relative;
  relative.reserve(piece.size());
  for (const auto& p : piece)
    relative.push_back({p.x - min_x + piece_margin, p.y - min_y + piece_margin});
  OverlayPathItem item;
  item.path = line_path_commands(relative, false, false, false).line;
  item.x = min_x;
  item.y = min_y;
  item.width = std::max(max_x - min_x, 0.0f);
  item.height = std::max(max_y - min_y, 0.0f);
  item.is_path = true;
  item.selected = selected;
  return item;
}

}  // namespace

PixelPoint OverlayMapping::map(double x, double y) const {
  return {static_cast<float>(origin_x + scale_x * x), static_cast<float>(origin_y + scale_y * y)};
}

std::string path_number(float value) {
  if (!std::isfinite(value)) return "0";
  // Negative zero compares equal to zero, so this assignment drops its sign.
  if (value == 0) value = 0;  // no "-0"
  std::array<char, 64> buffer{};
  // Fixed format without a precision writes the fewest digits that read back as the same float,
  // with no exponent and no effect from the locale. The buffer holds even the longest float.
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc{}) return "0";
  return std::string(buffer.data(), end);
}

LinePathText line_path_commands(const std::vector<PixelPoint>& points, bool dashed,
                                bool arrow_at_start, bool arrow_at_end) {
  LinePathText text;
  if (points.size() < 2) return text;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const PixelPoint a = points[i];
    const PixelPoint b = points[i + 1];
    // Each segment writes its own M and L pair, so one can be skipped without joining its
    // neighbours by a false line.
    if (!finite_point(a) || !finite_point(b)) continue;
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double length = std::hypot(dx, dy);
    if (length < shortest_segment) continue;
    if (!dashed) {
      append_move_line(text.line, a, b);
      continue;
    }
    const double ux = dx / length;
    const double uy = dy / length;
    // The pattern starts afresh on each segment. A length of 23 gives dashes 0 to 6, 10 to 16 and
    // 20 to 23, the last cut at the segment's end.
    for (double p = 0; p < length; p += dash_period)
      append_move_line(text.line, along(a, ux, uy, p),
                       along(a, ux, uy, std::min(p + dash_length, length)));
  }
  while (!text.line.empty() && text.line.back() == ' ')
    text.line.pop_back();

  std::vector<std::string> heads;
  const std::size_t n = points.size();
  // The head points away from the neighbouring point, and is drawn even when the segment between
  // them was too short for a line.
  if (arrow_at_end && finite_point(points[n - 1]) && finite_point(points[n - 2]))
    heads.push_back(arrowhead(points[n - 1], points[n - 2]));
  if (arrow_at_start && finite_point(points[0]) && finite_point(points[1]))
    heads.push_back(arrowhead(points[0], points[1]));
  for (const auto& head : heads) {
    if (!text.arrows.empty()) text.arrows += ' ';
    text.arrows += head;
  }
  return text;
}

// Keeps the address of the box list, not a copy, so the list must outlive the walker.
SegmentBoxCrossings::SegmentBoxCrossings(PixelPoint start, PixelPoint end,
                                         const std::vector<PixelBox>& boxes)
    : start_(start), end_(end), boxes_(&boxes) {}

std::optional<std::pair<double, double>> SegmentBoxCrossings::next() {
  while (at_ < boxes_->size()) {
    const auto found = crossing(start_, end_, (*boxes_)[at_]);
    // Moves on before returning, so the following call starts at the next box.
    ++at_;
    if (found) return found;
  }
  return std::nullopt;
}

SegmentBoxCrossings segment_box_crossings(PixelPoint start, PixelPoint end,
                                          const std::vector<PixelBox>& boxes) {
  return {start, end, boxes};
}

// The boxes and cut boxes are taken as pixels already; only outline points go through mapping. Box
// items come first, then the outline pieces, and an outline wholly under cut boxes adds nothing.
std::vector<OverlayPathItem> overlay_paths(const std::vector<PixelBox>& boxes,
                                           const std::vector<OutlineShape>& outlines,
                                           const std::vector<PixelBox>& cut_boxes, bool selected,
                                           bool boxed, const OverlayMapping& mapping) {
  std::vector<OverlayPathItem> items;
  for (const auto& box : boxes) {
    OverlayPathItem item;
    item.x = box.x0;
    item.y = box.y0;
    // A box with swapped edges gets size zero rather than a negative one.
    item.width = std::max(box.x1 - box.x0, 0.0f);
    item.height = std::max(box.y1 - box.y0, 0.0f);
    item.selected = selected;
    item.boxed = boxed;
    items.push_back(std::move(item));
  }
  for (const auto& outline : outlines) {
    const auto* line = std::get_if<PointList>(&outline);
    // Outlines that are not point lists yield no path item.
    if (line == nullptr) continue;
    std::vector<PixelPoint> pixels;
    pixels.reserve(line->size());
    for (const auto& [x, y] : *line)
      pixels.push_back(mapping.map(x, y));
    for (const auto& piece : visible_pieces(pixels, cut_boxes))
      items.push_back(piece_item(piece, selected));
  }
  return items;
}

}  // namespace chart
