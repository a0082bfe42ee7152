// Drags of the plot: the frame grips resize the chart's frame around the plot (its margins kept),
// the plot-side grips move one side of the plot inside the frame. While a grip is held these give
// the new boxes, the snap guides and the preview; at the release the preview's command applies.
//
// The frame is the box 0 of a result, the plot inside it box 1; the margins of a hand layout are
// the distances between the two. All lengths are slide points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "chart/handles.h"
#include "chart/host.h"
#include "chart/model.h"
#include "chart/shapes.h"

namespace chart {

// A line a dragged edge snaps to: a guide, or another shape's edge. `position` is x for a
// vertical line and y for a horizontal one; `from` and `to` its extent along the other axis.
struct SnapLine {
  double position = 0;
  double from = 0;
  double to = 0;
  bool guide = false;
  bool operator==(const SnapLine&) const = default;
};

struct SnapLines {
  std::vector<SnapLine> vertical;
  std::vector<SnapLine> horizontal;
};

// The model's snap guides as snap lines; a guide with an odd marker is a guide of the slide,
// one with an even marker another shape's edge.
SnapLines plot_snap_lines(const HandleModel& model);

// A position offered for snapping; a guides-only candidate pairs only with guide lines.
struct SnapCandidate {
  double position = 0;
  bool guides_only = false;
};

struct Snap {
  double offset = 0;  // line − candidate
  SnapLine line;
};

// The boxes a plot drag would leave.
struct PlotLayout {
  Layout layout;  // the hand layout: margins present or not, the plot width kept or not
  std::vector<DragOutcome::Line> guides;
  TextBox frame;  // box 0
  TextBox plot;   // box 1
};

// The frame resized by the edges flagged (left, top, right, bottom) by the pointer's shift
// (dx, dy), the plot keeping its margins and at least 24 points each way.
PlotLayout plot_box_drag(const TextBox& frame, const TextBox& plot, const Layout& layout,
                         const std::array<std::uint8_t, 4>& edges, double dx, double dy);

// The nearest pair of a candidate and a line within `tolerance`; the first pair wins a tie.
std::optional<Snap> snap_offset(const std::vector<SnapCandidate>& candidates,
                                const std::vector<SnapLine>& lines, double tolerance);

// The segments that show the snaps of a result.
std::vector<DragOutcome::Line> snap_guides(const PlotLayout& result,
                                           const std::optional<Snap>& vertical,
                                           const std::optional<Snap>& horizontal);

// One side (0 left, 1 top, 2 right, 3 bottom) of the plot moved to `coordinate` inside the
// frame. `square` keeps a pie's plot square about its centre. None when the side has no room to
// move (the frame and the 24-point minimum leave an empty range): the layout stays as it is.
std::optional<PlotLayout> plot_side_layout(const TextBox& frame, const TextBox& plot,
                                           const Layout& layout, std::uint8_t side,
                                           double coordinate, const SnapLines& lines,
                                           double tolerance, bool square);

// The preview of a result: the size caption in cm ("Plot " before it for box 1) and the command,
// `Resize` when the frame moved, else `Layout` when the hand layout changed, else none.
DragOutcome plot_drag_item(const Layout& current, const PlotLayout& result, const TextBox& frame,
                           int box);

// The frame a plot drag starts from: the chart frame part's box, else the shape's; none
// without a shape box.
std::optional<TextBox> plot_frame_of(const HandleModel& model);
// The chart's frame taken to `to` (at least its margins and 24 points each way), the plot
// keeping its margins: the preview of a frame resize repeated on another chart.
std::optional<DragOutcome> plot_frame_scaled(const HandleModel& model, const TextBox& to);

// A plot-side grip dragged to the pointer; none without a frame box. A side with nothing to give
// shows the plot as it stands and gives no command.
std::optional<DragOutcome> plot_side_drag(const HandleModel& model, std::uint8_t side, double x,
                                          double y, const SnapLines& lines = {});

// An edge of a frame resize that can snap: its position (x for a vertical edge, y for a
// horizontal one) and its marker; a marked edge snaps to the slide's guides alone.
struct SnapEdge {
  bool vertical = false;
  double position = 0;
  std::uint8_t marker = 0;
  bool operator==(const SnapEdge&) const = default;
};

// The edges of a resize that can snap, in order: the frame's moved edges (unmarked: they snap to
// the slide's guides and to the other charts' edges), then the plot's edges on the same sides
// (marked: a plot lines up with the slide's guides, not with other shapes).
std::vector<SnapEdge> resize_snap_edges(const PlotLayout& result,
                                        const std::array<std::uint8_t, 4>& edges);

// A frame grip with the edges `edges` pressed at (x0, y0) and dragged to (x, y): the frame
// resized by `plot_box_drag`, then per direction moved onto the nearest of the model's guides
// within 6 px (its snap line drawn); the caption in cm and `Resize`, `Layout` or no command.
std::optional<DragOutcome> plot_frame_drag(const HandleModel& model,
                                           const std::array<std::uint8_t, 4>& edges, double x0,
                                           double y0, double x, double y);

// The lines a frame or plot drag of the chart `shape` snaps to: the four edges of every other
// chart on the slide (marker 0, spanning that chart), then the slide's guides (marker 1,
// endless). A list the host cannot give adds nothing.
std::vector<SnapGuide> slide_snap_guides(ChartHost& host, std::uint32_t shape);

}  // namespace chart
