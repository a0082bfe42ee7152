// The handles of a selected chart: the toolbar's record of each chart shape (`ToolbarSlot`,
// built by `open_chart_overlay`), the handle model with its grips (`HandleModel`, built by
// `build_handle_model` and `collect_grips`), and what a drag of a grip would do
// (`grip_drag_outcome`): a preview, a caption and the one `ChartCommand` its release applies.
//
// Every drag computation is a pure function of the handle model: it reads no presentation and
// changes nothing. All positions are slide points (x to the right, y downwards); a tolerance of
// n overlay pixels is n times the model's scale factor in points.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/annotate.h"
#include "chart/annotation_layout.h"
#include "chart/command.h"
#include "chart/host.h"
#include "chart/loaded_chart.h"
#include "chart/model.h"
#include "chart/shapes.h"
#include "chart/toolbar_event.h"

namespace chart {

// A value label that can be dragged.
struct LabelHandle {
  std::string text;
  std::uint64_t series = 0;
  std::uint64_t point = 0;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LabelHandle&) const = default;
};

// The grip kinds.
namespace grip {
inline constexpr std::uint8_t annotation_end = 0;
inline constexpr std::uint8_t connector_end = 1;
inline constexpr std::uint8_t annotation_line = 2;
inline constexpr std::uint8_t gap = 3;
inline constexpr std::uint8_t scale = 4;
inline constexpr std::uint8_t second_scale = 5;
inline constexpr std::uint8_t label = 6;
inline constexpr std::uint8_t frame = 7;
inline constexpr std::uint8_t plot_side = 8;
inline constexpr std::uint8_t axis_break = 9;
inline constexpr std::uint8_t tick_spacing = 10;
inline constexpr std::uint8_t pie_angle = 11;
inline constexpr std::uint8_t hole = 12;
inline constexpr std::uint8_t bubble_size = 13;
inline constexpr std::uint8_t point_base = 14;
inline constexpr std::uint8_t nothing = 255;
}  // namespace grip

// The identity of a held grip as the hit test gives it.
struct GripId {
  std::uint8_t kind = grip::nothing;
  // The end byte (kinds 0, 1, 8) or the edge flags left, top, right, bottom (kind 7).
  std::array<std::uint8_t, 4> detail{};
  // The annotation's list position (kinds 0 to 2), the category (3), the series (6).
  std::uint64_t first = 0;
  std::uint64_t second = 0;  // the point (6)
  bool operator==(const GripId&) const = default;
};

// One grip of the handle model.
struct Grip {
  std::uint8_t kind = 0;
  // end[0] is the end or side; for kind 7 the four bytes are the edge flags.
  std::array<std::uint8_t, 4> end{};
  std::uint64_t annotation = 0;  // kinds 0 to 2
  double x = 0;
  double y = 0;
  std::uint8_t flag = 0;
  bool operator==(const Grip&) const = default;
};

// The line of a level, value, average or partition annotation, for hits along it.
struct AnnotationSegment {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  std::uint64_t annotation = 0;
  bool operator==(const AnnotationSegment&) const = default;
};

// What the value-axis end grips need of one axis.
struct AxisScaleFacts {
  bool present = false;
  double automatic_max = 0;
  double lowest_max = 0;  // the lowest maximum a drag may ask for
  std::uint64_t sharing = 1;
  bool operator==(const AxisScaleFacts&) const = default;
};

// A line that a resized frame's edges and a moved plot side snap to: a vertical line at an x, or
// a horizontal one at a y, reaching from `start` to `end` in the other direction. An odd marker
// is a guide of the slide (endless), an even one another chart's edge.
struct SnapGuide {
  bool vertical = false;
  double position = 0;
  double start = 0;
  double end = 0;
  std::uint8_t marker = 0;
  bool operator==(const SnapGuide&) const = default;
};

// The per-chart grips, segments and frame of a selected chart.
struct HandleModel {
  LoadedChart chart;
  PlotFrame frame;       // completed: break and date positions
  SeriesGeometry drawn;  // the segments per category and the series point lists
  AxisScaleFacts primary;
  AxisScaleFacts second;
  std::vector<LabelHandle> labels;
  // The labels' offsets at their automatic places, where the layout nudges them (a moved label
  // as laid out without its own entry); labels not listed sit at the presentation's own place.
  std::vector<MovedLabel> label_offsets;
  std::array<double, 2> area{0, 0};  // the chart area's width and height; 0 when not known
  std::vector<AnnotationItem> items;
  std::vector<Grip> grips;
  std::vector<AnnotationSegment> segments;
  std::vector<BubbleMark> marks;
  std::optional<TextBox> shape_box;
  std::optional<TextBox> frame_box;  // the chart frame part's box, when known
  std::vector<SnapGuide> guides;     // the slide's, for frame and plot-side drags
  double scale = 1;                  // points per overlay pixel, at least 0.01
  std::optional<std::int32_t> gap;   // the gap width the gap grip stands for
  bool gap_adjustable = false;
  bool ticks = false;
  bool fine_steps = false;
};

// What a drag would do if the pointer were released now; an outcome is none or this record.
struct DragOutcome {
  using Line = std::array<double, 4>;  // x1, y1, x2, y2
  std::optional<TextBox> moved_box;
  std::optional<std::uint64_t> chosen_position;
  std::optional<TextBox> new_frame;
  std::optional<TextBox> new_plot_box;
  PointList guide;
  std::string ghost_text;
  std::string caption;
  std::vector<TextBox> highlight_boxes;
  std::vector<TextBox> position_boxes;
  std::vector<Line> snap_lines;
  std::optional<ChartCommand> command;
  std::optional<Annotation> edited_annotation;
  std::pair<double, double> anchor{0, 0};
  // Arrow at the start, arrow at the end, dashed, caption anchored.
  std::array<std::uint8_t, 4> flags{};
};

// ---- the model ----

// The handle model of a laid-out chart over its completed plot frame; none when the frame's
// categories are not the data's or the plot has no area. `scale` is points per overlay pixel.
std::optional<HandleModel> build_handle_model(const LoadedChart& chart, const PlotFrame& frame,
                                              double scale);

// Rebuilds the model's grips and segments; every builder and every change of the shape box
// calls it last.
void collect_grips(HandleModel& model);

// The handle points of one annotation item: the line the annotation layout drew for it, else
// its anchors placed through the plot frame.
PointList annotation_handles(const HandleModel& model, const AnnotationItem& item);

// The chart's annotation items with `extra` added unless an equal one is there already.
std::vector<AnnotationItem> annotation_items_with(const LoadedChart& chart,
                                                  const std::optional<Annotation>& extra);

// The identity the overlay holds a grip by.
GripId grip_id_of(const Grip& grip);

// The grip under a point: frame grips within 9.8 px, other grips within 7 px, annotation
// segments within 5.6 px, plot sides within 7 px, then label boxes widened by 1.5 px.
GripId hit_grip(const HandleModel& model, double x, double y);

// The data (category position from 1, value) under a slide point: `plot_position` undone.
std::pair<double, double> axis_position(const PlotFrame& frame, double x, double y);

// ---- drags ----

std::optional<DragOutcome> grip_drag_outcome(const HandleModel& model, const GripId& held, double x,
                                             double y);

// A drag of a value-axis end (axis 0 the primary, 1 the second).
std::optional<DragOutcome> scale_drag_outcome(const HandleModel& model, std::uint8_t axis, double x,
                                              double y);

// The preview and command of an annotation edited in place: the annotation at `position`
// replaced with `edited`.
std::optional<DragOutcome> annotation_edit_outcome(const HandleModel& model, std::uint64_t position,
                                                   const Annotation& edited, std::string caption,
                                                   std::vector<TextBox> highlight);

// ---- toolbar slots ----

// Where a text the annotation layout placed sits, by its annotation's list position.
struct AnnotationTextBox {
  std::uint64_t annotation = 0;
  TextBox box;
  bool operator==(const AnnotationTextBox&) const = default;
};

// The polyline of an annotation's line, by its annotation's list position.
struct AnnotationLine {
  std::uint64_t annotation = 0;
  PointList points;
  bool operator==(const AnnotationLine&) const = default;
};

// What the engine's own layout of a chart left for the overlay.
struct SlotLayout {
  LoadedChart chart;
  PlotFrame frame;
  std::optional<TextBox> legend_box;
  std::vector<LabelHandle> labels;
  std::vector<MovedLabel> label_offsets;  // as in `HandleModel`
  std::array<double, 2> area{0, 0};       // as in the slot
  std::vector<AnnotationItem> items;
  std::vector<AnnotationTextBox> text_boxes;
  std::vector<TextBox> name_boxes;
  std::vector<AnnotationLine> lines;
  std::vector<BubbleMark> marks;  // scatter and bubble charts, smallest radius first
  ShapeBox shape_box{};
};

// The box of an annotation text the layout placed at (x, y): its measured width plus 6 by 1.2
// times its size plus 3, placed by its side (0 beyond the value's end, 1 centred, 2 after,
// 3 before) and by the bars' orientation.
TextBox annotation_text_box(double x, double y, float text_width, float size, std::uint8_t side,
                            bool horizontal);

// The toolbar's record of one chart shape.
struct ToolbarSlot {
  std::uint32_t shape = 0;
  LoadedChart chart;
  bool laid_out = false;          // the chart is one of the program's own
  bool has_chart_record = false;  // `chart` was loaded: presses on the chart are taken
  std::optional<TextBox> legend_box;
  std::vector<LabelHandle> labels;
  std::vector<MovedLabel> label_offsets;  // as in `HandleModel`; the engine's layout only
  std::array<double, 2> area{0, 0};       // the chart area's width and height
  std::optional<PlotFrame> frame;
  std::optional<SlotLayout> layout;
  std::optional<HandleModel> handles;
  ShapeBox shape_box{};  // the chart's frame when the slot was built
};

// The chart toolbar's record, which holds the table of slots (chart/toolbar_controller.h).
struct ToolbarController;
struct SlotTable;

// Builds the slot of one chart shape and puts it into the toolbar's table in place of the one
// there. Never fails: when the engine cannot lay the chart out, the slot takes the
// presentation's own plot area and label positions, and a note for the log says why.
void open_chart_overlay(ToolbarController& toolbar, ChartHost& host, std::uint32_t shape,
                        const LoadedChart& chart, bool laid_out, const ShapeBox& box);

// The handle model of a slot with a layout, at `scale` points per overlay pixel, its grips
// collected; none for a slot without a layout.
std::optional<HandleModel> slot_handle_model(const ToolbarSlot& slot, double scale);

}  // namespace chart
