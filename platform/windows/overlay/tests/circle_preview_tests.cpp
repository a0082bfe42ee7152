// The circle preview's geometry and its window's picture on the desktop stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <desktop/desktop.h>
#include <desktop/dpi.h>
#include <desktop/gdi.h>
#include <desktop/image.h>
#include <desktop/input.h>

#include "overlay/circle_preview.h"

namespace corvella::windows {
namespace {

TEST(CirclePreviewGeometry, a_turned_box_keeps_its_centre) {
  const std::array<FloatPoint, 4> corners = rotated_corners({100, 50, 40, 20}, 90);
  // The centre (120, 60) stays while the 40 by 20 box becomes 20 wide and 40 high: x from 110 to
  // 130 and y from 40 to 80. The first corner is still the unrotated top-left one, now at the top
  // right.
  const std::array<FloatPoint, 4> expected{{{130, 40}, {130, 80}, {110, 80}, {110, 40}}};
  for (std::size_t i = 0; i < 4; ++i) {
    // The cosine of 90 degrees is not exactly zero in float arithmetic, hence the tolerance.
    EXPECT_NEAR(corners[i].x, expected[i].x, 1e-3) << i;
    EXPECT_NEAR(corners[i].y, expected[i].y, 1e-3) << i;
  }
}

TEST(CirclePreviewGeometry, the_centre_of_the_boxes_leaves_out_what_is_not_a_number) {
  EXPECT_EQ(union_box_center({}), (FloatPoint{0, 0}));
  // The last box's right and bottom edges are NaN too, as NaN + 10 is NaN, so its size has no
  // effect either.
  const core::ShapeBox boxes[] = {{0, 0, 100, 50}, {200, 100, 100, 50}, {NAN, NAN, 10, 10}};
  EXPECT_EQ(union_box_center(boxes), (FloatPoint{150, 75}));
}

TEST(CirclePreviewGeometry, pens_grow_with_the_windows_dpi) {
  struct Case {
    UINT dpi;
    int width;
  };
  // At 144 dpi the width is 1.5 x 1.5 = 2.25, which still rounds to 2.
  for (const Case& c : {Case{72, 2}, Case{96, 2}, Case{144, 2}, Case{192, 3}}) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(preview_pen_width(c.dpi), c.width);
  }
}

LRESULT CALLBACK slide_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class CirclePreviewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the window calls below, so that they act on this simulated desktop.
    desktop::install(&desk_);
    // A dark screen behind the white slide means that a white pixel in a test can only come from
    // the slide.
    desk_.set_screen_color(0xFF202020);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = slide_proc;
    wc.lpszClassName = u"PreviewTestSlide";
    RegisterClassExW(&wc);
    // The tests create the preview window directly and not through preview_circle_arrangement, so
    // its class has to be registered here.
    wc.lpfnWndProc = preview_wnd_proc;
    wc.lpszClassName = preview_class_name;
    RegisterClassExW(&wc);
  }
  // Runs before desk_ is destroyed, so the installed pointer never outlives the desktop it points
  // to.
  void TearDown() override { desktop::install(nullptr); }

  // A slide window below and the preview over it, painted from the picture at the DPI.
  desktop::Image paint(UINT dpi, CirclePreviewPicture shown) {
    const RECT box{0, 0, 400, 300};
    if (dpi != 96) desk_.set_monitor_dpi(desk_.primary_monitor(), dpi);
    // The awareness has to be in place when the windows are created, because they keep it. The
    // thread's former setting is put back right after.
    const DPI_AWARENESS_CONTEXT before =
        SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Created before the preview, so the preview lies on top of it.
    slide_ = CreateWindowExW(0, u"PreviewTestSlide", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                             nullptr, nullptr, nullptr, nullptr);
    preview_ = CreateWindowExW(
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, preview_class_name,
        u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    SetThreadDpiAwarenessContext(before);
    SetLayeredWindowAttributes(preview_, preview_key_color, 255, LWA_COLORKEY);
    HDC dc = GetDC(slide_);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &box, white);
    DeleteObject(white);
    ReleaseDC(slide_, dc);
    // The window starts at (0, 0), so screen and client coordinates are the same in these tests.
    shown.window = box;
    circle_preview_picture() = shown;
    // The window was created visible, before this picture was stored, so it is marked for painting
    // again. UpdateWindow then paints at once, ahead of the composed image.
    InvalidateRect(preview_, nullptr, FALSE);
    UpdateWindow(preview_);
    return desk_.compose(box);
  }
  // The run of shape-coloured pixels crossing the row at x.
  static int line_width(const desktop::Image& screen, int x, int from_y, std::uint32_t rgb) {
    int count = 0;
    for (int y = from_y; y < from_y + 10; ++y)
      count += (screen.at(x, y) & 0xFFFFFF) == rgb ? 1 : 0;
    return count;
  }

  desktop::SimDesktop desk_;
  HWND slide_ = nullptr;
  HWND preview_ = nullptr;
};

// A COLORREF has blue in its high byte and the surface has red there, so preview_shape_color
// 0xD45456 reads as 0x5654D4.
constexpr std::uint32_t shape_rgb = 0x5654D4;  // RGB(86, 84, 212) as the surface holds it
constexpr std::uint32_t circle_rgb = 0xDC4646;

// The square ends at x 150 and the circle starts at x 200, so each can be sampled without the
// other.
CirclePreviewPicture one_square() {
  CirclePreviewPicture shown;
  shown.outlines.push_back({{{50, 50}, {150, 50}, {150, 150}, {50, 150}}});
  shown.circle = {200, 50, 380, 230};
  return shown;
}

TEST_F(CirclePreviewWindowTest, outlines_and_the_dashed_circle_show_over_the_slide) {
  struct Case {
    UINT dpi;
    int width;
  };
  for (const Case& c : {Case{96, 2}, Case{192, 3}}) {
    SCOPED_TRACE(c.dpi);
    const desktop::Image screen = paint(c.dpi, one_square());
    EXPECT_EQ(screen.at(100, 100) & 0xFFFFFF, 0xFFFFFFu);  // magenta is a hole: the slide
    EXPECT_EQ(line_width(screen, 100, 45, shape_rgb), c.width);
    int circle_pixels = 0;
    int gaps = 0;
    for (int y = 60; y < 220; ++y) {
      const bool on = (screen.at(200, y) & 0xFFFFFF) == circle_rgb ||
                      (screen.at(201, y) & 0xFFFFFF) == circle_rgb;
      circle_pixels += on ? 1 : 0;
      gaps += on ? 0 : 1;
    }
    EXPECT_GT(circle_pixels, 0);
    EXPECT_GT(gaps, 0);  // dashed
    const auto picture = std::filesystem::temp_directory_path() /
                         ("circle-preview-" + std::to_string(c.dpi) + ".png");
    EXPECT_TRUE(desktop::write_png(screen, picture));
    std::filesystem::remove(picture);
    // The next round needs new windows, created at its own DPI.
    DestroyWindow(preview_);
    DestroyWindow(slide_);
  }
}

TEST_F(CirclePreviewWindowTest, an_empty_shape_list_paints_only_the_circle) {
  CirclePreviewPicture shown = one_square();
  shown.outlines.clear();
  const desktop::Image screen = paint(96, shown);
  // Column 50 is where the square's left edge would run, from y 50 to 150.
  for (int y = 40; y < 160; ++y)
    EXPECT_NE(screen.at(50, y) & 0xFFFFFF, shape_rgb) << y;
  int circle_pixels = 0;
  // The circle's top is at (290, 50), so these columns cross it near its highest point. The counts
  // are summed because a column may fall in a gap between dashes.
  for (int x = 240; x < 340; ++x)
    circle_pixels += line_width(screen, x, 45, circle_rgb);
  EXPECT_GT(circle_pixels, 0);
}

TEST_F(CirclePreviewWindowTest, clicks_on_the_preview_reach_the_slide) {
  paint(96, one_square());
  // The point lies on the square's top edge, which is painted. In a hole of the colour key a click
  // would pass through anyway, so only a painted pixel shows that the window itself lets clicks
  // through.
  EXPECT_EQ(WindowFromPoint({100, 50}), slide_);
  EXPECT_EQ(desk_.click({100, 50}), slide_);
  EXPECT_EQ(SendMessageW(preview_, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
}

}  // namespace
}  // namespace corvella::windows
