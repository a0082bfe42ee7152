// The desktop: the process's window manager as one object. `Desktop` is the interface the Win32
// stand-in calls (win32.h) forward to; `SimDesktop` is the deterministic implementation used by
// tests and by the host program: its clock is injectable and its queues are pumped by the test
// or by the host's loop.
//
//   desktop::SimDesktop& desk = desktop::sim();     // the process's desktop
//   PostMessageW(hwnd, WM_APP + 1, 0, 0);           // from any thread
//   desk.pump();                                    // on the UI thread: delivers what is due
//   desk.clock().advance(16);  desk.pump();         // timers fire on the manual clock
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/dpi.h"
#include "desktop/win32.h"

namespace desktop {

// Milliseconds since an arbitrary start.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now_ms() const = 0;
};

// A clock that only moves when told to (the default for SimDesktop).
class ManualClock final : public Clock {
 public:
  std::uint64_t now_ms() const override { return now_; }
  void advance(std::uint64_t ms) { now_ += ms; }
  void set(std::uint64_t ms) { now_ = ms; }

 private:
  std::uint64_t now_ = 0;
};

// The monotonic system clock (for the host program's real loop).
class SteadyClock final : public Clock {
 public:
  std::uint64_t now_ms() const override;
};

// What the window manager holds of one window.
struct WindowFacts {
  std::u16string class_name;  // as registered
  ATOM class_atom = 0;
  std::u16string text;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;  // a child window's parent
  HWND owner = nullptr;   // an owned top-level window's owner
  bool message_only = false;
  DWORD thread = 0;
  RECT rect{};  // on the screen
  DPI_AWARENESS_CONTEXT dpi_awareness = nullptr;
};

struct MonitorFacts {
  HMONITOR handle = nullptr;
  RECT rect{};
  RECT work{};
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  bool primary = false;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual ATOM register_class(const WNDCLASSEXW& wc) = 0;
  virtual BOOL unregister_class(LPCWSTR class_name) = 0;
  virtual HWND create_window(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style,
                             int x, int y, int width, int height, HWND parent, HMENU menu,
                             HINSTANCE instance, LPVOID param) = 0;
  virtual BOOL destroy_window(HWND hwnd) = 0;
  virtual bool is_window(HWND hwnd) = 0;
  virtual LONG_PTR window_long(HWND hwnd, int index) = 0;
  virtual LONG_PTR set_window_long(HWND hwnd, int index, LONG_PTR value) = 0;
  virtual DWORD window_thread(HWND hwnd) = 0;

  // Nothing for a handle that is not a window.
  virtual std::optional<WindowFacts> window_facts(HWND hwnd) = 0;
  // The direct children of `parent` in z-order, topmost first (null: the top-level windows,
  // HWND_MESSAGE: the message-only ones), only those of `thread` unless it is 0.
  virtual std::vector<HWND> child_windows(HWND parent, DWORD thread) = 0;
  virtual BOOL set_window_text(HWND hwnd, LPCWSTR text) = 0;
  virtual BOOL set_window_pos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                              UINT flags) = 0;
  // Answers whether the window was visible before.
  virtual BOOL show_window(HWND hwnd, int command) = 0;
  // The primary monitor first.
  virtual std::vector<MonitorFacts> monitors() = 0;

  virtual BOOL post_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  virtual BOOL post_thread_message(DWORD thread, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  virtual LRESULT send_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  virtual void post_quit(int exit_code) = 0;
  // remove: take the message off the queue; wait: block until one arrives.
  virtual bool next_message(MSG& msg, HWND filter, UINT min, UINT max, bool remove, bool wait) = 0;
  virtual LRESULT dispatch(const MSG& msg) = 0;

  virtual UINT_PTR set_timer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) = 0;
  virtual BOOL kill_timer(HWND hwnd, UINT_PTR id) = 0;

  virtual std::uint64_t now_ms() = 0;
  virtual UINT system_dpi() = 0;
};

class SimDesktop final : public Desktop {
 public:
  // Uses its own ManualClock unless given a clock (which must outlive the desktop).
  explicit SimDesktop(Clock* clock = nullptr);
  ~SimDesktop() override;

  ATOM register_class(const WNDCLASSEXW& wc) override;
  BOOL unregister_class(LPCWSTR class_name) override;
  HWND create_window(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) override;
  BOOL destroy_window(HWND hwnd) override;
  bool is_window(HWND hwnd) override;
  LONG_PTR window_long(HWND hwnd, int index) override;
  LONG_PTR set_window_long(HWND hwnd, int index, LONG_PTR value) override;
  DWORD window_thread(HWND hwnd) override;

  std::optional<WindowFacts> window_facts(HWND hwnd) override;
  std::vector<HWND> child_windows(HWND parent, DWORD thread) override;
  BOOL set_window_text(HWND hwnd, LPCWSTR text) override;
  BOOL set_window_pos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy,
                      UINT flags) override;
  BOOL show_window(HWND hwnd, int command) override;
  std::vector<MonitorFacts> monitors() override;

  BOOL post_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  BOOL post_thread_message(DWORD thread, UINT msg, WPARAM wparam, LPARAM lparam) override;
  LRESULT send_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  void post_quit(int exit_code) override;
  bool next_message(MSG& msg, HWND filter, UINT min, UINT max, bool remove, bool wait) override;
  LRESULT dispatch(const MSG& msg) override;

  UINT_PTR set_timer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) override;
  BOOL kill_timer(HWND hwnd, UINT_PTR id) override;

  std::uint64_t now_ms() override;
  UINT system_dpi() override;

  // ---- for tests and the host loop ----

  // Delivers every message queued for the calling thread and every timer due on the clock, in
  // order, and answers how many were dispatched. Messages posted while pumping are delivered in
  // the same call; a WM_QUIT stays queued for the loop.
  int pump();
  // Messages waiting in the calling thread's queue.
  std::size_t queued_messages();
  // The manual clock (fails when the desktop was given another clock).
  ManualClock& clock();
  // Advances the manual clock and pumps.
  int advance(std::uint64_t ms);
  void set_system_dpi(UINT dpi);
  // The desktop starts with one primary monitor, (0, 0)-(1920, 1080) at 96 DPI. Monitors added
  // here come after it; their work area is the whole monitor.
  HMONITOR primary_monitor();
  HMONITOR add_monitor(RECT rect, UINT dpi);
  // A changed monitor DPI is what per-monitor aware windows on it answer from then on (no
  // WM_DPICHANGED is sent).
  void set_monitor_dpi(HMONITOR monitor, UINT dpi);
  // Windows alive (for leak checks).
  std::size_t window_count();
  // Posts fail while set (to test what callers do when the queue refuses a message).
  void set_posts_fail(bool fail);

 private:
  struct State;
  std::unique_ptr<State> state_;
  ManualClock own_clock_;
  Clock* clock_;
};

// The process's desktop: a SimDesktop made on first use, or the one installed.
Desktop& current();
// The process's desktop as a SimDesktop (fails when another desktop is installed).
SimDesktop& sim();
// Makes `desktop` the process's desktop (null returns to the built-in SimDesktop). The caller
// keeps it alive while installed.
void install(Desktop* desktop);

}  // namespace desktop
