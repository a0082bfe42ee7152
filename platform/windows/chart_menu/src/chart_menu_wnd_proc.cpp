/*
 * Runs the chart menu's window: its messages become input to the menu component, and the rows
 * chosen there become commands for the toolbar. Key, character, pointer and wheel messages all end
 * in after_input, which hands on the queued choices, lays the menu out and presents it. Win32
 * calls made on the way can re-enter the procedure, so the state's and the presenter's in_use
 * flags make a nested message skip work instead of touching data in use. The record lives in the
 * window's user data from WM_NCCREATE to WM_NCDESTROY, which frees it.
 */
#include <utility>

#include <fmt/format.h>

#include <desktop/dialog.h>
#include <desktop/dpi.h>
#include <desktop/input.h>

#include "base/addin_log.h"
#include "chart_menu/chart_menu.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/window_record.h"
#include "oleauto/oleauto.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/window_surface.h"

namespace corvella::windows {
namespace {

// Null before WM_NCCREATE has stored the record and after WM_NCDESTROY has cleared it, so callers
// check.
ChartMenuRecord* record_of(HWND hwnd) {
  return reinterpret_cast<ChartMenuRecord*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// The menu's state taken for one step: input meanwhile is dropped; given back on every way out.
class MenuStateUse {
 public:
  // Sets the flag without testing it, so callers check in_use first. Guards must not nest: the
  // inner one would clear the flag while the outer step still runs.
  explicit MenuStateUse(pane_ui::ChartMenuState& state) : state_(state) { state_.in_use = true; }
  ~MenuStateUse() { state_.in_use = false; }
  MenuStateUse(const MenuStateUse&) = delete;
  MenuStateUse& operator=(const MenuStateUse&) = delete;

 private:
  pane_ui::ChartMenuState& state_;
};

std::optional<pane_ui::MenuKey> menu_key_of(WPARAM key) {
  switch (key) {
    case VK_UP:
      return pane_ui::MenuKey::up;
    case VK_DOWN:
      return pane_ui::MenuKey::down;
    case VK_LEFT:
      return pane_ui::MenuKey::left;
    case VK_RIGHT:
      return pane_ui::MenuKey::right;
    case VK_RETURN:
      return pane_ui::MenuKey::enter;
    case VK_ESCAPE:
      return pane_ui::MenuKey::escape;
    case VK_BACK:
      return pane_ui::MenuKey::backspace;
    default:
      return std::nullopt;
  }
}

// A chosen row for the menu's chart, at the back of the toolbar's queue; the toolbar woken once.
void hand_to_toolbar(const ChartMenuRecord& record, const chart::MenuAction& action) {
  // Both are needed: the id addresses the command, and the chart copy is what the action is spread
  // over the targets with.
  if (!record.chart_id || !record.chart) return;
  const pane_ui::ToolbarAction widened =
      spread_over_selection(pane_ui::ToolbarAction{action}, record.targets, *record.chart);
  ToolbarCommandQueue& queue = toolbar_command_queue();
  queue.commands.push_back({*record.chart_id, widened});
  HWND toolbar = toolbar_window();
  // One message serves all the commands queued before it is handled. If posting fails, posted
  // stays false and the next choice tries again.
  if (toolbar == nullptr || queue.posted) return;
  queue.posted = PostMessageW(toolbar, WM_APP + 3, 0, 0) != FALSE;
}

// What follows every handled input: the toolkit's frame, the chosen rows handed on, the menu
// laid out again and drawn.
LRESULT after_input(HWND hwnd, ChartMenuRecord& record) {
  // A reference of its own: release_menu_window drops the record's pointer, and the guards below
  // still write to the state when they end.
  const std::shared_ptr<pane_ui::ChartMenuState> state = record.state;
  if (!state->in_use && state->window) {
    MenuStateUse use(*state);
    pane_ui::smooth_scroll_step(state->window->surface());
    if (pane_ui::pane_platform_installed()) pane_ui::update_toolkit();
  }
  std::deque<pane_ui::MenuWindowAction> taken;
  {
    MenuChoiceQueue& queue = *record.choice_queue;
    // Emptied before any choice is carried out, so a choice queued by a nested message waits for
    // the next pass and none runs twice.
    taken.swap(queue.choices);
  }
  for (const pane_ui::MenuWindowAction& choice : taken) {
    // Kind 1 runs its command and leaves the menu open, kind 2 only closes it, and any other kind
    // does both.
    if (choice.kind != 2) hand_to_toolbar(record, choice.action);
    if (choice.kind != 1) hide_chart_menu();
  }
  std::optional<pane_ui::WindowPosition> position;
  if (!state->in_use && state->window) {
    {
      // This guard ends before the next one starts, as two at once would clear the flag too early.
      MenuStateUse use(*state);
      position = pane_ui::chart_menu_place(*state);
    }
    MenuStateUse use(*state);
    pane_ui::render_surface(state->window->surface());
  }
  // Tested after the choices, since one of them may just have hidden the window.
  if (IsWindowVisible(hwnd) != FALSE) {
    if (position && !record.presenter_in_use) record.presenter.needs_whole = true;
    present_menu(hwnd, record, position);
  }
  return 0;
}

// Pointer input to the component; the right button acts as the left one.
LRESULT menu_pointer(HWND hwnd, ChartMenuRecord& record, UINT message, LPARAM lparam) {
  const std::shared_ptr<pane_ui::ChartMenuState> state = record.state;
  // With the capture, a release outside the menu still arrives here. Coordinates can then be
  // negative, which is why they are read with the signed GET_X_LPARAM and GET_Y_LPARAM.
  if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
  if (message == WM_LBUTTONUP) ReleaseCapture();
  if (!state->in_use && state->window) {
    pane_ui::WindowSurface& surface = state->window->surface();
    const int x = GET_X_LPARAM(lparam);
    const int y = GET_Y_LPARAM(lparam);
    switch (message) {
      case WM_MOUSEMOVE:
        pane_ui::send_pointer_moved(x, y, surface);
        break;
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        // The move goes first so that the component has the pointer at the pressed spot even when
        // no WM_MOUSEMOVE came before.
        pane_ui::send_pointer_moved(x, y, surface);
        pane_ui::send_pointer_pressed(x, y, pane_ui::PointerButton::left, surface);
        break;
      default:
        pane_ui::send_pointer_released(x, y, pane_ui::PointerButton::left, surface);
        break;
    }
  }
  return after_input(hwnd, record);
}

LRESULT menu_message(HWND hwnd, ChartMenuRecord& record, UINT message, WPARAM wparam,
                     LPARAM lparam) {
  pane_ui::ChartMenuState& state = *record.state;
  switch (message) {
    case WM_DESTROY:
      return 0;
    case WM_ACTIVATE:
      // The low word is zero when the window loses activation; gaining it is left to the default
      // handling.
      if ((wparam & 0xFFFF) != 0) return DefWindowProcW(hwnd, message, wparam, lparam);
      // A chart command started from the menu repastes the chart: the menu stays through it.
      if (chart_menu().command_running) return 0;
      // Hidden directly, not through hide_chart_menu, which would activate the owner and take the
      // focus back from the window the user went to.
      if (!state.in_use) {
        state.menu_shown = false;
        ShowWindow(hwnd, SW_HIDE);
      }
      return 0;
    case WM_GETDLGCODE:
      // Keeps dialog keyboard handling from taking the arrows, Enter and Escape before they reach
      // WM_KEYDOWN.
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (const std::optional<pane_ui::MenuKey> key = menu_key_of(wparam); key && !state.in_use) {
        std::optional<pane_ui::MenuWindowAction> action;
        {
          // The guard ends before after_input, which skips its frame and drawing while the state
          // is in use.
          MenuStateUse use(state);
          action = pane_ui::chart_menu_apply(state, *key);
        }
        if (action) queue_menu_choice(*record.choice_queue, std::move(*action));
      }
      return after_input(hwnd, record);
    case WM_CHAR: {
      const WPARAM code = wparam;
      // Lets through printable characters only. Backspace (0x08), Enter (0x0D) and Escape (0x1B)
      // are refused here because WM_KEYDOWN has already handled them; half of a surrogate pair is
      // no character by itself.
      const bool accepted = code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF) &&
                            code >= 0x20 && !(code >= 0x7F && code <= 0x9F);
      if (accepted && !state.in_use) {
        MenuStateUse use(state);
        pane_ui::chart_menu_key_input(state, static_cast<char32_t>(code));
      }
      return after_input(hwnd, record);
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return menu_pointer(hwnd, record, message, lparam);
    case WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the other pointer messages, so the point
      // is converted first.
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(hwnd, &at);
      if (!state.in_use) {
        // The high word is signed: 0xFF88 is -120. A delta of 120 gives -3 lines, and -240 gives
        // 6.
        const auto delta = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
        const int lines = -3 * (delta / 120);
        MenuStateUse use(state);
        pane_ui::chart_menu_scroll(state, at.x / pane_ui::scale_for_dpi(GetDpiForWindow(hwnd)),
                                   lines);
      }
      return after_input(hwnd, record);
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

LRESULT CALLBACK chart_menu_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* record = static_cast<ChartMenuRecord*>(create->lpCreateParams);
    // Marks the hand-over: from now on WM_NCDESTROY deletes the record.
    if (record != nullptr) record->adopted = true;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(record));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  ChartMenuRecord* record = record_of(hwnd);
  if (record != nullptr && message == WM_NCDESTROY) {
    // Cleared before the release, so that a message arriving during it finds no record and gets
    // the default handling.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    release_menu_window(*record);
    delete record;
    if (chart_menu_window() == hwnd) chart_menu_window() = nullptr;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  // Some messages come before WM_NCCREATE, when there is no record yet.
  if (record == nullptr || !record->state) return DefWindowProcW(hwnd, message, wparam, lparam);
  // An exception must not leave a window procedure, as its caller is system code; it is logged and
  // the message gets the default handling.
  try {
    return menu_message(hwnd, *record, message, wparam, lparam);
  } catch (...) {
    write_addin_log(fmt::format("chart menu: message {:#x} panicked", message));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

void hide_chart_menu() {
  HWND hwnd = chart_menu_window();
  if (hwnd == nullptr) return;
  ChartMenuRecord* record = record_of(hwnd);
  if (record == nullptr || !record->state) return;
  if (!record->state->in_use) record->state->menu_shown = false;
  // A menu already hidden stops here, so a repeated call doesn't move activation or focus.
  if (IsWindowVisible(hwnd) == FALSE) return;
  ReleaseCapture();
  ShowWindow(hwnd, SW_HIDE);
  if (record->owner != nullptr) SetActiveWindow(record->owner);
  // Comes last because activating the owner can move the focus itself. The window may have been
  // destroyed while the menu was open.
  if (record->previous_focus != nullptr && IsWindow(record->previous_focus) != FALSE)
    SetFocus(record->previous_focus);
}

void present_menu(HWND hwnd, ChartMenuRecord& record,
                  std::optional<pane_ui::WindowPosition> position) {
  pane_ui::ChartMenuState& state = *record.state;
  if (state.in_use || !state.window) return;
  MenuStateUse use(state);
  pane_ui::WindowSurface& surface = state.window->surface();
  const std::optional<pane_ui::SurfaceRect> changed = pane_ui::take_dirty_rect(surface);
  if (record.presenter_in_use) return;
  std::optional<LayeredDirty> dirty;
  if (changed) {
    dirty = LayeredDirty{changed->x, changed->y, static_cast<std::uint32_t>(changed->w),
                         static_cast<std::uint32_t>(changed->h)};
  }
  std::optional<POINT> at;
  if (position) at = POINT{position->x, position->y};
  // Held only around the call; after_input and a nested present_menu leave the presenter alone
  // meanwhile.
  record.presenter_in_use = true;
  auto shown = present_layered(record.presenter, hwnd, surface.pixels, surface.width,
                               surface.height, dirty, at);
  record.presenter_in_use = false;
  if (!shown) {
    write_addin_log(fmt::format("chart menu: not drawn ({}x{}): {}", surface.width, surface.height,
                                oleauto::hresult_hex(shown.error())));
    // The window may not have moved: the next frame places it again.
    if (position) state.last_position.reset();
  }
}

void queue_menu_choice(MenuChoiceQueue& queue, pane_ui::MenuWindowAction choice) {
  if (queue.in_use) std::terminate();  // the queue is only ever held for a push or a take
  queue.in_use = true;
  queue.choices.push_back(std::move(choice));
  queue.in_use = false;
}

// With the state gone, the window procedure and hide_chart_menu treat the record as empty.
// Resetting the queue drops only this record's share of it.
void release_menu_window(ChartMenuRecord& record) {
  delete_bitmap_dc(record.presenter);
  record.state.reset();
  record.choice_queue.reset();
  record.chart.reset();
  record.targets.clear();
}

ChartMenuRecord* chart_menu_record() {
  HWND hwnd = chart_menu_window();
  return hwnd != nullptr ? record_of(hwnd) : nullptr;
}

}  // namespace corvella::windows
