#include "hooks/slide_hooks.h"

#include <utility>

#include "base/addin_log.h"
#include "bridge/dispatch.h"
#include "chart_toolbar/chart_mouse.h"
#include "desktop/modules.h"
#include "desktop/win32.h"

namespace corvella::windows {
namespace {

thread_local SlideHookState hooks;

std::string last_error_text() {
  return system_message_text(HRESULT_FROM_WIN32(GetLastError()));
}

}  // namespace

SlideHookState& slide_hook_state() {
  return hooks;
}

void hook_slide_mouse() {
  // Each hook on its own record: a failed one is tried again next time without stacking the
  // others, which would otherwise run twice for every event.
  if (hooks.mouse_hook == nullptr) {
    hooks.mouse_hook = SetWindowsHookExW(WH_MOUSE, chart_mouse_hook, nullptr, GetCurrentThreadId());
    if (hooks.mouse_hook == nullptr)
      write_addin_log("chart mouse: no mouse hook: " + last_error_text());
  }
  if (hooks.message_hook == nullptr) {
    hooks.message_hook =
        SetWindowsHookExW(WH_GETMESSAGE, pointer_leave_hook, nullptr, GetCurrentThreadId());
    if (hooks.message_hook == nullptr)
      write_addin_log("chart mouse: no hook for the pointer leaving: " + last_error_text());
  }
  if (hooks.move_hook == nullptr) {
    // The module that holds the event procedure: the add-in's own.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&slide_moved_hook), &module))
      return;
    hooks.move_hook = SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE,
                                      module, slide_moved_hook, GetCurrentProcessId(),
                                      GetCurrentThreadId(), WINEVENT_INCONTEXT);
    if (hooks.move_hook == nullptr)
      write_addin_log("chart mouse: no hook for the slide window's moves");
  }
}

void unhook_slide_input() {
  if (HHOOK mouse = std::exchange(hooks.mouse_hook, nullptr)) UnhookWindowsHookEx(mouse);
  if (HHOOK message = std::exchange(hooks.message_hook, nullptr)) UnhookWindowsHookEx(message);
  if (HWINEVENTHOOK moved = std::exchange(hooks.move_hook, nullptr)) UnhookWinEvent(moved);
}

}  // namespace corvella::windows
