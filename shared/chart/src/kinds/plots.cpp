// The plot descriptions of the column and bar, line, area and scatter families.
#include <algorithm>
#include <cmath>

#include "chart/axis.h"
#include "chart/label_layout.h"
#include "chart/numbers.h"
#include "chart/values.h"
#include "kinds/families.h"
#include "look/plot_common.h"

namespace chart::kinds_detail {

using look_detail::default_series_colour;
using look_detail::fill_chart_settings;
using look_detail::series_format_code;

// Builds the plot description for the column, bar, line, area and scatter families. Both builders
// first make one look per series, in data order, then let fill_chart_settings fill in what
// concerns the whole chart, and last set what is particular to the family. Scatter and bubble
// charts go on to derive an x range and, for bubbles, the sizes, the latter with the help of
// positive_value_range.
ChartPlot column_line_plot(const PlotFamily& family, const ChartData& data,
                           const ThemePalette& theme, const Style& style, float font_size) {
  ChartPlot plot;
  const bool line = family.family() == FamilyKind::line;
  const bool stacks = family.stacked();
  for (std::size_t i = 0; i < data.series.size(); ++i) {
    SeriesLook look;
    look.name = data.series[i].name;
    look.number_format = series_format_code(style, i);
    // The last argument is true just for the third series of a waterfall.
    default_series_colour(look, family, theme, style, i,
                          data.kind == ChartKind::waterfall && i == 2);
    if (line) {
      look.line_width = 2.25F;
      look.label_place = LabelPosition::top;
    } else {
      // Read after default_series_colour has been given the look, because text_light goes with the
      // colour chosen there.
      look.inside_light = stacks && look.text_light;
      look.label_place = stacks ? LabelPosition::centre : LabelPosition::out_end;
    }
    plot.series_looks.push_back(std::move(look));
  }
  fill_chart_settings(plot, family, data, theme, style, font_size);
  // Set after fill_chart_settings so that this value stands. 100 puts all series of a stack in one
  // slot, 0 places them side by side; a line chart has no bars to overlap.
  if (!line) plot.overlap = stacks ? 100 : 0;
  return plot;
}

// Area charts are finished after the shared settings and return early; all that follows applies to
// scatter and bubble charts.
ChartPlot area_scatter_plot(const PlotFamily& family, const ChartData& data,
                            const ThemePalette& theme, const Style& style, float font_size) {
  ChartPlot plot;
  const bool area = family.family() == FamilyKind::area;
  for (std::size_t i = 0; i < data.series.size(); ++i) {
    SeriesLook look;
    look.name = data.series[i].name;
    look.number_format = series_format_code(style, i);
    default_series_colour(look, family, theme, style, i, false);
    look.inside_light = area && look.text_light;
    look.marker = area ? 7 : 5;
    look.label_place = area ? LabelPosition::centre : LabelPosition::right;
    plot.series_looks.push_back(std::move(look));
  }
  fill_chart_settings(plot, family, data, theme, style, font_size);
  if (area) return plot;

  // Scatter and bubble charts have no category axis.
  plot.date_axis.reset();
  ScatterPlot scatter;
  scatter.bubble = family.kind() == ChartKind::bubble;
  const auto points = scatter_points(data);
  if (style.scatter.x_axis) {
    // A range set in the style is taken as it is, without rounding to nice limits.
    scatter.x_range =
        ValueRange{(*style.scatter.x_axis)[0], (*style.scatter.x_axis)[1], std::nullopt};
  } else {
    double lo = 0;
    double hi = 0;
    bool any = false;
    for (const auto& p : points) {
      if (!p.x || !std::isfinite(*p.x)) continue;
      // The first usable x replaces the starting zeros, so zero does not slip into the range: 20,
      // 80 and 50 give 20 to 80.
      lo = any ? std::min(lo, *p.x) : *p.x;
      hi = any ? std::max(hi, *p.x) : *p.x;
      any = true;
    }
    scatter.x_range = any ? nice_value_range(lo, hi) : nice_value_range(0, 1);
  }
  if (scatter.bubble) {
    const auto [lo, hi] = positive_value_range(data);
    scatter.size_range = ValueRange{lo, hi, std::nullopt};
    scatter.sizing = style.scatter.diameter ? BubbleSizing::width : BubbleSizing::area;
    scatter.reference_size = largest_bubble_size(data);
    for (const auto& a : style.annotations) {
      if (const auto* legend = std::get_if<Annotation::SizeLegend>(&a.kind)) {
        // With several size legends in the style, the last one in the list wins.
        scatter.legend_size = legend->value;
        scatter.legend_text = format_value_label(
            style, label_number_format(style, SignsScope::whole_chart()), legend->value);
      }
    }
    // Drawn as a bubble chart whenever a point has a size to draw; a chart of points without
    // sizes is drawn as a scatter chart.
    bool sized = false;
    for (const auto& p : points)
      sized = sized || (p.size && std::isfinite(*p.size) && *p.size > 0);
    // The bubble flag stays true here; sizing alone tells that no sizes are drawn.
    if (!sized) scatter.sizing = BubbleSizing::none;
  }
  scatter.bubble_scale = style.scatter.scale;
  scatter.labels = style.scatter.labels;
  scatter.group_markers = style.scatter.markers;
  scatter.trends = style.scatter.trends;
  plot.scatter = std::move(scatter);
  return plot;
}

}  // namespace chart::kinds_detail

namespace chart {

// Takes every finite size whatever its sign, so -2, 3 and 9 give -2 to 9. Points without a usable
// size are passed over, and with none at all the result is 0 to 1.
std::pair<double, double> positive_value_range(const ChartData& data) {
  double lo = 0;
  double hi = 0;
  bool any = false;
  for (const auto& p : scatter_points(data)) {
    if (!p.size || !std::isfinite(*p.size)) continue;
    lo = any ? std::min(lo, *p.size) : *p.size;
    hi = any ? std::max(hi, *p.size) : *p.size;
    any = true;
  }
  return any ? std::pair{lo, hi} : std::pair{0.0, 1.0};
}

}  // namespace chart
