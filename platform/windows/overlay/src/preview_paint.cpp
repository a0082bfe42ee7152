/*
 * Paints the stored picture with GDI and answers the preview window's messages. On WM_PAINT the
 * window is filled with the key colour, which the layered window turns into holes, then the
 * outlines are drawn and the circle over them. The picture is in screen coordinates, so the
 * window's left and top are subtracted from each point.
 */
#include <cmath>

#include "desktop/dpi.h"
#include "desktop/gdi.h"
#include "desktop/input.h"
#include "overlay/circle_preview.h"

namespace corvella::windows {
namespace {

HPEN preview_pen(COLORREF color, int width, bool dashed) {
  const LOGBRUSH brush{BS_SOLID, color, 0};
  // A geometric pen can be dashed at widths above one pixel, and flat caps keep the dashes from
  // growing into the gaps.
  return ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | (dashed ? PS_DASH : PS_SOLID),
                      static_cast<DWORD>(width), &brush, 0, nullptr);
}

void paint_preview(HWND window) {
  // The picture is copied before drawing: painting must not hold it across GDI calls.
  const CirclePreviewPicture shown = circle_preview_picture();
  const int width = preview_pen_width(GetDpiForWindow(window));
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  const RECT client{0, 0, shown.window.right - shown.window.left,
                    shown.window.bottom - shown.window.top};
  HBRUSH background = CreateSolidBrush(preview_key_color);
  FillRect(dc, &client, background);
  DeleteObject(background);
  // Without the hollow brush, Polygon and Ellipse would fill their insides and cover the slide.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));

  HPEN shape_pen = preview_pen(preview_shape_color, width, false);
  HGDIOBJ old_pen = SelectObject(dc, shape_pen);
  for (const auto& outline : shown.outlines) {
    POINT points[4];
    for (std::size_t i = 0; i < 4; ++i)
      points[i] = {outline[i].x - shown.window.left, outline[i].y - shown.window.top};
    Polygon(dc, points, 4);
  }
  HPEN circle_pen = preview_pen(preview_circle_color, width, true);
  SelectObject(dc, circle_pen);
  Ellipse(dc, shown.circle.left - shown.window.left, shown.circle.top - shown.window.top,
          shown.circle.right - shown.window.left, shown.circle.bottom - shown.window.top);

  // A pen must not be deleted while it is selected, so the old objects go back first.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(shape_pen);
  DeleteObject(circle_pen);
  EndPaint(window, &paint);
}

}  // namespace

int preview_pen_width(UINT dpi) {
  const double scale = std::max(dpi / 96.0, 1.0);
  // 192 dpi gives 1.5 x 2 = 3; 72 dpi counts as 96, and 1.5 rounds up to 2.
  return static_cast<int>(std::lround(1.5 * scale));
}

LRESULT CALLBACK preview_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Claims the background is erased, which avoids flicker before the fill in paint_preview.
      return 1;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_PAINT:
      paint_preview(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace corvella::windows
