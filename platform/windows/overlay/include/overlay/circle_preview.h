// The circle arrangement preview: while the circle dialog is open, the circle the arrangement
// will use and the outlines of the selected shapes where it will put them, drawn in a
// click-through window ("CorvellaPreview", layered with the colour key magenta, never activated)
// over the window that shows the slide.
//
//   preview_circle_arrangement(state, pane_window);  // shows, moves, repaints or hides
//
// Everything here runs on the presentation program's UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <core/geometry.h>
#include <desktop/gdi.h>
#include <desktop/win32.h>
#include <oleauto/oleauto.h>

#include "bridge/dispatch.h"

namespace pane_ui {
struct PaneState;
}

namespace corvella::windows {

inline constexpr char16_t preview_class_name[] = u"CorvellaPreview";
inline constexpr COLORREF preview_key_color = 0xFF00FF;     // magenta: the window's holes
inline constexpr COLORREF preview_shape_color = 0xD45456;   // RGB(86, 84, 212)
inline constexpr COLORREF preview_circle_color = 0x4646DC;  // RGB(220, 70, 70)

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
struct FloatPoint {
  float x = 0;
  float y = 0;
  bool operator==(const FloatPoint&) const = default;
};

// What the preview window paints: one quadrilateral per shape (top-left, top-right,
// bottom-right, bottom-left of the unrotated box), the window's and the circle's screen
// rectangles.
struct CirclePreviewPicture {
  std::vector<std::array<ScreenPoint, 4>> outlines;
  RECT window{};
  RECT circle{};
  bool operator==(const CirclePreviewPicture& other) const;
};
// The thread's picture, read by the preview window's painting.
CirclePreviewPicture& circle_preview_picture();
// The thread's preview window, null until the first preview.
HWND circle_preview_window();

void preview_circle_arrangement(pane_ui::PaneState& state, HWND pane_window);

// The window's PointsToScreenPixelsX of x and PointsToScreenPixelsY of y, as 32-bit integers.
DispatchResult<ScreenPoint> slide_point_to_pixels(IDispatch* window, FloatPoint slide);
// The screen rectangle of the window under the point; none when there is none, it is the
// preview window itself, or its rectangle cannot be read.
std::optional<RECT> slide_window_rect_at(ScreenPoint point);
// The centre of the boxes' common bounding box; values that are not numbers take no part, and
// an empty list gives (0, 0).
FloatPoint union_box_center(std::span<const core::ShapeBox> boxes);
// The box's corners (top-left, top-right, bottom-right, bottom-left) turned clockwise on the
// slide by the angle about the box's centre.
std::array<FloatPoint, 4> rotated_corners(const core::ShapeBox& box, float degrees);

// The preview window's procedure: paints the picture, answers WM_NCHITTEST with HTTRANSPARENT so
// the pointer reaches the slide below.
LRESULT CALLBACK preview_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The pens' width in pixels: round(1.5 x max(dpi / 96, 1)).
int preview_pen_width(UINT dpi);

}  // namespace corvella::windows
