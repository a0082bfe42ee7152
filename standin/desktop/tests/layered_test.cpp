/*
 * Exercises layered windows: pixels are drawn into a memory bitmap, handed over with
 * UpdateLayeredWindowIndirect, and then read back from the window's image or the composed screen.
 * The fixture's desk also records the update calls and can be told to fail some, which lets the
 * tests check both the result and the calls behind it. Two further tests cover the lifetime of GDI
 * objects and the z-order walk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "desk_fixture.h"
#include "desktop/layered.h"
#include "desktop/picture.h"

namespace desktop::testing {
namespace {

// A memory DC holding a top-down DIB section of one colour.
struct Dib {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  std::uint32_t* bits = nullptr;
  Dib(int width, int height, std::uint32_t pixel) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, so bits[0] is the top-left pixel.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* raw = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    // The bitmap owns this memory, so bits is valid only until the destructor deletes the bitmap.
    bits = static_cast<std::uint32_t*>(raw);
    std::fill_n(bits, static_cast<std::size_t>(width) * height, pixel);
    old = SelectObject(dc, bitmap);
  }
  // The order matters: a bitmap that is still selected cannot be deleted, so the old one goes back
  // into the DC first.
  ~Dib() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// Constant alpha 255 leaves the strength to each pixel's own alpha, and AC_SRC_ALPHA expects
// colours already multiplied by it.
constexpr BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// A null at keeps the window where it is, and a null dirty updates the whole window. The size is a
// by-value parameter, so its address stays good for the length of the call.
BOOL update(HWND w, const Dib& dib, const POINT* at, SIZE size, const RECT* dirty) {
  const POINT origin{0, 0};
  UPDATELAYEREDWINDOWINFO info{sizeof info, nullptr, at,     &size,     dib.dc,
                               &origin,     0,       &blend, ULW_ALPHA, dirty};
  return UpdateLayeredWindowIndirect(w, &info);
}

using LayeredTest = DeskTest;

TEST_F(LayeredTest, a_whole_update_moves_sizes_and_blends_the_window_and_input_passes_where_clear) {
  HWND below = top({0, 0, 100, 100});
  HWND w = top({0, 0, 1, 1}, WS_VISIBLE, WS_EX_LAYERED);
  Dib dib(20, 10, 0x80800000);  // half-transparent red, premultiplied
  dib.bits[0] = 0;              // one clear pixel
  const POINT at{30, 40};
  ASSERT_TRUE(update(w, dib, &at, {20, 10}, nullptr));
  RECT rect{};
  GetWindowRect(w, &rect);
  // The far corner is position plus size: 30 + 20 and 40 + 10.
  EXPECT_EQ(rect, (RECT{30, 40, 50, 50}));
  Image screen = desk.compose({0, 0, 100, 100});
  // Screen point (31, 41) is bitmap pixel (1, 1), which is half transparent, while (30, 40) is the
  // cleared pixel (0, 0).
  EXPECT_EQ(screen.at(31, 41), blend_over(0x80800000, 0xFF000000));
  EXPECT_EQ(WindowFromPoint({31, 41}), w);
  EXPECT_EQ(WindowFromPoint({30, 40}), below);  // alpha 0 passes the input through
  auto calls = desk.take_layered_updates();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].done);
  EXPECT_FALSE(calls[0].dirty);
}

TEST_F(LayeredTest, a_dirty_rectangle_past_the_window_copies_only_inside_the_window_and_the_dib) {
  HWND w = top({0, 0, 8, 4}, WS_VISIBLE, WS_EX_LAYERED);
  Dib first(8, 4, 0xFF0000FF);
  ASSERT_TRUE(update(w, first, nullptr, {8, 4}, nullptr));
  Dib second(8, 4, 0xFF00FF00);
  // Cut to the 8 by 4 window, this leaves columns 6 and 7 of rows 2 and 3. The checks at (5, 3)
  // and (6, 1) sit just outside that area and must keep the first colour.
  const RECT dirty{6, 2, 40, 40};
  ASSERT_TRUE(update(w, second, nullptr, {8, 4}, &dirty));
  Image shown = *desk.window_image(w);
  EXPECT_EQ(shown.at(5, 3), 0xFF0000FFu);
  EXPECT_EQ(shown.at(6, 1), 0xFF0000FFu);
  EXPECT_EQ(shown.at(6, 2), 0xFF00FF00u);
  EXPECT_EQ(shown.at(7, 3), 0xFF00FF00u);
}

TEST_F(LayeredTest, refused_updates_leave_the_window_as_it_was) {
  HWND plain = top({0, 0, 8, 4});
  HWND w = top({0, 0, 8, 4}, WS_VISIBLE, WS_EX_LAYERED);
  Dib dib(8, 4, 0xFF0000FF);
  SetLastError(0);
  EXPECT_FALSE(update(plain, dib, nullptr, {8, 4}, nullptr));  // not layered
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(update(w, dib, nullptr, {9, 4}, nullptr));  // larger than the DIB
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The planned failure waits for a partial update and is used up by it, so the same call succeeds
  // when repeated.
  desk.fail_layered_updates(1, ERROR_NOT_ENOUGH_MEMORY, /*dirty_only=*/true);
  ASSERT_TRUE(update(w, dib, nullptr, {8, 4}, nullptr));  // a whole one is not counted
  Dib other(8, 4, 0xFF00FF00);
  const RECT dirty{0, 0, 8, 4};
  EXPECT_FALSE(update(w, other, nullptr, {8, 4}, &dirty));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(desk.window_image(w)->at(0, 0), 0xFF0000FFu);
  EXPECT_TRUE(update(w, other, nullptr, {8, 4}, &dirty));
  auto calls = desk.take_layered_updates();
  // The two calls refused for bad parameters are not recorded. The three entries are the whole
  // update, the failed partial one and its repeat.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_FALSE(calls[1].done);
  EXPECT_TRUE(calls[2].done);
}

TEST_F(LayeredTest, a_selected_bitmap_is_not_deleted_and_memory_dcs_are_counted) {
  // Counts are compared with this starting value, and the inner block ends the bitmap's life
  // before the last comparison.
  const std::size_t dcs = live_memory_dc_count();
  {
    Dib dib(2, 2, 0);
    EXPECT_EQ(live_memory_dc_count(), dcs + 1);
    EXPECT_FALSE(DeleteObject(dib.bitmap));  // still selected
  }
  EXPECT_EQ(live_memory_dc_count(), dcs);
  EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(std::uintptr_t{0x1234})));
}

TEST_F(LayeredTest, the_window_walk_follows_the_z_order) {
  // A new top-level window goes above the earlier ones, so the second one created heads the walk,
  // and the walk ends in null.
  HWND bottom = top({0, 0, 5, 5});
  HWND upper = top({0, 0, 5, 5});
  EXPECT_EQ(GetTopWindow(nullptr), upper);
  EXPECT_EQ(GetWindow(upper, GW_HWNDNEXT), bottom);
  EXPECT_EQ(GetWindow(bottom, GW_HWNDPREV), upper);
  EXPECT_EQ(GetWindow(bottom, GW_HWNDNEXT), nullptr);
}

}  // namespace
}  // namespace desktop::testing
