// What the value-axis end grips read of the handle model: the mapping of one value axis
// (`axis_mapping`), and the preview of the chart at a proposed axis maximum
// (`axis_handle_labels`) with its caption and the command its release runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/handles.h"

namespace chart {

// One value axis of the handle model, as the axis-end drags and the typed maximum read it.
struct AxisMapping {
  bool secondary_present = false;
  NumberPair secondary_range{};
  bool break_present = false;
  double break_start = 0;
  double break_end = 0;
  double break_gap = 0;
  std::optional<double> tick_spacing;  // carried along
  std::uint64_t category_count = 0;    // carried along
  std::vector<double> category_positions;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  NumberPair range{};  // the minimum and maximum of the axis mapped
  std::uint8_t horizontal = 0;
  std::uint8_t on_ticks = 0;
  bool operator==(const AxisMapping&) const = default;
};

// The mapping of the primary axis, or of the secondary one (none when the chart has no
// secondary axis). The primary axis's break belongs to it alone: a secondary mapping has none.
std::optional<AxisMapping> axis_mapping(const HandleModel& model, bool secondary);

// The axis value at a slide point: the offset along the values' direction (from the plot's left
// edge for values along x, else from its bottom) over the points per unit, plus the minimum,
// with the break's squeeze undone.
double mapped_axis_value(const AxisMapping& mapping, double x, double y);

// The chart at a proposed maximum of one value axis.
struct HandlePreview {
  std::optional<ChartCommand> command;
  std::string caption;
  std::array<std::pair<double, double>, 2> scale_line{};
  std::vector<TextBox> group_boxes;    // per bar group at the new scale, primary axis only
  std::vector<TextBox> free_bands;     // between a group box's value end and the plot's edge
  std::vector<PointList> line_points;  // per line series at the new scale
};

// The preview at `maximum` on axis 0 (primary) or 1 (second); `automatic` when the caller
// snapped back to the automatic scale.
HandlePreview axis_handle_labels(const HandleModel& model, std::uint8_t axis, double maximum,
                                 bool automatic);

}  // namespace chart
