// The toolbar controller: its step function for every tag and cause, the throttle and the
// after-command timer on the desktop's manual clock, events and messages arriving while it is in
// use, and the effects carried out on the simulated desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <desktop/desktop.h>

#include "../../clipboard/tests/log_capture.h"
#include "chart_toolbar/chart_toolbar.h"
#include "chart_toolbar/controller.h"

namespace corvella::windows {
namespace {

using namespace std::chrono_literals;
using Kind = ToolbarEffect::Kind;
using Effects = std::vector<ToolbarEffect>;

const ToolbarEffect post_refresh{Kind::PostRefresh};
const ToolbarEffect wake_pane{Kind::WakePane};
const ToolbarEffect refresh_now{Kind::RefreshNow};
const ToolbarEffect hide_all{Kind::HideAll};
const ToolbarEffect timer_250{Kind::StartAfterCommandTimer, 250ms};

const ToolbarInstant t0{std::chrono::seconds(100)};

struct CauseRow {
  ToolbarCause cause;
  bool active;
  Effects effects;
  bool selection_dropped;
  bool command_seen;
};

TEST(ToolbarStep, every_cause_active_and_inactive) {
  using C = ToolbarCause;
  const std::vector<CauseRow> rows = {
      {C::Selection, true, {post_refresh}, false, false},
      {C::Slide, true, {wake_pane, post_refresh}, true, false},
      {C::Window, true, {wake_pane, post_refresh}, true, false},
      {C::ShapeSize, true, {post_refresh}, false, false},
      {C::Undo, true, {timer_250}, false, true},
      {C::Wheel, true, {wake_pane, post_refresh}, false, false},
      {C::Resized, true, {wake_pane, post_refresh}, false, false},
      {C::Released, true, {wake_pane, post_refresh}, false, false},
      {C::Command, true, {wake_pane, post_refresh, timer_250}, false, true},
      {C::Nudged, true, {post_refresh}, false, false},
      {C::Edited, true, {post_refresh}, false, false},
      {C::Selection, false, {}, false, false},
      {C::Window, false, {wake_pane}, true, false},
      {C::Undo, false, {}, false, false},
      {C::Command, false, {wake_pane}, false, false},
      {C::Edited, false, {}, false, false},
  };
  for (const CauseRow& row : rows) {
    const auto code = static_cast<std::uint32_t>(row.cause);
    SCOPED_TRACE(::testing::Message() << "cause " << code << (row.active ? " active" : ""));
    ToolbarController controller;
    controller.active = row.active;
    controller.selected_ids = std::vector<std::int32_t>{4, 7};
    controller.transform_failed = true;
    const Effects effects = step_toolbar_controller(controller, cause_event(row.cause, 33), t0);
    EXPECT_EQ(effects, row.effects);
    EXPECT_EQ(controller.selected_ids.has_value(), !row.selection_dropped);
    EXPECT_EQ(controller.causes,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{code, 33}}));
    EXPECT_EQ(controller.transform_failed, !wakes_pane(code));
    EXPECT_EQ(controller.command_seen, row.command_seen);
    EXPECT_EQ(controller.after_command_pending, row.command_seen);
  }
}

struct TagRow {
  const char* name;
  std::function<void(ToolbarController&)> before;
  ToolbarEvent event;
  Effects effects;
  std::function<void(const ToolbarController&)> after;
};

TEST(ToolbarStep, every_other_tag) {
  const std::vector<TagRow> rows = {
      {"opened",
       [](ToolbarController&) {},
       ToolbarEvent{toolbar_opened},
       {},
       [](const ToolbarController& c) { EXPECT_TRUE(c.active); }},
      {"closed",
       [](ToolbarController& c) {
         c.active = true;
         c.after_command_pending = true;
         c.last_refresh = t0;
       },
       ToolbarEvent{toolbar_closed},
       {},
       [](const ToolbarController& c) {
         EXPECT_FALSE(c.active);
         EXPECT_FALSE(c.after_command_pending);
         EXPECT_FALSE(c.last_refresh);
       }},
      {"id replaced",
       [](ToolbarController& c) {
         c.selected_ids = std::vector<std::int32_t>{5, 9, 5};
       },
       ToolbarEvent{toolbar_id_replaced, 5, 12},
       {},
       [](const ToolbarController& c) {
         EXPECT_EQ(c.selected_ids, (std::vector<std::int32_t>{12, 9, 12}));
       }},
      {"id replaced with nothing selected",
       [](ToolbarController&) {},
       ToolbarEvent{toolbar_id_replaced, 5, 12},
       {},
       [](const ToolbarController& c) { EXPECT_FALSE(c.selected_ids); }},
      {"refresh soon, active",
       [](ToolbarController& c) { c.active = true; },
       toolbar_refresh_event,
       {post_refresh},
       [](const ToolbarController& c) { EXPECT_EQ(c.last_refresh, t0); }},
      {"refresh soon, no window",
       [](ToolbarController&) {},
       toolbar_refresh_event,
       {},
       [](const ToolbarController& c) { EXPECT_FALSE(c.last_refresh); }},
      {"refresh now resets the throttle",
       [](ToolbarController& c) { c.last_refresh = t0; },
       ToolbarEvent{toolbar_refresh_now},
       {refresh_now},
       [](const ToolbarController& c) { EXPECT_FALSE(c.last_refresh); }},
      {"after a command",
       [](ToolbarController& c) {
         c.active = true;
         c.after_command_pending = true;
       },
       ToolbarEvent{toolbar_after_command},
       {refresh_now},
       [](const ToolbarController& c) {
         EXPECT_FALSE(c.after_command_pending);
         EXPECT_TRUE(c.after_command_due);
         EXPECT_EQ(c.causes, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{8, 0}}));
       }},
      {"pointer within the drag distance",
       [](ToolbarController& c) {
         c.anchor = {true, 3, 100, 100};
       },
       ToolbarEvent{toolbar_pointer_moved, 104, 96, 4, 4},
       {},
       [](const ToolbarController& c) { EXPECT_TRUE(c.anchor.set); }},
      {"pointer beyond it in x",
       [](ToolbarController& c) {
         c.anchor = {true, 3, 100, 100};
       },
       ToolbarEvent{toolbar_pointer_moved, 95, 100, 4, 4},
       {hide_all},
       [](const ToolbarController& c) { EXPECT_EQ(c.anchor, ToolbarAnchor{}); }},
      {"pointer beyond it in y",
       [](ToolbarController& c) {
         c.anchor = {true, 3, 100, 100};
       },
       ToolbarEvent{toolbar_pointer_moved, 100, 105, 4, 4},
       {hide_all},
       [](const ToolbarController& c) { EXPECT_FALSE(c.anchor.set); }},
      {"pointer far off at the ends of the range",
       [](ToolbarController& c) {
         c.anchor = {true, 3, INT32_MIN, 0};
       },
       ToolbarEvent{toolbar_pointer_moved, INT32_MAX, 0, 4, 4},
       {hide_all},
       [](const ToolbarController& c) { EXPECT_FALSE(c.anchor.set); }},
      {"pointer without a press",
       [](ToolbarController&) {},
       ToolbarEvent{toolbar_pointer_moved, 500, 500, 4, 4},
       {},
       [](const ToolbarController& c) { EXPECT_FALSE(c.anchor.set); }},
      {"unknown tag",
       [](ToolbarController& c) { c.active = true; },
       ToolbarEvent{8, 1, 2},
       {},
       [](const ToolbarController& c) { EXPECT_TRUE(c.causes.empty()); }},
  };
  for (const TagRow& row : rows) {
    SCOPED_TRACE(row.name);
    ToolbarController controller;
    row.before(controller);
    EXPECT_EQ(step_toolbar_controller(controller, row.event, t0), row.effects);
    row.after(controller);
  }
}

TEST(ToolbarStep, refreshes_are_throttled_to_one_per_half_second) {
  ToolbarController controller;
  controller.active = true;
  const ToolbarEvent selection = cause_event(ToolbarCause::Selection);
  EXPECT_EQ(step_toolbar_controller(controller, selection, t0), Effects{post_refresh});
  EXPECT_EQ(step_toolbar_controller(controller, selection, t0 + 100ms), Effects{});
  EXPECT_EQ(step_toolbar_controller(controller, toolbar_refresh_event, t0 + 499ms), Effects{});
  EXPECT_EQ(step_toolbar_controller(controller, selection, t0 + 600ms), Effects{post_refresh});
  // A refresh run now lets the very next cause post again.
  step_toolbar_controller(controller, ToolbarEvent{toolbar_refresh_now}, t0 + 610ms);
  EXPECT_EQ(step_toolbar_controller(controller, selection, t0 + 620ms), Effects{post_refresh});
}

// The thread's controller over the simulated desktop, with a toolbar window and a pane window
// whose messages are recorded.
std::vector<std::pair<UINT, WPARAM>> toolbar_messages;
std::vector<UINT> pane_messages;
desktop::ManualClock* test_clock = nullptr;

LRESULT CALLBACK recording_toolbar_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= WM_APP || message == WM_TIMER) toolbar_messages.emplace_back(message, wparam);
  return DefWindowProcW(window, message, wparam, lparam);
}
LRESULT CALLBACK recording_pane_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= WM_APP) pane_messages.push_back(message);
  return DefWindowProcW(window, message, wparam, lparam);
}
ToolbarInstant manual_now() {
  return ToolbarInstant{std::chrono::milliseconds(test_clock->now_ms())};
}

class ToolbarControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk_);
    test_clock = &desk_.clock();
    set_toolbar_clock(manual_now);
    thread_state() = ToolbarController{};
    pending_toolbar_events().clear();
    deferred_toolbar_messages() = 0;
    pane_selection_posted() = false;
    toolbar_messages.clear();
    pane_messages.clear();
    toolbar_ = make_window(u"TestToolbar", recording_toolbar_proc);
    pane_ = make_window(u"TestPane", recording_pane_proc);
    SetWindowLongPtrW(toolbar_, GWLP_USERDATA, 1);  // the window record is there
    ShowWindow(toolbar_, SW_SHOWNOACTIVATE);
    toolbar_neighbours() = {};
    toolbar_neighbours().pane_wanting_selection = [this] { return pane_; };
    toolbar_neighbours().hide_chart_overlays = [this] { ++overlays_hidden_; };
  }
  void TearDown() override {
    toolbar_window() = nullptr;
    toolbar_neighbours() = {};
    set_toolbar_clock(nullptr);
    DestroyWindow(toolbar_);
    DestroyWindow(pane_);
    desktop::install(nullptr);
  }
  HWND make_window(const char16_t* name, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.lpszClassName = reinterpret_cast<LPCWSTR>(name);
    RegisterClassExW(&wc);
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(name), nullptr, WS_POPUP, 0, 0, 100, 40,
                           nullptr, nullptr, nullptr, nullptr);
  }
  void open() {
    toolbar_window() = toolbar_;
    dispatch_toolbar_event(ToolbarEvent{toolbar_opened});
  }

  desktop::SimDesktop desk_;
  HWND toolbar_ = nullptr;
  HWND pane_ = nullptr;
  int overlays_hidden_ = 0;
};

TEST_F(ToolbarControllerTest, two_selections_100ms_apart_post_one_refresh_a_third_another) {
  open();
  const ToolbarEvent selection = cause_event(ToolbarCause::Selection);
  EXPECT_FALSE(dispatch_toolbar_event(selection));
  desk_.clock().advance(100);
  dispatch_toolbar_event(selection);
  desk_.pump();
  EXPECT_EQ(toolbar_messages, (std::vector<std::pair<UINT, WPARAM>>{{WM_APP + 1, 0}}));
  desk_.clock().advance(500);
  dispatch_toolbar_event(selection);
  desk_.pump();
  EXPECT_EQ(toolbar_messages.size(), 2u);
}

TEST_F(ToolbarControllerTest, undo_starts_the_after_command_timer_which_refreshes_once) {
  open();
  EXPECT_FALSE(dispatch_toolbar_event(cause_event(ToolbarCause::Undo)));
  desk_.clock().advance(249);
  desk_.pump();
  EXPECT_TRUE(toolbar_messages.empty()) << "no refresh posted for an undo";
  desk_.clock().advance(1);
  desk_.pump();
  ASSERT_EQ(toolbar_messages, (std::vector<std::pair<UINT, WPARAM>>{{WM_TIMER, 3}}));
  // What the toolbar does on timer 3: kill it, dispatch AfterCommand and refresh on true.
  KillTimer(toolbar_, after_command_timer_id);
  EXPECT_TRUE(dispatch_toolbar_event(ToolbarEvent{toolbar_after_command}));
  EXPECT_EQ(thread_state().causes.back(), (std::pair<std::uint32_t, std::uint32_t>{8, 0}));
  EXPECT_TRUE(thread_state().after_command_due);
  EXPECT_FALSE(thread_state().after_command_pending);
  desk_.clock().advance(1000);
  desk_.pump();
  EXPECT_EQ(toolbar_messages.size(), 1u) << "the timer is not started again";
}

TEST_F(ToolbarControllerTest, an_event_while_in_use_is_queued_and_stepped_first_by_the_next_user) {
  {
    ToolbarUse use;
    EXPECT_FALSE(dispatch_toolbar_event(ToolbarEvent{toolbar_opened}));
    EXPECT_FALSE(dispatch_toolbar_event(cause_event(ToolbarCause::Window)));
    EXPECT_EQ(pending_toolbar_events().size(), 2u);
    EXPECT_FALSE(use.controller().active) << "not stepped while in use";
    toolbar_window() = toolbar_;
  }
  desk_.pump();
  EXPECT_TRUE(toolbar_messages.empty()) << "nothing was posted for the queued events";
  // The next user steps both before its own event: Opened makes the cause post a refresh.
  EXPECT_TRUE(dispatch_toolbar_event(ToolbarEvent{toolbar_refresh_now}));
  EXPECT_TRUE(pending_toolbar_events().empty());
  EXPECT_TRUE(thread_state().active);
  EXPECT_EQ(thread_state().causes.size(), 1u);
  desk_.pump();
  EXPECT_EQ(toolbar_messages, (std::vector<std::pair<UINT, WPARAM>>{{WM_APP + 1, 0}}));
  EXPECT_EQ(pane_messages, std::vector<UINT>{WM_APP + 3});
}

TEST_F(ToolbarControllerTest, a_toolbar_message_while_in_use_is_posted_again_after_release) {
  open();
  EXPECT_FALSE(defer_toolbar_message(WM_APP + 3, 0)) << "free: handled at once";
  {
    ToolbarUse use;
    EXPECT_TRUE(defer_toolbar_message(WM_APP + 3, 0));
    EXPECT_TRUE(defer_toolbar_message(WM_APP + 3, 0));
    EXPECT_TRUE(defer_toolbar_message(WM_APP + 7, 0));
    EXPECT_TRUE(defer_toolbar_message(WM_TIMER, 3)) << "dropped: the timer fires again";
    EXPECT_FALSE(defer_toolbar_message(WM_TIMER, 1));
    EXPECT_FALSE(defer_toolbar_message(WM_APP + 9, 0));
    EXPECT_EQ(deferred_toolbar_messages(), (1u << 3) | (1u << 7));
  }
  EXPECT_EQ(deferred_toolbar_messages(), 0u);
  desk_.pump();
  EXPECT_EQ(toolbar_messages,
            (std::vector<std::pair<UINT, WPARAM>>{{WM_APP + 3, 0}, {WM_APP + 7, 0}}));
}

TEST_F(ToolbarControllerTest, the_pane_is_woken_once_until_it_handled_it_even_without_a_toolbar) {
  dispatch_toolbar_event(cause_event(ToolbarCause::Wheel));
  dispatch_toolbar_event(cause_event(ToolbarCause::Command));
  desk_.pump();
  EXPECT_EQ(pane_messages, std::vector<UINT>{WM_APP + 3});
  EXPECT_TRUE(toolbar_messages.empty()) << "no toolbar window: nothing posted, no timer";
  pane_selection_posted() = false;  // the pane handled it
  dispatch_toolbar_event(cause_event(ToolbarCause::Released));
  desk_.pump();
  EXPECT_EQ(pane_messages.size(), 2u);
  toolbar_neighbours().pane_wanting_selection = [] { return HWND{nullptr}; };
  dispatch_toolbar_event(cause_event(ToolbarCause::Slide));
  EXPECT_TRUE(pane_selection_posted()) << "a pane with no query is not posted to";
}

TEST_F(ToolbarControllerTest, a_drag_past_the_distance_hides_the_toolbar_and_the_overlays) {
  open();
  thread_state().anchor = {true, 7, 200, 200};
  dispatch_toolbar_event(ToolbarEvent{toolbar_pointer_moved, 203, 203, 4, 4});
  EXPECT_TRUE(IsWindowVisible(toolbar_));
  EXPECT_EQ(overlays_hidden_, 0);
  dispatch_toolbar_event(ToolbarEvent{toolbar_pointer_moved, 200, 205, 4, 4});
  EXPECT_FALSE(IsWindowVisible(toolbar_));
  EXPECT_EQ(overlays_hidden_, 1);
  EXPECT_FALSE(settle_toolbar_controller()) << "the drag cleared the anchor";
}

TEST_F(ToolbarControllerTest, a_user_logs_its_notes_and_turns_a_refresh_into_refresh_soon) {
  testing::LogFolder log;
  open();
  {
    ToolbarUse use;
    use.controller().deferred_notes.push_back("slot 4 was stale");
    use.controller().anchor = {true, 4, 1, 1};
    use.add_effects(std::vector<ToolbarEffect>{refresh_now});
  }
  desk_.pump();
  EXPECT_EQ(toolbar_messages, (std::vector<std::pair<UINT, WPARAM>>{{WM_APP + 1, 0}}));
  bool logged = false;
  for (const std::string& line : log.lines())
    logged = logged || line.ends_with("chart toolbar: slot 4 was stale");
  EXPECT_TRUE(logged);
  EXPECT_TRUE(thread_state().deferred_notes.empty());
  EXPECT_TRUE(settle_toolbar_controller());
  EXPECT_FALSE(settle_toolbar_controller());
}

TEST_F(ToolbarControllerTest, the_chart_toolbar_dispatches_and_forgets_its_window_on_close) {
  ControllerToolbar& toolbar = controller_toolbar();
  static HWND made = nullptr;
  made = toolbar_;
  toolbar.window_maker = [] { return made; };
  EXPECT_TRUE(toolbar.install_command_hooks());
  EXPECT_EQ(toolbar.window(), toolbar_);
  toolbar.toolbar_state(ToolbarEvent{toolbar_opened});
  EXPECT_TRUE(thread_state().active);
  toolbar.toolbar_state(chart_moved_event(12));
  EXPECT_EQ(thread_state().causes.back(), (std::pair<std::uint32_t, std::uint32_t>{10, 12}));
  toolbar.toolbar_state(ToolbarEvent{toolbar_closed});
  EXPECT_EQ(toolbar.window(), nullptr);
  EXPECT_FALSE(thread_state().active);
  deferred_toolbar_messages() = 1u << 5;
  EXPECT_EQ(toolbar.take_pending_mask(), 1u << 5);
  EXPECT_EQ(deferred_toolbar_messages(), 0u);
  toolbar.window_maker = nullptr;
}

}  // namespace
}  // namespace corvella::windows
