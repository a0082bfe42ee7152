// The toolbar's tools over several charts: "SameSize", "AlignPlots" and the batch runner.
#include <algorithm>
#include <cmath>
#include <utility>

#include "chart/interpreter.h"

namespace chart {
namespace {

// Left, top, right, bottom in points.
using FrameEdges = std::array<double, 4>;

// A chart as measured before any change. Both boxes hold absolute edges, so a width is a
// difference of two entries. `layout` comes from the tag and may lack plot margins, while `plot`
// is filled whenever reading succeeds.
struct PlotBox {
  std::uint32_t shape = 0;
  Layout layout;
  FrameEdges frame{};
  FrameEdges plot{};
};

struct PlotTarget {
  Layout layout;
  FrameEdges frame{};
  FrameEdges plot{};
};

// Gives nothing when the tag, the shape box or the plot area cannot be read, so the caller can
// pass over such a shape.
std::optional<PlotBox> read_plot_box(ChartHost& host, std::uint32_t shape) {
  const auto id = static_cast<ChartId>(shape);
  HostResult<std::optional<std::string>> text = host.read_chart_tag(id);
  if (!text || !*text) return std::nullopt;
  json::Result<Tag> tag = parse_tag(**text);
  if (!tag) return std::nullopt;
  HostResult<ShapeBox> box = host.host_shape_by_id(id);
  if (!box) return std::nullopt;
  PlotBox out{shape, tag->style.layout, {}, {}};
  out.frame = {box->left, box->top, static_cast<double>(box->left) + box->width,
               static_cast<double>(box->top) + box->height};
  // The chart's own look is asked first and the host's native plot area only if that fails. Both
  // give left, top, width and height, turned here into edges.
  if (HostResult<ChartLook> look = load_chart_look(host, shape)) {
    out.plot = {look->plot[0], look->plot[1], look->plot[0] + look->plot[2],
                look->plot[1] + look->plot[3]};
  } else if (HostResult<PlotGeometry> native = host.native_plot_area(id)) {
    out.plot = {native->left, native->top, native->left + native->width,
                native->top + native->height};
  } else {
    return std::nullopt;
  }
  return out;
}

// Distances inward from each frame edge, negative where the plot reaches past the frame. A frame
// from 0 to 400 with a plot from 50 to 380 has left 50 and right 20.
Margins margins_between(const FrameEdges& frame, const FrameEdges& plot) {
  return {plot[0] - frame[0], plot[1] - frame[1], frame[2] - plot[2], frame[3] - plot[3]};
}

PlotTarget same_size(const PlotBox& chart, const PlotBox& reference) {
  const FrameEdges& f = chart.frame;
  // Margins stored in the layout win over measured ones.
  const Margins m = chart.layout.plot.value_or(margins_between(f, chart.plot));
  const double plot_width = chart.plot[2] - chart.plot[0];
  const double ref_width = reference.frame[2] - reference.frame[0];
  const double ref_height = reference.frame[3] - reference.frame[1];
  const bool keep = chart.layout.keep_plot_width;
  const double left = f[0];
  const double top = f[1];
  // A kept plot width can push the frame past the reference: with left margin 40, plot width 300
  // and reference width 320, the frame becomes 340 wide. Otherwise at least 24 points remain
  // between the margins.
  const double right = keep ? std::max(left + ref_width, left + m.left + plot_width)
                            : std::max(left + ref_width, left + m.left + m.right + 24);
  const double bottom = std::max(top + ref_height, top + m.top + m.bottom + 24);
  Margins margins = m;
  // The right margin takes up whatever width is left over, so the plot keeps its width: a 400
  // point frame in the example above gives 60.
  if (keep) margins.right = right - left - plot_width - m.left;
  PlotTarget out;
  out.layout.keep_plot_width = keep;
  // With neither condition the layout stays without margins, as it was.
  if (keep || chart.layout.plot) out.layout.plot = margins;
  out.frame = {left, top, right, bottom};
  out.plot = {left + margins.left, top + margins.top, right - margins.right,
              bottom - margins.bottom};
  return out;
}

PlotTarget align_plot(const PlotBox& chart, const PlotBox& reference) {
  FrameEdges frame = chart.frame;
  FrameEdges plot = chart.plot;
  if (chart.layout.plot) {
    const Margins& m = *chart.layout.plot;
    plot = {frame[0] + m.left, frame[1] + m.top, frame[2] - m.right, frame[3] - m.bottom};
  }
  const FrameEdges& f0 = reference.frame;
  const FrameEdges& p0 = reference.plot;
  // Overlap of the two frames on each axis, negative across a gap. Frames at 0 to 300 and 320 to
  // 620 give -20 across, so with equal heights they count as side by side.
  const double across = std::min(frame[2], f0[2]) - std::max(frame[0], f0[0]);
  const double down = std::min(frame[3], f0[3]) - std::max(frame[1], f0[1]);
  FrameEdges new_frame = frame;
  FrameEdges new_plot = plot;
  if (down >= across) {  // side by side
    new_plot[1] = p0[1];
    new_plot[3] = p0[3];
    // The frame only grows, keeping at least the old margin. Frame top 100, plot top 130 and
    // reference plot top 110 move the frame to 80; a reference at 150 leaves it at 100.
    new_frame[1] = std::min(frame[1], p0[1] - (plot[1] - frame[1]));
    new_frame[3] = std::max(frame[3], frame[3] - plot[3] + p0[3]);
  } else {  // one above the other
    new_plot[0] = p0[0];
    new_plot[2] = p0[2];
    new_frame[0] = std::min(frame[0], p0[0] - (plot[0] - frame[0]));
    new_frame[2] = std::max(frame[2], frame[2] - plot[2] + p0[2]);
  }
  PlotTarget out;
  out.layout.keep_plot_width = chart.layout.keep_plot_width;
  // Margins are stored even for an unmoved frame, so a chart without them, the reference included,
  // still gets a layout command.
  out.layout.plot = margins_between(new_frame, new_plot);
  out.frame = new_frame;
  out.plot = new_plot;
  return out;
}

// The command that brings the chart to its target, if any.
std::optional<ChartCommand> command_for(const PlotBox& chart, const PlotTarget& target) {
  bool moved = false;
  // Edge differences under 0.05 points do not count as a move.
  for (std::size_t i = 0; i < 4; ++i)
    if (std::fabs(target.frame[i] - chart.frame[i]) >= 0.05) moved = true;
  if (moved) {
    const FrameBox frame{static_cast<float>(target.frame[0]), static_cast<float>(target.frame[1]),
                         static_cast<float>(target.frame[2] - target.frame[0]),
                         static_cast<float>(target.frame[3] - target.frame[1])};
    return ChartCommand{ChartCommand::Resize{target.layout, frame}};
  }
  // Unlike the frame, margins are compared without a tolerance.
  if (target.layout.keep_plot_width == chart.layout.keep_plot_width &&
      target.layout.plot.has_value() == chart.layout.plot.has_value() &&
      (!target.layout.plot || *target.layout.plot == *chart.layout.plot))
    return std::nullopt;
  return ChartCommand{ChartCommand::Layout{target.layout}};
}

void replace_id(std::vector<std::uint32_t>& ids, std::uint32_t from, std::uint32_t to) {
  std::replace(ids.begin(), ids.end(), from, to);
}

}  // namespace

HostResult<std::vector<std::uint32_t>> align_chart_plots(ChartHost& host,
                                                         const std::vector<std::uint32_t>& selected,
                                                         bool align) {
  std::vector<PlotBox> charts;
  for (std::uint32_t shape : selected)
    if (std::optional<PlotBox> box = read_plot_box(host, shape)) charts.push_back(std::move(*box));
  if (charts.size() < 2)
    return std::unexpected(std::string("select two or more of Corvella's charts"));

  // The first readable chart in selection order sets the measure. The reference points into
  // `charts`, which must not grow from here on.
  const PlotBox& reference = charts.front();
  std::vector<std::pair<std::uint32_t, ChartCommand>> commands;
  // All targets are worked out before any command runs, so they rest on the measurements taken at
  // the start.
  for (const PlotBox& chart : charts) {
    const PlotTarget target = align ? align_plot(chart, reference) : same_size(chart, reference);
    if (std::optional<ChartCommand> command = command_for(chart, target))
      commands.emplace_back(chart.shape, std::move(*command));
  }

  // Starting from the whole selection keeps its order and the shapes that were passed over.
  // Applying a command may give a chart another id, which is then swapped in.
  std::vector<std::uint32_t> ids = selected;
  for (auto& [shape, command] : commands) {
    HostResult<AppliedChart> applied = apply_chart_command(host, shape, std::move(command));
    if (!applied) return std::unexpected(std::move(applied.error()));
    replace_id(ids, shape, applied->shape);
  }
  return ids;
}

// Returns one id per command in command order, and stops at the first failure without running the
// rest.
HostResult<std::vector<std::uint32_t>> run_chart_commands(
    ChartHost& host, const std::vector<ChartShapeCommand>& commands) {
  std::vector<std::uint32_t> ids;
  for (const ChartShapeCommand& one : commands) {
    HostResult<AppliedChart> applied = apply_chart_command(host, one.shape, one.command);
    if (!applied) return std::unexpected(std::move(applied.error()));
    ids.push_back(applied->shape);
  }
  return ids;
}

}  // namespace chart
