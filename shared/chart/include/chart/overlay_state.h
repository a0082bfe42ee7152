// The overlay's interaction state as its picture reads it: what the pointer hovers, what is
// selected, what is pressed or dragged, the hover tip, and the drawn chart's geometry in slide
// points (`OverlayChart`). `OverlayModel` (chart/overlay_edit.h) holds these beside the open
// edit; the pointer and key input change them, `sync_overlay_ui` (chart/overlay_view.h) only
// reads them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/command.h"
#include "chart/handles.h"
#include "chart/model.h"
#include "chart/overlay_outlines.h"
#include "chart/overlay_paths.h"

namespace chart {

// A marker drawn at a data point (scatter and bubble marks, line markers).
struct OverlayMarker {
  double x = 0;
  double y = 0;
  double radius = 0;
  std::uint64_t series = 0;
  std::uint64_t point = 0;
  bool operator==(const OverlayMarker&) const = default;
};

// A value label's box, slide points.
struct OverlayLabelBox {
  std::uint64_t series = 0;
  std::uint64_t point = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const OverlayLabelBox&) const = default;
};

// A pie's or doughnut's slices as the overlay outlines them.
struct OverlayPie {
  std::vector<std::pair<double, double>> slices;  // (start, end) degrees per point, clockwise
  double hole = 0;                                // the stored hole size, percent; 0 the default
  std::vector<std::uint64_t> pulled;              // points pulled out of the pie
  bool operator==(const OverlayPie&) const = default;
};

// The drawn chart's geometry in slide points.
struct OverlayChart {
  ChartKind kind = ChartKind::clustered;
  TextBox box;           // the chart's own box
  OutlineChart outline;  // plot frame (plot area, value range, categories) and bars
  std::vector<OverlayMarker> markers;
  std::vector<PointList> series_points;  // per series, when the chart draws points per series
  std::vector<OverlayLabelBox> labels;
  std::vector<TextBox> legend_entries;
  std::optional<TextBox> legend_box;
  std::vector<AnnotationTextBox> annotation_boxes;
  std::vector<AnnotationLine> annotation_lines;
  std::uint8_t single_axis_side = 0;  // 0 left (bottom for bars), 1 right (top)
  OverlayPie pie;
  // Where the axes' labels stand: the category labels' band beside the plot and the value
  // labels' boxes (none for pies and doughnuts).
  std::optional<TextBox> category_band;
  std::vector<TextBox> value_label_boxes;
  bool value_axis = false;  // the chart shows a value axis (or plots x/y points)
  bool xy_points = false;   // scatter and bubble charts
  bool legend_shown = false;
  std::vector<std::uint64_t> gaps;  // the categories a category break follows
  std::uint64_t annotation_count = 0;
  bool operator==(const OverlayChart&) const = default;
};

// The overlay's geometry of a chart from its handle model: the plot frame, the bars and lines
// drawn, the labels, the scatter marks and the annotation lines; `box` is the chart's box.
OverlayChart overlay_chart_of(const HandleModel& model, const TextBox& box);

// The chart press: the pointer went down on the chart itself (not on a grip).
enum class ChartPress : std::uint8_t { none, pressed, dragging };

// A drag of one of the chart frame's eight grips: the edges it moves and the box that follows
// the pointer, slide points.
struct FrameDrag {
  std::array<std::uint8_t, 4> edges{};  // left, top, right, bottom
  TextBox box;
  bool operator==(const FrameDrag&) const = default;
};

// The grip being dragged with the preview of its drag at the last pointer point.
struct PressedTarget {
  GripId grip;
  std::optional<DragOutcome> preview;
  // Where a label was grabbed, relative to its anchor: added to the pointer for label drags.
  std::pair<double, double> grab_offset{0, 0};
};

// The tip shown beside the hovered element.
struct HoverTip {
  double x = 0;  // slide points
  double y = 0;
  std::string first;
  std::string second;
  std::string third;
  corvella::core::Rgb color{0, 0, 0};
  bool flag = false;
};

}  // namespace chart
