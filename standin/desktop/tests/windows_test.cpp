// Windows with places on the screen: classes and titles, parents and owners, visibility,
// rectangles, z-order, enumeration and search, monitors and DPI.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/desktop.h"

namespace {

struct Message {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const Message&) const = default;
};

// Every window of the tests records what it is sent into the vector its creation passed.
LRESULT CALLBACK record_message_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* seen = reinterpret_cast<std::vector<Message>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (seen != nullptr && msg != WM_NCCREATE && msg != WM_CREATE) {
    seen->push_back({hwnd, msg, wparam, lparam});
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

std::u16string class_of(HWND hwnd) {
  WCHAR buffer[64];
  int n = GetClassNameW(hwnd, buffer, 64);
  return {buffer, static_cast<std::size_t>(n)};
}

std::u16string title_of(HWND hwnd) {
  std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

RECT rect_of(HWND hwnd) {
  RECT r{-1, -1, -1, -1};
  GetWindowRect(hwnd, &r);
  return r;
}

BOOL CALLBACK collect(HWND hwnd, LPARAM lparam) {
  reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> thread_windows(DWORD thread = GetCurrentThreadId()) {
  std::vector<HWND> found;
  EnumThreadWindows(thread, collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> child_windows(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&found));
  return found;
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk);
    awareness_ = GetThreadDpiAwarenessContext();
    for (LPCWSTR name : {u"CorvellaFrame", u"CorvellaPane"}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.lpfnWndProc = record_message_proc;
      wc.lpszClassName = name;
      atoms_.push_back(RegisterClassExW(&wc));
      ASSERT_NE(atoms_.back(), 0);
    }
  }
  void TearDown() override {
    SetThreadDpiAwarenessContext(awareness_);
    desktop::install(nullptr);
  }

  HWND frame(LPCWSTR title, RECT r, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE,
             HWND owner = nullptr) {
    return CreateWindowExW(0, u"CorvellaFrame", title, style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, owner, nullptr, nullptr, &seen);
  }
  HWND child(HWND parent, RECT r, DWORD style = WS_CHILD | WS_VISIBLE,
             LPCWSTR class_name = u"CorvellaPane") {
    return CreateWindowExW(0, class_name, u"", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, nullptr, &seen);
  }

  desktop::SimDesktop desk;
  std::vector<Message> seen;
  std::vector<ATOM> atoms_;
  DPI_AWARENESS_CONTEXT awareness_ = nullptr;
};

TEST_F(WindowsTest, windows_answer_their_class_as_registered_and_their_title) {
  HWND top = frame(u"Deck.pptx - Program", {0, 0, 100, 100});
  EXPECT_EQ(class_of(top), u"CorvellaFrame");
  EXPECT_EQ(title_of(top), u"Deck.pptx - Program");
  EXPECT_EQ(GetWindowTextLengthW(top), 19);

  // Copies are truncated to the buffer and always terminated.
  WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(GetWindowTextW(top, small, 5), 4);
  EXPECT_EQ(std::u16string(small), u"Deck");
  EXPECT_EQ(GetClassNameW(top, small, 0), 0);

  EXPECT_TRUE(SetWindowTextW(top, u"Other"));
  EXPECT_EQ(title_of(top), u"Other");

  DestroyWindow(top);
  SetLastError(0);
  EXPECT_EQ(GetClassNameW(top, small, 5), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(GetWindowTextLengthW(top), 0);
  EXPECT_FALSE(SetWindowTextW(top, u"x"));
}

TEST_F(WindowsTest, a_window_is_visible_only_when_it_and_all_its_parents_are) {
  struct Case {
    DWORD top_style, middle_style, leaf_style;
    bool visible;
  };
  const DWORD shown = WS_VISIBLE;
  const Case cases[] = {
      {shown, shown, shown, true},
      {0, shown, shown, false},
      {shown, 0, shown, false},
      {shown, shown, 0, false},
  };
  for (const Case& c : cases) {
    HWND top = frame(u"", {0, 0, 100, 100}, WS_OVERLAPPEDWINDOW | c.top_style);
    HWND middle = child(top, {0, 0, 50, 50}, WS_CHILD | c.middle_style);
    HWND leaf = child(middle, {0, 0, 10, 10}, WS_CHILD | c.leaf_style);
    EXPECT_EQ(IsWindowVisible(leaf), c.visible ? TRUE : FALSE);
    DestroyWindow(top);
  }

  // An owner's visibility is not its owned window's.
  HWND owner = frame(u"", {0, 0, 100, 100}, WS_OVERLAPPEDWINDOW);
  HWND owned = frame(u"", {0, 0, 10, 10}, WS_POPUP | WS_VISIBLE, owner);
  EXPECT_TRUE(IsWindowVisible(owned));
  EXPECT_FALSE(IsWindowVisible(nullptr));

  // ShowWindow and SetWindowLongPtrW(GWL_STYLE) both show and hide.
  EXPECT_FALSE(ShowWindow(owner, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(owner));
  EXPECT_TRUE(ShowWindow(owner, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(owner));
  LONG_PTR style = GetWindowLongPtrW(owner, GWL_STYLE);
  SetWindowLongPtrW(owner, GWL_STYLE, style | WS_VISIBLE);
  EXPECT_TRUE(IsWindowVisible(owner));
  DestroyWindow(owner);
}

TEST_F(WindowsTest, child_rectangles_are_relative_to_the_parent_and_move_with_it) {
  HWND top = frame(u"", {100, 50, 900, 650});
  HWND pane = child(top, {10, 20, 310, 220});
  HWND inner = child(pane, {5, 5, 15, 15});
  EXPECT_EQ(rect_of(top), (RECT{100, 50, 900, 650}));
  EXPECT_EQ(rect_of(pane), (RECT{110, 70, 410, 270}));
  EXPECT_EQ(rect_of(inner), (RECT{115, 75, 125, 85}));

  EXPECT_TRUE(MoveWindow(top, -200, 0, 400, 300, TRUE));
  EXPECT_EQ(rect_of(pane), (RECT{-190, 20, 110, 220}));
  EXPECT_TRUE(SetWindowPos(pane, nullptr, 0, 0, 40, 30, SWP_NOMOVE | SWP_NOZORDER));
  EXPECT_EQ(rect_of(pane), (RECT{-190, 20, -150, 50}));

  RECT client{};
  EXPECT_TRUE(GetClientRect(pane, &client));
  EXPECT_EQ(client, (RECT{0, 0, 40, 30}));
  POINT p{1, 2};
  EXPECT_TRUE(ClientToScreen(pane, &p));
  EXPECT_EQ(p, (POINT{-189, 22}));
  EXPECT_TRUE(ScreenToClient(pane, &p));
  EXPECT_EQ(p, (POINT{1, 2}));

  DestroyWindow(top);
  EXPECT_FALSE(GetWindowRect(pane, &client));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowsTest, the_owner_thread_is_told_what_changed_and_other_threads_change_silently) {
  HWND top = frame(u"", {0, 0, 100, 100}, WS_OVERLAPPEDWINDOW);
  seen.clear();
  SetWindowPos(top, nullptr, -5, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SetWindowPos(top, nullptr, 0, 0, 30, 40, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowPos(top, nullptr, -5, 7, 30, 40, SWP_NOZORDER);  // nothing changes
  ShowWindow(top, SW_SHOWNA);
  ShowWindow(top, SW_SHOW);  // already visible
  const std::vector<Message> expected = {
      {top, WM_MOVE, 0, 0x0007FFFB},  // 16-bit x and y, as the platform packs them
      {top, WM_SIZE, 0, 0x0028001E},
      {top, WM_SHOWWINDOW, TRUE, 0},
  };
  EXPECT_EQ(seen, expected);

  seen.clear();
  std::thread([&] {
    EXPECT_TRUE(MoveWindow(top, 1, 2, 3, 4, TRUE));
    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  }).join();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(rect_of(top), (RECT{1, 2, 4, 6}));
  EXPECT_FALSE(IsWindowVisible(top));
  DestroyWindow(top);
}

TEST_F(WindowsTest, thread_windows_are_the_top_level_ones_of_that_thread_newest_first) {
  HWND first = frame(u"first", {0, 0, 10, 10});
  HWND hidden = frame(u"hidden", {0, 0, 10, 10}, WS_OVERLAPPEDWINDOW);
  HWND owned = frame(u"owned", {0, 0, 10, 10}, WS_POPUP, first);
  child(first, {0, 0, 5, 5});
  HWND message_only = CreateWindowExW(0, u"CorvellaPane", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(message_only, nullptr);
  HWND elsewhere = nullptr;
  std::thread([&] {
    elsewhere = frame(u"elsewhere", {0, 0, 10, 10});
    EXPECT_EQ(thread_windows(), (std::vector<HWND>{elsewhere}));
  }).join();

  EXPECT_EQ(thread_windows(), (std::vector<HWND>{owned, hidden, first}));
  std::vector<HWND> all;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
  EXPECT_EQ(all, (std::vector<HWND>{elsewhere, owned, hidden, first}));

  // The walk stops at the first FALSE, and says so.
  int calls = 0;
  EXPECT_FALSE(EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND, LPARAM counter) -> BOOL {
        ++*reinterpret_cast<int*>(counter);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&calls)));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&all)));
  EXPECT_FALSE(EnumThreadWindows(GetCurrentThreadId() + 1000000, collect, 0));

  // Restacking.
  SetWindowPos(owned, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(thread_windows(), (std::vector<HWND>{hidden, first, owned}));
  SetWindowPos(hidden, first, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(thread_windows(), (std::vector<HWND>{first, hidden, owned}));
  SetWindowPos(owned, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(thread_windows(), (std::vector<HWND>{owned, first, hidden}));

  // A window destroyed by the procedure during the walk is not visited.
  struct Walk {
    HWND victim;
    std::vector<HWND> visited;
  } walk{hidden, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM lparam) -> BOOL {
        auto* w = reinterpret_cast<Walk*>(lparam);
        w->visited.push_back(hwnd);
        if (w->victim != nullptr) DestroyWindow(std::exchange(w->victim, nullptr));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  EXPECT_EQ(walk.visited, (std::vector<HWND>{owned, first}));
  DestroyWindow(first);
  DestroyWindow(message_only);
}

TEST_F(WindowsTest, child_windows_are_listed_depth_first_in_creation_order) {
  HWND top = frame(u"", {0, 0, 100, 100});
  HWND a = child(top, {0, 0, 10, 10});
  HWND a1 = child(a, {0, 0, 5, 5});
  HWND b = child(top, {0, 0, 10, 10}, WS_CHILD);
  HWND b1 = child(b, {0, 0, 5, 5});
  HWND a2 = child(a, {0, 0, 5, 5});
  EXPECT_EQ(child_windows(top), (std::vector<HWND>{a, a1, a2, b, b1}));
  EXPECT_EQ(child_windows(b1), std::vector<HWND>{});
  EXPECT_FALSE(EnumChildWindows(b1, collect, 0));
  std::vector<HWND> top_level;
  EnumChildWindows(nullptr, collect, reinterpret_cast<LPARAM>(&top_level));
  EXPECT_EQ(top_level, std::vector<HWND>{top});
  EXPECT_TRUE(IsChild(top, b1));
  EXPECT_FALSE(IsChild(a, b1));
  DestroyWindow(top);
}

TEST_F(WindowsTest, find_window_searches_direct_children_by_class_and_title) {
  HWND top = frame(u"Deck.pptx - Program", {0, 0, 100, 100});
  HWND first = child(top, {0, 0, 10, 10});
  HWND nested = child(first, {0, 0, 5, 5}, WS_CHILD, u"CorvellaFrame");
  HWND second = child(top, {0, 0, 10, 10});
  HWND message_only = CreateWindowExW(0, u"CorvellaPane", u"sink", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, nullptr, nullptr);

  EXPECT_EQ(FindWindowExW(top, nullptr, u"corvellapane", nullptr), first);
  EXPECT_EQ(FindWindowExW(top, first, u"CorvellaPane", nullptr), second);
  EXPECT_EQ(FindWindowExW(top, second, u"CorvellaPane", nullptr), nullptr);
  EXPECT_EQ(FindWindowExW(top, nullptr, u"CorvellaFrame", nullptr), nullptr);  // not a grandchild
  EXPECT_EQ(FindWindowExW(first, nullptr, MAKEINTATOM(atoms_[0]), nullptr), nested);
  EXPECT_EQ(FindWindowExW(top, nested, nullptr, nullptr), nullptr);  // not a child of top
  EXPECT_EQ(FindWindowW(u"CorvellaFrame", u"DECK.PPTX - program"), top);
  EXPECT_EQ(FindWindowW(u"CorvellaFrame", u"Deck.pptx"), nullptr);  // titles match whole
  EXPECT_EQ(FindWindowExW(GetDesktopWindow(), nullptr, nullptr, nullptr), top);
  EXPECT_EQ(FindWindowW(u"CorvellaPane", nullptr), nullptr);  // message-only windows hide
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, u"CorvellaPane", u"sink"), message_only);
  DestroyWindow(top);
  DestroyWindow(message_only);
}

TEST_F(WindowsTest, parents_owners_and_ancestors) {
  HWND owner = frame(u"", {0, 0, 100, 100});
  HWND pane = child(owner, {0, 0, 10, 10});
  HWND leaf = child(pane, {0, 0, 5, 5});
  // Owned through a child window: the owner is that child's top-level window.
  HWND popup = frame(u"", {0, 0, 10, 10}, WS_POPUP, leaf);
  HWND tool = frame(u"", {0, 0, 10, 10}, WS_OVERLAPPED, popup);

  struct Case {
    HWND hwnd;
    HWND parent, ga_parent, ga_root, ga_root_owner;
  };
  const HWND screen = GetDesktopWindow();
  const Case cases[] = {
      {owner, nullptr, screen, owner, owner},
      {leaf, pane, pane, owner, owner},
      {popup, owner, screen, popup, owner},
      {tool, nullptr, screen, tool, tool},  // not a popup: GetParent does not give the owner
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetParent(c.hwnd), c.parent);
    EXPECT_EQ(GetAncestor(c.hwnd, GA_PARENT), c.ga_parent);
    EXPECT_EQ(GetAncestor(c.hwnd, GA_ROOT), c.ga_root);
    EXPECT_EQ(GetAncestor(c.hwnd, GA_ROOTOWNER), c.ga_root_owner);
  }
  EXPECT_TRUE(IsWindow(screen));
  EXPECT_EQ(class_of(screen), u"#32769");
  EXPECT_EQ(rect_of(screen), (RECT{0, 0, 1920, 1080}));

  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"CorvellaPane", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
  EXPECT_EQ(
      CreateWindowExW(0, u"CorvellaPane", u"", WS_CHILD, 0, 0, 1, 1,
                      reinterpret_cast<HWND>(std::uintptr_t{0x1234}), nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(owner);
}

TEST_F(WindowsTest, destroying_a_window_takes_its_owned_windows_and_descendants_along) {
  HWND owner = frame(u"", {0, 0, 100, 100});
  HWND pane = child(owner, {0, 0, 10, 10});
  HWND leaf = child(pane, {0, 0, 5, 5});
  HWND popup = frame(u"", {0, 0, 10, 10}, WS_POPUP, owner);
  seen.clear();
  EXPECT_TRUE(DestroyWindow(owner));
  const std::vector<Message> expected = {
      {popup, WM_DESTROY, 0, 0},  {popup, WM_NCDESTROY, 0, 0}, {owner, WM_DESTROY, 0, 0},
      {pane, WM_DESTROY, 0, 0},   {leaf, WM_DESTROY, 0, 0},    {leaf, WM_NCDESTROY, 0, 0},
      {pane, WM_NCDESTROY, 0, 0}, {owner, WM_NCDESTROY, 0, 0},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(desk.window_count(), 0u);
  EXPECT_TRUE(thread_windows().empty());
}

TEST_F(WindowsTest, a_window_has_its_monitor_dpi_as_its_awareness_lets_it_see) {
  HMONITOR primary = desk.primary_monitor();
  HMONITOR right = desk.add_monitor({1920, 0, 3840, 1080}, 144);

  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HWND aware = frame(u"", {2000, 100, 2400, 400});
  HWND pane = child(aware, {0, 0, 10, 10});
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
  HWND system_aware = frame(u"", {2000, 100, 2400, 400});
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
  HWND unaware = frame(u"", {2000, 100, 2400, 400});
  desk.set_system_dpi(120);

  EXPECT_EQ(MonitorFromWindow(pane, MONITOR_DEFAULTTONULL), right);
  EXPECT_EQ(GetWindowDpiAwarenessContext(pane), DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  EXPECT_EQ(GetDpiForWindow(aware), 144u);
  EXPECT_EQ(GetDpiForWindow(pane), 144u);  // a child window has its top-level window's DPI
  EXPECT_EQ(GetDpiForWindow(system_aware), 120u);
  EXPECT_EQ(GetDpiForWindow(unaware), 96u);

  // Mostly on the primary monitor now.
  MoveWindow(aware, 1700, 100, 400, 300, TRUE);
  EXPECT_EQ(GetDpiForWindow(pane), 96u);
  desk.set_monitor_dpi(primary, 192);
  EXPECT_EQ(GetDpiForWindow(pane), 192u);

  // The monitor's DPI as the calling thread sees it.
  struct Case {
    DPI_AWARENESS_CONTEXT caller;
    UINT dpi;
  };
  for (const Case& c :
       {Case{DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, 144},
        Case{DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, 120}, Case{DPI_AWARENESS_CONTEXT_UNAWARE, 96}}) {
    SetThreadDpiAwarenessContext(c.caller);
    UINT x = 0;
    UINT y = 0;
    EXPECT_EQ(GetDpiForMonitor(right, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
    EXPECT_EQ(x, c.dpi);
    EXPECT_EQ(y, c.dpi);
  }
  UINT x = 0;
  EXPECT_EQ(GetDpiForMonitor(nullptr, MDT_EFFECTIVE_DPI, &x, &x), E_INVALIDARG);

  DestroyWindow(aware);
  EXPECT_EQ(GetDpiForWindow(pane), 0u);
  desk.set_system_dpi(96);
  DestroyWindow(system_aware);
  DestroyWindow(unaware);
}

TEST_F(WindowsTest, monitors_are_found_by_area_then_by_the_flags) {
  HMONITOR primary = desk.primary_monitor();
  HMONITOR right = desk.add_monitor({1920, 0, 3840, 1080}, 144);
  struct Case {
    RECT rect{};
    DWORD flags;
    HMONITOR monitor;
  };
  const Case cases[] = {
      {{1800, 0, 2100, 100}, MONITOR_DEFAULTTONULL, right},    // more area on the right
      {{1800, 0, 1950, 100}, MONITOR_DEFAULTTONULL, primary},  // more area on the primary
      {{5000, 0, 5100, 100}, MONITOR_DEFAULTTONULL, nullptr},  // off every monitor
      {{5000, 0, 5100, 100}, MONITOR_DEFAULTTOPRIMARY, primary},
      {{5000, 0, 5100, 100}, MONITOR_DEFAULTTONEAREST, right},
      {{-300, 0, -100, 100}, MONITOR_DEFAULTTONEAREST, primary},
      {{2000, 10, 2000, 10}, MONITOR_DEFAULTTONULL, right},  // empty: its point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MonitorFromRect(&c.rect, c.flags), c.monitor)
        << c.rect.left << "," << c.rect.top << " flags " << c.flags;
  }
  EXPECT_EQ(MonitorFromPoint({1920, 5}, MONITOR_DEFAULTTONULL), right);
  EXPECT_EQ(MonitorFromPoint({1919, 5}, MONITOR_DEFAULTTONULL), primary);

  MONITORINFO info{};
  info.cbSize = sizeof info;
  EXPECT_TRUE(GetMonitorInfoW(right, &info));
  EXPECT_EQ(info.rcMonitor, (RECT{1920, 0, 3840, 1080}));
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_TRUE(GetMonitorInfoW(primary, &info));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_FALSE(GetMonitorInfoW(nullptr, &info));
}

}  // namespace
