// A desktop of the test's own with windows that record what they receive.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "desktop/desktop.h"

namespace desktop::testing {

struct Received {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// Every message to the windows of the recording classes, in order.
inline std::vector<Received>& journal() {
  static std::vector<Received> received;
  return received;
}

inline LRESULT CALLBACK recording_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  journal().push_back({hwnd, msg, wparam, lparam});
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class DeskTest : public ::testing::Test {
 protected:
  DeskTest() {
    install(&desk);
    journal().clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = u"Recording";
    RegisterClassExW(&wc);
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = u"RecordingDbl";
    RegisterClassExW(&wc);
  }
  ~DeskTest() override { install(nullptr); }

  HWND top(RECT r, DWORD style = WS_VISIBLE, DWORD ex_style = 0,
           LPCWSTR class_name = u"Recording") {
    return CreateWindowExW(ex_style, class_name, u"", WS_POPUP | style, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  }
  HWND child(HWND parent, RECT r, DWORD style = WS_VISIBLE, LPCWSTR class_name = u"Recording") {
    return CreateWindowExW(0, class_name, u"", WS_CHILD | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  }

  // Pumps and answers what arrived (messages of the given kinds only, when any are named).
  std::vector<Received> pumped(std::vector<UINT> kinds = {}) {
    journal().clear();
    desk.pump();
    return received(kinds);
  }
  std::vector<Received> received(const std::vector<UINT>& kinds) {
    std::vector<Received> out;
    for (const auto& r : journal()) {
      if (kinds.empty() || std::ranges::find(kinds, r.msg) != kinds.end()) out.push_back(r);
    }
    return out;
  }

  SimDesktop desk;
};

}  // namespace desktop::testing
