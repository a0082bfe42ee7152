// The data fingerprint. A marker byte between groups keeps neighbouring texts and lists from
// running together: the categories "ab" and "a", "b" must not hash alike.
#include "chart/data.h"

#include "chart/reshape.h"
#include "chart/values.h"

#include <algorithm>
#include <bit>
#include <string_view>

namespace chart {

namespace {

// A running 64-bit FNV-1a hash. Each method ends in byte(), so the result depends on the order of
// the calls as well as on their content.
class Fnv1a {
 public:
  // The byte is mixed in before the multiplication, as FNV-1a requires. Overflow simply wraps,
  // since the type is unsigned.
  void byte(std::uint8_t b) { hash_ = (hash_ ^ b) * 0x100000001b3ull; }

  void text(std::string_view text) {
    for (char c : text)
      byte(static_cast<std::uint8_t>(c));
  }

  void u64(std::uint64_t value) {
    // Shifting takes the lowest byte first whatever the machine's byte order, so the same data
    // hashes alike on different platforms.
    for (int i = 0; i < 8; ++i)
      byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  // An empty cell hashes as the value with every bit set.
  void number(const std::optional<double>& value) {
    // That pattern is a NaN, so an empty cell cannot be confused with a finite number, zero
    // included. Since the bits are hashed, 0.0 and -0.0 count as different.
    u64(value ? std::bit_cast<std::uint64_t>(*value) : ~std::uint64_t{0});
  }

  std::string hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Digits are filled in from the right, lowest four bits last in the text, so the result has 16
    // characters with leading zeros kept.
    for (int i = 0; i < 16; ++i)
      out[15 - i] = digits[(hash_ >> (4 * i)) & 0xF];
    return out;
  }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Only the stacked and 100 % column and bar layouts fold series into "Other".
bool folds_into_other(ChartKind kind) {
  const ValueLayout layout = value_layout(kind);
  return layout == ValueLayout::stacked || layout == ValueLayout::percent;
}

}  // namespace

// An index past the end reads like an empty cell, so columns shorter than the category list need
// no padding.
std::optional<double> value_at(const std::vector<std::optional<double>>& values,
                               std::size_t index) {
  return index < values.size() ? values[index] : std::nullopt;
}

std::optional<double> series_value(const ChartData& data, std::size_t series, std::size_t row) {
  return series < data.series.size() ? value_at(data.series[series].values, row) : std::nullopt;
}

ChartData clone_chart_data(const ChartData& data) {
  return data;
}

ChartData data_with_other(const ChartData& data, std::size_t shown) {
  ChartData out = data;
  if (out.series.size() >= shown) out.series.resize(shown);
  // The sum series is worked out from the untouched input, because `out` has already lost the
  // series being folded. Five series with shown = 3 give three plus "Other".
  out.series.push_back(ChartSeries{"Other", other_series_values(data, shown)});
  return out;
}

ChartData apply_other_setting(const ChartData& data, std::optional<std::uint64_t> other) {
  if (!other || *other == 0) return clone_chart_data(data);
  // Folding needs more series than the setting: with exactly that many there is nothing to gather,
  // and the data is returned unchanged. An absent or zero setting turns folding off.
  if (folds_into_other(data.kind) && data.series.size() > *other)
    return data_with_other(data, static_cast<std::size_t>(*other));
  return clone_chart_data(data);
}

std::vector<ScatterPoint> scatter_points(const ChartData& data) {
  std::vector<ScatterPoint> points;
  points.reserve(data.categories.size());
  // Stands in when there is no scatter block, so the lookups below find empty columns. It must
  // live as long as the reference `block`.
  const ScatterData empty;
  const ScatterData& block = data.scatter ? *data.scatter : empty;
  for (std::size_t row = 0; row < data.categories.size(); ++row) {
    ScatterPoint point;
    point.name = data.categories[row];
    point.x = value_at(block.x_values, row);
    point.size = value_at(block.sizes, row);
    // A row without a group belongs to series 0 and takes its y from there. A group number past
    // the last series leaves y empty, but the point is still listed, so points and categories stay
    // aligned by row.
    point.group = row < block.groups.size() ? block.groups[row] : 0;
    point.label = row < block.labels.size() ? block.labels[row] : std::string();
    if (point.group < data.series.size()) point.y = value_at(data.series[point.group].values, row);
    points.push_back(std::move(point));
  }
  return points;
}

// Covers categories, series, totals and the scatter block; the chart kind is not part of it.
// Changing the order of these groups or a marker byte changes the fingerprint of unchanged data.
std::string data_fingerprint(const ChartData& data) {
  Fnv1a hash;
  for (const auto& category : data.categories) {
    hash.text(category);
    hash.byte(0);
  }
  for (const auto& series : data.series) {
    hash.text(series.name);
    hash.byte(1);
    for (const auto& value : series.values)
      hash.number(value);
  }
  for (const auto& total : data.totals) {
    hash.byte(2);
    hash.u64(total.category);
    hash.u64(total.series);
  }
  if (data.scatter) {
    for (const auto& x : data.scatter->x_values) {
      hash.byte(3);
      hash.number(x);
    }
    for (const auto& size : data.scatter->sizes) {
      hash.byte(3);
      hash.number(size);
    }
    for (auto group : data.scatter->groups) {
      hash.byte(4);
      hash.u64(group);
    }
    for (const auto& label : data.scatter->labels) {
      hash.text(label);
      hash.byte(5);
    }
  }
  return hash.hex();
}

}  // namespace chart
