// The thread's slide input hooks (mouse, message and window-move hooks, whose procedures are the
// chart toolbar's) and the keyboard hook's named stand-in, which records what it saw and passes
// everything on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <desktop/hooks.h>

namespace corvella::windows {

// Installs each of the three hooks once per thread, each on its own flag: a hook that failed is
// tried again on the next call, one that is in is never installed twice.
void hook_slide_mouse();
// Takes the three hooks out (at disconnection).
void unhook_slide_input();

struct SlideHookState {
  HHOOK mouse_hook = nullptr;
  HHOOK message_hook = nullptr;
  HWINEVENTHOOK move_hook = nullptr;
};
SlideHookState& slide_hook_state();

// The keyboard hook's stand-in (the mouse, message and window-move hooks are the chart
// toolbar's, chart_toolbar/chart_mouse.h).
LRESULT CALLBACK chart_key_hook(int code, WPARAM wparam, LPARAM lparam);
// The stand-in's record: one line per call, "key 65".
std::vector<std::string>& hook_procedure_calls();

}  // namespace corvella::windows
