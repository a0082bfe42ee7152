// The thread's slide input hooks: the mouse, message and window-move hooks, whose procedures are
// the chart toolbar's (chart_toolbar/chart_mouse.h; its keyboard hook is in chart_keys.h).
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

}  // namespace corvella::windows
