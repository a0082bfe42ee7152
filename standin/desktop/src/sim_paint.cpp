// SimDesktop's painting: update regions, WM_PAINT's device contexts, writing DIBs into window
// surfaces, and the compositor that draws the visible windows into one screen image.
#include <algorithm>
#include <cstring>

#include "desktop/composition.h"
#include "desktop/desktop.h"
#include "sim_state.h"

namespace desktop {

namespace {

// Keeps one pending update rectangle and one 32-bit pixel surface per window, and turns the
// surfaces into a picture of the screen. Invalidation grows the rectangle; begin_paint takes and
// clears it and hands out a device context clipped to it; set_dib_bits and draw_on_dc look that
// context up and write into the window's surface; compose then draws the visible windows back to
// front. The State helpers and draw_tree take no lock of their own. The global functions adapt
// Win32 arguments and forward to the current desktop.
RECT client_of(const SimDesktop::State::Window& w) {
  return {0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
}

// The bounding rectangle of `from` without `taken`.
RECT subtract(RECT from, const RECT& taken) {
  // The result has to stay one rectangle, so a cut counts only when it spans a full side:
  // {0,0,100,100} without {0,0,100,40} leaves {0,40,100,100}. A corner or a hole in the middle
  // returns `from` unchanged, which keeps too much invalid rather than too little.
  RECT common = detail::intersection(from, taken);
  if (detail::empty(common)) return from;
  if (common == from) return {};
  if (common.left == from.left && common.right == from.right) {
    if (common.top == from.top)
      from.top = common.bottom;
    else if (common.bottom == from.bottom)
      from.bottom = common.top;
  } else if (common.top == from.top && common.bottom == from.bottom) {
    if (common.left == from.left)
      from.left = common.right;
    else if (common.right == from.right)
      from.right = common.left;
  }
  return from;
}

std::uint32_t opaque(std::uint32_t pixel) {
  return pixel | 0xFF000000u;
}

}  // namespace

// Two separate invalid areas merge into their bounding box: {0,0,10,10} and {50,50,60,60} become
// {0,0,60,60}. The erase flag is sticky, so a later call with erase false does not cancel an
// earlier request.
void SimDesktop::State::add_update(Window& w, RECT client_rect, bool erase) {
  RECT r = detail::intersection(client_rect, client_of(w));
  if (detail::empty(r)) return;
  w.update = detail::bounding(w.update, r);
  w.erase = w.erase || erase;
}

void SimDesktop::State::resize_surface(Window& w) {
  int width = w.rect.right - w.rect.left;
  int height = w.rect.bottom - w.rect.top;
  // Equal sizes return early, so a plain move keeps both the pixels and the update rectangle.
  if (w.surface.width == width && w.surface.height == height) return;
  Image resized(width, height);
  // The overlap of the old and new sizes is copied row by row, because the two images have
  // different row lengths and one block copy would shear the picture.
  int keep_width = std::min(width, w.surface.width);
  for (int y = 0; y < std::min(height, w.surface.height); ++y) {
    std::memcpy(&resized.at(0, y), &w.surface.at(0, y), sizeof(std::uint32_t) * keep_width);
  }
  w.surface = std::move(resized);
  // After shrinking, the pending rectangle may reach past the new client area; begin_paint would
  // pass that on as the clip.
  w.update = detail::intersection(w.update, client_of(w));
}

// Expects w.rect to hold the new position already, with `before` the old one. Only the size
// difference matters here, so a window that was visible and merely moved gets no update.
void SimDesktop::State::invalidate_exposed(Window& w, RECT before, bool was_visible) {
  if ((w.style & WS_VISIBLE) == 0) return;
  if (!was_visible) {
    add_update(w, detail::everything, true);
    return;
  }
  LONG old_width = before.right - before.left;
  LONG old_height = before.bottom - before.top;
  LONG width = w.rect.right - w.rect.left;
  LONG height = w.rect.bottom - w.rect.top;
  // A class with these styles lays its content out by width or height, so a change there
  // invalidates everything, not just the uncovered strip.
  if (((w.class_style & CS_HREDRAW) && width != old_width) ||
      ((w.class_style & CS_VREDRAW) && height != old_height)) {
    add_update(w, detail::everything, true);
    return;
  }
  // Growing from 100x80 to 120x80 invalidates only {100,0,120,80}. Growing to 120x90 adds
  // {100,0,120,90} and {0,80,120,90}, whose bounding box is the whole client area.
  if (width > old_width) add_update(w, {old_width, 0, width, height}, true);
  if (height > old_height) add_update(w, {0, old_height, width, height}, true);
}

BOOL SimDesktop::invalidate(HWND hwnd, const RECT* rect, bool erase) {
  std::lock_guard lock(state_->mutex);
  // A null handle means every top-level window, listed under the null parent in `stacks`; child
  // windows are not visited.
  if (hwnd == nullptr) {
    for (HWND top : state_->stacks[nullptr])
      state_->add_update(state_->windows.at(top), detail::everything, erase);
    return TRUE;
  }
  State::Window* w = state_->find(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  state_->add_update(*w, rect ? *rect : detail::everything, erase);
  return TRUE;
}

BOOL SimDesktop::validate(HWND hwnd, const RECT* rect) {
  std::lock_guard lock(state_->mutex);
  State::Window* w = state_->find(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->update = rect ? subtract(w->update, *rect) : RECT{};
  // Once nothing is left to paint, the erase request goes too; otherwise a later invalidation
  // without erase would inherit it.
  if (detail::empty(w->update)) w->erase = false;
  return TRUE;
}

std::optional<RECT> SimDesktop::update_rect(HWND hwnd) {
  std::lock_guard lock(state_->mutex);
  State::Window* w = state_->find(hwnd);
  if (w == nullptr || detail::empty(w->update)) return std::nullopt;
  return w->update;
}

// The context is clipped to the update rectangle as it stood on entry. With nothing pending the
// clip is empty, so set_dib_bits through this context changes no pixel.
HDC SimDesktop::begin_paint(HWND hwnd, PAINTSTRUCT& paint) {
  HDC dc = nullptr;
  bool erase = false;
  paint = PAINTSTRUCT{};
  {
    std::lock_guard lock(state_->mutex);
    State::Window* w = state_->find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    paint.rcPaint = w->update;
    erase = w->erase;
    // Cleared before WM_ERASEBKGND goes out, so whatever the handler invalidates stays pending for
    // the next paint.
    w->update = {};
    w->erase = false;
    dc = reinterpret_cast<HDC>(state_->next_dc);
    state_->next_dc += 0x10;
    state_->dcs[dc] = {hwnd, paint.rcPaint};
  }
  paint.hdc = dc;
  // Sent after the lock is released, since the handler will usually draw on `dc`, and drawing
  // takes the same mutex. A zero answer means the background was not erased, and fErase then tells
  // the painter to do it.
  if (erase) paint.fErase = send_message(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  return dc;
}

BOOL SimDesktop::end_paint(HWND hwnd, const PAINTSTRUCT& paint) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->dcs.find(paint.hdc);
  // A context is dropped only when it belongs to this window; an unknown or foreign one is left
  // alone and the call still returns TRUE.
  if (it != state_->dcs.end() && it->second.hwnd == hwnd) state_->dcs.erase(it);
  return TRUE;
}

HDC SimDesktop::get_dc(HWND hwnd) {
  std::lock_guard lock(state_->mutex);
  // Without a window the context stands for the whole screen, and get_pixel then reads the
  // composed picture. Handles come from the same counter as begin_paint's, so the two kinds never
  // collide.
  State::Dc dc{nullptr, detail::everything};
  if (hwnd != nullptr) {
    State::Window* w = state_->find(hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    dc = {hwnd, client_of(*w)};
  }
  auto handle = reinterpret_cast<HDC>(state_->next_dc);
  state_->next_dc += 0x10;
  state_->dcs[handle] = dc;
  return handle;
}

int SimDesktop::release_dc(HWND hwnd, HDC dc) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->dcs.find(dc);
  if (it == state_->dcs.end() || it->second.hwnd != hwnd) return 0;
  state_->dcs.erase(it);
  return 1;
}

int SimDesktop::set_dib_bits(HDC dc, int x_dest, int y_dest, DWORD width, DWORD height, int x_src,
                             int y_src, UINT start_scan, UINT lines, const void* bits,
                             const BITMAPINFO& info) {
  const BITMAPINFOHEADER& header = info.bmiHeader;
  // Only uncompressed 32-bit DIBs pass, which is why rows can be addressed as plain arrays of
  // pixels with no padding and no palette.
  if (bits == nullptr || header.biSize < sizeof(BITMAPINFOHEADER) || header.biBitCount != 32 ||
      header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight == 0 ||
      header.biPlanes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(state_->mutex);
  auto found = state_->dcs.find(dc);
  State::Window* w = found == state_->dcs.end() ? nullptr : state_->find(found->second.hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const bool top_down = header.biHeight < 0;
  const std::int64_t dib_width = header.biWidth;
  // Widened before negation, because the most negative 32-bit height has no positive 32-bit
  // counterpart.
  const std::int64_t dib_height = top_down ? -std::int64_t{header.biHeight} : header.biHeight;
  // The clip was fixed when the context was made; intersecting it with the present client area
  // keeps writes inside a window that has shrunk since.
  RECT clip = detail::intersection(found->second.clip, client_of(*w));
  // The columns that land inside the clip and come from inside the DIB.
  std::int64_t first =
      std::max<std::int64_t>({0, std::int64_t{clip.left} - x_dest, -std::int64_t{x_src}});
  // Columns are counted from x_dest. With x_dest -5, width 20, x_src 0, a clip from 0 to 10 and a
  // DIB at least 15 wide, first is 5 and last is 15, so source columns 5 to 14 land on x 0 to 9.
  std::int64_t last = std::min<std::int64_t>(
      {std::int64_t{width}, std::int64_t{clip.right} - x_dest, dib_width - x_src});
  // The rows that land inside the clip.
  std::int64_t top = std::max<std::int64_t>(0, std::int64_t{clip.top} - y_dest);
  std::int64_t bottom = std::min<std::int64_t>(height, std::int64_t{clip.bottom} - y_dest);
  const auto* rows = static_cast<const std::uint32_t*>(bits);
  for (std::int64_t k = top; k < bottom && first < last; ++k) {
    // In a bottom-up DIB scan 0 is the lowest line: with height 4 and y_src 0, row 0 takes scan 3
    // and row 3 takes scan 0. A top-down DIB counts the other way.
    std::int64_t y = std::int64_t{y_dest} + k;
    // The scan line, counted from the DIB's origin, that lands on row k.
    std::int64_t scan = top_down ? std::int64_t{y_src} + k : std::int64_t{y_src} + (height - 1 - k);
    if (scan < start_scan || scan >= std::int64_t{start_scan} + lines || scan >= dib_height)
      continue;
    // `bits` holds only the band of `lines` scans beginning at start_scan, so the row offset is
    // relative to that band, not to the full DIB.
    const std::uint32_t* row = rows + (scan - start_scan) * dib_width;
    std::memcpy(&w->surface.at(static_cast<int>(x_dest + first), static_cast<int>(y)),
                row + x_src + first, sizeof(std::uint32_t) * (last - first));
  }
  // Reports the scans handed in, even when clipping kept some or all of them off the surface.
  return static_cast<int>(lines);
}

// A window context reads the window's own surface, so windows in front of it make no difference; a
// screen context sees what composition would show at that point.
COLORREF SimDesktop::get_pixel(HDC dc, int x, int y) {
  std::uint32_t pixel = 0;
  {
    std::lock_guard lock(state_->mutex);
    auto found = state_->dcs.find(dc);
    if (found == state_->dcs.end()) return CLR_INVALID;
    if (found->second.hwnd != nullptr) {
      State::Window* w = state_->find(found->second.hwnd);
      RECT clip = detail::intersection(found->second.clip, client_of(*w));
      if (!detail::contains(clip, {x, y})) return CLR_INVALID;
      pixel = w->surface.at(x, y);
      // Surface pixels hold red in bits 16 to 23, while COLORREF holds it in the lowest byte:
      // 0xFF112233 becomes 0x00332211.
      return RGB(static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8),
                 static_cast<BYTE>(pixel));
    }
  }
  // Composes a one-pixel area, after the lock above has been released because compose takes it
  // itself.
  pixel = compose({x, y, x + 1, y + 1}).at(0, 0);
  return RGB(static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8),
             static_cast<BYTE>(pixel));
}

namespace {

// Draws the window (clipped to `clip`, screen coordinates) and its children into `out`, which
// shows `area` of the screen.
void draw_tree(SimDesktop::State& state, HWND hwnd, const RECT& area, const RECT& clip,
               Image& out) {
  const SimDesktop::State::Window& w = state.windows.at(hwnd);
  // Returning here skips the children as well, so hiding a parent hides its whole subtree.
  if ((w.style & WS_VISIBLE) == 0) return;
  RECT place = state.screen_rect(w);
  // `shown` is also the clip for the children, which confines each descendant to the visible part
  // of its ancestors.
  RECT shown = detail::intersection(place, clip);
  if (detail::empty(shown)) return;
  const bool layered = (w.ex_style & WS_EX_LAYERED) != 0;
  const bool keyed = layered && w.color_keyed;
  // A window without a redirection surface shows only what composition draws over it.
  const bool surface = (w.ex_style & WS_EX_NOREDIRECTIONBITMAP) == 0;
  for (LONG y = shown.top; surface && y < shown.bottom; ++y) {
    // The surface starts at the window's own corner: with place.left 100 and shown.left 120,
    // reading begins at column 20.
    const std::uint32_t* source = w.surface.pixels.data() +
                                  static_cast<std::size_t>(y - place.top) * w.surface.width +
                                  (shown.left - place.left);
    std::uint32_t* target = &out.at(shown.left - area.left, y - area.top);
    for (LONG x = shown.left; x < shown.right; ++x, ++source, ++target) {
      // The key is compared without alpha, and a match leaves the pixels already drawn behind the
      // window. Windows that are not layered have their stored alpha forced to full, so a zero top
      // byte does not make them transparent.
      if (keyed && (*source & 0xFFFFFFu) == w.color_key) continue;  // a hole of the colour key
      *target = layered ? blend_over(*source, *target) : opaque(*source);
    }
  }
  // Walked from the back of the list, so the front entry is painted last and ends up on top.
  auto children = state.stacks.find(hwnd);
  if (children != state.stacks.end())
    for (auto it = children->second.rbegin(); it != children->second.rend(); ++it)
      draw_tree(state, *it, area, shown, out);
  // What the window's (topmost) composition target committed lies over it and its children.
  detail::draw_committed(hwnd, POINT{place.left, place.top}, shown, area, out);
}

}  // namespace

// The lock is held for the whole walk, so the picture shows all windows at one moment. Pixel (0,
// 0) of the result is the area's top-left corner; spots no window covers keep the screen colour.
Image SimDesktop::compose(RECT area) {
  if (detail::empty(area)) return {};
  std::lock_guard lock(state_->mutex);
  Image out(area.right - area.left, area.bottom - area.top, state_->screen_color);
  const auto& tops = state_->stacks[nullptr];
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    draw_tree(*state_, *it, area, area, out);
  return out;
}

// When a monitor extends into negative coordinates, pixel (0, 0) of this image is not screen point
// (0, 0).
Image SimDesktop::compose() {
  RECT all{};
  for (const auto& m : monitors())
    all = detail::bounding(all, m.rect);
  return compose(all);
}

// Gives the window's surface alone, copied under the lock, without children, blending or committed
// composition content.
std::optional<Image> SimDesktop::window_image(HWND hwnd) {
  std::lock_guard lock(state_->mutex);
  State::Window* w = state_->find(hwnd);
  if (w == nullptr) return std::nullopt;
  return w->surface;
}

void SimDesktop::set_screen_color(std::uint32_t pixel) {
  std::lock_guard lock(state_->mutex);
  state_->screen_color = pixel;
}

}  // namespace desktop

// ---- the Win32 names ----

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  return desktop::current().invalidate(hWnd, lpRect, bErase != FALSE);
}
BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
  return desktop::current().validate(hWnd, lpRect);
}
// FALSE covers both an unknown window and one with nothing to paint; the rectangle is then zeroed.
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  auto update = desktop::current().update_rect(hWnd);
  if (lpRect != nullptr) *lpRect = update.value_or(RECT{});
  return update ? TRUE : FALSE;
}
// Sends WM_PAINT directly, and only when an update is pending. Nothing here clears that update;
// the handler does so through BeginPaint or ValidateRect.
BOOL UpdateWindow(HWND hWnd) {
  auto& desk = desktop::current();
  if (!desk.is_window(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (desk.update_rect(hWnd)) desk.send_message(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (lpPaint == nullptr) return nullptr;
  return desktop::current().begin_paint(hWnd, *lpPaint);
}
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  return lpPaint ? desktop::current().end_paint(hWnd, *lpPaint) : FALSE;
}
// The desktop window becomes null, which get_dc takes as the whole screen. ReleaseDC must map it
// the same way, because release_dc refuses a context whose recorded window differs.
HDC GetDC(HWND hWnd) {
  return desktop::current().get_dc(hWnd == GetDesktopWindow() ? nullptr : hWnd);
}
int ReleaseDC(HWND hWnd, HDC hDC) {
  return desktop::current().release_dc(hWnd == GetDesktopWindow() ? nullptr : hWnd, hDC);
}
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                      UINT StartScan, UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                      UINT) {
  if (lpbmi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return desktop::current().set_dib_bits(hdc, xDest, yDest, w, h, xSrc, ySrc, StartScan, cLines,
                                         lpvBits, *lpbmi);
}
COLORREF GetPixel(HDC hdc, int x, int y) {
  return desktop::current().get_pixel(hdc, x, y);
}

namespace desktop {

// Runs `draw` with the lock held and hands it the entire surface, so the callback has to stay
// within `clip` by itself and must not keep the reference afterwards.
bool SimDesktop::draw_on_dc(HDC dc,
                            const std::function<void(Image& surface, const RECT& clip)>& draw) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->dcs.find(dc);
  State::Window* w = found == state_->dcs.end() ? nullptr : state_->find(found->second.hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const RECT clip =
      detail::intersection(found->second.clip, {0, 0, w->surface.width, w->surface.height});
  draw(w->surface, clip);
  return true;
}

}  // namespace desktop
