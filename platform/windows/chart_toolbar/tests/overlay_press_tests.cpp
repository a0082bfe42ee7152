// The overlay's halves of the slide view's hooks: a left press on one of our charts taken for the
// overlay (or left to the program, with the reason logged), a right press on the overlay's chart
// or on an element outside a chart's frame, the keys the overlay takes, and the cursor over it.
// The overlay itself is the named stand-in, which records what it was asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <desktop/desktop.h>
#include <desktop/input.h>

#include "../../clipboard/tests/log_capture.h"
#include "chart_toolbar/chart_keys.h"
#include "chart_toolbar/chart_mouse.h"
#include "chart_toolbar/chart_tips.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/toolbar_window_proc.h"
#include "chart_toolbar/window_record.h"
#include "toolbar_test_windows.h"

namespace corvella::windows {
namespace {

using testing::toolbar_posts;

constexpr std::int32_t loaded_chart = 7;  // a slot with its record: presses on it are taken
constexpr std::int32_t bare_chart = 9;    // no slot yet

// Reads the thread's whole key table before writing it back, so the other keys keep their state.
// 0x80 is the high bit that marks a key as down; writing 0 marks it as up.
void hold(int virtual_key, bool down) {
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[virtual_key] = down ? 0x80 : 0;
  SetKeyboardState(keys);
}

// Sets up two charts that differ in what is loaded: chart 7 has a place and a slot with its
// record, chart 9 has a place alone. The tests work on shared state such as thread_state() and
// chart_overlays(), which outlives a single test, so the constructor gives it starting values and
// the destructor puts it back.
class OverlayPressTest : public testing::ToolbarWindowsTest {
 protected:
  OverlayPressTest() {
    SetWindowLongPtrW(toolbar_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record_));
    chart_overlays() = ChartOverlaysStandIn{};
    chart_menu() = ChartMenuStandIn{};
    ToolbarController& controller = thread_state();
    controller.active = true;
    controller.slots.view_transform = chart::ViewTransform{};
    // A place is left, top, width and height: chart 7 covers x 100 to 300 and y 100 to 250, so a
    // press at (150, 140) falls on it and one at (450, 140) on chart 9. With the default view
    // transform the same numbers serve as slide points and as mouse positions.
    controller.slots.chart_places = std::vector<chart::ChartPlace>{
        {loaded_chart, {100, 100, 200, 150}}, {bare_chart, {400, 100, 200, 150}}};
    chart::ToolbarSlot slot;
    slot.shape = loaded_chart;
    slot.laid_out = true;
    slot.has_chart_record = true;
    // The accepted press is checked for handing a handle model to the overlay, so the slot must
    // have one.
    slot.handles = chart::HandleModel{};
    controller.slots.chart_slots[loaded_chart] = slot;
  }
  // The window's pointer to record_ is cleared in this body, which runs before record_ is
  // destroyed and before the base class cleans up, so nothing later can reach the record through
  // the window.
  ~OverlayPressTest() override {
    SetWindowLongPtrW(toolbar_, GWLP_USERDATA, 0);
    chart_overlays() = ChartOverlaysStandIn{};
    chart_menu() = ChartMenuStandIn{};
    chart_menu_window() = nullptr;
    chart_mouse_state() = {};
    last_pointer() = {};
    right_press().reset();
    // The tests expect 2 as long as no press was left to the program, and 1 after a declined one.
    input_drag_state() = 2;
    swallowed_key() = {};
    // A modifier left down would turn the next test's plain press into a modifier press.
    for (int key : {VK_SHIFT, VK_CONTROL, VK_MENU})
      hold(key, false);
  }
  // Calls the hook procedure directly and gives back its answer: 1 means the message was
  // swallowed, 0 that it goes on to the program.
  LRESULT mouse(UINT message, POINT at) {
    MOUSEHOOKSTRUCT hook{at, view_, 1, 0};
    return chart_mouse_hook(HC_ACTION, message, reinterpret_cast<LPARAM>(&hook));
  }
  // The main overlay host, attached to a window whose client origin is at (50, 20), at 192 DPI.
  ChartOverlaysStandIn::MainHost& main_host() {
    ChartOverlaysStandIn::MainHost host;
    host.window = view_;
    host.origin = {50, 20};
    host.dpi = 192;
    // Replaces any earlier host, so a reference from a former call must not be used after this
    // one. Tests change the host through the returned reference, since the local one is only
    // copied.
    return chart_overlays().main.emplace(host);
  }
  std::vector<std::string> press_lines() const {
    std::vector<std::string> found;
    // Keeps only the lines about presses, so that other log output can't disturb the counts.
    for (const std::string& line : log_.lines())
      if (line.find("a press at") != std::string::npos) found.push_back(line);
    return found;
  }
  testing::LogFolder log_;
  ToolbarWindowRecord record_;
};

TEST_F(OverlayPressTest, a_press_the_overlay_accepts_selects_the_chart_before_the_program_sees_it) {
  main_host();
  // The toolbar has to show another chart than the pressed one: a press on the chart it already
  // shows is left to the program, as the cases further down check.
  thread_state().current_chart = chart::CurrentChart{bare_chart, {}, {}};
  EXPECT_EQ(mouse(WM_LBUTTONDOWN, {150, 140}), 1) << "swallowed";
  ToolbarController& controller = thread_state();
  EXPECT_EQ(controller.anchor, (chart::ToolbarAnchor{true, loaded_chart, 150, 140}));
  EXPECT_EQ(controller.selected_ids, std::vector<std::int32_t>{loaded_chart});
  EXPECT_TRUE(controller.chart_pressed);
  EXPECT_TRUE(controller.shown_changed);
  EXPECT_FALSE(controller.current_chart) << "the toolbar's chart went";
  EXPECT_TRUE(chart_mouse_state().press_taken);
  EXPECT_EQ(input_drag_state(), 2) << "no press left to the program";

  // The overlay was shown Interactive for the chart with the slot's handle model, and got the
  // point in its own coordinates: (150 - 50) / 2, (140 - 20) / 2.
  const ChartOverlaysStandIn& overlays = chart_overlays();
  ASSERT_EQ(overlays.main_shown.size(), 1u);
  EXPECT_EQ(overlays.main_shown[0].chart_id, loaded_chart);
  EXPECT_TRUE(overlays.main_shown[0].interactive);
  EXPECT_TRUE(overlays.main_shown[0].handles.has_value());
  // 192 DPI is twice the usual 96, hence the division by two after the origin is taken off.
  EXPECT_EQ(overlays.main_presses, (std::vector<std::array<double, 2>>{{50, 60}}));
  EXPECT_TRUE(overlays.main->captured);
  EXPECT_EQ(GetCapture(), view_);
  EXPECT_NE(IsWindowVisible(toolbar_), FALSE) << "the toolbar is placed and shown at once";
  EXPECT_TRUE(record_.placed);

  // The toolbar's message is posted, not sent, so it is counted after the queue has run.
  desk_.pump();
  EXPECT_EQ(std::count(toolbar_posts().begin(), toolbar_posts().end(), WM_APP + 5), 1);
  // Its release is the overlay's too.
  EXPECT_EQ(mouse(WM_LBUTTONUP, {150, 140}), 1);
  EXPECT_EQ(chart_overlays().presses_finished, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  // The taken press ends with its first release. A second release belongs to no press of the
  // overlay and goes on.
  EXPECT_EQ(mouse(WM_LBUTTONUP, {150, 140}), 0);
  EXPECT_TRUE(press_lines().empty());
}

TEST_F(OverlayPressTest, a_press_the_overlay_does_not_accept_goes_on_to_the_program) {
  // The host is there and the chart is loaded, so the overlay's own refusal is what turns this
  // press down. The anchor is still set, unlike for the presses that are never offered to the
  // overlay.
  main_host().accepts_press = false;
  EXPECT_EQ(mouse(WM_LBUTTONDOWN, {150, 140}), 0);
  EXPECT_EQ(input_drag_state(), 1);
  EXPECT_FALSE(thread_state().selected_ids) << "nothing selected";
  EXPECT_TRUE(thread_state().anchor.set) << "the press began on the overlay's chart";
  EXPECT_EQ(chart_overlays().idle_suspended, 0) << "the overlays stay for its release";
  EXPECT_FALSE(chart_mouse_state().press_taken);
}

TEST_F(OverlayPressTest, presses_left_to_the_program_say_why) {
  struct Case {
    const char* name;
    POINT at;
    std::function<void()> arrange;
    const char* logged;  // null: no line
  };
  const std::vector<Case> cases = {
      {"an empty spot", {700, 500}, [] {}, nullptr},
      {"the chart the toolbar shows",
       {150, 140},
       [] {
         thread_state().current_chart = chart::CurrentChart{loaded_chart, {}, {}};
       },
       "chart toolbar: a press at 150, 140 left to PowerPoint: pending [], view true, places "
       "true, chart there Some(7), its state true"},
      {"a chart without its slot",
       {450, 140},
       [] {},
       "chart toolbar: a press at 450, 140 left to PowerPoint: pending [], view true, places "
       "true, chart there Some(9), its state false"},
      {"a locked chart",
       {150, 140},
       [] { thread_state().slots.locked_ids = {loaded_chart}; },
       "chart toolbar: a press at 150, 140 left to PowerPoint: pending [], view true, places "
       "true, chart there Some(7), its state true"},
      {"causes not yet applied",
       {150, 140},
       [] {
         // Each pair is a cause and its value: the log shows {0, 0} as Selection and {10, 12} as
         // Edited(12). As long as such causes wait, the press isn't taken.
         thread_state().causes = {{0, 0}, {10, 12}};
       },
       "chart toolbar: a press at 150, 140 left to PowerPoint: pending [Selection, Edited(12)], "
       "view true, places true, chart there Some(7), its state true"},
      {"the slide not read yet",
       {150, 140},
       [] { thread_state().slots.chart_places.reset(); },
       "chart toolbar: a press at 150, 140 left to PowerPoint: pending [], view true, places "
       "false, chart there None, its state false"},
      {"our chart menu open",
       {150, 140},
       [this] {
         // A visible window stands for the open menu. This refusal has its own log line, which
         // tells the menu and the late inputs instead of the pending causes, view and places.
         chart_menu_window() =
             CreateWindowExW(0, u"CorvellaChartToolbar", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                             nullptr, nullptr, nullptr, nullptr);
       },
       "chart toolbar: a press at 150, 140 on a chart left to PowerPoint: our menu open true, 0 "
       "inputs late"},
      {"Shift held", {150, 140}, [] { hold(VK_SHIFT, true); }, nullptr},
  };
  // A copy of the controller as the constructor left it. Restoring it before each case keeps one
  // case's locked ids, causes or missing places out of the next.
  const ToolbarController fresh = thread_state();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thread_state() = fresh;
    main_host();
    chart_overlays().main_shown.clear();
    c.arrange();
    // The log keeps growing over the cases, so each is judged by the lines it adds: none, or
    // exactly one.
    const std::size_t before = press_lines().size();
    EXPECT_FALSE(take_chart_press(c.at));
    EXPECT_TRUE(chart_overlays().main_shown.empty());
    EXPECT_FALSE(thread_state().anchor.set);
    const std::vector<std::string> lines = press_lines();
    if (c.logged == nullptr) {
      EXPECT_EQ(lines.size(), before);
    } else {
      // An assertion that stops the test, because back() on an empty list is undefined.
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back(), c.logged);
    }
    // The shared handle is set to null before the window goes, so it never names a destroyed
    // window. For the cases without a menu it is null already and nothing is destroyed.
    if (HWND menu = std::exchange(chart_menu_window(), nullptr)) DestroyWindow(menu);
    hold(VK_SHIFT, false);
  }
  // The Shift press marked the controller.
  thread_state() = fresh;
  hold(VK_SHIFT, true);
  // This press goes through the hook, because the marks checked next are made for a declined mouse
  // message.
  EXPECT_EQ(mouse(WM_LBUTTONDOWN, {150, 140}), 0);
  EXPECT_TRUE(thread_state().modifier_press);
  EXPECT_EQ(chart_overlays().idle_suspended, 1) << "a declined press: the overlays step aside";
}

TEST_F(OverlayPressTest, a_late_input_leaves_the_press_to_the_program) {
  // An event queued while the controller was in use and not yet stepped.
  pending_toolbar_events().push_back(cause_event(ToolbarCause::Wheel));
  EXPECT_FALSE(take_chart_press({150, 140}));
  // Emptied before the checks: the fixture's destructor doesn't clear this queue, and an assertion
  // that stops the test here would otherwise leave the event for the next one.
  pending_toolbar_events().clear();
  ASSERT_FALSE(press_lines().empty());
  EXPECT_EQ(press_lines().back(),
            "chart toolbar: a press at 150, 140 on a chart left to PowerPoint: our menu open "
            "false, 1 inputs late");
}

TEST_F(OverlayPressTest, a_right_press_finds_the_overlays_chart_and_elements_outside_a_frame) {
  // Within 8 px of the main overlay's area: its chart, though no chart frame is there.
  ChartOverlaysStandIn::MainHost& host = main_host();
  host.shown = true;
  host.chart_key = bare_chart;
  host.area = std::array<std::int32_t, 4>{400, 300, 600, 400};
  // Chart 9's frame ends at y 250, so no frame is under this point. It lies 5 px to the left of
  // the area's left edge at 400, which is inside the 8 px margin.
  EXPECT_EQ(mouse(WM_RBUTTONDOWN, {395, 405}), 1);
  EXPECT_EQ(thread_state().right_press_note, (RightPressNote{bare_chart, false}));
  mouse(WM_RBUTTONUP, {395, 405});

  // A label of chart 7 standing below its frame (slide points 120..180, 260..280).
  chart_overlays().main.reset();
  // The box is an id followed by left, top, right and bottom. (150, 270) is inside it but below
  // chart 7's frame, which ends at y 250, and with the main overlay gone only the box can match.
  chart_overlays().element_boxes[loaded_chart] = {{1, 120, 260, 180, 280}};
  thread_state().current_chart = chart::CurrentChart{loaded_chart, {}, {}};
  EXPECT_EQ(mouse(WM_RBUTTONDOWN, {150, 270}), 1);
  EXPECT_EQ(thread_state().right_press_note, (RightPressNote{loaded_chart, true}));
  mouse(WM_RBUTTONUP, {150, 270});
  // Off both: the program's menu.
  EXPECT_EQ(mouse(WM_RBUTTONDOWN, {150, 300}), 0);
}

TEST_F(OverlayPressTest, a_right_press_on_a_loaded_chart_is_also_taken_as_a_left_press) {
  main_host();
  EXPECT_EQ(mouse(WM_RBUTTONDOWN, {150, 140}), 1);
  ASSERT_EQ(chart_overlays().main_shown.size(), 1u);
  EXPECT_EQ(chart_overlays().main_shown[0].chart_id, loaded_chart);
  EXPECT_TRUE(thread_state().anchor.set);
  // Checked first because the next line reads through the optional.
  ASSERT_TRUE(right_press());
  EXPECT_EQ(right_press()->x, 150);
}

// Calls the key hook as for one key message. For a release, the two top bits of the last argument
// say that the key was down before and is now going up; the low 1 is the repeat count.
LRESULT key(UINT virtual_key, bool release = false) {
  return chart_key_hook(HC_ACTION, virtual_key, release ? static_cast<LPARAM>(0xC0000001) : 1);
}

TEST_F(OverlayPressTest, the_overlay_takes_its_keys_in_the_slide_view) {
  SetFocus(view_);
  ChartOverlaysStandIn::MainHost& host = main_host();
  host.shown = true;
  host.interactive = true;
  host.takes_keys = true;
  struct Case {
    const char* name;
    UINT key;
    std::vector<int> held;
    std::optional<std::uint32_t> code;  // what the overlay gets; none: not offered
  };
  // The modifiers must match exactly: Tab is offered alone or with Shift, A with Ctrl alone, and
  // one modifier more or less keeps the key from the overlay.
  const std::vector<Case> cases = {
      {"Down", VK_DOWN, {}, 0u},
      {"Up", VK_UP, {}, 1u},
      {"Tab", VK_TAB, {}, 2u},
      {"Shift+Tab", VK_TAB, {VK_SHIFT}, 3u},
      {"Ctrl+A", 'A', {VK_CONTROL}, 4u},
      {"Escape", VK_ESCAPE, {}, 5u},
      {"Delete", VK_DELETE, {}, 6u},
      {"Ctrl+Tab", VK_TAB, {VK_CONTROL}, std::nullopt},
      {"Shift+Escape", VK_ESCAPE, {VK_SHIFT}, std::nullopt},
      {"Alt+Up", VK_UP, {VK_MENU}, std::nullopt},
      {"Ctrl+Shift+A", 'A', {VK_CONTROL, VK_SHIFT}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chart_overlays().overlay_keys.clear();
    for (int held : c.held)
      hold(held, true);
    const LRESULT answer = key(c.key);
    for (int held : c.held)
      hold(held, false);
    if (c.code) {
      EXPECT_EQ(answer, 1);
      EXPECT_EQ(chart_overlays().overlay_keys, std::vector<std::uint32_t>{*c.code});
      // A swallowed press must have its release swallowed too, or the program would see a key go
      // up that never went down.
      EXPECT_EQ(key(c.key, true), 1) << "its release too";
    } else {
      EXPECT_TRUE(chart_overlays().overlay_keys.empty());
      // The release is sent here as well, so that each case ends with its key up.
      key(c.key, true);
    }
  }
  // A key the overlay does not handle, or an overlay running a drag, leaves it to the program.
  chart_overlays().main->takes_keys = false;
  EXPECT_EQ(key(VK_ESCAPE), 0);
  key(VK_ESCAPE, true);
  chart_overlays().main->takes_keys = true;
  // The overlay would take the key again at this point; the running drag alone keeps it from being
  // offered.
  chart_overlays().main->drag_running = true;
  chart_overlays().overlay_keys.clear();
  EXPECT_EQ(key(VK_ESCAPE), 0);
  EXPECT_TRUE(chart_overlays().overlay_keys.empty());
}

TEST_F(OverlayPressTest, ctrl_shift_period_and_comma_step_the_overlays_text_size) {
  SetFocus(view_);
  ChartOverlaysStandIn::MainHost& host = main_host();
  host.shown = true;
  host.interactive = true;
  host.text_step_sends_command = true;
  // Both modifiers stay down over the whole test, and the destructor lets them go. The steps are
  // recorded in text_steps, true for the period and false for the comma, not among the overlay's
  // keys.
  hold(VK_CONTROL, true);
  hold(VK_SHIFT, true);
  EXPECT_EQ(key(VK_OEM_PERIOD), 1);
  key(VK_OEM_PERIOD, true);
  EXPECT_EQ(key(VK_OEM_COMMA), 1);
  key(VK_OEM_COMMA, true);
  EXPECT_EQ(chart_overlays().text_steps, (std::vector<bool>{true, false}));
  EXPECT_EQ(chart_overlays().handle_moves, 2) << "each change goes to the slide's shapes";
  // A Passive overlay takes no step, and the key goes on.
  chart_overlays().main->interactive = false;
  EXPECT_EQ(key(VK_OEM_PERIOD), 0);
  EXPECT_EQ(chart_overlays().text_steps.size(), 2u);
}

TEST_F(OverlayPressTest, the_cursor_over_the_overlay_is_its_targets) {
  ChartOverlaysStandIn::MainHost& host = main_host();
  host.shown = true;
  host.area = std::array<std::int32_t, 4>{100, 100, 300, 250};
  host.pointer_target = 1;  // a west-east grip
  charts_selected_for_tips = true;
  SetCursorPos(150, 150);
  // Starts from the arrow, so that the sizing cursor found afterwards can only come from the hook.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  // Stands for the event Windows raises when the cursor changes its shape. The hook answers by
  // reading the cursor's position, so that is set first.
  chart_tooltip_hook(nullptr, EVENT_OBJECT_NAMECHANGE, nullptr, OBJID_CURSOR, 0, 0, 0);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEWE));
  // Outside its area the program's cursor stays.
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  SetCursorPos(500, 500);
  chart_tooltip_hook(nullptr, EVENT_OBJECT_NAMECHANGE, nullptr, OBJID_CURSOR, 0, 0, 0);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  // The fixture doesn't reset this flag, so the test does it itself.
  charts_selected_for_tips = false;
}

}  // namespace
}  // namespace corvella::windows
