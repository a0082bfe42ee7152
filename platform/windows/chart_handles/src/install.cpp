// The overlay windows' input and events reach the overlays, and the toolbar takes the overlays'
// share of its WM_APP+3: their queued actions for its chart and the batch of a mirrored drag.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include <pane_ui/toolbar_model.h>

#include "chart_handles/chart_handles.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/toolbar_window_proc.h"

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

void redraw_chart_windows() {
  for (OverlayHost* host : chart_windows_with_current())
    if (!host->model_in_use && host->shown) render_and_present(*host);
}

}  // namespace

void install_overlay_events() {
  overlay_input_seams().run_overlay_events = [](OverlayHost& host) { run_overlay_events(host); };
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
}

void uninstall_chart_handles() {
  overlay_input_seams() = {};
  OverlayRequests& requests = overlay_requests();
  requests.take_overlay_work = nullptr;
  requests.redraw_chart_windows_now = nullptr;
  overlay_handover() = {};
  chart_handles_links() = {};
}

}  // namespace corvella::windows
