// The slide pane as the user works in it: a left press selects the topmost shape under the
// pointer (Shift adds it, an empty spot clears the selection), a drag moves the selection in one
// undo entry and raises AfterDragDropOnSlide, a double click enters a shape's text; a resize by
// the shape's grip raises AfterShapeSizeChange. The pane paints its slide as Slide.Export draws
// it, at the window's zoom and DPI from the slide's origin in the pane.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/input.h"
#include "hostsim/frame_windows.h"
#include "hostsim/slide_picture.h"
#include "members.h"
#include "paste.h"
#include "screen.h"

namespace hostsim {
namespace detail {
namespace {

constexpr DISPID after_drag_drop_on_slide = 2032;
constexpr DISPID after_shape_size_change = 2033;
// The grey around the slide in the pane.
constexpr std::uint32_t pane_background = 0xFFE6E6E6;

Host::Impl* host_of_pane(HWND pane) {
  return reinterpret_cast<Host::Impl*>(GetWindowLongPtrW(pane, GWLP_USERDATA));
}

std::shared_ptr<Window> window_of_pane(Host::Impl& host, HWND pane) {
  for (auto& w : host.windows) {
    if (w->screen && w->screen->windows.slide_pane == pane) return w;
  }
  return nullptr;
}

double pixels_per_point(const Screen& screen) {
  return screen.view.zoom * GetDpiForWindow(screen.windows.slide_pane) / 72.0;
}

// A pane pixel in slide points.
std::pair<double, double> slide_point(const Screen& screen, POINT at) {
  const double scale = std::max(pixels_per_point(screen), 1e-9);
  return {(at.x - screen.view.slide_origin.x) / scale, (at.y - screen.view.slide_origin.y) / scale};
}

// How near a line a press takes it, in pixels, as the program hits a line it is not quite on.
constexpr double line_hit_pixels = 4;

// Whether a point is within `slack` points of a line: the segment from its box's corner to the
// opposite one (its flips say which), turned with the shape about the box's centre.
bool near_line(const Shape& s, double x, double y, double slack) {
  const double cx = s.left + s.width / 2.0, cy = s.top + s.height / 2.0;
  double dx = (s.flip_horizontal ? -1 : 1) * s.width / 2.0;
  double dy = (s.flip_vertical ? -1 : 1) * s.height / 2.0;
  const double turn = s.rotation * M_PI / 180.0;
  const double tx = dx * std::cos(turn) - dy * std::sin(turn);
  const double ty = dx * std::sin(turn) + dy * std::cos(turn);
  dx = tx;
  dy = ty;
  // The nearest point of the segment from (cx - dx, cy - dy) to (cx + dx, cy + dy).
  const double length = 4 * (dx * dx + dy * dy);
  const double along =
      length > 0 ? std::clamp(((x - cx + dx) * 2 * dx + (y - cy + dy) * 2 * dy) / length, 0.0, 1.0)
                 : 0.0;
  const double px = cx - dx + along * 2 * dx, py = cy - dy + along * 2 * dy;
  return std::hypot(x - px, y - py) <= slack;
}

// The topmost visible top-level shape whose box holds the point; a line within `slack` points of
// it (anywhere else in its box is off it), a group standing as a line (no wider or no taller than
// that) within `slack` of its box.
std::shared_ptr<Shape> shape_at(const Slide& slide, double x, double y, double slack) {
  for (auto it = slide.shapes.rbegin(); it != slide.shapes.rend(); ++it) {
    const Shape& s = **it;
    if (s.deleted || !s.visible) continue;
    if (s.type == mso::Line || s.line_as_shape) {
      if (near_line(s, x, y, slack)) return *it;
      continue;
    }
    const bool thin =
        s.type == mso::Line || s.line_as_shape || s.width < 2 * slack || s.height < 2 * slack;
    const double near = thin ? slack : 0;
    if (x >= s.left - near && x < s.left + s.width + near && y >= s.top - near &&
        y < s.top + s.height + near)
      return *it;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Shape>> selected_of(const Window& window) {
  std::vector<std::shared_ptr<Shape>> out;
  for (const auto& w : window.selected) {
    if (auto s = w.lock()) out.push_back(s);
  }
  return out;
}

void move_with_members(Host::Impl& host, const std::shared_ptr<Shape>& shape, float dx, float dy) {
  host.assign(presentation_of(*shape), shape, shape->left, shape->left + dx);
  host.assign(presentation_of(*shape), shape, shape->top, shape->top + dy);
  for (auto& item : shape->group_items)
    move_with_members(host, item, dx, dy);
}

void press_on_slide(Host::Impl& host, Window& window, Screen& screen, POINT at, bool shift) {
  auto slide = window.slide.lock();
  if (!slide) return;
  const auto [x, y] = slide_point(screen, at);
  const auto before = selected_of(window);
  const std::int32_t type_before = window.selection_type;
  std::shared_ptr<Shape> hit =
      shape_at(*slide, x, y, line_hit_pixels / std::max(pixels_per_point(screen), 1e-9));
  if (hit) {
    const bool selected = std::find(before.begin(), before.end(), hit) != before.end();
    // A press on a selected shape keeps the selection, so that a drag moves all of it.
    if (shift || !selected || window.selection_type != pp::SelectionShapes)
      host.select(window, {hit}, !shift, pp::SelectionShapes);
  } else if (!shift) {
    window.selected.clear();
    window.text = TextSpan{};
    window.selection_type = pp::SelectionNone;
  }
  screen.press = {hit != nullptr, at, false};
  if (hit) SetCapture(screen.windows.slide_pane);
  if (selected_of(window) != before || window.selection_type != type_before)
    host.raise_selection_change();
}

void release_on_slide(Host::Impl& host, Window& window, Screen& screen, POINT at) {
  const Screen::Press press = std::exchange(screen.press, {});
  if (GetCapture() == screen.windows.slide_pane) ReleaseCapture();
  auto slide = window.slide.lock();
  if (!press.armed || !press.dragging || !slide) return;
  const double scale = std::max(pixels_per_point(screen), 1e-9);
  const auto dx = static_cast<float>((at.x - press.at.x) / scale);
  const auto dy = static_cast<float>((at.y - press.at.y) / scale);
  host.new_undo_entry = true;
  for (auto& shape : selected_of(window))
    move_with_members(host, shape, dx, dy);
  host.new_undo_entry = true;
  InvalidateRect(screen.windows.slide_pane, nullptr, FALSE);
  const auto [x, y] = slide_point(screen, at);
  Target t;
  t.slide = slide;
  auto dispatch = host.wrap(classes().slide, std::move(t), slide_path(*slide));
  std::vector<oleauto::Variant> args;
  args.push_back(oleauto::Variant::dispatch(dispatch.get()));
  args.push_back(oleauto::Variant::r4(static_cast<float>(x)));
  args.push_back(oleauto::Variant::r4(static_cast<float>(y)));
  host.raise(after_drag_drop_on_slide, std::move(args));
}

void double_click_on_slide(Host::Impl& host, Window& window, Screen& screen, POINT at) {
  auto slide = window.slide.lock();
  if (!slide) return;
  const auto [x, y] = slide_point(screen, at);
  std::shared_ptr<Shape> hit =
      shape_at(*slide, x, y, line_hit_pixels / std::max(pixels_per_point(screen), 1e-9));
  if (!hit || !hit->has_text_frame || hit->is_group()) return;
  host.select(window, {hit}, true, pp::SelectionText);
  host.raise_selection_change();
}

void paint_slide(Window& window, Screen& screen) {
  HWND pane = screen.windows.slide_pane;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(pane, &paint);
  RECT client{};
  GetClientRect(pane, &client);
  desktop::Image picture(client.right, client.bottom, pane_background);
  auto slide = window.slide.lock();
  auto presentation = window.presentation.lock();
  if (slide && presentation) {
    const double scale = pixels_per_point(screen);
    const auto width = static_cast<std::int32_t>(std::lround(presentation->slide_width * scale));
    const auto height = static_cast<std::int32_t>(std::lround(presentation->slide_height * scale));
    if (auto drawn = slide_image(*slide, width, height)) {
      const POINT origin = screen.view.slide_origin;
      for (std::int32_t y = 0; y < drawn->height; ++y) {
        const std::int32_t to_y = y + origin.y;
        if (to_y < 0 || to_y >= picture.height) continue;
        for (std::int32_t x = 0; x < drawn->width; ++x) {
          const std::int32_t to_x = x + origin.x;
          if (to_x >= 0 && to_x < picture.width) picture.at(to_x, to_y) = drawn->at(x, y);
        }
      }
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  if (picture.width > 0 && picture.height > 0) {
    SetDIBitsToDevice(
        dc, 0, 0, static_cast<DWORD>(picture.width), static_cast<DWORD>(picture.height), 0, 0, 0,
        static_cast<UINT>(picture.height), picture.pixels.data(), &info, DIB_RGB_COLORS);
  }
  EndPaint(pane, &paint);
}

}  // namespace

LRESULT CALLBACK slide_pane_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Host::Impl* host = host_of_pane(hwnd);
  std::shared_ptr<Window> window = host != nullptr ? window_of_pane(*host, hwnd) : nullptr;
  if (!window || !window->screen) return DefWindowProcW(hwnd, msg, wparam, lparam);
  Screen& screen = *window->screen;
  const POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (msg) {
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);  // the slide view takes the keyboard focus on a press, as the program's does
      press_on_slide(*host, *window, screen, at, (wparam & MK_SHIFT) != 0);
      return 0;
    case WM_MOUSEMOVE:
      if (screen.press.armed && (wparam & MK_LBUTTON) != 0 &&
          (std::abs(at.x - screen.press.at.x) > GetSystemMetrics(SM_CXDRAG) ||
           std::abs(at.y - screen.press.at.y) > GetSystemMetrics(SM_CYDRAG))) {
        screen.press.dragging = true;
      }
      return 0;
    case WM_LBUTTONUP:
      release_on_slide(*host, *window, screen, at);
      return 0;
    case WM_LBUTTONDBLCLK:
      double_click_on_slide(*host, *window, screen, at);
      return 0;
    case WM_PAINT:
      paint_slide(*window, screen);
      return 0;
    case WM_KEYDOWN:
      // The program's own clipboard keys on the view's selection (an add-in's keyboard hook
      // may have taken them first); with Shift or Alt they are other commands (Ctrl+Shift+C
      // copies a shape's formatting, not the shape).
      if (GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0 &&
          (wparam == 'C' || wparam == 'X' || wparam == 'V')) {
        run_clipboard_key(*host, wparam == 'C' ? "Copy" : wparam == 'X' ? "Cut" : "Paste");
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      }
      if (GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0 &&
          wparam == 'D') {
        run_clipboard_key(*host, "Duplicate");
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace detail

bool resize_shape_as_user(Host& host, Shape& shape, float width, float height) {
  Host::Impl& impl = host.impl();
  auto window = impl.active_window();
  auto slide = window ? window->slide.lock() : nullptr;
  auto found = slide ? slide->find(shape.id) : nullptr;
  if (!found || found.get() != &shape || !(width >= 0) || !(height >= 0)) return false;
  impl.new_undo_entry = true;
  auto presentation = detail::presentation_of(shape);
  // A group's grip scales its members about its top-left corner, as the Width setter does.
  const float sx = found->width != 0 ? width / found->width : 1;
  const float sy = found->height != 0 ? height / found->height : 1;
  std::function<void(const Shape&)> scale_members = [&](const Shape& group) {
    for (const auto& item : group.group_items) {
      impl.assign(presentation, item, item->left, group.left + (item->left - group.left) * sx);
      impl.assign(presentation, item, item->top, group.top + (item->top - group.top) * sy);
      impl.assign(presentation, item, item->width, item->width * sx);
      impl.assign(presentation, item, item->height, item->height * sy);
      scale_members(*item);
    }
  };
  if (found->is_group()) scale_members(*found);
  impl.assign(presentation, found, found->width, width);
  impl.assign(presentation, found, found->height, height);
  impl.new_undo_entry = true;
  if (window->screen) InvalidateRect(window->screen->windows.slide_pane, nullptr, FALSE);
  std::vector<oleauto::Variant> args;
  args.push_back(oleauto::Variant::dispatch(host.dispatch_for(shape).get()));
  impl.raise(detail::after_shape_size_change, std::move(args));
  return true;
}

}  // namespace hostsim
