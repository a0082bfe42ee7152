/*
 * Opens the chart's context menu at a screen point. The click becomes chart coordinates, is hit
 * tested and updates the overlay's selection; then a snapshot of the toolbar's loaded chart, with
 * theme and plot, goes into a menu window that is created when no record exists and reused
 * otherwise. Opening ends quietly when the toolbar serves another chart than the overlay. Chosen
 * rows travel back through a queue held by the window's record. The hooks in chart_menu() must be
 * installed before a click can reach this code, and a chart that gets a new id while the menu
 * stands is followed through them.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include <QColor>

#include <chart/layout.h>
#include <chart/metrics.h>
#include <chart/overlay_input.h>
#include <chart/styled_chart.h>
#include <desktop/dpi.h>
#include <desktop/input.h>
#include <desktop/modules.h>

#include "base/addin_log.h"
#include "base/spans.h"
#include "bridge/application.h"
#include "bridge/dispatch.h"
#include "chart_host/chart_host.h"
#include "chart_menu/chart_menu.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/window_record.h"
#include "pane_ui/chart_menu_callbacks.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"
#include "slide_tools/color_tools.h"

namespace corvella::windows {
namespace {

constexpr const char16_t* menu_class_name = u"CorvellaChartMenu";

// Where the click lands on the overlay's chart: the target, and the value and category position
// under it when the click has them.
struct MenuClick {
  // Empty when the overlay has no model or no layout; open_chart_menu stops in that case.
  std::optional<chart::HitTarget> target;
  // Set when the click lies inside the plot frame both ways, since a value read beside the plot
  // has no meaning for a row.
  std::optional<double> value;
  // Needs just the span along the category axis, so a click under a column still names its
  // category.
  std::optional<double> category;
};

// Call it straight after the failing function, before another call replaces the last error. Code 5
// becomes 0x80070005, the HRESULT form of a Win32 error; without a system text the result is
// "error 5".
std::string menu_window_error() {
  const DWORD code = GetLastError();
  return oleauto::system_message(static_cast<HRESULT>(0x80070000 | (code & 0xFFFF)))
      .value_or(fmt::format("error {}", code));
}

bool is_chart_wide(const chart::HitTarget& target) {
  return std::holds_alternative<chart::HitTarget::Chart>(target.target);
}

// Right and bottom edges are excluded, so two boxes that share an edge do not both claim a point
// on it.
bool inside(const chart::TextBox& box, double x, double y) {
  return box.left <= x && x < box.right && box.top <= y && y < box.bottom;
}

// The clicked target on the overlay's model, made its selection unless already part of it.
MenuClick click_on_overlay(MenuOverlay& overlay, std::int32_t x, std::int32_t y) {
  MenuClick click;
  if (overlay.model == nullptr) return click;
  chart::OverlayModel& model = *overlay.model;
  // Never below 1: a missing window counts as 96 DPI, and so does the 0 that GetDpiForWindow gives
  // for an invalid one.
  const double scale =
      overlay.window != nullptr ? std::max<UINT>(96, GetDpiForWindow(overlay.window)) / 96.0 : 1.0;
  const POINT origin = overlay.origin.value_or(POINT{0, 0});
  // Screen pixels become device-independent pixels from the layer's corner, then chart units
  // through the view. With origin 100 and 144 DPI, x = 400 gives (400 - 100) / 1.5 = 200; a view
  // scale of 2 and view origin of 20 make that (200 - 20) / 2 = 90.
  const double px = (x - origin.x) / scale;
  const double py = (y - origin.y) / scale;
  const double sx = model.view.scale_x;
  const double sy = model.view.scale_y;
  const double cx = (px - model.view.origin_x) / sx;
  const double cy = (py - model.view.origin_y) / sy;
  if (!model.layout) return click;

  // The boxes are compared in chart units, after the view is undone. A click in one of them, or in
  // slot mode, skips hit testing and keeps the whole chart as target.
  const bool reserved = std::any_of(overlay.reserved.begin(), overlay.reserved.end(),
                                    [&](const chart::TextBox& box) { return inside(box, cx, cy); });
  chart::HitTarget clicked{chart::HitTarget::Chart{}};
  if (!reserved && !overlay.slot_mode) {
    // Four device-independent pixels in chart units, so the reach on screen stays the same at each
    // zoom: 2 units at scale 2, 8 at scale 0.5. The floor of 0.01 avoids a division by zero and
    // caps it at 400.
    const double tolerance = 4.0 / std::max(sx, 0.01);
    const std::optional<chart::HitTarget> hit = overlay.hit_test
                                                    ? overlay.hit_test(model, cx, cy, tolerance)
                                                    : menu_hit_target(model, cx, cy, tolerance);
    // Empty plot area is not an element with a menu of its own, so it counts as the chart.
    if (hit && !std::holds_alternative<chart::HitTarget::Plot>(hit->target)) clicked = *hit;
  }
  click.target = clicked;
  const bool selected =
      std::find(model.selection.begin(), model.selection.end(), clicked) != model.selection.end();
  if (!selected) {
    model.selection.clear();
    // The whole chart is expressed by leaving the selection empty, not by an entry in it.
    if (!is_chart_wide(clicked)) model.selection.push_back(clicked);
    // Previews and drag marks belong to the selection just replaced, so they go before sync_ui
    // runs on the new state.
    model.preview_slot.reset();
    model.drag_shown.reset();
    if (model.pressed) model.pressed->preview.reset();
    if (model.sync_ui) model.sync_ui();
  }

  const chart::PlotFrame& frame = model.layout->frame;
  const double right = frame.left + frame.width;
  const double bottom = frame.top + frame.height;
  const bool across_x = frame.left <= cx && cx <= right;
  const bool across_y = frame.top <= cy && cy <= bottom;
  const auto [category, value] = chart::axis_position(frame, cx, cy);
  // For a vertical frame with left 40, width 200, top 10 and height 100, a click at (60, 130) is
  // within the width but below the plot: it gets a category and no value.
  if (across_x && across_y) click.value = value;
  if (frame.horizontal ? across_y : across_x) click.category = category;
  return click;
}

// The layout of the chart in its shape's box, for the rows that read the plot.
chart::ChartPlot plot_of(const chart::LoadedChart& loaded, std::int32_t chart_id,
                         const core::ThemePalette& theme) {
  // Without an application or a readable shape box the result is an empty plot, and the menu is
  // still built from it.
  auto application = current_application();
  if (!application) return {};
  BridgeChartHost host(*application);
  auto box = host.host_shape_by_id(static_cast<std::uint32_t>(chart_id));
  if (!box) return {};
  const chart::ChartMetrics sizes = chart::chart_metrics(host, box->width, box->height);
  return chart::layout_chart(loaded.data, theme, loaded.style, sizes);
}

// Steps 1 to 9 of making the window: the component with its callbacks, the record, the class
// and the window; null (logged) when one of them cannot be made.
HWND create_menu_window(HWND owner) {
  auto made = pane_ui::ChartMenuWindow::create();
  if (!made) {
    write_addin_log(fmt::format("chart menu: {}", made.error()));
    return nullptr;
  }
  auto record = std::make_unique<ChartMenuRecord>();
  record->state = std::make_shared<pane_ui::ChartMenuState>();
  record->state->window = std::move(*made);
  // A layered window: what the menu leaves unpainted shows the screen beneath.
  record->state->window->window().set_clear_color(QColor(0, 0, 0, 0));
  record->owner = owner;
  // Held weakly so that a callback running after the record has let go of its queue drops the
  // choice instead of reaching freed memory.
  std::weak_ptr<MenuChoiceQueue> queue = record->choice_queue;
  pane_ui::bind_chart_menu_callbacks(record->state, [queue](const pane_ui::MenuWindowAction& a) {
    if (std::shared_ptr<MenuChoiceQueue> held = queue.lock()) queue_menu_choice(*held, a);
  });

  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) {
    // No window has taken the record yet, so it is released by hand here; the unique_ptr then
    // frees it.
    release_menu_window(*record);
    return nullptr;
  }
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = chart_menu_wnd_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = menu_class_name;
  RegisterClassExW(&window_class);  // a second registration fails and changes nothing

  // A window takes its DPI awareness from the thread that creates it, so the context must be
  // switched before CreateWindowExW and restored on both outcomes.
  const DPI_AWARENESS_CONTEXT previous =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The raw pointer travels as the creation parameter while the unique_ptr keeps ownership until
  // the outcome is known.
  ChartMenuRecord* handed = record.get();
  // Created hidden and with no size; fill_and_show presents and shows it once there is something
  // to draw.
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, menu_class_name, u"Chart menu",
                              WS_POPUP, 0, 0, 0, 0, owner, nullptr, instance, handed);
  if (hwnd != nullptr) {
    record.release();  // the window's now: freed at WM_NCDESTROY
    chart_menu_window() = hwnd;
  } else {
    // Logged ahead of the cleanup, whose calls could overwrite the last error.
    write_addin_log(fmt::format("chart menu window: {}", menu_window_error()));
    // A window destroyed after WM_NCCREATE freed the record with itself.
    if (record->adopted) {
      record.release();
    } else {
      release_menu_window(*record);
    }
  }
  // A null context means the switch itself failed, so there is nothing to restore.
  if (previous != nullptr) SetThreadDpiAwarenessContext(previous);
  return hwnd;
}

// The targets the chosen row acts on: the clicked one first, then the overlay's other selected
// targets in their order when the clicked one is among them.
std::vector<chart::HitTarget> menu_targets(const MenuOverlay& overlay, std::int32_t chart_id,
                                           const chart::HitTarget& clicked) {
  // With A, B and C selected and B clicked the result is B, A, C. A clicked target outside the
  // selection stands alone.
  std::vector<chart::HitTarget> targets{clicked};
  // The selection belongs to the model's own chart and says nothing about a chart with another id.
  if (overlay.model == nullptr || overlay.chart_key != chart_id) return targets;
  const std::vector<chart::HitTarget>& selection = overlay.model->selection;
  if (std::find(selection.begin(), selection.end(), clicked) == selection.end()) return targets;
  for (const chart::HitTarget& other : selection) {
    if (!(other == clicked)) targets.push_back(other);
  }
  return targets;
}

pane_ui::WorkArea work_area_at(std::int32_t x, std::int32_t y) {
  // A point outside every monitor still yields the nearest one; the fixed rectangle covers a
  // failed query.
  HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (GetMonitorInfoW(monitor, &info) == FALSE) return {0, 0, 1920, 1080};
  return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

// Fills the record and the model and shows the menu when it has rows.
void fill_and_show(HWND hwnd, ChartMenuRecord& record, const MenuOverlay& overlay,
                   std::int32_t chart_id, const MenuClick& click,
                   std::shared_ptr<const pane_ui::ToolbarChart> chart, HWND owner, std::int32_t x,
                   std::int32_t y) {
  record.chart_id = chart_id;
  // The dereference relies on the caller having checked that the click has a target.
  record.targets = menu_targets(overlay, chart_id, *click.target);
  record.chart = std::move(chart);
  record.owner = owner;
  // A reused window may have been made for another owner. For a top-level window this slot holds
  // the owner, not a parent.
  if (reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWLP_HWNDPARENT)) != owner)
    SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  const UINT dpi = std::max<UINT>(96, owner != nullptr ? GetDpiForWindow(owner) : 96);

  pane_ui::ChartMenuState& state = *record.state;
  // Keeps a nested call from rebuilding the model while an outer one is working on it; the flag is
  // raised around each step that touches the state.
  if (state.in_use) return;
  chart::StyledChart styled = record.chart->styled();
  styled.pointer_value = click.value;
  styled.pointer_category = click.category;
  bool has_rows = false;
  {
    state.in_use = true;
    has_rows = pane_ui::chart_menu_model(state, chart::MenuTarget{*click.target}, styled,
                                         record.chart->theme);
    state.in_use = false;
  }
  if (!has_rows) return;
  const pane_ui::WorkArea area = work_area_at(x, y);
  state.in_use = true;
  // The scale follows the owner's DPI, so 144 gives 1.5, while the area comes from the monitor
  // under the click.
  const std::optional<pane_ui::WindowPosition> position =
      pane_ui::chart_menu_scale(state, x, y, area, static_cast<float>(dpi) / 96.0F);
  pane_ui::render_surface(state.window->surface());
  state.in_use = false;
  record.presenter.needs_whole = true;
  present_menu(hwnd, record, position ? position : state.last_position);

  // Read before the menu takes the focus. When a visible menu is opened again it already has the
  // focus, and storing it would lose the window to return to.
  if (HWND focus = GetFocus(); focus != hwnd) record.previous_focus = focus;
  ShowWindow(hwnd, SW_SHOW);
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetActiveWindow(hwnd);
  SetFocus(hwnd);
}

}  // namespace

std::optional<chart::HitTarget> grip_hit_target(const chart::OverlayModel& overlay, double x,
                                                double y, double tolerance) {
  // Tried from most to least specific: gap grip, label grip, label box, plot frame. Outside all of
  // them the result is empty.
  if (!overlay.layout) return std::nullopt;
  const chart::HandleModel& model = *overlay.layout;
  const chart::GripId grip = chart::hit_grip(model, x, y);
  if (grip.kind == chart::grip::gap) return chart::HitTarget{chart::HitTarget::Gap{grip.first}};
  if (grip.kind == chart::grip::label)
    return chart::HitTarget{chart::HitTarget::Label{grip.first, grip.second}};
  // Label boxes are widened by the tolerance on each side: left 50, width 30 and tolerance 4
  // accept x from 46 to 84. Where boxes overlap, the earlier label wins.
  for (const chart::LabelHandle& label : model.labels) {
    if (x >= label.left - tolerance && x <= label.left + label.width + tolerance &&
        y >= label.top - tolerance && y <= label.top + label.height + tolerance)
      return chart::HitTarget{chart::HitTarget::Label{label.series, label.point}};
  }
  const chart::PlotFrame& frame = model.frame;
  if (x >= frame.left && x <= frame.left + frame.width && y >= frame.top &&
      y <= frame.top + frame.height)
    return chart::HitTarget{chart::HitTarget::Plot{}};
  return std::nullopt;
}

std::optional<chart::HitTarget> menu_hit_target(const chart::OverlayModel& overlay, double x,
                                                double y, double tolerance) {
  if (!overlay.layout) return std::nullopt;
  // A grip is drawn over the element beneath it, so the grip is what the click names.
  const chart::GripId grip = chart::hit_grip(*overlay.layout, x, y);
  // Other grip kinds name no menu target, so they fall through to the element geometry. Without
  // geometry the grips and labels are all there is to test.
  if (grip.kind == chart::grip::gap || grip.kind == chart::grip::label || !overlay.geometry)
    return grip_hit_target(overlay, x, y, tolerance);
  return chart::hit_test(*overlay.geometry, x, y, tolerance);
}

void open_chart_menu(MenuOverlay& overlay, std::int32_t x, std::int32_t y) {
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t calls = dispatch_call_count();
  const MenuClick click = click_on_overlay(overlay, x, y);
  // Pending work runs after the selection has changed and before chart_key is read, so the id used
  // is the one that stands afterwards.
  if (overlay.run_pending) overlay.run_pending();
  if (!click.target || !overlay.chart_key) return;
  const std::int32_t chart_id = *overlay.chart_key;

  HWND toolbar = toolbar_window();
  ToolbarWindowRecord* toolbar_record = toolbar_record_of(toolbar);
  // The menu's commands run through the toolbar, so it must exist, have a selection and serve this
  // very chart.
  if (toolbar_record == nullptr || !toolbar_selection_snapshot() ||
      current_toolbar_chart_id() != chart_id)
    return;
  // The helper wraps the controller's own optional in another; value_or folds both into one, empty
  // in either case. The chart is a copy, independent of later changes in the controller.
  const std::optional<chart::LoadedChart> loaded =
      with_toolbar_controller([](ToolbarController& controller) {
        return controller.loaded_chart;
      }).value_or(std::nullopt);
  if (!loaded) return;
  // Skipped while the toolbar's model or window is in the middle of its own work.
  if (toolbar_record->model && !toolbar_record->model->in_use && !toolbar_record->ui_in_use)
    pane_ui::reset_toolbar_model(*toolbar_record->model);

  auto chart = std::make_shared<pane_ui::ToolbarChart>();
  chart->loaded = *loaded;
  if (auto application = current_application()) {
    if (auto theme = slide_theme_colors(application->get())) chart->theme = *theme;
  }
  // The default palette serves the layout alone; chart->theme stays empty when no theme could be
  // read.
  chart->plot = plot_of(chart->loaded, chart_id, chart->theme.value_or(core::ThemePalette{}));
  HWND owner = reinterpret_cast<HWND>(GetWindowLongPtrW(toolbar, GWLP_HWNDPARENT));

  HWND hwnd = chart_menu_window();
  if (chart_menu_record() == nullptr) hwnd = create_menu_window(owner);
  if (hwnd != nullptr) {
    // Looked up again because a window created just above brings a new record.
    if (ChartMenuRecord* record = chart_menu_record())
      fill_and_show(hwnd, *record, overlay, chart_id, click, std::move(chart), owner, x, y);
  }
  const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  // Records elapsed microseconds and the dispatch calls made meanwhile, as a difference: a counter
  // going from 120 to 150 gives 30. The early returns above record no span.
  record_span("span: menu open", static_cast<std::uint64_t>(spent.count()),
              dispatch_call_count() - calls);
}

void follow_menu_chart(std::int32_t old_id, std::int32_t new_id, const chart::LoadedChart& chart) {
  ChartMenuRecord* record = chart_menu_record();
  // A menu that serves another chart keeps its own id and data.
  if (record == nullptr || record->chart_id != old_id) return;
  record->chart_id = new_id;
  // A new object replaces the old one, so holders of the earlier pointer keep an unchanged chart.
  // Plot and theme are carried over, not computed again.
  auto copy = std::make_shared<pane_ui::ToolbarChart>();
  copy->loaded = chart;
  if (record->chart) {
    copy->plot = record->chart->plot;
    copy->theme = record->chart->theme;
  }
  record->chart = std::move(copy);
}

void install_chart_menu(std::function<std::optional<MenuOverlay>(std::int32_t)> overlay) {
  ChartMenuStandIn& menu = chart_menu();
  // The closure owns the provider and asks it at each click. The overlay it returns is a local
  // value, but its model pointer leads to the caller's model, so selection changes reach it. An
  // empty answer opens nothing.
  menu.open = [overlay = std::move(overlay)](std::int32_t chart_id, std::int32_t x,
                                             std::int32_t y) {
    std::optional<MenuOverlay> found = overlay ? overlay(chart_id) : std::nullopt;
    if (found) open_chart_menu(*found, x, y);
  };
  menu.follow_chart = follow_menu_chart;
}

void destroy_chart_menu() {
  // The window frees its record as it is destroyed; clearing the handle afterwards keeps later
  // code from using a dead window.
  if (HWND menu = chart_menu_window(); menu != nullptr) DestroyWindow(menu);
  chart_menu_window() = nullptr;
}

}  // namespace corvella::windows
