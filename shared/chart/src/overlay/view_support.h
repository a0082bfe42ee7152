// What both halves of the overlay's picture share: slide points to overlay pixels, boxes
// normalised, and the plot boxes of the handle layout.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/overlay_view.h"

namespace chart::overlay_view_detail {

inline OverlayRect rect_from_corners(PixelPoint a, PixelPoint b) {
  const float x0 = std::min(a.x, b.x);
  const float y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x, b.x) - x0, std::max(a.y, b.y) - y0};
}

inline OverlayRect pixel_rect(const OverlayMapping& view, const TextBox& box) {
  return rect_from_corners(view.map(box.left, box.top), view.map(box.right, box.bottom));
}

inline TextBox moved_box(const TextBox& box, double dx, double dy) {
  return {box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
}

inline TextBox plot_area_box(const PlotFrame& frame) {
  return {frame.left, frame.top, frame.left + frame.width, frame.top + frame.height};
}

inline TextBox text_box_of(const OutlineRect& r) {
  return {r.x0, r.y0, r.x1, r.y1};
}

// The closed dashed path around a pixel box: bottom-right, bottom-left, top-left, top-right and
// back, so that the dashes run the same way round every frame.
inline std::string dashed_frame_path(const OverlayRect& r) {
  const float x1 = r.x + r.width;
  const float y1 = r.y + r.height;
  return line_path_commands({{x1, y1}, {r.x, y1}, {r.x, r.y}, {x1, r.y}, {x1, y1}}, true, false,
                            false)
      .line;
}

// The automatic plot box of the handle layout: the plot area the chart was laid out with.
inline std::optional<TextBox> automatic_plot_box(const OverlayModel& overlay) {
  if (!overlay.layout) return std::nullopt;
  const PlotFrame& frame = overlay.layout->frame;
  if (!(frame.width > 0) || !(frame.height > 0)) return std::nullopt;
  return plot_area_box(frame);
}

// The plot box as the chart shows it: laid out by hand when it is, else the automatic box (for
// pies and doughnuts the square centred in it).
inline TextBox shown_plot_box(const OverlayModel& overlay, const TextBox& automatic) {
  if (overlay.geometry) return text_box_of(plot_box(overlay.geometry->outline));
  return automatic;
}

// The plot box moved edge by edge by what a kept plot-area drag changed of the automatic box.
inline TextBox previewed_plot_box(const TextBox& shown, const TextBox& automatic,
                                  const TextBox& preview) {
  return {shown.left + preview.left - automatic.left, shown.top + preview.top - automatic.top,
          shown.right + preview.right - automatic.right,
          shown.bottom + preview.bottom - automatic.bottom};
}

// The plot grips where a kept plot-area drag shows them (on its previewed plot box), overlay
// pixels; empty unless such a drag is shown.
std::vector<std::pair<GripId, PixelPoint>> previewed_grip_places(const OverlayModel& overlay);

// The second half of the picture, run with a handle layout: handles, the drag preview, the plot
// outline, the hovered text box, the typed-over markers, the caption and the editor.
void sync_overlay_handles(const OverlayModel& overlay, OverlayView& view);

}  // namespace chart::overlay_view_detail
