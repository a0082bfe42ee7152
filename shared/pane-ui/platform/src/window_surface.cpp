// The window surface routines: desktop messages into toolkit events, the smooth scroll, the
// dirty rectangle, painting and the frame timer.
#include "pane_ui/window_surface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "desktop/dpi.h"
#include "desktop/input.h"
#include "oleauto/hresult.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/typed_keys.h"
#include "pane_ui/ui_window.h"

namespace pane_ui {

namespace {

using namespace std::chrono_literals;

// The time a new scroll is taken to have run already, so that its first step moves at once.
constexpr Instant smooth_first_step = 16ms;
// After this long about 37% (1/e) of the scroll is still to come.
constexpr double smooth_time_constant = 0.045;  // seconds
constexpr auto frame_floor = 10ms;
constexpr std::uint64_t longest_timer_ms = 2'147'483'647;

// For routines that can't work without a toolkit window. The key and character senders test the
// pointer themselves and drop the event instead.
UiWindow& toolkit_window(WindowSurface& surface) {
  if (!surface.window) throw std::logic_error("the surface has no toolkit window");
  return *surface.window;
}

// Messages carry physical pixels and the toolkit takes logical ones: x = 150 at scale 1.5 becomes
// 100.
QPointF logical(int x, int y, const UiWindow& window) {
  return QPointF(x / window.scale(), y / window.scale());
}

Qt::MouseButton qt_button(PointerButton button) {
  return button == PointerButton::right ? Qt::RightButton : Qt::LeftButton;
}

// The step is in logical pixels and goes to the point of the latest wheel message, not to where
// the pointer is now.
void deliver_scroll(WindowSurface& surface, float step) {
  UiWindow& window = toolkit_window(surface);
  window.wheel(QPointF(surface.smooth.x, surface.smooth.y), QPointF(0, step));
}

// Drops what is left of a wheel scroll still playing out.
void end_smooth_scroll(SmoothScroll& smooth) {
  // An empty last_tick is what marks the scroll as not running; smooth_scroll_step and
  // after_window_event both go by it.
  smooth.last_tick.reset();
  smooth.remaining = 0;
}

}  // namespace

// Scroll steps and timer deadlines both read this clock, so their instants can be compared.
Instant monotonic_now() {
  return std::chrono::milliseconds(GetTickCount64());
}

double scale_for_dpi(UINT dpi) {
  // 144 dpi gives 1.5; 72 dpi would give 0.75 and is raised to 1.
  return std::max(dpi / 96.0, 1.0);
}

double window_scale(HWND hwnd) {
  return scale_for_dpi(GetDpiForWindow(hwnd));
}

// ---- pointer ----

void send_pointer_moved(int x, int y, WindowSurface& surface) {
  UiWindow& window = toolkit_window(surface);
  window.mouse_move(logical(x, y, window));
}

void send_pointer_exited(WindowSurface& surface) {
  toolkit_window(surface).mouse_leave();
}

void send_pointer_pressed(int x, int y, PointerButton button, WindowSurface& surface) {
  UiWindow& window = toolkit_window(surface);
  // A press ends a wheel scroll still playing out: what is left of it would otherwise arrive
  // after whatever the press does (a jump to the end would be taken back up by the rest).
  end_smooth_scroll(surface.smooth);
  // The move comes first so that the toolkit has the pointer at the pressed point even when no
  // WM_MOUSEMOVE led there.
  window.mouse_move(logical(x, y, window));
  window.mouse_press(logical(x, y, window), qt_button(button));
}

void send_left_release(int x, int y, WindowSurface& surface) {
  send_pointer_released(x, y, PointerButton::left, surface);
}

void send_pointer_released(int x, int y, PointerButton button, WindowSurface& surface) {
  UiWindow& window = toolkit_window(surface);
  window.mouse_release(logical(x, y, window), qt_button(button));
}

// ---- wheel ----

float wheel_amount(short delta, UINT dpi) {
  // Physical pixels, 60 logical ones to a notch of 120: a delta of -120 at 144 dpi gives -60 * 1.5
  // = -90. The senders divide by the window's scale again.
  return static_cast<float>(scale_for_dpi(dpi) * (delta / 120.0 * 60.0));
}

void send_scroll_now(int x, int y, float amount, WindowSurface& surface) {
  UiWindow& window = toolkit_window(surface);
  // The rest of a running smooth scroll is dropped, not added: only this amount is delivered, in
  // one event.
  end_smooth_scroll(surface.smooth);
  const QPointF at = logical(x, y, window);
  window.wheel(at, QPointF(0, amount / window.scale()));
}

void start_smooth_scroll(int x, int y, float amount, WindowSurface& surface) {
  start_smooth_scroll(x, y, amount, surface, monotonic_now());
}

// Starts a scroll or extends the running one, then takes the first step at once. For an amount of
// 60 at scale 1, the first step counts 16 ms: exp(-0.016 / 0.045) is about 0.70, so 42 pixels are
// left and 18 are delivered.
void start_smooth_scroll(int x, int y, float amount, WindowSurface& surface, Instant now) {
  const UiWindow& window = toolkit_window(surface);
  const auto scale = static_cast<float>(window.scale());
  SmoothScroll& smooth = surface.smooth;
  float d = amount / scale;
  // A NaN on either side never counts as the same direction.
  const bool same_direction = !std::isnan(d) && !std::isnan(smooth.remaining) &&
                              std::copysign(1.0f, smooth.remaining) == std::copysign(1.0f, d);
  // A second notch the same way adds to what is left (42 + 60 = 102). A notch the other way
  // replaces it, so the view turns round at once.
  if (smooth.last_tick && same_direction) d += smooth.remaining;
  // Dating the last tick back gives the step below a time to work with; with no time passed it
  // would hardly move.
  smooth.last_tick = now - smooth_first_step;
  smooth.x = static_cast<float>(x / scale);
  smooth.y = static_cast<float>(y / scale);
  smooth.remaining = d;
  smooth_scroll_step(surface, now);
}

void smooth_scroll_step(WindowSurface& surface) {
  smooth_scroll_step(surface, monotonic_now());
}

// Delivers the part of the scroll that is due at `now`. What is left shrinks exponentially with
// the time passed, so the pace doesn't depend on how often the timer ticks.
void smooth_scroll_step(WindowSurface& surface, Instant now) {
  SmoothScroll& smooth = surface.smooth;
  if (!smooth.last_tick) return;
  const float scale = static_cast<float>(toolkit_window(surface).scale());
  // An instant before the last tick counts as no time passed; a negative time would make the
  // remainder grow.
  const double dt = now < *smooth.last_tick
                        ? 0.0
                        : std::chrono::duration<double>(now - *smooth.last_tick).count();
  const double k = std::exp(-dt / smooth_time_constant);
  // Whole physical pixels, rounded towards zero.
  const float left = std::trunc(static_cast<float>(smooth.remaining * k * scale)) / scale;
  // The step is the difference to the rounded remainder, so rounding loses nothing and the steps
  // add up to the full amount.
  const float step = smooth.remaining - left;
  // Once less than one physical pixel would be left, the remainder is 0: this step takes all of it
  // and the scroll ends.
  smooth.last_tick = left == 0.0f ? std::nullopt : std::optional<Instant>(now);
  smooth.remaining = left;
  // Delivery comes last, with the new state already stored, so a handler that starts or ends a
  // scroll isn't overwritten here.
  if (step != 0.0f) deliver_scroll(surface, step);
}

// ---- focus and keys ----

void send_focus_in(WindowSurface& surface) {
  toolkit_window(surface).focus(true);
}

void send_focus_out(WindowSurface& surface) {
  toolkit_window(surface).focus(false);
}

// The text a key event carries, or none when the key isn't to be sent as one. The keys named in
// the switch answer whatever modifiers are held; letters and "/" answer only as Ctrl shortcuts.
std::optional<std::u16string> key_text(UINT virtual_key) {
  switch (virtual_key) {
    case VK_BACK:
      return u"\u0008";
    case VK_TAB:
      return u"\u0009";
    case VK_RETURN:
      return u"\u000A";
    case VK_SHIFT:
      return u"\u0010";
    case VK_CONTROL:
      return u"\u0011";
    case VK_MENU:
      return u"\u0012";
    case VK_ESCAPE:
      return u"\u001B";
    case VK_END:
      return u"\uF72B";
    case VK_HOME:
      return u"\uF729";
    case VK_PRIOR:
      return u"\uF72C";
    case VK_NEXT:
      return u"\uF72D";
    case VK_LEFT:
      return u"\uF702";
    case VK_UP:
      return u"\uF700";
    case VK_RIGHT:
      return u"\uF703";
    case VK_DOWN:
      return u"\uF701";
    case VK_DELETE:
      return u"\u007F";
    case VK_INSERT:
      return u"\uF727";
    case VK_F2:
      return u"\uF705";
    default:
      break;
  }
  // A key is a shortcut's only with Ctrl alone: with Ctrl and Alt (AltGr) it types a character,
  // which comes as WM_CHAR (Hungarian AltGr+V is "@", not a paste).
  if (modifiers_type_text(held_modifiers())) return std::nullopt;
  // Virtual-key codes of letters are the ASCII capitals. The result is lower case with or without
  // Shift, so a handler must look at Shift separately.
  if (virtual_key >= 'A' && virtual_key <= 'Z') {
    return std::u16string(1, static_cast<char16_t>(virtual_key - 'A' + 'a'));
  }
  // Ctrl with the key that types "/" in the current Shift state: what the key types without
  // Ctrl decides.
  BYTE state[256] = {};
  if (!GetKeyboardState(state)) return std::nullopt;
  // With Ctrl left down in this copy, ToUnicode would answer for the Ctrl combination and not for
  // the plain key. Shift stays as it is, since some layouts need it for "/".
  state[VK_CONTROL] = 0;
  state[VK_LCONTROL] = 0;
  state[VK_RCONTROL] = 0;
  WCHAR typed[4] = {};
  // The last argument asks ToUnicode to leave the keyboard state alone, so the query doesn't
  // disturb a dead key waiting for its letter.
  const int count =
      ToUnicode(virtual_key, MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC), state, typed, 4, 4);
  // A dead key gives a negative count and a ligature more than 1; neither is "/".
  if (count == 1 && !QChar::isSurrogate(typed[0]) && typed[0] == u'/') return u"/";
  return std::nullopt;
}

void send_key_event(bool down, bool repeat, const std::u16string& text, WindowSurface& surface) {
  if (!surface.window) return;
  // A release is never passed on as a repeat, whatever the caller says.
  surface.window->key(down, down && repeat, QString::fromStdU16String(text));
}

HeldModifiers held_modifiers() {
  // The high bit means the key is down. GetKeyState follows the messages taken from the queue, so
  // the answer fits the message being handled.
  return {.ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0,
          .alt = (GetKeyState(VK_MENU) & 0x8000) != 0};
}

// No modifier, or Alt alone: text. Ctrl alone: a shortcut. Ctrl with Alt, which is how AltGr
// arrives: text.
bool modifiers_type_text(HeldModifiers held) {
  return !held.ctrl || held.alt;
}

// The same rule for modifiers that come as the toolkit's flags, so both routes agree on what is a
// shortcut.
bool TypedKeys::types_text(int modifiers) const {
  const Qt::KeyboardModifiers held(modifiers);
  return modifiers_type_text(
      {.ctrl = held.testFlag(Qt::ControlModifier), .alt = held.testFlag(Qt::AltModifier)});
}

namespace {

bool one_line_break(QChar c) {
  return c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029);
}

}  // namespace

// Each line break becomes one space, and "\r\n" counts as one break: "a\r\nb" becomes "a b", while
// "a\n\nb" gets two spaces.
QString TypedKeys::one_line(const QString& text) const {
  QString out;
  out.reserve(text.size());
  for (qsizetype at = 0; at < text.size(); ++at) {
    const QChar c = text[at];
    if (one_line_break(c)) {
      if (c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') ++at;
      out += u' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Rewrites the input's text without line breaks and answers whether it changed anything. The caret
// keeps its place in the text: in "ab\r\ncd" a caret at 4 has "ab\r\n" before it, which becomes
// "ab ", so it moves to 3.
bool TypedKeys::keep_one_line(QObject* input) const {
  if (input == nullptr) return false;
  const QString text = input->property("text").toString();
  // Text without a break is not set again, so a call that follows the rewrite ends here.
  if (std::none_of(text.begin(), text.end(), one_line_break)) return false;
  const qsizetype caret =
      std::clamp<qsizetype>(input->property("cursorPosition").toInt(), 0, text.size());
  const QString line = one_line(text);
  input->setProperty("text", line);
  // Set after the text, because the position refers to the new, possibly shorter text and a text
  // change can move the caret.
  input->setProperty("cursorPosition", int(one_line(text.left(caret)).size()));
  return true;
}

// Refuses codes beyond Unicode, lone surrogate halves and control characters. Enter, Tab and
// Backspace also arrive as WM_CHAR, but key_text has already delivered them as keys; letting them
// through would deliver them twice.
bool typed_char_accepted(WPARAM code, HeldModifiers held) {
  if (code >= 0x110000 || (code >= 0xD800 && code <= 0xDFFF)) return false;
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
  return modifiers_type_text(held);
}

void send_typed_char(char32_t code_point, WindowSurface& surface) {
  if (!surface.window) return;
  surface.window->typed_char(code_point);
}

// ---- input messages ----

namespace {

std::optional<LRESULT> route_character(WPARAM code, WindowSurface& surface,
                                       InputTracking& tracking) {
  const HeldModifiers held = held_modifiers();
  // Taken and cleared on every WM_CHAR, so a high half pairs only with the character message right
  // after it.
  const char16_t high = std::exchange(tracking.high_surrogate, 0);
  // A character beyond the first plane arrives as two WM_CHARs, one per UTF-16 half: the halves
  // make one character. A half on its own is no character and delivers nothing.
  if (code >= 0xD800 && code <= 0xDBFF) {
    // With Ctrl alone the half isn't kept, and the low half that follows is then refused too.
    if (modifiers_type_text(held)) tracking.high_surrogate = static_cast<char16_t>(code);
    return 0;
  }
  if (code >= 0xDC00 && code <= 0xDFFF && high != 0) {
    // D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    code = 0x10000 + ((WPARAM(high) - 0xD800) << 10) + (code - 0xDC00);
  }
  // A low half that found no partner is still in the surrogate range here and is refused.
  if (typed_char_accepted(code, held)) send_typed_char(static_cast<char32_t>(code), surface);
  return 0;
}

}  // namespace

// Turns one desktop message into toolkit events. A value is the answer to give for a handled
// message; none means that nothing here took it.
std::optional<LRESULT> route_input_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam,
                                           WindowSurface& surface, InputTracking& tracking,
                                           WheelRule wheel) {
  const int x = GET_X_LPARAM(lparam);
  const int y = GET_Y_LPARAM(lparam);
  switch (msg) {
    case WM_MOUSEMOVE:
      // One TrackMouseEvent request gives one WM_MOUSELEAVE, so it is made again on the first move
      // after each leave. If the request fails the flag stays false and the next move tries again.
      if (!tracking.leave_armed) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        track.dwHoverTime = 0;
        tracking.leave_armed = TrackMouseEvent(&track) != FALSE;
      }
      send_pointer_moved(x, y, surface);
      return 0;
    case WM_MOUSELEAVE:
      tracking.leave_armed = false;
      send_pointer_exited(surface);
      return 0;
    case WM_LBUTTONDOWN:
    // A window that gets double clicks receives this message in place of the second press, so it
    // has to count as a press.
    case WM_LBUTTONDBLCLK:
      send_pointer_pressed(x, y, PointerButton::left, surface);
      return 0;
    case WM_RBUTTONDOWN:
      send_pointer_pressed(x, y, PointerButton::right, surface);
      return 0;
    case WM_LBUTTONUP:
      send_left_release(x, y, surface);
      return 0;
    case WM_RBUTTONUP:
      send_pointer_released(x, y, PointerButton::right, surface);
      return 0;
    case WM_MOUSEWHEEL: {
      POINT point{x, y};  // the wheel's point is on the screen
      ScreenToClient(hwnd, &point);
      const short delta = GET_WHEEL_DELTA_WPARAM(wparam);
      const float amount = wheel_amount(delta, GetDpiForWindow(hwnd));
      // Under this rule a delta of 120 or -240 plays out smoothly, while 30 isn't a whole notch
      // and goes out at once, in full.
      if (wheel == WheelRule::smooth_whole_notches && delta % WHEEL_DELTA != 0) {
        send_scroll_now(point.x, point.y, amount, surface);
      } else {
        start_smooth_scroll(point.x, point.y, amount, surface);
      }
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
      const auto text = key_text(static_cast<UINT>(wparam));
      // Left unhandled, so that plain characters can come as WM_CHAR and system keys such as
      // Alt+F4 aren't swallowed.
      if (!text) return std::nullopt;
      // Bit 30 says the key was already down before this message, which on a key-down means
      // auto-repeat.
      send_key_event(down, down && (lparam & (LPARAM(1) << 30)) != 0, *text, surface);
      return 0;
    }
    case WM_CHAR:
      return route_character(wparam, surface, tracking);
    case WM_SETFOCUS:
      send_focus_in(surface);
      return 0;
    case WM_KILLFOCUS:
      send_focus_out(surface);
      return 0;
    case WM_SIZE:
      resize_from_size_message(lparam, hwnd, surface);
      return 0;
    // This message carries no size, so the client area is read from the window.
    case WM_DPICHANGED_AFTERPARENT:
      resize_from_client_rect(hwnd, surface);
      return 0;
    default:
      return std::nullopt;
  }
}

// ---- size, pixels, painting ----

void resize_surface(std::uint32_t width, std::uint32_t height, double scale,
                    WindowSurface& surface) {
  UiWindow& window = toolkit_window(surface);
  // A scale within float precision of the current one is the same scale: the toolkit keeps
  // its glyphs and layout.
  const double new_scale = std::abs(window.scale() - scale) > std::numeric_limits<float>::epsilon()
                               ? scale
                               : window.scale();
  // The size and the pixel buffer have to change together: blit_surface draws nothing when the two
  // disagree.
  surface.width = width;
  surface.height = height;
  // Pixels the scene leaves unpainted (at a fractional scale the last column can be one) hold
  // the window's own ground, not white at alpha 0, which a compositor would add as white.
  surface.pixels.assign(std::size_t(width) * std::size_t(height), window.clear_pixel());
  window.resize(int(width), int(height), new_scale);
  // The whole surface, in place of any older rectangle, which was measured against the old size.
  surface.dirty = SurfaceRect{0, 0, std::int32_t(width), std::int32_t(height)};
}

void resize_from_size_message(LPARAM lparam, HWND hwnd, WindowSurface& surface) {
  resize_surface(LOWORD(static_cast<DWORD_PTR>(lparam)), HIWORD(static_cast<DWORD_PTR>(lparam)),
                 window_scale(hwnd), surface);
}

void resize_from_client_rect(HWND hwnd, WindowSurface& surface) {
  // Starts as zeros, so when the call fails the surface becomes 0 by 0.
  RECT client{};
  if (!GetClientRect(hwnd, &client)) (void)GetLastError();
  resize_surface(std::uint32_t(std::max<LONG>(client.right, 0)),
                 std::uint32_t(std::max<LONG>(client.bottom, 0)), window_scale(hwnd), surface);
}

// Renders what changed and returns this frame's rectangle alone. surface.dirty gathers the frames
// until take_dirty_rect empties it, so several renders before one paint lose nothing.
std::optional<SurfaceRect> render_surface(WindowSurface& surface) {
  UiWindow& window = toolkit_window(surface);
  const auto changed = window.render(surface.pixels);
  if (!changed) return std::nullopt;
  const SurfaceRect rect{changed->x(), changed->y(), changed->width(), changed->height()};
  if (!surface.dirty) {
    surface.dirty = rect;
  } else {
    // The smallest rectangle around both: {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0, 30, 15}.
    SurfaceRect& d = *surface.dirty;
    const std::int32_t x0 = std::min(d.x, rect.x);
    const std::int32_t y0 = std::min(d.y, rect.y);
    const std::int32_t x1 = std::max(d.x + d.w, rect.x + rect.w);
    const std::int32_t y1 = std::max(d.y + d.h, rect.y + rect.h);
    d = SurfaceRect{x0, y0, x1 - x0, y1 - y0};
  }
  return rect;
}

// Hands over the gathered rectangle cut to the surface, or none when nothing of it lies inside. It
// is cleared in either case, so the caller must use the answer.
std::optional<SurfaceRect> take_dirty_rect(WindowSurface& surface) {
  const std::optional<SurfaceRect> dirty = std::exchange(surface.dirty, std::nullopt);
  if (!dirty) return std::nullopt;
  // A size beyond the 32-bit signed range turns negative here and is refused below.
  const auto width = static_cast<std::int64_t>(static_cast<std::int32_t>(surface.width));
  const auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(surface.height));
  if (width < 0 || height < 0) return std::nullopt;
  const std::int64_t x0 = std::clamp<std::int64_t>(dirty->x, 0, width);
  // Added in 64 bits, so x + w can't overflow. On a surface 100 wide, x = -5 with w = 20 becomes 0
  // to 15.
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t(dirty->x) + dirty->w, 0, width);
  if (x0 == x1) return std::nullopt;
  const std::int64_t y0 = std::clamp<std::int64_t>(dirty->y, 0, height);
  const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t(dirty->y) + dirty->h, 0, height);
  if (y0 == y1) return std::nullopt;
  return SurfaceRect{std::int32_t(x0), std::int32_t(y0), std::int32_t(x1 - x0),
                     std::int32_t(y1 - y0)};
}

void blit_surface(HDC hdc, const WindowSurface& surface) {
  if (surface.width == 0 || surface.height == 0) return;
  // With fewer pixels than the size promises, the system would read past the end of the buffer.
  if (surface.pixels.size() != std::size_t(surface.width) * std::size_t(surface.height)) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = LONG(surface.width);
  info.bmiHeader.biHeight = -LONG(surface.height);  // rows top-down
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel the rows need no padding, so the buffer can be handed over as it is.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(hdc, 0, 0, surface.width, surface.height, 0, 0, 0, surface.height,
                    surface.pixels.data(), &info, DIB_RGB_COLORS);
}

void paint_surface(HWND hwnd, const WindowSurface& surface) {
  PAINTSTRUCT paint{};
  // BeginPaint also marks the window as painted. Without the pair WM_PAINT would keep coming, so
  // both calls are made even when there is no context to draw on.
  HDC dc = BeginPaint(hwnd, &paint);
  if (dc != nullptr) blit_surface(dc, surface);
  EndPaint(hwnd, &paint);
}

// ---- timers ----

HRESULT kill_window_timer(HWND hwnd, UINT_PTR id) {
  if (KillTimer(hwnd, id)) return S_OK;
  const DWORD code = GetLastError();
  if (code == 0) return E_FAIL;
  // Wraps the system's error code as a failure HRESULT: 5 becomes 0x80070005.
  return static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

// Also fine for a timer that isn't running: the failure of KillTimer is ignored.
void stop_frame_timer(FrameTimer& timer, HWND hwnd) {
  timer.deadline.reset();
  if (!KillTimer(hwnd, timer.id)) (void)GetLastError();
}

// Keeps one timer armed for the earliest wanted time; none stops it. The delay counts from now.
void schedule_frame_timer(FrameTimer& timer, HWND hwnd,
                          std::optional<std::chrono::nanoseconds> next) {
  if (!next) {
    if (timer.deadline) {
      timer.deadline.reset();
      KillTimer(hwnd, timer.id);
    }
    return;
  }
  const std::chrono::nanoseconds delay = std::max<std::chrono::nanoseconds>(*next, frame_floor);
  const Instant deadline = monotonic_now() + delay;
  // Armed for 50 ms, a wish for 200 ms changes nothing. A wish for 20 ms goes on to SetTimer,
  // which replaces the timer with the same id.
  if (timer.deadline && *timer.deadline <= deadline) return;
  const auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
  const UINT elapse = static_cast<UINT>(std::min(ms, longest_timer_ms));
  // The deadline is recorded only for a timer that was really set; otherwise later calls would
  // wait for a tick that never comes.
  if (SetTimer(hwnd, timer.id, elapse, nullptr) != 0) timer.deadline = deadline;
}

// Zero asks for the next tick as soon as possible, which schedule_frame_timer stretches to its
// floor. Without such a demand the toolkit's own next timer decides, and none lets the window
// rest.
std::optional<std::chrono::nanoseconds> frame_timer_next(const FrameDemand& demand) {
  if (demand.picking_color || demand.commands_waiting || demand.state_in_use ||
      demand.wheel_scrolling) {
    return std::chrono::nanoseconds{0};
  }
  return toolkit_next_timer();
}

void after_window_event(WindowSurface& surface, FrameTimer& timer, HWND hwnd,
                        const FrameDemand& demand) {
  // Nothing is rendered while the state is in use, but the timer below is still armed, so a later
  // tick can catch up.
  if (!demand.state_in_use && surface.window) {
    render_surface(surface);
    if (const auto dirty = take_dirty_rect(surface)) {
      const RECT rect{dirty->x, dirty->y, dirty->x + dirty->w, dirty->y + dirty->h};
      InvalidateRect(hwnd, &rect, FALSE);
    }
  }
  FrameDemand pace = demand;
  // A scroll still playing out needs ticks even when the caller didn't report it.
  pace.wheel_scrolling = pace.wheel_scrolling || surface.smooth.last_tick.has_value();
  schedule_frame_timer(timer, hwnd, frame_timer_next(pace));
}

std::optional<LRESULT> surface_window_message(SurfaceWindow& window, HWND hwnd, UINT msg,
                                              WPARAM wparam, LPARAM lparam) {
  constexpr UINT wm_getdlgcode = 0x0087;
  constexpr LRESULT dlgc_all = 0x87;  // every key and character comes to the window
  switch (msg) {
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_MOUSEWHEEL:
      return window.routed(hwnd, msg, wparam, lparam);
    case WM_MOUSEMOVE:
      if (!window.input.leave_armed) {
        window.input.leave_armed = true;
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        TrackMouseEvent(&track);
      }
      return window.routed(hwnd, msg, wparam, lparam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Focus comes first, so the toolkit hears of it before the press. Capture keeps the moves
      // and the release coming when a drag leaves the window.
      SetFocus(hwnd);
      SetCapture(hwnd);
      return window.routed(hwnd, msg, wparam, lparam);
    case WM_LBUTTONUP:
      ReleaseCapture();
      return window.routed(hwnd, msg, wparam, lparam);
    case WM_MOUSELEAVE:
      window.input.leave_armed = false;
      window.if_idle([&] { send_pointer_exited(window.surface); });
      return window.after_steps(hwnd);
    case WM_PAINT:
      return window.painting(hwnd);
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, so the system doesn't fill it before the paint and cause
      // flicker.
      return 1;
    case wm_getdlgcode:
      return dlgc_all;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      if (suggested != nullptr) {
        // When this changes the size, WM_SIZE arrives before the call returns.
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return window.after_steps(hwnd);
    }
    case WM_TIMER:
      if (wparam != window.frame_timer.id) return std::nullopt;
      // Windows timers repeat, so the tick stops its own. This also clears the deadline, which has
      // passed by now and would make schedule_frame_timer keep it and arm nothing.
      stop_frame_timer(window.frame_timer, hwnd);
      // A tick while a handler holds the guard comes again at once, after the handler.
      if (window.in_use()) {
        schedule_frame_timer(window.frame_timer, hwnd, std::chrono::nanoseconds(0));
        return 0;
      }
      // The scroll and the toolkit's timers move on first, so the steps after them work with the
      // new state.
      smooth_scroll_step(window.surface);
      update_toolkit();
      return window.after_steps(hwnd);
    default:
      return std::nullopt;
  }
}

}  // namespace pane_ui
