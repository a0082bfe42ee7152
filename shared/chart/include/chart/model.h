// The stored chart model: the records every chart of the program keeps on its shapes.
//
// A chart shape carries its whole model, a `Tag`, as compact JSON in the shape tag
// `CORVELLA.CHART`; the shapes drawn for its annotations carry a `PartTag` in `CORVELLA.PART`,
// and the chart group's invisible frame carries the fixed text `frame_part_tag` there instead.
// If a text does not read back exactly, the user's chart loses its styling, so the writers emit
// one canonical form (keys in declaration order, defaults left out, integral floats as 2.0,
// 32-bit floats in their shortest 32-bit form) and the readers take that form, the positional
// array form of every record, enumerations as "name" or {"name":null}, and refuse the rest
// with the JSON layer's errors.
//
// Records are plain values compared with ==; floats compare numerically (a NaN equals nothing).
// JSON has no form for a non-finite number, so the writers never let one make a text
// unreadable: an optional number that is not finite is left out (read back as not set), a
// record or list entry that needs a non-finite number is left out of the text, and so is a
// record with nothing else left to write. A written text reads back to a record that writes the
// same text again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/theme_colors.h"
#include "json/json.h"

namespace chart {

// The fourteen chart kinds; the number is the kind's index (it selects the plot family).
enum class ChartKind : std::uint8_t {
  clustered,
  stacked,
  stacked100,
  bar_clustered,
  bar_stacked,
  bar_stacked100,
  line,
  waterfall,
  area,
  area100,
  pie,
  doughnut,
  scatter,
  bubble,
};
inline constexpr std::size_t chart_kind_count = 14;

enum class Magnitude : std::uint8_t { percent, one, thousands, millions, billions };
enum class LegendPlace : std::uint8_t { top, beside, hidden };

// ---- element formats ----

using corvella::core::Paint;

enum class FillStyle : std::uint8_t { solid, outlined, hatched };
enum class Dash : std::uint8_t { solid, dash, dot };
enum class Negatives : std::uint8_t { minus, en_dash, brackets };
enum class LabelContent : std::uint8_t { value, share, value_and_share, series, category };

struct Line {
  std::optional<Paint> paint;
  std::optional<float> weight;  // points; 0 or less draws no line
  std::optional<Dash> dash;
  bool operator==(const Line&) const = default;
};

struct Font {
  std::optional<std::string> family;
  std::optional<float> size;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<Paint> color;
  bool operator==(const Font&) const = default;
};

// A colour for the values over (or under) a threshold in the units of the chart's data.
struct Rule {
  bool over = false;
  double value = 0;
  Paint paint;
  bool operator==(const Rule&) const = default;
};

struct Signs {
  bool plus = false;
  Negatives negatives = Negatives::minus;
  std::string prefix;
  std::string suffix;
  bool operator==(const Signs&) const = default;
};

// The look the user gave one chart element; an absent field leaves that look alone.
struct Format {
  std::optional<Paint> fill;
  std::optional<Line> line;
  std::optional<Font> font;
  std::optional<Paint> label_box;
  std::optional<FillStyle> fill_style;
  std::optional<Rule> rule;
  std::optional<bool> turned;
  std::optional<LabelContent> content;
  std::optional<Signs> signs;
  bool operator==(const Format&) const = default;
};

// ---- annotations ----

enum class DifferenceMode : std::uint8_t { percent, absolute, percent_back };
enum class Corner : std::uint8_t { left, middle, right };
enum class Shade : std::uint8_t { none, left, right };

// Two 64-bit floats: [minimum, maximum] of a range, or [x, y] of a point in plot values.
using NumberPair = std::array<double, 2>;

// One extra element drawn on or beside a chart. Category and series fields are positions from 0
// and are not checked against the data here; the drawing code skips what does not exist.
struct Annotation {
  struct Totals {
    bool operator==(const Totals&) const = default;
  };
  struct Cagr {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t series = 0;
    bool operator==(const Cagr&) const = default;
  };
  struct Difference {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    DifferenceMode mode = DifferenceMode::absolute;
    std::uint64_t series = 0;
    bool operator==(const Difference&) const = default;
  };
  struct Level {
    std::uint64_t at = 0;
    std::uint64_t series = 0;
    bool operator==(const Level&) const = default;
  };
  struct Value {
    double value = 0;
    std::uint64_t series = 0;
    bool operator==(const Value&) const = default;
  };
  struct Average {
    std::uint64_t series = 0;
    bool operator==(const Average&) const = default;
  };
  struct LevelDifference {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t from_series = 0;
    std::uint64_t to_series = 0;
    DifferenceMode mode = DifferenceMode::absolute;
    bool operator==(const LevelDifference&) const = default;
  };
  struct SeriesConnector {
    std::uint64_t series = 0;
    bool operator==(const SeriesConnector&) const = default;
  };
  struct Connector {
    std::uint64_t from = 0;
    std::uint64_t from_series = 0;
    Corner from_corner = Corner::middle;
    std::uint64_t to = 0;
    std::uint64_t to_series = 0;
    Corner to_corner = Corner::middle;
    bool operator==(const Connector&) const = default;
  };
  struct SeriesCagr {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    bool operator==(const SeriesCagr&) const = default;
  };
  struct Hundred {
    bool operator==(const Hundred&) const = default;
  };
  struct Break {
    bool operator==(const Break&) const = default;
  };
  struct Gap {
    std::uint64_t after = 0;
    bool operator==(const Gap&) const = default;
  };
  struct Partition {
    NumberPair from{};
    NumberPair to{};
    Shade shade = Shade::none;
    bool operator==(const Partition&) const = default;
  };
  struct SizeLegend {
    double value = 0;
    bool operator==(const SizeLegend&) const = default;
  };
  struct Names {
    bool operator==(const Names&) const = default;
  };

  // The alternatives stand in the kinds' numbered order (0 totals ... 15 names).
  using Kind = std::variant<Totals, Cagr, Difference, Level, Value, Average, LevelDifference,
                            SeriesConnector, Connector, SeriesCagr, Hundred, Break, Gap, Partition,
                            SizeLegend, Names>;
  Kind kind;
  bool operator==(const Annotation&) const = default;
};
inline constexpr std::size_t annotation_kind_count = 16;

// ---- elements and the formats list ----

enum class AxisKind : std::uint8_t { category, value };
// The annotation families that are formatted as a whole.
enum class AnnotationKind : std::uint8_t {
  totals,
  cagr,
  difference,
  line,
  hundred,
  connector,
  names
};

// One addressable part of a chart, the owner of a `Format` in the style's formats list.
struct Element {
  struct Chart {
    bool operator==(const Chart&) const = default;
  };
  struct Series {
    std::uint64_t series = 0;
    bool operator==(const Series&) const = default;
  };
  struct Point {
    std::uint64_t series = 0;
    std::uint64_t category = 0;
    bool operator==(const Point&) const = default;
  };
  struct Labels {
    std::uint64_t series = 0;
    bool operator==(const Labels&) const = default;
  };
  struct Axis {
    AxisKind axis = AxisKind::category;
    bool operator==(const Axis&) const = default;
  };
  struct Gridlines {
    bool operator==(const Gridlines&) const = default;
  };
  struct Connectors {
    bool operator==(const Connectors&) const = default;
  };
  struct Trendline {
    bool operator==(const Trendline&) const = default;
  };
  struct LeaderLines {
    bool operator==(const LeaderLines&) const = default;
  };
  struct Annotation {
    AnnotationKind kind = AnnotationKind::totals;
    bool operator==(const Annotation&) const = default;
  };

  using Kind = std::variant<Chart, Series, Point, Labels, Axis, Gridlines, Connectors, Trendline,
                            LeaderLines, Annotation>;
  Kind kind;
  bool operator==(const Element&) const = default;
};

// In stored order: the first entry whose element equals the one asked for wins.
using Formats = std::vector<std::pair<Element, Format>>;

// ---- axes ----

enum class TickMarks : std::uint8_t { none, outside, inside, cross };
enum class CategorySort : std::uint8_t { sheet, reverse, largest, smallest };
enum class DateFormat : std::uint8_t {
  year,
  short_year,
  month_year,
  month_long_year,
  month,
  day_month,
  day_month_year,
  numeric,
};
enum class DateUnit : std::uint8_t { days, weeks, months, years };

// The value range cut out of the value axis and the share of the axis it keeps.
struct Break {
  double from = 0;
  double to = 0;
  double share = 0;
  bool operator==(const Break&) const = default;
};

struct DateStep {
  std::uint32_t count = 0;
  DateUnit unit = DateUnit::days;
  bool operator==(const DateStep&) const = default;
};

struct DateAxis {
  bool off = false;
  std::optional<DateFormat> format;  // none: chosen automatically
  std::optional<DateStep> every;     // none: chosen automatically
  bool operator==(const DateAxis&) const = default;
};

struct Axes {
  bool right = false;
  TickMarks ticks = TickMarks::outside;
  std::string title;
  std::vector<std::uint64_t> second;  // series on the secondary value axis
  std::optional<NumberPair> second_scale;
  std::optional<Break> cut;
  std::optional<double> spacing;
  CategorySort order = CategorySort::sheet;
  std::vector<std::uint64_t> rows;
  bool upright = false;
  std::vector<std::uint64_t> gaps;  // categories followed by a gap
  DateAxis date;
  bool operator==(const Axes&) const = default;
};

// ---- pie, layout, scatter ----

struct Pie {
  std::uint16_t angle = 0;  // first slice, whole degrees
  std::uint8_t hole = 0;    // percent; 0 is the default size
  std::vector<std::uint64_t> out;
  std::string title;
  bool operator==(const Pie&) const = default;
};

// Distances in points from the chart frame's edges to the plot area.
struct Margins {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool operator==(const Margins&) const = default;
};

struct Layout {
  std::optional<Margins> plot;
  bool keep_plot_width = false;
  bool operator==(const Layout&) const = default;
};

enum class Marker : std::uint8_t { circle, square, diamond, triangle, x, plus, dash };
enum class LabelColumn : std::uint8_t { label, second, x, y, size };

// A trend line over all points, or over the points of one group of the scatter data.
struct Trend {
  std::optional<std::uint64_t> group;
  bool operator==(const Trend&) const = default;
};

struct Scatter {
  std::vector<Marker> markers;
  // What the first and second label line of a point show; none shows nothing.
  std::array<std::optional<LabelColumn>, 2> labels{LabelColumn::label, std::nullopt};
  bool diameter = false;    // the bubble's diameter, not its area, stands for its size
  std::uint16_t scale = 0;  // 0: not set
  std::vector<Trend> trends;
  std::optional<NumberPair> x_axis;
  bool operator==(const Scatter&) const = default;
};

// ---- typed and moved label texts ----

// Where a typed text belongs: one point's data label, or an annotation by its list position.
struct TextAt {
  struct Label {
    std::uint64_t series = 0;
    std::uint64_t category = 0;
    bool operator==(const Label&) const = default;
  };
  struct Annotation {
    std::uint64_t index = 0;
    bool operator==(const Annotation&) const = default;
  };
  using Kind = std::variant<Label, Annotation>;
  Kind kind{Label{}};
  bool operator==(const TextAt&) const = default;
};

struct TypedText {
  TextAt at;
  std::string text;
  std::string over;  // the generated text the user typed over
  bool operator==(const TypedText&) const = default;
};

struct MovedLabel {
  std::uint64_t series = 0;
  std::uint64_t category = 0;
  std::array<float, 2> offset{};  // fractions of the plot area's width and height
  double value = 0;               // the point's value when the label was moved
  bool on = false;
  bool operator==(const MovedLabel&) const = default;
};

// ---- the style and the chart record ----

// Every choice the user made for one chart; the defaults stand for "changed nothing".
struct Style {
  std::vector<std::optional<Paint>> colors;  // none keeps the automatic colour of its position
  bool labels = true;
  std::uint8_t decimals = 0;
  bool decimals_chosen = false;
  Magnitude magnitude = Magnitude::one;
  std::optional<std::int32_t> gap;
  std::optional<LegendPlace> legend;
  std::vector<Annotation> annotations;
  std::optional<NumberPair> axis;
  std::vector<MovedLabel> moved;
  bool separator = true;
  bool value_axis = false;
  Axes axes;
  Formats formats;
  Layout layout;
  Pie pie;
  Scatter scatter;
  std::optional<std::uint64_t> other;
  std::vector<TypedText> typed;
  bool operator==(const Style&) const = default;
};

// The part of the value axis an axis break removed in the last drawing.
struct Squeeze {
  double from = 0;
  double to = 0;
  double room = 0;
  bool operator==(const Squeeze&) const = default;
};

// A data-sheet cell marked as a total (its text is t or T), by position from 0.
struct TotalPair {
  std::uint64_t category = 0;
  std::uint64_t series = 0;
  bool operator==(const TotalPair&) const = default;
};

// The stored record of one chart (shape tag CORVELLA.CHART).
struct Tag {
  std::uint32_t v = 1;
  ChartKind kind = ChartKind::clustered;
  std::string data;  // `data_fingerprint` of the data the chart was last drawn from
  Style style;
  std::vector<TotalPair> totals;
  std::optional<Squeeze> cut;
  std::vector<std::string> names;  // category texts as typed, kept for a date axis
  std::optional<NumberPair> scale;
  bool operator==(const Tag&) const = default;
};

// The record of a shape drawn for an annotation (shape tag CORVELLA.PART).
struct PartTag {
  Annotation annotation;
  std::uint32_t number = 0;  // shared by every shape drawn for one annotation
  std::string part;          // "line", "label", "shade", "cut", "gap", ...
  Format format;
  bool operator==(const PartTag&) const = default;
};

// The CORVELLA.PART text of a chart group's frame; it does not read as a `PartTag`.
inline constexpr std::string_view frame_part_tag = R"({"p":"frame"})";

// ---- names ----

std::string_view json_name(ChartKind kind);
std::string_view json_name(Magnitude magnitude);
std::string_view json_name(LegendPlace place);
std::optional<ChartKind> match_chart_kind(std::string_view name);
std::optional<Magnitude> match_magnitude(std::string_view name);
std::optional<LegendPlace> match_legend_place(std::string_view name);

// ---- whole texts ----

// Compact canonical JSON of the record; never fails.
std::string write_tag(const Tag& tag);
// One record from the whole text (only white space may follow), or the reader's error.
json::Result<Tag> parse_tag(std::string_view text);

// Refuses a part whose annotation holds a number that is not finite: no text could name it.
json::Result<std::string> write_part_tag(const PartTag& part);
json::Result<PartTag> parse_part_tag(std::string_view text);

}  // namespace chart
