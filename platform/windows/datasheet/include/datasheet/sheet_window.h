// The chart data sheet window: opening it beside a chart of the current slide (its grid, series
// colours and hint, the sheet model wired to the window's callbacks, the native tool window on
// the shared window procedure), and the two sizing operations the program's tool windows share.
// UI thread only; at most one data sheet window a thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <desktop/win32.h>

namespace corvella::windows {

// What the add-in keeps of the open sheet besides the window: where the per-thread window handle
// is kept for the application events' wake-ups, and the chart session the sheet ends before it
// opens the chart's data in Excel.
struct DataSheetHooks {
  std::function<void(HWND)> window_changed;  // the new window, or null once it is destroyed
  std::function<void()> check_arrived;       // a WM_APP+2 was handled
  std::function<void()> end_chart_session;
};

// Opens the data sheet for the chart whose shape has this `Id` on the active window's slide,
// first destroying a sheet already open; the error's text is for the user.
std::expected<void, std::string> open_data_sheet(std::uint32_t shape_id,
                                                 const DataSheetHooks& hooks = {});

// The thread's data sheet window, null when none is open.
HWND data_sheet_slot();
struct DataSheetState;
// The state of the thread's open data sheet (its chart's shape id among it), null when none is.
DataSheetState* data_sheet_state();

// Gives the tool window a client area of width x height logical pixels at its DPI, keeping its
// position.
void resize_tool_window(HWND hwnd, float width, float height);
// Moves the window, keeping its size, into the work area of the monitor nearest its top-left
// corner (its left and top edges win when it is larger).
void keep_tool_window_on_screen(HWND hwnd);

inline constexpr DWORD data_sheet_style = 0x80C80000;  // WS_POPUP | WS_CAPTION | WS_SYSMENU
inline constexpr DWORD data_sheet_ex_style = 0x80;     // WS_EX_TOOLWINDOW

}  // namespace corvella::windows
