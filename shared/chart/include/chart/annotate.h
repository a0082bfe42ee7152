// A chart's annotations as items in data coordinates (category-axis positions and value-axis
// values), and the series geometry they stand on: columns, line points and area bands laid out
// the way the chart draws them, with the anchors that level differences and connectors attach
// to. Everything here is a pure function of the chart data and the style.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chart/data.h"
#include "chart/model.h"
#include "core/theme_colors.h"

namespace chart {

// ---- items ----

struct ItemLine {
  struct Arrows {
    bool start_arrow = false;
    bool end_arrow = false;
    bool operator==(const Arrows&) const = default;
  };
  struct Level {
    bool operator==(const Level&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  std::variant<None, Arrows, Level> line;
  bool operator==(const ItemLine&) const = default;
};

using DataPoint = std::pair<double, double>;  // category position, value

struct ItemSegment {
  std::vector<DataPoint> points;
  ItemLine line;
  bool operator==(const ItemSegment&) const = default;
};

// Label placements: 0 end, 1 centre, 2 after, 3 before.
struct ItemLabel {
  struct AtPoint {
    std::size_t index = 0;
    std::uint8_t placement = 0;
    bool operator==(const AtPoint&) const = default;
  };
  struct PerCategory {
    std::vector<std::string> texts;
    bool operator==(const PerCategory&) const = default;
  };
  struct PerBar {
    std::vector<std::string> texts;
    std::vector<std::uint64_t> series;
    std::uint8_t placement = 2;
    bool operator==(const PerBar&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  std::variant<None, AtPoint, PerCategory, PerBar> label;
  bool operator==(const ItemLabel&) const = default;
};

struct AnnotationItem {
  std::string text;
  std::vector<double> xs;
  std::vector<double> ys;
  std::vector<ItemSegment> segments;
  ItemLabel label;
  Annotation annotation;
  bool below = false;
  ItemLine line;
  bool operator==(const AnnotationItem&) const = default;
};

// Whether the annotation is drawn on a chart of this data.
bool annotation_applies_to(const Annotation& annotation, const ChartData& data);
bool annotation_eq(const Annotation& a, const Annotation& b);
bool on_second_axis(ChartKind kind, const std::vector<std::uint64_t>& second,
                    const Annotation& annotation);
bool totals_allowed(std::size_t series_count, ChartKind kind);
// The annotations that apply, in drawing order: totals, the others, then growth rates and
// differences by span.
std::vector<Annotation> annotation_list(const ChartData& data, const Style& style);
std::vector<AnnotationItem> chart_annotations(const ChartData& data, const Style& style);

// The data as the chart shows them: with the series past the style's first ones folded into
// "Other" for stacked and 100 % columns and bars.
ChartData data_as_shown(const ChartData& data, const Style& style);
// The text a label or an annotation shows when nobody typed over it; none when the target has
// no text (an empty value cell, an annotation that is not drawn or has no text).
std::optional<std::string> target_text(const Tag& tag, const ChartData& data, const TextAt& at);

// "+12.3%" for 0.123 with one decimal.
std::string percent_text(double ratio, std::uint8_t decimals);
std::string difference_text(DifferenceMode mode, double from, double to, std::uint8_t decimals,
                            Magnitude magnitude);
std::vector<double> collect_values(const std::vector<std::optional<double>>& values);

// ---- series geometry ----

using corvella::core::Rgb;

struct GeometryBar {
  double x0 = 0;
  double x1 = 0;
  double low = 0;
  double high = 0;
  Rgb color{128, 128, 128};
  std::size_t series = 0;  // for waterfall columns, the entry of the stack values
  bool operator==(const GeometryBar&) const = default;
};

struct GeometryLine {
  std::vector<DataPoint> points;
  Rgb color{128, 128, 128};
  bool operator==(const GeometryLine&) const = default;
};

struct GeometryBand {
  std::vector<std::array<double, 3>> points;  // (x, low, high) per category
  Rgb color{128, 128, 128};
  bool operator==(const GeometryBand&) const = default;
};

struct SeriesGeometry {
  std::vector<std::vector<GeometryBar>> bars;  // per category
  std::vector<GeometryLine> lines;             // per series, line layout only
  std::vector<GeometryBand> areas;             // per series, area family only
  std::vector<AnnotationItem> items;
  std::vector<double> positions;  // per category
  bool operator==(const SeriesGeometry&) const = default;
};

// The gap between column groups in percent of a column, for the families that use one: the
// style's gap, kept within 0..300 as the gap command keeps it (a stored record may hold any
// number), else the family's default.
std::optional<double> column_gap(const Style& style, ChartKind kind);

// Category positions on a date axis (1 plus whole units from the first date); empty otherwise.
std::vector<double> date_positions(const ChartData& data, bool dates_off);
SeriesGeometry series_geometry(const ChartData& data, const Style& style,
                               const std::vector<Rgb>& colors);
// Sides: 0 the left edge, 1 the centre, 2 the right edge.
std::optional<DataPoint> annotation_anchor(const SeriesGeometry& geometry, const ChartData& data,
                                           std::size_t category, std::size_t series,
                                           std::uint8_t side);
std::vector<std::pair<DataPoint, DataPoint>> connector_pairs(const SeriesGeometry& geometry,
                                                             const ChartData& data,
                                                             std::size_t series, std::size_t first,
                                                             std::size_t end);

}  // namespace chart
