/*
 * Puts a chart's categories in the chosen order, carries the style's category indices along, and
 * picks the number of decimals for a set of values. An order is a list holding the old position at
 * each new position, and an empty list means that nothing moves. apply_category_order works out
 * the new order, translates the style from the order it was in before, and then builds the
 * reordered data. It changes the style passed to it, so the style and the returned data belong
 * together. Scatter and bubble points keep their order.
 */
#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <numeric>
#include <variant>
#include <vector>

#include "chart/layout.h"
#include "chart/numbers.h"
#include "chart/sheet.h"

namespace chart {

namespace {

double category_value_total(const ChartData& data, std::size_t category) {
  // An empty cell counts as 0, and negative values lower the total.
  double total = 0;
  for (const ChartSeries& series : data.series)
    total += value_at(series.values, category).value_or(0);
  return total;
}

// An empty list also counts as the identity.
bool is_identity(const std::vector<std::uint64_t>& order) {
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k] != k) return false;
  }
  return true;
}

// The new position of old position `old` under the mapping; unnamed positions keep theirs.
std::uint64_t new_position(const std::vector<std::uint64_t>& mapping, std::uint64_t old) {
  // For the mapping {2, 0, 1}, old position 2 is found at index 0 and becomes 0, while old
  // position 0 becomes 1.
  const auto at = std::find(mapping.begin(), mapping.end(), old);
  return at == mapping.end() ? old : static_cast<std::uint64_t>(at - mapping.begin());
}

bool within_date_axis(const ChartData& data, const Style& style) {
  return detect_date_axis(data, style.axes.date.off).has_value();
}

}  // namespace

std::vector<std::uint64_t> category_order_permutation(CategorySort order, const ChartData& data) {
  std::vector<std::uint64_t> positions(data.categories.size());
  std::iota(positions.begin(), positions.end(), std::uint64_t{0});
  if (order == CategorySort::largest || order == CategorySort::smallest) {
    std::vector<double> totals(positions.size());
    for (std::size_t k = 0; k < totals.size(); ++k)
      totals[k] = category_value_total(data, k);
    const bool largest = order == CategorySort::largest;
    // The sort is stable, so categories with equal totals keep their sheet order in both
    // directions. std::strong_order also ranks NaN, which keeps the comparison valid for the sort.
    // Totals {3, 9, 5} with largest first give {1, 2, 0}.
    std::stable_sort(positions.begin(), positions.end(), [&](std::uint64_t a, std::uint64_t b) {
      const auto by = std::strong_order(totals[a], totals[b]);
      return largest ? by > 0 : by < 0;
    });
  } else if (order == CategorySort::reverse) {
    std::reverse(positions.begin(), positions.end());
  }
  // An order that changes nothing is stored as empty, the form that reorder_categories answers
  // with a plain copy.
  if (is_identity(positions)) positions.clear();
  return positions;
}

ChartData reorder_categories(const ChartData& data, const std::vector<std::uint64_t>& permutation) {
  if (permutation.empty()) return clone_chart_data(data);
  ChartData out;
  out.kind = data.kind;
  const std::size_t n = data.categories.size();
  // Positions past the end of the permutation take the category at their own position, so a list
  // shorter than the categories leaves the rest in place.
  auto source = [&](std::size_t j) -> std::size_t {
    return j < permutation.size() ? static_cast<std::size_t>(permutation[j]) : j;
  };
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t from = source(j);
    out.categories.push_back(from < n ? data.categories[from] : std::string());
  }
  for (const ChartSeries& series : data.series) {
    ChartSeries moved{series.name, {}};
    for (std::size_t j = 0; j < n; ++j)
      moved.values.push_back(value_at(series.values, source(j)));
    out.series.push_back(std::move(moved));
  }
  // A waterfall's total cells go with their categories.
  for (const TotalPair& total : data.totals) {
    for (std::size_t j = 0; j < n; ++j) {
      if (source(j) == total.category) out.totals.push_back({j, total.series});
    }
  }
  // The totals were added in the order of the old list, so they are sorted again by new category
  // and then by series.
  std::sort(out.totals.begin(), out.totals.end(), [](const TotalPair& a, const TotalPair& b) {
    return a.category != b.category ? a.category < b.category : a.series < b.series;
  });
  return out;
}

void remap_category_indices(Style& style, const std::vector<std::uint64_t>& mapping) {
  // Returns before anything is touched, so style.moved is kept when no category changes place.
  if (is_identity(mapping)) return;
  auto moved = [&](std::uint64_t old) { return new_position(mapping, old); };
  for (Annotation& annotation : style.annotations) {
    std::visit(
        [&](auto& a) {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, Annotation::Cagr> ||
                        std::is_same_v<A, Annotation::SeriesCagr>) {
            const std::uint64_t from = moved(a.from);
            const std::uint64_t to = moved(a.to);
            // Growth spans keep their earlier end first. Under {2, 1, 0} a span from 0 to 2 maps
            // to 2 and 0 and is stored as 0 to 2 again.
            a.from = std::min(from, to);
            a.to = std::max(from, to);
          } else if constexpr (std::is_same_v<A, Annotation::Difference> ||
                               std::is_same_v<A, Annotation::LevelDifference> ||
                               std::is_same_v<A, Annotation::Connector>) {
            // These kinds keep their two ends as mapped, so `from` may end up after `to`.
            a.from = moved(a.from);
            a.to = moved(a.to);
          } else if constexpr (std::is_same_v<A, Annotation::Level>) {
            a.at = moved(a.at);
          }
        },
        annotation.kind);
  }
  for (auto& [element, format] : style.formats) {
    if (auto* point = std::get_if<Element::Point>(&element.kind))
      point->category = moved(point->category);
  }
  for (std::uint64_t& slice : style.pie.out)
    slice = moved(slice);
  // Mapping can break the ascending order of the slice indices, so it is restored.
  std::sort(style.pie.out.begin(), style.pie.out.end());
  for (TypedText& typed : style.typed) {
    if (auto* label = std::get_if<TextAt::Label>(&typed.at.kind))
      label->category = moved(label->category);
  }
  // Entries in `moved` are dropped, not translated, once categories change place.
  style.moved.clear();
}

ChartData apply_category_order(const ChartData& data, Style& style) {
  if (!sheet_lists_points(data.kind) && !within_date_axis(data, style)) {
    const std::vector<std::uint64_t> p = category_order_permutation(style.axes.order, data);
    // q is a reference to the style's own list and holds the order its indices refer to now. It
    // must be used before style.axes.rows is overwritten below.
    const std::vector<std::uint64_t>& q = style.axes.rows;
    // Two non-empty orders of different lengths can't be matched, so the indices then stay as they
    // are.
    if (p.empty() || q.empty() || p.size() == q.size()) {
      const std::size_t n = data.categories.size();
      std::vector<std::uint64_t> mapping(n);
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t wanted = k < p.size() ? p[k] : k;
        mapping[k] = k;
        // Finds where the category wanted at new position k stood in the old order. With q = {2,
        // 1, 0} and p = {1, 2, 0}, category 1 stood at 1, category 2 at 0 and category 0 at 2, so
        // the mapping is {1, 0, 2}.
        for (std::size_t v = 0; v < n; ++v) {
          if ((v < q.size() ? q[v] : v) == wanted) {
            mapping[k] = v;
            break;
          }
        }
      }
      remap_category_indices(style, mapping);
    }
    style.axes.rows = p;
  }
  // On a date axis the stored order is emptied, so the data is returned in sheet order.
  if (within_date_axis(data, style)) style.axes.rows.clear();
  // Points are not reordered: their block goes with them unchanged.
  if (sheet_lists_points(data.kind)) return clone_chart_data(data);
  return reorder_categories(data, style.axes.rows);
}

// The largest size decides first: from 100 upwards the result is 0. Below that, each value asks
// for decimals and the highest request wins. {3, 2.5} gives 1 and {2.25} gives 2, but {12.25}
// gives 1, because from 10 upwards no value asks for more than one. Without values the result is
// 0.
std::uint8_t auto_decimals(const std::vector<ChartSeries>& series, Magnitude magnitude) {
  const double divisor = magnitude_divisor(magnitude);
  std::vector<double> values;
  for (const ChartSeries& s : series) {
    for (const auto& value : s.values) {
      if (value) values.push_back(*value / divisor);
    }
  }
  if (values.empty()) return 0;
  double largest = 0;
  for (double v : values)
    largest = std::max(largest, std::fabs(v));
  if (largest >= 100) return 0;
  // The tolerance absorbs rounding errors from the division. It grows with the value but doesn't
  // fall below one millionth.
  auto near_whole = [](double v) {
    return std::fabs(v - std::round(v)) <= 1e-6 * std::max(std::fabs(v), 1.0);
  };
  std::uint8_t wanted = 0;
  for (double v : values) {
    std::uint8_t asks = 0;
    if (near_whole(v)) {
      asks = 0;
    } else if (largest >= 10 || near_whole(v * 10)) {
      asks = 1;
    } else {
      asks = 2;
    }
    wanted = std::max(wanted, asks);
  }
  return wanted;
}

bool too_many_scatter_points(const ChartData& data) {
  if (!sheet_lists_points(data.kind)) return false;
  return scatter_points(data).size() > scatter_label_limit;
}

}  // namespace chart
