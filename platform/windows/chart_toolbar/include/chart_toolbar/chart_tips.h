// The program's tooltips kept off our charts: while the pointer is over one of our charts, or
// left one less than 500 ms ago, or one of our charts is selected and the pointer is over the
// slide view or our overlay, a tooltip the program shows is hidden at once, with the drop shadow
// beside it. The process-wide records are each behind their own lock, only tried: a busy lock
// skips the update or counts as no value.
#pragma once

#include <chrono>
#include <optional>

#include <desktop/hooks.h>
#include <desktop/win32.h>

namespace corvella::windows {

// Whether the pointer is over one of our charts, and when it last left one.
struct PointerOverChart {
  bool over = false;
  std::optional<std::chrono::steady_clock::time_point> left;
};
// The pointer moved over one of our charts (`over`) or elsewhere; what the mouse hook tells.
void note_pointer_over_chart(bool over);
std::optional<PointerOverChart> pointer_over_chart();

// The last tooltip hidden: its rectangle and when.
struct HiddenTip {
  RECT rect{};
  std::chrono::steady_clock::time_point at;
};
std::optional<HiddenTip> hidden_tip();

// The tooltip and cursor hook (EVENT_OBJECT_SHOW and EVENT_OBJECT_NAMECHANGE).
void CALLBACK chart_tooltip_hook(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                                 LONG child, DWORD thread, DWORD time);
// EnumWindows: hides a visible drop shadow of this process near the tooltip just hidden.
BOOL CALLBACK hide_tip_shadow(HWND window, LPARAM);
// Installs the two window-event hooks once per process; both are taken out again when either
// fails ("tips: no hook to keep PowerPoint's chart tips and cursor off our charts").
void install_tip_hooks();
// Takes the hooks out (disconnection, tests) and forgets the records.
void remove_tip_hooks();

}  // namespace corvella::windows
