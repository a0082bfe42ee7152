// The two windows the toolbar's hook tests need on the simulated desktop: a slide view
// ("mdiClass", 800 × 600 at the origin, shown) and a hidden toolbar window
// ("CorvellaChartToolbar"), both recording the WM_APP+n messages they receive.
#pragma once

#include <vector>

#include <desktop/win32.h>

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

}  // namespace corvella::windows::testing
