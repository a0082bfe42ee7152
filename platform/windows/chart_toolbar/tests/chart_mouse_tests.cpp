// The slide view's mouse, message and window-move hooks: what reaches the controller, what is
// posted to the toolbar window and what is swallowed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <desktop/desktop.h>

#include "chart_toolbar/chart_mouse.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/toolbar_window_proc.h"
#include "toolbar_test_windows.h"

namespace corvella::windows {
namespace {

using testing::toolbar_posts;

class ChartMouseTest : public testing::ToolbarWindowsTest {
 protected:
  ChartMouseTest() { thread_state().active = true; }
  ~ChartMouseTest() override {
    chart_mouse_state() = {};
    last_pointer() = {};
    right_press().reset();
    input_drag_state() = 2;
  }
  LRESULT mouse(UINT message, POINT at) {
    MOUSEHOOKSTRUCT hook{at, view_, 1, 0};
    return chart_mouse_hook(HC_ACTION, message, reinterpret_cast<LPARAM>(&hook));
  }
  std::vector<std::uint32_t> cause_codes() {
    std::vector<std::uint32_t> codes;
    for (const auto& [code, value] : thread_state().causes)
      codes.push_back(code);
    return codes;
  }
};

TEST_F(ChartMouseTest, a_press_left_to_the_program_ends_with_released_and_the_wheel_is_a_cause) {
  EXPECT_EQ(mouse(WM_LBUTTONDOWN, {100, 100}), 0);
  EXPECT_EQ(input_drag_state(), 1);
  EXPECT_EQ(last_slide_view_window(), view_);
  EXPECT_EQ(mouse(WM_LBUTTONUP, {100, 100}), 0);
  EXPECT_EQ(input_drag_state(), 2);
  mouse(WM_LBUTTONUP, {100, 100});  // a second release gives nothing
  mouse(WM_MOUSEWHEEL, {100, 100});
  EXPECT_EQ(cause_codes(), (std::vector<std::uint32_t>{7, 5}));
}

TEST_F(ChartMouseTest, a_press_with_a_selection_notes_its_point_and_a_modifier_press_does_not) {
  thread_state().selected_ids = std::vector<std::int32_t>{4};
  note_left_press({120, 130}, false);
  EXPECT_TRUE(thread_state().pending_press.set);
  EXPECT_EQ(thread_state().pending_press.x, 120);
  thread_state().pending_press = {};
  note_left_press({120, 130}, true);
  EXPECT_TRUE(thread_state().modifier_press);
  EXPECT_FALSE(thread_state().pending_press.set);
}

TEST_F(ChartMouseTest, pointer_moves_are_noted_and_posted_once_until_taken) {
  mouse(WM_MOUSEMOVE, {200, 210});
  mouse(WM_MOUSEMOVE, {205, 210});
  desk_.pump();
  EXPECT_EQ(std::count(toolbar_posts().begin(), toolbar_posts().end(), WM_APP + 2), 1);
  ASSERT_TRUE(last_pointer().note);
  EXPECT_EQ(last_pointer().note->x, 205);
  EXPECT_EQ(last_pointer().note->window, view_);
  EXPECT_EQ(chart_mouse_state().leave_tracking, view_);

  // The pointer leaving the tracked slide view posts WM_APP+6.
  MSG leave{view_, WM_MOUSELEAVE, 0, 0};
  pointer_leave_hook(HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&leave));
  desk_.pump();
  EXPECT_EQ(std::count(toolbar_posts().begin(), toolbar_posts().end(), WM_APP + 6), 1);
  EXPECT_FALSE(chart_mouse_state().leave_tracking);
}

TEST_F(ChartMouseTest, a_right_press_off_our_charts_passes_and_an_undecided_one_is_taken) {
  // The table knows the slide: a press on no chart is the program's.
  thread_state().slots.view_transform = chart::ViewTransform{};
  thread_state().slots.chart_places = std::vector<chart::ChartPlace>{};
  EXPECT_EQ(mouse(WM_RBUTTONDOWN, {300, 300}), 0);
  EXPECT_FALSE(right_press());

  // Not read yet: taken, and its release asks the toolbar (WM_APP+4) instead of the program.
  thread_state().slots = chart::SlotTable{};
  EXPECT_EQ(mouse(WM_RBUTTONDOWN, {300, 300}), 1);
  ASSERT_TRUE(right_press());
  EXPECT_EQ(right_press()->x, 300);
  EXPECT_EQ(mouse(WM_RBUTTONUP, {300, 300}), 1);
  desk_.pump();
  EXPECT_EQ(std::count(toolbar_posts().begin(), toolbar_posts().end(), WM_APP + 4), 1);
  EXPECT_EQ(mouse(WM_RBUTTONUP, {300, 300}), 0) << "only the taken press's release";
}

TEST_F(ChartMouseTest, a_move_of_the_slide_view_is_a_resize) {
  slide_moved_hook(nullptr, EVENT_OBJECT_LOCATIONCHANGE, view_, OBJID_WINDOW, 0, 0, 0);
  slide_moved_hook(nullptr, EVENT_OBJECT_LOCATIONCHANGE, toolbar_, OBJID_WINDOW, 0, 0, 0);
  slide_moved_hook(nullptr, EVENT_OBJECT_LOCATIONCHANGE, view_, 5, 0, 0, 0);
  EXPECT_EQ(cause_codes(), (std::vector<std::uint32_t>{6}));
}

}  // namespace
}  // namespace corvella::windows

#include "chart_toolbar/chart_keys.h"

namespace corvella::windows {
namespace {

void hold_key(int virtual_key, bool down) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[virtual_key] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

LRESULT send_key(UINT virtual_key, bool release) {
  return chart_key_hook(HC_ACTION, virtual_key, release ? static_cast<LPARAM>(0xC0000001) : 1);
}

TEST_F(ChartMouseTest, keys_that_change_the_toolbar_are_causes_and_pass_on) {
  hold_key(VK_CONTROL, true);
  EXPECT_EQ(send_key('Z', false), 0) << "Ctrl+Z goes on to the program";
  send_key('Z', true);
  hold_key(VK_CONTROL, false);
  send_key(VK_LEFT, false);
  EXPECT_EQ(send_key(VK_LEFT, true), 0);
  hold_key(VK_MENU, true);
  send_key(VK_BACK, false);
  hold_key(VK_MENU, false);
  send_key('Z', false);  // without Ctrl: nothing
  EXPECT_EQ(cause_codes(), (std::vector<std::uint32_t>{4, 9, 4}));

  // A key whose press was swallowed has its release swallowed too, and only that key's.
  swallowed_key() = {true, VK_ESCAPE};
  EXPECT_EQ(send_key(VK_RETURN, true), 0);
  EXPECT_EQ(send_key(VK_ESCAPE, true), 1);
  EXPECT_FALSE(swallowed_key().set);
  swallowed_key() = {true, VK_LEFT};
  EXPECT_EQ(send_key(VK_LEFT, true), 1);
  EXPECT_EQ(cause_codes().size(), 3u) << "a swallowed arrow release is no nudge";
}

}  // namespace
}  // namespace corvella::windows
