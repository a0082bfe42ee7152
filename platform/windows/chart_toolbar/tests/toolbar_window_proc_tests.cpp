// The toolbar window's handler: the boxes beside a resized chart (a box of no width keeps its
// factor at 1), the replayed right click, the wheel's notches and the mailbox messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <desktop/desktop.h>

#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_window_proc.h"

namespace corvella::windows {
namespace {

// The change holds the chart's old and new edges as left, top, right, bottom; the boxes are left,
// top, width, height.
struct BesideRow {
  const char* name;
  BoxChange change;
  core::ShapeBox box;
  std::optional<core::ShapeBox> expected;
};

TEST(ShapesBesideAResizedChart, scale_with_the_chart_and_an_axis_of_no_size_keeps_factor_one) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each axis has its own factor, new size / old size, and positions are measured from the chart's
  // old corner. In the first row x is 150 + (200 - 100) * 2 = 350 and the width 20 * 2 = 40. With
  // a factor of 1 a box just moves along: in the second row x is 100 + (120 - 100) = 120 and the
  // width stays 30, while y still doubles.
  const std::vector<BesideRow> rows = {
      {"doubled in both axes, moved right",
       {{100, 100, 200, 150}, {150, 100, 350, 200}},
       {200, 120, 20, 10},
       core::ShapeBox{350, 140, 40, 20}},
      {"an old box of no width: x keeps factor 1 (not a million-fold)",
       {{100, 100, 100, 150}, {100, 100, 300, 200}},
       {120, 110, 30, 10},
       core::ShapeBox{120, 120, 30, 20}},
      {"an old height below 0.01 pt keeps factor 1",
       {{0, 0, 100, 0.005}, {0, 0, 50, 40}},
       {10, 10, 20, 20},
       core::ShapeBox{5, 10, 10, 20}},
      {"a change that is not finite moves nothing",
       {{0, 0, nan, 10}, {0, 0, 10, 10}},
       {1, 1, 1, 1},
       std::nullopt},
      {"a box that is not finite is skipped",
       {{0, 0, 10, 10}, {0, 0, 20, 20}},
       {inf, 0, 1, 1},
       std::nullopt},
  };
  for (const BesideRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(resized_beside_chart(row.change, row.box), row.expected);
  }
}

TEST(ToolbarWheel, notches_are_truncated_toward_zero) {
  // The wheel's delta is the signed high word of WPARAM. Going through 16 unsigned bits keeps a
  // negative delta from filling the bits above that word: -200 becomes 0xFF38 before the shift.
  const auto wheel = [](int delta) {
    return static_cast<WPARAM>(static_cast<std::uint16_t>(static_cast<std::int16_t>(delta))) << 16;
  };
  EXPECT_EQ(wheel_notches(wheel(60)), 0);
  EXPECT_EQ(wheel_notches(wheel(240)), 2);
  // A notch is 120, so this is -1.67 notches; rounding down would give -2 and scroll one too far.
  EXPECT_EQ(wheel_notches(wheel(-200)), -1);
}

// A window procedure is a plain function without access to the fixture, so the messages go to this
// list, which lives on between tests and is cleared by the fixture.
std::vector<MSG>& received() {
  static std::vector<MSG> messages;
  return messages;
}

LRESULT CALLBACK receiving_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Keeps just the right button's two messages, so that others sent to the window don't disturb
  // the counts.
  if (msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP)
    received().push_back({hwnd, msg, wparam, lparam});
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class ToolbarProcTest : public ::testing::Test {
 protected:
  ToolbarProcTest() {
    desktop::install(&desk_);
    received().clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = receiving_proc;
    wc.lpszClassName = u"mdiClass";
    RegisterClassExW(&wc);
    // Placed away from the screen's origin, so that screen and client coordinates differ and a
    // missing conversion shows.
    view_ = CreateWindowExW(0, u"mdiClass", u"", WS_POPUP | WS_VISIBLE, 100, 50, 800, 600, nullptr,
                            nullptr, nullptr, nullptr);
  }
  ~ToolbarProcTest() override {
    // A press left waiting would otherwise reach the next test.
    right_press().reset();
    desktop::install(nullptr);
  }
  desktop::SimDesktop desk_;
  HWND view_ = nullptr;
};

TEST_F(ToolbarProcTest, a_right_press_off_our_charts_is_replayed_at_the_same_client_point) {
  replay_right_click({view_, 300, 250});
  // The replayed messages arrive through the queue, so there is nothing to check before the loop
  // runs.
  desk_.pump();
  // Stops the test before the entries are indexed.
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[0].message, static_cast<UINT>(WM_RBUTTONDOWN));
  EXPECT_EQ(received()[0].wParam, static_cast<WPARAM>(MK_RBUTTON));
  // Screen 300, 250 less the window's corner 100, 50 gives client 200, 200, with x in the low word
  // and y in the high word.
  EXPECT_EQ(received()[0].lParam, static_cast<LPARAM>(200 | (200 << 16)));
  EXPECT_EQ(received()[1].message, static_cast<UINT>(WM_RBUTTONUP));
  // On the release the button is no longer down, so its flag is absent.
  EXPECT_EQ(received()[1].wParam, 0u);
  EXPECT_EQ(received()[1].lParam, received()[0].lParam);
}

TEST_F(ToolbarProcTest, the_handler_never_activates_forgets_its_place_and_drops_a_lone_press) {
  ToolbarWindowRecord record;
  record.placed = true;
  // Answering this way lets a click on the toolbar leave the active window and its focus as they
  // are.
  EXPECT_EQ(toolbar_window_proc(record, view_, WM_MOUSEACTIVATE, 0, 0).result,
            mouse_activate_no_activate);
  EXPECT_TRUE(toolbar_window_proc(record, view_, WM_DPICHANGED, 0, 0).handled);
  // The place depends on the DPI, so after a change the old one no longer holds.
  EXPECT_FALSE(record.placed);
  EXPECT_FALSE(toolbar_window_proc(record, view_, WM_TIMER, 7, 0).handled);
  EXPECT_FALSE(toolbar_window_proc(record, view_, WM_RBUTTONDOWN, 0, 0).handled);

  // Without the application object a right press is dropped, not replayed.
  right_press() = RightPress{view_, 300, 250};
  EXPECT_TRUE(toolbar_window_proc(record, view_, WM_APP + 4, 0, 0).handled);
  // The press is taken out although nothing is done with it, so it can't be acted on later.
  EXPECT_FALSE(right_press());
  // A replay would show up only after the loop has run; without this the empty list would prove
  // nothing.
  desk_.pump();
  EXPECT_TRUE(received().empty());
}

TEST_F(ToolbarProcTest, pointer_input_waits_for_the_component_and_the_tail_drops_lone_actions) {
  ToolbarWindowRecord record;
  // No component yet (or one in use): the pointer goes on to DefWindowProcW.
  for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSELEAVE})
    EXPECT_FALSE(toolbar_window_proc(record, view_, message, 0, 0).handled) << message;
  EXPECT_FALSE(toolbar_window_proc(record, view_, WM_APP + 9, 0, 1).handled);

  // An action queued while the toolbar shows no chart is dropped by the next handled message.
  record.actions->push_back(pane_ui::ToolbarAction{pane_ui::ToolbarAction::SameSize{}});
  // The message itself has nothing to do with the action; it serves as a message that is handled,
  // since the queue is emptied after one.
  EXPECT_TRUE(toolbar_window_proc(record, view_, WM_DPICHANGED, 0, 0).handled);
  // Otherwise the action could be applied to whichever chart the toolbar shows next.
  EXPECT_TRUE(record.actions->empty());
  EXPECT_FALSE(record.frame_timer.deadline) << "no frame wanted without a component";
}

}  // namespace
}  // namespace corvella::windows

#include "hooks/toolbar_window.h"

namespace corvella::windows {
namespace {

TEST_F(ToolbarProcTest, the_installed_handler_answers_the_window_and_defers_while_in_use) {
  install_chart_toolbar_handler();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = toolbar_message_proc;
  wc.lpszClassName = toolbar_class_name;
  RegisterClassExW(&wc);
  // Passed as the creation parameter below, which is how the window comes to its record; the
  // pointer comparison shows that it is this same one.
  void* made = make_toolbar_window_record();
  HWND toolbar = CreateWindowExW(WS_EX_LAYERED, toolbar_class_name, u"", WS_POPUP, 0, 0, 10, 10,
                                 nullptr, nullptr, nullptr, made);
  ASSERT_NE(toolbar, nullptr);
  ToolbarWindowRecord* record = toolbar_record_of(toolbar);
  ASSERT_EQ(static_cast<void*>(record), made) << "the chart toolbar's own record";
  // Goes through the window's real procedure to the installed handler, not by a direct call as in
  // the tests above.
  EXPECT_EQ(SendMessageW(toolbar, WM_MOUSEACTIVATE, 0, 0), mouse_activate_no_activate);

  toolbar_window() = toolbar;  // where the deferred messages go again
  // Starts from an empty mask, so the comparison below shows that this one bit alone was set.
  deferred_toolbar_messages() = 0;
  {
    ToolbarUse use;  // the controller is in use: WM_APP+6 waits in the mask
    // SendMessageW returns after the procedure has run, so the message arrives while the
    // controller is still held.
    SendMessageW(toolbar, WM_APP + 6, 0, 0);
    // Bit n stands for WM_APP+n.
    EXPECT_EQ(deferred_toolbar_messages(), 1u << 6);
  }
  // The use ended with the block above, so the message can now come back through the queue and be
  // handled.
  desk_.pump();
  EXPECT_EQ(deferred_toolbar_messages(), 0u);
  // Once and not twice: the first arrival, which was put off, does not count as handled.
  EXPECT_EQ(std::count(record->handled.begin(), record->handled.end(), WM_APP + 6), 1)
      << "posted again once the controller was free";
  // The window goes first, while its handler is still installed for the messages of its
  // destruction; then the thread's window and the handler are cleared, so that later tests find
  // neither.
  DestroyWindow(toolbar);
  toolbar_window() = nullptr;
  set_toolbar_window_handler({});
}

}  // namespace
}  // namespace corvella::windows
