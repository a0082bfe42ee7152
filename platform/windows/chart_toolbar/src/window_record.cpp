#include "chart_toolbar/window_record.h"

namespace corvella::windows {

namespace {
thread_local ToolbarPainting painting;
thread_local ChartOverlaysStandIn overlays;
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
}

void hide_main_overlay(bool end_drag) {
  if (!overlays.main) return;
  if (end_drag) ++overlays.drags_ended;
  overlays.main->shown = false;
  ++overlays.main_hidden;
}

}  // namespace corvella::windows
