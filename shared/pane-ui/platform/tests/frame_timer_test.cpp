// The frame timer's arming rules, observed as the desktop delivers WM_TIMER on its manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/window_surface.h"

namespace {

using namespace std::chrono_literals;
using pane_ui::FrameTimer;
using pane_ui::schedule_frame_timer;

// Notes the clock time of each WM_TIMER in the vector whose address came with CreateWindowExW.
// WM_NCCREATE stores that address before any timer can exist.
LRESULT CALLBACK count_timers(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  if (msg == WM_TIMER) {
    auto* fired =
        reinterpret_cast<std::vector<std::uint64_t>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    fired->push_back(GetTickCount64());
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Gives each test its own simulated desktop and a message-only window. Time passes only through
// desk.advance, so firing times can be compared exactly.
class FrameTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = count_timers;
    wc.lpszClassName = u"CorvellaFrameTimerTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    hwnd = CreateWindowExW(0, u"CorvellaFrameTimerTest", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           nullptr, &fired);
    ASSERT_NE(hwnd, nullptr);
  }
  void TearDown() override {
    // The window goes while its desktop is still installed.
    DestroyWindow(hwnd);
    desktop::install(nullptr);
  }

  // The clock time of the first WM_TIMER within `horizon` ms, or 0 when none came.
  std::uint64_t first_fire_within(std::uint64_t horizon) {
    // Advances by 1 ms at a time, so the answer is exact and counts from this call. `fired` must
    // be empty beforehand, or an old entry ends the loop at once.
    const std::uint64_t start = GetTickCount64();
    while (fired.empty() && GetTickCount64() - start < horizon)
      desk.advance(1);
    return fired.empty() ? 0 : fired.front() - start;
  }

  desktop::SimDesktop desk;
  HWND hwnd = nullptr;
  std::vector<std::uint64_t> fired;
  FrameTimer timer;
};

TEST_F(FrameTimerTest, arms_the_delay_with_a_ten_millisecond_floor_and_whole_milliseconds) {
  struct Case {
    std::chrono::nanoseconds next;
    std::uint64_t fires_after;
  };
  // The fraction of a millisecond is cut off, not rounded: 10.999999 ms still fires at 10.
  const Case cases[] = {
      {0ns, 10},  {3ms, 10},   {10ms, 10}, {10ms + 1ns, 10}, {10ms + 999'999ns, 10},
      {11ms, 11}, {250ms, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next.count());
    fired.clear();
    FrameTimer fresh;
    schedule_frame_timer(fresh, hwnd, c.next);
    ASSERT_TRUE(fresh.deadline.has_value());
    EXPECT_EQ(first_fire_within(1000), c.fires_after);
    // Each case stops its timer, so that it can't fire into the next one.
    pane_ui::stop_frame_timer(fresh, hwnd);
    EXPECT_FALSE(fresh.deadline.has_value());
  }
}

TEST_F(FrameTimerTest, a_delay_beyond_the_timer_range_is_capped) {
  // 24.8 days and more: the longest timer the desktop takes, 2,147,483,647 ms.
  schedule_frame_timer(timer, hwnd, std::chrono::hours(24 * 25));
  // 25 days are 2,160,000,000 ms, more than the cap. Nothing has fired one millisecond before the
  // cap, and the next millisecond brings the tick.
  desk.advance(2'147'483'646);
  EXPECT_TRUE(fired.empty());
  desk.advance(1);
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(FrameTimerTest, keeps_an_earlier_deadline_and_rearms_for_an_earlier_one) {
  schedule_frame_timer(timer, hwnd, 50ms);
  const auto armed = timer.deadline;
  schedule_frame_timer(timer, hwnd, 200ms);
  EXPECT_EQ(timer.deadline, armed);
  // The tick still comes at 50 ms, so the later wish didn't push it back.
  EXPECT_EQ(first_fire_within(1000), 50u);

  fired.clear();
  // A new FrameTimer has no deadline yet, so its 50 ms are armed whatever the first timer was
  // doing.
  FrameTimer second;
  schedule_frame_timer(second, hwnd, 50ms);
  schedule_frame_timer(second, hwnd, 20ms);
  EXPECT_EQ(first_fire_within(1000), 20u);
}

TEST_F(FrameTimerTest, none_stops_an_armed_timer_and_leaves_an_idle_one_alone) {
  schedule_frame_timer(timer, hwnd, std::nullopt);
  EXPECT_FALSE(timer.deadline.has_value());

  schedule_frame_timer(timer, hwnd, 30ms);
  schedule_frame_timer(timer, hwnd, std::nullopt);
  EXPECT_FALSE(timer.deadline.has_value());
  // An empty deadline alone wouldn't prove that the desktop's timer is gone; half a second without
  // a tick does.
  EXPECT_EQ(first_fire_within(500), 0u);
}

TEST_F(FrameTimerTest, waiting_commands_pace_at_ten_milliseconds_and_an_idle_window_stops) {
  EXPECT_EQ(pane_ui::frame_timer_next({.commands_waiting = true}), 0ns);
  EXPECT_EQ(pane_ui::frame_timer_next({.picking_color = true}), 0ns);
  // Without a demand the toolkit's next timer is the answer, so this also relies on no toolkit
  // timer waiting.
  EXPECT_EQ(pane_ui::frame_timer_next({}), std::nullopt);

  schedule_frame_timer(timer, hwnd, pane_ui::frame_timer_next({.commands_waiting = true}));
  EXPECT_EQ(first_fire_within(100), 10u);
}

TEST_F(FrameTimerTest, killing_a_timer_answers_zero_or_the_desktops_error_as_a_result_code) {
  // Set directly, without a FrameTimer: kill_window_timer works on the bare id.
  ASSERT_NE(SetTimer(hwnd, 7, 100, nullptr), 0u);
  EXPECT_EQ(pane_ui::kill_window_timer(hwnd, 7), S_OK);
  // No such timer any more: a failure code (from the desktop's error when it gives one).
  EXPECT_TRUE(FAILED(pane_ui::kill_window_timer(hwnd, 7)));
  // Without a window there is no such timer either, and the answer must still be a failure.
  EXPECT_TRUE(FAILED(pane_ui::kill_window_timer(nullptr, 1)));
}

TEST(WindowScale, is_the_dpi_over_96_and_never_below_one) {
  EXPECT_DOUBLE_EQ(pane_ui::scale_for_dpi(96), 1.0);
  EXPECT_DOUBLE_EQ(pane_ui::scale_for_dpi(144), 1.5);
  // 72 / 96 is 0.75, which the lower bound raises to 1.
  EXPECT_DOUBLE_EQ(pane_ui::scale_for_dpi(72), 1.0);
  EXPECT_DOUBLE_EQ(pane_ui::scale_for_dpi(192), 2.0);
}

TEST(WheelAmount, is_sixty_logical_pixels_a_notch_at_the_window_scale) {
  EXPECT_FLOAT_EQ(pane_ui::wheel_amount(120, 96), 60.0f);
  EXPECT_FLOAT_EQ(pane_ui::wheel_amount(240, 96), 120.0f);
  // One notch the other way at scale 1.5: -60 * 1.5. The sign survives.
  EXPECT_FLOAT_EQ(pane_ui::wheel_amount(-120, 144), -90.0f);
  // A quarter of a notch gives a quarter of the 60 pixels; small deltas aren't rounded to notches.
  EXPECT_FLOAT_EQ(pane_ui::wheel_amount(30, 96), 15.0f);
}

}  // namespace
