// Annotation values, value extents, shares, slice angles and the per-axis copies of the data.
#include <algorithm>
#include <cmath>

#include "chart/family.h"
#include "chart/values.h"
#include "chart/waterfall.h"

namespace chart {

namespace {

// Treats a missing value as zero. Code that must tell the two apart, such as value_share, asks
// series_value directly.
double value_or_zero(const ChartData& data, std::size_t series, std::size_t row) {
  return series_value(data, series, row).value_or(0.0);
}

bool index_listed(const std::vector<std::uint64_t>& list, std::size_t index) {
  return std::ranges::find(list, static_cast<std::uint64_t>(index)) != list.end();
}

// The steps are computed on a filled copy, so the caller's data stays as it is. Rows are then
// walked by the original categories, which the step lists must cover.
AnnotationValues waterfall_values(const ChartData& data) {
  const ChartData filled = waterfall_columns(clone_chart_data(data));
  const WaterfallSteps steps = waterfall_steps(filled);
  AnnotationValues out;
  for (std::size_t row = 0; row < data.categories.size(); ++row) {
    const std::vector<double>& v = steps.rows[row];
    // Negative zero is the neutral start for a floating-point sum: adding -0.0 to it keeps the
    // sign, which a start of 0.0 would lose.
    double positive = -0.0, negative = -0.0, absolute = -0.0, sum = -0.0;
    for (double x : v) {
      if (x > 0) positive += x;
      if (x < 0) negative += x;
      absolute += std::fabs(x);
      sum += x;
    }
    out.values.push_back(steps.running[row]);
    out.totals.push_back(sum);
    // The top of a total row is the sum of its positive parts alone, without the running value
    // before it.
    if (is_total_row(data, row)) {
      out.tops.push_back(positive);
      continue;
    }
    const double before = row == 0 ? 0.0 : steps.running[row - 1];
    // Adding the negative sum to the absolute sum leaves the positive sum. After a running value
    // of 10, steps of 5 and -2 give 10 - 2 + 7 = 15, the highest point of the row.
    out.tops.push_back(v.empty() ? before : before + negative + absolute);
  }
  return out;
}

}  // namespace

ValueLayout value_layout(ChartKind kind) {
  // The cast goes by number, so the family's layout codes must agree with the order of
  // ValueLayout.
  return static_cast<ValueLayout>(family_of(kind).value_layout());
}

bool kind_stacks(ChartKind kind) {
  return family_of(kind).stacked();
}

// The row range is half open: annotation_values passes row and row + 1 to get a single sum, and
// equal bounds give an empty list.
std::vector<double> category_sums(const ChartData& data, std::size_t first, std::size_t last) {
  std::vector<double> sums;
  for (std::size_t row = first; row < last; ++row) {
    double sum = -0.0;
    for (std::size_t s = 0; s < data.series.size(); ++s)
      sum += value_or_zero(data, s, row);
    sums.push_back(sum);
  }
  return sums;
}

// Fills three parallel lists with one entry per category. The series argument matters only for
// layouts that do not stack; stacked, percent and waterfall charts answer for the whole category.
AnnotationValues annotation_values(const ChartData& data, std::size_t series) {
  const std::size_t rows = data.categories.size();
  const ValueLayout layout = value_layout(data.kind);
  if (layout == ValueLayout::waterfall) return waterfall_values(data);
  AnnotationValues out;
  out.values.reserve(rows);
  out.tops.reserve(rows);
  out.totals.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const double own = value_or_zero(data, series, row);
    switch (layout) {
      case ValueLayout::stacked:
      case ValueLayout::percent: {
        const double sum = category_sums(data, row, row + 1).front();
        double top = -0.0;
        bool some_positive = false;
        for (std::size_t s = 0; s < data.series.size(); ++s) {
          const double v = value_or_zero(data, s, row);
          // Negative parts do not raise the stack: 4, -1 and 3 give a sum of 6 but a top of 7. In
          // the percent layout the same row has a top of 1.
          top += std::max(v, 0.0);
          some_positive = some_positive || v > 0;
        }
        out.values.push_back(sum);
        out.tops.push_back(layout == ValueLayout::stacked ? top : (some_positive ? 1.0 : 0.0));
        out.totals.push_back(sum);
        break;
      }
      case ValueLayout::line:
        out.values.push_back(own);
        out.tops.push_back(own);
        out.totals.push_back(own);
        break;
      default: {
        // Here the top covers all series of the category while the value stays the requested
        // one's: with 3 and 8, series 0 has value 3 and top 8. NaN is left out and the top does
        // not fall below zero.
        double top = 0;
        for (std::size_t s = 0; s < data.series.size(); ++s) {
          const double v = value_or_zero(data, s, row);
          if (!std::isnan(v)) top = std::max(top, v);
        }
        out.values.push_back(own);
        out.tops.push_back(top);
        out.totals.push_back(own);
        break;
      }
    }
  }
  return out;
}

// Both ends start at zero, so the extent includes the baseline even when all values lie on one
// side of it.
std::pair<double, double> value_extent(const ChartData& data) {
  const bool waterfall = data.kind == ChartKind::waterfall;
  // The derived bars live in this local because the reference below points to them for the rest of
  // the method.
  const ChartData bars = waterfall ? waterfall_bars(data) : ChartData{};
  const ChartData& used = waterfall ? bars : data;
  const std::size_t series_count =
      waterfall ? std::min(waterfall_stack_count(data.series.size()), used.series.size())
                : used.series.size();
  const bool stacks = kind_stacks(data.kind);
  double smallest = 0, largest = 0;
  for (std::size_t row = 0; row < used.categories.size(); ++row) {
    double positive = 0, negative = 0;
    for (std::size_t s = 0; s < series_count; ++s) {
      const double v = value_or_zero(used, s, row);
      // A single NaN would spoil the running sums of a stacked row.
      if (std::isnan(v)) continue;
      if (!stacks) {
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
      } else if (v > 0) {
        positive += v;
      } else {
        negative += v;
      }
    }
    // Stacks grow in both directions from zero, so a row of 5, -2 and 3 reaches 8 and -2, not its
    // net 6.
    if (stacks) {
      largest = std::max(largest, positive);
      smallest = std::min(smallest, negative);
    }
  }
  return {smallest, largest};
}

// In the pie group the whole is the series across all categories; otherwise it is the category
// across all series. A blank value has no share.
std::optional<double> value_share(const ChartData& data, std::size_t series, std::size_t category) {
  const std::optional<double> v = series_value(data, series, category);
  if (!v) return std::nullopt;
  double total = 0;
  if (family_of(data.kind).family_group() == group_pie) {
    for (std::size_t row = 0; row < data.categories.size(); ++row) {
      const double x = value_or_zero(data, series, row);
      if (x > 0) total += x;
    }
  } else {
    for (std::size_t s = 0; s < data.series.size(); ++s) {
      const double x = value_or_zero(data, s, category);
      // Only positive values make up the whole, yet the value itself keeps its sign: with 6, 2 and
      // -2 the total is 8 and the shares are 0.75, 0.25 and -0.25.
      if (x > 0) total += x;
    }
  }
  if (!(total > 0)) return std::nullopt;
  return *v / total;
}

// Uses the first series only and takes magnitudes, so a negative value still gets a slice. Each
// slice begins where the previous one ended.
std::vector<std::pair<double, double>> slice_angles(const ChartData& data, double start) {
  std::vector<std::pair<double, double>> out;
  if (data.series.empty() || data.categories.empty()) return out;
  double total = 0;
  for (std::size_t row = 0; row < data.categories.size(); ++row)
    total += std::fabs(value_or_zero(data, 0, row));
  double at = start;
  for (std::size_t row = 0; row < data.categories.size(); ++row) {
    // With no total there is nothing to divide by, but each category still gets a pair, so indices
    // keep matching the rows.
    if (!(total > 0)) {
      out.emplace_back(start, start);
      continue;
    }
    // Angles are in degrees and are not wrapped: from a start of 90, values 1 and -3 give 90 to
    // 180 and 180 to 450.
    const double end = at + std::fabs(value_or_zero(data, 0, row)) / total * 360;
    out.emplace_back(at, end);
    at = end;
  }
  return out;
}

// Unlisted series are blanked, not removed, so series indices stay valid in the copy.
ChartData data_keeping_series(const ChartData& data, const std::vector<std::uint64_t>& series) {
  ChartData out = clone_chart_data(data);
  for (std::size_t s = 0; s < out.series.size(); ++s)
    if (!index_listed(series, s)) std::ranges::fill(out.series[s].values, std::nullopt);
  return out;
}

// The counterpart of data_keeping_series: called with the same list, the two copies split the
// values between them.
ChartData data_without_series(const ChartData& data, const std::vector<std::uint64_t>& series) {
  ChartData out = clone_chart_data(data);
  for (std::size_t s = 0; s < out.series.size(); ++s)
    if (index_listed(series, s)) std::ranges::fill(out.series[s].values, std::nullopt);
  return out;
}

// Rescales the series listed in second from their own axis range onto the first one, so that one
// scale fits all values. Blanks stay blank.
ChartData data_for_label_layout(const ChartData& data, const std::vector<std::uint64_t>& second,
                                std::pair<double, double> first_range,
                                std::pair<double, double> second_range) {
  ChartData out = clone_chart_data(data);
  if (second.empty()) return out;
  const auto [low1, high1] = first_range;
  const auto [low2, high2] = second_range;
  const double width = std::max(std::fabs(high2 - low2), 2.220446049250313e-16);
  for (std::size_t s = 0; s < out.series.size(); ++s) {
    if (!index_listed(second, s)) continue;
    // With a first range of 0 to 100 and a second of 0 to 10, a value of 5 becomes 50.
    for (auto& value : out.series[s].values)
      if (value) value = (*value - low2) / width * (high1 - low1) + low1;
  }
  return out;
}

}  // namespace chart
