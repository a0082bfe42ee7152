// A chart's annotations laid out in slide points: the coordinate and text-box rules every
// consumer of an annotation shape shares, the layout of the whole list of shapes, and the
// operation that keeps the shapes beside a chart in step with that list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/annotate.h"
#include "chart/data.h"
#include "chart/host.h"
#include "chart/model.h"
#include "chart/shapes.h"

namespace chart {

// The element kind whose format styles an annotation's shapes.
AnnotationKind annotation_kind_of(const Annotation& annotation);

// A data point (category position from 1, value) on the slide.
std::pair<double, double> plot_point(const PlotGeometry& geometry, bool horizontal, double category,
                                     double value);

// The plot frame the layout leaves for the handles, the overlay and the annotation pieces.
using PlotFrame = PlotGeometry;

// A (category position from 1, value) pair on the slide, in the frame's own orientation; values
// beyond the frame's break are squeezed first.
std::pair<double, double> plot_position(const PlotFrame& frame, double category, double value);

// The box (left, top, right, bottom, slide points) a category takes in the drawn chart: its
// segments from the value 0 out, or for line and area charts a quarter category either side of
// its position from 0 to the largest value drawn there; none for scatter and bubble charts and
// for a category nothing is drawn at.
std::optional<TextBox> category_box(const SeriesGeometry& drawn, ChartKind kind,
                                    const PlotFrame& frame, std::size_t category);
// The box of one series' segment at a category; none for waterfall, scatter and bubble charts
// and where that series draws no segment.
std::optional<TextBox> point_box(const SeriesGeometry& drawn, ChartKind kind,
                                 const PlotFrame& frame, std::size_t series, std::size_t category);

// A scatter point or bubble as drawn on the slide.
struct BubbleMark {
  double x = 0;  // points
  double y = 0;
  std::string label;  // the row's name
  std::uint64_t row = 0;
  double radius = 0;  // points
  bool operator==(const BubbleMark&) const = default;
};
// The marks of a scatter or bubble chart's rows that have an x and a y (bubbles also a size
// above 0), in row order.
std::vector<BubbleMark> bubble_marks(const ChartData& data, const Style& style,
                                     const PlotFrame& frame);
// The largest of a bubble chart's marks (the later on a tie); none for other charts.
std::optional<BubbleMark> largest_bubble(const std::vector<BubbleMark>& marks, ChartKind kind);

// The frame with the stored axis cut (its room a share of the value span; kept only when it is
// above 0 and smaller than the cut) and the category positions of a date axis.
PlotFrame complete_plot_frame(PlotFrame frame, const ChartData& data, const Tag& tag);

// The two parallel slanted strokes of a cut mark across `units` categories at `category`,
// `value` being a position on the squeezed axis.
std::array<PointList, 2> cut_mark_strokes(const PlotFrame& frame, double category, double units,
                                          double value);

// The tick values from `from` to `to` of an axis with a cut, ascending, leaving out those
// strictly inside the cut. A fixed step holds while it gives at most 50 ticks; otherwise the step
// is the nice step of the larger of a 50th of the squeezed span and the span a smallest tick
// distance takes on an axis `axis_length` points long.
std::vector<double> tick_values_with_cut(double from, double to, const Squeeze& cut,
                                         bool fixed_step, double step, double axis_length,
                                         double smallest_distance);

// The box of a text body: anchor, measured width, size, placement (0 beyond the value's end,
// 1 centred, 2 after, 3 before) and the bars' orientation.
TextBox text_box_of(double x, double y, double text_width, float size, std::uint8_t placement,
                    bool horizontal);
// The box of that placement for a box already W wide and H high.
TextBox text_box_sized(double x, double y, double w, double h, std::uint8_t placement,
                       bool horizontal);
// The same for a text body, measuring its text in the given font family and boldness.
TextBox text_body_box(const ShapeBody::Text& text, const std::optional<std::string>& family,
                      bool bold);

// Centres of boxes along one axis pushed apart so that neighbours keep 0.5 between them, each
// within its own [lower, upper] bounds; the input order is kept.
std::vector<double> spread_along_axis(const std::vector<double>& centres,
                                      const std::vector<double>& sizes,
                                      const std::vector<std::pair<double, double>>& bounds);

// Every shape of the chart's annotations, in drawing order. `obstacles` are label boxes already
// on the slide that brackets and series names keep clear of.
std::vector<AnnotationShape> layout_annotations(const ChartData& data, const Style& style,
                                                const PlotGeometry& geometry, float text_size,
                                                const std::vector<TextBox>& obstacles);

// The edits that turn the group's items into `shapes`: deletes of the parts no shape claims,
// then per shape an add, an update or nothing. Items whose tag does not read take no part.
// A part whose tag cannot be written is not added (the host's log says why); an update whose
// tag cannot be written keeps the shape's old tag.
std::vector<PartEdit> part_edits(ChartHost& host, ChartId id, const std::vector<GroupItem>& items,
                                 const std::vector<AnnotationShape>& shapes);

// Brings the shapes grouped with chart `id` in step with its annotations: pairs the shapes there
// with the fresh layout by their part tags and hands the host one list of edits.
HostResult<void> build_annotation_parts(ChartHost& host, ChartId id, const ChartData& data,
                                        const Style& style);

}  // namespace chart
