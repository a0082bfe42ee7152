#include "chart_toolbar/chart_keys.h"

#include <cstdint>
#include <optional>

#include <desktop/dpi.h>
#include <desktop/input.h>

#include "chart_toolbar/controller.h"

namespace corvella::windows {
namespace {

bool key_down(int virtual_key) {
  return (GetKeyState(virtual_key) & 0x8000) != 0;
}

// What the key changes for the toolbar: an arrow key's release nudged the selection; Ctrl+Z,
// Ctrl+Y (without Alt) and Alt+Backspace (without Ctrl) undo or redo.
std::optional<ToolbarCause> key_cause(UINT virtual_key, bool release) {
  if (release) {
    if (virtual_key >= VK_LEFT && virtual_key <= VK_DOWN) return ToolbarCause::Nudged;
    return std::nullopt;
  }
  const bool ctrl = key_down(VK_CONTROL);
  const bool alt = key_down(VK_MENU);
  if ((virtual_key == 'Z' || virtual_key == 'Y') && ctrl && !alt) return ToolbarCause::Undo;
  if (virtual_key == VK_BACK && alt && !ctrl) return ToolbarCause::Undo;
  return std::nullopt;
}

}  // namespace

SwallowedKey& swallowed_key() {
  thread_local SwallowedKey key;
  return key;
}

LRESULT CALLBACK chart_key_hook(int code, WPARAM wparam, LPARAM lparam) {
  const DPI_AWARENESS_CONTEXT before =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  bool swallow = false;
  try {
    if (code == HC_ACTION) {
      const auto virtual_key = static_cast<UINT>(wparam);
      const bool release = (static_cast<std::uint32_t>(lparam) & 0x80000000u) != 0;
      SwallowedKey& swallowed = swallowed_key();
      const bool swallowed_release =
          release && swallowed.set && swallowed.virtual_key == virtual_key;
      if (auto cause = key_cause(virtual_key, release); cause && !swallowed_release)
        dispatch_toolbar_event(cause_event(*cause));
      if (swallowed_release) {
        swallowed = {};
        swallow = true;
      }
    }
  } catch (...) {
    swallow = false;  // a fault passes the key on as if the hook had not acted
  }
  if (before != nullptr) SetThreadDpiAwarenessContext(before);
  return swallow ? 1 : CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace corvella::windows
