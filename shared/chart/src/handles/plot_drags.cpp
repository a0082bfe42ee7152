// The frame and plot-side drags of a selected chart.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "chart/family.h"
#include "chart/plot_drag.h"

namespace chart {
namespace {

// The least width and height the plot keeps, in points.
constexpr double least_plot = 24;

// The inverse of shrunk: each margin is the distance from a frame side inward to the same side of
// the plot. A frame from 0 to 200 with a plot from 30 to 190 has a left margin of 30 and a right
// margin of 10, and shrunk turns these back into the same plot.
Margins margins_of(const TextBox& frame, const TextBox& plot) {
  return {plot.left - frame.left, plot.top - frame.top, frame.right - plot.right,
          frame.bottom - plot.bottom};
}

TextBox shrunk(const TextBox& frame, const Margins& m) {
  return {frame.left + m.left, frame.top + m.top, frame.right - m.right, frame.bottom - m.bottom};
}

bool is_slice_chart(const HandleModel& model) {
  return family_of(model.chart.kind).family() == FamilyKind::pie;
}

// The plot box the model's frame describes; a pie's is the largest square centred in it.
TextBox model_plot_box(const HandleModel& model) {
  const PlotFrame& f = model.frame;
  if (is_slice_chart(model)) {
    // In a frame 300 wide and 200 high the square has sides of 200 and starts 50 in from the left,
    // so it touches the top and bottom of the frame.
    const double s = std::min(f.width, f.height);
    const double l = f.left + (f.width - s) / 2;
    const double t = f.top + (f.height - s) / 2;
    return {l, t, l + s, t + s};
  }
  return {f.left, f.top, f.left + f.width, f.top + f.height};
}

// 72 points make an inch of 2.54 cm, so 144 points read "5.1". Only the caption is rounded; the
// boxes keep their full precision.
std::string centimetres(double points) {
  return fmt::format("{:.1f}", points / 72 * 2.54);
}

// Margins are compared exactly, and stored margins differ from none even where both would draw the
// same plot. plot_drag_item relies on this to decide whether a drag that left the frame alone
// still needs a command.
bool same_layout(const Layout& a, const Layout& b) {
  return a.keep_plot_width == b.keep_plot_width && a.plot.has_value() == b.plot.has_value() &&
         (!a.plot || *a.plot == *b.plot);
}

}  // namespace

SnapLines plot_snap_lines(const HandleModel& model) {
  SnapLines out;
  // Bit 0 of the marker becomes the line's guide flag. snap_offset reads that flag for candidates
  // restricted to guides, and snap_guides reads it to choose how far the line is drawn.
  for (const SnapGuide& g : model.guides)
    (g.vertical ? out.vertical : out.horizontal)
        .push_back({g.position, g.start, g.end, (g.marker & 1) != 0});
  return out;
}

// Moves the marked frame edges (left, top, right, bottom) by dx and dy and lays the plot out again
// inside. Normally the margins stay and the plot takes the change in size; with keep_plot_width a
// sideways drag changes a margin instead. The offsets count from the frame passed in, not from an
// earlier result, so a caller may run it again with corrected offsets.
PlotLayout plot_box_drag(const TextBox& frame, const TextBox& plot, const Layout& layout,
                         const std::array<std::uint8_t, 4>& edges, double dx, double dy) {
  Margins m = layout.plot.value_or(margins_of(frame, plot));
  const bool horizontal_edge = edges[0] != 0 || edges[2] != 0;
  const bool keep_width = layout.keep_plot_width && horizontal_edge;
  const double inner_width = frame.right - frame.left - m.left - m.right;
  TextBox box = frame;
  // With the plot width kept, the margin on the dragged side may shrink to zero but the plot and
  // the far margin may not. For a frame 300 wide with margins 40 and 20 the plot is 240, so a left
  // drag stops at a width of 260; without keep_plot_width it stops at 40 + 20 + 24 = 84.
  const double min_width =
      keep_width ? (edges[0] != 0 ? m.right : m.left) + inner_width : m.left + m.right + least_plot;
  // Each limit is measured from the opposite edge as it stands at that moment, so if both left and
  // right are marked, the right one is held against the left already moved. A frame that starts
  // below the minimum is pushed out to it even by a zero offset.
  if (edges[0] != 0) box.left = std::min(box.left + dx, box.right - min_width);
  if (edges[2] != 0) box.right = std::max(box.right + dx, box.left + min_width);
  const double min_height = m.top + m.bottom + least_plot;
  if (edges[1] != 0) box.top = std::min(box.top + dy, box.bottom - min_height);
  if (edges[3] != 0) box.bottom = std::max(box.bottom + dy, box.top + min_height);
  if (keep_width) {
    // The whole change in width goes to the margin on the dragged side. Pulling the left edge out
    // by 30 turns a left margin of 40 into 70, which leaves the plot at the same place and width.
    const double gained = (box.right - box.left) - (frame.right - frame.left);
    (edges[0] != 0 ? m.left : m.right) += gained;
  }
  PlotLayout out;
  out.frame = box;
  out.plot = shrunk(box, m);
  out.layout.keep_plot_width = layout.keep_plot_width;
  // Margins are written only if they were stored before or have just changed. Otherwise the
  // layout's plot stays empty, and measured margins do not become fixed ones through a mere resize
  // of the frame.
  if (layout.plot || keep_width) out.layout.plot = m;
  return out;
}

// Finds the closest candidate and line within the tolerance, the limit itself included. The offset
// is what must be added to the candidate: a position of 100 near a line at 103 gives +3. On equal
// distances the earlier candidate wins, then the earlier line.
std::optional<Snap> snap_offset(const std::vector<SnapCandidate>& candidates,
                                const std::vector<SnapLine>& lines, double tolerance) {
  std::optional<Snap> best;
  double best_distance = 0;
  for (const SnapCandidate& c : candidates)
    for (const SnapLine& line : lines) {
      if (c.guides_only && !line.guide) continue;
      const double distance = std::abs(line.position - c.position);
      // Written as a negated comparison so that a NaN distance is rejected too.
      if (!(distance <= tolerance)) continue;
      if (!best || distance < best_distance) {
        best = Snap{line.position - c.position, line};
        best_distance = distance;
      }
    }
  return best;
}

// Lines are drawn relative to the finished plot. One from a slide guide reaches 24 points past the
// plot on both ends, since its own extent may be infinite; any other spans both the plot and the
// stretch the line came with, joining the two visibly.
std::vector<DragOutcome::Line> snap_guides(const PlotLayout& result,
                                           const std::optional<Snap>& vertical,
                                           const std::optional<Snap>& horizontal) {
  std::vector<DragOutcome::Line> out;
  const TextBox& p = result.plot;
  if (vertical) {
    const SnapLine& l = vertical->line;
    const double from = l.guide ? p.top - least_plot : std::min({p.top, l.from, l.to});
    const double to = l.guide ? p.bottom + least_plot : std::max({p.bottom, l.from, l.to});
    out.push_back({l.position, from, l.position, to});
  }
  if (horizontal) {
    const SnapLine& l = horizontal->line;
    const double from = l.guide ? p.left - least_plot : std::min({p.left, l.from, l.to});
    const double to = l.guide ? p.right + least_plot : std::max({p.right, l.from, l.to});
    out.push_back({from, l.position, to, l.position});
  }
  return out;
}

// Sides are numbered 0 left, 1 top, 2 right, 3 bottom. The coordinate is snapped first and clamped
// second, so the frame and the least plot size win over a snap line. The frame itself stays as it
// is.
std::optional<PlotLayout> plot_side_layout(const TextBox& frame, const TextBox& plot,
                                           const Layout& layout, std::uint8_t side,
                                           double coordinate, const SnapLines& lines,
                                           double tolerance, bool square) {
  if (side > 3) return std::nullopt;
  const bool across = side == 0 || side == 2;  // the side moves along x
  const std::optional<Snap> snap =
      snap_offset({{coordinate, false}}, across ? lines.vertical : lines.horizontal, tolerance);
  const double wanted = coordinate + (snap ? snap->offset : 0);
  // Stored margins take precedence over the plot box passed in, which serves only while none are
  // stored.
  const TextBox current = layout.plot ? shrunk(frame, *layout.plot) : plot;
  // The range the side may take; empty when the frame and the least plot leave no room, and
  // then nothing moves (a plot never gets a negative size).
  double low = 0;
  double high = 0;
  switch (side) {
    case 0:
      low = frame.left, high = current.right - least_plot;
      break;
    case 1:
      low = frame.top, high = current.bottom - least_plot;
      break;
    case 2:
      low = current.left + least_plot, high = frame.right;
      break;
    default:
      low = current.top + least_plot, high = frame.bottom;
      break;
  }
  // std::clamp requires low not to exceed high, so an empty range has to leave here. The negated
  // test also catches NaN bounds, and the finite check keeps a NaN or infinite coordinate out of
  // the layout.
  if (!(low <= high) || !std::isfinite(wanted)) return std::nullopt;
  const double moved = std::clamp(wanted, low, high);
  TextBox inner = current;
  if (square) {
    const double cx = (current.left + current.right) / 2;
    const double cy = (current.top + current.bottom) / 2;
    // Half the side of the largest square around the current centre that still fits the frame.
    // With the centre at (100, 100) in a frame 200 by 150 the room is 50, so dragging the right
    // side to 180 asks for a square of 160 and gets one of 100, from 50 to 150.
    const double room =
        std::min({cx - frame.left, frame.right - cx, cy - frame.top, frame.bottom - cy});
    const double half =
        std::max(least_plot, std::min(2 * std::abs(moved - (across ? cx : cy)), 2 * room)) / 2;
    inner = {cx - half, cy - half, cx + half, cy + half};
  } else {
    (side == 0   ? inner.left
     : side == 1 ? inner.top
     : side == 2 ? inner.right
                 : inner.bottom) = moved;
  }
  PlotLayout out;
  out.frame = frame;
  out.plot = inner;
  // Moving a side stores margins even if the layout had none, because the new position can be kept
  // in no other way.
  out.layout.plot = margins_of(frame, inner);
  out.layout.keep_plot_width = layout.keep_plot_width;
  std::optional<Snap> shown = snap;
  if (shown && std::abs(moved - wanted) > 1e-9) shown.reset();  // clamped off the line
  out.guides =
      across ? snap_guides(out, shown, std::nullopt) : snap_guides(out, std::nullopt, shown);
  return out;
}

// Turns a finished drag into its caption, preview boxes and at most one command. The current
// layout and frame are those from before the drag. A box of 1 puts caption and anchor on the plot,
// any other value on the frame.
DragOutcome plot_drag_item(const Layout& current, const PlotLayout& result, const TextBox& frame,
                           int box) {
  const TextBox& chosen = box == 1 ? result.plot : result.frame;
  DragOutcome out;
  out.caption =
      fmt::format("{}{} × {} cm", box == 1 ? "Plot " : "", centimetres(chosen.right - chosen.left),
                  centimetres(chosen.bottom - chosen.top));
  out.new_frame = result.frame;
  out.new_plot_box = result.plot;
  out.snap_lines = result.guides;
  out.anchor = {(chosen.left + chosen.right) / 2, (chosen.top + chosen.bottom) / 2};
  const TextBox& f = result.frame;
  // A shift under 0.05 points on every edge counts as no move, which absorbs rounding noise. The
  // layout is then still compared, so a plot change inside an unmoved frame is not lost.
  const bool moved = std::abs(f.left - frame.left) >= 0.05 || std::abs(f.top - frame.top) >= 0.05 ||
                     std::abs(f.right - frame.right) >= 0.05 ||
                     std::abs(f.bottom - frame.bottom) >= 0.05;
  if (moved) {
    // The command takes position and size, not edges, so right and bottom are turned into width
    // and height. Resize carries the layout along, so moving the frame and changing margins go out
    // together.
    const FrameBox placed{static_cast<float>(f.left), static_cast<float>(f.top),
                          static_cast<float>(f.right - f.left),
                          static_cast<float>(f.bottom - f.top)};
    out.command = ChartCommand{ChartCommand::Resize{result.layout, placed}};
  } else if (!same_layout(result.layout, current)) {
    out.command = ChartCommand{ChartCommand::Layout{result.layout}};
  }
  return out;
}

// Without a shape box there is no frame to drag, even if a frame box is set; with one, the frame
// box is preferred.
std::optional<TextBox> plot_frame_of(const HandleModel& model) {
  if (!model.shape_box) return std::nullopt;
  return model.frame_box.value_or(*model.shape_box);
}

std::optional<DragOutcome> plot_frame_scaled(const HandleModel& model, const TextBox& to) {
  const std::optional<TextBox> frame = plot_frame_of(model);
  if (!frame) return std::nullopt;
  const Layout& layout = model.chart.style.layout;
  const Margins m = layout.plot.value_or(margins_of(*frame, model_plot_box(model)));
  PlotLayout result;
  result.frame = to;
  // Left and top stay where the caller put them, and a target too small grows to the right and
  // down. Margins of 40 and 20 need a width of at least 84.
  result.frame.right = std::max(to.right, to.left + m.left + m.right + least_plot);
  result.frame.bottom = std::max(to.bottom, to.top + m.top + m.bottom + least_plot);
  result.plot = shrunk(result.frame, m);
  result.layout = layout;
  return plot_drag_item(layout, result, *frame, 0);
}

std::optional<DragOutcome> plot_side_drag(const HandleModel& model, std::uint8_t side, double x,
                                          double y, const SnapLines& lines) {
  if (!model.shape_box || side > 3) return std::nullopt;
  const TextBox frame = model.frame_box.value_or(*model.shape_box);
  const TextBox plot = model_plot_box(model);
  const Layout& layout = model.chart.style.layout;
  const double coordinate = side == 0 || side == 2 ? x : y;
  // The snap distance is 6 at a scale of 1 and grows with the scale: at 2 it is 12. Slice charts
  // ask for the square form, which resizes about the centre.
  std::optional<PlotLayout> result = plot_side_layout(frame, plot, layout, side, coordinate, lines,
                                                      6 * model.scale, is_slice_chart(model));
  if (!result) {
    // Nothing to give: the plot as it stands, and no command.
    PlotLayout still{layout, {}, frame, layout.plot ? shrunk(frame, *layout.plot) : plot};
    DragOutcome out = plot_drag_item(layout, still, frame, 1);
    out.command.reset();
    return out;
  }
  return plot_drag_item(layout, *result, frame, 1);
}

// Lists just the edges the drag moves, those of the frame with marker 0 before those of the plot
// with marker 1. The order matters: on equal distances nearest_frame_snap keeps the earlier edge,
// so the frame wins over the plot.
std::vector<SnapEdge> resize_snap_edges(const PlotLayout& result,
                                        const std::array<std::uint8_t, 4>& edges) {
  std::vector<SnapEdge> out;
  const auto add_edges = [&](const TextBox& box, std::uint8_t marker) {
    if (edges[0] != 0) out.push_back({true, box.left, marker});
    if (edges[2] != 0) out.push_back({true, box.right, marker});
    if (edges[1] != 0) out.push_back({false, box.top, marker});
    if (edges[3] != 0) out.push_back({false, box.bottom, marker});
  };
  add_edges(result.frame, 0);
  add_edges(result.plot, 1);
  return out;
}

namespace {

// The correction is guide position minus edge position, to be added to the drag offset. The
// pointer refers into the guide list that was searched, so that list must outlive the snap
// unchanged.
struct FrameSnap {
  double correction = 0;
  const SnapGuide* guide = nullptr;
};

// The nearest (edge, guide) pair of one direction within the tolerance; on equal distance the
// earlier edge, then the earlier guide. A marked edge snaps to the slide's guides alone.
std::optional<FrameSnap> nearest_frame_snap(const std::vector<SnapEdge>& edges,
                                            const std::vector<SnapGuide>& guides, bool vertical,
                                            double tolerance) {
  std::optional<FrameSnap> best;
  double best_distance = 0;
  for (const SnapEdge& edge : edges) {
    if (edge.vertical != vertical) continue;
    for (const SnapGuide& guide : guides) {
      if (guide.vertical != vertical || (edge.marker != 0 && guide.marker != 1)) continue;
      const double distance = std::abs(guide.position - edge.position);
      if (!(distance <= tolerance) || (best && !(distance < best_distance))) continue;
      best = FrameSnap{guide.position - edge.position, &guide};
      best_distance = distance;
    }
  }
  return best;
}

// Whether a resize left one of its edges of that direction on the guide; a resize held back by
// the least plot may stop short of it, and then no line is drawn.
bool edge_on_guide(const std::vector<SnapEdge>& edges, const SnapGuide& guide) {
  // The small allowance covers rounding, since adding the correction to an edge need not land on
  // the guide to the last bit.
  return std::any_of(edges.begin(), edges.end(), [&](const SnapEdge& e) {
    return e.vertical == guide.vertical && std::abs(e.position - guide.position) <= 1e-9;
  });
}

DragOutcome::Line frame_snap_line(const TextBox& box, const SnapGuide& guide) {
  const bool slide_guide = (guide.marker & 1) != 0;
  if (guide.vertical)
    return {guide.position, slide_guide ? box.top - least_plot : std::min(box.top, guide.start),
            guide.position,
            slide_guide ? box.bottom + least_plot : std::max(box.bottom, guide.end)};
  return {slide_guide ? box.left - least_plot : std::min(box.left, guide.start), guide.position,
          slide_guide ? box.right + least_plot : std::max(box.right, guide.end), guide.position};
}

}  // namespace

// Works in two passes: the raw drag shows which edges come near a guide, then the drag is repeated
// with the corrections added. A right edge dragged to 297 near a guide at 300 is run again with dx
// + 3.
std::optional<DragOutcome> plot_frame_drag(const HandleModel& model,
                                           const std::array<std::uint8_t, 4>& edges, double x0,
                                           double y0, double x, double y) {
  if (!model.shape_box) return std::nullopt;
  const TextBox frame = model.frame_box.value_or(*model.shape_box);
  const TextBox plot = model_plot_box(model);
  const Layout& layout = model.chart.style.layout;
  const double dx = x - x0;
  const double dy = y - y0;
  PlotLayout result = plot_box_drag(frame, plot, layout, edges, dx, dy);

  const double tolerance = 6 * model.scale;
  std::vector<SnapEdge> moved = resize_snap_edges(result, edges);
  const std::optional<FrameSnap> across = nearest_frame_snap(moved, model.guides, true, tolerance);
  const std::optional<FrameSnap> down = nearest_frame_snap(moved, model.guides, false, tolerance);
  const double cx = across ? across->correction : 0;
  const double cy = down ? down->correction : 0;
  if (cx != 0 || cy != 0) {
    // Starts again from the original frame so that the minimum sizes also hold for the snapped
    // offsets. The edges are listed anew because the guide lines below must be judged by the final
    // result.
    result = plot_box_drag(frame, plot, layout, edges, dx + cx, dy + cy);
    moved = resize_snap_edges(result, edges);
  }
  // An edge that already lay exactly on a guide has a correction of zero and needs no second pass,
  // yet it still gets its line.
  for (const std::optional<FrameSnap>& snap : {across, down})
    if (snap && edge_on_guide(moved, *snap->guide))
      result.guides.push_back(frame_snap_line(result.frame, *snap->guide));
  return plot_drag_item(layout, result, frame, 0);
}

// Collects the outer edges of the other charts (marker 0), then the slide's own guides (marker 1).
// A list the host cannot give is left out and the other still used, so dragging works with fewer
// guides.
std::vector<SnapGuide> slide_snap_guides(ChartHost& host, std::uint32_t shape) {
  std::vector<SnapGuide> out;
  if (HostResult<std::vector<ShapeFrame>> frames = host.slide_shape_frames()) {
    for (const ShapeFrame& other : *frames) {
      // The dragged chart is skipped, or its own resting edges would hold it in place at the start
      // of each drag.
      if (!other.holds_chart || other.chart_id == static_cast<ChartId>(shape)) continue;
      const double left = other.box.left;
      const double top = other.box.top;
      const double right = left + static_cast<double>(other.box.width);
      const double bottom = top + static_cast<double>(other.box.height);
      out.push_back({true, left, top, bottom, 0});
      out.push_back({true, right, top, bottom, 0});
      out.push_back({false, top, left, right, 0});
      out.push_back({false, bottom, left, right, 0});
    }
  }
  if (HostResult<std::vector<SlideGuide>> guides = host.theme_of_slide()) {
    // Guides have no ends, hence the infinite extent; the drawing code must therefore take the
    // line's length from the box, not from these values.
    constexpr double endless = std::numeric_limits<double>::infinity();
    for (const SlideGuide& guide : *guides)
      out.push_back({guide.vertical, guide.position, -endless, endless, 1});
  }
  return out;
}

}  // namespace chart
