// The deterministic desktop: windows with their places and z-order, monitors, per-thread
// queues (posted and input messages, then WM_PAINT, then hover and timers) and timers on an
// injectable clock. One mutex guards the state (sim_state.h); window procedures always run
// without it, so they may post, send, create, move and destroy freely. Painting and the
// compositor are in sim_paint.cpp, input in sim_input.cpp, the clipboard in clipboard.cpp.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "desktop/composition.h"
#include "desktop/desktop.h"
#include "desktop/hooks.h"
#include "oleauto/hresult.h"
#include "sim_state.h"

namespace desktop {

namespace {

// How long the calling thread's messages held it: the outermost handling's start and the
// longest since the last take.
thread_local int handling_depth = 0;
// Raised when the outermost Handling ends and reset by take_longest_handling. Being per thread, it
// needs no lock.
thread_local std::chrono::nanoseconds longest_handling{0};

// The time the calling thread has waited, runnable, for a processor (the second figure of
// /proc/thread-self/schedstat, in ns; zero where the kernel keeps none). On a loaded machine a
// handling's clock time holds this wait too, which is the machine's, not the message's.
class RunQueueWait {
 public:
  // The path names whichever thread opens it, so each thread needs its own descriptor; the
  // thread_local instance below provides that.
  RunQueueWait() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  ~RunQueueWait() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  RunQueueWait(const RunQueueWait&) = delete;
  RunQueueWait& operator=(const RunQueueWait&) = delete;
  std::chrono::nanoseconds now() const {
    if (fd_ < 0) return {};
    char text[96];
    // Reading at offset 0 each time gets fresh figures without a seek. One byte of the buffer is
    // kept back for the terminator.
    const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
    if (got <= 0) return {};
    text[got] = 0;
    unsigned long long running = 0, waiting = 0;
    // Text such as "1200 350 7" yields 350 ns. Any failure yields zero, so the caller then
    // subtracts nothing.
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return {};
    return std::chrono::nanoseconds{static_cast<std::chrono::nanoseconds::rep>(waiting)};
  }

 private:
  int fd_;
};
thread_local const RunQueueWait thread_run_queue;

// One message's handling on the calling thread, timed when it is the outermost: its clock time
// less what the thread waited for a processor meanwhile.
class Handling {
 public:
  Handling() {
    // Messages sent from inside a procedure only raise the depth; their time counts towards the
    // outermost handling. The wait is read before the clock starts, so that the read itself is not
    // timed.
    if (handling_depth++ == 0) {
      waited_ = thread_run_queue.now();
      began_ = std::chrono::steady_clock::now();
    }
  }
  ~Handling() {
    if (--handling_depth == 0) {
      const auto took = std::chrono::steady_clock::now() - began_;
      // The wait only shortens a hold: one no longer than the longest yet is not read again.
      if (took <= longest_handling) return;
      const auto waited = thread_run_queue.now() - waited_;
      // A 12 ms handling that waited 5 ms counts as 7 ms. The wait is sampled over a slightly
      // wider span than the clock time, so the difference can drop below zero and is floored
      // there.
      longest_handling = std::max(longest_handling, std::max(took - waited, decltype(took){0}));
    }
  }
  Handling(const Handling&) = delete;
  Handling& operator=(const Handling&) = delete;

 private:
  std::chrono::steady_clock::time_point began_;
  std::chrono::nanoseconds waited_{0};
};

constexpr UINT timer_minimum_ms = 10;  // USER_TIMER_MINIMUM

// Makes class names compare without regard to case for a to z; other characters stay as they are.
// "Edit" and "EDIT" share one key, and a null name gives the empty key that register_class
// refuses.
std::u16string class_key(LPCWSTR name) {
  std::u16string key;
  if (name == nullptr) return key;
  for (std::size_t i = 0; name[i] != 0; ++i) {
    char16_t c = name[i];
    key += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  }
  return key;
}

// A class "name" whose value fits in 16 bits is an atom (MAKEINTATOM).
bool is_atom(LPCWSTR name) {
  // Null passes too, as atom 0, so callers that test this first do not read through a null name.
  return reinterpret_cast<ULONG_PTR>(name) <= 0xFFFF;
}

LONG clamp_to_long(std::int64_t value) {
  return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(),
                                                    std::numeric_limits<LONG>::max()));
}

// Negative extents become zero and the far edges are summed in 64 bits. With x = 10 and width = -5
// the right edge is 10; with x = 2147483600 and width = 100 it stops at 2147483647 instead of
// wrapping.
RECT rect_at(int x, int y, int width, int height) {
  return {x, y, clamp_to_long(std::int64_t{x} + std::max(width, 0)),
          clamp_to_long(std::int64_t{y} + std::max(height, 0))};
}

// WM_MOVE and WM_SIZE carry two 16-bit values.
LPARAM pack_words(LONG low, LONG high) {
  // Narrowing to 16 unsigned bits first keeps a negative value's sign bits out of the other half:
  // low -2 and high 3 pack to 0x0003FFFE.
  auto word = [](LONG v) { return static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)); };
  return static_cast<LPARAM>(word(low) | (word(high) << 16));
}

// Further monitors get this value plus the number already present, so the second one is 0x7A001.
constexpr std::uintptr_t first_monitor_handle = 0x7A000;

}  // namespace

std::uint64_t SteadyClock::now_ms() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// An atom is found by scanning the classes, a name through its folded key. The pointer leads into
// the map, so use it only under the lock and before the class is erased.
SimDesktop::State::Class* SimDesktop::State::find_class(LPCWSTR name) {
  if (is_atom(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& [key, c] : classes) {
      if (c.atom == atom) return &c;
    }
    return nullptr;
  }
  auto it = classes.find(class_key(name));
  return it == classes.end() ? nullptr : &it->second;
}

// Climbs parents, not owners. A handle with no window ends the climb and is returned as it is.
HWND SimDesktop::State::root_of(HWND hwnd) {
  while (Window* w = find(hwnd)) {
    if (w->parent == nullptr) return hwnd;
    hwnd = w->parent;
  }
  return hwnd;
}

// Each child's rectangle is relative to its parent, so the offsets add up on the way: a child at
// (10, 20) in a top-level window at (100, 200) is at (110, 220) on the screen.
RECT SimDesktop::State::screen_rect(const Window& w) {
  RECT r = w.rect;
  for (Window* p = find(w.parent); p != nullptr; p = find(p->parent)) {
    r = detail::offset(r, p->rect.left, p->rect.top);
  }
  return r;
}

// One hidden ancestor hides everything below it, though the descendants keep their own WS_VISIBLE
// bit.
bool SimDesktop::State::visible(const Window& w) {
  for (const Window* p = &w; p != nullptr; p = find(p->parent)) {
    if ((p->style & WS_VISIBLE) == 0) return false;
  }
  return !w.message_only;
}

// The window and its descendants, parents before their children.
void SimDesktop::State::collect_tree(HWND hwnd, std::vector<HWND>& out) {
  // Children come in z-order, topmost first. The starting window is the first entry even when it
  // has no children; set_monitor_dpi relies on that.
  out.push_back(hwnd);
  auto it = stacks.find(hwnd);
  if (it == stacks.end()) return;
  for (HWND child : it->second)
    collect_tree(child, out);
}

// HWND_TOP (and the topmost values) to the top, HWND_BOTTOM to the bottom, a sibling: just
// below it. Anything else leaves the order as it is.
void SimDesktop::State::restack(HWND hwnd, HWND insert_after) {
  // The window must already be registered, as `at` throws for an unknown handle.
  auto& stack = stacks[stack_key(windows.at(hwnd))];
  if (insert_after == hwnd) return;
  bool sibling = insert_after != HWND_TOP && insert_after != HWND_BOTTOM &&
                 insert_after != HWND_TOPMOST && insert_after != HWND_NOTOPMOST;
  // Checked before the window is taken out of the stack, so an unknown sibling leaves the order
  // untouched.
  if (sibling && std::find(stack.begin(), stack.end(), insert_after) == stack.end()) return;
  std::erase(stack, hwnd);
  if (insert_after == HWND_BOTTOM) {
    stack.push_back(hwnd);
  } else if (sibling) {
    // The sibling is looked up again because the erase may have shifted it. Moving A below B in
    // [A, B, C] passes through [B, C] and ends as [B, A, C].
    stack.insert(std::find(stack.begin(), stack.end(), insert_after) + 1, hwnd);
  } else {
    stack.insert(stack.begin(), hwnd);
  }
}

// Removes every trace of the handle kept here, so that no timer, queued message, capture or
// clipboard role still refers to a window that is gone. The caller holds the mutex.
void SimDesktop::State::forget(HWND hwnd) {
  auto it = windows.find(hwnd);
  if (it == windows.end()) return;
  // The stack key comes from the window's record, so this has to precede the erase from `windows`.
  auto stack = stacks.find(stack_key(it->second));
  if (stack != stacks.end()) std::erase(stack->second, hwnd);
  stacks.erase(hwnd);
  windows.erase(it);
  for (auto& [handle, w] : windows) {
    // Windows that survive their owner, such as those of another thread, become unowned.
    if (w.owner == hwnd) w.owner = nullptr;
  }
  std::erase_if(timers, [&](const Timer& t) { return t.hwnd == hwnd; });
  for (auto& [thread, queue] : queues) {
    std::erase_if(queue.messages, [&](const Posted& p) { return p.msg.hwnd == hwnd; });
  }
  std::erase_if(dcs, [&](const auto& dc) { return dc.second.hwnd == hwnd; });
  if (capture == hwnd) capture = nullptr;
  if (focus == hwnd) focus = nullptr;
  if (tracking.hwnd == hwnd) tracking = {};
  if (last_press.hwnd == hwnd) last_press = {};
  if (clipboard.owner == hwnd) clipboard.owner = nullptr;
  if (clipboard.open_window == hwnd) clipboard.open_window = nullptr;
}

// Picks the monitor sharing the largest area with the rectangle and, when none overlaps, the
// nearest by squared distance. The result is null only when the monitor list is empty.
HMONITOR SimDesktop::State::monitor_of(const RECT& rect) {
  auto area = [&](const RECT& m) {
    RECT common = detail::intersection(rect, m);
    return std::int64_t{common.right - common.left} * (common.bottom - common.top);
  };
  auto gap = [&](const RECT& m) {
    // Distance between two ranges on one axis: 100..200 and 300..400 are 100 apart, while
    // overlapping ranges give two negative differences and so 0.
    auto axis = [](LONG low_a, LONG high_a, LONG low_b, LONG high_b) {
      return std::max<std::int64_t>(
          {0, std::int64_t{low_b} - high_a, std::int64_t{low_a} - high_b});
    };
    std::int64_t dx = axis(rect.left, rect.right, m.left, m.right);
    std::int64_t dy = axis(rect.top, rect.bottom, m.top, m.bottom);
    return dx * dx + dy * dy;
  };
  const MonitorFacts* best = nullptr;
  for (const auto& m : monitors) {
    // A tie keeps the monitor listed first. An empty rectangle has no area anywhere and falls
    // through to the distance test.
    if (area(m.rect) > 0 && (best == nullptr || area(m.rect) > area(best->rect))) best = &m;
  }
  if (best == nullptr && !monitors.empty()) {
    best = &*std::ranges::min_element(monitors, {},
                                      [&](const MonitorFacts& m) { return gap(m.rect); });
  }
  return best ? best->handle : nullptr;
}

// Lets set_posts_fail make both posting calls fail as if memory had run out. Messages that go
// straight to enqueue are not affected.
bool SimDesktop::State::refuses_post() {
  if (!posts_fail) return false;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return true;
}

// Stamps the message with the cursor position and time at the moment of posting, not of retrieval.
// The time keeps its low 32 bits, so it wraps after about 49.7 days. The caller holds the mutex.
void SimDesktop::State::post(DWORD thread, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                             std::uint64_t now_ms) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = static_cast<DWORD>(now_ms);
  m.pt = cursor_at;
  enqueue(thread, m);
}

void SimDesktop::State::enqueue(DWORD thread, const MSG& msg, const InputEffect& input) {
  // Indexing creates the queue if the thread has none yet, so a message posted early waits there.
  queues[thread].messages.push_back({msg, input});
  // All threads wait on the same condition, so all are woken and each looks through its own queue
  // again.
  posted.notify_all();
}

// Without a clock from the caller the desktop runs on its own manual one. It starts with one
// primary monitor, whose work area is the whole screen.
SimDesktop::SimDesktop(Clock* clock)
    : state_(std::make_unique<State>()), clock_(clock ? clock : &own_clock_) {
  RECT screen{0, 0, 1920, 1080};
  state_->monitors.push_back({reinterpret_cast<HMONITOR>(first_monitor_handle), screen, screen,
                              USER_DEFAULT_SCREEN_DPI, true});
}

SimDesktop::~SimDesktop() {
  // Clipboard memory still held belongs to the desktop and is released with it; entries without
  // data are skipped.
  for (auto& [format, data] : state_->clipboard.data) {
    if (data != nullptr) GlobalFree(data);
  }
}

ATOM SimDesktop::register_class(const WNDCLASSEXW& wc) {
  std::lock_guard lock(state_->mutex);
  // Both the duplicate test and the map use the folded key, while the class record keeps the name
  // as it was spelled.
  auto key = class_key(wc.lpszClassName);
  if (key.empty() || wc.lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (state_->classes.contains(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ATOM atom = state_->next_atom++;
  state_->classes[key] = {wc.lpszClassName, atom,     wc.lpfnWndProc,
                          wc.hInstance,     wc.style, wc.hCursor};
  return atom;
}

BOOL SimDesktop::unregister_class(LPCWSTR class_name) {
  std::lock_guard lock(state_->mutex);
  State::Class* found = state_->find_class(class_name);
  if (found == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The key is rebuilt from the stored name because the argument may be an atom. Windows already
  // created live on, since create_window copied the class's fields into them.
  state_->classes.erase(class_key(found->name.c_str()));
  return TRUE;
}

// Works in two phases: the window is checked and registered under the lock, then WM_NCCREATE and
// WM_CREATE are sent without it. The procedure can therefore already use the handle while it
// handles those messages.
HWND SimDesktop::create_window(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style,
                               int x, int y, int width, int height, HWND parent, HMENU menu,
                               HINSTANCE instance, LPVOID param) {
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    State::Class* window_class = state_->find_class(class_name);
    if (window_class == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    State::Window w;
    // HWND_MESSAGE is a marker and not a window, so the child and parent checks below leave it
    // out.
    w.message_only = parent == HWND_MESSAGE;
    bool child = !w.message_only && (style & WS_CHILD) != 0;
    if (child && parent == nullptr) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    if (!w.message_only && parent != nullptr && state_->find(parent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    hwnd = reinterpret_cast<HWND>(state_->next_window);
    state_->next_window += 0x10;
    w.class_name = window_class->name;
    w.class_atom = window_class->atom;
    w.class_style = window_class->style;
    w.class_cursor = window_class->cursor;
    w.text = window_name ? std::u16string(window_name) : std::u16string();
    w.proc = window_class->proc;
    w.instance = instance;
    w.style = style;
    w.ex_style = ex_style;
    // A child takes its DPI awareness from its parent; any other window takes that of the creating
    // thread.
    if (child) {
      w.parent = parent;
      w.dpi_awareness = state_->find(parent)->dpi_awareness;
    } else {
      // The owner of a window is always a top-level window.
      if (!w.message_only && parent != nullptr) w.owner = state_->root_of(parent);
      w.dpi_awareness = GetThreadDpiAwarenessContext();
    }
    w.id = reinterpret_cast<LONG_PTR>(menu);
    w.thread = GetCurrentThreadId();
    w.rect = rect_at(x, y, width, height);
    state_->resize_surface(w);
    // A window created visible starts out wholly invalid, which is what brings it its first
    // WM_PAINT.
    if ((style & WS_VISIBLE) != 0) state_->add_update(w, detail::everything, true);
    auto& stack = state_->stacks[State::stack_key(w)];
    // A new child goes below its siblings, any other new window on top of its stack.
    if (child) {
      stack.push_back(hwnd);
    } else {
      stack.insert(stack.begin(), hwnd);
    }
    state_->windows[hwnd] = std::move(w);
  }
  // Carries the caller's arguments unaltered, so a negative size shows here though the stored
  // rectangle has it as zero. The struct is on the stack: a procedure must not keep the pointer
  // after the message.
  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  auto lparam = reinterpret_cast<LPARAM>(&cs);
  // Here a zero answer stops the creation, while for WM_CREATE below it is just -1 that does.
  // Either way the half-made window is destroyed through the normal path.
  if (!send_message(hwnd, WM_NCCREATE, 0, lparam)) {
    destroy_window(hwnd);
    return nullptr;
  }
  if (send_message(hwnd, WM_CREATE, 0, lparam) == -1) {
    destroy_window(hwnd);
    return nullptr;
  }
  return hwnd;
}

// Destroys the owned windows first, then the window with its descendants. The lock is released
// around every message, so the state has to be looked up again after each phase.
BOOL SimDesktop::destroy_window(HWND hwnd) {
  std::vector<HWND> owned;
  {
    std::lock_guard lock(state_->mutex);
    State::Window* w = state_->find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Procedures run on their window's own thread, so another thread may not destroy it.
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A procedure that destroys its window again while it is being destroyed changes nothing.
    if (w->destroying) return TRUE;
    // Gathered into a list first, because the recursive calls below change the map being walked.
    // Windows of other threads are left out, as destroying them from here would be refused.
    for (auto& [handle, other] : state_->windows) {
      if (other.owner == hwnd && other.thread == w->thread) owned.push_back(handle);
    }
  }
  for (HWND o : owned)
    destroy_window(o);

  std::vector<HWND> tree;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->find(hwnd) == nullptr) return TRUE;  // an owned window's procedure took it along
    state_->collect_tree(hwnd, tree);
    // The whole tree is marked under the same lock that collected it, so a nested call for any
    // window in it returns early and the messages are not sent twice.
    for (HWND h : tree)
      state_->windows.at(h).destroying = true;
  }
  // WM_DESTROY goes from parents to children, WM_NCDESTROY back from children to parents, so a
  // parent's last message follows those of its children.
  for (HWND h : tree)
    send_message(h, WM_DESTROY, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it)
    send_message(*it, WM_NCDESTROY, 0, 0);
  // A composition target goes with its window.
  for (HWND h : tree)
    detail::forget_composition_target(h);
  std::lock_guard lock(state_->mutex);
  // The records are dropped after both rounds of messages, because send_message must still find
  // each window to reach its procedure.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it)
    state_->forget(*it);
  return TRUE;
}

bool SimDesktop::is_window(HWND hwnd) {
  std::lock_guard lock(state_->mutex);
  return state_->windows.contains(hwnd);
}

// Zero may be a stored value as well as a failure; the last error tells them apart.
LONG_PTR SimDesktop::window_long(HWND hwnd, int index) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(hwnd);
  if (it == state_->windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_USERDATA:
      return it->second.user_data;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(it->second.proc);
    case GWLP_ID:
      return it->second.id;
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(it->second.instance);
    // A child reports its parent, a top-level window its owner.
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(it->second.parent != nullptr ? it->second.parent
                                                                     : it->second.owner);
    case GWL_STYLE:
      return static_cast<LONG_PTR>(it->second.style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(it->second.ex_style);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SimDesktop::set_window_long(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(hwnd);
  if (it == state_->windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto& w = it->second;
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_USERDATA:
      previous = w.user_data;
      w.user_data = value;
      break;
    case GWLP_WNDPROC:
      // send_message and dispatch read the procedure for each message, so a replacement takes
      // effect with the next one. The old value is returned so that the new procedure can chain to
      // it.
      previous = reinterpret_cast<LONG_PTR>(w.proc);
      w.proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_ID:
      previous = w.id;
      w.id = value;
      break;
    case GWL_STYLE:
      previous = static_cast<LONG_PTR>(w.style);
      w.style = static_cast<DWORD>(value);
      break;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(w.ex_style);
      w.ex_style = static_cast<DWORD>(value);
      break;
    case GWLP_HWNDPARENT:
      // A top-level window's owner (a child keeps its parent).
      if ((w.style & WS_CHILD) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      previous = reinterpret_cast<LONG_PTR>(w.owner);
      w.owner = reinterpret_cast<HWND>(value);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return previous;
}

DWORD SimDesktop::window_thread(HWND hwnd) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->windows.find(hwnd);
  return it == state_->windows.end() ? 0 : it->second.thread;
}

// Returns a copy made under the lock, with the rectangle converted to screen coordinates. It stays
// readable after the window changes or goes away, but does not follow it.
std::optional<WindowFacts> SimDesktop::window_facts(HWND hwnd) {
  std::lock_guard lock(state_->mutex);
  State::Window* w = state_->find(hwnd);
  if (w == nullptr) return std::nullopt;
  return WindowFacts{
      w->class_name,    w->class_atom,  w->text,         w->style,  w->ex_style,
      w->parent,        w->owner,       w->message_only, w->thread, state_->screen_rect(*w),
      w->dpi_awareness, w->class_style, w->class_cursor};
}

std::vector<HWND> SimDesktop::child_windows(HWND parent, DWORD thread) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->stacks.find(parent);
  if (it == state_->stacks.end()) return {};
  std::vector<HWND> found;
  for (HWND hwnd : it->second) {
    // Lists direct children alone, topmost first; thread 0 means any thread.
    if (thread == 0 || state_->windows.at(hwnd).thread == thread) found.push_back(hwnd);
  }
  return found;
}

BOOL SimDesktop::set_window_text(HWND hwnd, LPCWSTR text) {
  std::lock_guard lock(state_->mutex);
  State::Window* w = state_->find(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->text = text ? std::u16string(text) : std::u16string();
  return TRUE;
}

// Changes the record under the lock, then tells the procedure what differed. WM_MOVE and WM_SIZE
// are left out when position or size came out the same.
BOOL SimDesktop::set_window_pos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                                UINT flags) {
  RECT before{};
  RECT after{};
  bool own_thread = false;
  {
    std::lock_guard lock(state_->mutex);
    State::Window* w = state_->find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    before = w->rect;
    int left = (flags & SWP_NOMOVE) ? before.left : x;
    int top = (flags & SWP_NOMOVE) ? before.top : y;
    int width = (flags & SWP_NOSIZE) ? before.right - before.left : cx;
    int height = (flags & SWP_NOSIZE) ? before.bottom - before.top : cy;
    w->rect = rect_at(left, top, width, height);
    after = w->rect;
    bool was_visible = (w->style & WS_VISIBLE) != 0;
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    state_->resize_surface(*w);
    // Needs the old rectangle and visibility next to the already updated window to work out what
    // was uncovered, so it follows the changes above.
    state_->invalidate_exposed(*w, before, was_visible);
    if (!(flags & SWP_NOZORDER)) state_->restack(hwnd, insert_after);
    own_thread = w->thread == GetCurrentThreadId();
  }
  // For a window of another thread the change stands, but no message is sent.
  if (!own_thread) return TRUE;
  if (after.left != before.left || after.top != before.top) {
    send_message(hwnd, WM_MOVE, 0, pack_words(after.left, after.top));
  }
  LONG width = after.right - after.left;
  LONG height = after.bottom - after.top;
  // Growing from 300x200 to 320x200 sends WM_SIZE with 0x00C80140: height 200 in the high word,
  // width 320 in the low one.
  if (width != before.right - before.left || height != before.bottom - before.top) {
    constexpr WPARAM size_restored = 0;
    send_message(hwnd, WM_SIZE, size_restored, pack_words(width, height));
  }
  return TRUE;
}

BOOL SimDesktop::show_window(HWND hwnd, int command) {
  bool was_visible = false;
  bool visible = command != SW_HIDE;
  bool own_thread = false;
  {
    std::lock_guard lock(state_->mutex);
    State::Window* w = state_->find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // The return value is the earlier visibility and not success: showing a hidden window returns
    // FALSE.
    was_visible = (w->style & WS_VISIBLE) != 0;
    if (visible) {
      w->style |= WS_VISIBLE;
    } else {
      w->style &= ~WS_VISIBLE;
    }
    // What shows now is invalid: the window and its children that were waiting for it.
    if (visible && !was_visible) {
      std::vector<HWND> tree;
      state_->collect_tree(hwnd, tree);
      for (HWND h : tree)
        state_->add_update(state_->windows.at(h), detail::everything, true);
    }
    own_thread = w->thread == GetCurrentThreadId();
  }
  // Sent when the visibility really changed, and after the lock is released.
  if (own_thread && was_visible != visible) send_message(hwnd, WM_SHOWWINDOW, visible, 0);
  return was_visible ? TRUE : FALSE;
}

std::vector<MonitorFacts> SimDesktop::monitors() {
  std::lock_guard lock(state_->mutex);
  return state_->monitors;
}

BOOL SimDesktop::post_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::lock_guard lock(state_->mutex);
  if (state_->refuses_post()) return FALSE;
  // Without a window the message goes to the calling thread's own queue; otherwise to the thread
  // that created the window.
  DWORD thread = GetCurrentThreadId();
  if (hwnd != nullptr) {
    auto it = state_->windows.find(hwnd);
    if (it == state_->windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    thread = it->second.thread;
  }
  state_->post(thread, hwnd, msg, wparam, lparam, clock_->now_ms());
  return TRUE;
}

BOOL SimDesktop::post_thread_message(DWORD thread, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::lock_guard lock(state_->mutex);
  if (state_->refuses_post()) return FALSE;
  if (thread == 0) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  // Such a message has no window, so dispatch does nothing with it; the receiving loop has to act
  // on it itself.
  state_->post(thread, nullptr, msg, wparam, lparam, clock_->now_ms());
  return TRUE;
}

// Calls the procedure directly and returns its answer, bypassing the queue. The procedure is
// copied under the lock and called after it is released, so it can call back into the desktop. A
// failure returns 0 and sets the last error.
LRESULT SimDesktop::send_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->windows.find(hwnd);
    if (it == state_->windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // There is no handing over to another thread: a send to a window of a different thread is
    // refused.
    if (it->second.thread != GetCurrentThreadId()) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return 0;
    }
    proc = it->second.proc;
  }
  // Starts after the lookup, so time spent waiting for the mutex is not charged to the message.
  const Handling handling;
  return proc ? proc(hwnd, msg, wparam, lparam) : 0;
}

void SimDesktop::post_quit(int exit_code) {
  std::lock_guard lock(state_->mutex);
  auto& queue = state_->queues[GetCurrentThreadId()];
  // A flag rather than a queued message, which lets everything already pending go first. A second
  // call before WM_QUIT is taken replaces the exit code.
  queue.quit = true;
  queue.quit_code = exit_code;
  state_->posted.notify_all();
}

bool SimDesktop::next_message(MSG& msg, HWND filter, UINT min, UINT max, bool remove, bool wait) {
  // With no list of painted windows, WM_PAINT keeps coming back for as long as a window has an
  // invalid area.
  return take_message(msg, filter, min, max, remove, wait, nullptr);
}

// Posted and input messages first, then WM_PAINT, then hover and timers, then WM_QUIT.
bool SimDesktop::take_message(MSG& msg, HWND filter, UINT min, UINT max, bool remove, bool wait,
                              const std::vector<HWND>* painted) {
  DWORD thread = GetCurrentThreadId();
  State::Filter matches{filter, min, max};
  std::unique_lock lock(state_->mutex);
  // Each pass starts again at the top source, with a fresh clock reading, after a wake-up or a
  // swallowed message. The lock is held at the start of every pass.
  for (;;) {
    std::uint64_t now = clock_->now_ms();
    auto& queue = state_->queues[thread];
    auto it =
        std::find_if(queue.messages.begin(), queue.messages.end(),
                     [&](const State::Posted& p) { return matches(p.msg.hwnd, p.msg.message); });
    if (it != queue.messages.end()) {
      msg = it->msg;
      if (!remove) return true;
      // Copied out because the erase on the next line ends the life of the queue entry.
      State::InputEffect input = it->input;
      queue.messages.erase(it);
      state_->take_input(thread, input);
      // The thread's hooks see the message as it leaves the queue; one may swallow it.
      lock.unlock();
      if (!desktop::detail::run_removal_hooks(msg)) {
        lock.lock();
        continue;
      }
      // For a mouse message the window under the cursor gets WM_SETCURSOR first, before the caller
      // sees the message itself. The lock is already released here, as sending needs it.
      if (input.kind != State::InputEffect::Kind::mouse || input.under == nullptr) return true;
      send_message(input.under, WM_SETCURSOR, reinterpret_cast<WPARAM>(input.under),
                   MAKELPARAM(HTCLIENT, static_cast<int>(msg.message)));
      return true;
    }
    // WM_PAINT is not queued but made up from a window's invalid area. Taking it removes nothing:
    // it stops when the area has been validated.
    for (auto& [hwnd, w] : state_->windows) {
      if (w.thread != thread || detail::empty(w.update) || !matches(hwnd, WM_PAINT)) continue;
      if (!state_->visible(w)) continue;
      if (painted != nullptr && std::ranges::find(*painted, hwnd) != painted->end()) continue;
      msg = MSG{};
      msg.hwnd = hwnd;
      msg.message = WM_PAINT;
      msg.time = static_cast<DWORD>(now);
      msg.pt = state_->cursor_at;
      return true;
    }
    // The maximum value stands for nothing to wait for. The hover check and the timer loop lower
    // it to the nearest due time.
    std::uint64_t next_due = UINT64_MAX;
    if (state_->take_hover(msg, thread, now, remove, matches, next_due)) return true;
    // Timers are low priority: they answer only when nothing is posted.
    State::Timer* due = nullptr;
    for (auto& t : state_->timers) {
      if (t.thread != thread || !matches(t.hwnd, WM_TIMER)) continue;
      // The timer that has been due longest answers first; of two equally late ones, the one
      // earlier in the list.
      if (t.due <= now && (due == nullptr || t.due < due->due)) due = &t;
      next_due = std::min(next_due, t.due);
    }
    if (due != nullptr) {
      msg = MSG{};
      msg.hwnd = due->hwnd;
      msg.message = WM_TIMER;
      msg.wParam = due->id;
      msg.lParam = reinterpret_cast<LPARAM>(due->proc);
      msg.time = static_cast<DWORD>(now);
      msg.pt = state_->cursor_at;
      // Counted from now and not from the missed time, so periods missed meanwhile merge into one
      // message: due at 100, period 10 and read at 135, the timer is next due at 145.
      if (remove) due->due = now + due->elapse;
      return true;
    }
    if (queue.quit) {
      msg = MSG{};
      msg.message = WM_QUIT;
      msg.wParam = static_cast<WPARAM>(queue.quit_code);
      // Peeking leaves the flag up; removing WM_QUIT lowers it, so it is delivered once for each
      // request.
      if (remove) queue.quit = false;
      return true;
    }
    if (!wait) return false;
    // The desktop's own clock is moved by advance(), so sleeping real time would bring no timer
    // closer and the thread just waits to be notified. On another clock it sleeps until the
    // nearest due time, 30 ms for now = 100 and due = 130, and at least 1 ms.
    if (next_due != UINT64_MAX && clock_ != &own_clock_) {
      state_->posted.wait_for(lock, std::chrono::milliseconds(next_due > now ? next_due - now : 1));
    } else {
      state_->posted.wait(lock);
    }
  }
}

LRESULT SimDesktop::dispatch(const MSG& msg) {
  const Handling handling;
  // A timer with a callback goes straight to it, whether or not it has a window.
  if (msg.message == WM_TIMER && msg.lParam != 0) {
    auto proc = reinterpret_cast<TIMERPROC>(msg.lParam);
    proc(msg.hwnd, WM_TIMER, msg.wParam, msg.time);
    return 0;
  }
  if (msg.hwnd == nullptr) return 0;
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->windows.find(msg.hwnd);
    // The window may have been destroyed between retrieval and dispatch; the message is then
    // dropped without an error.
    if (it == state_->windows.end()) return 0;
    proc = it->second.proc;
  }
  return proc ? proc(msg.hwnd, msg.message, msg.wParam, msg.lParam) : 0;
}

UINT_PTR SimDesktop::set_timer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  std::lock_guard lock(state_->mutex);
  DWORD thread = GetCurrentThreadId();
  if (hwnd != nullptr) {
    auto it = state_->windows.find(hwnd);
    if (it == state_->windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // The timer belongs to the window's thread, even when another thread sets it.
    thread = it->second.thread;
  } else if (id == 0 ||
             std::none_of(state_->timers.begin(), state_->timers.end(),
                          [&](const State::Timer& t) { return t.hwnd == nullptr && t.id == id; })) {
    // Without a window the given id counts only if it names an existing windowless timer, which is
    // then restarted. Otherwise a new id is handed out, and the caller must use the returned one
    // to stop the timer.
    id = state_->next_timer_id++;
  }
  // Shorter periods are raised to the minimum, so 1 ms becomes 10.
  UINT elapse = std::max(elapse_ms, timer_minimum_ms);
  std::uint64_t due = clock_->now_ms() + elapse;
  for (auto& t : state_->timers) {
    if (t.hwnd == hwnd && t.id == id) {  // setting an existing timer restarts it
      t.elapse = elapse;
      t.due = due;
      t.proc = proc;
      // A window timer may itself have id 0, so success is reported as 1 and not as the id.
      return hwnd != nullptr ? 1 : id;
    }
  }
  state_->timers.push_back({hwnd, id, elapse, due, proc, thread});
  // A thread already asleep in take_message has to work out its waiting time anew.
  state_->posted.notify_all();
  return hwnd != nullptr ? 1 : id;
}

BOOL SimDesktop::kill_timer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(state_->mutex);
  // Window and id must both match. WM_TIMER is made up on demand by take_message, so dropping the
  // record is enough to stop it.
  auto removed = std::erase_if(state_->timers,
                               [&](const State::Timer& t) { return t.hwnd == hwnd && t.id == id; });
  return removed > 0 ? TRUE : FALSE;
}

std::uint64_t SimDesktop::now_ms() {
  return clock_->now_ms();
}

UINT SimDesktop::system_dpi() {
  std::lock_guard lock(state_->mutex);
  return state_->system_dpi;
}

int SimDesktop::pump() {
  int delivered = 0;
  // Timers fire at most once per pump: their next due time is past the pump's clock reading. A
  // window is painted at most once per pump, so a procedure that never validates cannot hold the
  // pump in a loop.
  std::vector<HWND> painted;
  MSG msg{};
  // Looks first and removes afterwards, so that a WM_QUIT ends the pump but stays pending for the
  // thread's own message loop.
  while (take_message(msg, nullptr, 0, 0, false, false, &painted)) {
    if (msg.message == WM_QUIT) break;
    take_message(msg, nullptr, 0, 0, true, false, &painted);
    // From here on this window is passed over for the rest of the pump, even if its area is still
    // invalid.
    if (msg.message == WM_PAINT) painted.push_back(msg.hwnd);
    translate(msg);
    dispatch(msg);
    ++delivered;
  }
  return delivered;
}

std::chrono::nanoseconds run_queue_wait() {
  // A running total for the calling thread; the difference between two calls is what carries
  // meaning.
  return thread_run_queue.now();
}

std::chrono::nanoseconds SimDesktop::take_longest_handling() {
  // Reading resets the figure, so each call covers the time since the previous one on this thread.
  return std::exchange(longest_handling, std::chrono::nanoseconds{0});
}

std::size_t SimDesktop::queued_messages() {
  std::lock_guard lock(state_->mutex);
  // Counts queued entries alone: pending paints, due timers and a quit request are not included.
  return state_->queues[GetCurrentThreadId()].messages.size();
}

ManualClock& SimDesktop::clock() {
  // On a clock supplied by the caller, moving the built-in one would have no effect, so asking for
  // it ends the program with a message.
  if (clock_ != &own_clock_) {
    std::fprintf(stderr, "SimDesktop::clock: the desktop runs on another clock\n");
    std::abort();
  }
  return own_clock_;
}

// Moves the time in one jump and then pumps on the calling thread. A 10 ms timer fires once for
// advance(50); five calls of advance(10) make it fire five times. Returns the number of messages
// delivered.
int SimDesktop::advance(std::uint64_t ms) {
  clock().advance(ms);
  return pump();
}

void SimDesktop::set_system_dpi(UINT dpi) {
  std::lock_guard lock(state_->mutex);
  state_->system_dpi = dpi;
}

HMONITOR SimDesktop::primary_monitor() {
  std::lock_guard lock(state_->mutex);
  // The constructor adds the primary monitor before any other, so it is at the front.
  return state_->monitors.front().handle;
}

HMONITOR SimDesktop::add_monitor(RECT rect, UINT dpi) {
  std::lock_guard lock(state_->mutex);
  auto handle = reinterpret_cast<HMONITOR>(first_monitor_handle + state_->monitors.size());
  state_->monitors.push_back({handle, rect, rect, dpi, false});
  return handle;
}

void SimDesktop::set_monitor_rect(HMONITOR monitor, RECT rect) {
  std::lock_guard lock(state_->mutex);
  auto found = std::ranges::find(state_->monitors, monitor, &MonitorFacts::handle);
  if (found == state_->monitors.end()) return;
  found->rect = rect;
  found->work = rect;
}

// Stores the new DPI and notifies the calling thread's per-monitor aware top-level windows on that
// monitor. The affected windows are listed under the lock and messaged after it is released.
// Nothing is resized here: applying the suggested rectangle is up to the procedure.
void SimDesktop::set_monitor_dpi(HMONITOR monitor, UINT dpi) {
  struct Change {
    HWND top;
    RECT suggested{};
    std::vector<HWND> descendants;  // per-monitor v2 only
  };
  std::vector<Change> changes;
  {
    std::lock_guard lock(state_->mutex);
    auto found = std::ranges::find(state_->monitors, monitor, &MonitorFacts::handle);
    if (found == state_->monitors.end() || found->dpi == dpi) return;
    UINT old_dpi = found->dpi;
    found->dpi = dpi;
    DWORD thread = GetCurrentThreadId();
    for (HWND top : state_->stacks[nullptr]) {
      const State::Window& w = state_->windows.at(top);
      bool v1 = w.dpi_awareness == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE;
      bool v2 = w.dpi_awareness == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
      if (w.thread != thread || !(v1 || v2) || state_->monitor_of(w.rect) != monitor) continue;
      auto scaled = [&](LONG extent) {
        // Adding half the divisor rounds to the nearest pixel, and 64 bits hold the product. An
        // extent of 103 going from 96 to 120 DPI gives (12360 + 48) / 96 = 129.
        return static_cast<LONG>((std::int64_t{extent} * dpi + old_dpi / 2) / old_dpi);
      };
      // The suggestion keeps the top left corner and scales width and height.
      Change change{top,
                    {w.rect.left, w.rect.top, w.rect.left + scaled(w.rect.right - w.rect.left),
                     w.rect.top + scaled(w.rect.bottom - w.rect.top)},
                    {}};
      if (v2) {
        state_->collect_tree(top, change.descendants);
        // The first entry is the top-level window itself, which gets WM_DPICHANGED instead of the
        // child messages.
        change.descendants.erase(change.descendants.begin());
      }
      changes.push_back(std::move(change));
    }
  }
  for (auto& change : changes) {
    for (HWND child : change.descendants)
      send_message(child, WM_DPICHANGED_BEFOREPARENT, 0, 0);
    // Descendants hear before and after their top-level window. The rectangle lives in `changes`,
    // so the pointer holds for the duration of the send.
    send_message(change.top, WM_DPICHANGED,
                 MAKEWPARAM(static_cast<int>(dpi), static_cast<int>(dpi)),
                 reinterpret_cast<LPARAM>(&change.suggested));
    for (HWND child : change.descendants) {
      // The procedures that ran meanwhile may have destroyed this child.
      if (is_window(child)) send_message(child, WM_DPICHANGED_AFTERPARENT, 0, 0);
    }
  }
}

std::size_t SimDesktop::window_count() {
  std::lock_guard lock(state_->mutex);
  return state_->windows.size();
}

void SimDesktop::set_posts_fail(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->posts_fail = fail;
}

namespace {
// Null selects the built-in desktop.
std::atomic<Desktop*> installed{nullptr};

SimDesktop& built_in() {
  // Created on first use, so a program that installs its own desktop beforehand need not build
  // this one.
  static SimDesktop desktop;
  return desktop;
}
}  // namespace

Desktop& current() {
  Desktop* d = installed.load();
  return d ? *d : built_in();
}

SimDesktop& sim() {
  // The simulation's extra controls exist on SimDesktop alone, so any other installed desktop ends
  // the program here.
  auto* d = dynamic_cast<SimDesktop*>(&current());
  if (d == nullptr) {
    std::fprintf(stderr, "desktop::sim: the installed desktop is not a SimDesktop\n");
    std::abort();
  }
  return *d;
}

void install(Desktop* desktop) {
  // Stores the bare pointer without taking ownership: the desktop must outlive its installation,
  // and null brings the built-in one back.
  installed.store(desktop);
}

}  // namespace desktop

// ---- the Win32 names ----

ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx) {
  if (lpwcx == nullptr) return 0;
  if (lpwcx->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return desktop::current().register_class(*lpwcx);
}
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  return desktop::current().unregister_class(lpClassName);
}
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                     int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam) {
  return desktop::current().create_window(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y,
                                          nWidth, nHeight, hWndParent, hMenu, hInstance, lpParam);
}
BOOL DestroyWindow(HWND hWnd) {
  return desktop::current().destroy_window(hWnd);
}
BOOL IsWindow(HWND hWnd) {
  // The desktop window's handle is accepted directly, without asking the installed desktop.
  return hWnd == GetDesktopWindow() || desktop::current().is_window(hWnd) ? TRUE : FALSE;
}
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto& desk = desktop::current();
  switch (Msg) {
    case WM_NCCREATE:
      // A zero answer would make create_window give up on the window.
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // Beginning and ending a paint validates the window, so an unhandled WM_PAINT does not come
      // back forever.
      if (desk.begin_paint(hWnd, paint) != nullptr) desk.end_paint(hWnd, paint);
      return 0;
    }
    case WM_CLOSE:
      desk.destroy_window(hWnd);
      return 0;
    case WM_CANCELMODE:
      if (desk.capture() == hWnd) desk.release_capture();
      return 0;
    case WM_SETCURSOR: {
      auto facts = desk.window_facts(hWnd);
      if (!facts) return FALSE;
      // The parent is asked first and may settle the cursor. If it also ends up here the question
      // climbs on to the topmost ancestor.
      if (facts->parent != nullptr && desk.send_message(facts->parent, Msg, wParam, lParam)) {
        return TRUE;
      }
      // The low word says which part of the window was hit; the class cursor applies to the client
      // area alone.
      if (LOWORD(static_cast<DWORD_PTR>(lParam)) != HTCLIENT || facts->class_cursor == nullptr) {
        return FALSE;
      }
      desk.set_cursor(facts->class_cursor);
      return TRUE;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      auto facts = desk.window_facts(hWnd);
      if (!facts || facts->parent == nullptr) return 0;
      // An unhandled wheel message passes from parent to parent until one handles it; at a
      // top-level window it ends with 0.
      return desk.send_message(facts->parent, Msg, wParam, lParam);
    }
    default:
      return 0;
  }
}
ULONG_PTR GetClassLongPtrW(HWND hWnd, int nIndex) {
  auto facts = desktop::current().window_facts(hWnd);
  if (!facts) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (nIndex) {
    case GCL_STYLE:
      return facts->class_style;
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(facts->class_cursor);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  return desktop::current().window_long(hWnd, nIndex);
}
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return desktop::current().set_window_long(hWnd, nIndex, dwNewLong);
}
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId) {
  DWORD thread = desktop::current().window_thread(hWnd);
  // All windows belong to this process, so a known window gives its own id and an unknown one 0.
  if (lpdwProcessId) *lpdwProcessId = thread ? GetCurrentProcessId() : 0;
  return thread;
}
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return desktop::current().post_message(hWnd, Msg, wParam, lParam);
}
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return desktop::current().post_thread_message(idThread, Msg, wParam, lParam);
}
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return desktop::current().send_message(hWnd, Msg, wParam, lParam);
}
void PostQuitMessage(int nExitCode) {
  desktop::current().post_quit(nExitCode);
}
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr) return -1;
  desktop::current().next_message(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true);
  // Blocks until a message matches the filter; WM_QUIT alone makes the result FALSE and so ends a
  // usual message loop.
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (lpMsg == nullptr) return FALSE;
  return desktop::current().next_message(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax,
                                         (wRemoveMsg & PM_REMOVE) != 0, false)
             ? TRUE
             : FALSE;
}
BOOL TranslateMessage(const MSG* lpMsg) {
  return lpMsg && desktop::current().translate(*lpMsg) ? TRUE : FALSE;
}
LRESULT DispatchMessageW(const MSG* lpMsg) {
  return lpMsg ? desktop::current().dispatch(*lpMsg) : 0;
}
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  return desktop::current().set_timer(hWnd, nIDEvent, uElapse, lpTimerFunc);
}
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  return desktop::current().kill_timer(hWnd, uIDEvent);
}
DWORD GetCurrentThreadId() {
  // The kernel's thread id identifies both a window's owning thread and its message queue, so all
  // comparisons of threads rest on this value.
  return static_cast<DWORD>(gettid());
}
DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}
ULONGLONG GetTickCount64() {
  return desktop::current().now_ms();
}
DWORD GetTickCount() {
  // Keeps the low 32 bits, so the count wraps after about 49.7 days; GetTickCount64 does not.
  return static_cast<DWORD>(desktop::current().now_ms());
}
