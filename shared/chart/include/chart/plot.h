// The laid-out plot of one chart: what the family's plot operation describes and the layout
// completes (value scales, series looks, label texts and label records, the boxes of the plot
// area, the legend and the doughnut title). The chart part writer, the label and annotation
// builders, the overlay, the handles and the menus all read this one record.
//
// Boxes are fractions of the chart's width and height (x and y of the top-left corner, then
// width and height), the form of a manual layout in the chart part.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/model.h"
#include "core/color_tools.h"
#include "core/theme_colors.h"

namespace chart {

using corvella::core::Rgb;
using corvella::core::ThemeColorRef;
using corvella::core::ThemePalette;

// A value-axis range; `major` is the major unit when the range chose one.
struct ValueRange {
  double min = 0;
  double max = 1;
  std::optional<double> major;
  bool operator==(const ValueRange&) const = default;
};

// x, y of the top-left corner, width and height.
struct Box {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const Box&) const = default;
};

// The categories read as dates: one serial day number per category (day 0 is 30 December
// 1899), the base unit ("weeks" is never chosen), and the step in that unit when all are equal.
struct DateAxisFacts {
  std::optional<std::int64_t> step;
  std::vector<std::int64_t> days;
  DateUnit unit = DateUnit::days;
  std::string code;  // the workbook's own number format of the dates ("" none)
  bool operator==(const DateAxisFacts&) const = default;
};

// What a drawn family shape is: bars, lines, areas, slices or points.
enum class PlotShape : std::uint8_t { bars, lines, areas, slices, points };

// Where a label sits relative to its point; `automatic` writes no position.
enum class LabelPosition : std::uint8_t {
  out_end,
  centre,
  top,
  bottom,
  in_end,
  right,
  left,
  automatic
};

// A fill colour with its brightness.
struct ShadedColour {
  ThemeColorRef colour;
  float brightness = 0;
  bool operator==(const ShadedColour&) const = default;
};

// How one data label differs from the label the presentation draws by itself.
struct PointLabel {
  std::array<float, 2> offset{};  // fractions of the chart frame
  std::optional<ThemeColorRef> text_color;
  std::optional<ShadedColour> box_fill;
  std::optional<LabelPosition> position;
  bool hidden = false;
  bool boxed = false;
  bool moved = false;
  bool operator==(const PointLabel&) const = default;
  bool blank() const { return *this == PointLabel{}; }
};

// One `PointLabel` per category, or empty when the series has no label overrides.
using LabelRow = std::vector<PointLabel>;

// A label whose box the layout placed, in points from the chart frame's top-left corner.
struct PlacedLabel {
  std::string text;
  std::size_t row = 0;
  std::size_t point = 0;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  bool operator==(const PlacedLabel&) const = default;
};

// A placed value label with the rectangle of its data mark (min x, min y, max x, max y).
struct ValueLabelBox {
  PlacedLabel label;
  std::optional<std::array<float, 4>> mark;
  bool operator==(const ValueLabelBox&) const = default;
};

// How values and categories map onto the plot, in points.
struct ValueScale {
  double minimum = 0;
  double maximum = 1;
  float value_length = 1;  // along the value axis inside the plot
  float band = 1;          // along the category axis per category
  bool swapped = false;    // the value axis runs horizontally
  bool operator==(const ValueScale&) const = default;
};

// The look of one plotted series.
struct SeriesLook {
  std::string name;
  std::string number_format;  // the label number format code
  LabelRow labels;            // written by the label layout
  std::uint32_t counter = 0;
  bool folded = false;              // a look added for a series folded into "Other"
  std::optional<float> line_width;  // points
  ThemeColorRef colour;
  float brightness = 0;
  Rgb rgb;                    // the shown colour
  bool inside_light = false;  // light text reads on the fill (labels inside the bars)
  bool text_light = false;    // light text reads on the fill
  std::uint16_t skip = 0;     // the label layout passes over a series whose flag is not 0
  LabelPosition label_place = LabelPosition::automatic;
  std::uint8_t marker = 0;
  bool hidden = false;     // the series is not drawn (a waterfall's helper series)
  bool auxiliary = false;  // drawn with no fill and no labels
  bool as_line = false;
  bool leader_lines = false;
  ThemeColorRef label_text_colour{ThemeColorRef::Kind::text, 1};
  ThemeColorRef label_on_fill_colour{ThemeColorRef::Kind::text, 1};
  bool operator==(const SeriesLook&) const = default;
};

// A label text the user typed for a point.
struct TypedLabel {
  std::uint64_t series = 0;
  std::uint64_t category = 0;
  std::string text;
  bool operator==(const TypedLabel&) const = default;
};

// The pie and doughnut settings of the plot.
struct PieBlock {
  std::vector<std::uint64_t> out;  // pulled-out slices (category indices)
  std::string title;               // the doughnut's centre title
  std::array<float, 2> title_position{};
  bool legend_shown = false;
  Box legend_box;
  bool doughnut = false;
  std::uint8_t hole = 0;    // percent of the radius; 0 for a pie
  std::uint16_t angle = 0;  // first slice, degrees
  bool outside_labels = false;
  bool operator==(const PieBlock&) const = default;
};

enum class BubbleSizing : std::uint8_t { none, area, width };

// A drawn scatter marker.
struct ScatterMarker {
  double cx = 0;
  double cy = 0;
  double radius = 0;
  std::size_t series = 0;
  std::size_t point = 0;
  bool operator==(const ScatterMarker&) const = default;
};

// The scatter and bubble settings of the plot.
struct ScatterPlot {
  ValueRange x_range;
  std::optional<ValueRange> size_range;  // bubble charts
  bool bubble = false;
  double legend_size = 0;     // the size legend's largest size value
  double reference_size = 1;  // the size a full bubble stands for
  std::string legend_text;
  BubbleSizing sizing = BubbleSizing::none;
  std::uint16_t bubble_scale = 0;  // percent, 0 meaning 100
  std::array<std::optional<LabelColumn>, 2> labels{};
  std::vector<Marker> group_markers;
  std::vector<Trend> trends;
  std::vector<ScatterMarker> markers;
  std::vector<PlacedLabel> placed_labels;
  std::vector<bool> leader_rows;
  bool operator==(const ScatterPlot&) const = default;
};

// A waterfall's connector lines between its columns.
struct Connectors {
  ThemeColorRef colour{ThemeColorRef::Kind::text, 1};
  float brightness = 0.5F;
  float weight = 0.75F;
  double half_length = 0;  // category widths
  bool operator==(const Connectors&) const = default;
};

// The laid-out plot of one chart.
struct ChartPlot {
  ChartKind kind = ChartKind::clustered;

  // ---- value axes ----
  std::optional<ValueRange> scale;         // the range the family or the model fixed
  std::optional<ValueRange> value_scale;   // the range in force
  std::optional<NumberPair> fixed_range;   // the model's fixed range, when it has one
  std::optional<ValueRange> second_range;  // the second value axis, when series are on it
  Axes axes;
  std::optional<Squeeze> squeeze;  // from, to and the gap (`room`) of the axis-break squeeze
  std::optional<DateAxisFacts> date_axis;

  // ---- series and labels ----
  std::vector<SeriesLook> series_looks;
  std::vector<std::vector<std::string>> label_texts;
  std::vector<TypedLabel> typed_labels;
  Formats formats;
  ThemeColorRef default_label_colour{ThemeColorRef::Kind::text, 1};
  std::vector<ValueLabelBox> value_labels;
  std::optional<std::size_t> other;  // the index of the "Other" series

  // ---- family blocks ----
  std::optional<PieBlock> pie;
  std::optional<ScatterPlot> scatter;
  std::optional<Connectors> connectors;
  std::optional<std::int32_t> gap;      // percent
  std::optional<std::int32_t> overlap;  // percent

  // ---- geometry ----
  std::optional<Box> plot_box;
  float width = 0;   // chart frame, points
  float height = 0;  // chart frame, points
  float font_size = 10;
  float side_room_fraction = 0;  // of the chart width, for annotations beside the last category
  float side_room_points = 0;    // for series names and labels beside the plot
  ThemePalette theme{};

  // ---- flags ----
  bool horizontal = false;
  bool reverse_categories = false;  // the first category is drawn at the top of a bar chart
  bool negatives = false;
  bool legend_shown = false;
  bool legend_top = false;
  bool labels_shown = true;
  bool value_axis_shown = false;
  std::uint8_t annotation_room = 0;
  double annotation_headroom = 0;
  float label_size = 10;  // handed through the plot operation unchanged

  bool operator==(const ChartPlot&) const = default;
};

}  // namespace chart
