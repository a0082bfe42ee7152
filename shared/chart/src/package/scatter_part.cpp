// The chart part of the scatter and bubble kinds: x/y (and size) series over two value axes.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_part.h"
#include "chart/chart_props.h"
#include "chart/chart_xml.h"
#include "chart/numbers.h"
#include "chart/worksheet.h"
#include "package/part_labels.h"

namespace chart {

using xml::escape;

namespace {

// Sheet columns of one series' x, y and size cells, counted from 1 as column_letters expects (2 is
// B). The size column has a meaning just for bubble data; with scatter data its number falls on
// the next group's x column, and the writer does not read it.
struct Columns {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t size = 0;
};

// Gaps and non-finite values get no point element, while the point count stays at the full row
// count, so each remaining point keeps the index of its sheet row.
std::string number_cache(const std::vector<std::optional<double>>& values, std::size_t rows) {
  return xml::write_optional_num_cache(rows, values);
}

// The text a label selector shows for one point (the sheet's label columns hold the same).
std::string label_text(LabelColumn column, const ScatterPoint& point) {
  // A missing number gives an empty text rather than 0, so a point without a size gets a blank
  // label.
  auto number = [](const std::optional<double>& value) {
    return value ? xml::number_text(*value) : std::string();
  };
  switch (column) {
    case LabelColumn::label:
      return point.name;
    case LabelColumn::second:
      return point.label;
    case LabelColumn::x:
      return number(point.x);
    case LabelColumn::y:
      return number(point.y);
    case LabelColumn::size:
      return number(point.size);
  }
  return {};
}

}  // namespace

// Builds the series elements first, then the plot element around them, then the two axes. The
// columns computed here must match those of the scatter worksheet, because the formulas point into
// that sheet while the caches repeat its values.
std::string write_scatter_chart_part(const ChartData& data, const ChartPlot& plot) {
  const ScatterPlot block = plot.scatter.value_or(ScatterPlot{});
  const bool bubble_data = data.kind == ChartKind::bubble;
  // The column layout follows the data kind, the drawing follows this flag. Bubble data with
  // sizing none is drawn as a scatter chart, yet its sheet still has the size columns.
  const bool bubble_chart = block.sizing != BubbleSizing::none && bubble_data;
  // Column of the second label texts, and the base for the group blocks, which start two columns
  // further on; w is the number of columns per group. With scatter data the first group has x in
  // column 7 (G) and y in 8 (H), the second 9 and 10. With bubble data the first group takes 8, 9
  // and 10.
  const std::uint64_t k0 = bubble_data ? 6 : 5;
  const std::uint64_t w = bubble_data ? 3 : 2;
  const std::vector<ScatterPoint> points = scatter_points(data);
  const std::size_t rows = points.size();
  const std::size_t groups = data.series.size();

  // A point needs both coordinates, and in a bubble chart a size above zero too. One that fails
  // leaves a gap in the caches instead of being drawn at 0.
  auto contributes = [&](const ScatterPoint& p) {
    if (!p.x || !p.y) return false;
    if (bubble_chart && !(p.size && *p.size > 0)) return false;
    return true;
  };
  auto block_columns = [&](std::size_t s) {
    return Columns{k0 + 2 + w * s, k0 + 3 + w * s, k0 + 4 + w * s};
  };
  // The second label needs a series of its own, since a series carries one set of data labels.
  // Without shown labels these extra series are left out.
  const bool second_label = block.labels[1].has_value() && plot.labels_shown;
  const bool all_points_trend = std::any_of(block.trends.begin(), block.trends.end(),
                                            [](const Trend& t) { return !t.group; });

  // Sheet column of the texts for label 0 or 1. Selector 0 reads column A and selector 1 column
  // k0; the others have a column after the last group block. Scatter data with two groups puts
  // them in 5 + 2 + 4 = 11 (K) and 12 (L). The selector is dereferenced unchecked, so callers must
  // test block.labels[which] first.
  auto label_column = [&](std::size_t which) -> std::uint64_t {
    const std::uint8_t selector = static_cast<std::uint8_t>(*block.labels[which]);
    if (selector == 0) return 1;
    if (selector == 1) return k0;
    return k0 + 2 + w * groups + which;
  };

  auto series_look = [&](std::size_t s) {
    xml::ScatterSeriesLook look;
    look.filled = bubble_chart;
    look.theme = plot.theme;
    look.replacement_line = xml::bubble_outline;
    // Groups beyond the listed markers cycle through seven values, so group 7 gets the same one as
    // group 0.
    look.marker = s < block.group_markers.size() ? static_cast<std::uint8_t>(block.group_markers[s])
                                                 : static_cast<std::uint8_t>(s % 7);  // automatic
    look.marker_size = 7;
    look.format = format_for_element(plot.formats, Element{Element::Series{s}});
    // The colour comes from the series' own fill if its format has one, then from the plot's
    // series looks, and last from accent 1, so a series without either still has a colour.
    if (look.format && look.format->fill) {
      look.colour = xml::paint_color(*look.format->fill, plot.theme);
    } else if (s < plot.series_looks.size()) {
      look.colour = ShadedColour{plot.series_looks[s].colour, plot.series_looks[s].brightness};
    } else {
      look.colour = ShadedColour{ThemeColorRef{ThemeColorRef::Kind::accent, 1}, 0};
    }
    return look;
  };

  // Look of the series that are there just for their labels or trendline. The bubble and scatter
  // forms differ because a bubble series has no marker element and a scatter series no
  // invertIfNegative.
  const std::string invisible =
      bubble_chart
          ? R"(<c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr><c:invertIfNegative val="0"/>)"
          : R"(<c:spPr><a:ln w="19050"><a:noFill/></a:ln></c:spPr><c:marker><c:symbol val="none"/></c:marker>)";

  std::string series_text;
  // Running number over the series written so far, used for c:idx, c:order and the lookup in
  // leader_rows. It goes on counting through the label carriers, so with three groups the first
  // carrier has index 3.
  std::size_t index = 0;
  // One series element; `group` is none for the "All points" series.
  auto write_series = [&](std::optional<std::size_t> group, bool carrier) {
    // The "All points" series reads the raw x, y and size columns B, C and D; a group reads its
    // own block.
    const Columns cols = group ? block_columns(*group) : Columns{2, 3, 4};
    // The vectors have one entry per sheet row, not per point of the group. Entry r belongs to
    // sheet row r + 2, and rows of other groups stay empty, so cache and cell range line up.
    std::vector<std::optional<double>> xs(rows);
    std::vector<std::optional<double>> ys(rows);
    std::vector<std::optional<double>> sizes(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const ScatterPoint& p = points[r];
      if (group && p.group != *group) continue;
      if (!contributes(p)) continue;
      xs[r] = p.x;
      ys[r] = p.y;
      sizes[r] = p.size;
    }
    std::string ser = "<c:ser><c:idx val=\"" + std::to_string(index) + "\"/><c:order val=\"" +
                      std::to_string(index) + "\"/>";
    const std::string group_name =
        group && *group < data.series.size() ? data.series[*group].name : std::string();
    if (!group) {
      ser += xml::all_points_name;
    } else if (carrier) {
      ser += "<c:tx><c:v>" + escape(group_name) + " (label 2)</c:v></c:tx>";
    } else {
      // An ordinary group takes its name from the header cell of its y column, so editing that
      // cell renames the series. A carrier has a literal name with no cell behind it.
      const std::string col = column_letters(cols.y);
      ser += "<c:tx><c:strRef><c:f>Sheet1!$" + col +
             R"($1</c:f><c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>)" + escape(group_name) +
             "</c:v></c:pt></c:strCache></c:strRef></c:tx>";
    }
    std::string labels;
    // The chart schema fixes the order of children in a series: shape properties, then marker or
    // invertIfNegative, data points, labels, trendline, values. Moving one of these blocks makes
    // the part invalid.
    if (group && !carrier) {
      const xml::ScatterSeriesLook look = series_look(*group);
      if (bubble_chart) {
        ser += xml::write_series_fill_or_marker(look, look.colour, look.format.value_or(Format{}));
        ser += R"(<c:invertIfNegative val="0"/>)";
      } else {
        ser += R"(<c:spPr><a:ln w="19050"><a:noFill/></a:ln></c:spPr>)";
        ser += xml::write_series_fill_or_marker(look, look.colour, look.format.value_or(Format{}));
      }
      // Formats set on single points override the series look, and those of other series are
      // skipped. Carriers do not come here, as their points are invisible.
      for (const auto& [element, format] : plot.formats) {
        const auto* point = std::get_if<Element::Point>(&element.kind);
        if (point == nullptr || point->series != *group) continue;
        ser += xml::write_scatter_data_point(look, point->category, format);
      }
    } else {
      ser += invisible;
    }
    if (group) {
      // An index past the end of leader_rows counts as shown.
      const bool shown = index >= block.leader_rows.size() || block.leader_rows[index];
      labels = package_detail::scatter_series_labels(plot, index, *group, shown);
    }
    ser += labels;
    // A trend that names a group belongs to the group's visible series. The carrier repeats the
    // same points, so it is excluded; otherwise the same line would be drawn twice.
    const bool trend =
        !group || (!carrier && std::any_of(block.trends.begin(), block.trends.end(),
                                           [&](const Trend& t) { return t.group == group; }));
    if (trend) ser += xml::write_trendline(plot.formats, plot.theme);
    ser += "<c:xVal><c:numRef><c:f>Sheet1!" + xml::column_range(cols.x, rows) + "</c:f>" +
           number_cache(xs, rows) + "</c:numRef></c:xVal><c:yVal><c:numRef><c:f>Sheet1!" +
           xml::column_range(cols.y, rows) + "</c:f>" + number_cache(ys, rows) +
           "</c:numRef></c:yVal>";
    if (bubble_chart) {
      ser += "<c:bubbleSize><c:numRef><c:f>Sheet1!" + xml::column_range(cols.size, rows) +
             "</c:f>" + number_cache(sizes, rows) +
             R"(</c:numRef></c:bubbleSize><c:bubble3D val="0"/>)";
    } else {
      ser += R"(<c:smooth val="0"/>)";
    }
    const std::size_t which = carrier ? 1 : 0;
    // The label range is written just when the series has data labels to show it. A carrier uses
    // the second selector, a group series the first.
    if (group && block.labels[which] && !labels.empty()) {
      std::string texts;
      // Texts are written for every row, also those of other groups, because the cache is indexed
      // by row over the whole column range.
      for (std::size_t r = 0; r < rows; ++r) {
        texts += "<c:pt idx=\"" + std::to_string(r) + "\"><c:v>" +
                 escape(label_text(*block.labels[which], points[r])) + "</c:v></c:pt>";
      }
      ser += R"(<c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}" xmlns:c15=")" +
             std::string(xml::c15_namespace) + "\"><c15:datalabelsRange><c15:f>Sheet1!" +
             xml::column_range(label_column(which), rows) +
             "</c15:f><c15:dlblRangeCache><c:ptCount val=\"" + std::to_string(rows) + "\"/>" +
             texts + "</c15:dlblRangeCache></c15:datalabelsRange></c:ext></c:extLst>";
    }
    ser += "</c:ser>";
    series_text += ser;
    ++index;
  };
  // The order sets the indices: groups first, then their carriers, then "All points". The list of
  // deleted entries below counts on the groups holding 0 to groups - 1.
  for (std::size_t s = 0; s < groups; ++s)
    write_series(s, false);
  if (second_label) {
    for (std::size_t s = 0; s < groups; ++s)
      write_series(s, true);
  }
  if (all_points_trend) write_series(std::nullopt, false);

  std::string plot_text;
  if (bubble_chart) {
    plot_text = R"(<c:bubbleChart><c:varyColors val="0"/>)" + series_text +
                "<c:bubbleScale val=\"" +
                std::to_string(block.bubble_scale == 0 ? 100 : block.bubble_scale) +
                R"("/><c:showNegBubbles val="0"/>)" +
                (block.sizing == BubbleSizing::width ? R"(<c:sizeRepresents val="w"/>)" : "") +
                std::string(xml::main_axis_ids) + "</c:bubbleChart>";
  } else {
    plot_text = R"(<c:scatterChart><c:scatterStyle val="lineMarker"/><c:varyColors val="0"/>)" +
                series_text + std::string(xml::main_axis_ids) + "</c:scatterChart>";
  }

  const ThemeColorRef text_colour{ThemeColorRef::Kind::text, 1};
  const std::string line =
      xml::write_line_properties(plot.theme, Line{}, ShadedColour{text_colour, 0.5F}, 0.5F);
  const std::string props = xml::write_element_text_properties(plot, text_colour, std::nullopt);
  xml::ScatterAxisArgs x_axis;
  x_axis.min = block.x_range.min;
  x_axis.max = block.x_range.max;
  x_axis.line = line;
  x_axis.text_properties = props;
  // The y axis starts as a copy to share line and text properties. Its id, crossing id, position
  // and range must be set after the copy, and the two ids must mirror those of the x axis, as each
  // axis names the other as its crossing axis.
  xml::ScatterAxisArgs y_axis = x_axis;
  y_axis.id = 222222222;
  y_axis.cross_id = 111111111;
  y_axis.position = "l";
  // Gridlines only when the chart's formats ask for them.
  y_axis.gridlines = format_for_element(plot.formats, Element{Element::Gridlines{}}).has_value();
  // The y axis follows the range in force (the user's fixed range, else the plot's range), so
  // points outside 0..1 stay in view; 0 to 1 only for a chart without points.
  std::optional<ValueRange> fixed;
  if (plot.fixed_range) fixed = ValueRange{(*plot.fixed_range)[0], (*plot.fixed_range)[1], {}};
  const ValueRange y = xml::scatter_y_range(fixed, plot.value_scale);
  y_axis.min = y.min;
  y_axis.max = y.max;
  const std::string axes =
      xml::write_scatter_value_axis(x_axis) + xml::write_scatter_value_axis(y_axis);

  // Entries from the first index after the groups onward: carriers, the "All points" series and
  // the trends. Two groups with second labels, one overall trend and one group trend give end = 2
  // + 2 + 1 + 2 = 7, so 2 to 6 are deleted and 0 and 1 stay.
  std::vector<std::uint64_t> deleted;
  const std::size_t end =
      groups + (second_label ? groups : 0) + (all_points_trend ? 1 : 0) + block.trends.size();
  for (std::size_t i = groups; i < end; ++i)
    deleted.push_back(i);
  return write_chart_space(plot, plot_text, axes, deleted, false);
}

}  // namespace chart
