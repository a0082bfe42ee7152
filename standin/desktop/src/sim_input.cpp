// SimDesktop's input: injected mouse, wheel, key and character input routed as the platform
// routes it (window under the point, capture, focus), double clicks, mouse tracking, the key
// state per thread and at once, capture, focus, enabling windows and cursors.
#include <cstdlib>

#include <utility>

#include "desktop/desktop.h"
#include "desktop/gdi.h"
#include "oleauto/bstr.h"
#include "sim_state.h"

namespace desktop {

namespace {

// Stands in for HOVER_DEFAULT when track_mouse_event starts a hover. Another requested time is
// used as given.
constexpr UINT hover_default_ms = 400;
// A full width centred on the first press, so mouse_button compares against half of it: a second
// press at most 2 pixels away horizontally still counts.
constexpr int double_click_width = 4;   // SM_CXDOUBLECLK
constexpr int double_click_height = 4;  // SM_CYDOUBLECLK
constexpr int hover_width = 4;          // the hover rectangle
constexpr int hover_height = 4;
// LoadCursorW adds the resource id to this base to make a handle, and cursor_resource_id subtracts
// it again. Both must use the same base.
constexpr std::uintptr_t first_cursor_handle = 0x7C0000;

// The left key for a side-neutral one.
UINT sided(UINT vk) {
  switch (vk) {
    case VK_SHIFT:
      return VK_LSHIFT;
    case VK_CONTROL:
      return VK_LCONTROL;
    case VK_MENU:
      return VK_LMENU;
    default:
      return vk;
  }
}

// The side-neutral key for a sided one (the key itself for the rest).
UINT neutral(UINT vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return vk;
  }
}

// Lets press keep the side-neutral entry right when one of two held keys is released. Keys without
// a left and right variant map to themselves.
UINT other_side(UINT vk) {
  switch (vk) {
    case VK_LSHIFT:
      return VK_RSHIFT;
    case VK_RSHIFT:
      return VK_LSHIFT;
    case VK_LCONTROL:
      return VK_RCONTROL;
    case VK_RCONTROL:
      return VK_LCONTROL;
    case VK_LMENU:
      return VK_RMENU;
    case VK_RMENU:
      return VK_LMENU;
    default:
      return vk;
  }
}

// Bit 0x80 of an entry means the key is held and bit 0x01 is its toggle, the layout that
// GetKeyboardState hands out.
bool down(const SimDesktop::State::Keys& keys, UINT vk) {
  return (keys[vk] & 0x80) != 0;
}

// A press flips the toggle; the side-neutral entry follows both sides.
void press(SimDesktop::State::Keys& keys, UINT vk, bool is_down) {
  auto set = [&](UINT key, bool now_down) {
    // The toggle flips just on the change from up to down, so a repeated press of a held key
    // leaves it alone. An entry of 0x00 becomes 0x81 on the first press, stays 0x81 on a repeat
    // and becomes 0x01 on release.
    if (now_down && !down(keys, key)) keys[key] ^= 0x01;
    keys[key] = static_cast<BYTE>(now_down ? keys[key] | 0x80 : keys[key] & ~0x80);
  };
  set(vk, is_down);
  UINT both = neutral(vk);
  // With both Shift keys held, releasing the left one clears VK_LSHIFT but leaves VK_SHIFT down,
  // because VK_RSHIFT still is. VK_SHIFT goes up with the second release.
  if (both != vk) set(both, is_down || down(keys, other_side(vk)));
}

UINT button_key(MouseButton button) {
  switch (button) {
    case MouseButton::right:
      return VK_RBUTTON;
    case MouseButton::middle:
      return VK_MBUTTON;
    default:
      return VK_LBUTTON;
  }
}

// WM_LBUTTONDOWN, WM_LBUTTONUP and WM_LBUTTONDBLCLK are 0, 1, 2 past the button's first message.
UINT button_message(MouseButton button) {
  switch (button) {
    case MouseButton::right:
      return WM_RBUTTONDOWN;
    case MouseButton::middle:
      return WM_MBUTTONDOWN;
    default:
      return WM_LBUTTONDOWN;
  }
}

// Sends to a window of the calling thread, posts to any other.
void notify(SimDesktop& desk, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (desk.window_thread(hwnd) == GetCurrentThreadId()) {
    desk.send_message(hwnd, msg, wparam, lparam);
  } else {
    desk.post_message(hwnd, msg, wparam, lparam);
  }
}

// Tells whether a point falls through a layered window. Without WS_EX_LAYERED nothing falls
// through, whatever WS_EX_TRANSPARENT says; with both styles the whole window does. Otherwise the
// pixel decides, either by matching the colour key or by having a zero top byte.
bool layered_clear_at(const SimDesktop::State::Window& w, const RECT& place, POINT p) {
  if ((w.ex_style & WS_EX_LAYERED) == 0) return false;
  if ((w.ex_style & WS_EX_TRANSPARENT) != 0) return true;
  // Turns the screen point into a surface position: with the window at (100, 200), the point (110,
  // 205) reads pixel (10, 5).
  const std::uint32_t pixel = w.surface.at(p.x - place.left, p.y - place.top);
  if (w.color_keyed && (pixel & 0xFFFFFFu) == w.color_key) return true;
  return (pixel >> 24) == 0;
}

}  // namespace

// Finds the window for a screen point in two stages: the first matching top-level window, then
// down through its children until none matches. Each stack is searched from its front and the
// first match wins. Windows in skipped are passed over at both levels. The result can itself be a
// disabled top-level window, so callers that deliver input check WS_DISABLED again. The caller
// must hold the state mutex.
HWND SimDesktop::State::hit(POINT screen, const std::vector<HWND>& skipped) {
  HWND found = nullptr;
  for (HWND top : stacks[nullptr]) {
    const Window& w = windows.at(top);
    if ((w.style & WS_VISIBLE) == 0 || !detail::contains(w.rect, screen)) continue;
    if (std::ranges::find(skipped, top) != skipped.end()) continue;
    if (layered_clear_at(w, w.rect, screen)) continue;
    found = top;
    break;
  }
  // A disabled window keeps its children from input as well.
  while (found != nullptr && (windows.at(found).style & WS_DISABLED) == 0) {
    auto children = stacks.find(found);
    if (children == stacks.end()) break;
    HWND next = nullptr;
    for (HWND child : children->second) {
      const Window& c = windows.at(child);
      RECT place = screen_rect(c);
      if ((c.style & WS_VISIBLE) == 0 || !detail::contains(place, screen)) continue;
      // A child that answered HTTRANSPARENT leaves the point to the siblings below it.
      if (std::ranges::find(skipped, child) != skipped.end()) continue;
      if (layered_clear_at(c, place, screen)) continue;
      // A disabled child leaves the input to its parent.
      if ((c.style & WS_DISABLED) == 0) next = child;
      break;
    }
    if (next == nullptr) break;
    found = next;
  }
  return found;
}

SimDesktop::State::Keys& SimDesktop::State::keys_of(DWORD thread) {
  return thread_keys[thread];
}

// Applies a message's input effect to the key table of one thread. Injection updates async_keys at
// once but only attaches the effect to the queued message, which is why key_state and
// async_key_state can differ for a while. A mouse move carries vk 0 and changes nothing here.
void SimDesktop::State::take_input(DWORD thread, const InputEffect& input) {
  if (input.kind == InputEffect::Kind::none || input.vk == 0) return;
  press(keys_of(thread), input.vk, input.down);
}

// Builds the MK_ flags from async_keys, not from a thread's table. The side-neutral Shift and
// Control entries suffice because press keeps them in step with both sides.
WPARAM SimDesktop::State::mouse_keys() {
  WPARAM keys = 0;
  if (down(async_keys, VK_LBUTTON)) keys |= MK_LBUTTON;
  if (down(async_keys, VK_RBUTTON)) keys |= MK_RBUTTON;
  if (down(async_keys, VK_MBUTTON)) keys |= MK_MBUTTON;
  if (down(async_keys, VK_SHIFT)) keys |= MK_SHIFT;
  if (down(async_keys, VK_CONTROL)) keys |= MK_CONTROL;
  return keys;
}

// Makes a WM_MOUSEHOVER message on demand instead of queueing one when the time is up. It answers
// false unless the tracked window belongs to this thread, passes the filter, has waited long
// enough and is still the one under the cursor.
bool SimDesktop::State::take_hover(MSG& msg, DWORD thread, std::uint64_t now, bool remove,
                                   const Filter& filter, std::uint64_t& next_due) {
  if (tracking.hwnd == nullptr || (tracking.flags & TME_HOVER) == 0) return false;
  Window* w = find(tracking.hwnd);
  if (w == nullptr || w->thread != thread || !filter(tracking.hwnd, WM_MOUSEHOVER)) return false;
  std::uint64_t due = tracking.hover_since + tracking.hover_ms;
  if (due > now) {
    // Lowers next_due so that the caller learns when a hover may be ready. With hover_since 1000
    // and hover_ms 400, a call at 1300 reports 1400 unless something earlier is already noted.
    next_due = std::min(next_due, due);
    return false;
  }
  if (hit(cursor_at) != tracking.hwnd) return false;
  RECT place = screen_rect(*w);
  msg = MSG{};
  msg.hwnd = tracking.hwnd;
  msg.message = WM_MOUSEHOVER;
  msg.wParam = mouse_keys();
  msg.lParam = MAKELPARAM(cursor_at.x - place.left, cursor_at.y - place.top);
  msg.time = static_cast<DWORD>(now);
  msg.pt = cursor_at;
  // A hover is reported once per request, so taking the message drops TME_HOVER but keeps a
  // pending TME_LEAVE. A call that does not remove leaves the request in place, and the same hover
  // can be found again.
  if (remove) {
    tracking.flags &= ~TME_HOVER;
    if (tracking.flags == 0) tracking = {};
  }
  return true;
}

// ---- injection ----

namespace {

// A null target means that the point hits no window that takes input, and the callers then queue
// nothing.
struct Routed {
  HWND target = nullptr;
  HWND under = nullptr;  // the window under the point when nothing has the capture
};

// Moves the cursor, ends or restarts mouse tracking, and answers where mouse input goes.
Routed route_mouse(SimDesktop::State& state, POINT screen, std::uint64_t now,
                   const std::vector<HWND>& skipped) {
  // The cursor moves even when no window is hit or the target is disabled, and even while another
  // window holds the capture.
  state.cursor_at = screen;
  HWND under = state.hit(screen, skipped);
  auto& t = state.tracking;
  // Leaving ends the whole tracking request, a pending hover included. Clearing it here also makes
  // the hover test below fail. The leave is queued before the caller queues its own mouse message.
  if (t.hwnd != nullptr && (t.flags & TME_LEAVE) != 0 && under != t.hwnd) {
    MSG leave{};
    leave.hwnd = t.hwnd;
    leave.message = WM_MOUSELEAVE;
    leave.time = static_cast<DWORD>(now);
    leave.pt = screen;
    state.enqueue(state.windows.at(t.hwnd).thread, leave);
    t = {};
  }
  if (t.hwnd != nullptr && (t.flags & TME_HOVER) != 0 &&
      (std::abs(screen.x - t.hover_at.x) > hover_width / 2 ||
       std::abs(screen.y - t.hover_at.y) > hover_height / 2)) {
    // Movement of more than 2 pixels on either axis since hover_at restarts the wait from the new
    // place. Smaller moves keep the old reference point, so slow drift adds up until it crosses
    // the limit.
    t.hover_at = screen;
    t.hover_since = now;
  }
  Routed routed;
  // A live capture window takes the input wherever the point is, without a test for WS_DISABLED.
  // Tracking was handled above from the window really under the point.
  if (state.capture != nullptr && state.find(state.capture) != nullptr) {
    routed.target = state.capture;
    return routed;
  }
  if (under != nullptr && (state.windows.at(under).style & WS_DISABLED) == 0) {
    routed.target = under;
    routed.under = under;
  }
  return routed;
}

void post_mouse(SimDesktop::State& state, const Routed& routed, UINT message, POINT screen,
                std::uint64_t now, BYTE vk, bool is_down) {
  // The target must exist, and it does because route_mouse has just looked it up under the same
  // lock. Do not release the mutex between the two calls.
  const SimDesktop::State::Window& w = state.windows.at(routed.target);
  RECT place = state.screen_rect(w);
  MSG m{};
  m.hwnd = routed.target;
  m.message = message;
  m.wParam = state.mouse_keys();
  // Coordinates are relative to the target and can be negative under capture: a point at x 95 with
  // the window at 100 gives -5, stored as 0xFFFB in the low word, which receivers must read as
  // signed.
  m.lParam = MAKELPARAM(screen.x - place.left, screen.y - place.top);
  m.time = static_cast<DWORD>(now);
  m.pt = screen;
  SimDesktop::State::InputEffect input;
  input.kind = SimDesktop::State::InputEffect::Kind::mouse;
  input.vk = vk;
  input.down = is_down;
  input.under = routed.under;
  state.enqueue(w.thread, m, input);
}

}  // namespace

HWND SimDesktop::mouse_move(POINT screen) {
  // Must run before the mutex is taken, since it locks by itself and sends WM_NCHITTEST to window
  // procedures. The hit test is repeated under the lock with the list it returns.
  const std::vector<HWND> skipped = pass_through_at(screen);
  std::lock_guard lock(state_->mutex);
  std::uint64_t now = clock_->now_ms();
  Routed routed = route_mouse(*state_, screen, now, skipped);
  if (routed.target == nullptr) return nullptr;
  post_mouse(*state_, routed, WM_MOUSEMOVE, screen, now, 0, false);
  return routed.target;
}

HWND SimDesktop::mouse_button(POINT screen, MouseButton button, bool is_down) {
  const std::vector<HWND> skipped = pass_through_at(screen);
  std::lock_guard lock(state_->mutex);
  std::uint64_t now = clock_->now_ms();
  UINT vk = button_key(button);
  // The key state changes before the message is built, so wParam of a button-down message includes
  // its own button and that of a button-up message does not. It changes even when no window
  // receives the message.
  press(state_->async_keys, vk, is_down);
  // Remembers the press for async_key_state, which can then report a button that was pressed and
  // released between two polls.
  if (is_down) state_->pressed_since[vk] = true;
  Routed routed = route_mouse(*state_, screen, now, skipped);
  if (routed.target == nullptr) return nullptr;
  UINT message = button_message(button) + (is_down ? 0 : 1);
  if (is_down) {
    auto& last = state_->last_press;
    // A second press must match the first in button, target window, time and place, with the
    // limits themselves still counting. At a double-click time of 500, presses at 1000 and 1500
    // pair up, while one at 1501 starts a new first press.
    bool second = last.armed && last.button == button && last.hwnd == routed.target &&
                  now - last.time <= state_->double_click_ms &&
                  std::abs(screen.x - last.at.x) <= double_click_width / 2 &&
                  std::abs(screen.y - last.at.y) <= double_click_height / 2;
    if (second) {
      // Forgetting the pair makes a third quick press an ordinary first press again. This happens
      // whether or not the class has CS_DBLCLKS; without that style the second press simply stays
      // a normal button-down.
      last = {};
      if (state_->windows.at(routed.target).class_style & CS_DBLCLKS) message += 2;
    } else {
      last = {true, button, routed.target, screen, now};
    }
  }
  post_mouse(*state_, routed, message, screen, now, static_cast<BYTE>(vk), is_down);
  return routed.target;
}

// Sends press and release through the full routing separately, so the two can reach different
// windows. The window of the press is preferred as the answer.
HWND SimDesktop::click(POINT screen, MouseButton button) {
  HWND pressed = mouse_button(screen, button, true);
  HWND released = mouse_button(screen, button, false);
  return pressed ? pressed : released;
}

// Routes to the capture window or the one under the point, not to the focus. The message has no
// input effect because turning the wheel changes no key state.
HWND SimDesktop::wheel(POINT screen, int delta, bool horizontal) {
  const std::vector<HWND> skipped = pass_through_at(screen);
  std::lock_guard lock(state_->mutex);
  std::uint64_t now = clock_->now_ms();
  Routed routed = route_mouse(*state_, screen, now, skipped);
  if (routed.target == nullptr) return nullptr;
  MSG m{};
  m.hwnd = routed.target;
  m.message = horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL;
  // The delta travels in the high word as 16 bits, so -120 becomes 0xFF88 and is read back as
  // signed.
  m.wParam = MAKEWPARAM(static_cast<int>(state_->mouse_keys()), delta);
  // Wheel messages carry screen coordinates, unlike the window-relative ones of post_mouse.
  m.lParam = MAKELPARAM(screen.x, screen.y);
  m.time = static_cast<DWORD>(now);
  m.pt = screen;
  state_->enqueue(state_->windows.at(routed.target).thread, m);
  return routed.target;
}

// Injects one key change for the focused window. A side-neutral key is treated as its left
// variant. The immediate key state is updated before the focus is looked at, so a key pressed
// without a focus still shows in async_key_state although the result is null.
HWND SimDesktop::key(UINT vk, bool is_down) {
  UINT key = sided(vk);
  if (key == 0 || key > 0xFE) return nullptr;
  std::lock_guard lock(state_->mutex);
  auto& keys = state_->async_keys;
  // Read before press changes the entry, as it supplies the previous-state bit that marks a
  // repeated key-down.
  bool was_down = down(keys, key);
  press(keys, key, is_down);
  if (is_down) state_->pressed_since[key] = state_->pressed_since[neutral(key)] = true;
  State::Window* target = state_->find(state_->focus);
  if (target == nullptr) return nullptr;
  bool alt = down(keys, VK_MENU);
  bool ctrl = down(keys, VK_CONTROL);
  // Held Control turns an Alt combination back into ordinary key messages. VK_MENU is tested by
  // itself because on its release the state already shows Alt as up, yet the message must still be
  // WM_SYSKEYUP.
  bool system = !ctrl && (alt || neutral(key) == VK_MENU || key == VK_F10);
  UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC_EX);
  // Packs the key message's lParam: repeat count 1, scan code from bit 16, extended key in bit 24,
  // Alt in 29, previously down in 30 and release in 31. Scan code 0x1E without Alt gives
  // 0x001E0001 for a first press and 0xC01E0001 for the release.
  DWORD bits = 1 | ((scan & 0xFF) << 16);
  if ((scan & 0xFF00) == 0xE000) bits |= 1u << 24;
  if (alt) bits |= 1u << 29;
  if (!is_down || was_down) bits |= 1u << 30;
  if (!is_down) bits |= 1u << 31;
  MSG m{};
  m.hwnd = state_->focus;
  m.message = is_down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  // The message names the side-neutral key, while the input effect below keeps the sided one, so
  // that the thread's table can tell left from right.
  m.wParam = neutral(key);
  m.lParam = static_cast<LPARAM>(bits);
  m.time = static_cast<DWORD>(clock_->now_ms());
  m.pt = state_->cursor_at;
  State::InputEffect input;
  input.kind = State::InputEffect::Kind::key;
  input.vk = static_cast<BYTE>(key);
  input.down = is_down;
  state_->enqueue(target->thread, m, input);
  return m.hwnd;
}

// Queues characters directly as WM_CHAR, with no key messages and no change to key state. Each
// UTF-16 unit is its own message, so a character outside the basic plane arrives as two. Empty
// text queues nothing but still returns the focused window.
HWND SimDesktop::type_text(std::u16string_view text) {
  std::lock_guard lock(state_->mutex);
  State::Window* target = state_->find(state_->focus);
  if (target == nullptr) return nullptr;
  for (char16_t unit : text) {
    MSG m{};
    m.hwnd = state_->focus;
    m.message = WM_CHAR;
    m.wParam = unit;
    m.lParam = 1;
    m.time = static_cast<DWORD>(clock_->now_ms());
    m.pt = state_->cursor_at;
    state_->enqueue(target->thread, m);
  }
  return state_->focus;
}

HWND SimDesktop::type_text(std::string_view utf8) {
  return type_text(std::u16string_view(oleauto::to_utf16(utf8)));
}

// Turns a key-down message into character messages for the calling thread. Key-up messages give
// true without adding anything, and other messages give false.
bool SimDesktop::translate(const MSG& msg) {
  bool press_message = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  if (!press_message && msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP) return false;
  if (!press_message) return true;
  DWORD thread = GetCurrentThreadId();
  std::lock_guard lock(state_->mutex);
  // Uses the thread's own table rather than async_keys, so characters follow the Shift and Control
  // state of the messages handled so far, not of keys injected since.
  State::Keys keys = state_->keys_of(thread);
  WCHAR typed[8];
  UINT scan = static_cast<UINT>((static_cast<DWORD>(msg.lParam) >> 16) & 0xFF);
  int count = ToUnicode(static_cast<UINT>(msg.wParam), scan, keys.data(), typed, 8, 0);
  auto& queue = state_->queues[thread].messages;
  // Characters go ahead of whatever is already waiting, and pushing them in reverse keeps their
  // order: for two characters typed[1] is pushed first, then typed[0], which is read first. A zero
  // or negative count, as for a dead key, adds nothing.
  for (int i = count - 1; i >= 0; --i) {
    MSG m = msg;
    m.message = msg.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    m.wParam = typed[i];
    queue.push_front({m, {}});
  }
  return true;
}

// ---- capture, focus, enabling ----

HWND SimDesktop::set_capture(HWND hwnd) {
  HWND previous = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->find(hwnd) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    previous = state_->capture;
    state_->capture = hwnd;
  }
  // Sent after the lock is released, because the old owner's procedure may call back here. Setting
  // the capture to its present owner sends nothing.
  if (previous != nullptr && previous != hwnd) {
    notify(*this, previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  }
  return previous;
}

BOOL SimDesktop::release_capture() {
  HWND previous = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    previous = std::exchange(state_->capture, nullptr);
  }
  if (previous != nullptr) notify(*this, previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND SimDesktop::capture() {
  std::lock_guard lock(state_->mutex);
  return state_->capture;
}

// Changes the focus under the lock, then tells the windows outside it: activation first if the
// top-level window changes, then WM_KILLFOCUS, then WM_SETFOCUS. A null hwnd clears the focus. A
// disabled window is refused with null and no error code, and null is also the answer when nothing
// had the focus before.
HWND SimDesktop::set_focus(HWND hwnd) {
  HWND previous = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (hwnd != nullptr) {
      State::Window* w = state_->find(hwnd);
      if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (w->style & WS_DISABLED) return nullptr;
    }
    previous = state_->focus;
    if (previous == hwnd) return previous;
    state_->focus = hwnd;
  }
  // The focus moving to another top-level window moves the activation with it: the window left
  // hears that it is inactive, then the new one that it is active.
  HWND left_root =
      previous != nullptr && is_window(previous) ? GetAncestor(previous, GA_ROOT) : nullptr;
  HWND new_root = hwnd != nullptr ? GetAncestor(hwnd, GA_ROOT) : nullptr;
  // Moving between two children of one top-level window skips activation. The is_window tests are
  // repeated between messages since a handler may destroy a window.
  if (left_root != new_root) {
    if (left_root != nullptr)
      notify(*this, left_root, WM_ACTIVATE, 0 /* WA_INACTIVE */,
             reinterpret_cast<LPARAM>(new_root));
    if (new_root != nullptr && is_window(new_root))
      notify(*this, new_root, WM_ACTIVATE, 1 /* WA_ACTIVE */, reinterpret_cast<LPARAM>(left_root));
  }
  if (previous != nullptr && is_window(previous)) {
    notify(*this, previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  // An earlier handler may have moved the focus on, and then the window must not hear that it has
  // it.
  if (hwnd != nullptr && focus() == hwnd) {
    notify(*this, hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

HWND SimDesktop::focus() {
  std::lock_guard lock(state_->mutex);
  return state_->focus;
}

// Returns whether the window was disabled before the call, not whether the call succeeded, so
// enabling an enabled window gives FALSE.
BOOL SimDesktop::enable_window(HWND hwnd, bool enable) {
  bool was_disabled = false;
  bool lose_focus = false;
  bool lose_capture = false;
  {
    std::lock_guard lock(state_->mutex);
    State::Window* w = state_->find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    was_disabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes when the window is already in the wanted state, and no messages go out.
    if (was_disabled == !enable) return was_disabled ? TRUE : FALSE;
    w->style = enable ? w->style & ~WS_DISABLED : w->style | WS_DISABLED;
    if (!enable) {
      // Disabling a parent also cuts off focus and capture held inside its tree. Both are noted
      // under the lock and given up after it, since giving them up sends messages.
      std::vector<HWND> tree;
      state_->collect_tree(hwnd, tree);
      lose_focus = std::ranges::find(tree, state_->focus) != tree.end();
      lose_capture = std::ranges::find(tree, state_->capture) != tree.end();
    }
  }
  if (!enable) {
    notify(*this, hwnd, WM_CANCELMODE, 0, 0);
    if (lose_focus) set_focus(nullptr);
    if (lose_capture && capture() != nullptr) release_capture();
  }
  notify(*this, hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

// Collects the windows to ignore for a point by asking one after another. Each HTTRANSPARENT
// answer adds a window, so the next hit test finds a different one and the loop ends. It stops at
// an empty spot, at a window of another thread or at any other answer. Call it without the state
// mutex.
std::vector<HWND> SimDesktop::pass_through_at(POINT point) {
  // A window of this thread that answers WM_NCHITTEST with HTTRANSPARENT lets the point through
  // to the windows below it. The procedures run outside the lock.
  std::vector<HWND> skipped;
  for (;;) {
    HWND under = nullptr;
    {
      std::lock_guard lock(state_->mutex);
      under = state_->hit(point, skipped);
      if (under == nullptr || state_->windows.at(under).thread != GetCurrentThreadId())
        return skipped;
    }
    const LRESULT where = send_message(under, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    if (where != HTTRANSPARENT) return skipped;
    skipped.push_back(under);
  }
}

HWND SimDesktop::window_from_point(POINT point) {
  const std::vector<HWND> skipped = pass_through_at(point);
  std::lock_guard lock(state_->mutex);
  HWND under = state_->hit(point, skipped);
  if (under == nullptr || (state_->windows.at(under).style & WS_DISABLED)) return nullptr;
  return under;
}

// Stores just the colour key; the alpha argument is ignored. The window must already have
// WS_EX_LAYERED.
BOOL SimDesktop::set_layered_attributes(HWND hwnd, COLORREF key, BYTE, DWORD flags) {
  std::lock_guard lock(state_->mutex);
  State::Window* w = state_->find(hwnd);
  if (w == nullptr || (w->ex_style & WS_EX_LAYERED) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->color_keyed = (flags & LWA_COLORKEY) != 0;
  // Reorders COLORREF, which has red in the low byte, into the layout layered_clear_at compares
  // with: RGB(255, 0, 128) is 0x008000FF as a COLORREF and becomes 0xFF0080.
  w->color_key = (static_cast<std::uint32_t>(GetRValue(key)) << 16) |
                 (static_cast<std::uint32_t>(GetGValue(key)) << 8) | GetBValue(key);
  return TRUE;
}

// Holds one request for the whole desktop, so tracking another window replaces the earlier one. A
// query is answered before the window check and works without a valid hwndTrack.
BOOL SimDesktop::track_mouse_event(TRACKMOUSEEVENT& track) {
  std::lock_guard lock(state_->mutex);
  auto& t = state_->tracking;
  if (track.cbSize < sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (track.dwFlags & TME_QUERY) {
    track.dwFlags = t.flags;
    track.hwndTrack = t.hwnd;
    track.dwHoverTime = t.hover_ms;
    return TRUE;
  }
  State::Window* w = state_->find(track.hwndTrack);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  DWORD kinds = track.dwFlags & (TME_HOVER | TME_LEAVE);
  // There is no non-client area to track.
  if (track.dwFlags & TME_NONCLIENT) return TRUE;
  if (track.dwFlags & TME_CANCEL) {
    // A cancel for a window that is not tracked succeeds without touching the current request.
    // Cancelling one kind keeps the other.
    if (t.hwnd == track.hwndTrack) {
      t.flags &= ~kinds;
      if (t.flags == 0) t = {};
    }
    return TRUE;
  }
  if (t.hwnd != track.hwndTrack) t = {};
  std::uint64_t now = clock_->now_ms();
  // Tracking a window the cursor is not over cannot wait for a later leave, so WM_MOUSELEAVE is
  // queued at once and no request remains.
  if (state_->hit(state_->cursor_at) != track.hwndTrack) {
    if (kinds & TME_LEAVE) {
      MSG leave{};
      leave.hwnd = track.hwndTrack;
      leave.message = WM_MOUSELEAVE;
      leave.time = static_cast<DWORD>(now);
      leave.pt = state_->cursor_at;
      state_->enqueue(w->thread, leave);
    }
    t = {};
    return TRUE;
  }
  t.hwnd = track.hwndTrack;
  // Kinds are added to those already set, so asking for a hover keeps an earlier leave request.
  // The hover time and place restart just when a hover is asked for.
  t.flags |= kinds;
  if (kinds & TME_HOVER) {
    t.hover_ms = track.dwHoverTime == HOVER_DEFAULT ? hover_default_ms : track.dwHoverTime;
    t.hover_since = now;
    t.hover_at = state_->cursor_at;
  }
  return TRUE;
}

// ---- cursors, key state ----

HCURSOR SimDesktop::set_cursor(HCURSOR cursor) {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->cursor, cursor);
}

HCURSOR SimDesktop::cursor() {
  std::lock_guard lock(state_->mutex);
  return state_->cursor;
}

WORD SimDesktop::cursor_id() {
  return cursor_resource_id(cursor());
}

POINT SimDesktop::cursor_pos() {
  std::lock_guard lock(state_->mutex);
  return state_->cursor_at;
}

// Only stores the position: unlike mouse_move it queues no message and does not update mouse
// tracking.
void SimDesktop::set_cursor_pos(POINT point) {
  std::lock_guard lock(state_->mutex);
  state_->cursor_at = point;
}

SHORT SimDesktop::key_state(int vk) {
  if (vk < 0 || vk > 0xFF) return 0;
  std::lock_guard lock(state_->mutex);
  BYTE entry = state_->keys_of(GetCurrentThreadId())[static_cast<std::size_t>(vk)];
  // Moves the held bit to the sign bit and keeps the toggle in bit 0: an entry of 0x81 yields
  // 0x8001, which is negative as a SHORT.
  return static_cast<SHORT>(((entry & 0x80) ? 0x8000 : 0) | (entry & 0x01));
}

SHORT SimDesktop::async_key_state(int vk) {
  if (vk < 0 || vk > 0xFF) return 0;
  std::lock_guard lock(state_->mutex);
  auto index = static_cast<std::size_t>(vk);
  // Reading clears the mark, so after one press and release the first call returns 1 and the next
  // returns 0.
  bool pressed = std::exchange(state_->pressed_since[index], false);
  return static_cast<SHORT>(((state_->async_keys[index] & 0x80) ? 0x8000 : 0) | (pressed ? 1 : 0));
}

void SimDesktop::keyboard_state(BYTE* keys) {
  std::lock_guard lock(state_->mutex);
  const auto& own = state_->keys_of(GetCurrentThreadId());
  std::copy(own.begin(), own.end(), keys);
}

// Replaces the calling thread's table alone; async_keys and the other threads keep their state.
// The source must hold as many bytes as the table.
void SimDesktop::set_keyboard_state(const BYTE* keys) {
  std::lock_guard lock(state_->mutex);
  auto& own = state_->keys_of(GetCurrentThreadId());
  std::copy(keys, keys + own.size(), own.begin());
}

UINT SimDesktop::double_click_time() {
  std::lock_guard lock(state_->mutex);
  return state_->double_click_ms;
}

void SimDesktop::set_double_click_time(UINT ms) {
  std::lock_guard lock(state_->mutex);
  // Zero restores the default of 500 milliseconds.
  state_->double_click_ms = ms == 0 ? 500 : ms;
}

}  // namespace desktop

// ---- the Win32 names ----

HWND SetCapture(HWND hWnd) {
  return desktop::current().set_capture(hWnd);
}
BOOL ReleaseCapture() {
  return desktop::current().release_capture();
}
HWND GetCapture() {
  return desktop::current().capture();
}
HWND SetFocus(HWND hWnd) {
  return desktop::current().set_focus(hWnd);
}
HWND GetFocus() {
  return desktop::current().focus();
}
// There is no separate activation state: the foreground and active window are both derived as the
// top-level ancestor of the focus, and null when nothing has it.
HWND GetForegroundWindow() {
  HWND focus = GetFocus();
  return focus == nullptr ? nullptr : GetAncestor(focus, GA_ROOT);
}
BOOL SetForegroundWindow(HWND hWnd) {
  if (hWnd == nullptr) return FALSE;
  if (GetFocus() == hWnd) return TRUE;
  SetFocus(hWnd);
  // Reads the focus back because set_focus may refuse the window, for instance when it is
  // disabled, or a message handler may move the focus on.
  return GetFocus() == hWnd ? TRUE : FALSE;
}
HWND SetActiveWindow(HWND hWnd) {
  if (IsWindow(hWnd) == FALSE) return nullptr;
  HWND before = GetForegroundWindow();
  HWND root = GetAncestor(hWnd, GA_ROOT);
  // If the top-level window is already active, the focus stays on whichever child has it.
  // Otherwise it goes to the top-level window itself, even when hWnd is a child.
  if (before != root) SetFocus(root);
  return before;
}
HWND GetActiveWindow() {
  return GetForegroundWindow();
}
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  return desktop::current().enable_window(hWnd, bEnable != FALSE);
}
BOOL IsWindowEnabled(HWND hWnd) {
  auto facts = desktop::current().window_facts(hWnd);
  return facts && (facts->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}
HWND WindowFromPoint(POINT Point) {
  return desktop::current().window_from_point(Point);
}
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack) {
  if (lpEventTrack == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return desktop::current().track_mouse_event(*lpEventTrack);
}

namespace {
constexpr WORD system_cursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                   32644, 32645, 32646, 32648, 32649, 32650, 32651};
}

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  auto id = reinterpret_cast<ULONG_PTR>(lpCursorName);
  // Accepts just the listed ids without a module. A pointer to a name is above 0xFFFF and fails
  // here without being read as a string.
  if (hInstance != nullptr || id > 0xFFFF ||
      std::ranges::find(system_cursors, id) == std::end(system_cursors)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Id 32512 is 0x7F00 and gives the handle 0x7C7F00. No resource is loaded, so the same id gives
  // the same handle each time.
  return reinterpret_cast<HCURSOR>(desktop::first_cursor_handle + id);
}
WORD cursor_resource_id(HCURSOR cursor) {
  auto value = reinterpret_cast<std::uintptr_t>(cursor);
  // Stops null and small handles before the subtraction, which would wrap around as the type is
  // unsigned. Zero is the answer for any handle that LoadCursorW cannot have made.
  if (value <= desktop::first_cursor_handle) return 0;
  auto id = value - desktop::first_cursor_handle;
  return std::ranges::find(system_cursors, id) != std::end(system_cursors) ? static_cast<WORD>(id)
                                                                           : 0;
}
HCURSOR SetCursor(HCURSOR hCursor) {
  return desktop::current().set_cursor(hCursor);
}
HCURSOR GetCursor() {
  return desktop::current().cursor();
}
BOOL GetCursorPos(POINT* lpPoint) {
  if (lpPoint == nullptr) return FALSE;
  *lpPoint = desktop::current().cursor_pos();
  return TRUE;
}
BOOL SetCursorPos(int X, int Y) {
  desktop::current().set_cursor_pos({X, Y});
  return TRUE;
}
SHORT GetKeyState(int nVirtKey) {
  return desktop::current().key_state(nVirtKey);
}
SHORT GetAsyncKeyState(int vKey) {
  return desktop::current().async_key_state(vKey);
}
BOOL GetKeyboardState(BYTE* lpKeyState) {
  if (lpKeyState == nullptr) return FALSE;
  desktop::current().keyboard_state(lpKeyState);
  return TRUE;
}
BOOL SetKeyboardState(const BYTE* lpKeyState) {
  if (lpKeyState == nullptr) return FALSE;
  desktop::current().set_keyboard_state(lpKeyState);
  return TRUE;
}
UINT GetDoubleClickTime() {
  return desktop::current().double_click_time();
}
BOOL SetDoubleClickTime(UINT uInterval) {
  desktop::current().set_double_click_time(uInterval);
  return TRUE;
}

// Takes the first monitor as the primary one, with size 0 when there is none. The double-click
// metrics share their constants with mouse_button, so the reported limits match those applied. An
// index not handled here returns 0.
int GetSystemMetrics(int nIndex) {
  auto monitors = desktop::current().monitors();
  RECT all{};
  for (const auto& m : monitors)
    all = desktop::detail::bounding(all, m.rect);
  RECT primary = monitors.empty() ? RECT{} : monitors.front().rect;
  switch (nIndex) {
    case SM_CXSCREEN:
      return primary.right - primary.left;
    case SM_CYSCREEN:
      return primary.bottom - primary.top;
    case SM_CXDOUBLECLK:
      return desktop::double_click_width;
    case SM_CYDOUBLECLK:
      return desktop::double_click_height;
    case SM_CMOUSEBUTTONS:
      return 3;
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    case SM_MOUSEWHEELPRESENT:
      return 1;
    case SM_XVIRTUALSCREEN:
      return all.left;
    case SM_YVIRTUALSCREEN:
      return all.top;
    case SM_CXVIRTUALSCREEN:
      return all.right - all.left;
    case SM_CYVIRTUALSCREEN:
      return all.bottom - all.top;
    case SM_CMONITORS:
      return static_cast<int>(monitors.size());
    default:
      return 0;
  }
}
