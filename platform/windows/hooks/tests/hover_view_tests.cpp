// The hover view over the toolbar-state and overlay stand-ins: which chart is under the pointer,
// the three outcomes of a pointer move, the window under the pointer, and the message box.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <bridge/application.h>
#include <desktop/desktop.h>
#include <desktop/hooks.h>
#include <desktop/input.h>
#include <hostsim/host.h>
#include <oleauto/com_ptr.h>

#include "../../clipboard/tests/log_capture.h"
#include "base/host_neighbours.h"
#include "hooks/hover_view.h"
#include "hooks/toolbar_window.h"

namespace corvella::windows {
namespace {

// Two charts side by side and a third over the right half of the first; the view maps a point
// to two pixels from (100, 50).
void add_slot(ToolbarStateStandIn& state, std::uint32_t id, SlotBox box, bool ready = true) {
  chart::ToolbarSlot slot;
  slot.shape = id;
  slot.shape_box = box;
  slot.laid_out = ready;
  state.table.slots.chart_slots[id] = std::move(slot);
  // The map finds a slot by its id, while this list holds the stacking order, with later ids on
  // top of earlier ones.
  state.slot_order.push_back(id);
}

void fill_slide(ToolbarStateStandIn& state) {
  // With origin (100, 50) and scale 2, slot 7's left is 100 + 10 * 2 = 120 and its right is 100 +
  // (10 + 50) * 2 = 220.
  state.view = ViewTransform{100, 50, 2, 2};
  add_slot(state, 7, {10, 10, 50, 30});   // pixels (120, 70) to (220, 130)
  add_slot(state, 8, {100, 10, 50, 30});  // (300, 70) to (400, 130)
  add_slot(state, 9, {40, 20, 40, 10});   // (180, 90) to (260, 110), over 7
}

TEST(ChartUnderPointer, finds_the_topmost_chart_then_one_within_the_margin) {
  struct Case {
    std::string name;
    std::int32_t x, y;
    double zoom;
    std::vector<std::int32_t> selected;
    bool view;
    std::optional<PointerChart> expected;
  };
  const ScreenBox seven{120, 70, 220, 130};
  const ScreenBox eight{300, 70, 400, 130};
  const ScreenBox nine{180, 90, 260, 110};
  // Chart 8 starts at x 300: 293 is 7 pixels off and hits, 292 is 8 off and misses, and zoom 2
  // widens the margin to 14, which reaches 286. The point (200, 100) lies in both 7 and 9, and 9
  // wins as the later slot. Id 3 in a selection matches no slot and changes nothing.
  const Case cases[] = {
      {"inside", 130, 80, 1, {}, true, PointerChart{7, seven}},
      {"the later slot is on top", 200, 100, 1, {}, true, PointerChart{9, nine}},
      {"right edge is outside", 400, 80, 1, {}, true, PointerChart{8, eight}},
      {"within 7 pixels", 293, 75, 1, {}, true, PointerChart{8, eight}},
      {"beyond 7 pixels", 292, 75, 1, {}, true, std::nullopt},
      {"a zoom below 1 keeps 7", 292, 75, 0.5, {}, true, std::nullopt},
      {"zoom 2 grows it to 14", 286, 75, 2, {}, true, PointerChart{8, eight}},
      {"the selected chart gets none", 330, 80, 1, {8}, true, std::nullopt},
      {"nor one of the selected list", 130, 80, 1, {3, 7}, true, std::nullopt},
      {"no view transform", 130, 80, 1, {}, false, std::nullopt},
      {"nothing there", 10, 10, 1, {}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolbarStateStandIn state;
    fill_slide(state);
    state.zoom = c.zoom;
    state.selected_charts = c.selected;
    if (!c.view) state.view.reset();
    EXPECT_EQ(chart_under_pointer(state, nullptr, c.x, c.y), c.expected);
    // The slot list is brought up to date once per call, even when there is no view or no chart to
    // answer with.
    EXPECT_EQ(state.slot_list_updates, 1);
  }
}

TEST(HoverViewFor, answers_none_for_a_missing_unready_or_unrebuilt_chart) {
  ToolbarStateStandIn state;
  fill_slide(state);
  add_slot(state, 11, {0, 0, 5, 5}, false);
  // These numbers match no chart's box, so the checks below can tell the caller's box, returned as
  // screen, from the slot's own, returned as points.
  const ScreenBox box{1, 2, 3, 4};
  EXPECT_FALSE(hover_view_for(state, nullptr, 12, box));
  EXPECT_FALSE(hover_view_for(state, nullptr, 11, box));
  auto view = hover_view_for(state, nullptr, 7, box);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->shape, 7u);
  EXPECT_EQ(view->screen, box);
  EXPECT_EQ(view->points, (SlotBox{10, 10, 50, 30}));
  state.overlay_refresh_failure = "the chart has no tag";
  EXPECT_FALSE(hover_view_for(state, nullptr, 7, box));
  // Four calls leave three refreshes: 12 has no slot and gets none, 11 is refreshed although it is
  // not laid out, and 7 appears once for the good call and once for the failing one. Pending
  // updates are applied in all four calls, including the one for 12.
  EXPECT_EQ(state.overlay_refreshes, (std::vector<std::uint32_t>{11, 7, 7}));
  EXPECT_EQ(state.pending_updates_applied, 4);
}

bool has_line(const testing::LogFolder& log, const std::string& text) {
  for (const std::string& line : log.lines())
    if (line == text) return true;
  return false;
}

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class HoverViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk_);
    reset_hover_stand_ins();
    // mdiClassic starts with the slide view's class name, mdiClass, so a comparison by prefix
    // would take the main window for a slide.
    for (const char16_t* name : {u"mdiClass", u"CorvellaChartOverlay", u"mdiClassic"}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = plain_proc;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    main_ = make(u"mdiClassic", nullptr);
    slide_ = make(u"mdiClass", nullptr);
    overlay_window_ = make(u"CorvellaChartOverlay", nullptr);
    // The toolbar is owned by main_, and a shown hover is expected to name main_ as well, although
    // show_hover_view is given the toolbar's handle and not main_ itself.
    toolbar_ = make(u"mdiClassic", main_);
    deck_ = &host_.new_presentation("Deck.pptx");
    app_ = host_.application();
    set_ui_application(app_.get());
    fill_slide(toolbar_state_stand_in());
  }
  void TearDown() override {
    set_ui_application(nullptr);
    reset_hover_stand_ins();
    desktop::install(nullptr);
  }
  HWND make(const char16_t* class_name, HWND owner) {
    return CreateWindowExW(0, class_name, u"", WS_POPUP, 0, 0, 10, 10, owner, nullptr, nullptr,
                           nullptr);
  }
  ChartOverlayStandIn& overlay() { return chart_overlay_stand_in(); }

  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  hostsim::Host host_;
  hostsim::Presentation* deck_ = nullptr;
  oleauto::ComPtr<IDispatch> app_;
  HWND main_ = nullptr;
  HWND slide_ = nullptr;
  HWND overlay_window_ = nullptr;
  HWND toolbar_ = nullptr;
};

TEST_F(HoverViewTest, classifies_the_window_under_the_pointer_by_its_class) {
  chart_input_stand_in().menu_open = true;
  struct Case {
    HWND window;
    PointerWindow kind;
  };
  const Case cases[] = {{slide_, PointerWindow::slide_view},
                        {overlay_window_, PointerWindow::overlay},
                        {main_, PointerWindow::other},
                        {nullptr, PointerWindow::other}};
  for (const Case& c : cases) {
    const PointerFacts facts = window_for_overlay(0, 0, c.window);
    EXPECT_EQ(facts.window, c.kind);
    EXPECT_TRUE(facts.menu_open);
    EXPECT_FALSE(facts.press_in_progress);
  }
  // The slide window from the first case is remembered, and the three windows classified after it
  // do not replace it.
  EXPECT_EQ(chart_input_stand_in().slide_view, slide_);
}

TEST_F(HoverViewTest, a_new_chart_shows_its_view_moving_within_it_passes_the_pointer_on) {
  show_hover_view(toolbar_, 130, 80, slide_);
  EXPECT_EQ(overlay().windows_created, 1);
  const ShownHover seven{main_, 7, {120, 70, 220, 130}};
  EXPECT_EQ(overlay().shown, (std::vector<ShownHover>{seven}));
  // The pointer is now over the overlay's own window instead of the slide. That must still count
  // as being on chart 7, or the view would end as soon as the pointer reached it.
  show_hover_view(toolbar_, 140, 85, overlay_window_);
  EXPECT_EQ(overlay().shown.size(), 1u);
  using Moves = std::vector<std::pair<std::int32_t, std::int32_t>>;
  EXPECT_EQ(overlay().pointer_moves, (Moves{{130, 80}, {140, 85}}));
  // Another chart replaces the view; the windows are made only once.
  show_hover_view(toolbar_, 330, 80, slide_);
  ASSERT_EQ(overlay().shown.size(), 2u);
  EXPECT_EQ(overlay().shown[1].shape, 8u);
  EXPECT_EQ(overlay().windows_created, 1);
  // Three calls make three updates, so the records are brought up to date even on the call that
  // kept its view. The borrow has been given back by the time a call returns.
  EXPECT_EQ(toolbar_state_stand_in().chart_record_updates, 3);
  EXPECT_FALSE(toolbar_state_stand_in().borrowed);

  // Leaving the charts ends the hover and releases the overlay's capture.
  overlay().holds_capture = true;
  SetCapture(overlay_window_);
  show_hover_view(toolbar_, 10, 10, slide_);
  EXPECT_FALSE(overlay().hover);
  EXPECT_EQ(overlay().hovers_finished, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(overlay().pointer_moves.size(), 3u);
}

TEST_F(HoverViewTest, no_target_ends_the_hover_and_starts_none) {
  struct Case {
    std::string name;
    void (*arrange)();
    bool over_slide;
  };
  const Case cases[] = {
      {"chart menu open", []() { chart_input_stand_in().menu_open = true; }, true},
      {"press in progress", []() { chart_input_stand_in().press_in_progress = true; }, true},
      {"toolbar's own overlay", []() { toolbar_state_stand_in().overlay_open_on_selected = true; },
       true},
      {"another window", []() {}, false},
      {"the selected chart", []() { toolbar_state_stand_in().selected_charts = {7}; }, true},
      {"no application", []() { set_ui_application(nullptr); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_hover_stand_ins();
    fill_slide(toolbar_state_stand_in());
    set_ui_application(app_.get());
    show_hover_view(toolbar_, 330, 80, slide_);  // a hover on chart 8
    ASSERT_TRUE(overlay().hover);
    c.arrange();
    // The point (130, 80) is on chart 7, which would otherwise replace the hover on 8. One
    // finished hover with shown still at 1 therefore proves that the old view ended and no new one
    // began.
    show_hover_view(toolbar_, 130, 80, c.over_slide ? slide_ : main_);
    EXPECT_FALSE(overlay().hover);
    EXPECT_EQ(overlay().hovers_finished, 1);
    EXPECT_EQ(overlay().shown.size(), 1u);
  }
}

TEST_F(HoverViewTest, overlay_windows_that_cannot_be_made_drop_the_view) {
  overlay().create_fails = true;
  show_hover_view(toolbar_, 130, 80, slide_);
  EXPECT_TRUE(overlay().shown.empty());
  EXPECT_TRUE(overlay().pointer_moves.empty());
}

TEST_F(HoverViewTest, the_toolbars_lines_effects_and_deferred_messages_follow_the_borrow) {
  ToolbarStateStandIn& state = toolbar_state_stand_in();
  // The source does not log or hide anything itself: it queues a line and an effect in the state
  // it is given. The checks below find the line in the log and the toolbar hidden once the call
  // has returned.
  state.slot_list_source = [](ToolbarStateStandIn& s, IDispatch*) {
    s.log.emplace_back("slots read");
    s.effects.push_back({ToolbarStandInEffect::Kind::hide_window});
  };
  ShowWindow(toolbar_, SW_SHOW);
  // Bits 6 and 2 come out as WM_APP + 2 and then WM_APP + 6, so the lowest bit is posted first.
  toolbar_window_state().pending_mask = (1u << 6) | (1u << 2);
  show_hover_view(toolbar_, 130, 80, slide_);
  EXPECT_TRUE(has_line(log_, "chart toolbar: slots read"));
  EXPECT_FALSE(IsWindowVisible(toolbar_));
  EXPECT_EQ(state.effects_run.size(), 1u);
  EXPECT_EQ(toolbar_window_state().pending_mask, 0u);
  MSG msg{};
  std::vector<UINT> posted;
  while (PeekMessageW(&msg, toolbar_, 0, 0, PM_REMOVE))
    posted.push_back(msg.message);
  EXPECT_EQ(posted, (std::vector<UINT>{WM_APP + 2, WM_APP + 6}));
}

TEST_F(HoverViewTest, a_borrowed_state_is_not_borrowed_again) {
  // While this borrow is held, a second one is refused rather than waited for: the call logs a
  // line and returns with nothing shown. The state is free again after outer.end().
  ToolbarStateBorrow outer;
  ASSERT_TRUE(outer.held());
  show_hover_view(toolbar_, 130, 80, slide_);
  EXPECT_TRUE(overlay().shown.empty());
  EXPECT_TRUE(has_line(log_, "chart toolbar: hover skipped, the toolbar's state is in use"));
  outer.end();
  EXPECT_FALSE(toolbar_state_stand_in().borrowed);
}

TEST(MessageBox, has_no_owner_the_caption_and_the_information_icon_in_front) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  desktop::message_boxes().clear();
  show_message_box("Sign in first.");
  ASSERT_EQ(desktop::message_boxes().size(), 1u);
  EXPECT_EQ(desktop::message_boxes()[0],
            (desktop::MessageBoxRecord{nullptr, u"Sign in first.", u"Corvella",
                                       MB_SETFOREGROUND | MB_ICONINFORMATION}));
  // The desktop is a local of this test, so it is uninstalled before it goes out of scope.
  desktop::install(nullptr);
}

}  // namespace
}  // namespace corvella::windows
