/*
 * Presents frames to a layered window on a simulated desktop and checks what reaches the screen,
 * what is returned and what is logged. The surface carries state from one present to the next: a
 * first, resized or previously failed one pushes the whole frame, while a clean one pushes just
 * the dirty rectangle. The desktop records the pushes, and taking them empties the record, so
 * tests drain it after their setup present to see later calls alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <desktop/desktop.h>

#include "../../clipboard/tests/log_capture.h"
#include "layered/present_layered.h"

namespace corvella::windows {
namespace {

using Update = desktop::SimDesktop::LayeredUpdate;

// The window starts 1 by 1 at the origin, so a push or move that took effect shows in its
// rectangle.
class PresentLayeredTest : public ::testing::Test {
 protected:
  // The desktop is installed first, because the class and window are created on it. The bitmap and
  // DC counts are taken last, as the baseline for what the presents create.
  PresentLayeredTest() {
    desktop::install(&desk_);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"LayeredProbe";
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(WS_EX_LAYERED, u"LayeredProbe", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1,
                              1, nullptr, nullptr, nullptr, nullptr);
    bitmaps_ = desktop::live_bitmap_count();
    dcs_ = desktop::live_memory_dc_count();
  }
  ~PresentLayeredTest() override {
    // The surface's bitmap and DC must go before the counts are compared, and the desktop is
    // uninstalled only after both.
    delete_bitmap_dc(surface_);
    EXPECT_EQ(desktop::live_bitmap_count(), bitmaps_);
    EXPECT_EQ(desktop::live_memory_dc_count(), dcs_);
    desktop::install(nullptr);
  }

  // A frame of one colour.
  static std::vector<std::uint32_t> frame(std::uint32_t w, std::uint32_t h, std::uint32_t pixel) {
    // Widening one factor first makes the product a size_t multiplication.
    return std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, pixel);
  }
  // Gives the pixel count of the pushed area, 0 when nothing is pushed, or the failing call's
  // HRESULT.
  std::expected<std::uint64_t, HRESULT> present(const std::vector<std::uint32_t>& pixels,
                                                std::uint32_t w, std::uint32_t h,
                                                std::optional<LayeredDirty> dirty = {},
                                                std::optional<POINT> at = {}) {
    return present_layered(surface_, window_, pixels, w, h, dirty, at);
  }
  std::vector<std::string> layered_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : log_.lines())
      if (line.starts_with("layered window: ")) out.push_back(line);
    return out;
  }

  testing::LogFolder log_;
  desktop::SimDesktop desk_;
  HWND window_ = nullptr;
  LayeredSurface surface_;
  std::size_t bitmaps_ = 0;
  std::size_t dcs_ = 0;
};

constexpr std::uint32_t blue = 0xFF0000FF;
constexpr std::uint32_t green = 0xFF00FF00;

TEST_F(PresentLayeredTest, an_empty_or_short_frame_draws_nothing_and_calls_nothing) {
  const auto pixels = frame(4, 2, blue);
  struct Case {
    std::uint32_t w, h;
    std::size_t count;
  };
  // A zero width, a zero height, and 7 pixels where 4 by 2 needs 8.
  for (const Case& c : {Case{0, 2, 8}, Case{4, 0, 8}, Case{4, 2, 7}}) {
    auto shown = present_layered(surface_, window_, std::span(pixels).first(c.count), c.w, c.h,
                                 LayeredDirty{0, 0, 1, 1}, POINT{5, 5});
    EXPECT_EQ(shown, 0u);
  }
  EXPECT_EQ(surface_.bits, nullptr);
  EXPECT_EQ(desktop::live_memory_dc_count(), dcs_);
  EXPECT_TRUE(desk_.take_layered_updates().empty());
}

TEST_F(PresentLayeredTest, the_first_present_and_a_new_size_push_the_whole_frame_where_asked) {
  // The 1 by 1 dirty rectangle is overridden because the surface is new, so 4 * 2 = 8 pixels go
  // out.
  EXPECT_EQ(present(frame(4, 2, blue), 4, 2, LayeredDirty{1, 1, 1, 1}, POINT{30, 40}), 8u);
  RECT rect{};
  GetWindowRect(window_, &rect);
  EXPECT_EQ(rect, (RECT{30, 40, 34, 42}));
  auto calls = desk_.take_layered_updates();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].dirty) << "a whole push";
  ASSERT_TRUE(calls[0].position);
  EXPECT_EQ(calls[0].position->x, 30);
  EXPECT_FALSE(surface_.needs_whole);

  // The new size overrides the dirty rectangle again: 6 * 3 = 18, and the green checked at (5, 2)
  // lies outside that rectangle.
  EXPECT_EQ(present(frame(6, 3, green), 6, 3, LayeredDirty{0, 0, 1, 1}), 18u);
  EXPECT_EQ(surface_.width, 6u);
  EXPECT_EQ(desktop::live_bitmap_count(), bitmaps_ + 1) << "the old DIB was freed";
  EXPECT_EQ(desk_.window_image(window_)->at(5, 2), green);
}

TEST_F(PresentLayeredTest,
       a_clean_surface_moves_with_set_window_pos_and_pushes_only_the_dirty_part) {
  auto pixels = frame(4, 2, blue);
  ASSERT_EQ(present(pixels, 4, 2), 8u);
  desk_.take_layered_updates();

  EXPECT_EQ(present(pixels, 4, 2), 0u);
  EXPECT_EQ(present(pixels, 4, 2, std::nullopt, POINT{10, 20}), 0u);
  EXPECT_EQ(present(pixels, 4, 2, LayeredDirty{1, 0, 0, 2}), 0u) << "an empty rectangle";
  EXPECT_TRUE(desk_.take_layered_updates().empty());
  RECT rect{};
  GetWindowRect(window_, &rect);
  EXPECT_EQ(rect.left, 10);

  pixels[1] = green;
  // The rectangle is x, y, width, height: {1, 0, 2, 1} becomes the RECT 1, 0, 3, 1 and counts 2
  // pixels.
  EXPECT_EQ(present(pixels, 4, 2, LayeredDirty{1, 0, 2, 1}, POINT{11, 21}), 2u);
  auto calls = desk_.take_layered_updates();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].position) << "moved before the push";
  EXPECT_EQ(calls[0].dirty, (RECT{1, 0, 3, 1}));
  GetWindowRect(window_, &rect);
  EXPECT_EQ(rect.left, 11);
  EXPECT_EQ(desk_.window_image(window_)->at(1, 0), green);
}

TEST_F(PresentLayeredTest, a_refused_dirty_push_is_retried_whole_without_a_log_line) {
  auto pixels = frame(4, 2, blue);
  ASSERT_EQ(present(pixels, 4, 2), 8u);
  desk_.take_layered_updates();
  pixels.assign(8, green);
  // Only a push with a dirty rectangle fails, so the whole retry succeeds. The frame is green
  // throughout, so green at (3, 1), outside the rectangle, shows that the retry copied everything.
  desk_.fail_layered_updates(1, ERROR_NOT_ENOUGH_MEMORY, /*dirty_only=*/true);
  EXPECT_EQ(present(pixels, 4, 2, LayeredDirty{0, 0, 1, 1}), 8u);
  auto calls = desk_.take_layered_updates();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].done);
  EXPECT_TRUE(calls[0].dirty);
  EXPECT_TRUE(calls[1].done);
  EXPECT_FALSE(calls[1].dirty);
  EXPECT_EQ(desk_.window_image(window_)->at(3, 1), green) << "the whole frame was copied";
  EXPECT_TRUE(layered_lines().empty());
}

TEST_F(PresentLayeredTest, failed_pushes_are_logged_by_step_and_the_next_present_is_whole) {
  auto pixels = frame(4, 2, blue);
  desk_.fail_layered_updates(1, ERROR_NOT_ENOUGH_MEMORY);
  auto first = present(pixels, 4, 2, std::nullopt, POINT{7, 8});
  ASSERT_FALSE(first);
  // ERROR_NOT_ENOUGH_MEMORY is 8, carried in the low word of a Win32 HRESULT.
  EXPECT_EQ(first.error(), static_cast<HRESULT>(0x80070008));
  EXPECT_TRUE(surface_.needs_whole);

  ASSERT_EQ(present(pixels, 4, 2), 8u) << "pushed whole again";
  // Two failures are needed to make the present fail: one for the dirty push, one for its whole
  // retry. Together they leave a single log line.
  desk_.fail_layered_updates(2, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(present(pixels, 4, 2, LayeredDirty{0, 0, 1, 1}, POINT{9, 9}));
  desk_.take_layered_updates();
  EXPECT_EQ(present(pixels, 4, 2, LayeredDirty{0, 0, 1, 1}), 8u);
  EXPECT_FALSE(desk_.take_layered_updates().at(0).dirty) << "whole after any failure";

  const auto lines = layered_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(
      " (whole, bitmap (4, 2), to Some((7, 8)), window (0, 0, 1, 1) visible true)"))
      << lines[0];
  // The window is already at (9, 9) because a clean surface moves before it pushes; in the first
  // line the failed whole push left it at the origin, 1 by 1.
  EXPECT_TRUE(
      lines[1].ends_with(" (whole after a dirty one, bitmap (4, 2), to Some((9, 9)), "
                         "window (9, 9, 4, 2) visible true)"))
      << lines[1];
  // Differs from the line with an empty message, so some text must stand between prefix and
  // bracket.
  EXPECT_NE(lines[0],
            "layered window:  (whole, bitmap (4, 2), to Some((7, 8)), window (0, 0, 1, "
            "1) visible true)")
      << "the system's message text is shown";
}

TEST_F(PresentLayeredTest, a_failed_move_is_logged_and_draws_nothing) {
  auto pixels = frame(4, 2, blue);
  ASSERT_EQ(present(pixels, 4, 2), 8u);
  desk_.take_layered_updates();
  HWND gone = window_;
  DestroyWindow(gone);
  auto moved = present(pixels, 4, 2, LayeredDirty{0, 0, 1, 1}, POINT{5, 6});
  ASSERT_FALSE(moved);
  // 0x578 is 1400, ERROR_INVALID_WINDOW_HANDLE, from moving the destroyed window.
  EXPECT_EQ(moved.error(), static_cast<HRESULT>(0x80070578));
  EXPECT_TRUE(desk_.take_layered_updates().empty());
  EXPECT_FALSE(surface_.needs_whole) << "nothing was pushed, the surface stays clean";
  const auto lines = layered_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      " (moving, bitmap (4, 2), to Some((5, 6)), window (0, 0, 0, 0) visible false)"))
      << lines[0];
}

TEST_F(PresentLayeredTest, a_rectangle_past_the_frame_copies_only_inside_the_frame_and_the_dib) {
  auto pixels = frame(4, 3, blue);
  ASSERT_EQ(present(pixels, 4, 3), 12u);
  pixels.assign(12, green);
  // The result counts the rectangle as passed, 10 * 10, though only columns 2 to 3 of rows 1 to 2
  // are copied.
  EXPECT_EQ(present(pixels, 4, 3, LayeredDirty{2, 1, 10, 10}), 100u) << "as passed";
  // From -3 with size 4 the rectangle ends before 1, so only pixel (0, 0) is copied while 16 is
  // returned; (1, 0) and (1, 2) stay blue.
  EXPECT_EQ(present(pixels, 4, 3, LayeredDirty{-3, -3, 4, 4}), 16u);
  desktop::Image shown = *desk_.window_image(window_);
  EXPECT_EQ(shown.at(1, 0), blue);
  EXPECT_EQ(shown.at(0, 0), green);
  EXPECT_EQ(shown.at(2, 1), green);
  EXPECT_EQ(shown.at(3, 2), green);
  EXPECT_EQ(shown.at(1, 2), blue);
}

}  // namespace
}  // namespace corvella::windows
