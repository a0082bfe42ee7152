// Annotation ends and lines dragged on the selected chart: the end of a growth rate or a
// difference snaps to categories, an end of a level difference or a connector to the anchors
// of the chart's segments, and a level, value or average line to the series' levels, its
// average or a free value. Each move rebuilds the annotation through `annotation_edit_outcome`.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "chart/handles.h"

namespace chart {

// The category under a slide point: the nearest listed category position, else the rounded
// position, within the chart's categories.
std::uint64_t category_under(const HandleModel& model, double x, double y);

// A value rounded to the nice step of `raw` (1, 2, 2.5 or 5 times a power of ten, the first at
// least `raw`; 1 when `raw` is no positive number), without the binary fraction's tail.
double round_to_nice_step(double value, double raw);

// The data point under a slide point: on a chart with an x range the x and y read off the plot
// (snapping to the range's ends within 6 px, else on a nice step of 3 px), otherwise the
// category position and value.
std::pair<double, double> scatter_point_under(const HandleModel& model, double x, double y);

// The preview and command of a partition moved to `moved`: its line clipped to the data
// rectangle as the guide, its unclipped ends as the caption. None unless the partition applies
// to the chart, the frame has an x range and the moved line crosses the rectangle.
std::optional<DragOutcome> partition_drag_outcome(const HandleModel& model, std::uint64_t position,
                                                  const Annotation& stored,
                                                  const Annotation::Partition& moved);

// Drags of an annotation's end (grip kind 0), a level difference's or connector's end (1) and
// an annotation's line (2); the grip's first index is the annotation's list position and its
// first detail byte the end (0 the first, 1 the second). None for other kinds and variants.
std::optional<DragOutcome> annotation_drag_outcome(const HandleModel& model, const GripId& held,
                                                   double x, double y);

}  // namespace chart
