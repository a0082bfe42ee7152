// The mouse, message and window-move hooks on the presentation program's UI thread: they watch
// the slide view's input before the program handles it and report to the toolbar's controller or
// queue work for the toolbar window:
//
// - a left press in the slide view notes a modifier press or the press point, and is left to the
//   program (its release then gives `Released`); a double click there too;
// - a right press on one of our charts is taken (`right_press`), and its release posts WM_APP+4;
// - pointer moves while a press is left to the program give `PointerMoved` when the overlay holds
//   an anchor; otherwise the pointer is noted in `last_pointer` and WM_APP+2 is posted once;
// - the wheel gives `Wheel`; the pointer leaving the slide view posts WM_APP+6; a move of the
//   slide view or its frame gives `Resized`.
#pragma once

#include <cstdint>
#include <optional>

#include <desktop/hooks.h>
#include <desktop/win32.h>

namespace corvella::windows {

// The hooks' per-thread state beside the controller's (`input_drag_state` and `last_pointer` are
// the pointer outcomes', toolbar_pointer.h; `right_press` the toolbar window's).
struct ChartMouseState {
  bool press_taken = false;            // a left press taken for the overlay: its release is too
  bool right_press_taken = false;      // a right press taken on a chart: its release posts WM_APP+4
  std::optional<HWND> leave_tracking;  // TME_LEAVE is armed for this window
};
ChartMouseState& chart_mouse_state();

// The left-press path before the overlay's turn: a press with Shift or Ctrl marks
// `modifier_press`; a plain one with a selection of ours notes the point and asks a refresh.
void note_left_press(POINT at, bool modifier);
// The right-press path: whether the press at the point is taken (on one of our charts, or
// undecided while the controller is in use); a taken press is noted for WM_APP+4.
bool take_right_press(HWND window, POINT at, bool modifier);

LRESULT CALLBACK chart_mouse_hook(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK pointer_leave_hook(int code, WPARAM wparam, LPARAM lparam);
void CALLBACK slide_moved_hook(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                               LONG child, DWORD thread, DWORD time);

}  // namespace corvella::windows
