// The chart toolbar window's handler: the window's own input that is not the component's, and
// the toolbar's mailbox. The input hooks, the overlay windows, the application events and the
// controller post WM_APP+1..+9 to the toolbar window so that work on the presentation runs later
// on the UI thread, outside the poster's call and while the controller is free:
//
// | message | what the handler does |
// |---|---|
// | WM_DESTROY | stops the frame timer |
// | WM_MOUSEACTIVATE | MA_NOACTIVATE: the toolbar never takes activation |
// | WM_DISPLAYCHANGE, WM_DPICHANGED | not placed any more; cause `Resized` |
// | WM_TIMER 3 | the after-command check; a refresh when the controller asks |
// | WM_APP+1 | refresh now, when the controller asks |
// | WM_APP+2 | the pointer note (`on_toolbar_pointer`) |
// | WM_APP+3 | the chart menu's chosen rows, then the overlay follow-up: the shapes beside a
//   resized chart and the selected charts |
// | WM_APP+4 | a right press on the slide: ours selects the chart, else it is replayed |
// | WM_APP+5 | refresh |
// | WM_APP+6 | the pointer left the slide view |
// | WM_APP+7 | the routed shape commands, then a refresh |
// | WM_APP+8 | attaches the replacements of the program's functions found since the last time |
// | WM_APP+9 | the typed keys (lParam 1) or a navigation key of the toolbar's open drop-down |
// | pointer, wheel, leave, WM_TIMER 1 | the component's input and frames (left to DefWindowProcW
//   while the component is in use) |
//
// Every handled message but WM_DESTROY and WM_MOUSEACTIVATE ends with the common tail: the
// actions the component queued run (dropped without a current chart), the window is fitted to
// the component and its changed part presented, and the frame timer (id 1) is armed.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <chart/command.h>
#include <chart/host.h>
#include <core/geometry.h>
#include <desktop/win32.h>

#include "chart_toolbar/window_record.h"

namespace corvella::windows {

struct ToolbarAnswer {
  bool handled = false;
  LRESULT result = 0;
};

inline constexpr LRESULT mouse_activate_no_activate = 3;  // MA_NOACTIVATE

// A chart that a handle drag resized: its old and new box, left, top, right, bottom in points.
struct BoxChange {
  std::array<double, 4> old_box{};
  std::array<double, 4> new_box{};
};

// The overlay's requests, emptied by WM_APP+3.
struct OverlayRequests {
  bool asked = false;  // a WM_APP+3 is outstanding
  std::optional<BoxChange> box_change;
  // Chart commands to repeat on every selected chart of ours (a key on the overlay's selection).
  std::vector<chart::ChartCommand> selection_commands;
  // The element selection to show on the toolbar (the pointer moved over it).
  std::optional<std::vector<chart::HitTarget>> toolbar_selection;
  bool redraw_chart_windows = false;
  // The overlays' own share, taken first (their actions and the batch of a mirrored drag), and
  // the redraw of the chart windows after the work. Set with the overlay windows' input.
  std::function<void(ToolbarWindowRecord&, HWND)> take_overlay_work;
  std::function<void()> redraw_chart_windows_now;
};

// The run name of the commands for the selection: the first command's text (or "None") and
// " on the selection".
std::string selection_commands_name(std::span<const chart::ChartCommand> commands);
// Applies the commands in order to each chart, following each chart's new shape id; the charts'
// final ids in the order given.
chart::HostResult<std::vector<std::uint32_t>> apply_to_each_chart(
    chart::ChartHost& host, const std::vector<std::uint32_t>& charts,
    std::span<const chart::ChartCommand> commands);
OverlayRequests& overlay_requests();

// A key typed while the toolbar's drop-down takes a value: its key text, pressed or released;
// emptied by WM_APP+9 with lParam 1.
struct ToolbarTextInput {
  std::u16string text;
  bool pressed = true;
};
std::deque<ToolbarTextInput>& toolbar_text_input();

// A right press the mouse hook took on the slide view, emptied by WM_APP+4.
struct RightPress {
  HWND window = nullptr;
  std::int32_t x = 0;  // screen pixels
  std::int32_t y = 0;
};
std::optional<RightPress>& right_press();

// A box beside the resized chart moved and scaled with it: per axis new size ÷ old size, with a
// factor of 1 on an axis whose old size is below 0.01 pt (a million-fold growth otherwise); none
// for a box or a change that is not finite.
std::optional<core::ShapeBox> resized_beside_chart(const BoxChange& change,
                                                   const core::ShapeBox& box);

// Replays a right press that is not on one of our charts to the window it was taken from:
// WM_RBUTTONDOWN with MK_RBUTTON, then WM_RBUTTONUP, at the point in its client coordinates.
void replay_right_click(const RightPress& press);

// The whole chart of the press: whether it is one of ours (with its id) under the point.
std::optional<std::int32_t> right_click_target(chart::ToolbarController& controller, std::int32_t x,
                                               std::int32_t y);

// Makes the chart the controller's selection as a press on it does.
void select_toolbar_chart(chart::ToolbarController& controller, std::int32_t chart_id);

// The notches of a wheel message: its signed high word ÷ 120, toward zero.
std::int32_t wheel_notches(WPARAM wparam);

ToolbarAnswer toolbar_window_proc(ToolbarWindowRecord& record, HWND window, UINT message,
                                  WPARAM wparam, LPARAM lparam);

// The same over an opaque record (what the hooks' window procedure keeps in the user data), and
// the record's making and freeing.
ToolbarAnswer toolbar_record_proc(void* record, HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam);
void* new_toolbar_window_record();
void delete_toolbar_window_record(void* record);

// What the handler runs of the hooks, set by the add-in (which installs this handler into the
// hooks' `toolbar_message_proc`): the routed shape commands' drain (WM_APP+7) and the attaching
// of the replacements found since the last time (WM_APP+8). Unset, those do nothing.
struct ToolbarWindowLinks {
  std::function<void()> drain_routed_commands;
  std::function<void()> attach_found_hooks;
};
ToolbarWindowLinks& toolbar_window_links();

}  // namespace corvella::windows
