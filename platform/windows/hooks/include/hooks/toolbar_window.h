// The chart toolbar's window "CorvellaChartToolbar": its procedure `toolbar_message_proc`, which
// keeps the window's record, defers the toolbar's own messages while the toolbar is at work,
// opens the shape cache around each message, times it and keeps a fault inside the handler from
// reaching the presentation program. The handler is the chart toolbar's own once the add-in
// installed it (`set_toolbar_window_handler`: its record, its procedure and its deferral of the
// messages that arrive while the controller is in use); until then a recording stand-in answers:
// it records what it saw, drains the routed commands on WM_APP+7 and attaches the found hooks on
// WM_APP+8, and defers through its own busy flag.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <desktop/win32.h>

namespace corvella::windows {

inline constexpr char16_t toolbar_class_name[] = u"CorvellaChartToolbar";

// The stand-in's record: the creation parameter, kept in its user data until WM_NCDESTROY.
struct ToolbarStandInRecord {
  std::vector<UINT> handled;  // the messages the handler saw, for observing the stand-in
};

LRESULT CALLBACK toolbar_message_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The handler: whether it handled the message, and its result.
struct HandlerAnswer {
  bool handled = false;
  LRESULT result = 0;
};
HandlerAnswer toolbar_stand_in_proc(ToolbarStandInRecord& record, HWND window, UINT message,
                                    WPARAM wparam, LPARAM lparam);

// The chart toolbar's handler of the window.
struct ToolbarWindowHandler {
  void* (*make_record)() = nullptr;  // the window's record, kept in its user data
  void (*free_record)(void* record) = nullptr;
  HandlerAnswer (*handle)(void* record, HWND window, UINT message, WPARAM wparam,
                          LPARAM lparam) = nullptr;
  // True for a message that waits while the toolbar is at work (it is answered 0 unhandled).
  bool (*defer)(UINT message, WPARAM wparam) = nullptr;
  // Posts the messages that waited again.
  void (*repost)() = nullptr;
};
// Installs the handler for the toolbar windows made from now on (a handler without `handle`
// puts the stand-in back).
void set_toolbar_window_handler(const ToolbarWindowHandler& handler);
// The creation parameter of a new toolbar window: the handler's record, or the stand-in's.
void* make_toolbar_window_record();
// Frees a record `make_toolbar_window_record` made for a window that was not created.
void free_toolbar_window_record(void* record);

// Installs the chart toolbar's handler (chart_toolbar/toolbar_window_proc.h): its record, its
// procedure, its deferral while the controller is in use, and for its WM_APP+7 and WM_APP+8 the
// routed commands' drain and the attaching of the found replacements.
void install_chart_toolbar_handler();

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
// Runs the drain that was set (the shape commands routed to the toolbar) (nothing when none was).
void run_routed_commands_drain();

// Hands the chart toolbar an event record (tag 0: its window now exists).
void record_toolbar_event(std::int32_t tag);

}  // namespace corvella::windows
