// The pointer outcomes without a current chart (the decision as a table) and the WM_APP+2 step by
// the controller's mode, on the simulated desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <desktop/desktop.h>

#include "base/spans.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_pointer.h"

namespace corvella::windows {
namespace {

using Decision = PointerDecision::Kind;
// Used both as the hit test's answer and in the expected decisions, so the two cannot drift apart.
constexpr RECT chart_rect{100, 100, 300, 200};

// Stands in for the hit tests with one chart, number 7. As in a RECT, the right and bottom edges
// are outside: x = 299 hits and x = 300 misses. Without an overlay the chart is still found, but
// there is nothing to show for it.
PointerHitTests chart_seven_tests(bool has_overlay = true) {
  return {[](std::int32_t x, std::int32_t y) -> std::optional<ChartUnderPointer> {
            if (x >= 100 && x < 300 && y >= 100 && y < 200) return ChartUnderPointer{7, chart_rect};
            return std::nullopt;
          },
          [has_overlay](const ChartUnderPointer& hit) -> std::optional<HoverOverlay> {
            if (!has_overlay) return std::nullopt;
            return HoverOverlay{hit.chart_id, hit.rect};
          }};
}

// One call of the decision: the state before it, what the overlay shows, what is known of the view
// area, and both results, the returned decision and the hover state left in the controller.
struct DecisionRow {
  const char* name;
  // Runs on a fresh controller and a pointer at 150, 150 over the slide view, so a row states just
  // what differs from that.
  std::function<void(ToolbarController&, PointerContext&)> setup;
  std::optional<std::int32_t> overlay_chart;
  OverlayShowing showing;
  ViewAreaAnswer area;
  bool has_overlay;
  PointerDecision expected;
  bool hovering_after;
};

TEST(PointerDecisionTable, every_road_of_the_decision) {
  // The remembered rectangle equals the chart's present one, which is what makes a further move
  // count as the same chart.
  const auto hovering = [](ToolbarController& c, PointerContext&) {
    c.hover = {true, 7, {100, 100, 300, 200}};
  };
  const auto none = [](ToolbarController&, PointerContext&) {};
  // A Leave names the chart that was hovered, so the caller knows there is a preview to hide; with
  // nothing hovered it carries false and 0.
  const PointerDecision leave_hovered{Decision::Leave, true, 7, {}};
  const PointerDecision leave_quiet{Decision::Leave, false, 0, {}};
  const PointerDecision show{Decision::Show, false, 0, {7, chart_rect}};
  // The empty decision means the pointer is ignored. An Unknown area means nobody has looked it up
  // yet, and NeedArea asks for it. The previewed chart is answered before that, so moving about on
  // one chart needs no lookup.
  const std::vector<DecisionRow> rows = {
      {"a current chart ignores the pointer",
       [](ToolbarController& c, PointerContext&) {
         c.current_chart = CurrentChart{3, {}};
       },
       std::nullopt,
       OverlayShowing::NoChart,
       ViewAreaAnswer::Found,
       true,
       {},
       false},
      {"the chart menu open ignores it",
       [](ToolbarController&, PointerContext& p) { p.menu_open = true; },
       std::nullopt,
       OverlayShowing::NoChart,
       ViewAreaAnswer::Found,
       true,
       {},
       false},
      {"a press the overlay took ignores it",
       [](ToolbarController& c, PointerContext&) {
         c.anchor = {true, 7, 1, 1};
       },
       std::nullopt,
       OverlayShowing::NoChart,
       ViewAreaAnswer::Found,
       true,
       {},
       false},
      {"a held button leaves",
       [](ToolbarController& c, PointerContext& p) {
         // The point is still on the chart; the held button alone ends the hover.
         c.hover = {true, 7, {100, 100, 300, 200}};
         p.button_held = true;
       },
       7, OverlayShowing::Other, ViewAreaAnswer::Found, true, leave_hovered, false},
      {"another window leaves",
       [](ToolbarController& c, PointerContext& p) {
         c.hover = {true, 7, {100, 100, 300, 200}};
         // The point still falls inside the chart's rectangle, but another window covers it there,
         // and the window under the pointer counts first.
         p.kind = PointerWindowKind::Other;
       },
       7, OverlayShowing::Other, ViewAreaAnswer::Found, true, leave_hovered, false},
      {"no chart under the point leaves",
       [](ToolbarController& c, PointerContext& p) {
         c.hover = {true, 7, {100, 100, 300, 200}};
         // Beyond the chart's right edge at 300, while y stays within its height.
         p.x = 400;
       },
       7, OverlayShowing::Other, ViewAreaAnswer::Found, true, leave_hovered, false},
      {"a second leave hides nothing", [](ToolbarController&, PointerContext& p) { p.x = 400; },
       std::nullopt, OverlayShowing::NoChart, ViewAreaAnswer::Found, true, leave_quiet, false},
      {"the previewed chart again",
       hovering,
       7,
       OverlayShowing::Other,
       ViewAreaAnswer::Unknown,
       true,
       {Decision::SameChart},
       true},
      {"an interactive overlay is not a preview: the area is asked",
       hovering,
       7,
       OverlayShowing::Interactive,
       ViewAreaAnswer::Unknown,
       true,
       {Decision::NeedArea},
       true},
      {"a moved chart is shown again",
       [](ToolbarController& c, PointerContext&) {
         // The remembered left edge is 90 and the chart is now at 100, so the same chart number is
         // not enough: the preview must be shown at the new place.
         c.hover = {true, 7, {90, 100, 300, 200}};
       },
       7, OverlayShowing::Other, ViewAreaAnswer::Found, true, show, true},
      {"no view area leaves", none, std::nullopt, OverlayShowing::NoChart, ViewAreaAnswer::None,
       true, leave_quiet, false},
      {"found: the preview shows", none, std::nullopt, OverlayShowing::NoChart,
       ViewAreaAnswer::Found, true, show, true},
      {"over our overlay window no area is asked",
       [](ToolbarController&, PointerContext& p) { p.kind = PointerWindowKind::ChartOverlay; },
       std::nullopt, OverlayShowing::NoChart, ViewAreaAnswer::Unknown, true, show, true},
      {"nothing to show leaves", none, std::nullopt, OverlayShowing::NoChart, ViewAreaAnswer::Found,
       false, leave_quiet, false},
  };
  for (const DecisionRow& row : rows) {
    SCOPED_TRACE(row.name);
    ToolbarController controller;
    PointerContext context{150, 150, PointerWindowKind::SlideView, false, false};
    row.setup(controller, context);
    const PointerDecision decision =
        pointer_decision(controller, chart_seven_tests(row.has_overlay), context, row.overlay_chart,
                         row.showing, row.area);
    EXPECT_EQ(decision, row.expected);
    // The decision updates the hover state itself, so a wrong state here would spoil the next move
    // even when the returned decision is right.
    EXPECT_EQ(controller.hover.set, row.hovering_after);
  }
}

LRESULT CALLBACK pointer_test_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Runs the real pointer step against recorded neighbours. The overlay and layout fakes also keep
// their shown state, so a later move sees the effect of an earlier one.
class ToolbarPointerTest : public ::testing::Test {
 protected:
  ToolbarPointerTest() {
    desktop::install(&desk_);
    for (const char16_t* name : {u"PPTFrameClass", u"mdiClass", u"CorvellaChartToolbar"}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = pointer_test_proc;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    frame_ = CreateWindowExW(0, u"PPTFrameClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                             nullptr, nullptr, nullptr, nullptr);
    // The view fills the whole frame, so points on and off the chart hit the same window, and
    // leaving the chart is decided by the hit test.
    view_ = CreateWindowExW(0, u"mdiClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600, frame_,
                            nullptr, nullptr, nullptr);
    toolbar_ = CreateWindowExW(WS_EX_LAYERED, u"CorvellaChartToolbar", u"", WS_POPUP, 0, 0, 10, 10,
                               nullptr, nullptr, nullptr, nullptr);
    auto& n = toolbar_pointer_neighbours();
    n.application_known = [] { return true; };
    n.tests = chart_seven_tests();
    n.main_overlay_chart = [this]() -> std::optional<std::pair<std::int32_t, bool>> {
      // 0 stands for no overlay shown.
      if (shown_ == 0) return std::nullopt;
      return std::pair{shown_, false};
    };
    // Records "p" for a preview and "i" for an interactive overlay.
    n.show_main_overlay = [this](const HoverOverlay& overlay, bool interactive) {
      calls_.push_back("show " + std::to_string(overlay.chart_id) + (interactive ? " i" : " p"));
      shown_ = overlay.chart_id;
    };
    n.hide_main_overlay = [this] {
      calls_.push_back("hide main");
      shown_ = 0;
    };
    n.hide_slot_overlays = [this] { calls_.push_back("hide slots"); };
    n.layout_host_shown = [this] { return layout_shown_; };
    // Reports the host as hidden from now on, so a step that asks first hides it once.
    n.hide_layout_host = [this] {
      calls_.push_back("hide layout");
      layout_shown_ = false;
    };
    n.pointer_to_chart_windows = [this](std::int32_t x, std::int32_t y) {
      calls_.push_back("pointer " + std::to_string(x) + "," + std::to_string(y));
    };
    // Records x alone, which is enough to tell the moves apart.
    n.chart_hover_pointer = [this](HWND, std::int32_t x, std::int32_t, HWND) {
      calls_.push_back("hover others " + std::to_string(x));
    };
  }
  ~ToolbarPointerTest() override {
    // The callbacks capture this fixture and must be gone before it is.
    toolbar_pointer_neighbours() = {};
    // Hover and current chart live in the thread's controller and would carry over into the next
    // test.
    thread_state() = ToolbarController{};
    last_pointer() = {};
    desktop::install(nullptr);
  }
  // Leaves the note that a posted pointer message would find, with the window really under the
  // point, then runs the step directly without the message loop.
  void move_to(std::int32_t x, std::int32_t y) {
    last_pointer() = {true, PointerNote{x, y, WindowFromPoint(POINT{x, y})}};
    on_toolbar_pointer(toolbar_);
  }

  desktop::SimDesktop desk_;
  HWND frame_ = nullptr;
  HWND view_ = nullptr;
  HWND toolbar_ = nullptr;
  std::int32_t shown_ = 0;
  bool layout_shown_ = false;
  std::vector<std::string> calls_;
};

TEST_F(ToolbarPointerTest, a_hovered_chart_shows_its_preview_and_leaving_it_hides_it_once) {
  layout_shown_ = true;
  move_to(150, 150);
  move_to(160, 150);
  // Off the chart: the main overlay and the slot overlays are hidden.
  move_to(500, 400);
  // Nothing is hovered any more, so this move records nothing.
  move_to(510, 400);
  // The second move, still on the chart, adds just its pointer call: no second show.
  EXPECT_EQ(calls_, (std::vector<std::string>{"hide layout", "show 7 p", "pointer 150,150",
                                              "pointer 160,150", "hide main", "hide slots"}));
  EXPECT_EQ(last_slide_view_window(), view_);
  // The step clears the flag when it takes the note, which is also why the call below finds
  // nothing to do.
  EXPECT_FALSE(last_pointer().posted);
  calls_.clear();
  on_toolbar_pointer(toolbar_);  // no note: nothing
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ToolbarPointerTest, a_held_button_or_an_unknown_application_leaves) {
  move_to(150, 150);
  // 0 counts as a button held here and 2 as none held: the next move leaves, and the one after the
  // change to 2 shows the preview again.
  input_drag_state() = 0;
  move_to(160, 150);
  input_drag_state() = 2;
  move_to(150, 150);
  // The preview is showing again at this point, so the hide that follows comes from the unknown
  // application.
  toolbar_pointer_neighbours().application_known = [] { return false; };
  move_to(160, 150);
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"show 7 p", "pointer 150,150", "hide main", "hide slots",
                                      "show 7 p", "pointer 150,150", "hide main", "hide slots"}));
}

TEST_F(ToolbarPointerTest, with_a_current_chart_the_pointer_goes_to_the_chart_windows_and_hover) {
  // The counts add up across tests; clearing them makes the count of 1 below exact.
  span_table().clear();
  thread_state().current_chart = CurrentChart{3, {}};
  move_to(150, 150);
  EXPECT_EQ(current_toolbar_chart_id(), 3);
  // With two ids in the list there is no single chart for the toolbar, so the chart windows no
  // longer get the pointer, but the hover of the others still does.
  thread_state().current_chart = CurrentChart{3, {3, 4}};
  move_to(160, 150);
  EXPECT_EQ(current_toolbar_chart_id(), std::nullopt);
  // Chart 7 lies under both points, yet no preview is shown while a chart is current.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"pointer 150,150", "hover others 150", "hover others 160"}));
  EXPECT_EQ(span_table()["handles: pointer"].count, 1u) << "only with the chart alone";
}

}  // namespace
}  // namespace corvella::windows
