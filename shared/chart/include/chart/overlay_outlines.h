// The geometry the chart overlay outlines when the pointer is over a chart element or the user
// selected one, and that the break and plot drags read: the plot box (a square for pies and
// doughnuts), the value-axis break's band, a category break mark's box, the outlines of bars,
// markers and of one point's stretch of a line. All results are in slide points, x to the
// right and y downwards; data coordinates reach the slide through `plot_position`, which also
// squeezes values beyond a value-axis break.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "chart/annotate.h"
#include "chart/annotation_layout.h"
#include "chart/handles.h"
#include "chart/overlay_paths.h"
#include "chart/shapes.h"

namespace chart {

// What the outlines read of a drawn chart.
struct OutlineChart {
  PlotFrame frame;
  SeriesGeometry drawn;                     // the bars per category
  bool pie_group = false;                   // pie and doughnut charts: the plot is a square
  std::optional<OutlineRect> dragged_plot;  // the box while the plot is being dragged
  std::optional<OutlineRect> stored_plot;   // the chart's stored plot box
};

// The plot box: the dragged box, else the stored one, else the plot area (for pies the largest
// square centred in it).
OutlineRect plot_box(const OutlineChart& chart);

// The band the value axis's break is squeezed into, across all categories; none without a
// break.
std::optional<OutlineRect> value_break_band(const OutlineChart& chart);

// The box of the category break mark drawn after category k (from 0); none for the last.
std::optional<OutlineRect> category_break_box(const OutlineChart& chart, std::uint64_t k);

// The bar of one series in one category; none where the series draws none there.
std::optional<OutlineRect> bar_rect(const OutlineChart& chart, std::uint64_t series,
                                    std::uint64_t category);

// The series' bars in the categories first to last (inclusive), skipping categories without one.
std::vector<OutlineRect> series_bar_outline(const OutlineChart& chart, std::uint64_t series,
                                            std::uint64_t first, std::uint64_t last);

// A marker drawn at a point, by the key of its series.
struct KeyedPoint {
  std::uint64_t key = 0;
  double x = 0;
  double y = 0;
};

// A 6-point square around each point of the key, in order.
std::vector<OutlineRect> marker_boxes(const std::vector<KeyedPoint>& points, std::uint64_t key);

// The points of tagged points, in order, without their tags.
PointList points_of(const std::vector<KeyedPoint>& points);

// One vertex of a series' path: its position along the path (increasing from vertex to
// vertex), its category coordinate and its value.
struct PathVertex {
  double t = 0;
  double category = 0;
  double value = 0;
};

// The closed outline of a series path's stretch from t0 to t1: the stretch's points mapped to
// the slide, then the same in reverse, then the first again (2n + 1 positions for n points).
// Empty without a path of at least two vertices for the series or with fewer than two points.
PointList path_stretch_outline(const PlotFrame& frame,
                               const std::vector<std::vector<PathVertex>>& paths,
                               std::size_t series, double t0, double t1);

// The region of a series' line between the category coordinates `from` and `to` (from <= to):
// the stretch of the line drawn through the series' points, traced forth and back as
// `path_stretch_outline` traces it, or the line's one point there when the stretch has no
// length. Empty when the series draws no line or the line does not reach the stretch.
std::vector<OutlineShape> hit_regions_for_slice(const OutlineChart& chart, std::size_t series,
                                                double from, double to);

// The region of point j of series row r: the series' line from halfway to the point before it
// to halfway to the point after it (the point itself at either end). Empty when r or j is out
// of range.
std::vector<OutlineShape> line_point_region(const OutlineChart& chart, std::size_t row,
                                            std::size_t point);

// The handle model of a chart whose handles all read the first value axis: the values of the
// series on the second axis are carried onto the first axis's scale (the frame's value range)
// before the model is built; a chart without a second axis gets its model as it is.
std::optional<HandleModel> handle_model_on_primary(const LoadedChart& chart, const PlotFrame& frame,
                                                   double scale);

}  // namespace chart
