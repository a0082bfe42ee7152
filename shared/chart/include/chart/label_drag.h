// A value label dragged on the selected chart: while it moves it snaps to a few named places
// around its point (its automatic place, the middle of its bar, beyond the bar's end, beside
// the column, above or below the point) and otherwise follows the pointer; the release stores
// "automatic" or an offset for that one label through `MoveLabel`.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "chart/handles.h"

namespace chart {

// What a label drag needs beyond the handle model.
struct LabelDragPlaces {
  // The chart area's width and height in points; label offsets are fractions of it.
  std::array<double, 2> area{1, 1};
  // The offsets labels have at their automatic places (a moved label laid out without its own
  // moved entry); a label not listed here has the automatic offset (0, 0).
  std::vector<MovedLabel> automatic;
};

// One place a dragged label snaps to.
struct LabelSpot {
  double x = 0;
  double y = 0;
  std::string caption;
  bool operator==(const LabelSpot&) const = default;
};

// The places the label of (series, point) snaps to, "Automatic" first, near duplicates left
// out; empty when the model has no such label.
std::vector<LabelSpot> label_spots(const HandleModel& model, const LabelDragPlaces& places,
                                   std::uint64_t series, std::uint64_t point);

// The drag of the label the grip holds (first index the series, second the point) with the
// pointer at (x, y); none when the model has no such label.
std::optional<DragOutcome> label_drag_outcome(const HandleModel& model,
                                              const LabelDragPlaces& places, const GripId& held,
                                              double x, double y);

// The places a drag takes from the model: its chart area (else the shape's box less its 8-point
// inset) and its labels' automatic offsets.
LabelDragPlaces label_places_of(const HandleModel& model);

}  // namespace chart
