// The ribbon: the custom-UI markup with its generated `commands` element, the built-in commands
// the markup repurposes and how `OnCommand` hands them to the chart toolbar, and the wake-ups,
// user messages and stand-in windows the ribbon callbacks reach.
//
// Everything here runs on the presentation program's UI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <desktop/win32.h>
#include <oleauto/oleauto.h>

namespace corvella::windows {

// ---- built-in commands ----

enum class RoutedKind : std::uint8_t {
  remove,  // Delete
  copy,
  cut,
  duplicate,
  order,       // way: 0 to front, 1 to back, 2 forward, 3 backward
  align,       // way: 0 left, 1 centre, 2 right, 3 top, 4 middle, 5 bottom, 6/7 distribute h/v
  font_style,  // key: the style key
  font_size,   // way: 0 up, 1 down
  not_routed,
};

struct RoutedAction {
  RoutedKind kind = RoutedKind::not_routed;
  std::uint8_t way = 0;
  std::string_view key;
};

struct BuiltinCommand {
  std::string_view id_mso;
  RoutedAction action;
  bool repurposed() const { return action.kind != RoutedKind::not_routed; }
};

// The 27 rows in their fixed order; rows are shared by reference.
std::span<const BuiltinCommand> builtin_commands();
// The row with exactly that idMso, or null.
const BuiltinCommand* find_builtin_command(std::string_view id_mso);

// ---- markup ----

// The whole custom-UI document, the generated `commands` element before `ribbon`.
std::string ribbon_markup();

// ---- routing ----

// The UI thread's routing state.
struct RoutedCommands {
  bool chart_selected = false;       // one of the program's charts is the selection
  bool running_own_command = false;  // `execute_mso` runs a built-in command
  std::deque<const BuiltinCommand*> queue;
};
RoutedCommands& routed_commands();

// Message that tells the chart toolbar window rows were queued.
inline constexpr UINT WM_ROUTED_COMMANDS = WM_APP + 7;  // 0x8007

// Decides one repurposed command: answers true (cancel the program's own command) only when
// the row was handed over to the chart toolbar, that is queued and announced to its window.
// Without the window, or when the post fails, nothing is queued and the program runs its own
// command.
bool route_builtin_command(std::string_view id_mso);

// Asks the program to run one of its built-in commands on its current selection without it
// being caught again.
void execute_mso(std::string_view id_mso);

// ---- wake-ups, messages and stand-ins ----

// A window that events wake: its handle while it exists, and whether a wake-up is queued.
struct WakeSlot {
  HWND window = nullptr;
  bool wake_posted = false;
};

// Posts `message` once until the window handles it; a failed post clears the flag again.
void wake_window(WakeSlot& slot, UINT message);

// The task pane window's wake-up (WM_APP+1 through the pane's own once-only post).
void wake_pane_window();

// The chart data sheet window of this thread (the open sheet's, or whatever a test sets here)
// and what `open_data_sheet` was handed: the shape ids it opened the sheet for and a failure a
// test makes it answer instead of opening.
WakeSlot& data_sheet_window();
inline constexpr UINT WM_DATA_SHEET_CHECK = WM_APP + 2;  // 0x8002
struct DataSheetStandIn {
  std::vector<std::int32_t> opened;    // the shape ids handed to open_data_sheet
  std::optional<std::string> failure;  // set: open_data_sheet fails with this text
  int sessions_ended = 0;              // take_chart_session calls
};
DataSheetStandIn& data_sheet_stand_in();
// Opens the data sheet window beside the chart (datasheet/sheet_window.h); the error text on
// failure.
std::optional<std::string> open_data_sheet(std::int32_t shape_id);
void take_chart_session();

// Shows the text as the pane's notice when the pane window exists, is visible and its state is
// free; answers whether it did.
bool show_in_pane(std::string_view text);
// `show_in_pane`, else a message box.
void show_user_message(std::string_view text);

}  // namespace corvella::windows
