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

// The handle model and the overlay chart of the toolbar's slot of a chart at its place.
struct SlotRecords {
  std::optional<chart::HandleModel> handles;
  std::optional<chart::OverlayChart> chart;
};

SlotRecords slot_records_of(const chart::SlotTable& table, std::int32_t chart_id,
                            const core::ShapeBox& place) {
  SlotRecords records;
  const chart::ToolbarSlot* slot = chart::slot_entry(table, chart_id);
  if (slot == nullptr) return records;
  if (table.view_transform)
    records.handles = chart::handle_model_for_press(*slot, place, *table.view_transform);
  else
    records.handles = chart::slot_handle_model(*slot, 1.0);
  if (records.handles) {
    const chart::TextBox box{place.left, place.top, place.left + place.width,
                             place.top + place.height};
    records.chart = chart::overlay_chart_of(*records.handles, box);
  }
  return records;
}

ChartFrame chart_frame_of(const core::ShapeBox& place) {
  return ChartFrame{static_cast<float>(place.left), static_cast<float>(place.top),
                    static_cast<float>(place.width), static_cast<float>(place.height)};
}

// The chart's frame grips stand outside it unless its handle model has grips of its own there.
void place_frame_grips(OverlayHost& host, const SlotRecords& records, const core::ShapeBox& place) {
  if (host.model_in_use) return;
  const bool frame_grips =
      records.handles &&
      std::any_of(records.handles->grips.begin(), records.handles->grips.end(),
                  [](const chart::Grip& g) { return g.kind == chart::grip::frame; });
  if (frame_grips)
    host.model.chart_frame.reset();
  else
    host.model.chart_frame =
        chart::TextBox{place.left, place.top, place.left + place.width, place.top + place.height};
}

void show_for_target(HWND toolbar, const ToolbarPaintTarget& target) {
  SlotRecords records = with_toolbar_controller([&](ToolbarController& controller) {
                          return slot_records_of(controller.slots, target.chart_id, target.frame);
                        }).value_or(SlotRecords{});
  OverlayRegistry& registry = overlay_registry();
  if (!registry.main_host) registry.main_host = create_overlay_host();
  if (registry.main_host) place_frame_grips(*registry.main_host, records, target.frame);
  show_main_overlay(static_cast<std::uint32_t>(target.chart_id), std::move(records.chart),
                    std::move(records.handles), target.chart, chart_frame_of(target.frame), toolbar,
                    true);
  mirror_main_host();
}

// One chart of a multi-chart selection as its overlay shows it: its slot's records at its place
// on the slide, and that place on the screen.
struct SlotHandleView {
  std::int32_t chart_id = 0;
  SlotRecords records;
  core::ShapeBox place{};
  RECT rect{};
};

// The views of the listed charts that have a slot with an overlay chart and a place; none
// without the slide-to-screen transform.
std::vector<SlotHandleView> slot_handle_views(const std::vector<std::int32_t>& chart_ids) {
  return with_toolbar_controller([&](ToolbarController& controller) {
           std::vector<SlotHandleView> views;
           chart::apply_pending_slot_updates(controller);
           const chart::SlotTable& table = controller.slots;
           if (!table.view_transform || !table.chart_places) return views;
           for (std::int32_t id : chart_ids) {
             const auto place = std::find_if(table.chart_places->begin(), table.chart_places->end(),
                                             [id](const chart::ChartPlace& p) {
                                               return p.id == static_cast<chart::ChartId>(id);
                                             });
             if (place == table.chart_places->end()) continue;
             SlotHandleView view{id, slot_records_of(table, id, place->frame), place->frame, {}};
             if (!view.records.chart) continue;
             const chart::ScreenRect rect =
                 chart::screen_rect_of(place->frame, *table.view_transform);
             view.rect = RECT{rect.left, rect.top, rect.right, rect.bottom};
             views.push_back(std::move(view));
           }
           return views;
         })
      .value_or(std::vector<SlotHandleView>{});
}

// Overlay host i of a multi-chart selection: the main host first, then the slot hosts, made
// when missing; none when one cannot be made.
OverlayHost* slot_overlay_host(std::size_t index) {
  OverlayRegistry& registry = overlay_registry();
  if (index == 0) {
    if (!registry.main_host) registry.main_host = create_overlay_host();
    return registry.main_host.get();
  }
  while (registry.slot_hosts.size() < index) {
    std::unique_ptr<OverlayHost> made = create_overlay_host();
    if (!made) return nullptr;
    registry.slot_hosts.push_back(std::move(made));
  }
  return registry.slot_hosts[index - 1].get();
}

// Every chart of a multi-chart selection shows its own overlay; a drag on one is repeated on the
// others. On later paints a host follows its chart when that moved, except in the middle of a
// drag (its own or a mirrored one), which keeps its place until the drag ends.
void show_slot_overlays(HWND toolbar, const ToolbarPaintTarget& target, bool first) {
  const std::vector<SlotHandleView> views = slot_handle_views(target.chart_ids);
  HWND deck = reinterpret_cast<HWND>(GetWindowLongPtrW(toolbar, GWLP_HWNDPARENT));
  std::size_t used = 0;
  for (const SlotHandleView& view : views) {
    OverlayHost* host = slot_overlay_host(used);
    if (host == nullptr) break;
    ++used;
    const bool same_chart =
        host->shown && host->chart_key == static_cast<std::uint32_t>(view.chart_id);
    // A mirrored drag shows on every host of the group, not only the pressed one.
    const bool busy = host->model_in_use || !overlay_idle(host->model) || host->model.pressed ||
                      host->model.preview_slot;
    const bool in_place =
        host->area && host->area->second == chart_frame_of(view.place) &&
        host->area->first.left == view.rect.left && host->area->first.top == view.rect.top &&
        host->area->first.right == view.rect.right && host->area->first.bottom == view.rect.bottom;
    if (!first && same_chart && (busy || in_place)) continue;
    SlotRecords records = view.records;
    place_frame_grips(*host, records, view.place);
    host->toolbar = toolbar;
    show_chart_overlay(*host, deck, static_cast<std::uint32_t>(view.chart_id),
                       std::move(records.chart), std::move(records.handles), view.rect,
                       chart_frame_of(view.place), OverlayMode::slot);
  }
  hide_further_chart_windows(used == 0 ? 0 : used - 1);
  mirror_main_host();
}

}  // namespace

void install_overlay_host() {
  ToolbarPaintNeighbours& neighbours = toolbar_paint_neighbours();
  neighbours.show_overlays = [](HWND toolbar, const ToolbarPaintTarget& target) {
    if (target.chart_ids.empty()) return show_for_target(toolbar, target);
    show_slot_overlays(toolbar, target, true);
  };
  neighbours.follow_overlays = [](const ToolbarPaintTarget& target) {
    if (target.chart_ids.empty()) return show_for_target(toolbar_window(), target);
    show_slot_overlays(toolbar_window(), target, false);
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
