#include "chart_toolbar/chart_mouse.h"

#include <cstdlib>
#include <utility>

#include <desktop/dpi.h>
#include <desktop/input.h>

#include "chart_toolbar/chart_tips.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_paint.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/toolbar_window_proc.h"

namespace corvella::windows {
namespace {

constexpr std::int32_t drag_in_slide_view = 1;
constexpr std::int32_t drag_elsewhere = 0;
constexpr std::int32_t nothing_awaited = 2;

bool modifier_held() {
  return (GetKeyState(VK_SHIFT) & 0x8000) != 0 || (GetKeyState(VK_CONTROL) & 0x8000) != 0;
}

bool is_slide_view(HWND window) {
  return window_class_of(window) == u"mdiClass";
}

void post_to_toolbar(UINT message) {
  if (HWND toolbar = toolbar_window(); toolbar != nullptr) PostMessageW(toolbar, message, 0, 0);
}

// The release of a press left to the program: `Released` in the slide view, `Command` elsewhere.
void end_left_press() {
  chart_mouse_state().press_taken = false;
  std::int32_t& drag = input_drag_state();
  if (drag == nothing_awaited) return;
  const std::int32_t was = std::exchange(drag, nothing_awaited);
  dispatch_toolbar_event(
      cause_event(was == drag_in_slide_view ? ToolbarCause::Released : ToolbarCause::Command));
}

void pointer_moved(UINT message, const MOUSEHOOKSTRUCT& mouse) {
  if (input_drag_state() != nothing_awaited) {
    if ((GetKeyState(VK_LBUTTON) & 0x8000) == 0) {
      end_left_press();  // its release was not seen
      return;
    }
    const bool anchored = with_toolbar_controller([](ToolbarController& controller) {
                            return controller.anchor.set;
                          }).value_or(false);
    if (anchored) {
      dispatch_toolbar_event(ToolbarEvent{chart::toolbar_pointer_moved, mouse.pt.x, mouse.pt.y,
                                          GetSystemMetrics(SM_CXDRAG),
                                          GetSystemMetrics(SM_CYDRAG)});
    }
    return;
  }
  HWND under = WindowFromPoint(mouse.pt);
  if (!own_window(under) && !is_slide_view(under)) return;
  ChartMouseState& state = chart_mouse_state();
  if (message == WM_MOUSEMOVE && is_slide_view(under) && state.leave_tracking != under) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, under, 0};
    if (TrackMouseEvent(&track)) state.leave_tracking = under;
  }
  // Over one of our charts the program's tooltips are kept off (a slot known to hold no chart
  // record does not count).
  const std::optional<bool> over_chart = with_toolbar_controller([&](ToolbarController& c) {
    if (!c.slots.view_transform) return false;
    const chart::ChartHit hit = chart::chart_at_point(c.slots, mouse.pt.x, mouse.pt.y);
    if (!hit.hit) return false;
    const chart::ToolbarSlot* slot = chart::slot_entry(c.slots, hit.id);
    return slot == nullptr || slot->has_chart_record;
  });
  if (over_chart) {
    if (*over_chart) install_tip_hooks();
    note_pointer_over_chart(*over_chart);
  }
  LastPointer& pointer = last_pointer();
  pointer.note = PointerNote{mouse.pt.x, mouse.pt.y, under};
  if (!pointer.posted) {
    pointer.posted = true;
    if (HWND toolbar = toolbar_window();
        toolbar == nullptr || PostMessageW(toolbar, WM_APP + 2, 0, 0) == FALSE)
      pointer.posted = false;
  }
}

// Answers whether the hook swallows the input.
bool mouse_input(UINT message, const MOUSEHOOKSTRUCT& mouse) {
  ChartMouseState& state = chart_mouse_state();
  const bool ours = own_window(mouse.hwnd);
  switch (message) {
    case WM_LBUTTONDOWN:
      if (ours || !is_slide_view(mouse.hwnd)) return false;
      last_slide_view_window() = mouse.hwnd;
      note_left_press(mouse.pt, modifier_held());
      input_drag_state() = drag_in_slide_view;
      return false;
    case WM_LBUTTONUP:
      if (!ours && std::exchange(state.press_taken, false)) return true;
      end_left_press();
      return false;
    case WM_LBUTTONDBLCLK:
      if (ours) return false;
      input_drag_state() = is_slide_view(mouse.hwnd) ? drag_in_slide_view : drag_elsewhere;
      if (is_slide_view(mouse.hwnd)) last_slide_view_window() = mouse.hwnd;
      return false;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      if (ours || !is_slide_view(mouse.hwnd)) return false;
      if (take_right_press(mouse.hwnd, mouse.pt, modifier_held())) {
        state.right_press_taken = true;
        return true;
      }
      return false;
    case WM_RBUTTONUP:
      if (!std::exchange(state.right_press_taken, false)) return false;
      post_to_toolbar(WM_APP + 4);
      return true;
    case WM_MOUSEMOVE:
      pointer_moved(message, mouse);
      return false;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      dispatch_toolbar_event(cause_event(ToolbarCause::Wheel));
      return false;
    default:
      return false;
  }
}

// The program's awareness comes back on the way out of the outermost hook call.
class HookDpiScope {
 public:
  HookDpiScope()
      : before_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
  ~HookDpiScope() {
    if (before_ != nullptr) SetThreadDpiAwarenessContext(before_);
  }
  HookDpiScope(const HookDpiScope&) = delete;
  HookDpiScope& operator=(const HookDpiScope&) = delete;

 private:
  DPI_AWARENESS_CONTEXT before_;
};

}  // namespace

ChartMouseState& chart_mouse_state() {
  thread_local ChartMouseState state;
  return state;
}

void note_left_press(POINT at, bool modifier) {
  const bool refresh = with_toolbar_controller([&](ToolbarController& controller) {
                         controller.modifier_press = modifier;
                         if (modifier || !controller.selected_ids) return false;
                         controller.pending_press = {true, at.x, at.y};
                         return true;
                       }).value_or(false);
  if (refresh && toolbar_window() != nullptr) dispatch_toolbar_event(chart::toolbar_refresh_event);
}

bool take_right_press(HWND window, POINT at, bool modifier) {
  if (modifier) return false;
  std::optional<std::int32_t> chart_id;
  bool checked = false;
  if (!toolbar_controller_in_use()) {
    ToolbarUse use;
    ToolbarController& controller = use.controller();
    chart::apply_pending_slot_updates(controller);
    const chart::SlotTable& table = controller.slots;
    if (table.view_transform) {
      const chart::ChartHit hit = chart::chart_at_point(table, at.x, at.y);
      if (hit.hit) chart_id = static_cast<std::int32_t>(hit.id);
    }
    if (!chart_id) {
      // Off our charts when the table knows the slide; undecided otherwise.
      if (table.view_transform && table.chart_places) return false;
    } else if (const chart::ToolbarSlot* slot = chart::slot_entry(table, *chart_id)) {
      if (!slot->laid_out) return false;
      checked = true;
    }
    if (chart_id) controller.right_press_note = RightPressNote{*chart_id, checked};
  }
  if (HWND menu = chart_menu_window(); menu != nullptr && IsWindowVisible(menu))
    ShowWindow(menu, SW_HIDE);
  right_press() = RightPress{window, at.x, at.y};
  return true;
}

LRESULT CALLBACK chart_mouse_hook(int code, WPARAM wparam, LPARAM lparam) {
  HookDpiScope dpi;
  bool swallow = false;
  try {
    const auto* mouse = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lparam);
    if (code == HC_ACTION && mouse != nullptr)
      swallow = mouse_input(static_cast<UINT>(wparam), *mouse);
  } catch (...) {
    swallow = false;  // a fault passes the input on as if the hook had not acted
  }
  return swallow ? 1 : CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK pointer_leave_hook(int code, WPARAM wparam, LPARAM lparam) {
  HookDpiScope dpi;
  const auto* msg = reinterpret_cast<const MSG*>(lparam);
  ChartMouseState& state = chart_mouse_state();
  if (code == HC_ACTION && wparam == PM_REMOVE && msg != nullptr && msg->message == WM_MOUSELEAVE &&
      state.leave_tracking == msg->hwnd) {
    state.leave_tracking.reset();
    post_to_toolbar(WM_APP + 6);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void CALLBACK slide_moved_hook(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG, DWORD, DWORD) {
  if (object != OBJID_WINDOW || window == nullptr) return;
  HookDpiScope dpi;
  HWND view = last_slide_view_window();
  const bool frame = view != nullptr && GetAncestor(view, GA_ROOT) == window;
  if (frame || is_slide_view(window)) dispatch_toolbar_event(cause_event(ToolbarCause::Resized));
}

}  // namespace corvella::windows
