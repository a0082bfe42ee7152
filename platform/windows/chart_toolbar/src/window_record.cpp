#include "chart_toolbar/window_record.h"

#include <algorithm>
#include <utility>

#include <desktop/input.h>

namespace corvella::windows {

namespace {
thread_local ToolbarPainting painting;
thread_local ChartOverlaysStandIn overlays;
thread_local ChartMenuStandIn menu;
}  // namespace

ToolbarWindowRecord* toolbar_record_of(HWND window) {
  if (window == nullptr) return nullptr;
  return reinterpret_cast<ToolbarWindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

ToolbarPainting& toolbar_painting() {
  return painting;
}

void paint_toolbar(ToolbarWindowRecord& record, HWND window) {
  ++painting.paints;
  if (painting.paint_toolbar) painting.paint_toolbar(record, window);
}

void draw_toolbar_window(ToolbarWindowRecord& record, HWND window) {
  ++painting.draws;
  if (painting.draw_toolbar_window) painting.draw_toolbar_window(record, window);
}

ChartOverlaysStandIn& chart_overlays() {
  return overlays;
}

void hide_chart_overlay(std::size_t first) {
  overlays.hide_chart_overlay_from.push_back(first);
  if (overlays.hosts.hide_from) overlays.hosts.hide_from(first);
}

void hide_main_overlay(bool end_drag) {
  if (overlays.hosts.hide_main) overlays.hosts.hide_main(end_drag);
  if (!overlays.main) return;
  if (end_drag) ++overlays.drags_ended;
  overlays.main->shown = false;
  ++overlays.main_hidden;
}

void show_main_overlay(std::int32_t chart_id, const chart::LoadedChart& chart,
                       const std::optional<chart::HandleModel>& handles, bool interactive) {
  overlays.main_shown.push_back({chart_id, chart, handles, interactive});
  if (!overlays.main) return;
  overlays.main->shown = true;
  overlays.main->chart_key = chart_id;
  overlays.main->interactive = interactive;
}

double main_overlay_scale(const ChartOverlaysStandIn::MainHost& host) {
  if (host.window == nullptr) return 1.0;
  return static_cast<double>(std::max<UINT>(host.dpi, 96)) / 96.0;
}

std::array<double, 2> main_overlay_point(const ChartOverlaysStandIn::MainHost& host, POINT at) {
  const double scale = main_overlay_scale(host);
  return {(at.x - host.origin[0]) / scale, (at.y - host.origin[1]) / scale};
}

void suspend_idle_overlays() {
  ++overlays.idle_suspended;
  if (overlays.hosts.suspend_idle) overlays.hosts.suspend_idle();
}

void finish_main_overlay_press() {
  if (!overlays.main) return;
  if (std::exchange(overlays.main->captured, false) && GetCapture() == overlays.main->window)
    ReleaseCapture();
  overlays.main->drag_running = false;
  ++overlays.presses_finished;
  ++overlays.main_updates;
}

bool overlay_key_command(std::uint32_t code) {
  overlays.overlay_keys.push_back(code);
  if (overlays.hosts.key_command) return overlays.hosts.key_command(code);
  return overlays.main && overlays.main->takes_keys;
}

bool overlay_step_text_size(bool grow) {
  overlays.text_steps.push_back(grow);
  if (overlays.hosts.text_step) return overlays.hosts.text_step(grow);
  return overlays.main && overlays.main->text_step_sends_command;
}

std::vector<ReturnedChartAction> refresh_toolbar_items(std::int32_t chart_id) {
  overlays.items_rebuilt.push_back(chart_id);
  return std::exchange(overlays.returned_actions, {});
}

ChartMenuStandIn& chart_menu() {
  return menu;
}

void open_chart_menu(std::int32_t chart_id, std::int32_t x, std::int32_t y) {
  menu.opened.push_back({chart_id, x, y});
  if (menu.open) {
    menu.open(chart_id, x, y);
    return;
  }
  menu.chart_id = chart_id;
}

ToolbarCommandQueue& toolbar_command_queue() {
  thread_local ToolbarCommandQueue queue;
  return queue;
}

}  // namespace corvella::windows
