// The data fingerprint's known values and what it must tell apart.
#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "chart/data.h"
#include "support.h"

namespace chart {
namespace {

// Pins data_fingerprint from two sides: fixed inputs must keep their exact hash text, and single
// edits to a full data set must change it. A change to the hashing or to the order in which fields
// are fed in breaks the first test, even if the second still passes.
TEST(DataFingerprint, known_vectors) {
  ChartData one_series;
  one_series.categories = {"a", "b"};
  one_series.series = {ChartSeries{"S", {1.0, std::nullopt}}};

  struct Row {
    ChartData data;
    std::string_view expected;
  };
  const Row rows[] = {
      {ChartData{}, "cbf29ce484222325"},
      {ChartData{.categories = {"A"}}, "0908a207b5a15704"},
      {one_series, "91fb42c7b60b40bb"},
      {ChartData{.categories = {"ab"}}, "e72003190541fc1e"},
      {ChartData{.categories = {"a", "b"}}, "ab40d7820d408076"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(data_fingerprint(row.data), row.expected);
}

TEST(DataFingerprint, tells_apart_what_the_data_differs_in_and_ignores_the_kind) {
  ChartData base;
  base.categories = {"2023", "2024"};
  base.series = {ChartSeries{"Sales", {1.0, 2.0}}};
  base.totals = {{1, 0}};
  base.scatter = ScatterData{{0.5, std::nullopt}, {3.0, 4.0}, {0, 1}, {"p", "q"}};
  const std::string fingerprint = data_fingerprint(base);
  EXPECT_EQ(fingerprint.size(), 16u);
  EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

  ChartData kind = base;
  kind.kind = ChartKind::pie;
  // Changing the chart kind alone must leave the fingerprint as it was.
  EXPECT_EQ(data_fingerprint(kind), fingerprint);

  // An empty cell hashes as the value with every bit set; 0.0 and -0.0 differ.
  ChartData all_ones = base;
  all_ones.scatter->x_values[1] = std::bit_cast<double>(~std::uint64_t{0});
  EXPECT_EQ(data_fingerprint(all_ones), fingerprint);

  ChartData zero = base;
  zero.series[0].values[0] = 0.0;
  ChartData negative_zero = base;
  negative_zero.series[0].values[0] = -0.0;
  EXPECT_NE(data_fingerprint(zero), data_fingerprint(negative_zero));

  // Each copy differs from base in one place, so a failure points at one field that is not hashed.
  ChartData changes[5] = {base, base, base, base, base};
  changes[0].series[0].name = "Sale";
  changes[1].totals[0].series = 1;
  changes[2].scatter->groups = {0, 2};
  // Same letters and same count as "p", "q"; only the boundary moved.
  changes[3].scatter->labels = {"pq", ""};
  changes[4].scatter.reset();
  for (const auto& changed : changes)
    EXPECT_NE(data_fingerprint(changed), fingerprint);
}

}  // namespace
}  // namespace chart
