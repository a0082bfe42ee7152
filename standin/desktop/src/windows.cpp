// The Win32 names for what a window is and where it is: class names and titles, visibility,
// parents and owners, rectangles, moving and showing, enumeration and search, monitors. They
// read the desktop's facts (Desktop::window_facts, child_windows, monitors) and give them the
// platform's rules, so every Desktop answers them alike.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/hooks.h"

namespace {

// Below the range SimDesktop gives its windows, so the two never meet.
const HWND desktop_window_handle = reinterpret_cast<HWND>(std::uintptr_t{0x8010});

// The first monitor in the list counts as the primary one, here and in monitor_for, so the order
// Desktop::monitors returns matters. With no monitors there is no answer, and facts_of leaves the
// desktop window's rectangle as it was.
std::optional<desktop::MonitorFacts> primary_monitor() {
  auto monitors = desktop::current().monitors();
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

// The facts of a window, the desktop window included.
std::optional<desktop::WindowFacts> facts_of(HWND hwnd) {
  if (hwnd == nullptr) return std::nullopt;
  if (hwnd == desktop_window_handle) {
    desktop::WindowFacts facts;
    // Assigned with its length: g++ 12 reports a copy from a bare literal as reading past it.
    facts.class_name.assign(u"#32769", 6);
    facts.style = WS_VISIBLE | WS_CLIPCHILDREN;
    if (auto primary = primary_monitor()) facts.rect = primary->rect;
    facts.dpi_awareness = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
    return facts;
  }
  return desktop::current().window_facts(hwnd);
}

// For calls that must report a bad handle. Walks up the parents use facts_of instead, where
// running out of windows is an ordinary end and leaves the last error alone.
std::optional<desktop::WindowFacts> facts_or_error(HWND hwnd) {
  auto facts = facts_of(hwnd);
  if (!facts) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return facts;
}

// Copies at most size - 1 units, always terminates them, and returns the count without the
// terminator. "#32769" into a buffer of 4 gives "#32" and returns 3.
int copy_text(const std::u16string& text, LPWSTR buffer, int size) {
  // This must come before the subtraction below: a size of 0 would become -1 and, as a size_t, a
  // huge limit.
  if (buffer == nullptr || size <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::size_t count = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(text.data(), count, buffer);
  buffer[count] = 0;
  return static_cast<int>(count);
}

// Folds the ASCII letters only, so accented letters still have to match exactly.
char16_t fold_case(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool equal_ignoring_case(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b,
                            [](char16_t x, char16_t y) { return fold_case(x) == fold_case(y); });
}

// A null name matches every class. A pointer value up to 0xFFFF is a class atom, not an address,
// so it has to be ruled out before the name is read as a string.
bool class_matches(const desktop::WindowFacts& facts, LPCWSTR class_name) {
  if (class_name == nullptr) return true;
  auto value = reinterpret_cast<ULONG_PTR>(class_name);
  if (value <= 0xFFFF) return facts.class_atom == static_cast<ATOM>(value);
  return equal_ignoring_case(facts.class_name, class_name);
}

// Calls the procedure for each window still alive when its turn comes.
BOOL enumerate(const std::vector<HWND>& windows, WNDENUMPROC procedure, LPARAM lparam) {
  // An empty list answers FALSE, just as a callback that stops the enumeration does, so callers
  // cannot tell the two apart by the result.
  if (procedure == nullptr || windows.empty()) return FALSE;
  for (HWND hwnd : windows) {
    // The list is a snapshot, and a callback may destroy windows that come later in it. Checking
    // all of them up front would not catch that.
    if (!desktop::current().is_window(hwnd)) continue;
    if (!procedure(hwnd, lparam)) return FALSE;
  }
  return TRUE;
}

// Puts each child before its own descendants: children A (with a child A1) and B come out as A,
// A1, B.
void collect_descendants(HWND parent, std::vector<HWND>& out) {
  for (HWND child : desktop::current().child_windows(parent, 0)) {
    out.push_back(child);
    collect_descendants(child, out);
  }
}

// The shared area, or 0 when the rectangles only touch. The sides are widened to 64 bits before
// subtracting, since differences and products of LONG coordinates can overflow. {0, 0, 100, 100}
// and {90, 50, 200, 200} share 10 × 50 = 500.
std::int64_t overlap(const RECT& a, const RECT& b) {
  std::int64_t width =
      std::int64_t{std::min(a.right, b.right)} - std::int64_t{std::max(a.left, b.left)};
  std::int64_t height =
      std::int64_t{std::min(a.bottom, b.bottom)} - std::int64_t{std::max(a.top, b.top)};
  return width > 0 && height > 0 ? width * height : 0;
}

// The squared distance between the nearest edges, 0 along an axis where the spans meet or overlap.
// Squares order the same way as distances, so no root is needed. From {0, 0, 10, 10} to {13, 14,
// 20, 20} the gaps are 3 and 4, giving 25.
std::int64_t squared_gap(const RECT& a, const RECT& b) {
  auto gap = [](LONG low_a, LONG high_a, LONG low_b, LONG high_b) {
    return std::max<std::int64_t>({0, std::int64_t{low_b} - high_a, std::int64_t{low_a} - high_b});
  };
  std::int64_t dx = gap(a.left, a.right, b.left, b.right);
  std::int64_t dy = gap(a.top, a.bottom, b.top, b.bottom);
  return dx * dx + dy * dy;
}

// The largest shared area decides and the first monitor wins a tie. The flags matter only when the
// rectangle touches no monitor's area.
HMONITOR monitor_for(RECT rect, DWORD flags) {
  // An empty rectangle stands for its corner point.
  if (rect.right <= rect.left || rect.bottom <= rect.top) {
    // One pixel gives the point an area to share. Both sides are reset even if only one was empty:
    // {5, 5, 5, 50} becomes {5, 5, 6, 6}. Right and bottom edges are exclusive, so a point on a
    // monitor's right edge belongs to its neighbour.
    rect.right = rect.left + 1;
    rect.bottom = rect.top + 1;
  }
  auto monitors = desktop::current().monitors();
  const desktop::MonitorFacts* best = nullptr;
  std::int64_t best_area = 0;
  for (const auto& m : monitors) {
    std::int64_t area = overlap(rect, m.rect);
    if (area > best_area) {
      best = &m;
      best_area = area;
    }
  }
  if (best != nullptr) return best->handle;
  if (monitors.empty() || flags == MONITOR_DEFAULTTONULL) return nullptr;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return monitors.front().handle;
  // Any other flag value ends up here too. The list is known not to be empty by now, so the result
  // can be dereferenced.
  auto nearest = std::ranges::min_element(
      monitors, {}, [&](const desktop::MonitorFacts& m) { return squared_gap(rect, m.rect); });
  return nearest->handle;
}

}  // namespace

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  auto facts = facts_or_error(hWnd);
  return facts ? copy_text(facts->class_name, lpClassName, nMaxCount) : 0;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  auto facts = facts_or_error(hWnd);
  return facts ? copy_text(facts->text, lpString, nMaxCount) : 0;
}

// Counts UTF-16 units without the terminator; a buffer for the whole title needs one more.
int GetWindowTextLengthW(HWND hWnd) {
  auto facts = facts_or_error(hWnd);
  return facts ? static_cast<int>(facts->text.size()) : 0;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  return desktop::current().set_window_text(hWnd, lpString);
}

// One hidden parent hides the window, whatever its own style says. Owners are not looked at. A
// parent that has gone by the time it is looked up makes the answer FALSE.
BOOL IsWindowVisible(HWND hWnd) {
  auto facts = facts_of(hWnd);
  while (facts) {
    if ((facts->style & WS_VISIBLE) == 0) return FALSE;
    if (facts->parent == nullptr) return TRUE;
    facts = facts_of(facts->parent);
  }
  return FALSE;
}

// Starts from the window's parent, so a window is not its own child, and matches at any depth.
BOOL IsChild(HWND hWndParent, HWND hWnd) {
  if (hWndParent == nullptr) return FALSE;
  for (auto facts = facts_of(hWnd); facts && facts->parent != nullptr;
       facts = facts_of(facts->parent)) {
    if (facts->parent == hWndParent) return TRUE;
  }
  return FALSE;
}

// An owner is reported only for a WS_POPUP window without a parent. GA_ROOTOWNER climbs through
// this function and follows the same rule.
HWND GetParent(HWND hWnd) {
  auto facts = facts_or_error(hWnd);
  if (!facts) return nullptr;
  if (facts->parent != nullptr) return facts->parent;
  return (facts->style & WS_POPUP) != 0 ? facts->owner : nullptr;
}

HWND GetAncestor(HWND hwnd, UINT gaFlags) {
  auto facts = facts_or_error(hwnd);
  if (!facts || hwnd == desktop_window_handle) return nullptr;
  switch (gaFlags) {
    case GA_PARENT:
      // Owners play no part here: a window without a parent answers the desktop window, unless it
      // is message-only.
      if (facts->parent != nullptr) return facts->parent;
      return facts->message_only ? nullptr : desktop_window_handle;
    case GA_ROOT:
      while (facts->parent != nullptr) {
        hwnd = facts->parent;
        facts = facts_of(hwnd);
        if (!facts) return nullptr;
      }
      return hwnd;
    case GA_ROOTOWNER:
      // Climbs parents and owners alike. For a button in a popup owned by a frame, GA_ROOT stops
      // at the popup and GA_ROOTOWNER goes on to the frame.
      for (HWND up = GetParent(hwnd); up != nullptr; up = GetParent(hwnd))
        hwnd = up;
      return hwnd;
    default:
      return nullptr;
  }
}

HWND GetDesktopWindow() {
  return desktop_window_handle;
}

BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2) {
  if (lprcDst == nullptr || lprcSrc1 == nullptr || lprcSrc2 == nullptr) return FALSE;
  // Worked out in a local first, so the destination may be one of the sources.
  RECT common{std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
              std::min(lprcSrc1->right, lprcSrc2->right),
              std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
  if (common.left >= common.right || common.top >= common.bottom) {
    *lprcDst = RECT{};
    return FALSE;
  }
  *lprcDst = common;
  return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  auto facts = facts_or_error(hWnd);
  if (!facts || lpRect == nullptr) return FALSE;
  *lpRect = facts->rect;
  return TRUE;
}

// The client area is as large as the whole window, with no border or caption taken off.
// ClientToScreen and ScreenToClient rely on the same rule when they shift by the window's corner
// alone.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  auto facts = facts_or_error(hWnd);
  if (!facts || lpRect == nullptr) return FALSE;
  *lpRect = {0, 0, facts->rect.right - facts->rect.left, facts->rect.bottom - facts->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT* lpPoint) {
  auto facts = facts_or_error(hWnd);
  if (!facts || lpPoint == nullptr) return FALSE;
  lpPoint->x += facts->rect.left;
  lpPoint->y += facts->rect.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* lpPoint) {
  auto facts = facts_or_error(hWnd);
  if (!facts || lpPoint == nullptr) return FALSE;
  lpPoint->x -= facts->rect.left;
  lpPoint->y -= facts->rect.top;
  return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  const BOOL done = desktop::current().set_window_pos(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
  // A location event needs a successful call that left out at least one of the two flags;
  // SWP_NOSIZE alone still raises it. The coordinates are not compared with the old ones. When the
  // call also shows the window, the location event comes first.
  if (done && (uFlags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
    desktop::detail::raise_win_event(EVENT_OBJECT_LOCATIONCHANGE, hWnd);
  if (done && (uFlags & SWP_SHOWWINDOW) != 0)
    desktop::detail::raise_win_event(EVENT_OBJECT_SHOW, hWnd);
  return done;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  // Going through SetWindowPos raises the location event as well. A null insert-after means
  // HWND_TOP, so SWP_NOZORDER is what keeps the window's place in the stack.
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  const BOOL was_visible = desktop::current().show_window(hWnd, nCmdShow);
  // The result tells whether the window was visible before, not whether the call worked, so FALSE
  // does not prove that the window exists. IsWindow is asked before an event names it.
  if (nCmdShow != SW_HIDE && !was_visible && IsWindow(hWnd))
    desktop::detail::raise_win_event(EVENT_OBJECT_SHOW, hWnd);
  return was_visible;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  return enumerate(desktop::current().child_windows(nullptr, 0), lpEnumFunc, lParam);
}

BOOL EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam) {
  // Thread 0 means no thread filter to child_windows, as EnumWindows uses it, so letting it
  // through would enumerate every top-level window.
  if (dwThreadId == 0) return FALSE;
  return enumerate(desktop::current().child_windows(nullptr, dwThreadId), lpfn, lParam);
}

BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (hWndParent == nullptr || hWndParent == desktop_window_handle) {
    return EnumWindows(lpEnumFunc, lParam);
  }
  // The whole tree is gathered before the first callback runs, so windows created during the
  // enumeration are not visited.
  std::vector<HWND> windows;
  collect_descendants(hWndParent, windows);
  return enumerate(windows, lpEnumFunc, lParam);
}

HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
  HWND key = hWndParent == desktop_window_handle ? nullptr : hWndParent;
  // HWND_MESSAGE is a key for the message-only windows rather than a window with facts, so it
  // skips the lookup.
  if (key != nullptr && key != HWND_MESSAGE && !facts_or_error(key)) return nullptr;
  std::vector<HWND> siblings = desktop::current().child_windows(key, 0);
  auto from = siblings.begin();
  // The search starts after this window, which must be a direct child of the same parent. Passing
  // each result back in walks through all the matches.
  if (hWndChildAfter != nullptr) {
    from = std::ranges::find(siblings, hWndChildAfter);
    if (from == siblings.end()) return nullptr;
    ++from;
  }
  for (auto it = from; it != siblings.end(); ++it) {
    auto facts = facts_of(*it);
    if (!facts || !class_matches(*facts, lpszClass)) continue;
    if (lpszWindow != nullptr && !equal_ignoring_case(facts->text, lpszWindow)) continue;
    return *it;
  }
  return nullptr;
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  return FindWindowExW(nullptr, nullptr, lpClassName, lpWindowName);
}

HWND GetTopWindow(HWND hWnd) {
  if (hWnd == desktop_window_handle) hWnd = nullptr;
  if (hWnd != nullptr && !facts_or_error(hWnd)) return nullptr;
  auto children = desktop::current().child_windows(hWnd, 0);
  return children.empty() ? nullptr : children.front();
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  auto facts = facts_or_error(hWnd);
  if (!facts || hWnd == desktop_window_handle) return nullptr;
  // These two need no place among siblings, so they are answered before the list is searched.
  if (uCmd == GW_OWNER) return facts->owner;
  if (uCmd == GW_CHILD) return GetTopWindow(hWnd);
  // A message-only window is listed under HWND_MESSAGE; its null parent would lead to the
  // top-level windows, where it is not found.
  HWND parent = facts->message_only ? HWND_MESSAGE : facts->parent;
  auto siblings = desktop::current().child_windows(parent, 0);
  auto at = std::ranges::find(siblings, hWnd);
  if (at == siblings.end()) return nullptr;
  switch (uCmd) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return std::next(at) == siblings.end() ? nullptr : *std::next(at);
    case GW_HWNDPREV:
      return at == siblings.begin() ? nullptr : *std::prev(at);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
  // A child is placed by its root window's rectangle. GetAncestor answers null for the desktop
  // window, so that handle is looked up directly.
  auto root = facts_of(hwnd == desktop_window_handle ? hwnd : GetAncestor(hwnd, GA_ROOT));
  if (!root) return nullptr;
  return monitor_for(root->rect, dwFlags);
}

HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags) {
  return lprc ? monitor_for(*lprc, dwFlags) : nullptr;
}

HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags) {
  return monitor_for({pt.x, pt.y, pt.x, pt.y}, dwFlags);
}

BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi) {
  // The caller fills in cbSize beforehand; a larger structure that begins with MONITORINFO passes
  // too.
  if (lpmi == nullptr || lpmi->cbSize < sizeof(MONITORINFO)) return FALSE;
  for (const auto& m : desktop::current().monitors()) {
    if (m.handle != hMonitor) continue;
    lpmi->rcMonitor = m.rect;
    lpmi->rcWork = m.work;
    lpmi->dwFlags = m.primary ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
  }
  return FALSE;
}
