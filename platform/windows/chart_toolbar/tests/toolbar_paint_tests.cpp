// Where the toolbar goes: the placement at 96, 144 and 192 DPI and near the slide view's edges,
// and the slide view under a point on the simulated desktop (the program's own windows decide
// nothing but the toolbar's owner).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <desktop/desktop.h>

#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_paint.h"

namespace corvella::windows {
namespace {

// The rectangles, the top and the expected point are in physical pixels; the bar's measures are
// logical and get scaled by dpi / 96.
struct PlacementRow {
  const char* name;
  RECT area;
  RECT chart;
  std::int32_t top;
  UINT dpi;
  POINT expected;
};

TEST(ToolbarPlacement, above_the_chart_inside_the_view_at_every_dpi) {
  const ToolbarBarMeasures bar{8, 300, 40};  // margin, width, height in logical pixels
  const RECT view{0, 0, 1000, 800};
  const RECT chart{100, 300, 500, 600};
  // The point is the window's corner, one margin K left of and above the bar: x = chart left - K,
  // y = top - gap - H - K, so at 96 DPI 100 - 8 = 92 and 300 - 14 - 40 - 8 = 238. Without room
  // above, y = max(top, view top) + gap - K, as in 50 + 14 - 8 = 56. At the right edge x = view
  // right - W - K, as in 1000 - 300 - 8 = 692, but the left limit, view left - K, wins when the
  // view is narrower than the bar.
  const std::vector<PlacementRow> rows = {
      // K 8, W 300, H 40, gap 14 (round(14.45))
      {"96 dpi", view, chart, 300, 96, {92, 238}},
      // K 12, W 450, H 60, gap 22 (round(21.675))
      {"144 dpi", view, chart, 300, 144, {88, 206}},
      // K 16, W 600, H 80, gap 29 (round(28.9))
      {"192 dpi", view, chart, 300, 192, {84, 175}},
      {"below 96 dpi counts as 96", view, chart, 300, 72, {92, 238}},
      {"an element above the frame raises the top", view, chart, 250, 96, {92, 188}},
      {"no room above: over the chart's top edge", view, {100, 50, 500, 600}, 50, 96, {92, 56}},
      {"a chart above the view's top", view, {100, -20, 500, 600}, -20, 96, {92, 6}},
      {"no room above at 192 dpi", view, {100, 100, 500, 600}, 100, 192, {84, 113}},
      {"pulled left at the view's right edge", view, {900, 300, 1400, 600}, 300, 96, {692, 238}},
      {"pulled left at 144 dpi", view, {900, 300, 1400, 600}, 300, 144, {538, 206}},
      {"never left of the view", {0, 0, 200, 800}, chart, 300, 96, {-8, 238}},
      {"a chart left of the view", view, {-50, 300, 500, 600}, 300, 96, {-8, 238}},
      {"a view away from the screen's origin",
       {400, 300, 1400, 1100},
       {380, 290, 900, 800},
       290,
       96,
       {392, 306}},
  };
  for (const PlacementRow& row : rows) {
    SCOPED_TRACE(row.name);
    const POINT at = toolbar_position(row.area, row.chart, row.top, row.dpi, bar);
    EXPECT_EQ(at.x, row.expected.x);
    EXPECT_EQ(at.y, row.expected.y);
  }
}

LRESULT CALLBACK plain_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// A frame with the slide view inside it, an overlay window above part of the view, and a toolbar
// that starts hidden. The owner is recorded instead of set.
class ViewAreaTest : public ::testing::Test {
 protected:
  ViewAreaTest() {
    // Comes before the window calls, which act on the installed desktop.
    desktop::install(&desk_);
    for (const char16_t* name :
         {u"PPTFrameClass", u"mdiClass", u"CorvellaChartOverlay", u"CorvellaChartToolbar"}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = plain_proc;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    frame_ = CreateWindowExW(0, u"PPTFrameClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1200, 900,
                             nullptr, nullptr, nullptr, nullptr);
    // A child's position counts from its parent's client area. The frame sits at the origin
    // without a border, so the view covers 100, 80 to 1100, 780 on the screen.
    view_ = CreateWindowExW(0, u"mdiClass", u"", WS_CHILD | WS_VISIBLE, 100, 80, 1000, 700, frame_,
                            nullptr, nullptr, nullptr);
    toolbar_ = CreateWindowExW(WS_EX_LAYERED, u"CorvellaChartToolbar", u"", WS_POPUP, 0, 0, 10, 10,
                               nullptr, nullptr, nullptr, nullptr);
    // Made last, so it lies on top: a point from 500, 400 up to 600, 500 hits this window and not
    // the view below it.
    overlay_ = CreateWindowExW(0, u"CorvellaChartOverlay", u"", WS_POPUP | WS_VISIBLE, 500, 400,
                               100, 100, nullptr, nullptr, nullptr, nullptr);
    toolbar_paint_neighbours().set_toolbar_owner = [this](HWND toolbar, HWND owner) {
      EXPECT_EQ(toolbar, toolbar_);
      owners_.push_back(owner);
    };
    // The cache outlives a test; an area left by an earlier one could pass for a fresh answer.
    cached_view_area().reset();
  }
  ~ViewAreaTest() override {
    // The callbacks capture this fixture or a test's locals, so they must not outlast it.
    toolbar_paint_neighbours() = {};
    cached_view_area().reset();
    desktop::install(nullptr);
  }

  desktop::SimDesktop desk_;
  HWND frame_ = nullptr;
  HWND view_ = nullptr;
  HWND toolbar_ = nullptr;
  HWND overlay_ = nullptr;
  std::vector<HWND> owners_;
};

TEST_F(ViewAreaTest, the_slide_view_under_the_point_gives_its_client_area_and_the_owner) {
  const RECT client{100, 80, 1100, 780};
  EXPECT_EQ(view_area_at(toolbar_, {300, 200}), client);
  // The owner is the top-level frame, not the child view that was hit.
  EXPECT_EQ(owners_, std::vector<HWND>{frame_});
  EXPECT_EQ(cached_view_area(), client);

  // Over our own overlay the cached area stands and the frame behind decides the owner.
  cached_view_area() = RECT{1, 2, 3, 4};
  // No window here has this rectangle, so getting it back proves that the cache answered and the
  // view was not measured again.
  EXPECT_EQ(view_area_at(toolbar_, {550, 450}), (RECT{1, 2, 3, 4}));
  EXPECT_EQ(owners_, (std::vector<HWND>{frame_, frame_}));

  // The cache is filled at this point, yet a point over no window still gives none: the cached
  // area is no general fallback.
  EXPECT_EQ(view_area_at(toolbar_, {1500, 950}), std::nullopt) << "no window there";
}

TEST_F(ViewAreaTest, a_chart_outside_the_view_gets_no_place_and_one_inside_does) {
  ToolbarPaintRecord record;
  // The centre, 1350, 960, lies beyond the 1200 by 900 frame.
  EXPECT_EQ(place_toolbar(record, toolbar_, 7, RECT{1300, 920, 1400, 1000}, std::nullopt),
            std::nullopt)
      << "no window of the program under its centre";
  // Without a component the bar measures nothing: x at the chart's left, y the gap above it.
  const auto at = place_toolbar(record, toolbar_, 7, RECT{300, 300, 600, 500}, 260);
  ASSERT_TRUE(at);
  // The chart's centre, 450, 400, is in the view and left of the overlay. With all bar measures 0,
  // no margin is taken off x.
  EXPECT_EQ(at->x, 300);
  // Just the gap remains: 260 - 14 = 246, counted from the element's top and not from the chart's
  // 300.
  EXPECT_EQ(at->y, 246) << "raised to the element's top, 14 pixels above it";
}

}  // namespace
}  // namespace corvella::windows

namespace corvella::windows {
namespace {

TEST_F(ViewAreaTest, paint_shows_the_overlays_once_follows_them_and_hides_without_a_target) {
  std::vector<std::string> calls;
  std::optional<ToolbarPaintTarget> target;
  auto& neighbours = toolbar_paint_neighbours();
  // Captures the variable by reference, so changing it between paints changes what the next paint
  // sees.
  neighbours.target = [&] { return target; };
  neighbours.show_overlays = [&](HWND, const ToolbarPaintTarget& t) {
    calls.push_back("show " + std::to_string(t.chart_id));
  };
  neighbours.follow_overlays = [&](const ToolbarPaintTarget& t) {
    calls.push_back("follow " + std::to_string(t.chart_id));
  };
  neighbours.hide_overlays = [&] { calls.push_back("hide"); };
  // Starts from the hidden state, which makes the first paint show the overlays instead of
  // following them.
  thread_state().was_hidden = true;

  ToolbarPaintRecord record;
  target = ToolbarPaintTarget{5, {}, RECT{300, 300, 600, 500}, std::nullopt, {}};
  paint_toolbar(record, toolbar_);
  EXPECT_TRUE(record.placed);
  EXPECT_EQ(record.position.x, 300);
  // No element top is given, so the gap counts from the chart's own top: 300 - 14 = 286.
  EXPECT_EQ(record.position.y, 286);
  EXPECT_TRUE(IsWindowVisible(toolbar_));
  EXPECT_EQ(GetTopWindow(nullptr), toolbar_) << "raised without activation";
  // Same target, toolbar already shown: this paint adds "follow 5" and no second "show".
  paint_toolbar(record, toolbar_);

  target->chart = RECT{1300, 920, 1400, 1000};  // under no window of the program
  paint_toolbar(record, toolbar_);
  EXPECT_FALSE(record.placed);
  EXPECT_FALSE(IsWindowVisible(toolbar_));
  // Set again by the hiding, so the next paint with a place would start with a show.
  EXPECT_TRUE(thread_state().was_hidden);
  target.reset();
  // Hiding is not limited to the first time: a paint without a target calls it again although the
  // toolbar is already hidden.
  paint_toolbar(record, toolbar_);
  EXPECT_EQ(calls, (std::vector<std::string>{"show 5", "follow 5", "hide", "hide"}));
  // This fixture does not reset the controller, so the flag is put back by hand.
  thread_state().was_hidden = false;
}

}  // namespace
}  // namespace corvella::windows
