// The thread's slide input hooks (mouse, message and window-move hooks) and the named stand-ins
// of the chart toolbar's hook procedures: until the chart toolbar exists each records what it saw
// and passes everything on.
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

LRESULT CALLBACK chart_key_hook(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK chart_mouse_hook(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK pointer_leave_hook(int code, WPARAM wparam, LPARAM lparam);
void CALLBACK slide_moved_hook(HWINEVENTHOOK hook, DWORD event, HWND window, LONG object,
                               LONG child, DWORD thread, DWORD time);
// The stand-ins' record: one line per call, "key 65", "mouse 512", "message 512", "moved".
std::vector<std::string>& hook_procedure_calls();

}  // namespace corvella::windows
