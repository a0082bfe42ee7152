// SimDesktop's state, shared by the files that implement it (windows and queues, painting and
// the compositor, input, the clipboard). One mutex guards it; window procedures always run
// without it.
#pragma once

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop.h"

namespace desktop {

// Helpers shared by the implementation files.
namespace detail {

inline bool contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
inline bool empty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}
inline RECT intersection(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (empty(r)) return {};
  return r;
}
inline RECT bounding(const RECT& a, const RECT& b) {
  if (empty(a)) return b;
  if (empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}
// Clipped to whatever it is used on.
inline constexpr RECT everything{0, 0, INT32_MAX, INT32_MAX};

inline RECT offset(RECT r, LONG dx, LONG dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

}  // namespace detail

struct SimDesktop::State {
  struct Class {
    std::u16string name;  // as registered
    ATOM atom = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    UINT style = 0;
    HCURSOR cursor = nullptr;
  };
  struct Window {
    std::u16string class_name;
    ATOM class_atom = 0;
    UINT class_style = 0;
    HCURSOR class_cursor = nullptr;
    std::u16string text;
    WNDPROC proc = nullptr;
    LONG_PTR user_data = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD ex_style = 0;
    HWND parent = nullptr;  // child windows only
    HWND owner = nullptr;   // owned top-level windows only
    bool message_only = false;
    bool destroying = false;
    DWORD thread = 0;
    RECT rect{};  // relative to the parent's client area; on the screen for the others
    DPI_AWARENESS_CONTEXT dpi_awareness = nullptr;
    // The client area's pixels, rect-sized.
    Image surface;
    // SetLayeredWindowAttributes with LWA_COLORKEY: pixels of this colour (0xRRGGBB) are holes,
    // drawn through and clicked through.
    bool color_keyed = false;
    std::uint32_t color_key = 0;
    // The update region's bounding rectangle (client coordinates); empty when valid.
    RECT update{};
    bool erase = false;
  };
  // What taking an input message off the queue does to the thread's input state.
  struct InputEffect {
    enum class Kind : std::uint8_t { none, key, mouse } kind = Kind::none;
    BYTE vk = 0;  // a key or button with its side (VK_LSHIFT, not VK_SHIFT)
    bool down = false;
    HWND under = nullptr;  // mouse: the window under the point, for WM_SETCURSOR (null: capture)
  };
  struct Posted {
    MSG msg{};
    InputEffect input;
  };
  struct Queue {
    std::deque<Posted> messages;
    bool quit = false;
    int quit_code = 0;
  };
  struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    std::uint64_t due = 0;
    TIMERPROC proc = nullptr;
    DWORD thread = 0;
  };
  struct Dc {
    HWND hwnd = nullptr;  // null: the screen
    RECT clip{};          // client coordinates
  };
  struct Press {
    bool armed = false;
    MouseButton button = MouseButton::left;
    HWND hwnd = nullptr;
    POINT at{};
    std::uint64_t time = 0;
  };
  struct Tracking {
    HWND hwnd = nullptr;
    DWORD flags = 0;  // TME_LEAVE | TME_HOVER while tracked
    UINT hover_ms = 0;
    std::uint64_t hover_since = 0;
    POINT hover_at{};
  };
  using Keys = std::array<BYTE, 256>;
  // Which messages a GetMessageW/PeekMessageW call takes.
  struct Filter {
    HWND hwnd = nullptr;
    UINT min = 0;
    UINT max = 0;
    bool operator()(HWND window, UINT message) const {
      if (hwnd != nullptr && window != hwnd) return false;
      if (min == 0 && max == 0) return true;
      return message >= min && message <= max;
    }
  };

  std::mutex mutex;
  std::condition_variable posted;
  std::map<std::u16string, Class> classes;
  std::map<HWND, Window> windows;
  // Siblings in z-order, topmost first, by parent: null for the top-level windows, HWND_MESSAGE
  // for the message-only ones.
  std::map<HWND, std::vector<HWND>> stacks;
  std::vector<MonitorFacts> monitors;
  std::map<DWORD, Queue> queues;
  std::vector<Timer> timers;
  std::uintptr_t next_window = 0x10000;
  UINT_PTR next_timer_id = 1;
  UINT system_dpi = USER_DEFAULT_SCREEN_DPI;
  bool posts_fail = false;
  ATOM next_atom = 0xC000;

  // Painting.
  std::map<HDC, Dc> dcs;
  std::uintptr_t next_dc = 0x5DC000;
  std::uint32_t screen_color = 0xFF000000;

  // Input.
  POINT cursor_at{};
  HCURSOR cursor = nullptr;
  HWND capture = nullptr;
  HWND focus = nullptr;
  Keys async_keys{};
  std::array<bool, 256> pressed_since{};
  std::map<DWORD, Keys> thread_keys;
  Press last_press;
  UINT double_click_ms = 500;
  Tracking tracking;

  // Layered updates: the injected failures and the journal of calls.
  struct LayeredFailures {
    std::uint32_t count = 0;
    DWORD error = 0;
    bool dirty_only = false;
  } layered_failures;
  std::vector<SimDesktop::LayeredUpdate> layered_updates;

  // Clipboard.
  struct Clipboard {
    DWORD open_thread = 0;  // 0: closed
    HWND open_window = nullptr;
    HWND owner = nullptr;
    bool held = false;
    HWND holder = nullptr;                       // the window holding it open while held
    std::optional<std::uint64_t> held_until;     // clock reading that ends the hold
    std::vector<std::pair<UINT, HGLOBAL>> data;  // in the order set
    // A CF_UNICODETEXT made from the CF_TEXT put there (data holds it once read).
    bool unicode_synthesized = false;
    DWORD sequence = 1;
    std::vector<std::u16string> format_names;  // from 0xC000
  } clipboard;

  // The rest is called with the mutex held.

  Class* find_class(LPCWSTR name);
  Window* find(HWND hwnd) {
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : &it->second;
  }
  static HWND stack_key(const Window& w) { return w.message_only ? HWND_MESSAGE : w.parent; }
  HWND root_of(HWND hwnd);
  RECT screen_rect(const Window& w);
  // The window and its parents all have WS_VISIBLE.
  bool visible(const Window& w);
  void collect_tree(HWND hwnd, std::vector<HWND>& out);
  void restack(HWND hwnd, HWND insert_after);
  void forget(HWND hwnd);
  // The monitor sharing the most area with the rectangle, else the nearest one.
  HMONITOR monitor_of(const RECT& rect);
  // Puts a message on the window's (or, null, the calling thread's) queue.
  void enqueue(DWORD thread, const MSG& msg, const InputEffect& input);
  void enqueue(DWORD thread, const MSG& msg) { enqueue(thread, msg, InputEffect{}); }
  // PostMessage and PostThreadMessage: true, with ERROR_NOT_ENOUGH_MEMORY set, while posts fail.
  bool refuses_post();
  // The posted message, stamped with the time and the cursor's place, on the thread's queue.
  void post(DWORD thread, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
            std::uint64_t now_ms);

  // Painting helpers.
  // Adds the rectangle, clipped to the client area, to the update region.
  void add_update(Window& w, RECT client_rect, bool erase);
  // Makes the surface the size of the window, keeping what still fits.
  void resize_surface(Window& w);
  // After a move or size from `before`: shown windows are invalid whole, grown ones where new.
  void invalidate_exposed(Window& w, RECT before, bool was_visible);

  // Input helpers.
  // The window under the point (disabled ones included: the caller decides).
  // The window input at the point goes to, passing over the windows in `skipped`.
  HWND hit(POINT screen, const std::vector<HWND>& skipped = {});
  Keys& keys_of(DWORD thread);
  // Applies a key or button message taken off the queue to the thread's key state.
  void take_input(DWORD thread, const InputEffect& input);
  // A due WM_MOUSEHOVER for the thread; lowers next_due to when one will be due.
  bool take_hover(MSG& msg, DWORD thread, std::uint64_t now, bool remove, const Filter& filter,
                  std::uint64_t& next_due);
  // MK_* of the buttons and keys down now.
  WPARAM mouse_keys();
};

}  // namespace desktop
