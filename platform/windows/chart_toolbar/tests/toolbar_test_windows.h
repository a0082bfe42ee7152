// The two windows the toolbar's hook tests need on the simulated desktop: a slide view
// ("mdiClass", 800 × 600 at the origin, shown) and a hidden toolbar window
// ("CorvellaChartToolbar"), both recording the WM_APP+n messages they receive.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include <desktop/desktop.h>
#include <desktop/win32.h>

#include "chart_toolbar/controller.h"

namespace corvella::windows::testing {

inline std::vector<UINT>& toolbar_posts() {
  static std::vector<UINT> posts;
  return posts;
}

inline LRESULT CALLBACK toolbar_posts_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg >= WM_APP && msg <= WM_APP + 9) toolbar_posts().push_back(msg);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

struct ToolbarTestWindows {
  HWND view = nullptr;
  HWND toolbar = nullptr;
};

// Registers the two classes and makes the windows; the recorded messages start empty.
inline ToolbarTestWindows make_toolbar_test_windows() {
  toolbar_posts().clear();
  for (const char16_t* name : {u"mdiClass", u"CorvellaChartToolbar"}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = toolbar_posts_proc;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
  }
  ToolbarTestWindows made;
  made.view = CreateWindowExW(0, u"mdiClass", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                              nullptr, nullptr, nullptr);
  made.toolbar = CreateWindowExW(WS_EX_LAYERED, u"CorvellaChartToolbar", u"", WS_POPUP, 0, 0, 1, 1,
                                 nullptr, nullptr, nullptr, nullptr);
  return made;
}

// A test on the simulated desktop with the two windows, the toolbar window the thread's and the
// controller fresh; all undone afterwards.
class ToolbarWindowsTest : public ::testing::Test {
 protected:
  ToolbarWindowsTest() {
    desktop::install(&desk_);
    const ToolbarTestWindows windows = make_toolbar_test_windows();
    view_ = windows.view;
    toolbar_ = windows.toolbar;
    toolbar_window() = toolbar_;
    thread_state() = ToolbarController{};
  }
  ~ToolbarWindowsTest() override {
    toolbar_window() = nullptr;
    thread_state() = ToolbarController{};
    desktop::install(nullptr);
  }
  desktop::SimDesktop desk_;
  HWND view_ = nullptr;
  HWND toolbar_ = nullptr;
};

}  // namespace corvella::windows::testing
