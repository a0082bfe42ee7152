// Writing a changed chart back to the slide: the chart shape standing there is replaced by a
// package written for the new data and `Tag`, either from scratch or by patching the package the
// presentation gives back for the old chart, so that formatting the user applied there survives
// (the three-way merge of `chart/merge.h`).
#pragma once

#include <cstdint>
#include <optional>

#include "chart/data.h"
#include "chart/host.h"
#include "chart/model.h"

namespace chart {

// Where a change came from: a chart command or style change lets the program's side win a
// conflict; the data sheet's write-back lets the user's values win.
enum class ChangeOrigin : std::uint8_t { command = 0, data_sheet = 1 };

// The chart as it stood before the change.
struct PreviousChart {
  ChartData data;
  Tag tag;
  ChangeOrigin origin = ChangeOrigin::command;
};

// Replaces the chart shape `shape_id` with the chart of `data` and `tag`, placed in `box` (the
// old shape's box when absent); answers the new shape's id. `previous` (none for an adopted
// chart) makes the patched way possible.
HostResult<ChartId> build_chart_package(ChartHost& host, ChartId shape_id, const ChartData& data,
                                        const Tag& tag, const std::optional<ShapeBox>& box,
                                        const PreviousChart* previous);

}  // namespace chart
