// Scatter and bubble data built from a flat list of points and the group names.
#include <algorithm>

#include "chart/apply.h"

namespace chart {

ChartData scatter_data_from_points(ChartKind kind, const std::vector<ScatterPoint>& points,
                                   const std::vector<std::string>& group_names) {
  ChartData data;
  data.kind = kind;
  const std::size_t rows = points.size();
  for (const std::string& name : group_names) {
    data.series.push_back(ChartSeries{name, std::vector<std::optional<double>>(rows)});
  }
  ScatterData block;
  const bool labelled =
      std::ranges::any_of(points, [](const ScatterPoint& point) { return !point.label.empty(); });
  for (std::size_t row = 0; row < rows; ++row) {
    const ScatterPoint& point = points[row];
    data.categories.push_back(point.name);
    // A point whose group has no name keeps its row but stands in no series.
    if (point.group < data.series.size()) {
      data.series[static_cast<std::size_t>(point.group)].values[row] = point.y;
    }
    block.x_values.push_back(point.x);
    if (kind == ChartKind::bubble) block.sizes.push_back(point.size);
    block.groups.push_back(point.group);
    if (labelled) block.labels.push_back(point.label);
  }
  data.scatter = std::move(block);
  return data;
}

}  // namespace chart
