// The overlay windows' input and events reach the overlays, and the toolbar takes the overlays'
// share of its WM_APP+3: their queued actions for its chart and the batch of a mirrored drag.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include <chart/overlay_input.h>
#include <pane_ui/toolbar_model.h>

#include "chart_handles/chart_handles.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/toolbar_window_proc.h"
#include "chart_toolbar/window_record.h"

namespace corvella::windows {

namespace {

// The mirrored commands, each on its own chart, in one undo entry; the charts stay selected.
void run_mirror_batch(ToolbarWindowRecord& record, HWND window,
                      std::vector<std::pair<std::int32_t, chart::MenuAction>> batch) {
  const std::string name =
      fmt::format("{} on the selection", menu_action_text(batch.front().second));
  reselect_charts(record, window, name,
                  [&batch](chart::ChartHost& host, const std::vector<std::uint32_t>& ids)
                      -> chart::HostResult<std::vector<std::uint32_t>> {
                    std::vector<std::uint32_t> now = ids;
                    for (const auto& [chart_id, action] : batch) {
                      const auto* edit = std::get_if<chart::MenuAction::Edit>(&action.action);
                      if (edit == nullptr) continue;
                      const auto at =
                          std::find(now.begin(), now.end(), static_cast<std::uint32_t>(chart_id));
                      if (at == now.end()) continue;  // no longer one of the served charts
                      auto done = apply_to_each_chart(host, {*at}, {&edit->command, 1});
                      if (!done) return std::unexpected(done.error());
                      if (!done->empty()) *at = done->front();
                    }
                    return now;
                  });
}

void take_overlay_work(ToolbarWindowRecord& record, HWND window) {
  const std::int32_t chart_id = current_toolbar_chart_id().value_or(-1);
  for (auto& [action, flag] : take_toolbar_actions(chart_id))
    run_toolbar_action(record, window, pane_ui::ToolbarAction{std::move(action)}, flag);
  if (auto batch = std::exchange(overlay_handover().mirror_batch, std::nullopt);
      batch && !batch->empty())
    run_mirror_batch(record, window, std::move(*batch));
}

// The slide view's keys for the overlay's selection reach the main host's model (the key hook
// asks only while it is shown, interactive and free): its events run at once, the toolbar gets
// the new selection, and the host is drawn again.
template <typename Keys>
bool on_main_host_keys(Keys&& keys) {
  OverlayHost* host = overlay_registry().main_host.get();
  if (host == nullptr || !host->shown || host->model_in_use) return false;
  overlay_event_queue(*host);
  host->model_in_use = true;
  const bool taken = keys(host->model);
  host->model_in_use = false;
  if (!taken) return false;
  run_overlay_events(*host);
  hand_selection_to_toolbar();
  if (ChartOverlaysStandIn& overlays = chart_overlays(); overlays.main)
    overlays.main->selection = host->model.selection;
  if (!host->model_in_use && host->shown) render_and_present(*host);
  return true;
}

void redraw_chart_windows() {
  for (OverlayHost* host : chart_windows_with_current())
    if (!host->model_in_use && host->shown) render_and_present(*host);
}

}  // namespace

void install_overlay_events() {
  overlay_input_seams().run_overlay_events = [](OverlayHost& host) { run_overlay_events(host); };
  overlay_input_seams().note_pointer = [](OverlayHost& host, chart::PixelPoint at) {
    note_overlay_pointer(host, at);
  };
  OverlayRequests& requests = overlay_requests();
  requests.take_overlay_work = take_overlay_work;
  requests.redraw_chart_windows_now = redraw_chart_windows;
}

void install_chart_handles() {
  install_overlay_events();
  ChartHandlesLinks& links = chart_handles_links();
  links.toolbar_shape_ids = [](std::int32_t chart_id) { return toolbar_shape_ids(chart_id); };
  links.shapes_selected_beside = [] {
    const auto& main = chart_overlays().main;
    return main && main->second_bounds.has_value();
  };
  overlay_input_seams().overlay_window_input = [](OverlayHost& host, HWND window, UINT message,
                                                  WPARAM wparam, POINT at) {
    return overlay_window_input(host, window, message, wparam, at);
  };
  ChartOverlaysStandIn::Hosts& hosts = chart_overlays().hosts;
  hosts.key_command = [](std::uint32_t code) {
    return on_main_host_keys(
        [code](chart::OverlayModel& model) { return chart::overlay_key_command(model, code); });
  };
  hosts.frame_due = [] { return hover_frame_due(); };
  hosts.frame = [] { run_hover_frames(); };
  hosts.text_step = [](bool grow) {
    return on_main_host_keys(
        [grow](chart::OverlayModel& model) { return chart::overlay_step_text_size(model, grow); });
  };
}

void uninstall_chart_handles() {
  overlay_input_seams() = {};
  chart_overlays().hosts.key_command = nullptr;
  chart_overlays().hosts.text_step = nullptr;
  chart_overlays().hosts.frame_due = nullptr;
  chart_overlays().hosts.frame = nullptr;
  forget_overlay_hovers();
  OverlayRequests& requests = overlay_requests();
  requests.take_overlay_work = nullptr;
  requests.redraw_chart_windows_now = nullptr;
  overlay_handover() = {};
  chart_handles_links() = {};
}

}  // namespace corvella::windows
