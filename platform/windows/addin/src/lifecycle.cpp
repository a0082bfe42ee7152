// The UI thread's slots, the step trace, the account and update starters with the update
// timer, and the stand-ins of start-up and teardown.
#include "addin/lifecycle.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include <fmt/format.h>

#include "addin/ribbon.h"
#include "agent/account/account.h"
#include "agent/account/renewal.h"
#include "agent/account/update.h"
#include "agent/jobs/gateway.h"
#include "agent/tools/font_files.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "base/addin_log.h"
#include "base/host_neighbours.h"
#include "bridge/application.h"
#include "bridge/fonts.h"
#include "bridge/object_model.h"
#include "chart_handles/chart_handles.h"
#include "chart_menu/chart_menu.h"
#include "chart_toolbar/chart_tips.h"
#include "chart_toolbar/chart_toolbar.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/shape_commands.h"
#include "chart_toolbar/toolbar_paint.h"
#include "datasheet/sheet_window.h"
#include "desktop/win32.h"
#include "hooks/clipless.h"
#include "hooks/command_hooks.h"
#include "hooks/deck_commands.h"
#include "hooks/slide_hooks.h"
#include "hooks/toolbar_window.h"
#include "overlay_host/overlay_host.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

thread_local UiSlots slots;

std::atomic<bool> tracing{false};
std::mutex trace_mutex;
std::vector<std::string> trace;

std::atomic<std::uint64_t> warm_ups{0};

}  // namespace

UiSlots& ui_slots() {
  return slots;
}

void trace_step(std::string_view step) {
  if (!tracing.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(trace_mutex);
  trace.emplace_back(step);
}

void set_step_tracing(bool on) {
  tracing.store(on);
}

std::vector<std::string> take_step_trace() {
  std::lock_guard lock(trace_mutex);
  return std::exchange(trace, {});
}

void set_text_measurer_once() {
  // The chart engine's slot is set once: the first connection's measurer stays.
  install_bridge_text_measure();
  trace_step("text measurer");
}

void warm_sandbox_caches() {
  // Success or failure, the answers are only cached here; a failure is told by the run that
  // needs the Python.
  (void)sandbox::find_sandbox_python();
  (void)agent::find_font_files();
  warm_ups.fetch_add(1);
}
std::uint64_t warm_up_runs() {
  return warm_ups.load();
}

void start_account_renewal(bool force) {
  trace_step(force ? "account renewal (forced)" : "account renewal");
  agent::account::start_account_renewal(force);
}

namespace {

// The update timer of the UI thread: one thread timer, re-armed after every evaluation.
thread_local UINT_PTR update_timer = 0;

void CALLBACK update_timer_fired(HWND, UINT, UINT_PTR, DWORD) {
  start_update_check();
}

}  // namespace

void start_update_check() {
  trace_step("update check");
  agent::account::start_update_check();
  // Due no later than the next check, never sooner than a second from now. A check that is
  // running keeps the earlier due time; the hour after a failure or the day after a success is
  // the next evaluation.
  const std::uint64_t seconds = std::max<std::uint64_t>(
      1, std::min<std::uint64_t>(agent::account::next_update_check_delay(), 0x7FFFFFFFu / 1000));
  update_timer =
      SetTimer(nullptr, update_timer, static_cast<UINT>(seconds * 1000), update_timer_fired);
}

void stop_update_timer() {
  if (update_timer != 0) KillTimer(nullptr, std::exchange(update_timer, 0));
}

void install_account_log() {
  agent::account::set_account_log([](std::string_view line) { write_addin_log(line); });
  // Every change of the account first brings the own agent's gateway data in line with it: a
  // new token drops the old account's record and fetches the new one's.
  agent::account::set_account_changed_hook([] { (void)agent::jobs::gateway_snapshot(); });
}

namespace {

// What the toolbar does with a routed row: the group commands on the charts' shapes, Bold and
// Italic through the chart menu's entry of the same style, a font size step on the overlay's
// text; the program's own command by name where the chart takes no part of it.
ToolbarShapeCommand shape_command_of(const BuiltinCommand& row) {
  using Tag = GroupCommand::Tag;
  using Command = ToolbarShapeCommand;
  const RoutedAction& action = row.action;
  const auto on_groups = [](Tag tag, std::uint8_t way = 0) {
    return Command{Command::Application{GroupCommand{tag, way}}};
  };
  switch (action.kind) {
    case RoutedKind::remove:
      return on_groups(Tag::remove);
    case RoutedKind::copy:
      return on_groups(Tag::copy);
    case RoutedKind::cut:
      return on_groups(Tag::cut);
    case RoutedKind::duplicate:
      return on_groups(Tag::duplicate);
    case RoutedKind::order:
      return on_groups(Tag::order, action.way);
    case RoutedKind::align:
      return on_groups(Tag::align, action.way);
    case RoutedKind::font_style:
      return Command{Command::Named{std::string(action.key), std::string(row.id_mso)}};
    case RoutedKind::font_size:
      return Command{Command::TextSizeStep{action.way == 0, std::string(row.id_mso)}};
    case RoutedKind::not_routed:
      break;
  }
  return Command{Command::Nothing{}};
}

// WM_APP+7 on the toolbar window: the routed rows join the toolbar's shape commands, which it
// runs next on the charts it serves.
void drain_routed_commands() {
  RoutedCommands& routing = routed_commands();
  while (!routing.queue.empty()) {
    const BuiltinCommand* row = routing.queue.front();
    routing.queue.pop_front();
    shape_commands().push_back(shape_command_of(*row));
  }
}

void wake_data_sheet() {
  wake_window(data_sheet_window(), WM_DATA_SHEET_CHECK);
}

// The main overlay host as the chart menu reads it, from the toolbar's record of it: its window,
// origin and selection, the handle model of the chart's slot, and slide points mapped into its
// coordinates by the toolbar's view transform. A selection the menu changes goes
// back to the record.
std::optional<MenuOverlay> menu_overlay_of(std::int32_t chart_id) {
  ChartOverlaysStandIn& overlays = chart_overlays();
  if (!overlays.main || !overlays.main->shown) return std::nullopt;
  const ChartOverlaysStandIn::MainHost& host = *overlays.main;
  MenuOverlay overlay;
  overlay.window = host.window;
  overlay.origin = POINT{host.origin[0], host.origin[1]};
  overlay.chart_key = host.chart_key;
  if (!host.model_free) return overlay;
  // The main overlay's own model when it shows the chart.
  if (OverlayHost* main = overlay_registry().main_host.get();
      main != nullptr && main->shown && !main->model_in_use && main->model.layout &&
      main->chart_key == static_cast<std::uint32_t>(chart_id)) {
    overlay_event_queue(*main);  // what the menu raises on it reaches its queue
    overlay.model = &main->model;
    overlay.run_pending = [] {
      OverlayHost* now = overlay_registry().main_host.get();
      if (now == nullptr) return;
      run_overlay_events(*now);
      if (!now->model_in_use && now->shown) present_handles(*now, true);
    };
    return overlay;
  }
  thread_local chart::OverlayModel model;
  model = chart::OverlayModel{};
  std::optional<chart::ViewTransform> view;
  with_toolbar_controller([&](ToolbarController& controller) {
    view = controller.slots.view_transform;
    const auto slot = controller.slots.chart_slots.find(static_cast<std::uint32_t>(chart_id));
    if (slot == controller.slots.chart_slots.end()) return false;
    model.layout =
        slot->second.handles ? slot->second.handles : chart::slot_handle_model(slot->second, 1.0);
    return true;
  });
  if (view) {
    const double scale = main_overlay_scale(host);
    model.view = {(view->origin_x - host.origin[0]) / scale,
                  (view->origin_y - host.origin[1]) / scale, view->scale_x / scale,
                  view->scale_y / scale};
  }
  model.selection = host.selection;
  model.sync_ui = [] {
    ChartOverlaysStandIn& now = chart_overlays();
    if (!now.main) return;
    now.main->selection = model.selection;
    ++now.main_updates;
  };
  overlay.model = &model;
  // The overlay's pending work carried out and its handles presented.
  overlay.run_pending = [] {
    OverlayHost* main = overlay_registry().main_host.get();
    if (main == nullptr) return;
    run_overlay_events(*main);
    if (!main->model_in_use && main->shown) present_handles(*main, true);
  };
  return overlay;
}

}  // namespace

void connect_hooks_module() {
  toolbar_stand_in().window_maker = install_command_hooks;
  // The toolbar's controller becomes the thread's chart toolbar; it makes its window the same way.
  install_chart_toolbar_handler();
  install_toolbar_painting();
  // The toolbar's painting shows the chart overlays over the slide.
  install_overlay_host();
  // The overlays' events run and their windows take the pointer over the shown chart; a press
  // they take hands the keyboard focus to the slide view beneath, where the chart's keys are read.
  install_chart_handles();
  controller_toolbar().window_maker = install_command_hooks;
  set_chart_toolbar(&controller_toolbar());
  install_chart_menu(menu_overlay_of);
  // The toolbar's press on a chart is left to the program, which selects the chart.
  chart_overlays().main.emplace().accepts_press = false;
  set_clipboard_hook(hook_clipboard);
  set_routed_commands_drain(drain_routed_commands);
  set_data_sheet_waker(wake_data_sheet);
  // The toolbar's own shape commands (its Shape actions, the keys taken on our charts) run as
  // the routed commands do.
  refresh_neighbours().install_tip_hooks = install_tip_hooks;
  set_mso_command_runner([](std::span<const std::int32_t> ids, const chart::ShapeCommand& command) {
    run_mso_command(ids, command);
  });
  set_mso_command_executor([](std::string_view id_mso) { execute_mso(id_mso); });
  // The toolbar's data button and the sheet following the chart the toolbar serves open the sheet
  // as the ribbon does: its window takes the checks that close it with its chart.
  toolbar_data_links().open_data_sheet =
      [](std::uint32_t shape_id) -> std::expected<void, std::string> {
    if (auto failed = open_data_sheet(static_cast<std::int32_t>(shape_id)))
      return std::unexpected(std::move(*failed));
    return {};
  };
}

void remove_keyboard_hook() {
  trace_step("keyboard hook");
  unhook_chart_keys();
}
void take_out_function_hooks() {
  trace_step("function hooks");
  take_out_command_hooks();
  forget_last_nudge();
}
void destroy_chart_menu_window() {
  trace_step("chart menu window");
  destroy_chart_menu();
}
void drop_chart_windows() {
  trace_step("chart windows");
  uninstall_chart_handles();
  uninstall_overlay_host();
}
void destroy_chart_handles_layers() {
  trace_step("chart handles layers");
  destroy_overlay_windows();
}
void remove_slide_and_chart_input_hooks() {
  trace_step("slide and chart input hooks");
  unhook_slide_input();
  // The tooltip hooks run in this library's code: they go with the connection, not the process.
  remove_tip_hooks();
}
void destroy_tool_windows() {
  trace_step("toolbar, data sheet and library windows");
  if (HWND toolbar = command_hook_state().toolbar_window; toolbar != nullptr)
    DestroyWindow(toolbar);
  // The data sheet writes what it still holds as it goes.
  if (HWND sheet = data_sheet_slot(); sheet != nullptr) DestroyWindow(sheet);
}

}  // namespace corvella::windows
