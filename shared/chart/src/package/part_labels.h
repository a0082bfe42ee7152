// The data labels of a series (`c:dLbls`) and of single points (`c:dLbl`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chart/data.h"
#include "chart/plot.h"

namespace chart::package_detail {

// What the point-label writers need of one series.
struct LabelContext {
  ChartKind kind = ChartKind::clustered;
  const std::vector<std::optional<double>>* values = nullptr;  // category writer only
  ShadedColour default_fill;
  ThemeColorRef default_text{ThemeColorRef::Kind::text, 1};
  std::uint8_t default_position = 7;
  const ChartPlot* plot = nullptr;
  std::optional<Format> labels_format;
  std::uint64_t series = 0;
  std::string range_extension;
  std::string number_format;
  std::string_view show_flags;
  bool scatter = false;
};

std::string write_point_label(const LabelContext& context, std::uint64_t index,
                              const PointLabel& label);

// The series' `c:dLbls`, or nothing when the series shows no labels.
std::string series_labels(const ChartData& data, const ChartPlot& plot, std::size_t index,
                          bool texts_mode);
// The scatter form: always as labels that show cell texts; `shown` is the leader-lines flag.
std::string scatter_series_labels(const ChartPlot& plot, std::size_t index, std::size_t look_index,
                                  bool shown);

// The byte of a label position (0 outEnd ... 6 l, 7 none).
std::uint8_t position_byte(std::optional<LabelPosition> position, std::uint8_t fallback);

inline constexpr std::string_view cell_range_extension =
    R"(<c:extLst><c:ext uri="{CE6537A1-D6FC-4f65-9D91-7224C49458BB}" )"
    R"(xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart">)"
    R"(<c15:dlblFieldTable/><c15:showDataLabelsRange val="1"/></c:ext></c:extLst>)";

}  // namespace chart::package_detail
