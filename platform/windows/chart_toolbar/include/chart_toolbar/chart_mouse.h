// The mouse, message and window-move hooks on the presentation program's UI thread: they watch
// the slide view's input before the program handles it and report to the toolbar's controller or
// queue work for the toolbar window:
//
// - a left press in the slide view on one of our charts that the toolbar does not show yet is
//   taken for the chart overlay (`take_chart_press`): the toolbar is placed and the overlay shown
//   for the chart before the program sees the press, and the press and its release are
//   swallowed when the overlay accepts it; any other press notes a modifier press or the press
//   point and is left to the program (its release then gives `Released`); a double click too;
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

// Whether the overlay takes a left press at the screen point: on one of our charts with a loaded
// slot that the toolbar does not show yet, not locked, with nothing pending for the controller
// and neither a modifier, our chart menu nor late input in the way. Taking places the toolbar
// and shows the main overlay for the chart (Interactive) at once; the answer is the chart's id.
// A press on a chart left to the program is logged with the reason.
std::optional<std::int32_t> take_chart_press(POINT at);

// What became of a left press in the slide view.
enum class LeftPress : std::uint8_t {
  declined = 0,  // not taken: the program has it, and the idle overlays step aside
  missed = 1,    // taken, but the overlay did not accept it: the program has it too
  accepted = 2,  // the overlay has it: swallowed, and its release too
};
// The left-press path: the modifier note, `take_chart_press`, the press given to the main
// overlay, and the pressed chart made the controller's selection when the overlay accepted.
LeftPress left_press(POINT at);
// The right-press path: whether the press at the point is taken (on the main overlay's chart, on
// one of our charts or an element of it that stands outside its frame, or undecided while the
// controller is in use); a taken press is noted for WM_APP+4, and one on a chart with a loaded
// slot is also taken as a left press would be.
bool take_right_press(HWND window, POINT at, bool modifier);

LRESULT CALLBACK chart_mouse_hook(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK pointer_leave_hook(int code, WPARAM wparam, LPARAM lparam);
void CALLBACK slide_moved_hook(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                               LONG child, DWORD thread, DWORD time);

}  // namespace corvella::windows
