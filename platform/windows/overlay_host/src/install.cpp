// The toolbar's painting and selection tracking reach the overlay hosts: the first paint shows the
// main host over the toolbar's chart, later paints let it follow, hiding hides it; the toolbar's
// record of the main host is kept in step with it.
#include <algorithm>
#include <optional>

#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_paint.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/window_record.h"
#include "overlay_host/overlay_host.h"

namespace corvella::windows {

namespace {

// The toolbar's record of the main host follows the host.
void mirror_main_host() {
  OverlayHost* host = overlay_registry().main_host.get();
  if (host == nullptr) return;
  ChartOverlaysStandIn& overlays = chart_overlays();
  if (!overlays.main) overlays.main.emplace();
  ChartOverlaysStandIn::MainHost& main = *overlays.main;
  main.shown = host->shown;
  main.chart_key =
      host->chart_key ? std::optional<chart::ChartId>(static_cast<chart::ChartId>(*host->chart_key))
                      : std::nullopt;
  main.interactive = host->mode == OverlayMode::interactive;
  main.model_free = !host->model_in_use;
  main.selection = host->model.selection;
  main.suspended = host->suspended;
  main.window = host->attached;
  if (host->origin) main.origin = {host->origin->x, host->origin->y};
  main.dpi = host->attached != nullptr ? GetDpiForWindow(host->attached) : 96;
  if (host->area)
    main.area = std::array<std::int32_t, 4>{host->area->first.left, host->area->first.top,
                                            host->area->first.right, host->area->first.bottom};
  else
    main.area.reset();
  main.drag_running = !overlay_idle(host->model);
  main.captured = overlay_registry().captured == host;
}

// The handle model and the overlay chart of the toolbar's slot of the chart.
struct SlotRecords {
  std::optional<chart::HandleModel> handles;
  std::optional<chart::OverlayChart> chart;
};

SlotRecords slot_records(const ToolbarPaintTarget& target, double scale) {
  return with_toolbar_controller([&](ToolbarController& controller) {
           SlotRecords records;
           const chart::ToolbarSlot* slot = chart::slot_entry(controller.slots, target.chart_id);
           if (slot == nullptr) return records;
           if (controller.slots.view_transform)
             records.handles = chart::handle_model_for_press(*slot, target.frame,
                                                             *controller.slots.view_transform);
           else
             records.handles = chart::slot_handle_model(*slot, scale);
           if (records.handles) {
             const chart::TextBox box{target.frame.left, target.frame.top,
                                      target.frame.left + target.frame.width,
                                      target.frame.top + target.frame.height};
             records.chart = chart::overlay_chart_of(*records.handles, box);
           }
           return records;
         })
      .value_or(SlotRecords{});
}

void show_for_target(HWND toolbar, const ToolbarPaintTarget& target) {
  const double scale = 1.0;
  SlotRecords records = slot_records(target, scale);
  const ChartFrame frame{
      static_cast<float>(target.frame.left), static_cast<float>(target.frame.top),
      static_cast<float>(target.frame.width), static_cast<float>(target.frame.height)};
  OverlayRegistry& registry = overlay_registry();
  if (!registry.main_host) registry.main_host = create_overlay_host();
  if (registry.main_host && !registry.main_host->model_in_use) {
    // The chart's frame grips stand outside it unless its handle model has grips of its own there.
    chart::OverlayModel& model = registry.main_host->model;
    const bool frame_grips =
        records.handles &&
        std::any_of(records.handles->grips.begin(), records.handles->grips.end(),
                    [](const chart::Grip& g) { return g.kind == chart::grip::frame; });
    if (frame_grips)
      model.chart_frame.reset();
    else
      model.chart_frame = chart::TextBox{target.frame.left, target.frame.top,
                                         target.frame.left + target.frame.width,
                                         target.frame.top + target.frame.height};
  }
  show_main_overlay(static_cast<std::uint32_t>(target.chart_id), std::move(records.chart),
                    std::move(records.handles), target.chart, frame, toolbar, true);
  mirror_main_host();
}

}  // namespace

void install_overlay_host() {
  ToolbarPaintNeighbours& neighbours = toolbar_paint_neighbours();
  neighbours.show_overlays = [](HWND toolbar, const ToolbarPaintTarget& target) {
    show_for_target(toolbar, target);
  };
  neighbours.follow_overlays = [](const ToolbarPaintTarget& target) {
    show_for_target(toolbar_window(), target);
  };
  neighbours.set_toolbar_owner = [](HWND toolbar, HWND owner) {
    set_toolbar_owner(toolbar, owner);
  };
  // The pointer over the slide view reaches every host; the toolbar's pointer handling reads the
  // main host's chart and hides the hosts.
  ToolbarPointerNeighbours& pointer = toolbar_pointer_neighbours();
  pointer.pointer_to_chart_windows = [](std::int32_t x, std::int32_t y) {
    for (OverlayHost* host : chart_windows_with_current())
      overlay_pointer_moved(*host, x, y);
  };
  pointer.main_overlay_chart = []() -> std::optional<std::pair<std::int32_t, bool>> {
    const OverlayHost* host = overlay_registry().main_host.get();
    if (host == nullptr || !host->shown || !host->chart_key) return std::nullopt;
    return std::pair{static_cast<std::int32_t>(*host->chart_key),
                     host->mode == OverlayMode::interactive};
  };
  pointer.hide_main_overlay = [] {
    if (OverlayHost* host = overlay_registry().main_host.get()) {
      hide_overlay(*host);
      mirror_main_host();
    }
  };
  pointer.hide_slot_overlays = [] { hide_further_chart_windows(0); };
  ChartOverlaysStandIn::Hosts& hosts = chart_overlays().hosts;
  hosts.hide_from = [](std::size_t first) { hide_further_chart_windows(first); };
  hosts.hide_main = [](bool) {
    if (OverlayHost* host = overlay_registry().main_host.get()) {
      hide_overlay(*host);
      mirror_main_host();
    }
  };
  hosts.suspend_idle = [] {
    suspend_idle_overlays_now();
    mirror_main_host();
  };
  hosts.resume = [] {
    for (OverlayHost* host : chart_windows())
      host->suspended = false;
    mirror_main_host();
  };
}

void uninstall_overlay_host() {
  drop_overlay_hosts();
  chart_overlays().hosts = {};
  ToolbarPaintNeighbours& neighbours = toolbar_paint_neighbours();
  neighbours.show_overlays = nullptr;
  neighbours.follow_overlays = nullptr;
  ToolbarPointerNeighbours& pointer = toolbar_pointer_neighbours();
  pointer.pointer_to_chart_windows = nullptr;
  pointer.main_overlay_chart = nullptr;
  pointer.hide_main_overlay = nullptr;
  pointer.hide_slot_overlays = nullptr;
}

}  // namespace corvella::windows
