// The model side of a chart command: what one `ChartCommand` does to a chart's `Style`.
//
// `apply_command_to_model` never touches the slide and never fails: a command that does not
// apply (an index beyond the list, a value the chart kind does not take) leaves the style as it
// was, and the interpreter decides afterwards whether anything needs drawing again. The
// commands that rearrange the data or change the kind (`Kind`, `CategoryOrder`, `Swap`, `Order`,
// `MoveToOther`) are prepared by the interpreter and do nothing here; the four commands on the
// colour and formats lists go through `apply_format_command`, which never leaves a format
// entry behind that sets nothing.
//
//   Style style = tag.style;
//   apply_command_to_model(data, style, ChartCommand{ChartCommand::Gap{150}});
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "chart/command.h"
#include "chart/data.h"
#include "chart/model.h"

namespace chart {

// Carries `command` out on `style`, reading `data` (the chart as read back) where it needs to.
void apply_command_to_model(const ChartData& data, Style& style, ChartCommand command);

// `Color`, `Format`, `ClearFormat` and `Unset` on the colour and formats lists; any other
// command changes nothing.
void apply_format_command(Style& style, ChartCommand command);

// The axis commands (`AxisRight` ... `DateAxis`) on the style's axes; any other changes nothing.
void apply_axes_command(Style& style, ChartCommand command);

// Whether a formats-list entry for `entry` is the one a command on `wanted` edits: the same
// variant with the same series, point, axis or annotation kind.
bool element_matches(const Element& entry, const Element& wanted);

// Removes the annotation at `position` (nothing beyond the list) and the typed texts on it;
// typed texts on later annotations follow them down by one.
void remove_annotation(Style& style, std::size_t position);

// One "Other" setting of a chart: whether the kind folds series and the number kept before it.
struct OtherSetting {
  bool active = false;
  std::uint64_t count = 0;
  bool operator==(const OtherSetting&) const = default;
};

// Moves or drops everything in the style tied to a series index when the "Other" series moves
// from `before` to `after`: an index below `threshold` stays, the old "Other" series follows to
// the new one when both are active, and anything else tied to a series is removed.
void reindex_for_other(Style& style, OtherSetting before, OtherSetting after,
                       std::uint64_t threshold);

// Scatter or bubble data from one point per row: every point a category row, every group name a
// series holding the y of its own points.
ChartData scatter_data_from_points(ChartKind kind, const std::vector<ScatterPoint>& points,
                                   const std::vector<std::string>& group_names);

}  // namespace chart
