// The overlay hosts, the thread's device and overlay windows, showing, placing and presenting.
#include "overlay_host/overlay_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <base/addin_log.h>
#include <base/spans.h>
#include <desktop/input.h>
#include <oleauto/hresult.h>

#include "chart_toolbar/controller.h"
#include "pane_ui/chart_overlay_sync.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

#include <QQuickItem>

namespace corvella::windows {

namespace {

// One registry per thread holds the hosts, the window table, the device and the host that has the
// mouse capture, so nothing here is shared across threads. Showing finds or makes the overlay
// window, updates the host's model, renders into its pixels, uploads them to its surface and hangs
// its layer under the window's root visual; hiding undoes that. The flags model_in_use,
// layer.in_use and device_in_use turn away calls that come back in while a step is still running.
thread_local OverlayRegistry registry;

constexpr char16_t overlay_class[] = u"CorvellaChartOverlay";

std::string window_hex(HWND window) {
  return fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(window));
}

// NaN becomes 0, and the clamp comes before the cast because casting a double outside the int32
// range is undefined in C++.
std::int32_t saturate(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(
      std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                 static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

// The sum is made in 64 bits and then clamped, so 2147483647 + 40 stays 2147483647 instead of
// wrapping to a negative edge.
std::int32_t add_saturated(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      static_cast<std::int64_t>(a) + b, std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max()));
}

// Pixels per 96-dpi unit: 144 dpi gives 1.5. GetDpiForWindow answers 0 for an invalid window; the
// floor of 96 turns that into 1.0, so callers can divide by the result.
double scale_of_window(HWND window) {
  return static_cast<double>(std::max<UINT>(GetDpiForWindow(window), 96)) / 96.0;
}

// The union of the element boxes of the chart: its box, labels, legend and annotation texts.
std::optional<SlideBox> element_bounds_of(const chart::OverlayChart& chart) {
  std::optional<SlideBox> bounds;
  // The first box starts the union and each later one only widens it. It takes edges, so the
  // labels, which carry a size, are converted at their call.
  auto take = [&](double x0, double y0, double x1, double y1) {
    if (!bounds) {
      bounds = SlideBox{x0, y0, x1, y1};
      return;
    }
    bounds->x0 = std::min(bounds->x0, x0);
    bounds->y0 = std::min(bounds->y0, y0);
    bounds->x1 = std::max(bounds->x1, x1);
    bounds->y1 = std::max(bounds->y1, y1);
  };
  take(chart.box.left, chart.box.top, chart.box.right, chart.box.bottom);
  for (const chart::OverlayLabelBox& l : chart.labels)
    take(l.x, l.y, l.x + l.width, l.y + l.height);
  if (chart.legend_box)
    take(chart.legend_box->left, chart.legend_box->top, chart.legend_box->right,
         chart.legend_box->bottom);
  for (const chart::AnnotationTextBox& a : chart.annotation_boxes)
    take(a.box.left, a.box.top, a.box.right, a.box.bottom);
  return bounds;
}

void run_queued_events(OverlayHost& host) {
  if (auto& run = overlay_input_seams().run_overlay_events) run(host);
}

// Renders the component into the host's pixels when anything changed; answers whether
// something was drawn (the changed rectangle joins the host's dirty one).
bool render_overlay_ui(OverlayHost& host) {
  if (!host.ui) return false;
  pane_ui::update_toolkit();
  if (!host.ui->wants_frame()) return false;
  const std::optional<QRect> changed = host.ui->render(host.pixels);
  if (!changed || changed->isEmpty()) return false;
  // The right and bottom edges are exclusive, as x + width; QRect::right() would be one pixel
  // less.
  const RECT rect{changed->x(), changed->y(), changed->x() + changed->width(),
                  changed->y() + changed->height()};
  // Joined, not replaced, since an earlier render may not have been presented yet: 10..20 joined
  // with 15..30 leaves 10..30.
  if (host.dirty) {
    host.dirty->left = std::min(host.dirty->left, rect.left);
    host.dirty->top = std::min(host.dirty->top, rect.top);
    host.dirty->right = std::max(host.dirty->right, rect.right);
    host.dirty->bottom = std::max(host.dirty->bottom, rect.bottom);
  } else {
    host.dirty = rect;
  }
  return true;
}

void refresh_model(chart::OverlayModel& model) {
  if (model.sync_ui) model.sync_ui();
}

}  // namespace

OverlayHost::OverlayHost() = default;
OverlayHost::~OverlayHost() = default;

OverlayRegistry& overlay_registry() {
  return registry;
}

// ---- the chart windows of the thread ----

std::vector<OverlayHost*> chart_windows() {
  std::vector<OverlayHost*> all;
  if (registry.main_host) all.push_back(registry.main_host.get());
  for (auto& host : registry.slot_hosts)
    all.push_back(host.get());
  return all;
}

std::vector<OverlayHost*> chart_windows_with_current() {
  std::vector<OverlayHost*> all = chart_windows();
  if (registry.layout_host) all.push_back(registry.layout_host.get());
  return all;
}

// The pointers are collected before the first host is hidden, because hide_overlay runs queued
// events and these could touch the list being walked. Hosts before the index from stay as they
// are; 0 hides the whole set.
void hide_further_chart_windows(std::size_t from) {
  std::vector<OverlayHost*> further;
  for (std::size_t i = from; i < registry.slot_hosts.size(); ++i)
    further.push_back(registry.slot_hosts[i].get());
  for (OverlayHost* host : further)
    if (host->shown) hide_overlay(*host);
}

// True over one of this thread's overlay windows, or over a window of this process whose class
// does not begin with Corvella. The table is searched first because the overlay's own class has
// that prefix and the name test would refuse it.
bool point_over_host_window(std::int32_t x, std::int32_t y) {
  HWND window = WindowFromPoint(POINT{x, y});
  if (window == nullptr) return false;
  for (const OverlayWindowEntry& entry : registry.windows)
    if (entry.window == window) return true;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return false;
  char16_t name[65] = {};
  const int length = GetClassNameW(window, name, 65);
  // A failed GetClassNameW gives length 0 and so an empty name, which has no prefix and counts as
  // the host's window.
  const std::u16string_view class_name(name, static_cast<std::size_t>(std::max(length, 0)));
  return !class_name.starts_with(u"Corvella");
}

// ---- hosts and the device ----

OverlayDevice* create_overlay_device() {
  if (registry.device) return &*registry.device;
  // A call that arrives while the device is still being made gets null instead of starting a
  // second one.
  if (registry.device_in_use) return nullptr;
  registry.device_in_use = true;
  // Built in a local and moved into the registry only after the composition device exists too, so
  // the registry does not hold a half-made device.
  OverlayDevice made;
  HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                 D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                 made.d3d.put(), nullptr, made.context.put());
  if (FAILED(hr)) {
    write_addin_log(fmt::format("chart overlay: no hardware Direct3D ({}), using WARP",
                                oleauto::hresult_hex(hr)));
    hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                           nullptr, 0, D3D11_SDK_VERSION, made.d3d.put(), nullptr,
                           made.context.put());
  }
  if (SUCCEEDED(hr)) {
    ComPtr<IDXGIDevice> dxgi;
    hr = made.d3d.query(dxgi);
    if (SUCCEEDED(hr))
      hr = DCompositionCreateDevice(dxgi.get(), IID_IDCompositionDevice,
                                    made.composition.put_void());
  }
  registry.device_in_use = false;
  if (FAILED(hr)) {
    write_addin_log(fmt::format("chart overlay: no visual: {}", oleauto::hresult_hex(hr)));
    return nullptr;
  }
  registry.device = std::move(made);
  return &*registry.device;
}

// Changes to visuals take effect only with a commit. Without a device this does nothing, but it
// does try to make one first.
void commit_overlay_device() {
  OverlayDevice* device = create_overlay_device();
  if (device == nullptr) return;
  if (HRESULT hr = device->composition->Commit(); FAILED(hr))
    write_addin_log(fmt::format("chart overlay: commit failed: {}", oleauto::hresult_hex(hr)));
}

ComPtr<IDCompositionVisual> overlay_root_visual(HWND window) {
  for (const OverlayWindowEntry& entry : registry.windows)
    if (entry.window == window) return entry.root;
  return {};
}

// Does nothing unless the layer is on a window. The state and window are changed before the
// composition calls, so the layer counts as detached even when its window has already left the
// table and there is no root to remove it from.
void detach_overlay_layer(OverlayLayer& layer) {
  if (layer.state != LayerState::on_window) return;
  HWND window = std::exchange(layer.window, nullptr);
  layer.state = LayerState::detached;
  if (ComPtr<IDCompositionVisual> root = overlay_root_visual(window)) {
    root->RemoveVisual(layer.visual.get());
    commit_overlay_device();
  }
}

// Answers null only when the UI cannot be created. A host without a composition visual is still
// returned, marked no_visual: its model and pixels work, and present_handles stops before
// uploading.
std::unique_ptr<OverlayHost> create_overlay_host() {
  auto host = std::make_unique<OverlayHost>();
  try {
    pane_ui::install_pane_platform();
    host->ui = pane_ui::UiWindow::create(QStringLiteral("ChartOverlayWindow"));
    host->ui->set_clear_color(Qt::transparent);
  } catch (const std::exception& e) {
    write_addin_log(fmt::format("chart handles: {}", e.what()));
    return nullptr;
  }
  // The callback keeps a plain pointer to the host. That holds because the host is on the heap, so
  // its address stays the same when the unique_ptr moves, and the callback is stored in the host's
  // own model.
  OverlayHost* self = host.get();
  host->model.sync_ui = [self] {
    chart::sync_overlay_ui(self->model, self->view);
    if (self->ui) pane_ui::write_overlay_view(self->view, self->ui->root());
  };
  if (OverlayDevice* device = create_overlay_device()) {
    if (HRESULT hr = device->composition->CreateVisual(host->layer.visual.put()); FAILED(hr)) {
      write_addin_log(fmt::format("chart overlay: no visual: {}", oleauto::hresult_hex(hr)));
      host->layer.state = LayerState::no_visual;
    }
  } else {
    host->layer.state = LayerState::no_visual;
  }
  host->full_redraw = true;
  // Origin 0 and scale 1 until the first show supplies a real transform.
  host->model.view = {0, 0, 1, 1};
  return host;
}

// ---- showing and hiding ----

void show_main_overlay(std::uint32_t chart_id, std::optional<chart::OverlayChart> chart,
                       std::optional<chart::HandleModel> handles, RECT area, ChartFrame frame,
                       HWND toolbar, bool interactive) {
  // The host is made before the slot hosts are hidden, so a failure here leaves what is on screen
  // alone.
  if (!registry.main_host) {
    registry.main_host = create_overlay_host();
    if (!registry.main_host) return;
  }
  hide_further_chart_windows(0);
  HWND deck = reinterpret_cast<HWND>(GetWindowLongPtrW(toolbar, GWLP_HWNDPARENT));
  registry.main_host->toolbar = toolbar;
  show_chart_overlay(*registry.main_host, deck, chart_id, std::move(chart), std::move(handles),
                     area, frame, interactive ? OverlayMode::interactive : OverlayMode::passive);
}

namespace {

// The entry of the window table for the MDIClient, made (with its window, target and root) when
// there is none; none when it cannot be made (logged).
OverlayWindowEntry* overlay_entry_for(HWND mdi_client) {
  for (OverlayWindowEntry& entry : registry.windows)
    if (entry.mdi_client == mdi_client) return &entry;
  // An existing entry is still found while the table is in use; only adding one is refused.
  if (registry.table_in_use) return nullptr;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = handles_wnd_proc;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = overlay_class;
  RegisterClassExW(&wc);  // a second registration fails harmlessly
  OverlayWindowEntry entry;
  entry.mdi_client = mdi_client;
  // WS_EX_NOREDIRECTIONBITMAP leaves the window without a bitmap of its own, so what it shows
  // comes from the composition tree. It starts with size 0 by 0, and fit_overlay_window gives it
  // the MDIClient's size.
  entry.window = CreateWindowExW(WS_EX_NOREDIRECTIONBITMAP | WS_EX_TRANSPARENT, overlay_class,
                                 u"Corvella chart overlay", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                 0, 0, 0, 0, mdi_client, nullptr, nullptr, nullptr);
  // GetLastError is read directly after the creation, before another call can overwrite it. From
  // here each step runs only if hr is still a success, and the first failure is the one logged.
  HRESULT hr = entry.window == nullptr ? HRESULT_FROM_WIN32(GetLastError()) : S_OK;
  OverlayDevice* device = SUCCEEDED(hr) ? create_overlay_device() : nullptr;
  if (SUCCEEDED(hr) && device == nullptr) hr = E_FAIL;
  if (SUCCEEDED(hr))
    hr = device->composition->CreateTargetForHwnd(entry.window, TRUE, entry.target.put());
  if (SUCCEEDED(hr)) hr = device->composition->CreateVisual(entry.root.put());
  if (SUCCEEDED(hr)) hr = entry.target->SetRoot(entry.root.get());
  if (SUCCEEDED(hr)) hr = device->composition->Commit();
  if (FAILED(hr)) {
    // The entry is not in the table yet, so the window has to be destroyed here; the target and
    // root go with the local entry.
    if (entry.window != nullptr) DestroyWindow(entry.window);
    write_addin_log(fmt::format("chart overlay: no window over MDIClient {}: {}",
                                window_hex(mdi_client), oleauto::hresult_hex(hr)));
    return nullptr;
  }
  registry.windows.push_back(std::move(entry));
  return &registry.windows.back();
}

// The boxes of the shapes in front of the chart, slide points.
std::vector<SlideBox> front_shape_boxes(std::uint32_t chart_id) {
  // Empty both when the controller has no entry for the chart and when there is no controller to
  // ask. The shapes come as position and size and leave as edges.
  return with_toolbar_controller([&](ToolbarController& controller) {
           std::vector<SlideBox> boxes;
           auto found = controller.slots.in_front.find(static_cast<chart::ChartId>(chart_id));
           if (found == controller.slots.in_front.end()) return boxes;
           for (const core::ShapeBox& b : found->second)
             boxes.push_back({b.left, b.top, b.left + b.width, b.top + b.height});
           return boxes;
         })
      .value_or(std::vector<SlideBox>{});
}

}  // namespace

// Brings one host to the given state, whether it was hidden, showed another chart or sat on
// another window. The steps depend on their order: attachment before placing, placing before the
// model, the model before presenting, and presenting before the layer goes on the window. Each
// early return goes through hide_overlay, so a host that cannot be shown does not keep an old
// picture.
void show_chart_overlay(OverlayHost& host, HWND deck, std::uint32_t chart_id,
                        std::optional<chart::OverlayChart> chart,
                        std::optional<chart::HandleModel> handles, RECT area, ChartFrame frame,
                        OverlayMode mode) {
  // 1. Nothing to show.
  if (!(frame.width > 0) || !(frame.height > 0) || (!chart && !handles)) {
    if (!host.model_in_use) {
      set_overlay_chart(host.model, std::nullopt, OverlayTransform{});
      sync_overlay_targets(host.model, std::nullopt, false);
    }
    hide_overlay(host);
    return;
  }
  // 2-3. The MDIClient of the deck window.
  const bool had_handle_list = host.model.pressed.has_value();
  HWND mdi_client = deck != nullptr ? FindWindowExW(deck, nullptr, u"MDIClient", nullptr) : nullptr;
  if (mdi_client == nullptr) return hide_overlay(host);
  // 4-5. Its overlay window.
  OverlayWindowEntry* entry = overlay_entry_for(mdi_client);
  if (entry == nullptr) return hide_overlay(host);
  HWND window = entry->window;
  fit_overlay_window(window, mdi_client);
  // 6. Area, frame, element bounds and chart key.
  host.area = std::pair{area, frame};
  // Taken now because the chart is moved into the model in step 9, while place_overlay_layer needs
  // the bounds before that.
  host.element_bounds = chart ? element_bounds_of(*chart) : std::nullopt;
  host.chart_key = chart_id;
  // 7. Another chart or deck: the transient states go, and a capture this host holds. The
  // elements selected on the chart shown before are not this chart's: it starts with the chart
  // selected, unless a toolbar command wrote that chart anew as this one.
  const std::pair<std::uint32_t, HWND> identity{chart_id, deck};
  // Going from chart 7 to chart 9 in the same deck drops the selection, unless selection_carried
  // holds the pair (7, 9): then selection and hover stay. The same chart number in another deck
  // also counts as another chart.
  if (host.shown_for != identity) {
    std::optional<std::pair<chart::ChartId, chart::ChartId>>& carried =
        chart_overlays().selection_carried;
    const bool rewritten = host.shown_for && host.shown_for->second == deck && carried &&
                           static_cast<std::uint32_t>(carried->first) == host.shown_for->first &&
                           static_cast<std::uint32_t>(carried->second) == chart_id;
    // A carried pair is used once; left in place it could match a later, unrelated change between
    // the same two charts.
    if (rewritten) carried.reset();
    host.shown_for = identity;
    if (!host.model_in_use) {
      host.model.frame_drag.reset();
      host.model.pressed.reset();
      host.model.press = chart::ChartPress::none;
      host.model.edit.reset();
      if (!rewritten) {
        host.model.selection.clear();
        host.model.hover.reset();
      }
      refresh_model(host.model);
    }
    // The registry is cleared first because ReleaseCapture sends WM_CAPTURECHANGED before it
    // returns, and code run by that message should no longer find this host as the holder.
    if (registry.captured == &host) {
      registry.captured = nullptr;
      ReleaseCapture();
    }
  }
  // 8. Mode and attachment.
  const OverlayMode before = host.mode;
  host.mode = mode;
  // Must precede place_overlay_layer and place_toolbar_box, which take their scale from the
  // attached window.
  host.attached = window;
  // 9. The model.
  if (!host.model_in_use) {
    // While this is set, a call coming back in leaves the model alone and present_handles returns
    // at once, so a half-updated model is not drawn.
    host.model_in_use = true;
    // The order matters: placing sets the origin that place_toolbar_box subtracts and yields the
    // transform for set_overlay_chart. That in turn stores the layout against which
    // sync_overlay_targets checks the selection.
    const OverlayTransform transform = place_overlay_layer(host, area, frame);
    place_toolbar_box(host);
    set_overlay_chart(host.model, std::move(handles), transform);
    host.pass_through = front_shape_boxes(chart_id);
    sync_overlay_targets(host.model, std::move(chart), mode != OverlayMode::passive);
    // The charts of a multi-chart selection take their drags together.
    host.model.mirrored_drags = mode == OverlayMode::slot;
    // Only on entering or leaving slot mode, not on a change between passive and interactive.
    // Entering clears the selection, hover and preview; leaving only refreshes.
    if ((before == OverlayMode::slot) != (mode == OverlayMode::slot)) {
      if (mode == OverlayMode::slot) {
        host.model.selection.clear();
        host.model.hover.reset();
        host.model.preview_slot.reset();
      }
      refresh_model(host.model);
    }
    host.model_in_use = false;
  }
  // 10-11.
  run_queued_events(host);
  // The extra area only widens the layer; it goes once the model is idle and nothing is pressed.
  if (host.extra_area && !host.model_in_use && overlay_idle(host.model) && !host.model.pressed)
    set_overlay_area(host, std::nullopt);
  // 12. Present.
  present_handles(host, true);
  // 13. The layer on this window.
  if (!host.suspended) {
    // Skipped when the layer already sits on this window, the usual case of a repeated show. A
    // visual can have only one parent, so it is taken off the old root before it is added to the
    // new one.
    if (host.layer.state != LayerState::no_visual && !host.layer.in_use &&
        !(host.layer.state == LayerState::on_window && host.layer.window == window)) {
      host.layer.in_use = true;
      detach_overlay_layer(host.layer);
      if (ComPtr<IDCompositionVisual> root = overlay_root_visual(window)) {
        if (HRESULT hr = root->AddVisual(host.layer.visual.get(), TRUE, nullptr); FAILED(hr)) {
          write_addin_log(
              fmt::format("chart overlay: layer not shown: {}", oleauto::hresult_hex(hr)));
        } else {
          host.layer.state = LayerState::on_window;
          host.layer.window = window;
        }
      }
      // Released before the commit; until then present_handles refuses to touch the layer.
      host.layer.in_use = false;
      commit_overlay_device();
    }
    host.shown = true;
  }
  // 14. The handles under the cursor went away: the cursor is set again.
  if (had_handle_list && !host.model.pressed) {
    // The pointer may not move by itself after the handles vanish, and the old cursor would stay.
    // The shape is set only if this host is the one under the pointer, which is then put back at
    // the point where it already was.
    POINT at{};
    GetCursorPos(&at);
    if (overlay_at_point(window, at.x, at.y) == &host && !host.model_in_use)
      set_pointer_cursor(overlay_pointer_target(host.model));
    SetCursorPos(at.x, at.y);
    PostMessageW(window, overlay_cursor_message, 0, 0);
  }
}

// Ends the interaction, runs what it queued, then gives up the capture and takes the layer off its
// window. shown_for stays, so showing the same chart in the same deck again does not count as a
// change of chart.
void hide_overlay(OverlayHost& host) {
  if (!host.model_in_use) {
    host.model_in_use = true;
    // The text being edited is committed first, so hiding does not lose it. If the commit leaves
    // the edit open, it is dropped here and the focus event that ends it is sent by hand.
    if (host.model.edit) {
      chart::commit_overlay_edit(host.model);
      if (host.model.edit) {
        host.model.edit.reset();
        if (host.model.events)
          host.model.events(chart::OverlayEvent{chart::OverlayEvent::Focus{false}});
        refresh_model(host.model);
      }
    }
    reset_overlay_hover(host.model);
    sync_overlay_targets(host.model, std::nullopt, false);
    host.model_in_use = false;
  }
  // After model_in_use is released and before the area and chart key are cleared, so the handlers
  // of the committed edit still find which chart it belonged to.
  run_queued_events(host);
  host.area.reset();
  host.chart_key.reset();
  if (registry.captured == &host) {
    registry.captured = nullptr;
    ReleaseCapture();
  }
  if (host.layer.state == LayerState::on_window && !host.layer.in_use)
    detach_overlay_layer(host.layer);
  host.shown = false;
}

// ---- placing and presenting ----

void place_toolbar_box(OverlayHost& host) {
  RECT box{};
  const bool shown = host.toolbar != nullptr && host.origin && IsWindowVisible(host.toolbar) &&
                     GetWindowRect(host.toolbar, &box);
  host.view.toolbar_visible = shown;
  if (!shown) return;
  const double scale = host.attached == nullptr ? 1.0 : scale_of_window(host.attached);
  host.view.toolbar_box = chart::OverlayRect{
      static_cast<float>((static_cast<double>(box.left) - host.origin->x) / scale),
      static_cast<float>((static_cast<double>(box.top) - host.origin->y) / scale),
      static_cast<float>((static_cast<double>(box.right) - box.left) / scale),
      static_cast<float>((static_cast<double>(box.bottom) - box.top) / scale)};
}

// Finds the screen rectangle the layer has to cover, resizes the UI and pixels to it, and returns
// the mapping from slide points to overlay units. The frame's width and height must be above 0.
OverlayTransform place_overlay_layer(OverlayHost& host, RECT area, ChartFrame frame) {
  const double scale = host.attached == nullptr ? 1.0 : scale_of_window(host.attached);
  // 40 units on each side at the window's scale, so 60 pixels at 1.5.
  const std::int32_t margin = saturate(std::round(40 * scale));
  RECT layer{add_saturated(area.left, -margin), add_saturated(area.top, -margin),
             add_saturated(area.right, margin), add_saturated(area.bottom, margin)};
  // Pixels per slide point: an area 400 pixels wide over a frame 200 points wide gives 2.
  const double px = (static_cast<double>(area.right) - area.left) / frame.width;
  const double py = (static_cast<double>(area.bottom) - area.top) / frame.height;
  // Slide points to screen pixels, then grown and joined to the layer. With area.left 100, frame.x
  // 50, px 2 and grow 40, a box starting at x0 40 lands at 100 + (40 - 50) * 2 = 80 and moves the
  // layer's left edge to 40.
  auto cover = [&](const SlideBox& box, std::int32_t grow) {
    const std::int32_t left =
        add_saturated(area.left, saturate(std::round((box.x0 - frame.x) * px)));
    const std::int32_t top = add_saturated(area.top, saturate(std::round((box.y0 - frame.y) * py)));
    const std::int32_t right =
        add_saturated(area.left, saturate(std::round((box.x1 - frame.x) * px)));
    const std::int32_t bottom =
        add_saturated(area.top, saturate(std::round((box.y1 - frame.y) * py)));
    layer.left = std::min(layer.left, add_saturated(left, -grow));
    layer.top = std::min(layer.top, add_saturated(top, -grow));
    layer.right = std::max(layer.right, add_saturated(right, grow));
    layer.bottom = std::max(layer.bottom, add_saturated(bottom, grow));
  };
  if (host.element_bounds) cover(*host.element_bounds, margin);
  if (host.second_bounds) cover(*host.second_bounds, margin);
  // Already in screen pixels, and joined without a margin.
  if (host.extra_area) {
    layer.left = std::min(layer.left, host.extra_area->left);
    layer.top = std::min(layer.top, host.extra_area->top);
    layer.right = std::max(layer.right, host.extra_area->right);
    layer.bottom = std::max(layer.bottom, host.extra_area->bottom);
  }
  host.origin = POINT{layer.left, layer.top};
  // At least 1 pixel; at most what a surface can hold.
  auto extent = [](LONG from, LONG to) {
    // Subtracted in 64 bits, since both edges may have been saturated to opposite ends of the
    // int32 range.
    return static_cast<int>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(to) - from, 1, 16384));
  };
  const int width = extent(layer.left, layer.right);
  const int height = extent(layer.top, layer.bottom);
  // Resizing clears the pixels, so it happens only on a real change. A dirty rectangle measured in
  // the old size means nothing in the new one and is dropped.
  if (host.ui &&
      (host.ui->width() != width || host.ui->height() != height || host.ui->scale() != scale)) {
    host.ui->resize(width, height, scale);
    host.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    host.dirty.reset();
  }
  // With the numbers above and scale 1, the origin is (100 - 40) - 50 * 2 = -40 and the factor 2.
  // Slide x 50 then maps to 60, which is the area's left edge seen from the layer's.
  return OverlayTransform{((static_cast<double>(area.left) - layer.left) - frame.x * px) / scale,
                          ((static_cast<double>(area.top) - layer.top) - frame.y * py) / scale,
                          px / scale, py / scale};
}

// Uploads the changed part of the pixels and commits it together with the layer's position. Each
// step runs only while failed is still a success; a failure is logged and leaves last_uploaded at
// 0.
void present_handles(OverlayHost& host, bool render_first) {
  const auto started = std::chrono::steady_clock::now();
  if (host.model_in_use) return;
  if (render_first) render_overlay_ui(host);
  const std::optional<RECT> dirty = std::exchange(host.dirty, std::nullopt);
  const std::uint32_t width = host.ui ? static_cast<std::uint32_t>(host.ui->width()) : 0;
  const std::uint32_t height = host.ui ? static_cast<std::uint32_t>(host.ui->height()) : 0;
  host.last_uploaded = 0;
  if (host.attached == nullptr || !host.origin) return;
  // The origin is in screen pixels, but a visual's offset counts from the client area of the
  // window it hangs in.
  POINT client = *host.origin;
  ScreenToClient(host.attached, &client);
  if (host.layer.in_use || host.layer.state == LayerState::no_visual) return;
  std::uint64_t uploaded = 0;
  HRESULT failed = S_OK;
  // The size check keeps the upload from reading past the end of the pixels.
  if (width != 0 && height != 0 && host.pixels.size() >= static_cast<std::size_t>(width) * height) {
    OverlayDevice* device = create_overlay_device();
    if (device == nullptr) failed = E_FAIL;
    if (SUCCEEDED(failed) &&
        (!host.surface || host.surface_width != width || host.surface_height != height)) {
      // Held in a local until the visual has accepted it, so after a failure the host still has
      // its former surface and sizes, and the next present tries again.
      ComPtr<IDCompositionSurface> surface;
      failed = device->composition->CreateSurface(width, height, DXGI_FORMAT_B8G8R8A8_UNORM,
                                                  DXGI_ALPHA_MODE_PREMULTIPLIED, surface.put());
      if (SUCCEEDED(failed)) failed = host.layer.visual->SetContent(surface.get());
      if (SUCCEEDED(failed)) {
        host.surface = std::move(surface);
        host.surface_width = width;
        host.surface_height = height;
        // A new surface has no content yet, and its first BeginDraw has to cover all of it.
        host.full_redraw = true;
      }
    }
    // The last offset is remembered, so the visual is touched only when the layer has moved. It is
    // stored after both calls succeed; a failure in between makes the next present set both again.
    if (SUCCEEDED(failed) && (!host.layer_offset || host.layer_offset->x != client.x ||
                              host.layer_offset->y != client.y)) {
      failed = host.layer.visual->SetOffsetX(static_cast<float>(client.x));
      if (SUCCEEDED(failed)) failed = host.layer.visual->SetOffsetY(static_cast<float>(client.y));
      if (SUCCEEDED(failed)) host.layer_offset = client;
    }
    if (SUCCEEDED(failed)) {
      std::optional<RECT> rect;
      if (host.full_redraw)
        rect = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
      else if (dirty)
        rect = dirty;
      if (rect) {
        // Right and bottom are clamped from the already clamped left and top, so the rectangle
        // cannot turn inside out. With width 300, a span of 320..350 becomes 300..300, which is
        // empty and skips the upload.
        rect->left = std::clamp<LONG>(rect->left, 0, static_cast<LONG>(width));
        rect->top = std::clamp<LONG>(rect->top, 0, static_cast<LONG>(height));
        rect->right = std::clamp<LONG>(rect->right, rect->left, static_cast<LONG>(width));
        rect->bottom = std::clamp<LONG>(rect->bottom, rect->top, static_cast<LONG>(height));
      }
      if (rect && rect->right > rect->left && rect->bottom > rect->top) {
        ComPtr<ID3D11Texture2D> texture;
        POINT offset{};
        // BeginDraw may hand out a larger texture shared with other surfaces; offset tells where
        // this rectangle starts in it. The target box is therefore built from offset, not from
        // rect.
        failed = host.surface->BeginDraw(&*rect, ID3D11Texture2D::iid, texture.put_void(), &offset);
        if (SUCCEEDED(failed)) {
          const UINT w = static_cast<UINT>(rect->right - rect->left);
          const UINT h = static_cast<UINT>(rect->bottom - rect->top);
          const D3D11_BOX box{static_cast<UINT>(offset.x),     static_cast<UINT>(offset.y),     0,
                              static_cast<UINT>(offset.x) + w, static_cast<UINT>(offset.y) + h, 1};
          // The source starts at the rectangle's first pixel and steps by whole rows of the host's
          // pixels. With width 300, top 10 and left 20 that is pixel 10 * 300 + 20 = 3020 and a
          // pitch of 1200 bytes.
          device->context->UpdateSubresource(
              texture.get(), 0, &box,
              host.pixels.data() + static_cast<std::size_t>(rect->top) * width + rect->left,
              width * 4, 0);
          failed = host.surface->EndDraw();
          if (SUCCEEDED(failed)) {
            // Cleared only once EndDraw has succeeded, so a failed full upload is tried again in
            // full.
            host.full_redraw = false;
            uploaded = static_cast<std::uint64_t>(w) * h;
          }
        }
      }
      if (SUCCEEDED(failed)) {
        // Also reached when nothing was uploaded, because a moved layer needs the commit too.
        failed = device->composition->Commit();
        // What was uploaded did not reach the screen: the next present sends the whole surface.
        if (FAILED(failed)) host.full_redraw = true;
      }
    }
  }
  if (FAILED(failed)) {
    write_addin_log(fmt::format("chart handles: not drawn ({}x{}): {}", width, height,
                                oleauto::hresult_hex(failed)));
    return;
  }
  host.last_uploaded = uploaded;
  const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  record_span("handles: present", static_cast<std::uint64_t>(spent.count()), 0, uploaded);
}

// Gives the overlay the MDIClient's size and puts it above the document windows, calling
// SetWindowPos only where something differs.
void fit_overlay_window(HWND window, HWND mdi_client) {
  RECT mine{}, client{};
  GetClientRect(window, &mine);
  GetClientRect(mdi_client, &client);
  if (mine.right != client.right || mine.bottom != client.bottom || mine.left != client.left ||
      mine.top != client.top)
    SetWindowPos(window, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOACTIVATE | SWP_NOZORDER);
  // The walk goes from the top of the Z order down. Meeting the overlay first means it is already
  // above and nothing is done; meeting an mdiClass window first means it has to be raised. Other
  // children above the overlay do not matter.
  for (HWND child = GetWindow(mdi_client, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == window) return;  // already above the document windows
    char16_t name[65] = {};
    const int length = GetClassNameW(child, name, 65);
    if (std::u16string_view(name, static_cast<std::size_t>(std::max(length, 0))) == u"mdiClass")
      break;
  }
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

// Makes the deck window the toolbar's owner and matches its topmost state. The overlay is fitted
// on each call, but the toolbar is restacked only when its owner or topmost state was wrong, so
// repeated calls do not keep raising it.
void set_toolbar_owner(HWND toolbar, HWND deck) {
  if (HWND mdi_client = FindWindowExW(deck, nullptr, u"MDIClient", nullptr)) {
    for (const OverlayWindowEntry& entry : registry.windows)
      if (entry.mdi_client == mdi_client) {
        fit_overlay_window(entry.window, mdi_client);
        break;
      }
  }
  const bool toolbar_topmost = (GetWindowLongPtrW(toolbar, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  const bool deck_topmost = (GetWindowLongPtrW(deck, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  if (reinterpret_cast<HWND>(GetWindowLongPtrW(toolbar, GWLP_HWNDPARENT)) != deck) {
    // For a top-level window this index sets the owner, not a parent; an owned window stays above
    // its owner.
    SetWindowLongPtrW(toolbar, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(deck));
    write_addin_log(fmt::format("chart toolbar: owned by the deck window {}", window_hex(deck)));
  } else if (toolbar_topmost == deck_topmost) {
    return;
  }
  if (toolbar_topmost != deck_topmost)
    SetWindowPos(toolbar, deck_topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(toolbar, HWND_TOP, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

// Each host is hidden before it is destroyed, so that open edits are committed, the capture is
// given back and the visuals leave their roots while the window table still exists.
void drop_overlay_hosts() {
  for (OverlayHost* host : chart_windows_with_current())
    hide_overlay(*host);
  registry.captured = nullptr;
  registry.main_host.reset();
  registry.slot_hosts.clear();
  registry.layout_host.reset();
}

void destroy_overlay_windows() {
  // The handles are copied first because the table shrinks while the windows are being destroyed.
  std::vector<HWND> windows;
  for (const OverlayWindowEntry& entry : registry.windows)
    windows.push_back(entry.window);
  for (HWND window : windows)
    DestroyWindow(window);  // its WM_NCDESTROY takes the entry out
  registry.windows.clear();
  // Released last, after the targets and root visuals made from it have gone with their entries. A
  // later create_overlay_device makes a new one.
  registry.device.reset();
}

}  // namespace corvella::windows
