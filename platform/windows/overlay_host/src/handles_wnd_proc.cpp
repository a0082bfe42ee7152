// The overlay windows' procedure: where a host takes the pointer and where it lets it through,
// the cursor for the target under the pointer, the pointer leaving, suspension while the user
// works on the slide, and the containment of faults.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <base/addin_log.h>
#include <base/spans.h>
#include <bridge/dispatch.h>
#include <chart/overlay_input.h>
#include <desktop/dialog.h>
#include <desktop/input.h>

#include "overlay_host/overlay_host.h"

namespace corvella::windows {

namespace {

// `GetKeyState` reports a held key in the top bit of its result; the low bit is only the toggle
// state and is masked out.
bool key_down(int vk) {
  return (static_cast<std::uint16_t>(GetKeyState(vk)) & 0x8000u) != 0;
}

// Falls back to the screen's (0, 0) when the position cannot be read, so callers get a point in
// either case.
POINT cursor_position() {
  POINT at{0, 0};
  if (!GetCursorPos(&at)) return POINT{0, 0};
  return at;
}

// The margin is 8 screen pixels on each side, both ends included: a chart spanning x from 100 to
// 300 is near for x from 92 to 308. A host without an area is near nothing.
bool near_area(const OverlayHost& host, std::int32_t x, std::int32_t y) {
  if (!host.area) return false;
  const RECT& a = host.area->first;
  return x >= a.left - 8 && x <= a.right + 8 && y >= a.top - 8 && y <= a.bottom + 8;
}

// A model in use counts as not editing, because it must not be read while another call holds it.
bool editing(const OverlayHost& host) {
  return !host.model_in_use && host.model.edit.has_value();
}

bool host_on_window_shown(HWND window) {
  for (OverlayHost* host : chart_windows_with_current())
    if (host->attached == window && host->shown) return true;
  return false;
}

// Clears the hover when the pointer left the host (see WM_MOUSELEAVE), then presents.
void let_go_of_hover(OverlayHost& host) {
  // The flag is tested again before the present, because the queued events run in between. A model
  // in use keeps its hover.
  if (!host.model_in_use) reset_overlay_hover(host.model);
  if (auto& run = overlay_input_seams().run_overlay_events) run(host);
  if (!host.model_in_use) render_and_present(host);
}

// An empty result means the message was not handled, and `handles_wnd_proc` then passes it to
// `DefWindowProcW`. A value, 0 included, is the final answer.
std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  OverlayRegistry& registry = overlay_registry();
  switch (message) {
    case WM_NCHITTEST:
      // `WM_NCHITTEST` carries screen coordinates, so they go in unconverted. `HTTRANSPARENT`
      // hands the pointer on to the window of the same thread beneath.
      return overlay_at_point(window, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)) != nullptr
                 ? HTCLIENT
                 : HTTRANSPARENT;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // Mouse messages carry client coordinates, while host areas and origins are in screen
      // pixels. The conversion has to come before the lookup.
      ClientToScreen(window, &at);
      OverlayHost* host = overlay_at_point(window, at.x, at.y);
      if (host == nullptr) return std::nullopt;
      auto& input = overlay_input_seams().overlay_window_input;
      if (input && input(*host, window, message, wparam, at)) return 0;
      return std::nullopt;
    }
    case WM_CAPTURECHANGED: {
      // The capture is cleared before the input seam runs, so a hit test made from there goes by
      // position again instead of returning this host.
      OverlayHost* host = std::exchange(registry.captured, nullptr);
      if (host == nullptr) return std::nullopt;
      auto& input = overlay_input_seams().overlay_window_input;
      if (input && input(*host, window, message, wparam, cursor_position())) return 0;
      return std::nullopt;
    }
    case WM_MOUSELEAVE: {
      // Windows ends its leave tracking once this message is sent; the record is cleared to match,
      // so that tracking can be requested again.
      registry.leave_tracking = nullptr;
      const POINT at = cursor_position();
      for (OverlayHost* host : chart_windows_with_current()) {
        if (host->attached != window || !host->shown) continue;
        // The message also arrives when the pointer merely crosses to a part that the overlay lets
        // through. A host whose chart is still close to the pointer, over one of the
        // presentation's windows, keeps its hover.
        if (point_over_host_window(at.x, at.y) && near_area(*host, at.x, at.y)) continue;
        let_go_of_hover(*host);
      }
      return 0;
    }
    case overlay_cursor_message: {
      const POINT at = cursor_position();
      OverlayHost* host = overlay_at_point(window, at.x, at.y);
      if (host == nullptr || host->model_in_use) return std::nullopt;
      set_pointer_cursor(overlay_pointer_target(host->model));
      return 0;
    }
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_KILLFOCUS: {
      OverlayHost* key_host = nullptr;
      // Keys carry no position, so the first host with an open text edit gets them, and without
      // one the main host does. The point (0, 0) passed along is only a filler.
      for (OverlayHost* host : chart_windows_with_current())
        if (editing(*host)) {
          key_host = host;
          break;
        }
      if (key_host == nullptr) key_host = registry.main_host.get();
      if (key_host == nullptr) return std::nullopt;
      auto& input = overlay_input_seams().overlay_window_input;
      if (input && input(*key_host, window, message, wparam, POINT{0, 0})) return 0;
      return std::nullopt;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_SETCURSOR: {
      if (LOWORD(lparam) != HTCLIENT) return std::nullopt;
      // 255 means that no host can answer here, so the default procedure picks the cursor. 0 is a
      // real answer, a host without a special target, and gives the arrow.
      const std::uint8_t kind = pointer_target_under_cursor(window);
      if (kind == 255) return std::nullopt;
      set_pointer_cursor(kind);
      return TRUE;
    }
    case WM_MOUSEACTIVATE: {
      // The window takes activation on a click only while some host has an edit open. Otherwise a
      // click on a chart leaves the activation where it was.
      for (OverlayHost* host : chart_windows_with_current())
        if (editing(*host)) return MA_ACTIVATE;
      return MA_NOACTIVATE;
    }
    default:
      return std::nullopt;
  }
}

// The window's entry goes from the table, its visuals with it; every host over it is hidden.
void forget_overlay_window(HWND window) {
  OverlayRegistry& registry = overlay_registry();
  auto found = std::find_if(registry.windows.begin(), registry.windows.end(),
                            [&](const OverlayWindowEntry& e) { return e.window == window; });
  if (found != registry.windows.end()) {
    // The entry is moved out before the erase, so its target and root stay alive for the calls
    // below and are released at the end of this block.
    OverlayWindowEntry entry = std::move(*found);
    registry.windows.erase(found);
    entry.root->RemoveAllVisuals();
    // Composition changes take effect only when they are committed.
    commit_overlay_device();
  }
  for (OverlayHost* host : chart_windows_with_current()) {
    if (host->attached != window) continue;
    // A capture left here would make `overlay_at_point` return this host for every window and
    // point.
    if (registry.captured == host) registry.captured = nullptr;
    // The layer's root went with the entry: it is detached already.
    if (host->layer.state == LayerState::on_window && host->layer.window == window) {
      host->layer.state = LayerState::detached;
      host->layer.window = nullptr;
    }
    hide_overlay(*host);
    host->attached = nullptr;
  }
  if (registry.leave_tracking == window) registry.leave_tracking = nullptr;
}

}  // namespace

LRESULT CALLBACK handles_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // This is the last message a window receives, and its handle may be reused afterwards, so the
  // table and the hosts must let go of it now.
  if (message == WM_NCDESTROY) {
    try {
      forget_overlay_window(window);
    } catch (const std::exception&) {
      write_addin_log(fmt::format("chart handles: message {:#x} panicked", message));
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  // Every pointer move over the deck asks: answered at once while nothing is shown here.
  OverlayRegistry& registry = overlay_registry();
  // During a capture the full path must run, since the captured host takes the pointer wherever it
  // is. This shortcut also records no span.
  if (message == WM_NCHITTEST && registry.captured == nullptr && !host_on_window_shown(window))
    return HTTRANSPARENT;
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t calls_before = dispatch_call_count();
  std::optional<LRESULT> result;
  bool panicked = false;
  // No exception may unwind into the system code that called this procedure. A fault becomes a log
  // line and default handling.
  try {
    result = handle_message(window, message, wparam, lparam);
  } catch (...) {
    panicked = true;
  }
  const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  record_span(message == WM_NCHITTEST ? "handles: hit test" : "handles: input",
              static_cast<std::uint64_t>(spent.count()), dispatch_call_count() - calls_before);
  if (panicked) {
    write_addin_log(fmt::format("chart handles: message {:#x} panicked", message));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (result) return *result;
  return DefWindowProcW(window, message, wparam, lparam);
}

// Takes screen pixels and returns the first host that wants the pointer, trying the main host
// before the slot hosts; the layout host is not asked. Null leaves the pointer to the slide. A
// captured host wins before any test of window or position.
OverlayHost* overlay_at_point(HWND window, std::int32_t x, std::int32_t y) {
  OverlayRegistry& registry = overlay_registry();
  if (registry.captured != nullptr) return registry.captured;
  const bool modifier = key_down(VK_SHIFT) || key_down(VK_CONTROL);
  for (OverlayHost* host : chart_windows()) {
    if (host->attached != window || !host->shown || host->suspended) continue;
    // Layer coordinates are logical, at 96 per inch. At 144 DPI the scale is 1.5, so a point 300
    // pixels right of the origin has a local x of 200. The floor of 96 also prevents a division by
    // zero when the DPI query fails and returns 0.
    const double scale = static_cast<double>(std::max<UINT>(GetDpiForWindow(window), 96)) / 96.0;
    const POINT origin = host->origin.value_or(POINT{0, 0});
    if (host->model_in_use) continue;
    // A host in the middle of a drag, press or edit keeps the pointer even outside its chart and
    // over shapes in front of it.
    if (!overlay_idle(host->model)) return host;
    if (host->mode == OverlayMode::passive) continue;
    // Until the overlay's window input is there, a press it took would be lost: the slide keeps
    // the pointer.
    if (!overlay_input_seams().overlay_window_input) continue;
    const chart::PixelPoint local{static_cast<float>((x - origin.x) / scale),
                                  static_cast<float>((y - origin.y) / scale)};
    // The shapes in front of the chart keep their presses.
    const chart::OverlayMapping& view = host->model.view;
    // This inverts local = origin + scale × point to get slide points: with origin 20 and scale
    // 1.5, a local x of 200 gives 120. A zero scale is replaced by 1.
    const double sx = (local.x - view.origin_x) / (view.scale_x != 0 ? view.scale_x : 1);
    const double sy = (local.y - view.origin_y) / (view.scale_y != 0 ? view.scale_y : 1);
    // Boxes include their left and top edges but not their right and bottom ones, so of two boxes
    // that touch, only one contains a point on the shared edge.
    const bool in_front = std::any_of(
        host->pass_through.begin(), host->pass_through.end(),
        [&](const SlideBox& b) { return sx >= b.x0 && sx < b.x1 && sy >= b.y0 && sy < b.y1; });
    if (!in_front && chart::overlay_claims_point(host->model, local, modifier)) return host;
  }
  return nullptr;
}

std::uint8_t pointer_target_under_cursor(HWND window) {
  const POINT at = cursor_position();
  OverlayHost* host = overlay_at_point(window, at.x, at.y);
  if (host == nullptr || host->model_in_use) return 255;
  return overlay_pointer_target(host->model);
}

void set_pointer_cursor(std::uint8_t kind) {
  LPCWSTR id = IDC_ARROW;
  switch (kind) {
    case 1:
      id = IDC_SIZEWE;
      break;
    case 2:
      id = IDC_SIZENS;
      break;
    case 3:
      id = IDC_SIZEALL;
      break;
    case 4:
      id = IDC_SIZENWSE;
      break;
    case 5:
      id = IDC_SIZENESW;
      break;
    default:
      break;
  }
  // If the cursor cannot be loaded, the current one stays.
  if (HCURSOR cursor = LoadCursorW(nullptr, id)) SetCursor(cursor);
}

void overlay_pointer_moved(OverlayHost& host, std::int32_t x, std::int32_t y) {
  if (host.suspended || !host.shown) return;
  const bool inside = point_over_host_window(x, y) && near_area(host, x, y);
  // Busy hosts are skipped: during a drag, press or edit, moves reported from the slide view must
  // not change the hover.
  if (!host.model_in_use && overlay_idle(host.model)) {
    host.model_in_use = true;
    if (inside && host.attached != nullptr) {
      const double scale =
          static_cast<double>(std::max<UINT>(GetDpiForWindow(host.attached), 96)) / 96.0;
      const POINT origin = host.origin.value_or(POINT{0, 0});
      const chart::PixelPoint at{static_cast<float>((x - origin.x) / scale),
                                 static_cast<float>((y - origin.y) / scale)};
      chart::overlay_track_pointer(host.model, at);
      // The model is released before the seam is called, because the callback receives the host
      // and may need its model.
      host.model_in_use = false;
      if (auto& note = overlay_input_seams().note_pointer) note(host, at);
    } else {
      reset_overlay_hover(host.model);
    }
    host.model_in_use = false;
    if (auto& run = overlay_input_seams().run_overlay_events) run(host);
    render_and_present(host);
  }
}

void render_and_present(OverlayHost& host) {
  if (host.model_in_use) return;
  // Rendering happens in the present when asked first; nothing changed, nothing is uploaded.
  if (host.shown) present_handles(host, true);
}

void suspend_idle_overlays_now() {
  OverlayRegistry& registry = overlay_registry();
  // The layout host is hidden outright and not marked suspended, since the loop below covers only
  // the main and slot hosts.
  if (registry.layout_host && registry.layout_host->shown) hide_overlay(*registry.layout_host);
  for (OverlayHost* host : chart_windows()) {
    if (host->model_in_use) continue;
    if (!overlay_idle(host->model) || host->suspended || registry.captured == host || !host->shown)
      continue;
    host->suspended = true;
    reset_overlay_hover(host->model);
    if (host->layer.state == LayerState::on_window && !host->layer.in_use)
      detach_overlay_layer(host->layer);
    // `suspended` and `shown` both change, so clearing `suspended` later does not make the host
    // visible by itself; it has to be shown again.
    host->shown = false;
  }
}

void set_overlay_area(OverlayHost& host, std::optional<RECT> area) {
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  // Nothing happens when both areas are equal or both are absent. Going from one to none, or back,
  // counts as a change.
  if ((host.extra_area && area && same(*host.extra_area, *area)) || (!host.extra_area && !area))
    return;
  host.extra_area = area;
  // Without a chart area there is nothing to place yet, so the new value is only stored.
  if (!host.area) return;
  if (!host.model_in_use) {
    const OverlayTransform t = place_overlay_layer(host, host.area->first, host.area->second);
    // The layer moved under a press: the points remembered in its pixels move with it, or a
    // chart dragged by its body would be moved by the layer's shift as well.
    const chart::OverlayMapping old = host.model.view;
    // Each point keeps its place on the slide. With the scale unchanged at 2 and the origin moving
    // from 10 to 25, a point at 30 goes to (30 - 10) × 1 + 25 = 45, which is slide coordinate 10
    // both before and after.
    const auto remap = [&](chart::PixelPoint& p) {
      const double sx = old.scale_x != 0 ? t.scale_x / old.scale_x : 1;
      const double sy = old.scale_y != 0 ? t.scale_y / old.scale_y : 1;
      p.x = static_cast<decltype(p.x)>((p.x - old.origin_x) * sx + t.origin_x);
      p.y = static_cast<decltype(p.y)>((p.y - old.origin_y) * sy + t.origin_y);
    };
    remap(host.model.press_point);
    if (host.model.last_point) remap(*host.model.last_point);
    // The view is replaced only after the points are remapped, and `sync_ui` runs last so that it
    // finds points and view in agreement.
    host.model.view = {t.origin_x, t.origin_y, t.scale_x, t.scale_y};
    if (host.model.sync_ui) host.model.sync_ui();
  }
  present_handles(host, true);
}

// Callers check `model_in_use` before asking, since this reads the model directly.
bool overlay_idle(const chart::OverlayModel& model) {
  return !model.frame_drag && !model.pressed && !model.edit &&
         model.press == chart::ChartPress::none;
}

}  // namespace corvella::windows
