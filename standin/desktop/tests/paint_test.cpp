/*
 * Follows painting from invalidation to pixels. Windows are created through the fixture, pumped
 * until their first paint is done, then invalidated, resized or drawn to with SetDIBitsToDevice.
 * Results are read as update rectangles, as the messages a pump delivered, or as pixels of the
 * window's surface. Most cases depend on that first pump: without it the whole client area would
 * still be waiting for paint and would hide the smaller rectangle under test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "desk_fixture.h"

namespace desktop::testing {
namespace {

using PaintTest = DeskTest;

// A 32-bit DIB header as the pane's painting code fills it.
BITMAPINFO dib(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // The sign sets the row order: a positive height means that the first row in memory is the
  // bottom one, a negative height that it is the top one.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

TEST_F(PaintTest, paint_comes_once_for_all_invalidations_and_only_when_nothing_is_posted) {
  HWND w = top({0, 0, 100, 50});
  desk.pump();  // the first paint after showing
  RECT a{10, 10, 20, 20};
  RECT b{30, 5, 40, 15};
  // Invalidations and posts alternate, so a paint queued like a posted message would show up
  // between the two WM_APP messages.
  InvalidateRect(w, &a, FALSE);
  PostMessageW(w, WM_APP, 0, 0);
  InvalidateRect(w, &b, FALSE);
  PostMessageW(w, WM_APP + 1, 0, 0);
  SetTimer(w, 7, 10, nullptr);
  // The timer is already due when pumping starts, which makes its place after WM_PAINT a matter of
  // priority, not of time.
  desk.clock().advance(10);

  auto seen = pumped({WM_APP, WM_APP + 1, WM_PAINT, WM_TIMER});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].msg, WM_APP);
  EXPECT_EQ(seen[1].msg, WM_APP + 1);
  EXPECT_EQ(seen[2].msg, WM_PAINT);
  EXPECT_EQ(seen[3].msg, WM_TIMER);
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));  // DefWindowProcW painted
  EXPECT_TRUE(pumped({WM_PAINT}).empty());
}

TEST_F(PaintTest, begin_paint_hands_out_the_update_rectangle_and_validates) {
  HWND w = top({0, 0, 100, 50});
  desk.pump();
  RECT a{10, 10, 20, 20};
  RECT b{30, 5, 400, 15};  // clipped to the client area
  InvalidateRect(w, &a, TRUE);
  // The FALSE here does not cancel the erase asked for by the first call, as fErase shows below.
  InvalidateRect(w, &b, FALSE);
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
  // The smallest rectangle around both: left 10 and bottom 20 come from a, top 5 and the clipped
  // right edge 100 from b.
  EXPECT_EQ(update, (RECT{10, 5, 100, 20}));

  // Drops the messages received so far, so that the single WM_ERASEBKGND counted below must come
  // from BeginPaint.
  journal().clear();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(w, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ps.rcPaint, (RECT{10, 5, 100, 20}));
  EXPECT_TRUE(ps.fErase);  // WM_ERASEBKGND answered 0
  EXPECT_EQ(received({WM_ERASEBKGND}).size(), 1u);
  // BeginPaint itself has validated the window; this holds before EndPaint is called.
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
  EXPECT_TRUE(EndPaint(w, &ps));
}

TEST_F(PaintTest, validate_takes_a_strip_and_leaves_the_rest) {
  HWND w = top({0, 0, 100, 50});
  desk.pump();
  InvalidateRect(w, nullptr, FALSE);
  RECT strip{0, 0, 100, 20};
  ValidateRect(w, &strip);
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
  EXPECT_EQ(update, (RECT{0, 20, 100, 50}));
  ValidateRect(w, nullptr);
  // With nothing left to paint, the call returns false and also overwrites the rectangle with an
  // empty one.
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
  EXPECT_EQ(update, RECT{});
}

TEST_F(PaintTest, showing_and_growing_invalidate_and_hidden_windows_get_no_paint) {
  HWND w = top({0, 0, 100, 50}, 0);
  HWND kid = child(w, {0, 0, 10, 10});
  // The child is made valid while its parent is hidden, so its later paint can come only from
  // showing the parent, which invalidates children too. The parent is painted first.
  ValidateRect(kid, nullptr);
  InvalidateRect(w, nullptr, FALSE);
  EXPECT_TRUE(pumped({WM_PAINT}).empty());  // hidden
  ShowWindow(w, SW_SHOW);
  auto painted = pumped({WM_PAINT});
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[1].hwnd, kid);
  SetWindowPos(w, nullptr, 0, 0, 120, 50, SWP_NOMOVE | SWP_NOZORDER);
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
  // Only the newly exposed strip, from the old width 100 to the new 120, needs paint.
  EXPECT_EQ(update, (RECT{100, 0, 120, 50}));
}

TEST_F(PaintTest, a_procedure_that_never_validates_is_painted_once_a_pump) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    // Returning without BeginPaint or ValidateRect leaves the update region in place, so the
    // window still wants paint after each pump.
    if (msg == WM_PAINT) return 0;
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  };
  wc.lpszClassName = u"Lazy";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, u"Lazy", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
  SetTimer(w, 1, 10, nullptr);
  desk.clock().advance(10);
  EXPECT_EQ(desk.pump(), 2);  // the paint, then the timer
  // The window is painted again, but the clock has not moved and the timer stays silent. The pump
  // must end even though the window is still invalid.
  EXPECT_EQ(desk.pump(), 1);
}

TEST_F(PaintTest, set_dib_bits_writes_top_down_and_bottom_up_rows_upright) {
  HWND w = top({0, 0, 4, 3});
  // Rows in memory order: a pixel's value is 0xFF000000 | (row << 8) | column.
  std::vector<std::uint32_t> bits(4 * 3);
  for (std::uint32_t row = 0; row < 3; ++row) {
    for (std::uint32_t col = 0; col < 4; ++col)
      bits[row * 4 + col] = 0xFF000000u | (row << 8) | col;
  }
  struct Case {
    LONG height;
    std::uint32_t top_left_row;  // which memory row shows at the top
  };
  // With height -3, memory row 0 is at the top and row 2 at the bottom; with height 3 it is the
  // reverse. Hence the bottom row is 2 minus the top one.
  for (Case c : {Case{-3, 0}, Case{3, 2}}) {
    SCOPED_TRACE(c.height);
    HDC dc = GetDC(w);
    BITMAPINFO info = dib(4, c.height);
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 3, 0, 0, 0, 3, bits.data(), &info, DIB_RGB_COLORS), 3);
    ReleaseDC(w, dc);
    Image surface = *desk.window_image(w);
    EXPECT_EQ(surface.at(0, 0), 0xFF000000u | (c.top_left_row << 8));
    EXPECT_EQ(surface.at(3, 2), 0xFF000000u | ((2 - c.top_left_row) << 8) | 3);
  }
}

TEST_F(PaintTest, set_dib_bits_takes_a_source_rectangle_a_band_and_the_paint_clip) {
  HWND w = top({0, 0, 10, 10});
  desk.pump();
  std::vector<std::uint32_t> bits(10 * 10);
  for (std::uint32_t i = 0; i < bits.size(); ++i)
    bits[i] = 0xFF000000u | i;  // top-down: value = y * 10 + x
  BITMAPINFO info = dib(10, -10);

  // The right and bottom edges are exclusive: (4, 3) is the last pixel painted, and (5, 3) stays
  // 0.
  RECT dirty{2, 2, 5, 4};
  InvalidateRect(w, &dirty, FALSE);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(w, &ps);
  // The whole picture is offered; only the paint rectangle changes.
  SetDIBitsToDevice(dc, 0, 0, 10, 10, 0, 0, 0, 10, bits.data(), &info, DIB_RGB_COLORS);
  EndPaint(w, &ps);
  Image surface = *desk.window_image(w);
  EXPECT_EQ(surface.at(2, 2), 0xFF000000u | 22);
  EXPECT_EQ(surface.at(4, 3), 0xFF000000u | 34);
  EXPECT_EQ(surface.at(5, 3), 0u);
  EXPECT_EQ(surface.at(1, 2), 0u);

  // Rows 6 and 7 of the source, given as a band, to (0, 0) with source x 1.
  dc = GetDC(w);
  // Source rows 5 to 8 are asked for at y 0 to 3, but the buffer holds just two rows starting with
  // row 6, hence the offset of 60 pixels. Only y 1 and 2 change. With source x 1, the pixel at (2,
  // 2) comes from column 3 of row 7, value 73.
  SetDIBitsToDevice(dc, 0, 0, 3, 4, 1, 5, 6, 2, bits.data() + 60, &info, DIB_RGB_COLORS);
  ReleaseDC(w, dc);
  surface = *desk.window_image(w);
  EXPECT_EQ(surface.at(0, 0), 0u);                // row 5: not in the band
  EXPECT_EQ(surface.at(0, 1), 0xFF000000u | 61);  // row 6, column 1
  EXPECT_EQ(surface.at(2, 2), 0xFF000000u | 73);  // row 7, column 3
  EXPECT_EQ(surface.at(0, 3), 0u);                // row 8: not in the band
}

TEST_F(PaintTest, set_dib_bits_refuses_what_it_cannot_draw) {
  HWND w = top({0, 0, 4, 4});
  std::vector<std::uint32_t> bits(16, 0xFFFFFFFF);
  BITMAPINFO info = dib(4, 4);
  info.bmiHeader.biBitCount = 24;
  HDC dc = GetDC(w);
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, bits.data(), &info, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A height far past the window is cut to the rows that land in it.
  info = dib(4, -4);
  // Starting at y -2, window row 1 shows source row 3, the last one. Row 2 would need source row
  // 4, which does not exist, so it stays 0. The result counts the four scan lines supplied.
  EXPECT_EQ(SetDIBitsToDevice(dc, 0, -2, 4, 0xFFFFFFFFu, 0, 0, 0, 4, bits.data(), &info, 0), 4);
  EXPECT_EQ(desk.window_image(w)->at(0, 1), 0xFFFFFFFFu);  // scan line 3
  EXPECT_EQ(desk.window_image(w)->at(0, 2), 0u);
  ReleaseDC(w, dc);
  info = dib(4, 4);
  // A DC for the whole screen can be obtained but not drawn to by this call. It can be released
  // once; the second release returns 0.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(SetDIBitsToDevice(screen, 0, 0, 4, 4, 0, 0, 0, 4, bits.data(), &info, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
}

TEST_F(PaintTest, get_pixel_reads_the_window_surface_and_the_composed_screen) {
  HWND w = top({100, 100, 104, 104});
  std::vector<std::uint32_t> bits(16, 0xFF102030);
  BITMAPINFO info = dib(4, -4);
  HDC dc = GetDC(w);
  SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, bits.data(), &info, DIB_RGB_COLORS);
  // The surface stores red above green above blue, while a COLORREF has red in its lowest byte, so
  // 0xFF102030 reads back as RGB(0x10, 0x20, 0x30).
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(GetPixel(dc, 4, 1), CLR_INVALID);
  ReleaseDC(w, dc);
  HDC screen = GetDC(GetDesktopWindow());
  // Screen coordinates: (101, 103) is pixel (1, 3) of the window at (100, 100), and x 99 is just
  // left of it, on the black background.
  EXPECT_EQ(GetPixel(screen, 101, 103), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(GetPixel(screen, 99, 103), RGB(0, 0, 0));
  ReleaseDC(GetDesktopWindow(), screen);
}

TEST_F(PaintTest, a_resized_surface_keeps_the_pixels_that_still_fit) {
  HWND w = top({0, 0, 4, 4});
  std::vector<std::uint32_t> bits(16, 0xFFABCDEF);
  BITMAPINFO info = dib(4, -4);
  HDC dc = GetDC(w);
  SetDIBitsToDevice(dc, 0, 0, 4, 4, 0, 0, 0, 4, bits.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(w, dc);
  // Wider but lower: the 4 by 2 overlap keeps its colour, and the new columns 4 and 5 start as 0.
  MoveWindow(w, 0, 0, 6, 2, TRUE);
  Image surface = *desk.window_image(w);
  ASSERT_EQ(surface.width, 6);
  ASSERT_EQ(surface.height, 2);
  EXPECT_EQ(surface.at(3, 1), 0xFFABCDEFu);
  EXPECT_EQ(surface.at(4, 1), 0u);
}

}  // namespace
}  // namespace desktop::testing
