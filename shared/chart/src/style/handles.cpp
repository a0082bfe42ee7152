// Writing a chart again with a new value-axis range while its handles are dragged.
#include "chart/build.h"
#include "chart/facts.h"

namespace chart {

HostResult<ChartId> rebuild_chart_package(ChartHost& host, const HandlesChart& chart,
                                          const std::optional<NumberPair>& axis) {
  Style style = copy_style(chart.style);
  style.axis = axis;
  const Tag tag = chart_facts(chart.data, std::move(style));
  const PreviousChart previous{clone_chart_data(chart.data), chart_facts(chart.data, chart.style),
                               ChangeOrigin::command};
  return build_chart_package(host, static_cast<ChartId>(chart.shape_id), chart.data, tag,
                             std::nullopt, &previous);
}

}  // namespace chart
