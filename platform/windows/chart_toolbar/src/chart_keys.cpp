#include "chart_toolbar/chart_keys.h"

#include <cstdint>
#include <optional>

#include <desktop/dpi.h>
#include <desktop/input.h>

#include "chart_toolbar/controller.h"
#include "chart_toolbar/shape_commands.h"
#include "chart_toolbar/toolbar_paint.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/window_record.h"
#include "pane_ui/toolbar_model.h"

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

// The toolbar component's model while it exists.
pane_ui::ToolbarModel* toolbar_key_model() {
  HWND toolbar = toolbar_window();
  ToolbarWindowRecord* record = toolbar != nullptr ? toolbar_record_of(toolbar) : nullptr;
  return record != nullptr && record->model ? record->model.get() : nullptr;
}

std::uint32_t key_modifier_flags() {
  return (key_down(VK_SHIFT) ? key_shift : 0) | (key_down(VK_CONTROL) ? key_ctrl : 0) |
         (key_down(VK_MENU) ? key_alt : 0);
}

bool focus_in_slide_view() {
  HWND focus = GetFocus();
  return focus != nullptr && window_class_of(focus) == u"mdiClass";
}

// A press in the slide view that becomes a command for the selected charts: queued for
// WM_APP+7 and taken from the program.
bool take_key_for_charts(UINT virtual_key) {
  if (!focus_in_slide_view()) return false;
  if (HWND menu = chart_menu_window(); menu != nullptr && IsWindowVisible(menu)) return false;
  const std::optional<std::uint32_t> code = toolbar_key_code(virtual_key);
  if (!code) return false;
  const std::uint32_t modifiers = key_modifier_flags();
  const bool taken =
      with_toolbar_controller([&](ToolbarController& controller) {
        return key_chart_command(controller.selected_ids, *code, modifiers, 1.0).has_value();
      }).value_or(false);
  if (!taken) return false;
  toolbar_key_commands().push_back({*code, modifiers});
  if (HWND toolbar = toolbar_window()) PostMessageW(toolbar, WM_APP + 7, 0, 0);
  return true;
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
      pane_ui::ToolbarModel* model = toolbar_key_model();
      if (release) {
        if (model != nullptr) pane_ui::route_toolbar_key(*model, virtual_key, true);
        if (swallowed_release) {
          swallowed = {};
          swallow = true;
        }
      } else if ((model != nullptr && pane_ui::route_toolbar_key(*model, virtual_key, false)) ||
                 take_key_for_charts(virtual_key)) {
        swallowed = {true, virtual_key};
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
