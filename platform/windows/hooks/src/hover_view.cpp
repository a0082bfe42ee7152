#include "hooks/hover_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/addin_log.h"
#include "bridge/application.h"
#include "desktop/input.h"
#include "hooks/toolbar_window.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

thread_local ToolbarStateStandIn toolbar_state_record;
thread_local ChartInputStandIn chart_input_record;
thread_local ChartOverlayStandIn overlay_record;

std::int32_t clamp_pixel(double value) {
  return chart::round_to_pixel(value);
}

bool box_holds(const ScreenBox& box, std::int64_t grow, std::int32_t x, std::int32_t y) {
  return x >= box.left - grow && x < box.right + grow && y >= box.top - grow &&
         y < box.bottom + grow;
}

}  // namespace

ScreenBox slot_screen_box(const SlotBox& box, const ViewTransform& view) {
  const chart::ScreenRect r = chart::screen_rect_of(box, view);
  return {r.left, r.top, r.right, r.bottom};
}

// ---- the toolbar's state ----

ToolbarStateStandIn& toolbar_state_stand_in() {
  return toolbar_state_record;
}

ToolbarStateBorrow::ToolbarStateBorrow() : held_(!toolbar_state_record.borrowed) {
  if (held_) toolbar_state_record.borrowed = true;
}

ToolbarStateBorrow::~ToolbarStateBorrow() {
  end();
}

void ToolbarStateBorrow::end() {
  if (held_) toolbar_state_record.borrowed = false;
  held_ = false;
}

void toolbar_chart_record(ToolbarStateStandIn& state) {
  ++state.chart_record_updates;
}

void update_toolbar_slots(ToolbarStateStandIn& state, IDispatch* application) {
  ++state.slot_list_updates;
  if (state.slot_list_source) state.slot_list_source(state, application);
}

void apply_pending_slot_updates(ToolbarStateStandIn& state) {
  ++state.pending_updates_applied;
  chart::apply_pending_slot_updates(state.table);
}

void toolbar_reset_slots(ToolbarStateStandIn& state, std::uint8_t tag,
                         std::span<const std::int32_t> changes) {
  state.slot_resets.push_back({tag, {changes.begin(), changes.end()}});
  // The changed charts are read again on the next refresh.
  state.refresh_due = true;
}

std::optional<std::uint32_t> hit_test_slots(const ToolbarStateStandIn& state, std::int32_t x,
                                            std::int32_t y) {
  if (!state.view) return std::nullopt;
  const double zoom = std::isnan(state.zoom) ? 1.0 : std::max(state.zoom, 1.0);
  const std::int64_t margin = clamp_pixel(zoom * 7);
  for (std::int64_t grow : {std::int64_t{0}, margin}) {
    for (auto it = state.slot_order.rbegin(); it != state.slot_order.rend(); ++it) {
      const auto slot = state.table.slots.chart_slots.find(*it);
      if (slot == state.table.slots.chart_slots.end()) continue;
      if (box_holds(slot_screen_box(slot->second.shape_box, *state.view), grow, x, y)) return *it;
    }
  }
  return std::nullopt;
}

ToolbarWork take_toolbar_work(ToolbarStateStandIn& state) {
  ToolbarWork work;
  work.lines = std::exchange(state.log, {});
  work.effects = std::exchange(state.effects, {});
  work.refresh_due = std::exchange(state.refresh_due, false);
  return work;
}

bool close_toolbar_window(const ToolbarWork& work, HWND toolbar_window) {
  using Kind = ToolbarStandInEffect::Kind;
  for (const ToolbarStandInEffect& effect : work.effects) {
    toolbar_state_record.effects_run.push_back(effect);
    switch (effect.kind) {
      case Kind::start_timer:
        if (toolbar_window != nullptr) SetTimer(toolbar_window, 3, effect.delay_ms, nullptr);
        break;
      case Kind::post_refresh:
        if (toolbar_window != nullptr) PostMessageW(toolbar_window, WM_APP + 1, 0, 0);
        break;
      case Kind::post_pane_overlay:
        // The task pane window's own wake-up; recorded until the pane asks for it.
        break;
      case Kind::hide_window:
        if (toolbar_window != nullptr) ShowWindow(toolbar_window, SW_HIDE);
        break;
      case Kind::end_hover:
        finish_handle_drag();
        break;
    }
  }
  return work.refresh_due;
}

void finish_toolbar_work(const ToolbarWork& work, HWND toolbar_window) {
  for (const std::string& line : work.lines)
    write_addin_log("chart toolbar: " + line);
  if (close_toolbar_window(work, toolbar_window))
    chart_toolbar().toolbar_state(toolbar_refresh_event);
  post_deferred_messages(toolbar_window);
}

// ---- the window under the pointer ----

ChartInputStandIn& chart_input_stand_in() {
  return chart_input_record;
}

PointerFacts window_for_overlay(std::int32_t, std::int32_t, HWND window) {
  PointerFacts facts;
  facts.menu_open = chart_input_record.menu_open;
  facts.press_in_progress = chart_input_record.press_in_progress;
  if (window == nullptr) return facts;
  char16_t name[65] = {};
  const int length = GetClassNameW(window, name, 65);
  const std::u16string_view class_name(name, static_cast<std::size_t>(std::max(length, 0)));
  if (class_name == u"mdiClass") {
    facts.window = PointerWindow::slide_view;
    chart_input_record.slide_view = window;
  } else if (class_name == u"CorvellaChartOverlay") {
    facts.window = PointerWindow::overlay;
  }
  return facts;
}

// ---- the chart overlay ----

ChartOverlayStandIn& chart_overlay_stand_in() {
  return overlay_record;
}

bool create_overlay_windows() {
  if (overlay_record.create_fails) return false;
  overlay_record.windows_exist = true;
  ++overlay_record.windows_created;
  return true;
}

void show_chart_overlay(HWND owner, HoverView view, const ScreenBox& box) {
  overlay_record.shown.push_back({owner, view.shape, box});
  view.screen = box;
  overlay_record.hover = std::move(view);
}

void overlay_pointer_moved(std::int32_t x, std::int32_t y) {
  overlay_record.pointer_moves.emplace_back(x, y);
}

void finish_handle_drag() {
  overlay_record.hover.reset();
  ++overlay_record.hovers_finished;
  if (overlay_record.holds_capture) {
    overlay_record.holds_capture = false;
    ReleaseCapture();
  }
}

// ---- the hover view ----

std::optional<PointerChart> chart_under_pointer(ToolbarStateStandIn& state, IDispatch* application,
                                                std::int32_t x, std::int32_t y) {
  update_toolbar_slots(state, application);
  if (!state.view) return std::nullopt;
  const std::optional<std::uint32_t> hit = hit_test_slots(state, x, y);
  if (!hit) return std::nullopt;
  // The selected chart has its own handles: it gets no hover.
  if (std::ranges::find(state.selected_charts, static_cast<std::int32_t>(*hit)) !=
      state.selected_charts.end())
    return std::nullopt;
  const auto slot = state.table.slots.chart_slots.find(*hit);
  if (slot == state.table.slots.chart_slots.end()) return std::nullopt;
  return PointerChart{*hit, slot_screen_box(slot->second.shape_box, *state.view)};
}

std::optional<HoverView> hover_view_for(ToolbarStateStandIn& state, IDispatch*, std::uint32_t shape,
                                        const ScreenBox& box) {
  apply_pending_slot_updates(state);
  const auto slot = state.table.slots.chart_slots.find(shape);
  if (slot == state.table.slots.chart_slots.end()) return std::nullopt;
  // Reloads the chart and rebuilds its overlay model in the table (the chart look's
  // `refresh_chart_overlay`, recorded until the toolbar carries its table).
  state.overlay_refreshes.push_back(shape);
  if (state.overlay_refresh_failure) return std::nullopt;
  const auto entry = state.table.slots.chart_slots.find(shape);
  if (entry == state.table.slots.chart_slots.end() || !entry->second.laid_out) return std::nullopt;
  const double scale =
      state.view && state.view->scale_x > 0 ? 1.0 / state.view->scale_x : 1.0;  // points per pixel
  return HoverView{shape, box, entry->second.shape_box,
                   chart::slot_handle_model(entry->second, scale)};
}

void show_hover_view(HWND toolbar_window, std::int32_t x, std::int32_t y, HWND under) {
  enum class Target { none, same, fresh };
  const PointerFacts facts = window_for_overlay(x, y, under);

  std::optional<PointerChart> shown;
  if (overlay_record.windows_exist && overlay_record.hover)
    shown = PointerChart{overlay_record.hover->shape, overlay_record.hover->screen};

  Target target = Target::none;
  std::optional<HoverView> view;
  ScreenBox target_box;
  if (auto application = current_application(); application && *application) {
    ToolbarStateBorrow borrow;
    if (!borrow.held()) {
      write_addin_log("chart toolbar: hover skipped, the toolbar's state is in use");
      return;
    }
    ToolbarStateStandIn& state = borrow.state();
    toolbar_chart_record(state);
    const bool look =
        (facts.window == PointerWindow::slide_view || facts.window == PointerWindow::overlay) &&
        !facts.menu_open && !state.overlay_open_on_selected && !facts.press_in_progress;
    if (look) {
      if (auto hit = chart_under_pointer(state, application->get(), x, y)) {
        target_box = hit->screen;
        if (shown && *shown == *hit) {
          target = Target::same;
        } else if ((view = hover_view_for(state, application->get(), hit->shape, hit->screen))) {
          target = Target::fresh;
        }
      }
    }
    const ToolbarWork work = take_toolbar_work(state);
    borrow.end();
    finish_toolbar_work(work, toolbar_window);
  }

  switch (target) {
    case Target::fresh:
      if (!overlay_record.windows_exist && !create_overlay_windows()) return;
      show_chart_overlay(reinterpret_cast<HWND>(GetWindowLongPtrW(toolbar_window, GWLP_HWNDPARENT)),
                         std::move(*view), target_box);
      overlay_pointer_moved(x, y);
      break;
    case Target::same:
      overlay_pointer_moved(x, y);
      break;
    case Target::none:
      if (overlay_record.windows_exist && overlay_record.hover) finish_handle_drag();
      break;
  }
}

void reset_hover_stand_ins() {
  toolbar_state_record = {};
  chart_input_record = {};
  overlay_record = {};
}

}  // namespace corvella::windows
