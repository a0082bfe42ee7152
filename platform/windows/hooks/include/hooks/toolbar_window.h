// The chart toolbar's window "CorvellaChartToolbar": its procedure `toolbar_message_proc`, which
// keeps the window's record, defers the toolbar's own messages while the toolbar is at work,
// opens the shape cache around each message, times it and keeps a fault inside the handler from
// reaching the presentation program; and the toolbar's handler `toolbar_window_proc`, a named
// stand-in until the chart toolbar exists: it records what it saw, drains the routed commands on
// WM_APP+7 and attaches the found hooks on WM_APP+8.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <desktop/win32.h>

namespace corvella::windows {

inline constexpr char16_t toolbar_class_name[] = u"CorvellaChartToolbar";

// The window's record: the creation parameter, kept in its user data until WM_NCDESTROY.
struct ToolbarWindowRecord {
  std::vector<UINT> handled;  // the messages the handler saw, for observing the stand-in
};

LRESULT CALLBACK toolbar_message_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The handler: whether it handled the message, and its result.
struct HandlerAnswer {
  bool handled = false;
  LRESULT result = 0;
};
HandlerAnswer toolbar_window_proc(ToolbarWindowRecord& record, HWND window, UINT message,
                                  WPARAM wparam, LPARAM lparam);

// The thread's toolbar state as this procedure sees it.
struct ToolbarWindowState {
  bool busy = false;               // a handler is at work on the toolbar's state
  std::uint32_t pending_mask = 0;  // bit n: WM_APP+n arrived while busy
  bool wake_posted = false;        // the two wake-up flags of the toolbar window
  bool refresh_posted = false;
};
ToolbarWindowState& toolbar_window_state();

// The samples of one label: microseconds and object-model calls of each message.
struct TimingSample {
  std::uint64_t microseconds = 0;
  std::uint64_t calls = 0;
};
std::map<std::string, std::vector<TimingSample>>& toolbar_timings();
// The label a message is timed under ("toolbar: refresh", ...).
std::string toolbar_message_label(UINT message, WPARAM wparam);

// Posts each deferred message of the mask to the window once, lowest first, and clears it.
void post_deferred_messages(HWND window);

// What WM_APP+7 runs: the drain of the routed commands (set by the add-in, which owns that
// queue); unset, the message is only recorded.
using RoutedCommandsDrain = void (*)();
void set_routed_commands_drain(RoutedCommandsDrain drain);

// Hands the chart toolbar an event record (tag 0: its window now exists).
void record_toolbar_event(std::int32_t tag);

}  // namespace corvella::windows
