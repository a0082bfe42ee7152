#include "chart_toolbar/chart_mouse.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <desktop/dpi.h>
#include <desktop/input.h>

#include "base/addin_log.h"
#include "chart_toolbar/chart_tips.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/toolbar_paint.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/toolbar_window_proc.h"
#include "chart_toolbar/window_record.h"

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

void end_pending_chart_session() {
  if (auto& end = refresh_neighbours().end_chart_session) end();
}

const char* flag_text(bool flag) {
  return flag ? "true" : "false";
}

// What the overlay is shown with for a press it takes, copied while the controller is held.
struct PressTaking {
  std::int32_t chart_id = 0;
  RECT rect{};
  std::optional<std::int32_t> element_top;
  chart::LoadedChart chart;
  std::optional<chart::HandleModel> handles;
};

bool shown_by_toolbar(const ToolbarController& controller, std::int32_t id) {
  if (!controller.current_chart) return false;
  const chart::CurrentChart& current = *controller.current_chart;
  if (current.chart_ids.empty()) return current.chart_id == id;
  return chart::contains_id(current.chart_ids, id);
}

// The chart under the press when everything the overlay needs of it is at hand: its loaded slot
// with the handle part, its place and rectangle, and it is neither shown already nor locked.
// Taking it anchors the press and the toolbar's current chart goes.
std::optional<PressTaking> press_taking(ToolbarController& controller, POINT at) {
  const chart::SlotTable& table = controller.slots;
  if (!table.view_transform || !table.chart_places) return std::nullopt;
  const chart::ChartHit hit = chart::chart_at_point(table, at.x, at.y);
  if (!hit.hit || shown_by_toolbar(controller, hit.id)) return std::nullopt;
  const chart::ToolbarSlot* slot = chart::slot_entry(table, hit.id);
  if (slot == nullptr || chart::slot_place_entry(table, hit.id) == nullptr) return std::nullopt;
  const chart::ChartPlace* place = nullptr;
  for (const chart::ChartPlace& listed : *table.chart_places) {
    if (listed.id == hit.id) {
      place = &listed;
      break;
    }
  }
  const std::optional<chart::ScreenRect> rect = chart::chart_screen_rect(table, hit.id);
  if (place == nullptr || !rect || !slot->has_chart_record ||
      chart::contains_id(table.locked_ids, hit.id))
    return std::nullopt;
  PressTaking taking{hit.id, RECT{rect->left, rect->top, rect->right, rect->bottom},
                     chart_element_top(table, hit.id), slot->chart,
                     chart::handle_model_for_press(*slot, place->frame, *table.view_transform)};
  controller.anchor = {true, hit.id, at.x, at.y};
  controller.hover.set = false;
  chart::clear_current_chart(controller);
  return taking;
}

// Why a press at the point was left to the program; none when it simply missed our charts.
std::optional<std::string> press_left_reason(POINT at) {
  if (toolbar_controller_in_use()) return std::string("the controller in use");
  const ToolbarController& controller = thread_state();
  const chart::SlotTable& table = controller.slots;
  std::optional<chart::ChartId> there;
  if (const chart::ChartHit hit = chart::chart_at_point(table, at.x, at.y); hit.hit) there = hit.id;
  const bool view = table.view_transform.has_value();
  const bool places = table.chart_places.has_value();
  if (controller.causes.empty() && view && places && !there) return std::nullopt;
  const bool slot = there && chart::slot_entry(table, *there) != nullptr;
  return fmt::format("pending {}, view {}, places {}, chart there {}, its state {}",
                     chart::cause_list_text(controller.causes), flag_text(view), flag_text(places),
                     there ? fmt::format("Some({})", *there) : "None", flag_text(slot));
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
  if (!own_window(under) && !is_slide_view(under)) {
    end_pending_chart_session();
    return;
  }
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
    case WM_LBUTTONDOWN: {
      if (ours || !is_slide_view(mouse.hwnd)) return false;
      last_slide_view_window() = mouse.hwnd;
      const LeftPress press = left_press(mouse.pt);
      if (press == LeftPress::accepted) {
        state.press_taken = true;
        return true;
      }
      end_pending_chart_session();
      input_drag_state() = drag_in_slide_view;
      if (press == LeftPress::declined) suspend_idle_overlays();
      return false;
    }
    case WM_LBUTTONUP:
      if (!ours && std::exchange(state.press_taken, false)) {
        finish_main_overlay_press();
        return true;
      }
      end_left_press();
      return false;
    case WM_NCLBUTTONUP:
      end_left_press();
      return false;
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
      if (ours) return false;
      input_drag_state() = is_slide_view(mouse.hwnd) ? drag_in_slide_view : drag_elsewhere;
      if (is_slide_view(mouse.hwnd)) {
        last_slide_view_window() = mouse.hwnd;
        suspend_idle_overlays();
      }
      return false;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      if (ours || !is_slide_view(mouse.hwnd)) {
        if (!ours) end_pending_chart_session();
        return false;
      }
      if (take_right_press(mouse.hwnd, mouse.pt, modifier_held())) {
        state.right_press_taken = true;
        return true;
      }
      end_pending_chart_session();
      return false;
    case WM_RBUTTONUP:
      if (!std::exchange(state.right_press_taken, false)) return false;
      post_to_toolbar(WM_APP + 4);
      return true;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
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

std::optional<std::int32_t> take_chart_press(POINT at) {
  ChartOverlaysStandIn& overlays = chart_overlays();
  if (overlays.layout_host_shown) {
    overlays.layout_host_shown = false;
    ++overlays.layout_hidden;
  }
  HWND toolbar = toolbar_window();
  ToolbarWindowRecord* record = toolbar_record_of(toolbar);
  if (record == nullptr) return std::nullopt;
  const bool modifier = modifier_held();
  HWND menu = chart_menu_window();
  const bool menu_open = menu != nullptr && IsWindowVisible(menu) != FALSE;
  const std::size_t late = pending_toolbar_events().size();
  // Our menu open, or input the controller has not seen yet: the press would act on a state
  // the user no longer looks at.
  if (!modifier && (menu_open || late > 0)) {
    if (!toolbar_controller_in_use() && chart::chart_at_point(thread_state().slots, at.x, at.y).hit)
      write_addin_log(fmt::format(
          "chart toolbar: a press at {}, {} on a chart left to PowerPoint: our menu open {}, {} "
          "inputs late",
          at.x, at.y, flag_text(menu_open), late));
    return std::nullopt;
  }
  std::optional<PressTaking> taking;
  if (!toolbar_controller_in_use()) {
    ToolbarUse use;
    ToolbarController& controller = use.controller();
    if (modifier) {
      controller.modifier_press = true;
      use.release();
      settle_toolbar_controller();
      return std::nullopt;
    }
    if (controller.causes.empty()) taking = press_taking(controller, at);
  }
  if (!taking) {
    if (auto reason = press_left_reason(at))
      write_addin_log(fmt::format("chart toolbar: a press at {}, {} left to PowerPoint: {}", at.x,
                                  at.y, *reason));
    return std::nullopt;
  }
  const bool ui_in_use = record->ui_in_use || (record->model && record->model->in_use);
  if (ui_in_use || !place_toolbar_for_press(*record, toolbar, taking->chart_id, taking->rect,
                                            taking->element_top)) {
    settle_toolbar_controller();
    return std::nullopt;
  }
  show_main_overlay(taking->chart_id, taking->chart, taking->handles, true);
  if (overlays.main) {
    overlays.main_pointer_moves.push_back(main_overlay_point(*overlays.main, at));
    ++overlays.main_updates;
  }
  show_toolbar_for_press(*record, toolbar);
  return taking->chart_id;
}

LeftPress left_press(POINT at) {
  note_left_press(at, modifier_held());
  const std::optional<std::int32_t> taken = take_chart_press(at);
  if (!taken) return LeftPress::declined;
  ChartOverlaysStandIn& overlays = chart_overlays();
  if (!overlays.main) return LeftPress::missed;
  ChartOverlaysStandIn::MainHost& host = *overlays.main;
  const std::array<double, 2> point = main_overlay_point(host, at);
  overlays.main_pointer_moves.push_back(point);
  overlays.main_presses.push_back(point);
  if (host.accepts_press && host.window != nullptr) {
    host.captured = true;
    SetCapture(host.window);
  }
  ++overlays.main_updates;
  if (!host.accepts_press) return LeftPress::missed;  // nothing selected: the program's press
  with_toolbar_controller([&](ToolbarController& controller) {
    controller.selected_ids = std::vector<std::int32_t>{*taken};
    controller.mixed_selection = false;
    controller.shown_changed = true;
    controller.chart_pressed = true;
    return true;
  });
  post_to_toolbar(WM_APP + 5);
  return LeftPress::accepted;
}

namespace {

// A chart of ours whose element outside its frame lies under the point: the front-most chart
// whose overlay model has an element box holding the point (slide points).
std::optional<chart::ChartId> element_under(const chart::SlotTable& table, POINT at) {
  const chart::ViewTransform& view = *table.view_transform;
  if (!table.chart_places || view.scale_x == 0 || view.scale_y == 0) return std::nullopt;
  const double x = (at.x - view.origin_x) / view.scale_x;
  const double y = (at.y - view.origin_y) / view.scale_y;
  const auto& boxes = chart_overlays().element_boxes;
  for (auto place = table.chart_places->rbegin(); place != table.chart_places->rend(); ++place) {
    if (chart::slot_entry(table, place->id) == nullptr) continue;
    const auto found = boxes.find(place->id);
    if (found == boxes.end()) continue;
    for (const OverlayElementBox& box : found->second) {
      if (x >= std::min(box.x0, box.x1) && x <= std::max(box.x0, box.x1) &&
          y >= std::min(box.y0, box.y1) && y <= std::max(box.y0, box.y1))
        return place->id;
    }
  }
  return std::nullopt;
}

// The chart of a right press: the main overlay's when the point lies within 8 px of its area,
// else our chart (or an element of one) under the point, unless a shape in front covers it.
std::optional<chart::ChartId> right_press_target(const chart::SlotTable& table, POINT at) {
  const ChartOverlaysStandIn& overlays = chart_overlays();
  if (overlays.main && overlays.main->shown && overlays.main->chart_key && overlays.main->area) {
    const auto& [left, top, right, bottom] = *overlays.main->area;
    if (at.x >= left - 8 && at.x < right + 8 && at.y >= top - 8 && at.y < bottom + 8)
      return *overlays.main->chart_key;
  }
  if (!table.view_transform) return std::nullopt;
  std::optional<chart::ChartId> found;
  if (const chart::ChartHit hit = chart::chart_at_point(table, at.x, at.y); hit.hit)
    found = hit.id;
  else
    found = element_under(table, at);
  if (found && chart::covered_at(table, *found, at.x, at.y)) return std::nullopt;
  return found;
}

}  // namespace

bool take_right_press(HWND window, POINT at, bool modifier) {
  if (modifier) return false;
  std::optional<std::int32_t> chart_id;
  bool checked = false;
  bool press_chart = false;
  if (!toolbar_controller_in_use()) {
    ToolbarUse use;
    ToolbarController& controller = use.controller();
    chart::apply_pending_slot_updates(controller);
    const chart::SlotTable& table = controller.slots;
    chart_id = right_press_target(table, at);
    if (!chart_id) {
      // Off our charts when the table knows the slide; undecided otherwise.
      if (table.view_transform && table.chart_places) return false;
    } else if (const chart::ToolbarSlot* slot = chart::slot_entry(table, *chart_id)) {
      if (!slot->laid_out || !slot->has_chart_record) return false;
      checked = true;
      press_chart = true;
    }
    if (chart_id) controller.right_press_note = RightPressNote{*chart_id, checked};
  }
  // The chart is selected as by a left press, so that its menu opens for it.
  if (press_chart) take_chart_press(at);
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
