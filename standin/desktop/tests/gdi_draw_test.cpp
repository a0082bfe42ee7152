/*
 * Draws an outline on a colour-keyed layered window that lies exactly over a grey one, then checks
 * what the composed desktop shows and which window the mouse reaches. The layer is filled with the
 * key colour first, so that only the outline stays visible. The desk is local: it is installed
 * before the first window call and taken out after the windows are destroyed.
 */
#include <gtest/gtest.h>

#include "desktop/desktop.h"
#include "desktop/gdi.h"
#include "desktop/input.h"
#include "desktop/picture.h"
#include "desktop/win32.h"

namespace {

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
LRESULT CALLBACK see_through_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

HWND window_of(const char16_t* name, WNDPROC proc, DWORD ex_style, RECT box) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
  return CreateWindowExW(ex_style, name, u"", WS_POPUP | WS_VISIBLE, box.left, box.top,
                         box.right - box.left, box.bottom - box.top, nullptr, nullptr, nullptr,
                         nullptr);
}

std::uint32_t rgb_of(std::uint32_t pixel) {
  // Drops the alpha byte, so the checks compare colour alone.
  return pixel & 0xFFFFFFu;
}

TEST(GdiDrawing, a_keyed_layer_shows_its_outlines_over_what_lies_below_and_clicks_pass_through) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  HWND below = window_of(u"GdiBelow", plain_proc, 0, {0, 0, 100, 100});
  HWND layer = window_of(u"GdiLayer", see_through_proc, WS_EX_LAYERED, {0, 0, 100, 100});
  // Only LWA_COLORKEY is given, so the 255 for alpha has no effect.
  ASSERT_TRUE(SetLayeredWindowAttributes(layer, RGB(255, 0, 255), 255, LWA_COLORKEY));
  HDC below_dc = GetDC(below);
  HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
  RECT all{0, 0, 100, 100};
  FillRect(below_dc, &all, grey);
  ReleaseDC(below, below_dc);

  HDC dc = GetDC(layer);
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(dc, &all, magenta);
  // With no brush, Polygon leaves the inside alone and the key colour stays there.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  LOGBRUSH blue{BS_SOLID, RGB(0, 0, 255), 0};
  // A pen 2 wide is centred on the line: around y 20 it covers rows 19 and 20, and row 22 is clear
  // of it.
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 2, &blue, 0, nullptr);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  const POINT square[] = {{20, 20}, {80, 20}, {80, 80}, {20, 80}};
  ASSERT_TRUE(Polygon(dc, square, 4));
  // Pen and brush go back first, because a GDI object must not be deleted while a device context
  // has it selected.
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(magenta));
  EXPECT_TRUE(DeleteObject(grey));
  ReleaseDC(layer, dc);

  desktop::Image screen = desk.compose({0, 0, 100, 100});
  EXPECT_EQ(rgb_of(screen.at(50, 50)), 0x808080u);  // the key colour is a hole
  EXPECT_EQ(rgb_of(screen.at(50, 20)), 0x0000FFu);  // the outline, 2 pixels wide
  EXPECT_EQ(rgb_of(screen.at(50, 19)), 0x0000FFu);
  EXPECT_EQ(rgb_of(screen.at(50, 22)), 0x808080u);
  // WM_NCHITTEST answered HTTRANSPARENT: the point belongs to the window below, even on the line.
  EXPECT_EQ(WindowFromPoint({50, 20}), below);
  EXPECT_EQ(desk.click({50, 20}), below);
  DestroyWindow(layer);
  DestroyWindow(below);
  desktop::install(nullptr);
}

}  // namespace
