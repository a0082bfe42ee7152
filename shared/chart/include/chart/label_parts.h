// Where the data labels of a laid-out chart end up and where a legend drawn above the plot
// sits, computed from the laid-out chart without asking the presentation. Annotations keep
// clear of the labels the user moved; the overlay shows and hit-tests labels and the legend.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "chart/data.h"
#include "chart/metrics.h"
#include "chart/model.h"
#include "chart/plot.h"

namespace chart {

// A data label's box in slide points.
struct SlideLabel {
  std::string text;
  std::size_t row = 0;
  std::size_t point = 0;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const SlideLabel&) const = default;
};

// The box of every data label, in points from the chart frame's top-left corner; none when the
// chart has no plot box or no label layout.
std::optional<std::vector<PlacedLabel>> label_parts(const ChartPlot& plot, const ChartData& data,
                                                    const Style& style,
                                                    const ChartMetrics& metrics);

// The label boxes moved onto the slide by the chart frame's top-left corner.
std::vector<SlideLabel> labels_on_slide(std::vector<PlacedLabel> labels, double frame_left,
                                        double frame_top);

// The target rectangle a legend box is mapped into.
struct LegendTarget {
  double left = 0;
  double top = 0;
  float width = 0;
  float height = 0;
};

// The box (left, top, right, bottom) of a legend centred above the plot, mapped from the chart
// frame into the target rectangle.
std::array<double, 4> top_legend_box(const LegendTarget& target, const ChartPlot& plot,
                                     const ChartData& data, const ChartMetrics& metrics);

}  // namespace chart
