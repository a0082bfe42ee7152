// The chart overlay's picture as plain values: `OverlayView` holds every property the overlay
// window shows, named as the window names them (`selection_box`, `handle_rows`, `caption_text`,
// ...), and `sync_overlay_ui` fills it from the overlay's state after every visible change.
//
//   chart::OverlayView view;               // kept with the window: hidden groups keep values
//   chart::sync_overlay_ui(overlay, view); // outlines, frame, tip, handles, preview, editor
//   pane_ui::write_overlay_view(view, window_root);   // the toolkit side copies it over
//
// No toolkit here: the window's writer lives with the markup (pane_ui/chart_overlay_sync.h).
// All lengths are overlay pixels; slide points reach them through the state's view transform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/overlay_edit.h"
#include "chart/overlay_paths.h"

namespace chart {

// A box in overlay pixels.
struct OverlayRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const OverlayRect&) const = default;
};

// One drag handle: `kind` its shape class 0..5 (0 points and labels, 1 annotation lines, 2 the
// gap, 3 the value-axis ends, 4 frame corners and edges, 5 plot sides), `active` when hovered
// or dragged, `flip` drawn a quarter turned.
struct HandleRow {
  bool active = false;
  bool flip = false;
  std::int32_t kind = 0;
  float x = 0;
  float y = 0;
  bool operator==(const HandleRow&) const = default;
};

struct OverlayView {
  // Outlines of the hovered and selected elements.
  std::vector<OverlayPathItem> outline_rows;
  // The chart frame: around the chart (or its plot area), moved with the chart.
  OverlayRect selection_box;
  OverlayRect selection_ghost_box;
  bool selection_accent = false;  // the frame stands for the plot box
  bool selection_visible = false;
  std::string element_outline_path;  // the dashed frame while the chart is moved
  // The hover tip.
  bool tip_visible = false;
  float tip_x = 0;
  float tip_y = 0;
  bool tip_below = false;  // horizontal bars: the tip goes below its point
  std::string tip_title;
  std::string tip_label;
  corvella::core::Rgb tip_swatch_color{0, 0, 0};
  std::string tip_value;
  bool tip_has_swatch = true;
  // The chart toolbar's rectangle while it is shown, which the tip keeps out of; written by the
  // host that knows the toolbar's window (`sync_overlay_ui` leaves it).
  bool toolbar_visible = false;
  OverlayRect toolbar_box;
  // Handles.
  std::vector<HandleRow> handle_rows;
  OverlayRect resize_box;
  bool resize_visible = false;
  bool nothing_selected = true;  // no handle is pressed: every handle marker shows
  std::string plot_frame_path;
  // The preview of a handle drag.
  bool feedback_visible = false;  // the previewed frame
  OverlayRect feedback_box;
  std::string target_path;  // the previewed frame's dashed outline
  std::string guide_path;
  std::vector<OverlayRect> highlight_rows;  // first box list
  std::vector<OverlayRect> slot_rows;       // second box list
  std::vector<OverlayRect> guide_rows;      // third box list
  std::string annotation_path;              // the preview line
  std::string annotation_heads_path;        // its arrowheads
  std::string annotation_guide_path;        // further lines
  bool annotation_box_visible = false;      // the hovered text box
  OverlayRect annotation_box;
  std::vector<OverlayRect> warning_rows;  // markers on texts typed over by hand
  std::int32_t active_slot_index = -1;
  bool target_visible = false;
  OverlayRect target_box;
  std::string caption_text;
  float caption_x = 0;
  float caption_y = 0;
  std::int32_t caption_anchor = 0;
  float label_font_size = 12;
  std::string badge_text;  // the dragged handle's value
  float badge_x = 0;
  float badge_y = 0;
  // The in-place editor.
  bool editor_visible = false;
  float editor_x = 0;
  float editor_y = 0;
  float editor_width = 0;
  std::string editor_text;
  bool editor_all_selected = false;
  bool editor_invalid = false;
  bool operator==(const OverlayView&) const = default;
};

// Writes the picture of `overlay` into `view`: every group recomputed from the state; a hidden
// group keeps its other values; without a handle layout the handle, preview and editor groups
// are emptied or hidden and nothing further is written.
void sync_overlay_ui(const OverlayModel& overlay, OverlayView& view);

// The preview of the pressed grip dragged to (x, y) in slide points; a label is moved by where
// it was grabbed. None without a handle layout or where the grip has no drag.
std::optional<DragOutcome> drag_preview_at(const PressedTarget& pressed,
                                           const OverlayModel& overlay, double x, double y);

}  // namespace chart
