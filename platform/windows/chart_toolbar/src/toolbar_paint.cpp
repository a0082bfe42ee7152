/*
 * Sizes, places, draws and shows the floating toolbar window beside the current chart, and hides
 * it when there is no chart or no visible place for it. A paint fits the window to its content,
 * asks for the target chart, works out the position, tells the overlays to show or follow, and
 * only then presents the pixels. Each window has a paint record kept between paints, whose
 * component pointer and flags are copied from the window record before every use. Overlays and
 * window ownership are reached through hooks filled in by install_toolbar_painting, which must run
 * on the painting thread because the hooks are thread-local. A press uses a shorter route:
 * place_toolbar_for_press stores a position, then show_toolbar_for_press draws there.
 */
#include "chart_toolbar/toolbar_paint.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include <desktop/dpi.h>
#include <desktop/input.h>
#include <oleauto/hresult.h>

#include "base/addin_log.h"
#include "base/spans.h"
#include "chart_toolbar/controller.h"
#include "pane_ui/chart_toolbar_window.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace corvella::windows {
namespace {

// Screen rectangle of the client area last found by view_area_at. It stands in when the point is
// covered by one of our own windows.
thread_local std::optional<RECT> view_area_cache;

// Half away from zero, saturated to 32 bits, NaN as 0.
std::int32_t placement_pixels(double value) {
  // NaN and out-of-range values are dealt with before the cast, which would be undefined for them.
  // 2.5 gives 3 and -2.5 gives -3.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

// ceil(logical × scale), saturated to the unsigned 32-bit range.
std::uint32_t content_pixels(double logical, double scale) {
  // The small subtraction absorbs floating-point noise: 100 × 1.1 comes out slightly above 110 and
  // would otherwise be rounded up to 111.
  const double physical = std::ceil(logical * scale - 1e-9);
  // Written as a negated comparison so that NaN gives 0 as well.
  if (!(physical > 0)) return 0;
  if (physical >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(physical);
}

bool in_this_process(HWND window) {
  // Stays 0 when the window is no longer valid, which matches no running process of ours, so the
  // answer is then false.
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
}

void set_owner(HWND toolbar, HWND owner) {
  if (auto& set = toolbar_paint_neighbours().set_toolbar_owner) set(toolbar, owner);
}

// Marks the UI part in use for the scope.
class UiPartUse {
 public:
  // The destructor clears the flag instead of restoring it, so scopes must not be nested; callers
  // test ui_in_use first. Clearing in the destructor also covers an early exit.
  explicit UiPartUse(ToolbarPaintRecord& record) : record_(record) { record_.ui_in_use = true; }
  ~UiPartUse() { record_.ui_in_use = false; }
  UiPartUse(const UiPartUse&) = delete;
  UiPartUse& operator=(const UiPartUse&) = delete;

 private:
  ToolbarPaintRecord& record_;
};

void hide_toolbar(ToolbarPaintRecord& record, HWND window) {
  // Makes the next paint pass a position again, while was_hidden below makes it show the overlays
  // instead of only moving them.
  record.placed = false;
  ShowWindow(window, SW_HIDE);
  if (auto& hide = toolbar_paint_neighbours().hide_overlays) hide();
  with_toolbar_controller([](ToolbarController& controller) {
    controller.was_hidden = true;
    return true;
  });
}

}  // namespace

ToolbarPaintNeighbours& toolbar_paint_neighbours() {
  thread_local ToolbarPaintNeighbours neighbours;
  return neighbours;
}

std::u16string window_class_of(HWND window) {
  // Holds 64 characters and the terminator; a longer class name is cut. A failed call gives length
  // 0 and so an empty name.
  char16_t name[65] = {};
  const int length = GetClassNameW(window, name, 65);
  return std::u16string(name, static_cast<std::size_t>(std::max(length, 0)));
}

bool own_window(HWND window) {
  return window_class_of(window).starts_with(u"Corvella");
}

std::optional<RECT>& cached_view_area() {
  return view_area_cache;
}

// Finds the client area to keep the toolbar in, and as a side effect may change the toolbar's
// owner and the cached area. A point over no window or over another process gives nullopt and
// leaves the cache as it was; place_toolbar then finds no position.
std::optional<RECT> view_area_at(HWND toolbar, POINT point) {
  HWND under = WindowFromPoint(point);
  if (under == nullptr) return std::nullopt;
  if (under == toolbar || own_window(under)) {
    // Over our own windows the frame window behind them decides the owner; the area stays.
    for (HWND at = GetTopWindow(nullptr); at != nullptr; at = GetWindow(at, GW_HWNDNEXT)) {
      RECT rect{};
      if (!IsWindowVisible(at) || !GetWindowRect(at, &rect)) continue;
      // Right and bottom edges lie outside a Windows rectangle, so adjoining windows do not both
      // claim a point.
      if (point.x < rect.left || point.x >= rect.right || point.y < rect.top ||
          point.y >= rect.bottom)
        continue;
      if ((GetWindowLongPtrW(at, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0 || own_window(at)) continue;
      if (in_this_process(at) && window_class_of(at) == u"PPTFrameClass") set_owner(toolbar, at);
      break;
    }
    return view_area_cache;
  }
  if (!in_this_process(under)) return std::nullopt;
  RECT client{};
  // Client coordinates start at 0,0, so both corners are converted to screen coordinates, the
  // space the chart rectangle is compared in.
  GetClientRect(under, &client);
  POINT top_left{client.left, client.top};
  POINT bottom_right{client.right, client.bottom};
  ClientToScreen(under, &top_left);
  ClientToScreen(under, &bottom_right);
  const RECT area{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  view_area_cache = area;
  // The window under the point may be a child; the owner has to be its top-level window.
  set_owner(toolbar, GetAncestor(under, GA_ROOT));
  return area;
}

// Gives the window's top left corner, not the bar's: the bar is placed first and the margin around
// it is taken off at the end. At 96 dpi with height 40, margin 8, area top 100 and chart top 300,
// the bar goes to 300 - 40 - 14 = 246 and the window to 238. With chart top 120 there is no room
// above, so the bar goes to 134 and the window to 126.
POINT toolbar_position(RECT area, RECT chart, std::int32_t chart_top, UINT dpi,
                       const ToolbarBarMeasures& bar) {
  // A dpi below 96, including the 0 of a failed query, counts as 96, so the scale is at least 1.
  const double s = std::max<UINT>(dpi, USER_DEFAULT_SCREEN_DPI) / 96.0;
  // The sums are done in 64 bits because the pixel values may already be saturated to 32; only the
  // end result is clamped back.
  const std::int64_t margin = placement_pixels(bar.margin * s);
  const std::int64_t width = placement_pixels(bar.width * s);
  const std::int64_t height = placement_pixels(bar.height * s);
  const std::int64_t gap = placement_pixels(14.45 * s);
  std::int64_t x = std::max(area.left, chart.left);
  // The right limit is applied before the left one, so in an area narrower than the bar the left
  // edge wins and the start of the bar stays visible.
  x = std::min<std::int64_t>(x, std::int64_t{area.right} - width);
  x = std::max<std::int64_t>(x, area.left);
  x -= margin;
  std::int64_t y = 0;
  if (std::int64_t{chart_top} - height - gap >= area.top) {
    y = std::int64_t{chart_top} - height - gap;  // above the chart
  } else {
    y = std::int64_t{std::max(area.top, chart_top)} + gap;  // no room above: over its top edge
  }
  y -= margin;
  const auto clamp32 = [](std::int64_t v) {
    return static_cast<LONG>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
  };
  return POINT{clamp32(x), clamp32(y)};
}

std::optional<POINT> place_toolbar(const ToolbarPaintRecord& record, HWND window,
                                   std::int32_t chart_id, RECT chart,
                                   std::optional<std::int32_t> element_top) {
  (void)chart_id;  // the element top the caller read belongs to this chart
  // Added in 64 bits, since the sum of two screen coordinates can overflow 32.
  const POINT centre{static_cast<LONG>((std::int64_t{chart.left} + chart.right) / 2),
                     static_cast<LONG>((std::int64_t{chart.top} + chart.bottom) / 2)};
  const std::optional<RECT> area = view_area_at(window, centre);
  RECT common{};
  // A chart scrolled fully out of the area has no common rectangle and gets no position. The
  // common part itself is not used further.
  if (!area || !IntersectRect(&common, &chart, &*area)) return std::nullopt;
  ToolbarBarMeasures bar;
  if (record.ui != nullptr) {
    bar = {record.ui->bar_margin(), record.ui->bar_width(), record.ui->bar_height()};
  }
  // An element can only raise the top: with the chart at 200, an element at 180 gives 180 and one
  // at 220 leaves 200.
  const std::int32_t top = element_top ? std::min(*element_top, chart.top) : chart.top;
  return toolbar_position(*area, chart, top, GetDpiForWindow(window), bar);
}

bool fit_window_to_content(pane_ui::ChartToolbarWindow& ui, double scale) {
  pane_ui::WindowSurface& surface = ui.surface();
  // After a change of scale the surface takes the new scale at its old size first, so that the
  // layout below is measured with it. An empty surface gets its scale from the loop's first
  // resize.
  if (surface.window && std::abs(surface.window->scale() - scale) > 1e-6 && surface.width > 0 &&
      surface.height > 0) {
    pane_ui::resize_surface(surface.width, surface.height, scale, surface);
  }
  ui.lay_out();
  // A new size can change what the layout wants, so size and layout alternate until they agree.
  // Agreement on the first check returns false; after three resizes the loop gives up and returns
  // true.
  for (int resizes = 0;; ++resizes) {
    const std::uint32_t width = content_pixels(ui.wanted_width(), scale);
    const std::uint32_t height = content_pixels(ui.wanted_height(), scale);
    if (width == surface.width && height == surface.height) return resizes > 0;
    if (resizes == 3) return true;  // a layout that never settles stops here
    pane_ui::resize_surface(width, height, scale, surface);
    ui.lay_out();
  }
}

void draw_toolbar_window(ToolbarPaintRecord& record, HWND window, bool move) {
  // Drawing can be asked for while the component is already at work further up the stack; such a
  // nested call does nothing.
  if (record.ui == nullptr || record.ui_in_use) return;
  pane_ui::WindowSurface& surface = record.ui->surface();
  std::optional<pane_ui::SurfaceRect> changed;
  {
    // The mark covers rendering and reading the changed area only; it is released before the
    // window is presented.
    UiPartUse use(record);
    pane_ui::render_surface(surface);
    changed = pane_ui::take_dirty_rect(surface);
  }
  if (record.presenter_in_use) return;
  std::optional<LayeredDirty> dirty;
  if (changed) {
    dirty = LayeredDirty{changed->x, changed->y, static_cast<std::uint32_t>(changed->w),
                         static_cast<std::uint32_t>(changed->h)};
  }
  std::optional<POINT> position;
  // Without a position only the pixels are updated and the window stays where it is.
  if (move && record.placed) position = record.position;
  const auto started = std::chrono::steady_clock::now();
  // Set around the call so that a nested draw stops before using the same presenter.
  record.presenter_in_use = true;
  auto shown = present_layered(record.presenter, window, surface.pixels, surface.width,
                               surface.height, dirty, position);
  record.presenter_in_use = false;
  if (shown) {
    const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    record_span("toolbar: present", static_cast<std::uint64_t>(spent.count()), 0, *shown);
  } else {
    write_addin_log(fmt::format("chart toolbar: not drawn ({}x{}): {}", surface.width,
                                surface.height, oleauto::hresult_hex(shown.error())));
  }
}

// Runs one full paint. The order matters: the fit comes first because the placement uses the bar's
// measures, and both ways of failing to find a place end in hide_toolbar.
void paint_toolbar(ToolbarPaintRecord& record, HWND window) {
  bool size_changed = false;
  if (record.ui != nullptr && !record.ui_in_use) {
    UiPartUse use(record);
    size_changed =
        fit_window_to_content(*record.ui, pane_ui::scale_for_dpi(GetDpiForWindow(window)));
  }
  ToolbarPaintNeighbours& neighbours = toolbar_paint_neighbours();
  const std::optional<ToolbarPaintTarget> target =
      neighbours.target ? neighbours.target() : std::nullopt;
  if (!target) return hide_toolbar(record, window);
  const std::optional<POINT> position =
      place_toolbar(record, window, target->chart_id, target->chart, target->element_top);
  if (!position) return hide_toolbar(record, window);

  // The overlays show on the first paint after the toolbar was hidden, and follow afterwards.
  const bool first_shown = with_toolbar_controller([](ToolbarController& controller) {
                             return std::exchange(controller.was_hidden, false);
                           }).value_or(false);
  if (first_shown) {
    if (neighbours.show_overlays) neighbours.show_overlays(window, *target);
  } else if (neighbours.follow_overlays) {
    neighbours.follow_overlays(*target);
  }

  const bool visible = IsWindowVisible(window) != FALSE;
  // Compares with the position of the last paint, so it has to be worked out before the record is
  // overwritten below.
  const bool whole = !record.placed || position->x != record.position.x ||
                     position->y != record.position.y || size_changed || !visible;
  record.placed = true;
  record.position = *position;
  // Drawn while still hidden on the first showing, so the window appears with its content already
  // in place.
  draw_toolbar_window(record, window, whole);
  if (!visible) {
    ShowWindow(window, SW_SHOWNOACTIVATE);
    // Raises the toolbar without activating it, which leaves the keyboard focus in the window the
    // user is working in.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  }
}

}  // namespace corvella::windows

// ---- the toolbar window's record painted ----

#include <map>
#include <memory>

#include "chart_toolbar/commands.h"
#include "chart_toolbar/window_record.h"
#include "pane_ui/toolbar_model.h"

namespace corvella::windows {
namespace {

// A map keeps references to its entries valid while others are added, so callers may hold a
// ToolbarPaintRecord& until forget_toolbar_painting erases that entry.
thread_local std::map<HWND, ToolbarPaintRecord> paint_records;

// The toolbar component of the record, made when missing, showing the record's chart.
void ensure_toolbar_component(ToolbarWindowRecord& record, HWND window) {
  // An existing component is left as it is, so this fills in the chart only at creation. After a
  // failed creation the model stays empty and the next paint tries again.
  if (record.model) return;
  auto made = pane_ui::ChartToolbarWindow::create();
  if (!made) {
    write_addin_log(fmt::format("chart toolbar: no toolbar component: {}", made.error()));
    return;
  }
  std::shared_ptr<pane_ui::ChartToolbarWindow> component = std::move(*made);
  record.model = pane_ui::make_toolbar_model(component);
  record.model->hwnd = window;
  pane_ui::install_toolbar_handlers(record.model, toolbar_action_callback(record));
  // Several selected charts have a display of their own, so the single chart, its selection and
  // the button groups are skipped.
  if (record.chart_state->several) {
    pane_ui::show_several_charts(*record.model, *record.chart_state->several);
    return;
  }
  if (record.chart_state->chart) {
    pane_ui::refresh_toolbar_model(*record.model, record.chart_state->chart);
    pane_ui::set_toolbar_selection(*record.model, record.chart_state->targets);
  }
  pane_ui::set_button_groups(*record.model);
}

// Brings the paint record in line with the window record and must be called before each use, since
// the component pointer is borrowed from the model and is null without one. The in-use flag is set
// when either the record or its model is busy.
ToolbarPaintRecord& paint_fields_of(ToolbarWindowRecord& record, HWND window) {
  ToolbarPaintRecord& paint = toolbar_paint_record(window);
  paint.ui = record.model ? record.model->window.get() : nullptr;
  paint.ui_in_use = record.ui_in_use || (record.model && record.model->in_use);
  paint.placed = paint.placed && record.placed;  // a display change cleared the record's
  return paint;
}

// The toolbar's current chart with its rectangle under the slot table's transform, its top
// raised to an element that stands above the frame.
std::optional<ToolbarPaintTarget> current_paint_target() {
  const std::optional<chart::CurrentChart> current = toolbar_selection_snapshot();
  if (!current) return std::nullopt;
  // The lambda's own optional sits inside the one from with_toolbar_controller; value_or folds
  // both into nullopt, which makes paint_toolbar hide the window.
  return with_toolbar_controller([&](ToolbarController& controller) {
           // Applied before the transform is read, so the rectangle is worked out from the slot
           // table as it stands after the updates.
           chart::apply_pending_slot_updates(controller);
           const auto& transform = controller.slots.view_transform;
           if (!transform) return std::optional<ToolbarPaintTarget>{};
           const chart::ScreenRect rect = chart::screen_rect_of(current->box, *transform);
           ToolbarPaintTarget target;
           target.chart_id = current->chart_id;
           target.frame = current->box;
           target.chart = RECT{rect.left, rect.top, rect.right, rect.bottom};
           target.chart_ids = current->chart_ids;
           target.element_top = chart_element_top(controller.slots, current->chart_id);
           return std::optional<ToolbarPaintTarget>{target};
         })
      .value_or(std::nullopt);
}

}  // namespace

std::optional<std::int32_t> chart_element_top(const chart::SlotTable& table,
                                              std::int32_t chart_id) {
  // Without a transform, a slot for the chart or any element boxes there is no top to report, and
  // the caller uses the chart's own.
  if (!table.view_transform || chart::slot_entry(table, chart_id) == nullptr) return std::nullopt;
  const auto found = chart_overlays().element_boxes.find(chart_id);
  if (found == chart_overlays().element_boxes.end() || found->second.empty()) return std::nullopt;
  double top = found->second.front().y0;
  for (const OverlayElementBox& box : found->second)
    top = std::min(top, box.y0);
  // Converts the smallest y0 to a screen pixel: with origin 100, scale 1.5 and top -10 it is 100 -
  // 15 = 85.
  return chart::round_to_pixel(table.view_transform->origin_y +
                               table.view_transform->scale_y * top);
}

// Only stores the position; nothing is drawn or shown. When there is no place it returns false and
// the stored position stays as it was.
bool place_toolbar_for_press(ToolbarWindowRecord& record, HWND window, std::int32_t chart_id,
                             RECT chart, std::optional<std::int32_t> element_top) {
  // The component exists once the toolbar was painted; before, the bar's measures are unknown.
  ToolbarPaintRecord& paint = paint_fields_of(record, window);
  if (paint.ui != nullptr && !paint.ui_in_use)
    fit_window_to_content(*paint.ui, pane_ui::scale_for_dpi(GetDpiForWindow(window)));
  const std::optional<POINT> position = place_toolbar(paint, window, chart_id, chart, element_top);
  if (!position) return false;
  paint.position = *position;
  return true;
}

// Relies on the position stored by place_toolbar_for_press.
void show_toolbar_for_press(ToolbarWindowRecord& record, HWND window) {
  ToolbarPaintRecord& paint = paint_fields_of(record, window);
  // Both flags are needed: draw_toolbar_window passes the position only when the paint record is
  // placed, and paint_fields_of clears that flag again if the window record's is not set.
  record.placed = true;
  paint.placed = true;
  draw_toolbar_window(paint, window, true);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  // A null insert-after handle equals HWND_TOP, and SWP_NOZORDER is left out, so this call raises
  // the window.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

// Creates an empty record on the first request for a window, so the lookup itself cannot come back
// without one.
ToolbarPaintRecord& toolbar_paint_record(HWND window) {
  return paint_records[window];
}

void forget_toolbar_painting(HWND window) {
  auto found = paint_records.find(window);
  if (found == paint_records.end()) return;
  // Must come before the erase, because the presenter is part of the record. A window without a
  // record is ignored.
  delete_bitmap_dc(found->second.presenter);
  paint_records.erase(found);
}

void install_toolbar_painting() {
  ToolbarPainting& painting = toolbar_painting();
  // The component is made before its fields are copied, so the first paint can already use it. The
  // placed flag goes back into the window record afterwards, because paint_toolbar may have hidden
  // or placed the window.
  painting.paint_toolbar = [](ToolbarWindowRecord& record, HWND window) {
    ensure_toolbar_component(record, window);
    ToolbarPaintRecord& paint = paint_fields_of(record, window);
    paint_toolbar(paint, window);
    record.placed = paint.placed;
  };
  painting.draw_toolbar_window = [](ToolbarWindowRecord& record, HWND window) {
    ToolbarPaintRecord& paint = paint_fields_of(record, window);
    // Passes false for move: this redraws the content where the window already stands.
    draw_toolbar_window(paint, window, false);
  };
  ToolbarPaintNeighbours& neighbours = toolbar_paint_neighbours();
  neighbours.target = current_paint_target;
  neighbours.hide_overlays = [] {
    hide_main_overlay(true);
    hide_chart_overlay(0);
  };
  neighbours.set_toolbar_owner = [](HWND toolbar, HWND owner) {
    // For a top-level window this index sets the owner, not a parent. Windows keeps an owned
    // window above its owner and hides it when the owner is minimised.
    SetWindowLongPtrW(toolbar, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  };
}

}  // namespace corvella::windows
