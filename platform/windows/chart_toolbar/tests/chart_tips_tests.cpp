// The program's tooltips over our charts: hidden while the pointer is over one or left it less
// than 500 ms ago, or over the slide view with one of our charts selected; the drop shadow near
// the hidden tooltip hidden with it, one further away left.
#include <gtest/gtest.h>

#include <chrono>

#include <desktop/desktop.h>
#include <desktop/input.h>

#include "chart_toolbar/chart_tips.h"
#include "chart_toolbar/controller.h"

namespace corvella::windows {
namespace {

std::chrono::steady_clock::time_point& tips_now() {
  static std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  return now;
}

class ChartTipsTest : public ::testing::Test {
 protected:
  ChartTipsTest() {
    desktop::install(&desk_);
    set_toolbar_clock([] { return tips_now(); });
    for (const char16_t* name : {u"tooltips_class32", u"SysShadow", u"mdiClass", u"Other"}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    view_ = CreateWindowExW(0, u"mdiClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                            nullptr, nullptr, nullptr);
    other_ = CreateWindowExW(0, u"Other", u"", WS_POPUP | WS_VISIBLE, 500, 0, 400, 400, nullptr,
                             nullptr, nullptr, nullptr);
    charts_selected_for_tips = false;
    install_tip_hooks();
  }
  ~ChartTipsTest() override {
    remove_tip_hooks();
    charts_selected_for_tips = false;
    set_toolbar_clock(nullptr);
    desktop::install(nullptr);
  }
  // A tooltip shown at (x, y) with the pointer at `pointer`: whether it stays visible.
  bool tip_stays(POINT pointer) {
    SetCursorPos(pointer.x, pointer.y);
    HWND tip = CreateWindowExW(0, u"tooltips_class32", u"", WS_POPUP, 100, 100, 80, 20, nullptr,
                               nullptr, nullptr, nullptr);
    ShowWindow(tip, SW_SHOWNOACTIVATE);
    const bool stays = IsWindowVisible(tip) != FALSE;
    DestroyWindow(tip);
    return stays;
  }
  desktop::SimDesktop desk_;
  HWND view_ = nullptr;
  HWND other_ = nullptr;
};

TEST_F(ChartTipsTest, tips_are_hidden_over_our_charts_and_just_after_leaving_them) {
  EXPECT_TRUE(tip_stays({600, 50})) << "nothing of ours near";
  note_pointer_over_chart(true);
  EXPECT_FALSE(tip_stays({600, 50}));
  note_pointer_over_chart(false);
  tips_now() += std::chrono::milliseconds(400);
  EXPECT_FALSE(tip_stays({600, 50})) << "left 400 ms ago";
  tips_now() += std::chrono::milliseconds(200);
  EXPECT_TRUE(tip_stays({600, 50})) << "left 600 ms ago";
  EXPECT_TRUE(tip_stays({50, 50})) << "over the slide view, no chart of ours selected";
  charts_selected_for_tips = true;
  EXPECT_FALSE(tip_stays({50, 50})) << "over the slide view with our chart selected";
  EXPECT_TRUE(tip_stays({600, 50})) << "over another window";
}

TEST_F(ChartTipsTest, the_shadow_near_the_hidden_tip_goes_with_it) {
  HWND near_shadow = CreateWindowExW(0, u"SysShadow", u"", WS_POPUP | WS_VISIBLE, 200, 100, 10, 20,
                                     nullptr, nullptr, nullptr, nullptr);  // 20 px right
  HWND far_shadow = CreateWindowExW(0, u"SysShadow", u"", WS_POPUP | WS_VISIBLE, 210, 100, 10, 20,
                                    nullptr, nullptr, nullptr, nullptr);  // 30 px right
  note_pointer_over_chart(true);
  EXPECT_FALSE(tip_stays({600, 50}));
  ASSERT_TRUE(hidden_tip());
  EXPECT_EQ(hidden_tip()->rect.left, 100);
  EXPECT_FALSE(IsWindowVisible(near_shadow));
  EXPECT_TRUE(IsWindowVisible(far_shadow));
}

}  // namespace
}  // namespace corvella::windows
