// The chart overlays over the slide view. Each overlay is an `OverlayHost` (the toolbar's Parts
// call it a chart window): the chart's `OverlayModel`, the `ChartOverlayWindow` component that
// pictures it, rendered in software into a pixel buffer, and one composition visual (its layer)
// above the slide. For every "MDIClient" over which an overlay was shown, one transparent child
// window of class "CorvellaChartOverlay" covers its client area; its topmost composition target
// holds the layers of the hosts shown over that deck, and it takes the pointer only where a host
// wants it (`handles_wnd_proc`). Everything here runs on the presentation's UI thread.
//
//   OverlayHost& host = ...;                          // the registry's main host, say
//   show_chart_overlay(host, deck, id, chart, handles, area, frame, OverlayMode::interactive);
//   present_handles(host, true);                      // only the dirty rectangle is uploaded
//   hide_overlay(host);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <chart/handles.h>
#include <chart/overlay_edit.h>
#include <chart/overlay_view.h>
#include <desktop/composition.h>
#include <desktop/dpi.h>
#include <desktop/win32.h>
#include <oleauto/com_ptr.h>

namespace pane_ui {
class UiWindow;
}

namespace corvella::windows {

using oleauto::ComPtr;

// How a host was last shown: the selected chart's overlay, one without hit targets that never
// takes the pointer, or one chart of several the toolbar serves.
enum class OverlayMode : std::uint8_t { interactive = 0, passive = 1, slot = 2 };

// The transform from slide points to the overlay UI's logical coordinates:
// local = origin + scale × point.
struct OverlayTransform {
  double origin_x = 0;
  double origin_y = 0;
  double scale_x = 1;
  double scale_y = 1;
  bool operator==(const OverlayTransform&) const = default;
};

// A chart's frame in slide points.
struct ChartFrame {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const ChartFrame&) const = default;
};

// A box in slide points.
struct SlideBox {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  bool operator==(const SlideBox&) const = default;
};

// The layer: detached, on the window in `window`, or without a visual for good.
enum class LayerState : std::uint8_t { detached = 0, on_window = 1, no_visual = 2 };
struct OverlayLayer {
  bool in_use = false;
  LayerState state = LayerState::detached;
  HWND window = nullptr;
  ComPtr<IDCompositionVisual> visual;
};

struct OverlayHost {
  OverlayHost();
  ~OverlayHost();
  OverlayHost(const OverlayHost&) = delete;
  OverlayHost& operator=(const OverlayHost&) = delete;
  // The model, with its in-use flag: a nested message finding it taken skips the model's work.
  bool model_in_use = false;
  chart::OverlayModel model;
  chart::OverlayView view;  // the picture's values, kept: hidden groups keep theirs
  // The UI window (the component) and the pixels it renders into (width × height).
  std::unique_ptr<pane_ui::UiWindow> ui;
  std::vector<std::uint32_t> pixels;
  std::optional<RECT> dirty;  // changed pixels not yet uploaded
  // Which chart over which deck window the host last showed.
  std::optional<std::pair<std::uint32_t, HWND>> shown_for;
  std::optional<std::uint32_t> chart_key;
  std::optional<SlideBox> element_bounds;
  std::optional<SlideBox> second_bounds;
  // The boxes of the shapes in front of the chart, where presses are left to the slide.
  std::vector<SlideBox> pass_through;
  HWND attached = nullptr;  // the overlay window it is shown over
  HWND toolbar = nullptr;   // the chart toolbar's window, which the tip card keeps out of
  OverlayLayer layer;
  ComPtr<IDCompositionSurface> surface;
  std::uint32_t surface_width = 0;
  std::uint32_t surface_height = 0;
  std::optional<POINT> layer_offset;  // the offset last given to the visual
  bool full_redraw = true;
  // Where the chart lies on the screen (pixels) and the same rectangle in slide points.
  std::optional<std::pair<RECT, ChartFrame>> area;
  std::optional<POINT> origin;  // the layer's top-left corner, screen pixels
  std::optional<RECT> extra_area;
  bool suspended = false;
  OverlayMode mode = OverlayMode::interactive;
  bool shown = false;
  // The uploaded pixels of the last present (for the benchmark and tests).
  std::uint64_t last_uploaded = 0;
  // The first half of a UTF-16 pair typed in one WM_CHAR, waiting for the second (0: none).
  char16_t high_surrogate = 0;
};

struct OverlayDevice {
  ComPtr<ID3D11Device> d3d;
  ComPtr<ID3D11DeviceContext> context;
  ComPtr<IDCompositionDevice> composition;
};

struct OverlayWindowEntry {
  ComPtr<IDCompositionTarget> target;
  ComPtr<IDCompositionVisual> root;
  HWND window = nullptr;
  HWND mdi_client = nullptr;
};

// The thread's overlays.
struct OverlayRegistry {
  bool device_in_use = false;
  std::optional<OverlayDevice> device;
  bool table_in_use = false;
  std::vector<OverlayWindowEntry> windows;
  std::unique_ptr<OverlayHost> main_host;
  std::vector<std::unique_ptr<OverlayHost>> slot_hosts;  // chart 2 at index 0, and so on
  std::unique_ptr<OverlayHost> layout_host;
  OverlayHost* captured = nullptr;
  HWND leave_tracking = nullptr;
};
OverlayRegistry& overlay_registry();

// ---- the chart windows of the thread ----

// The main host, then the slot hosts.
std::vector<OverlayHost*> chart_windows();
// The same, then the layout host.
std::vector<OverlayHost*> chart_windows_with_current();
// Hides every shown slot host from that index on (0: the first); they stay for reuse.
void hide_further_chart_windows(std::size_t from);
// Whether the screen point lies over one of the presentation's own windows: an overlay window,
// or a window of this process whose class name does not begin with "Corvella".
bool point_over_host_window(std::int32_t x, std::int32_t y);

// ---- hosts, the device and the overlay windows ----

// A new host, or none (logged) when the toolkit or the component cannot be made.
std::unique_ptr<OverlayHost> create_overlay_host();
// The thread's device, made on first need (the WARP device when there is no hardware one).
OverlayDevice* create_overlay_device();
void commit_overlay_device();
ComPtr<IDCompositionVisual> overlay_root_visual(HWND window);
void detach_overlay_layer(OverlayLayer& layer);

// The main host shows the chart (made on first use); the slot hosts are hidden. The deck window
// is the toolbar window's owner.
void show_main_overlay(std::uint32_t chart_id, std::optional<chart::OverlayChart> chart,
                       std::optional<chart::HandleModel> handles, RECT area, ChartFrame frame,
                       HWND toolbar, bool interactive);
void show_chart_overlay(OverlayHost& host, HWND deck, std::uint32_t chart_id,
                        std::optional<chart::OverlayChart> chart,
                        std::optional<chart::HandleModel> handles, RECT area, ChartFrame frame,
                        OverlayMode mode);
void hide_overlay(OverlayHost& host);
OverlayTransform place_overlay_layer(OverlayHost& host, RECT area, ChartFrame frame);
// The host's toolbar rectangle in the layer's pixels into its view while the toolbar is shown
// (the tip card keeps out of it); no toolbar rectangle when it is hidden or there is none.
void place_toolbar_box(OverlayHost& host);
void present_handles(OverlayHost& host, bool render_first);
void fit_overlay_window(HWND window, HWND mdi_client);
void set_toolbar_owner(HWND toolbar, HWND deck);

// ---- pointer input (handles_wnd_proc and its helpers) ----

inline constexpr UINT overlay_cursor_message = WM_APP + 20;

LRESULT CALLBACK handles_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
OverlayHost* overlay_at_point(HWND window, std::int32_t x, std::int32_t y);
std::uint8_t pointer_target_under_cursor(HWND window);
void set_pointer_cursor(std::uint8_t kind);
void overlay_pointer_moved(OverlayHost& host, std::int32_t x, std::int32_t y);
void render_and_present(OverlayHost& host);
void suspend_idle_overlays_now();
void set_overlay_area(OverlayHost& host, std::optional<RECT> area);
// Whether the model is idle: no drag, no press, no edit.
bool overlay_idle(const chart::OverlayModel& model);

// ---- the overlay model on chart changes ----

void set_overlay_chart(chart::OverlayModel& model, std::optional<chart::HandleModel> handles,
                       const OverlayTransform& transform);
void sync_overlay_targets(chart::OverlayModel& model, std::optional<chart::OverlayChart> chart,
                          bool targets);
void reset_overlay_hover(chart::OverlayModel& model);
// 0 none, 1 west-east, 2 north-south, 3 move, 4 north-west/south-east, 5 north-east/south-west.
std::uint8_t overlay_pointer_target(const chart::OverlayModel& model);
bool handle_models_equal(const chart::HandleModel& a, const chart::HandleModel& b);

// ---- seams the overlay's pointer operations fill ----

// What the overlay's window input does with a pointer or key message a host took: answers
// whether it was handled. Unset, nothing is handled.
struct OverlayInputSeams {
  std::function<bool(OverlayHost&, HWND, UINT, WPARAM, POINT)> overlay_window_input;
  // Applies what the host has queued (moves of the chart and its shapes).
  std::function<void(OverlayHost&)> run_overlay_events;
  // A pointer move over the chart in overlay pixels (from the slide view as well as from the
  // overlay window): a rest starts there for the hover label and the rested notice.
  std::function<void(OverlayHost&, chart::PixelPoint)> note_pointer;
};
OverlayInputSeams& overlay_input_seams();

// ---- the toolbar's side ----

// The toolbar's painting and selection tracking reach these overlays from now on.
void install_overlay_host();
// The hosts are hidden and dropped (the add-in disconnects).
void drop_overlay_hosts();
// The same, and the toolbar no longer reaches them.
void uninstall_overlay_host();
// The overlay windows are destroyed with their composition targets, and the device released.
void destroy_overlay_windows();

}  // namespace corvella::windows
