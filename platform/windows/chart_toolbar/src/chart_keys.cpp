#include "chart_toolbar/chart_keys.h"

#include <cstdint>
#include <optional>

#include <desktop/dpi.h>
#include <desktop/input.h>

#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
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

// Keys on the slide view reach our charts only while our chart menu is closed.
bool keys_for_our_charts() {
  if (!focus_in_slide_view()) return false;
  HWND menu = chart_menu_window();
  return menu == nullptr || IsWindowVisible(menu) == FALSE;
}

// Ctrl+Shift+> and Ctrl+Shift+< grow and shrink the text of the overlay's selected elements.
bool take_text_size_key(UINT virtual_key) {
  if (virtual_key != VK_OEM_PERIOD && virtual_key != VK_OEM_COMMA) return false;
  if (!key_down(VK_CONTROL) || !key_down(VK_SHIFT) || key_down(VK_MENU)) return false;
  if (!keys_for_our_charts()) return false;
  return step_overlay_text_size(virtual_key == VK_OEM_PERIOD);
}

// The overlay's code of a key for its selection: 0 Down, 1 Up, 2 Tab, 3 Shift+Tab, 4 Ctrl+A,
// 5 Escape, 6 Delete; none with Alt.
std::optional<std::uint32_t> overlay_key_code(UINT virtual_key) {
  const bool shift = key_down(VK_SHIFT);
  const bool ctrl = key_down(VK_CONTROL);
  if (key_down(VK_MENU)) return std::nullopt;
  const bool plain = !shift && !ctrl;
  switch (virtual_key) {
    case VK_TAB:
      if (ctrl) return std::nullopt;
      return shift ? 3u : 2u;
    case 'A':
      if (!ctrl || shift) return std::nullopt;
      return 4u;
    case VK_ESCAPE:
      return plain ? std::optional<std::uint32_t>{5u} : std::nullopt;
    case VK_UP:
      return plain ? std::optional<std::uint32_t>{1u} : std::nullopt;
    case VK_DOWN:
      return plain ? std::optional<std::uint32_t>{0u} : std::nullopt;
    case VK_DELETE:
      return plain ? std::optional<std::uint32_t>{6u} : std::nullopt;
    default:
      return std::nullopt;
  }
}

// A key the main overlay takes for its selection (shown Interactive, free, no drag running).
bool take_key_for_overlay(UINT virtual_key) {
  const std::optional<std::uint32_t> code = overlay_key_code(virtual_key);
  if (!code) return false;
  ChartOverlaysStandIn& overlays = chart_overlays();
  if (!overlays.main) return false;
  const ChartOverlaysStandIn::MainHost& host = *overlays.main;
  if (!host.shown || !host.interactive || !host.model_free || host.drag_running) return false;
  if (!overlay_key_command(*code)) return false;
  ++overlays.main_updates;  // updated, laid out and redrawn
  return true;
}

// A press in the slide view that becomes a command for the selected charts: queued for
// WM_APP+7 and taken from the program.
bool take_key_for_charts(UINT virtual_key) {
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
      if (!release) {
        if (auto& end = refresh_neighbours().end_chart_session) end();
      }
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
                 take_text_size_key(virtual_key) ||
                 (keys_for_our_charts() &&
                  (take_key_for_overlay(virtual_key) || take_key_for_charts(virtual_key)))) {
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
