/*
 * Checks the boxes in which a chart's labels and its top legend are expected to be drawn. Each
 * test builds a small plot and its data by hand, passes them with the frame metrics to the
 * function under test, and compares the result with coordinates worked out from the geometry,
 * where y grows downwards. Pie labels are computed from slice angles and radius, while scatter
 * labels come back as already stored in the plot. The tests also tell an absent result, when the
 * plot has no box, from an empty list, when nothing is to be shown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "chart/label_parts.h"
#include "chart/measure.h"

namespace chart::label_parts_tests {
namespace {

ChartData pie_data(std::vector<std::optional<double>> values, ChartKind kind = ChartKind::pie) {
  ChartData data;
  data.kind = kind;
  for (std::size_t i = 0; i < values.size(); ++i)
    data.categories.push_back("C" + std::to_string(i));
  // The loop above reads the size of values, so this move has to stay after it.
  data.series.push_back({"Share", std::move(values)});
  return data;
}

// A 200 x 200 frame whose plot fills it: the pie's centre is (100, 100) and its radius 100.
ChartPlot pie_plot(std::size_t categories) {
  ChartPlot plot;
  plot.kind = ChartKind::pie;
  plot.plot_box = Box{0, 0, 1, 1};
  plot.series_looks.resize(1);
  // One entry for each category lets a test write to labels[i] directly; without the resize that
  // index would be out of range.
  plot.series_looks[0].labels.resize(categories);
  plot.pie = PieBlock{};
  return plot;
}

const ChartMetrics metrics{200, 200, 10};

// Comparing centres keeps the expected positions of pie labels independent of how wide the text
// measures.
std::array<double, 2> centre(const PlacedLabel& label) {
  return {label.left + label.width / 2.0, label.top + label.height / 2.0};
}

TEST(LabelParts, PieLabelsSitAlongTheMiddleOfTheirSlices) {
  const double r = 100;
  // With r = 100 this is 96.36 - 7.67 = 88.69 points from the centre. On a 45-degree diagonal each
  // axis gets 62.71, so the first slice's label is centred near (162.71, 37.29).
  const double inside = 0.9636 * r - 0.767 * 10;
  const double half = std::numbers::sqrt2 / 2;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> out;
    bool doughnut;
    std::uint8_t hole;
    std::size_t slice;
    double dx, dy;  // expected centre relative to (100, 100); NaN dy: computed from the box
  };
  // Four equal values give quarter slices running clockwise from the top, with middles at 45, 135,
  // 225 and 315 degrees; this sets the signs of dx and dy. Pulling a slice out adds 12 points
  // along its middle. A hole of 50 leaves a ring from 50 to 100, whose middle is 75.
  const std::vector<Case> cases{
      {"first slice inside", {}, false, 0, 0, inside * half, -inside * half},
      {"third slice inside", {}, false, 0, 2, -inside * half, inside * half},
      {"pulled-out second slice", {1}, false, 0, 1, (inside + 12) * half, (inside + 12) * half},
      {"doughnut ring middle", {}, true, 50, 3, -0.75 * r * half, -0.75 * r * half},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChartPlot plot = pie_plot(4);
    plot.pie->out = c.out;
    plot.pie->doughnut = c.doughnut;
    plot.pie->hole = c.hole;
    const ChartData data =
        pie_data({1, 1, 1, 1}, c.doughnut ? ChartKind::doughnut : ChartKind::pie);
    const auto parts = label_parts(plot, data, Style{}, metrics);
    // Stops the test before an absent result is dereferenced; the size check then guards the index
    // by slice.
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 4U);
    const PlacedLabel& label = (*parts)[c.slice];
    EXPECT_EQ(label.point, c.slice);
    EXPECT_EQ(label.text, "1");
    const auto [x, y] = centre(label);
    EXPECT_NEAR(x, 100 + c.dx, 1e-3);
    EXPECT_NEAR(y, 100 + c.dy, 1e-3);
  }
}

TEST(LabelParts, OutsideLabelAboveAnUpwardSliceAndSkippedSlices) {
  // Two slices, the first of 0: the second fills the pie and its middle points straight down;
  // turned by 180 degrees it points straight up.
  ChartPlot plot = pie_plot(3);
  plot.pie->angle = 180;
  plot.series_looks[0].labels[1].position = LabelPosition::out_end;
  plot.series_looks[0].labels[2].hidden = true;
  const auto parts = label_parts(plot, pie_data({0, 5, 0}), Style{}, metrics);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 1U);
  const PlacedLabel& label = parts->front();
  EXPECT_EQ(label.point, 1U);
  const auto [x, y] = centre(label);
  EXPECT_NEAR(x, 100, 1e-3);
  // The label's lower edge clears the rim by 4 points. The rim's top is at y = 0, so the centre
  // lies at -4 - height / 2, above the frame.
  EXPECT_NEAR(y, 100 - (100 + 4 + label.height / 2.0), 1e-3);

  // A hidden label gives no box; a plot without a box gives nothing.
  plot.series_looks[0].labels[1].hidden = true;
  EXPECT_TRUE(label_parts(plot, pie_data({0, 5, 0}), Style{}, metrics)->empty());
  plot.plot_box.reset();
  EXPECT_FALSE(label_parts(plot, pie_data({0, 5, 0}), Style{}, metrics));
}

TEST(LabelParts, ScatterLabelsAreTheOnesThePlacementKept) {
  ChartPlot plot;
  plot.kind = ChartKind::scatter;
  plot.scatter = ScatterPlot{};
  plot.scatter->placed_labels = {{"A", 0, 2, 10, 20, 30, 12}};
  ChartData data;
  data.kind = ChartKind::scatter;
  // The stored label alone is not enough: until a plot box is set, the result is absent.
  EXPECT_FALSE(label_parts(plot, data, Style{}, metrics));
  plot.plot_box = Box{0.1F, 0.1F, 0.8F, 0.8F};
  EXPECT_EQ(label_parts(plot, data, Style{}, metrics), plot.scatter->placed_labels);
  plot.labels_shown = false;
  EXPECT_TRUE(label_parts(plot, data, Style{}, metrics)->empty());

  const auto slide = labels_on_slide(plot.scatter->placed_labels, 100.5, 50.25);
  ASSERT_EQ(slide.size(), 1U);
  // Only the origin shifts: 10 + 100.5 = 110.5 and 20 + 50.25 = 70.25, while the size stays 30 by
  // 12.
  EXPECT_EQ(slide[0], (SlideLabel{"A", 0, 2, 110.5, 70.25, 30, 12}));
}

TEST(LabelParts, LegendAboveThePlotIsCentredAndMapped) {
  ChartPlot plot;
  plot.kind = ChartKind::line;
  plot.series_looks.resize(2);
  plot.series_looks[1].hidden = true;
  ChartData data;
  data.kind = ChartKind::line;
  data.series = {{"Sales", {1.0}}, {"Hidden", {2.0}}};
  const ChartMetrics frame{400, 300, 10};
  // Only the visible series counts towards the expected width; the hidden one adds neither text
  // nor spacing.
  const double t = measure_text("Sales", TextLook{std::nullopt, 10, false}).width + 22.5;

  const auto same = top_legend_box({0, 0, 400, 300}, plot, data, frame);
  // The box holds left, top, right and bottom, so sizes are checked as differences.
  EXPECT_NEAR(same[0], (400 - t) / 2, 1e-9);
  EXPECT_NEAR(same[1], 6, 1e-9);
  EXPECT_NEAR(same[2] - same[0], t, 1e-9);
  EXPECT_NEAR(same[3] - same[1], 16.4, 1e-6);

  // A target twice the size and moved by (10, 20) scales the box with it.
  const auto mapped = top_legend_box({10, 20, 800, 600}, plot, data, frame);
  // The scale is 800 / 400 = 2, so the left edge is 10 + 2 * (400 - t) / 2 and the top is 20 + 2 *
  // 6 = 32.
  EXPECT_NEAR(mapped[0], 10 + (400 - t), 1e-9);
  EXPECT_NEAR(mapped[1], 32, 1e-9);
  EXPECT_NEAR(mapped[2] - mapped[0], 2 * t, 1e-9);
}

}  // namespace
}  // namespace chart::label_parts_tests
