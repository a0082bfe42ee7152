/*
 * Handles the toolbar window's messages. toolbar_window_proc notes the message, runs its step and,
 * if the step asks for it and the window still exists, a common tail that runs queued actions,
 * fits and draws the component and arms the next frame. The WM_APP messages pick up work left in
 * thread-local queues and request records, which are emptied before the work runs so that new
 * requests made meanwhile survive. Two flags, ui_in_use on the record and in_use on the model,
 * keep a nested message from entering the component while a handler holds it; such work is
 * skipped, passed on or retried by timer.
 */
#include "chart_toolbar/toolbar_window_proc.h"

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include <chart/command_text.h>
#include <chart/interpreter.h>

#include <desktop/dpi.h>
#include <desktop/input.h>

#include "base/addin_log.h"
#include "bridge/application.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/shape_commands.h"
#include "chart_toolbar/toolbar_paint.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "pane_ui/chart_toolbar_window.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"
#include "slide_tools/boxes.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

constexpr WPARAM frame_timer_id = 1;
// Below this an axis of the old box is taken as having no size: it keeps its factor at 1.
constexpr double smallest_scaled_size = 0.01;

// Going from 200 to 300 gives 1.5, while an old size of 0.005 gives 1. The comparison is negated
// so that a NaN old size also ends up at 1.
double axis_factor(double old_size, double new_size) {
  if (!(std::fabs(old_size) >= smallest_scaled_size)) return 1.0;
  return new_size / old_size;
}

bool all_finite(std::span<const double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Empty both when the controller gives no answer and when it holds no list of selected ids.
std::optional<std::vector<std::int32_t>> selected_chart_ids() {
  return with_toolbar_controller(
             [](ToolbarController& controller) { return controller.selected_ids; })
      .value_or(std::nullopt);
}

// The shapes beside the resized chart and the selected charts follow its change of box.
void follow_box_change(const BoxChange& change, IDispatch* application) {
  // Comes before the first box is set, so the changes below follow the start of the entry.
  start_undo_entry(application);
  if (auto shapes = selection_shape_range(application)) {
    for (const ComPtr<IDispatch>& shape : *shapes) {
      auto box = shape_box(shape.get());
      if (!box) {
        write_addin_log(fmt::format("chart handles: a shape beside the chart not resized: {}",
                                    box.error().log_form()));
        // One unreadable shape is logged and passed over; the rest of the selection is still
        // resized.
        continue;
      }
      const auto moved = resized_beside_chart(change, *box);
      if (!moved) continue;
      // The size read above goes along with the new box, so the setter receives both the old
      // extent and the target.
      if (auto set = set_shape_box(shape.get(), box->width, box->height, *moved); !set) {
        write_addin_log(fmt::format("chart handles: a shape beside the chart not resized: {}",
                                    set.error().log_form()));
      }
    }
  }
  // The charts' frames are collected first and handed over in one call, unlike the plain shapes
  // above, which are set one by one. A chart that cannot be found or measured is left out without
  // a log line.
  std::vector<core::ChartFrame> frames;
  for (std::int32_t id : selected_chart_ids().value_or(std::vector<std::int32_t>{})) {
    auto shape = find_shape_by_id(application, nullptr, id);
    if (!shape) continue;
    auto box = shape_box(shape->get());
    if (!box) continue;
    if (auto moved = resized_beside_chart(change, *box)) frames.push_back({id, *moved});
  }
  if (auto done = chart_toolbar().run_toolbar_command(frames); !done) {
    write_addin_log(
        fmt::format("chart handles: the charts not resized with the selection: {}", done.error()));
    // If the charts could not be resized, the overlay drags are cancelled too.
    cancel_overlay_drags();
  }
}

// The actions the toolbar's rebuilt items hand back run on its chart, and the element
// selection the pointer chose over the toolbar is shown; without a chart both go.
void follow_toolbar_chart(ToolbarWindowRecord& record, HWND window,
                          std::optional<std::vector<chart::HitTarget>> selection) {
  // Read once and used for all returned actions, even if one of them changes the toolbar's chart.
  const std::optional<std::int32_t> chart_id = current_toolbar_chart_id();
  if (!chart_id) return;
  for (const ReturnedChartAction& returned : refresh_toolbar_items(*chart_id))
    run_toolbar_button(record, window, *chart_id, returned.action, returned.continue_undo);
  // By now the returned actions have run; only the element selection is given up when the UI part
  // is busy.
  if (!selection || record.ui_in_use || (record.model && record.model->in_use)) return;
  // A component made later takes the targets from the chart state.
  if (record.model) {
    pane_ui::set_toolbar_selection(*record.model, *selection);
    pane_ui::set_button_groups(*record.model);
  }
  // The move must stay after the model's update above, which still reads the selection.
  record.chart_state->targets = std::move(*selection);
  record.placed = false;
  paint_toolbar(record, window);
}

// The rows chosen in the chart menu, for the toolbar's current chart; a command that replaced
// the chart carries the commands after it that were queued for the old one along.
void run_menu_commands(ToolbarWindowRecord& record, HWND window) {
  ToolbarCommandQueue& queue = toolbar_command_queue();
  // Cleared before the queue is taken, so a command queued while these run can post its own
  // message. It lands in the fresh queue, not in this loop.
  queue.posted = false;
  std::deque<MenuCommand> taken = std::exchange(queue.commands, {});
  while (!taken.empty()) {
    const MenuCommand command = std::move(taken.front());
    taken.pop_front();
    if (current_toolbar_chart_id() != command.chart_id) continue;  // the toolbar moved on
    run_toolbar_action(record, window, command.action);
    const std::optional<std::int32_t> now = current_toolbar_chart_id();
    // With two commands queued for chart 7, if the first turns it into chart 12, the second is
    // rewritten to 12. Without that, the check at the top of the loop would drop it.
    if (!now || *now == command.chart_id) continue;
    for (MenuCommand& later : taken) {
      if (later.chart_id == command.chart_id) later.chart_id = *now;
    }
  }
}

// Order matters here: menu commands and overlay work run first, and whatever requests they leave
// behind are picked up in the same pass by the exchanges below.
void overlay_follow_up(ToolbarWindowRecord& record, HWND window) {
  run_menu_commands(record, window);
  OverlayRequests& requests = overlay_requests();
  // Reset before the work starts, so a request made during it can ask for another pass.
  requests.asked = false;
  if (requests.take_overlay_work) requests.take_overlay_work(record, window);
  // All four requests are moved out before any is carried out. One made by the steps below
  // therefore stays for a later pass instead of being overwritten or run twice.
  const std::optional<BoxChange> change = std::exchange(requests.box_change, std::nullopt);
  const std::vector<chart::ChartCommand> commands = std::exchange(requests.selection_commands, {});
  std::optional<std::vector<chart::HitTarget>> selection =
      std::exchange(requests.toolbar_selection, std::nullopt);
  const bool redraw = std::exchange(requests.redraw_chart_windows, false);
  if (change) {
    if (auto application = current_application()) follow_box_change(*change, application->get());
  }
  // The name is built from the first command alone, though the callback applies the whole list to
  // the charts.
  if (!commands.empty()) {
    reselect_charts(record, window, selection_commands_name(commands),
                    [&commands](chart::ChartHost& host, const std::vector<std::uint32_t>& ids) {
                      return apply_to_each_chart(host, ids, commands);
                    });
  }
  // Called even without a new element selection, because the toolbar's items still have to be
  // rebuilt after the changes above.
  follow_toolbar_chart(record, window, std::move(selection));
  if (redraw) {
    ChartOverlaysStandIn& overlays = chart_overlays();
    // The count rises only if the main overlay's model is free, while the redraw callback runs
    // either way.
    if (overlays.main && overlays.main->model_free) ++overlays.chart_windows_rendered;
    if (requests.redraw_chart_windows_now) requests.redraw_chart_windows_now();
  }
}

void right_click(ToolbarWindowRecord& record, HWND window) {
  // Taking the press out makes a repeated message harmless: it finds none and returns.
  const std::optional<RightPress> press = std::exchange(right_press(), std::nullopt);
  if (!press) return;
  if (!current_application()) return;  // dropped, without a replay
  const std::optional<std::int32_t> target =
      with_toolbar_controller([&](ToolbarController& controller) {
        return right_click_target(controller, press->x, press->y);
      }).value_or(std::nullopt);
  // Nothing of the toolbar's lies under the press, so the click goes back to the window it came
  // from.
  if (!target) {
    replay_right_click(*press);
    return;
  }
  // A chart that is already the toolbar's keeps its selection state as it is; only another one is
  // selected first.
  if (current_toolbar_chart_id() != *target) {
    with_toolbar_controller([&](ToolbarController& controller) {
      select_toolbar_chart(controller, *target);
      return true;
    });
  }
  refresh_toolbar(record, window);
  // The menu opens only once the refresh made the chart the toolbar's.
  const ChartOverlaysStandIn& overlays = chart_overlays();
  if (current_toolbar_chart_id() == *target && overlays.main && overlays.main->shown)
    open_chart_menu(*target, press->x, press->y);
}

void pointer_left_slide_view(HWND window) {
  const bool hovering = with_toolbar_controller([](ToolbarController& controller) {
                          return controller.hover.set;
                        }).value_or(false);
  // With neither a hover nor a layout host on screen there is nothing to take down, so the cursor
  // is not even read.
  if (!hovering && !chart_overlays().layout_host_shown) return;
  POINT at{};
  if (!GetCursorPos(&at)) return;
  const LastPointer& noted = last_pointer();
  if (noted.note && noted.note->x == at.x && noted.note->y == at.y) return;  // WM_APP+2 will
  HWND under = WindowFromPoint(at);
  const bool has_chart = with_toolbar_controller([](ToolbarController& controller) {
                           return controller.current_chart.has_value();
                         }).value_or(true);
  // A controller that gives no answer counts as having a chart, which sends the position to the
  // chart hover callback and not to the path that may hide overlays.
  if (!has_chart) {
    toolbar_pointer_event(window, at.x, at.y, under);
  } else if (auto& hover = toolbar_pointer_neighbours().chart_hover_pointer) {
    hover(window, at.x, at.y, under);
  }
}

// The component while the UI part is free: the toolbar's model exists with its window and
// neither the window's handler nor one of the model's handlers holds it.
pane_ui::ChartToolbarWindow* free_toolbar_ui(ToolbarWindowRecord& record) {
  if (record.ui_in_use || !record.model || record.model->in_use || !record.model->window)
    return nullptr;
  return record.model->window.get();
}

// Marks the UI part in use for the scope.
class ToolbarUiUse {
 public:
  explicit ToolbarUiUse(ToolbarWindowRecord& record) : record_(record) { record_.ui_in_use = true; }
  ~ToolbarUiUse() { record_.ui_in_use = false; }
  ToolbarUiUse(const ToolbarUiUse&) = delete;
  ToolbarUiUse& operator=(const ToolbarUiUse&) = delete;

 private:
  ToolbarWindowRecord& record_;
};

void run_toolkit_timers() {
  if (pane_ui::pane_platform_installed()) pane_ui::update_toolkit();
}

// The window's own pointer input to the component; false: the UI part is in use and the message
// goes on to DefWindowProcW.
bool pointer_to_component(ToolbarWindowRecord& record, HWND window, UINT message, LPARAM lparam) {
  pane_ui::ChartToolbarWindow* ui = free_toolbar_ui(record);
  if (ui == nullptr) return false;
  const int x = GET_X_LPARAM(lparam);
  const int y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_MOUSEMOVE:
      // Windows sends one WM_MOUSELEAVE per request, so tracking is asked for once and again only
      // after a leave has arrived. A failed request leaves the flag down and the next move tries
      // again.
      if (!record.leave_tracking) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
        if (TrackMouseEvent(&track)) record.leave_tracking = true;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // With the capture set, the release reaches this window even if the pointer has left it by
      // then.
      SetCapture(window);
      break;
    case WM_LBUTTONUP:
      ReleaseCapture();
      break;
    case WM_MOUSELEAVE:
      record.leave_tracking = false;
      break;
    default:
      break;
  }
  ToolbarUiUse use(record);
  pane_ui::WindowSurface& surface = ui->surface();
  switch (message) {
    case WM_MOUSEMOVE:
      pane_ui::send_pointer_moved(x, y, surface);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Due toolkit timers run before the press, so the component handles it in an up-to-date
      // state.
      run_toolkit_timers();
      pane_ui::send_pointer_pressed(x, y, pane_ui::PointerButton::left, surface);
      break;
    case WM_LBUTTONUP:
      pane_ui::send_left_release(x, y, surface);
      break;
    case WM_MOUSELEAVE:
      pane_ui::send_pointer_exited(surface);
      break;
    default:
      break;
  }
  return true;
}

// The wheel over the toolbar scrolls its open drop-down or cascade.
void toolbar_wheel(ToolbarWindowRecord& record, HWND window, WPARAM wparam, LPARAM lparam) {
  const std::int32_t notches = wheel_notches(wparam);
  // Wheel messages carry screen coordinates, unlike the other pointer messages here, hence the
  // conversion to client coordinates.
  POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ScreenToClient(window, &at);
  const double scale = pane_ui::scale_for_dpi(GetDpiForWindow(window));
  if (record.ui_in_use || !record.model || record.model->in_use) return;
  record.model->in_use = true;
  // The position is divided by the scale to get the component's units: client x 300 at a scale of
  // 1.5 becomes 200.
  pane_ui::scroll_toolbar_popup(*record.model, at.x / scale, notches);
  record.model->in_use = false;
}

// WM_APP+9: the keys typed into the open drop-down's field, or one navigation key of it.
bool toolbar_input_message(ToolbarWindowRecord& record, WPARAM wparam, LPARAM lparam) {
  pane_ui::ChartToolbarWindow* ui = free_toolbar_ui(record);
  if (ui == nullptr) return false;
  if (lparam == 1) {
    std::deque<ToolbarTextInput>& typed = toolbar_text_input();
    ToolbarUiUse use(record);
    while (!typed.empty()) {
      // The key leaves the queue before it is sent, so a handler that reaches the queue does not
      // find it a second time.
      const ToolbarTextInput key = std::move(typed.front());
      typed.pop_front();
      run_toolkit_timers();
      pane_ui::send_key_event(key.pressed, false, key.text, ui->surface());
    }
    return true;
  }
  std::optional<pane_ui::ToolbarAction> chosen;
  {
    ToolbarUiUse use(record);
    record.model->in_use = true;
    // Values of wparam above 6 are passed as 6.
    chosen = pane_ui::on_toolbar_key_message(*record.model, std::min<WPARAM>(wparam, 6));
    record.model->in_use = false;
  }
  // Called after both flags are down again, so the action's receiver finds the UI part free.
  if (chosen) toolbar_action_callback(record)(std::move(*chosen));
  return true;
}

// The toolbar's own wait until its next frame: none while hidden, zero (the 10 ms floor) while
// the UI part is in use, the toolkit animates or the component has a change to draw.
std::optional<std::chrono::nanoseconds> own_frame_delay(ToolbarWindowRecord& record, HWND window) {
  if (IsWindowVisible(window) == FALSE) return std::nullopt;
  if (record.ui_in_use || (record.model && record.model->in_use))
    return std::chrono::nanoseconds{0};
  if (!record.model || !record.model->window) return std::nullopt;
  pane_ui::ChartToolbarWindow& ui = *record.model->window;
  if ((pane_ui::pane_platform_installed() && pane_ui::toolkit_animating()) ||
      ui.window().wants_frame() || ui.surface().smooth.last_tick)
    return std::chrono::nanoseconds{0};
  if (!pane_ui::pane_platform_installed()) return std::nullopt;
  return pane_ui::toolkit_next_timer();
}

// The toolbar's wait, or sooner when a chart window wants a frame (a hover label due).
std::optional<std::chrono::nanoseconds> toolbar_frame_delay(ToolbarWindowRecord& record,
                                                            HWND window) {
  std::optional<std::chrono::nanoseconds> delay = own_frame_delay(record, window);
  const auto& due = chart_overlays().hosts.frame_due;
  // The smaller wait wins: 40 ms for the toolbar and 15 ms for a chart window give 15 ms. If only
  // one side has a wait, that one is used, so a hidden toolbar can still be ticking for the chart
  // windows.
  if (const std::optional<std::chrono::nanoseconds> windows = due ? due() : std::nullopt)
    delay = delay ? std::min(*delay, *windows) : *windows;
  return delay;
}

// What every handled message ends with: the queued actions run, the window fitted to the
// component and its changed part presented, the next frame armed.
void toolbar_common_tail(ToolbarWindowRecord& record, HWND window) {
  ToolbarActionQueue taken;
  // The swap leaves an empty queue behind. Actions that these actions add wait for the next tail,
  // which keeps this loop finite.
  taken.swap(*record.actions);
  for (const pane_ui::ToolbarAction& action : taken) {
    // Asked again before each action, because the one before it may have left the toolbar without
    // a chart.
    if (!toolbar_selection_snapshot()) continue;  // no current chart: dropped
    run_toolbar_action(record, window, action);
  }
  const UINT dpi = GetDpiForWindow(window);
  // Looked up only now, since the actions above may have changed the model or its window.
  if (pane_ui::ChartToolbarWindow* ui = free_toolbar_ui(record)) {
    bool redraw = false;
    {
      ToolbarUiUse use(record);
      pane_ui::smooth_scroll_step(ui->surface());
      run_toolkit_timers();
      fit_window_to_content(*ui, pane_ui::scale_for_dpi(dpi));
      // Read after scrolling, timers and fitting, so a change any of them caused is drawn in this
      // same pass.
      redraw = ui->window().wants_frame() || ui->surface().dirty.has_value();
    }
    // Drawing comes after the inner scope has ended, when the UI part is no longer marked in use.
    if (redraw && IsWindowVisible(window) != FALSE) draw_toolbar_window(record, window);
  }
  // Armed last and on every path through the tail. If the UI part was busy, the wait comes out as
  // zero and the skipped work is soon tried again.
  pane_ui::schedule_frame_timer(record.frame_timer, window, toolbar_frame_delay(record, window));
}

// WM_TIMER 1: one frame; false when the UI part is in use (the timer is armed again, no tail).
bool toolbar_frame_step(ToolbarWindowRecord& record, HWND window) {
  // A Win32 timer repeats until it is stopped. Stopping it first makes each tick a single frame,
  // and the next one is armed only as needed.
  pane_ui::stop_frame_timer(record.frame_timer, window);
  ++chart_overlays().chart_frames;  // the chart windows' animations and deferred handle moves
  if (const auto& frame = chart_overlays().hosts.frame) frame();
  pane_ui::ChartToolbarWindow* ui = free_toolbar_ui(record);
  // A window that exists but is not free means the component is busy, so the frame is put off. If
  // there is no model or window yet, this is passed and the tail still runs.
  if (ui == nullptr && record.model && record.model->window) {
    pane_ui::schedule_frame_timer(record.frame_timer, window, std::chrono::nanoseconds{0});
    return false;
  }
  if (ui != nullptr) {
    ToolbarUiUse use(record);
    pane_ui::smooth_scroll_step(ui->surface());
    run_toolkit_timers();
  }
  return true;
}

}  // namespace

std::deque<ToolbarTextInput>& toolbar_text_input() {
  thread_local std::deque<ToolbarTextInput> typed;
  return typed;
}

OverlayRequests& overlay_requests() {
  thread_local OverlayRequests requests;
  return requests;
}

// An empty list gives "None on the selection".
std::string selection_commands_name(std::span<const chart::ChartCommand> commands) {
  const std::string first = commands.empty() ? "None" : chart::command_log_text(commands.front());
  return first + " on the selection";
}

// Returns the resulting ids in the order of the input charts. The first failure ends the whole run
// with its error; changes already applied are not rolled back here, and the ids collected so far
// are not returned.
chart::HostResult<std::vector<std::uint32_t>> apply_to_each_chart(
    chart::ChartHost& host, const std::vector<std::uint32_t>& charts,
    std::span<const chart::ChartCommand> commands) {
  std::vector<std::uint32_t> made;
  for (std::uint32_t chart_id : charts) {
    for (const chart::ChartCommand& command : commands) {
      chart::HostResult<chart::AppliedChart> applied =
          chart::apply_chart_command(host, chart_id, command);
      if (!applied) return std::unexpected(std::move(applied.error()));
      // A command can hand back a different shape id, and the next command must go to that one. If
      // chart 4 becomes 11 under the first command, the second runs on 11 and 11 is reported. The
      // loop variable is a copy, so the caller's list is untouched.
      chart_id = applied->shape;
    }
    made.push_back(chart_id);
  }
  return made;
}

std::optional<RightPress>& right_press() {
  thread_local std::optional<RightPress> press;
  return press;
}

// Scales a box about the old chart's top left corner and moves it to the new one. For an old box
// of 100, 100, 300, 200 and a new one of 100, 100, 500, 200, kx is 2 and ky is 1; a shape at left
// 350 with width 50 goes to left 600 with width 100. Empty when an input or a result is not
// finite.
std::optional<core::ShapeBox> resized_beside_chart(const BoxChange& change,
                                                   const core::ShapeBox& box) {
  const std::array<double, 4> values{box.left, box.top, box.width, box.height};
  if (!all_finite(change.old_box) || !all_finite(change.new_box) || !all_finite(values))
    return std::nullopt;
  const auto& [old_left, old_top, old_right, old_bottom] = change.old_box;
  const auto& [new_left, new_top, new_right, new_bottom] = change.new_box;
  const double kx = axis_factor(old_right - old_left, new_right - new_left);
  const double ky = axis_factor(old_bottom - old_top, new_bottom - new_top);
  const core::ShapeBox moved{static_cast<float>((box.left - old_left) * kx + new_left),
                             static_cast<float>((box.top - old_top) * ky + new_top),
                             static_cast<float>(box.width * kx),
                             static_cast<float>(box.height * ky)};
  // Checked again after narrowing, because a product that is finite as a double may be too large
  // for a float.
  if (!std::isfinite(moved.left) || !std::isfinite(moved.top) || !std::isfinite(moved.width) ||
      !std::isfinite(moved.height))
    return std::nullopt;
  return moved;
}

// The press holds screen coordinates, while button messages carry client ones. Both messages are
// posted, not sent, so they arrive in this order once the window's thread gets to them.
void replay_right_click(const RightPress& press) {
  POINT at{press.x, press.y};
  ScreenToClient(press.window, &at);
  // Each coordinate keeps its low 16 bits, which preserves the sign for the reader: x -5 and y 20
  // pack to 0x0014FFFB.
  const LPARAM point = static_cast<LPARAM>((static_cast<std::uint32_t>(at.x) & 0xFFFF) |
                                           ((static_cast<std::uint32_t>(at.y) & 0xFFFF) << 16));
  PostMessageW(press.window, WM_RBUTTONDOWN, MK_RBUTTON, point);
  PostMessageW(press.window, WM_RBUTTONUP, 0, point);
}

std::optional<std::int32_t> right_click_target(ToolbarController& controller, std::int32_t x,
                                               std::int32_t y) {
  // The note is used up by this call whether or not it was checked. A checked one decides the
  // answer alone, and the slots are not searched.
  if (auto note = std::exchange(controller.right_press_note, std::nullopt); note && note->checked)
    return note->chart_id;
  // Pending updates go in first, so the hit test sees the slots' current places.
  chart::apply_pending_slot_updates(controller);
  const SlotTable& table = controller.slots;
  if (!table.view_transform) return std::nullopt;
  const chart::ChartHit hit = chart::chart_at_point(table, x, y);
  if (!hit.hit) return std::nullopt;
  const chart::ToolbarSlot* slot = chart::slot_entry(table, hit.id);
  // A hit on a slot that has not been laid out does not count as a target.
  if (slot == nullptr || !slot->laid_out) return std::nullopt;
  return static_cast<std::int32_t>(hit.id);
}

// Changes only the selection fields, not current_chart. The toolbar takes the chart up in a later
// refresh, which is why right_click compares the current chart again before it opens the menu.
void select_toolbar_chart(ToolbarController& controller, std::int32_t chart_id) {
  controller.selected_ids = std::vector<std::int32_t>{chart_id};
  controller.mixed_selection = false;
  controller.chart_pressed = true;
}

// The high word is a signed distance with 120 to a notch. The division drops the remainder toward
// zero: 240 gives 2, -120 gives -1 and 60 gives 0. Partial notches are not carried over to the
// next message.
std::int32_t wheel_notches(WPARAM wparam) {
  const auto delta = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
  return delta / 120;
}

namespace {

// The message's own step; the answer, and whether the common tail follows.
struct ToolbarStepAnswer {
  ToolbarAnswer answer;
  bool tail = false;
};

ToolbarStepAnswer toolbar_message_step(ToolbarWindowRecord& record, HWND window, UINT message,
                                       WPARAM wparam, LPARAM lparam) {
  // The usual result: handled with value 0, and the tail follows. An empty result also skips the
  // tail.
  const ToolbarStepAnswer done{{true, 0}, true};
  switch (message) {
    case WM_DESTROY:
      pane_ui::stop_frame_timer(record.frame_timer, window);
      forget_toolbar_painting(window);
      // What the controller sent this window goes with it: a window made later (the add-in
      // connected again) is sent its chart anew, and shows its overlays on its first paint.
      with_toolbar_controller([](ToolbarController& controller) {
        controller.remembered_selection.reset();
        controller.loaded_chart.reset();
        controller.was_hidden = true;
        return true;
      });
      return {{true, 0}, false};
    case WM_MOUSEACTIVATE:
      return {{true, mouse_activate_no_activate}, false};
    case WM_DISPLAYCHANGE:
    case WM_DPICHANGED:
      record.placed = false;
      dispatch_toolbar_event(cause_event(ToolbarCause::Resized));
      return done;
    case WM_TIMER:
      if (wparam == after_command_timer_id) {
        // Stopped at its first tick, as it would otherwise keep firing. The refresh then depends
        // on what the dispatched event answers.
        KillTimer(window, after_command_timer_id);
        if (dispatch_toolbar_event(ToolbarEvent{chart::toolbar_after_command}))
          refresh_toolbar(record, window);
        return done;
      }
      if (wparam == frame_timer_id) {
        // The step has already armed the timer again in this case, so the tail is left out.
        if (!toolbar_frame_step(record, window)) return {{true, 0}, false};
        return done;
      }
      return {};
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSELEAVE:
      if (!pointer_to_component(record, window, message, lparam)) return {};
      return done;
    case WM_MOUSEWHEEL:
      toolbar_wheel(record, window, wparam, lparam);
      return done;
    case WM_APP + 1:
      if (dispatch_toolbar_event(ToolbarEvent{chart::toolbar_refresh_now}))
        refresh_toolbar(record, window);
      return done;
    case WM_APP + 2:
      on_toolbar_pointer(window);
      return done;
    case WM_APP + 3:
      overlay_follow_up(record, window);
      return done;
    case WM_APP + 4:
      right_click(record, window);
      return done;
    case WM_APP + 5:
      refresh_toolbar(record, window);
      return done;
    case WM_APP + 6:
      pointer_left_slide_view(window);
      return done;
    case WM_APP + 7:
      run_shape_commands(record, window, toolbar_window_links().drain_routed_commands);
      return done;
    case WM_APP + 8:
      if (auto& attach = toolbar_window_links().attach_found_hooks) attach();
      return done;
    case WM_APP + 9:
      if (!toolbar_input_message(record, wparam, lparam)) return {};
      return done;
    default:
      return {};
  }
}

}  // namespace

ToolbarAnswer toolbar_window_proc(ToolbarWindowRecord& record, HWND window, UINT message,
                                  WPARAM wparam, LPARAM lparam) {
  // Noted before the step runs, so a message that arrives during the step is listed after the one
  // that caused it.
  record.handled.push_back(message);
  const ToolbarStepAnswer step = toolbar_message_step(record, window, message, wparam, lparam);
  // A step whose object-model call closed the deck took the window along (the deck's window owns
  // it); the record stays until this call returns, and the tail has no window left to serve.
  if (step.tail && IsWindow(window) != FALSE) toolbar_common_tail(record, window);
  return step.answer;
}

// The cast is unchecked: the pointer must come from new_toolbar_window_record and must not have
// been deleted yet.
ToolbarAnswer toolbar_record_proc(void* record, HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) {
  return toolbar_window_proc(*static_cast<ToolbarWindowRecord*>(record), window, message, wparam,
                             lparam);
}

// The caller owns the record and has to give it back to delete_toolbar_window_record, which knows
// the real type behind the void pointer.
void* new_toolbar_window_record() {
  return new ToolbarWindowRecord{};
}

void delete_toolbar_window_record(void* record) {
  delete static_cast<ToolbarWindowRecord*>(record);
}

ToolbarWindowLinks& toolbar_window_links() {
  thread_local ToolbarWindowLinks links;
  return links;
}

}  // namespace corvella::windows
