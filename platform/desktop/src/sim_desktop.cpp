// The deterministic desktop: windows, per-thread queues and timers on an injectable clock.
// One mutex guards the state; window procedures always run without it, so they may post, send,
// create and destroy freely.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "desktop/desktop.h"
#include "oleauto/hresult.h"

namespace desktop {

namespace {

constexpr UINT timer_minimum_ms = 10;  // USER_TIMER_MINIMUM

// Makes class names compare without regard to case by raising a to z: `MyClass` and `MYCLASS` give
// one key. Other letters stay as they are. A null name gives the empty key, which register_class
// refuses, so lookups with it find nothing.
std::u16string class_key(LPCWSTR name) {
  std::u16string key;
  if (name == nullptr) return key;
  for (std::size_t i = 0; name[i] != 0; ++i) {
    char16_t c = name[i];
    key += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  }
  return key;
}

}  // namespace

std::uint64_t SteadyClock::now_ms() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Everything the threads share. The mutex is not recursive, so a method holding it must not call
// another method that takes it, nor a window procedure, which may call back into the desktop.
struct SimDesktop::State {
  struct Class {
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
  };
  // `proc` is the window's own copy from its class, so the window goes on working after the class
  // is unregistered, and replacing the procedure of one window leaves the others alone.
  struct Window {
    std::u16string class_name;
    WNDPROC proc = nullptr;
    LONG_PTR user_data = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr;
    DWORD thread = 0;
  };
  // Quitting is a flag and not a message in the deque, which lets next_message hold it back until
  // posted messages and due timers have been handed out.
  struct Queue {
    std::deque<MSG> messages;
    bool quit = false;
    int quit_code = 0;
  };
  // A timer is identified by `hwnd` and `id` together. `due` is a reading of the desktop's clock,
  // not a remaining time.
  struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    std::uint64_t due = 0;
    TIMERPROC proc = nullptr;
    DWORD thread = 0;
  };

  std::mutex mutex;
  // One condition for the queues of all threads, hence notify_all where something arrives: waking
  // a single waiter could pick a thread the message is not for.
  std::condition_variable posted;
  std::map<std::u16string, Class> classes;
  std::map<HWND, Window> windows;
  std::map<DWORD, Queue> queues;
  std::vector<Timer> timers;
  // Handles count up in steps of 0x10 (0x10000, 0x10010 and so on) and are not handed out again,
  // so the handle of a destroyed window does not come to mean a newer one.
  std::uintptr_t next_window = 0x10000;
  UINT_PTR next_timer_id = 1;
  UINT system_dpi = USER_DEFAULT_SCREEN_DPI;
  bool posts_fail = false;
  ATOM next_atom = 0xC000;
};

// When no clock is given, `clock_` points into this very object. Comparing it with `&own_clock_`
// is how other methods tell whether time is driven by hand.
SimDesktop::SimDesktop(Clock* clock)
    : state_(std::make_unique<State>()), clock_(clock ? clock : &own_clock_) {}

// Defined here because `State` is incomplete in the header, and the unique_ptr needs the whole
// type to delete it.
SimDesktop::~SimDesktop() = default;

ATOM SimDesktop::register_class(const WNDCLASSEXW& wc) {
  std::lock_guard lock(state_->mutex);
  auto key = class_key(wc.lpszClassName);
  if (key.empty() || wc.lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (state_->classes.contains(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  state_->classes[key] = {wc.lpfnWndProc, wc.hInstance};
  return state_->next_atom++;
}

BOOL SimDesktop::unregister_class(LPCWSTR class_name) {
  std::lock_guard lock(state_->mutex);
  // Windows of the class may still be alive; they hold what they need themselves.
  if (state_->classes.erase(class_key(class_name)) == 0) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  return TRUE;
}

HWND SimDesktop::create_window(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style,
                               int x, int y, int width, int height, HWND parent, HMENU menu,
                               HINSTANCE instance, LPVOID param) {
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->classes.find(class_key(class_name));
    if (it == state_->classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    hwnd = reinterpret_cast<HWND>(state_->next_window);
    state_->next_window += 0x10;
    State::Window w;
    w.class_name = it->first;
    w.proc = it->second.proc;
    w.instance = instance;
    w.parent = parent;
    w.id = reinterpret_cast<LONG_PTR>(menu);
    w.thread = GetCurrentThreadId();
    // The window must be in the map before WM_NCCREATE goes out, as send_message looks it up
    // there, and the procedure may already store its user data while handling the message.
    state_->windows[hwnd] = w;
  }
  // Lives on this stack frame, so a procedure may use the pointer during the two creation messages
  // but must not keep it.
  CREATESTRUCTW cs;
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
  // Zero refuses creation here, while for WM_CREATE it is -1, so a procedure that answers 0 to
  // everything never gets a window. A refused window goes through destroy_window, and its
  // procedure therefore still sees WM_DESTROY and WM_NCDESTROY.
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

BOOL SimDesktop::destroy_window(HWND hwnd) {
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->windows.find(hwnd);
    if (it == state_->windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (it->second.thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Sent without the lock and while the window is still in the map, so the procedure can read its
  // user data and free what hangs on it.
  send_message(hwnd, WM_DESTROY, 0, 0);
  send_message(hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(state_->mutex);
  state_->windows.erase(hwnd);
  // Timers and queued messages go after the two messages, which also catches those the procedure
  // set or posted while handling them.
  std::erase_if(state_->timers, [&](const State::Timer& t) { return t.hwnd == hwnd; });
  for (auto& [thread, queue] : state_->queues) {
    std::erase_if(queue.messages, [&](const MSG& m) { return m.hwnd == hwnd; });
  }
  return TRUE;
}

bool SimDesktop::is_window(HWND hwnd) {
  std::lock_guard lock(state_->mutex);
  return state_->windows.contains(hwnd);
}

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
      previous = reinterpret_cast<LONG_PTR>(w.proc);
      w.proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_ID:
      previous = w.id;
      w.id = value;
      break;
    // GWLP_HINSTANCE ends up here too: window_long reads it, but it cannot be changed.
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

BOOL SimDesktop::post_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::lock_guard lock(state_->mutex);
  // Checked before the handle, so while posts are set to fail even a bad handle reports
  // ERROR_NOT_ENOUGH_MEMORY.
  if (state_->posts_fail) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // A null window posts to the calling thread's own queue; otherwise the message goes to the
  // thread that created the window, whoever posts it.
  DWORD thread = GetCurrentThreadId();
  if (hwnd != nullptr) {
    auto it = state_->windows.find(hwnd);
    if (it == state_->windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    thread = it->second.thread;
  }
  MSG m;
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wparam;
  m.lParam = lparam;
  // Cut to 32 bits, so message times start again from 0 after about 49.7 days on the clock.
  m.time = static_cast<DWORD>(clock_->now_ms());
  state_->queues[thread].messages.push_back(m);
  state_->posted.notify_all();
  return TRUE;
}

BOOL SimDesktop::post_thread_message(DWORD thread, UINT msg, WPARAM wparam, LPARAM lparam) {
  std::lock_guard lock(state_->mutex);
  if (state_->posts_fail) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (thread == 0) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  MSG m;
  m.message = msg;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = static_cast<DWORD>(clock_->now_ms());
  // The queue is made on first use, so a message may be posted to a thread that has not yet asked
  // for one.
  state_->queues[thread].messages.push_back(m);
  state_->posted.notify_all();
  return TRUE;
}

LRESULT SimDesktop::send_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    auto it = state_->windows.find(hwnd);
    if (it == state_->windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (it->second.thread != GetCurrentThreadId()) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return 0;
    }
    // The procedure is copied out under the lock and called after its release; called inside, its
    // first call back into the desktop would deadlock.
    proc = it->second.proc;
  }
  return proc ? proc(hwnd, msg, wparam, lparam) : 0;
}

void SimDesktop::post_quit(int exit_code) {
  std::lock_guard lock(state_->mutex);
  auto& queue = state_->queues[GetCurrentThreadId()];
  // A second call before the quit is taken replaces the exit code; the quits do not add up.
  queue.quit = true;
  queue.quit_code = exit_code;
  state_->posted.notify_all();
}

// Looks in a fixed order: posted messages, then due timers, then the quit flag. Window and range
// filters apply to the first two, but a quit is handed out whatever the filter. With `remove`
// false nothing changes, so the same call would find the same message again.
bool SimDesktop::next_message(MSG& msg, HWND filter, UINT min, UINT max, bool remove, bool wait) {
  DWORD thread = GetCurrentThreadId();
  auto matches = [&](const MSG& m) {
    if (filter != nullptr && m.hwnd != filter) return false;
    // A range of 0 to 0 means no limit on the message number.
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
  };
  std::unique_lock lock(state_->mutex);
  // After a wait everything is looked at afresh, because the wake-up may have been meant for
  // another thread or have had no cause at all.
  for (;;) {
    auto& queue = state_->queues[thread];
    auto it = std::find_if(queue.messages.begin(), queue.messages.end(), matches);
    if (it != queue.messages.end()) {
      msg = *it;
      if (remove) queue.messages.erase(it);
      return true;
    }
    // Timers are low priority: they answer only when nothing is posted.
    std::uint64_t now = clock_->now_ms();
    State::Timer* due = nullptr;
    std::uint64_t next_due = UINT64_MAX;
    for (auto& t : state_->timers) {
      if (t.thread != thread) continue;
      // Timer messages are not kept in the queue but made up when asked for. The probe puts the
      // message a timer would give through the same filter as posted ones.
      MSG probe{};
      probe.hwnd = t.hwnd;
      probe.message = WM_TIMER;
      if (!matches(probe)) continue;
      // The earliest due timer wins, and of two due at the same time the one set first.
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
      // Counted from now and not from the old due time, so missed periods are dropped. A 10 ms
      // timer due at 10 and taken at 55 fires once and is next due at 65.
      if (remove) due->due = now + due->elapse;
      return true;
    }
    if (queue.quit) {
      msg = MSG{};
      msg.message = WM_QUIT;
      msg.wParam = static_cast<WPARAM>(queue.quit_code);
      if (remove) queue.quit = false;
      return true;
    }
    if (!wait) return false;
    // On the desktop's own clock time stands still during the wait, so a timeout in real
    // milliseconds would mean nothing and a notification must end it. On another clock the wait
    // lasts no longer than until the nearest timer that passes the filter.
    if (next_due != UINT64_MAX && clock_ != &own_clock_) {
      state_->posted.wait_for(lock, std::chrono::milliseconds(next_due > now ? next_due - now : 1));
    } else {
      state_->posted.wait(lock);
    }
  }
}

LRESULT SimDesktop::dispatch(const MSG& msg) {
  // A timer with a callback goes straight to it and not to the window procedure, which also serves
  // timers that have no window.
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
    // The window may have been destroyed between taking the message and dispatching it; the
    // message is then dropped.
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
    // Without a window the given id counts only if it names a windowless timer that exists. With
    // none set yet, asking for id 7 yields 1, and passing 1 next time restarts that timer.
    id = state_->next_timer_id++;
  }
  // Shorter periods are raised: 0 or 3 become 10. A period of 0 would leave the timer due again at
  // once, and pump would not come to an end.
  UINT elapse = std::max(elapse_ms, timer_minimum_ms);
  std::uint64_t due = clock_->now_ms() + elapse;
  for (auto& t : state_->timers) {
    if (t.hwnd == hwnd && t.id == id) {  // setting an existing timer restarts it
      t.elapse = elapse;
      t.due = due;
      t.proc = proc;
      return hwnd != nullptr ? 1 : id;
    }
  }
  state_->timers.push_back({hwnd, id, elapse, due, proc, thread});
  state_->posted.notify_all();
  // Window timers may have the id 0, which as an answer would read as failure, so they answer 1.
  return hwnd != nullptr ? 1 : id;
}

BOOL SimDesktop::kill_timer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(state_->mutex);
  // As timer messages are not stored in the queue, no WM_TIMER of the removed timer is left
  // waiting there.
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
  // Timers fire at most once per pump: their next due time is past the pump's clock reading.
  MSG msg;
  // Peeks first, so that a quit can be left in place for the host's loop. If another thread posts
  // between the peek and the removal, the second call may return a different message; it
  // overwrites `msg`, so what is dispatched is what was removed.
  while (next_message(msg, nullptr, 0, 0, false, false)) {
    if (msg.message == WM_QUIT) break;
    next_message(msg, nullptr, 0, 0, true, false);
    dispatch(msg);
    ++delivered;
  }
  return delivered;
}

std::size_t SimDesktop::queued_messages() {
  std::lock_guard lock(state_->mutex);
  // Counts posted messages; due timers and a pending quit are not among them.
  return state_->queues[GetCurrentThreadId()].messages.size();
}

ManualClock& SimDesktop::clock() {
  // With another clock in use, moving the own one would have no effect on the timers, so this
  // aborts where a test would otherwise go wrong in silence.
  if (clock_ != &own_clock_) {
    std::fprintf(stderr, "SimDesktop::clock: the desktop runs on another clock\n");
    std::abort();
  }
  return own_clock_;
}

int SimDesktop::advance(std::uint64_t ms) {
  // The clock jumps in one step: advance(100) fires a 16 ms timer once, not six times. Tests that
  // count ticks have to advance in smaller steps.
  clock().advance(ms);
  return pump();
}

void SimDesktop::set_system_dpi(UINT dpi) {
  std::lock_guard lock(state_->mutex);
  state_->system_dpi = dpi;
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
// Not owned; null stands for the built-in desktop.
std::atomic<Desktop*> installed{nullptr};

SimDesktop& built_in() {
  // Made on the first call, which the language guards against several threads arriving at once.
  static SimDesktop desktop;
  return desktop;
}
}  // namespace

Desktop& current() {
  Desktop* d = installed.load();
  return d ? *d : built_in();
}

SimDesktop& sim() {
  // An installed SimDesktop passes as well as the built-in one.
  auto* d = dynamic_cast<SimDesktop*>(&current());
  if (d == nullptr) {
    std::fprintf(stderr, "desktop::sim: the installed desktop is not a SimDesktop\n");
    std::abort();
  }
  return *d;
}

void install(Desktop* desktop) {
  installed.store(desktop);
}

}  // namespace desktop

// ---- the Win32 names ----

ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx) {
  if (lpwcx == nullptr) return 0;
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
  return desktop::current().is_window(hWnd) ? TRUE : FALSE;
}
// The default answer has to be nonzero for WM_NCCREATE, where 0 makes creation fail. For WM_CREATE
// 0 means success.
LRESULT DefWindowProcW(HWND, UINT Msg, WPARAM, LPARAM) {
  return Msg == WM_NCCREATE ? TRUE : 0;
}
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  return desktop::current().window_long(hWnd, nIndex);
}
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return desktop::current().set_window_long(hWnd, nIndex, dwNewLong);
}
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId) {
  DWORD thread = desktop::current().window_thread(hWnd);
  // Windows live inside this process, so a known window gives its id and an unknown one 0.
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
  // Takes the quit off the queue, so one PostQuitMessage ends one loop; a nested loop that ends
  // this way has to post it again for the outer one.
  desktop::current().next_message(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true);
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (lpMsg == nullptr) return FALSE;
  // Returns at once, and may answer with a due timer or the quit when nothing is posted.
  return desktop::current().next_message(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax,
                                         (wRemoveMsg & PM_REMOVE) != 0, false)
             ? TRUE
             : FALSE;
}
BOOL TranslateMessage(const MSG*) {
  return FALSE;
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
  // The kernel's thread id, which serves as key for the queues and as owner mark of windows and
  // timers.
  return static_cast<DWORD>(gettid());
}
DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}
ULONGLONG GetTickCount64() {
  // Follows the desktop's clock, so on a manual clock it stands still until a test advances it.
  return desktop::current().now_ms();
}
DWORD GetTickCount() {
  // The low 32 bits, which wrap after about 49.7 days; differences taken in unsigned arithmetic
  // stay right across one wrap.
  return static_cast<DWORD>(desktop::current().now_ms());
}
