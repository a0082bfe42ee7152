/*
 * Works out where the circle arrangement would put the selected shapes and shows that in a layered
 * window over the slide. preview_circle_arrangement takes the pane's query, reads the shapes'
 * boxes from the application, lets core::arrange_in_circle place them, has compute_picture turn
 * the result into screen pixels and passes it to show_picture. When a step fails or has nothing to
 * show, the window is hidden instead. The picture and the window handle are kept per thread, and
 * the window's painting reads the picture later, so a call from another thread would work with its
 * own empty picture and no window.
 */
#include "overlay/circle_preview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <core/tool_command.h>
#include <fmt/format.h>
#include <pane_ui/pane_state.hpp>

#include "base/addin_log.h"
#include "base/dpi_scope.h"
#include "bridge/application.h"
#include "desktop/dpi.h"
#include "desktop/gdi.h"
#include "desktop/input.h"
#include "hooks/slide_hooks.h"
#include "slide_tools/grid_tools.h"

namespace corvella::windows {
namespace {

thread_local CirclePreviewPicture picture;
// Set by show_picture alone. Hiding does not destroy the window, so the next preview reuses it.
thread_local HWND preview_window = nullptr;

// Leaves the picture as it is, so the next show_picture still compares with what was shown last.
void hide_preview() {
  if (preview_window != nullptr) ShowWindow(preview_window, SW_HIDE);
}

// RECT is a plain Win32 struct without operator==, which is also why the picture's comparison is
// written out and not defaulted.
bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Creates the preview window once per thread; null (silently) when it cannot be made, and the
// next preview tries again.
HWND make_preview_window(HWND pane_window) {
  // The pane may be a child window, and GA_ROOT climbs to its top-level window. As the owner of
  // the popup, that window always stays below the preview.
  HWND owner = GetAncestor(pane_window, GA_ROOT);
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return nullptr;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = preview_wnd_proc;
  wc.hInstance = module;
  wc.lpszClassName = preview_class_name;
  // The result is not checked: on a second attempt, or from another thread, registration fails
  // because the class already exists, and CreateWindowExW still finds it. If the class is really
  // missing, the creation below returns null.
  RegisterClassExW(&wc);
  HWND window = nullptr;
  {
    // A window keeps the DPI awareness its thread had when it was created, so the scope needs to
    // span only this call. Per-monitor awareness lets GetDpiForWindow report the monitor's real
    // DPI when the pens are sized.
    DpiAwarenessScope awareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    window = CreateWindowExW(
        WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, preview_class_name,
        u"", WS_POPUP, 0, 0, 0, 0, owner, nullptr, module, nullptr);
  }
  if (window == nullptr) return nullptr;
  // A layered window stays invisible until its attributes are set, so a window for which this
  // fails is of no use and is destroyed rather than kept.
  if (!SetLayeredWindowAttributes(window, preview_key_color, 255, LWA_COLORKEY)) {
    DestroyWindow(window);
    return nullptr;
  }
  return window;
}

}  // namespace

bool CirclePreviewPicture::operator==(const CirclePreviewPicture& other) const {
  return outlines == other.outlines && same_rect(window, other.window) &&
         same_rect(circle, other.circle);
}

CirclePreviewPicture& circle_preview_picture() {
  return picture;
}

HWND circle_preview_window() {
  return preview_window;
}

DispatchResult<ScreenPoint> slide_point_to_pixels(IDispatch* window, FloatPoint slide) {
  std::array<Variant, 1> x_arg{Variant::r4(slide.x)};
  DispatchResult<Variant> x = dispatch_call(window, "PointsToScreenPixelsX", invoke_method, x_arg);
  if (!x) return std::unexpected(std::move(x.error()));
  std::array<Variant, 1> y_arg{Variant::r4(slide.y)};
  DispatchResult<Variant> y = dispatch_call(window, "PointsToScreenPixelsY", invoke_method, y_arg);
  if (!y) return std::unexpected(std::move(y.error()));
  std::int32_t px = 0;
  std::int32_t py = 0;
  // The call may return another numeric variant type than a 32-bit integer, so it is converted. A
  // failed conversion is wrapped as a DispatchError, which leaves callers one kind of error to
  // handle.
  if (HRESULT hr = VariantToInt32(*x->get(), &px); FAILED(hr))
    return std::unexpected(DispatchError{hr, nullptr});
  if (HRESULT hr = VariantToInt32(*y->get(), &py); FAILED(hr))
    return std::unexpected(DispatchError{hr, nullptr});
  return ScreenPoint{px, py};
}

std::optional<RECT> slide_window_rect_at(ScreenPoint point) {
  HWND under = WindowFromPoint(POINT{point.x, point.y});
  // Without the second test the preview could measure itself and stay put while the slide window
  // moves. The caller hides the preview when it gets no rectangle.
  if (under == nullptr || under == preview_window) return std::nullopt;
  RECT box{};
  if (!GetWindowRect(under, &box)) return std::nullopt;
  return box;
}

FloatPoint union_box_center(std::span<const core::ShapeBox> boxes) {
  // Starting from the opposite infinities lets the first real number win in each comparison.
  float left = std::numeric_limits<float>::infinity();
  float top = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();
  for (const core::ShapeBox& box : boxes) {
    // NaN takes no part: fmin and fmax keep the other value.
    left = std::fmin(left, box.left);
    top = std::fmin(top, box.top);
    right = std::fmax(right, box.left + box.width);
    bottom = std::fmax(bottom, box.top + box.height);
  }
  // An axis that met no number is still infinite, and adding the two infinities would give NaN.
  // Each axis is reset on its own, so usable x values survive unusable y values.
  if (!std::isfinite(left) || !std::isfinite(right)) left = right = 0;
  if (!std::isfinite(top) || !std::isfinite(bottom)) top = bottom = 0;
  // Boxes {0, 0, 100, 50} and {200, 100, 100, 50} span 0 to 300 and 0 to 150, which gives (150,
  // 75).
  return {(left + right) / 2, (top + bottom) / 2};
}

std::array<FloatPoint, 4> rotated_corners(const core::ShapeBox& box, float degrees) {
  const float cx = box.left + box.width / 2;
  const float cy = box.top + box.height / 2;
  // Degrees to radians: the factor is pi / 180.
  const float a = degrees * 0.017453292f;
  const float c = std::cos(a);
  const float s = std::sin(a);
  const float hw = box.width / 2;
  const float hh = box.height / 2;
  const std::array<FloatPoint, 4> offsets{{{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}}};
  std::array<FloatPoint, 4> corners{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [dx, dy] = offsets[i];
    // With y growing downwards this rotation runs clockwise. For the box {100, 50, 40, 20} at 90
    // degrees the centre is (120, 60), and the top-left offset (-20, -10) becomes (10, -20), so
    // that corner lands on (130, 40).
    corners[i] = {cx + dx * c - dy * s, cy + dx * s + dy * c};
  }
  return corners;
}

namespace {

// There are three outcomes: an error text when a call to the application fails, an empty optional
// when no slide window is found under the slide's centre, and the picture. The caller logs only
// the first.
std::expected<std::optional<CirclePreviewPicture>, std::string> compute_picture(
    IDispatch* application, const BoxesAndRotations& read,
    const std::vector<core::PlacedBox>& placed, float radius) {
  auto fail = [](DispatchError error) { return std::unexpected(error.message()); };
  DispatchResult<ComPtr<IDispatch>> window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return fail(std::move(window.error()));
  DispatchResult<ComPtr<IDispatch>> presentation =
      dispatch_get_object(application, "ActivePresentation");
  if (!presentation) return fail(std::move(presentation.error()));
  DispatchResult<ComPtr<IDispatch>> setup = dispatch_get_object(presentation->get(), "PageSetup");
  if (!setup) return fail(std::move(setup.error()));
  DispatchResult<float> width = dispatch_get_f32(setup->get(), "SlideWidth");
  if (!width) return fail(std::move(width.error()));
  DispatchResult<float> height = dispatch_get_f32(setup->get(), "SlideHeight");
  if (!height) return fail(std::move(height.error()));

  auto centre = slide_point_to_pixels(window->get(), {*width * 0.5f, *height * 0.5f});
  if (!centre) return fail(std::move(centre.error()));
  const std::optional<RECT> slide_window = slide_window_rect_at(*centre);
  if (!slide_window) return std::optional<CirclePreviewPicture>{};

  CirclePreviewPicture made;
  made.window = *slide_window;
  const FloatPoint middle = union_box_center(read.boxes);
  // Converting two opposite corners of the circle's bounding square, rather than scaling the
  // radius, takes in the view's zoom and scroll position. A middle of (150, 75) and a radius of 60
  // give the slide points (90, 15) and (210, 135).
  auto near = slide_point_to_pixels(window->get(), {middle.x - radius, middle.y - radius});
  if (!near) return fail(std::move(near.error()));
  auto far = slide_point_to_pixels(window->get(), {middle.x + radius, middle.y + radius});
  if (!far) return fail(std::move(far.error()));
  made.circle = {near->x, near->y, far->x, far->y};

  // Both lists are read at the same position, so the shorter one sets the limit.
  const std::size_t shapes = std::min(placed.size(), read.rotations.size());
  for (std::size_t i = 0; i < shapes; ++i) {
    // A placed box without a rotation of its own keeps the angle its shape has now.
    const float turn = placed[i].rotation.value_or(read.rotations[i]);
    std::array<ScreenPoint, 4> outline{};
    const std::array<FloatPoint, 4> corners = rotated_corners(placed[i].box, turn);
    for (std::size_t k = 0; k < 4; ++k) {
      // Each corner costs two calls into the application, eight per shape, and one failure drops
      // the whole picture rather than showing part of it.
      auto point = slide_point_to_pixels(window->get(), corners[k]);
      if (!point) return fail(std::move(point.error()));
      outline[k] = *point;
    }
    made.outlines.push_back(outline);
  }
  return made;
}

void show_picture(CirclePreviewPicture made, HWND pane_window) {
  if (preview_window == nullptr) preview_window = make_preview_window(pane_window);
  if (preview_window == nullptr) return;
  // Must come before the move below, which overwrites the old picture. The new one is stored
  // before SetWindowPos because showing the window can lead to a paint that reads it.
  const bool changed = !(made == picture);
  picture = std::move(made);
  const RECT& box = picture.window;
  SetWindowPos(preview_window, nullptr, box.left, box.top, box.right - box.left,
               box.bottom - box.top, SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
  // An unchanged picture is not repainted, though the call above still shows a window that was
  // hidden. No erasing is asked for, since painting fills the whole client area itself.
  if (changed) InvalidateRect(preview_window, nullptr, FALSE);
}

}  // namespace

void preview_circle_arrangement(pane_ui::PaneState& state, HWND pane_window) {
  std::optional<std::string> request;
  // The hold lasts only for this statement. The query is copied out so that the state is not held
  // during the calls to the application below. If the hold is not obtained, the request stays
  // empty and the preview is hidden.
  if (pane_ui::PaneStateHold hold(state); hold) request = state.circle_preview_query;
  auto application = current_application();
  if (!application || !*application || !request) {
    hide_preview();
    return;
  }
  const core::CircleOptions options = core::parse_query_map(*request);
  DispatchResult<BoxesAndRotations> read = read_rotations(application->get());
  if (!read) {
    write_addin_log("preview failed: " + read.error().message());
    hide_preview();
    return;
  }
  core::PlacedOrNotice placed = core::arrange_in_circle(read->boxes, options);
  // A notice instead of placed boxes only hides the preview; nothing is logged.
  if (!placed) {
    hide_preview();
    return;
  }
  auto made = compute_picture(application->get(), *read, *placed, options.radius);
  if (!made) {
    write_addin_log("preview failed: " + made.error());
    hide_preview();
    return;
  }
  if (!*made) {
    hide_preview();
    return;
  }
  show_picture(std::move(**made), pane_window);
}

}  // namespace corvella::windows
