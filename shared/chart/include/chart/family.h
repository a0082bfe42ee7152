// The plot families: everything that differs between the fourteen chart kinds and is not a
// matter of stored data. `family_of(kind)` gives the kind's family value; callers ask it instead
// of testing kind numbers. Family values are constants, free to use from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chart/data.h"
#include "chart/model.h"
#include "chart/plot.h"

namespace chart {

// How a column and bar kind groups its series; the names are the chart part's grouping values.
enum class Grouping : std::uint8_t { clustered, stacked, percent_stacked };
std::string_view grouping_name(Grouping grouping);

// The kinds whose series names may stand beside their series (the legend "beside" place).
bool names_beside_kind(ChartKind kind);

// The six families; the number is what `family_group` answers, except that waterfalls share the
// group of columns and bars.
enum class FamilyKind : std::uint8_t { column_bar, line, waterfall, area, pie, scatter };

// The family groups: 0 columns, bars and waterfalls; 1 lines; 2 areas; 3 pies; 4 scatter.
inline constexpr std::uint8_t group_bars = 0;
inline constexpr std::uint8_t group_line = 1;
inline constexpr std::uint8_t group_area = 2;
inline constexpr std::uint8_t group_pie = 3;
inline constexpr std::uint8_t group_scatter = 4;

// The already written pieces the chart part writer hands to `plot_xml`.
struct PlotParts {
  std::string primary_series;
  std::string secondary_series;
  // Columns and bars: the series on the second value axis. Lines: the hidden series (none).
  std::string third_series;
  std::string axis_ids = R"(<c:axId val="111111111"/><c:axId val="222222222"/>)";
};

// A data point found under a position.
struct PointHit {
  std::size_t series = 0;
  std::size_t point = 0;
  bool operator==(const PointHit&) const = default;
};

// The constant facts of one kind.
struct KindInfo {
  std::string_view id;
  std::string_view caption;
  std::int32_t native_type;
  ChartKind kind;
  FamilyKind family;
  ChartKind upright;
  Grouping grouping;
  bool horizontal;
  bool percent;   // area100
  bool doughnut;  // doughnut
};

class PlotFamily {
 public:
  explicit constexpr PlotFamily(const KindInfo& info) : info_(&info) {}

  // ---- small answers ----
  ChartKind kind() const { return info_->kind; }
  std::string_view id() const { return info_->id; }
  std::string_view caption() const { return info_->caption; }
  std::int32_t native_type() const { return info_->native_type; }
  bool horizontal() const;
  bool stacked() const;
  bool percent() const;
  ChartKind upright_kind() const;
  PlotShape shape() const;
  std::optional<ChartKind> percent_twin() const;
  bool plain_series() const;
  std::optional<std::int32_t> default_gap() const;
  std::uint32_t helper_series() const;
  bool takes_annotations() const;
  bool free_value_scale() const;
  // The callers' names of the same answers.
  std::uint8_t family_group() const;
  std::uint32_t native_series() const { return helper_series(); }
  bool has_annotations() const { return takes_annotations(); }
  bool takes_scale() const { return free_value_scale(); }
  // The value layout: the column kind of the same grouping for columns and bars (0, 1 or 2),
  // the kind number for every other kind.
  std::uint8_t value_layout() const { return static_cast<std::uint8_t>(upright_kind()); }
  FamilyKind family() const { return info_->family; }
  const KindInfo& info() const { return *info_; }

  // ---- drawing and writing ----
  // The data a new chart of this kind starts with.
  ChartData sample_sheet() const;
  // The plot description the layout completes.
  ChartPlot plot(const ChartData& data, const ThemePalette& theme, const Style& style,
                 float font_size) const;
  // The plot element(s) of the chart part; empty for scatter and bubble, whose element the
  // scatter writer writes. The waterfall takes its own data, not its bars.
  std::string plot_xml(const ChartData& data, const ChartPlot& plot, const PlotParts& parts) const;
  // The gallery icon as SVG.
  std::string icon() const;
  // The data point under (x, y), in points from the chart frame's top-left corner.
  std::optional<PointHit> point_at(const ChartPlot& plot, const ChartData& data, double x, double y,
                                   double tolerance) const;
  // Whether the chart command or menu item with that id applies to the kind (exact match).
  bool supports(std::string_view id) const;

 private:
  const KindInfo* info_;
};

PlotFamily family_of(ChartKind kind);

// The smallest and largest size over the scatter points that have one; (0, 1) without one.
std::pair<double, double> positive_value_range(const ChartData& data);

// One drawn point of a line series: its category and its place in points.
struct LineSeriesPoint {
  std::size_t category = 0;
  double x = 0;
  double y = 0;
  bool operator==(const LineSeriesPoint&) const = default;
};
// The drawn points of line series `series` of a laid-out chart; empty past the last series.
std::vector<LineSeriesPoint> line_series_points(const ChartPlot& plot, const ChartData& data,
                                                std::size_t series);
// The kind whose id is the text, trying the kinds in order.
std::optional<ChartKind> kind_by_id(std::string_view id);
// "there is no chart " followed by the id.
std::string no_chart_text(std::string_view id);

}  // namespace chart
