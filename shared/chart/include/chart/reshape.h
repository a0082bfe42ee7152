// Category texts read as dates, and the reshaped copies of chart data the engine draws and
// writes: the value-axis squeeze, its undoing when a chart's data is read back, and the size
// legend of a bubble chart.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/command.h"
#include "chart/data.h"
#include "chart/model.h"

namespace chart {

// The serial day number (days from 30 December 1899) of a category text that reads as a date
// in one of the accepted numeric or English month-name forms, years 1900 to 9999.
std::optional<std::int64_t> parse_category_date(std::string_view text);
// The serial day number of a valid calendar date.
std::int64_t serial_day(std::int64_t year, std::int64_t month, std::int64_t day);

// The values of the Other series that follows the first `shown` series: per category the sum of
// the remaining present values in series order from -0.0; empty where none is present.
std::vector<std::optional<double>> other_series_values(const ChartData& data, std::size_t shown);

// A value on the squeezed axis, and back.
double squeeze_value(const Squeeze& squeeze, double value);
double unsqueeze_value(const Squeeze& squeeze, double value);
// Twelve significant digits, halves away from zero; zero and non-finite values unchanged.
double round_twelve_digits(double value);

// The data with every value squeezed (stacked kinds squeeze the tops of their positive stacks).
ChartData data_with_squeeze(const ChartData& data, const Squeeze& squeeze);

// The user's data from the data read back from a chart: the squeeze undone, the Other series
// removed, or a waterfall's drawing series turned back into its steps.
std::expected<ChartData, std::string> normalize_chart_data(ChartData data,
                                                           const std::optional<Tag>& tag);

// The size legend entry's command: remove the chart's size legend, or add one showing a
// one-digit round value next to half the largest bubble of `data`.
ChartCommand size_legend_command(const Tag& tag, const ChartData& data);

}  // namespace chart
