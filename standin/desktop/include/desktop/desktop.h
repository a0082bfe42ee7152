// The desktop: the process's window manager as one object. `Desktop` is the interface the Win32
// stand-in calls (win32.h) forward to; `SimDesktop` is the deterministic implementation used by
// tests and by the host program: its clock is injectable and its queues are pumped by the test
// or by the host's loop.
//
//   desktop::SimDesktop& desk = desktop::sim();     // the process's desktop
//   PostMessageW(hwnd, WM_APP + 1, 0, 0);           // from any thread
//   desk.pump();                                    // on the UI thread: delivers what is due
//   desk.clock().advance(16);  desk.pump();         // timers fire on the manual clock
//   desk.click({120, 40});  desk.pump();             // injected input, routed as the platform does
//   desktop::write_png(desk.compose({0, 0, 400, 300}), "screen.png");
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/clipboard.h"
#include "desktop/dpi.h"
#include "desktop/gdi.h"
#include "desktop/image.h"
#include "desktop/input.h"
#include "desktop/layered.h"
#include "desktop/win32.h"

namespace desktop {

struct BitmapPixels;  // picture.h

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
  UINT class_style = 0;  // CS_* of the window's class
  HCURSOR class_cursor = nullptr;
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
  virtual bool translate(const MSG& msg) = 0;

  // ---- painting (gdi.h) ----
  virtual BOOL invalidate(HWND hwnd, const RECT* rect, bool erase) = 0;
  virtual BOOL validate(HWND hwnd, const RECT* rect) = 0;
  // The update rectangle, nothing when there is none (or no such window).
  virtual std::optional<RECT> update_rect(HWND hwnd) = 0;
  virtual HDC begin_paint(HWND hwnd, PAINTSTRUCT& paint) = 0;
  virtual BOOL end_paint(HWND hwnd, const PAINTSTRUCT& paint) = 0;
  virtual HDC get_dc(HWND hwnd) = 0;
  virtual int release_dc(HWND hwnd, HDC dc) = 0;
  virtual int set_dib_bits(HDC dc, int x_dest, int y_dest, DWORD width, DWORD height, int x_src,
                           int y_src, UINT start_scan, UINT lines, const void* bits,
                           const BITMAPINFO& info) = 0;
  virtual COLORREF get_pixel(HDC dc, int x, int y) = 0;

  // ---- input (input.h) ----
  virtual HWND set_capture(HWND hwnd) = 0;
  virtual BOOL release_capture() = 0;
  virtual HWND capture() = 0;
  virtual HWND set_focus(HWND hwnd) = 0;
  virtual HWND focus() = 0;
  virtual BOOL enable_window(HWND hwnd, bool enable) = 0;
  virtual HWND window_from_point(POINT point) = 0;
  virtual BOOL track_mouse_event(TRACKMOUSEEVENT& track) = 0;
  virtual HCURSOR set_cursor(HCURSOR cursor) = 0;
  virtual HCURSOR cursor() = 0;
  virtual POINT cursor_pos() = 0;
  virtual void set_cursor_pos(POINT point) = 0;
  virtual SHORT key_state(int vk) = 0;
  virtual SHORT async_key_state(int vk) = 0;
  virtual void keyboard_state(BYTE* state) = 0;
  virtual void set_keyboard_state(const BYTE* state) = 0;
  virtual UINT double_click_time() = 0;
  virtual void set_double_click_time(UINT ms) = 0;

  // ---- clipboard (clipboard.h) ----
  virtual BOOL open_clipboard(HWND owner) = 0;
  virtual BOOL close_clipboard() = 0;
  virtual BOOL empty_clipboard() = 0;
  virtual HANDLE set_clipboard_data(UINT format, HANDLE data) = 0;
  virtual HANDLE clipboard_data(UINT format) = 0;
  // The formats on the clipboard in the order they were set.
  virtual std::vector<UINT> clipboard_formats() = 0;
  virtual UINT register_clipboard_format(LPCWSTR name) = 0;
  virtual std::u16string clipboard_format_name(UINT format) = 0;
  virtual HWND clipboard_owner() = 0;
  virtual HWND open_clipboard_window() = 0;
  virtual DWORD clipboard_sequence() = 0;
};

enum class MouseButton { left, right, middle };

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
  bool translate(const MSG& msg) override;

  BOOL invalidate(HWND hwnd, const RECT* rect, bool erase) override;
  BOOL validate(HWND hwnd, const RECT* rect) override;
  std::optional<RECT> update_rect(HWND hwnd) override;
  HDC begin_paint(HWND hwnd, PAINTSTRUCT& paint) override;
  BOOL end_paint(HWND hwnd, const PAINTSTRUCT& paint) override;
  HDC get_dc(HWND hwnd) override;
  int release_dc(HWND hwnd, HDC dc) override;
  int set_dib_bits(HDC dc, int x_dest, int y_dest, DWORD width, DWORD height, int x_src, int y_src,
                   UINT start_scan, UINT lines, const void* bits, const BITMAPINFO& info) override;
  COLORREF get_pixel(HDC dc, int x, int y) override;

  HWND set_capture(HWND hwnd) override;
  BOOL release_capture() override;
  HWND capture() override;
  HWND set_focus(HWND hwnd) override;
  HWND focus() override;
  BOOL enable_window(HWND hwnd, bool enable) override;
  HWND window_from_point(POINT point) override;
  BOOL track_mouse_event(TRACKMOUSEEVENT& track) override;
  HCURSOR set_cursor(HCURSOR cursor) override;
  HCURSOR cursor() override;
  POINT cursor_pos() override;
  void set_cursor_pos(POINT point) override;
  SHORT key_state(int vk) override;
  SHORT async_key_state(int vk) override;
  void keyboard_state(BYTE* state) override;
  void set_keyboard_state(const BYTE* state) override;
  UINT double_click_time() override;
  void set_double_click_time(UINT ms) override;

  BOOL open_clipboard(HWND owner) override;
  BOOL close_clipboard() override;
  BOOL empty_clipboard() override;
  HANDLE set_clipboard_data(UINT format, HANDLE data) override;
  HANDLE clipboard_data(UINT format) override;
  std::vector<UINT> clipboard_formats() override;
  UINT register_clipboard_format(LPCWSTR name) override;
  std::u16string clipboard_format_name(UINT format) override;
  HWND clipboard_owner() override;
  HWND open_clipboard_window() override;
  DWORD clipboard_sequence() override;

  // ---- injected input (see input.h for where it goes) ----

  // Each moves the cursor to the screen point and posts the message(s); the answer is the window
  // posted to, null when the input went nowhere. Message times are the clock's reading.
  HWND mouse_move(POINT screen);
  HWND mouse_button(POINT screen, MouseButton button, bool down);
  // A press and a release at the point.
  HWND click(POINT screen, MouseButton button = MouseButton::left);
  // WM_MOUSEWHEEL (WM_MOUSEHWHEEL when horizontal), delta in units of WHEEL_DELTA (120) a notch.
  HWND wheel(POINT screen, int delta, bool horizontal = false);
  // A key press (again while down: a repeat) or release to the focus window. VK_SHIFT,
  // VK_CONTROL and VK_MENU stand for their left keys.
  HWND key(UINT vk, bool down);
  // WM_CHAR for each UTF-16 unit (a pair for a character beyond the BMP) to the focus window.
  HWND type_text(std::u16string_view text);
  HWND type_text(std::string_view utf8);

  // ---- the screen ----

  // The visible windows drawn bottom to top into the area of the screen (a child clipped to its
  // parents; a layered window blended by its alpha, any other opaque) over the screen colour.
  Image compose(RECT area);
  // The bounding rectangle of the monitors.
  Image compose();
  // What the window's surface holds (nothing for a handle that is not a window).
  std::optional<Image> window_image(HWND hwnd);
  // The colour under every window (premultiplied, opaque black unless set).
  void set_screen_color(std::uint32_t pixel);
  // The system cursor's IDC_* id of the current cursor (0: none or not a system cursor).
  WORD cursor_id();

  // Makes the clipboard look open in another program (OpenClipboard fails) while set.
  void hold_clipboard(bool held);
  // Makes `holder` (a window another program owns, say) hold the clipboard open until the clock
  // has advanced `ms` further: OpenClipboard fails and GetOpenClipboardWindow answers `holder`.
  void hold_clipboard_for(HWND holder, std::uint64_t ms);
  // Lets `ms` pass as a thread waiting for messages would: the manual clock advances (no message
  // is dispatched), another clock is slept on.
  void idle(std::uint64_t ms);

  // ---- for tests and the host loop ----

  // Delivers every message queued for the calling thread (translated as by TranslateMessage),
  // WM_PAINT for each window that needs it (once per window and call) and every timer due on the
  // clock, in order, and answers how many were dispatched. Messages posted while pumping are
  // delivered in the same call; a WM_QUIT stays queued for the loop.
  int pump();
  // Messages waiting in the calling thread's queue.
  std::size_t queued_messages();
  // The longest one message (or timer) held the calling thread since the last take: a window
  // procedure's or timer procedure's run, timed from its outermost call (a message sent from
  // within one counts in it), whether the message was dispatched or sent; zero when none ran.
  // The time the thread waited meanwhile for a processor other programs held is not counted
  // (the kernel's own figure of it); a wait of its own, for a lock, a file or a sleep, is.
  std::chrono::nanoseconds take_longest_handling();
  // The manual clock (fails when the desktop was given another clock).
  ManualClock& clock();
  // Advances the manual clock and pumps.
  int advance(std::uint64_t ms);
  void set_system_dpi(UINT dpi);
  // The desktop starts with one primary monitor, (0, 0)-(1920, 1080) at 96 DPI. Monitors added
  // here come after it; their work area is the whole monitor.
  HMONITOR primary_monitor();
  HMONITOR add_monitor(RECT rect, UINT dpi);
  // The monitor's resolution changed (a display set to a larger scale gives more pixels): its
  // rectangle and its work area become `rect`. Windows stay where they are.
  void set_monitor_rect(HMONITOR monitor, RECT rect);
  // A changed monitor DPI is what per-monitor aware windows on it answer from then on. The
  // calling thread's per-monitor aware top-level windows on that monitor get WM_DPICHANGED (the
  // new DPI in both words of wParam, lParam a suggested RECT scaled about the top-left corner);
  // under a per-monitor v2 one, every descendant first gets WM_DPICHANGED_BEFOREPARENT and
  // afterwards WM_DPICHANGED_AFTERPARENT (parents before children).
  void set_monitor_dpi(HMONITOR monitor, UINT dpi);
  // Windows alive (for leak checks).
  std::size_t window_count();
  // Posts fail while set (to test what callers do when the queue refuses a message).
  void set_posts_fail(bool fail);
  // SetLayeredWindowAttributes (the colour key; alpha is not kept).
  BOOL set_layered_attributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
  // ---- layered windows (layered.h) ----

  // What one UpdateLayeredWindowIndirect call asked for and whether it was done.
  struct LayeredUpdate {
    HWND hwnd = nullptr;
    std::optional<POINT> position;
    SIZE size{};
    std::optional<RECT> dirty;
    bool done = false;
  };
  // Makes the next `count` UpdateLayeredWindowIndirect calls fail with `error` as the last error
  // (with `dirty_only`, only calls with a dirty rectangle fail and count).
  void fail_layered_updates(std::uint32_t count, DWORD error, bool dirty_only = false);
  // The calls made since the last take, oldest first.
  std::vector<LayeredUpdate> take_layered_updates();
  // Writes the DIB's pixels from `source` on into the layered window's surface over `area`
  // (window coordinates), clipped to the window and to the DIB; false for no such window.
  bool write_layered_pixels(HWND hwnd, const BitmapPixels& dib, POINT source, RECT area);
  // Notes one call (done or refused); answers the error of an injected failure, 0 for none.
  DWORD note_layered_update(const LayeredUpdate& update);

  // Runs `draw` on the surface of the DC's window with the DC's clip (client coordinates) under
  // the desktop's lock; false for a handle that is no window DC.
  bool draw_on_dc(HDC dc, const std::function<void(Image& surface, const RECT& clip)>& draw);

  struct State;

 private:
  // The calling thread's windows at the point that answer WM_NCHITTEST with HTTRANSPARENT.
  std::vector<HWND> pass_through_at(POINT point);
  bool take_message(MSG& msg, HWND filter, UINT min, UINT max, bool remove, bool wait,
                    const std::vector<HWND>* painted);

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

// The time the calling thread has waited, runnable, for a processor other threads held, since it
// began (the kernel's own figure; zero where it keeps none). A thread's hold of its clock time
// less what this grew meanwhile is the hold of its own code, whatever the machine's load.
std::chrono::nanoseconds run_queue_wait();

}  // namespace desktop
