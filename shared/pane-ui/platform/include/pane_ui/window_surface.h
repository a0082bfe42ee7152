// What every software-rendered window of the add-in shares: the `WindowSurface` that pairs a
// desktop window with its toolkit window and pixels, the routines that turn the window's
// pointer, wheel, key, character, focus, size and DPI messages into toolkit events, the smooth
// wheel scroll, the key texts, the dirty rectangle, and the frame timer that paces a window's
// frames by the toolkit's own timers.
//
//   case WM_MOUSEMOVE: send_pointer_moved(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), surface); ...
//   case WM_TIMER:     stop_frame_timer(timer, hwnd); smooth_scroll_step(surface); ...
//   after each message: render_surface(surface); invalidate the taken dirty rectangle;
//                       schedule_frame_timer(timer, hwnd, frame_timer_next(...));
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/gdi.h"
#include "desktop/win32.h"

namespace pane_ui {

class UiWindow;

// An instant of the desktop's monotonic clock.
using Instant = std::chrono::nanoseconds;
Instant monotonic_now();

struct SurfaceRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const SurfaceRect&) const = default;
};

struct SmoothScroll {
  std::optional<Instant> last_tick;  // none while idle
  float x = 0;                       // logical pixels
  float y = 0;
  float remaining = 0;  // logical pixels still to scroll
};

struct WindowSurface {
  // width × height pixels, rows top-down; pixels added when it grows are 0x00FFFFFF.
  std::vector<std::uint32_t> pixels;
  std::shared_ptr<UiWindow> window;
  std::uint32_t width = 0;  // physical pixels, as last given to resize_surface
  std::uint32_t height = 0;
  SmoothScroll smooth;
  std::optional<SurfaceRect> dirty;  // physical pixels
};

struct FrameTimer {
  std::optional<Instant> deadline;  // when the armed timer is due; none when not armed
  UINT_PTR id = 1;
};

// max(dpi ÷ 96, 1.0): the scale of every window.
double scale_for_dpi(UINT dpi);
// The scale of `hwnd` by its DPI.
double window_scale(HWND hwnd);

// ---- pointer ----
// A failure to deliver (no toolkit window) throws: the calling handler's fault.
void send_pointer_moved(int x, int y, WindowSurface& surface);
void send_pointer_exited(WindowSurface& surface);
enum class PointerButton { left, right };
// A press: pointer moved, then pressed, at (x, y) ÷ scale. It ends a running smooth scroll.
void send_pointer_pressed(int x, int y, PointerButton button, WindowSurface& surface);
void send_left_release(int x, int y, WindowSurface& surface);
void send_pointer_released(int x, int y, PointerButton button, WindowSurface& surface);

// ---- wheel ----
// 60 logical pixels per notch of 120, in physical pixels at the window's DPI.
float wheel_amount(short delta, UINT dpi);
// Sets the smooth scroll idle, then scrolls amount ÷ scale at once.
void send_scroll_now(int x, int y, float amount, WindowSurface& surface);
// Starts or extends the smooth scroll (same direction adds, the other replaces), then steps.
void start_smooth_scroll(int x, int y, float amount, WindowSurface& surface);
// One frame's share of the running smooth scroll (nothing while idle).
void smooth_scroll_step(WindowSurface& surface);
// The same at a given instant (tests and the routines above).
void smooth_scroll_step(WindowSurface& surface, Instant now);
void start_smooth_scroll(int x, int y, float amount, WindowSurface& surface, Instant now);

// ---- focus and keys ----
void send_focus_in(WindowSurface& surface);
void send_focus_out(WindowSurface& surface);
// The key text of a virtual key, by the calling thread's key state (14.113's table).
std::optional<std::u16string> key_text(UINT virtual_key);
// Key press (or its repeat) or release with a key text; the toolkit's answer is dropped.
void send_key_event(bool down, bool repeat, const std::u16string& text, WindowSurface& surface);
// The modifier keys held: the calling thread's key state at the message being handled.
struct HeldModifiers {
  bool ctrl = false;
  bool alt = false;
};
HeldModifiers held_modifiers();
// Whether a character that comes with these modifiers held is text, the one rule of every window
// and of the composer's input: Windows reports AltGr (the key that types "@", "€" or "ł" on many
// layouts) as Ctrl and Alt held, so a character with both is text; with Ctrl alone it is a
// shortcut's, never typed.
bool modifiers_type_text(HeldModifiers held);
// Whether WM_CHAR's character goes to the toolkit: a scalar value, not a control character, and
// typed with modifiers that type text (`modifiers_type_text`).
bool typed_char_accepted(WPARAM code, HeldModifiers held);
// Key press and release with the character's text; dropped answers.
void send_typed_char(char32_t code_point, WindowSurface& surface);

// ---- size, pixels, painting ----
// Delivers a scale change when it differs (beyond float precision), stores the size, gives the
// toolkit window the size and marks the whole window dirty.
void resize_surface(std::uint32_t width, std::uint32_t height, double scale,
                    WindowSurface& surface);
void resize_from_size_message(LPARAM lparam, HWND hwnd, WindowSurface& surface);
void resize_from_client_rect(HWND hwnd, WindowSurface& surface);
// Renders the toolkit window into the pixels when its scene changed and adds the changed
// rectangle to the dirty one; answers the changed rectangle.
std::optional<SurfaceRect> render_surface(WindowSurface& surface);
// Takes and clears the dirty rectangle, clipped to the surface; none when nothing is left.
std::optional<SurfaceRect> take_dirty_rect(WindowSurface& surface);
// Copies the pixels to the device context (nothing for an empty or mismatched buffer).
void blit_surface(HDC hdc, const WindowSurface& surface);
// WM_PAINT: BeginPaint, blit_surface, EndPaint.
void paint_surface(HWND hwnd, const WindowSurface& surface);

// ---- timers ----
// 0 on success, else 0x80070000 | (GetLastError() & 0xFFFF).
HRESULT kill_window_timer(HWND hwnd, UINT_PTR id);
void stop_frame_timer(FrameTimer& timer, HWND hwnd);
// Arms one desktop timer for `next` (at least 10 ms), keeping an earlier armed deadline; none
// stops the timer.
void schedule_frame_timer(FrameTimer& timer, HWND hwnd,
                          std::optional<std::chrono::nanoseconds> next);

// ---- input messages ----
// What a window procedure keeps between input messages.
struct InputTracking {
  bool leave_armed = false;     // TrackMouseEvent(TME_LEAVE) is armed
  char16_t high_surrogate = 0;  // the first half of a character typed as two WM_CHARs
};
// How the wheel scrolls: the task pane plays whole notches smoothly and scrolls other deltas at
// once; the data sheet and the library window scroll every delta smoothly.
enum class WheelRule { smooth_whole_notches, always_smooth };
// Routes one pointer, wheel, key, character, focus, size or DPI message into the toolkit window
// by the shared rules. Answers the message's result when it was handled (a rejected WM_CHAR is
// handled: it reaches neither the toolkit nor DefWindowProcW), none when it goes on to
// DefWindowProcW (a key without a key text, any other message).
std::optional<LRESULT> route_input_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                                           WindowSurface& surface, InputTracking& tracking,
                                           WheelRule wheel);

// What keeps a window at the 10 ms pace besides the toolkit's animations.
struct FrameDemand {
  bool picking_color = false;     // a screen colour pick follows the pointer
  bool commands_waiting = false;  // the command queue is in use or holds commands
  bool state_in_use = false;
  bool wheel_scrolling = false;  // a smooth scroll plays out
};
// Zero while anything of `demand` holds or the toolkit animates; else the toolkit's time until
// its next timer (none when it has none).
std::optional<std::chrono::nanoseconds> frame_timer_next(const FrameDemand& demand);

// A window's after-event step: unless its state is in use, render what changed and invalidate
// that rectangle (no erase); then re-arm the frame timer for what is still due.
void after_window_event(WindowSurface& surface, FrameTimer& timer, HWND hwnd,
                        const FrameDemand& demand);

// ---- a tool window's procedure ----
// What a tool window that shows one surface (the data sheet, the library window) keeps and
// does on its own; `surface_window_message` answers the messages every such window answers
// alike through it. The task pane's procedure answers them otherwise (pane activity, the right
// button, its parent's DPI) and does not use it.
class SurfaceWindow {
 public:
  SurfaceWindow(WindowSurface& surface, FrameTimer& frame_timer, InputTracking& input)
      : surface(surface), frame_timer(frame_timer), input(input) {}
  virtual ~SurfaceWindow() = default;

  // The input message to route_input_message under the window's guard, then its after-steps;
  // DefWindowProcW when the guard is taken or the message is not the toolkit's.
  virtual LRESULT routed(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  // What follows each handled message: the window's queued work, then a frame.
  virtual LRESULT after_steps(HWND hwnd) = 0;
  // WM_PAINT.
  virtual LRESULT painting(HWND hwnd) = 0;
  // Runs `deliver` under the window's guard unless the guard is taken.
  virtual void if_idle(const std::function<void()>& deliver) = 0;
  // The guard is held (a handler reaches into the toolkit or the host).
  virtual bool in_use() const = 0;

  WindowSurface& surface;
  FrameTimer& frame_timer;
  InputTracking& input;
};
// The input, focus, capture, paint, close, erase, dialog-code and DPI messages and the frame
// timer's tick; none for any other message (the window's own, or DefWindowProcW).
std::optional<LRESULT> surface_window_message(SurfaceWindow& window, HWND hwnd, UINT msg,
                                              WPARAM wparam, LPARAM lparam);

}  // namespace pane_ui
