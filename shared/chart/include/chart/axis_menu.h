// What the axis entries of the action catalog (chart/catalog.h) read, and the proposal of where a
// value-axis break fits.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "chart/data.h"
#include "chart/menu.h"
#include "chart/model.h"
#include "chart/scatter_menu.h"

namespace chart {

// What an axis entry reads: the chart's data and style, the target, whether the chart shows
// axes, and where the pointer stood when the menu opened (a value along the value axis, a
// position in category units with category i centred at i + 1), when that is known.
struct AxisMenuContext {
  const ChartData& data;
  const Style& style;
  MenuTarget target;
  bool axes_shown = true;
  std::optional<double> pointer_value;
  std::optional<double> pointer_category;
};

// Where a value-axis break fits: the widest gap between the chart's value levels (or the gap
// under the pointer), or none when no gap leaves room for one.
std::optional<Break> value_break_proposal(const ChartData& data, const Style& style,
                                          std::optional<double> pointer_value = std::nullopt);

}  // namespace chart
