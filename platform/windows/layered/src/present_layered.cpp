/*
 * Copies a caller's frame into a DIB and hands that DIB to UpdateLayeredWindowIndirect, rebuilding
 * the DIB first when the surface is empty or has another size. What lasts between frames lives in
 * the caller's LayeredSurface, so the same one must be passed for a window each time and released
 * with delete_bitmap_dc at the end. A failed window call has its last error read at once, before
 * the logging makes calls that could overwrite it, and log_layered_failure hands the code back for
 * the return. If the DIB cannot be made, the surface stays empty and the next present tries again.
 */
#include "layered/present_layered.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "bridge/dispatch.h"

namespace corvella::windows {
namespace {

// Null and this all-ones value both count as having no DC.
const HDC invalid_dc = reinterpret_cast<HDC>(~std::uintptr_t{0});

bool holds_dc(HDC dc) {
  return dc != nullptr && dc != invalid_dc;
}

// Makes the memory DC and the top-down DIB section of the frame's size; the surface stays empty
// when the DIB cannot be made (nothing is logged for that).
std::expected<void, HRESULT> make_layered_surface(LayeredSurface& surface, std::uint32_t width,
                                                  std::uint32_t height) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  // The negative height makes row 0 the top one, as in the caller's frame. At 32 bits a pixel the
  // rows need no padding, so one index serves both buffers.
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bitmap == reinterpret_cast<HBITMAP>(~std::uintptr_t{0})) {
    // Read before DeleteDC, which could change the thread's last error.
    const HRESULT code = hresult_from_last_error();
    if (holds_dc(dc)) DeleteDC(dc);
    return std::unexpected(code);
  }
  // The replaced object is kept because delete_bitmap_dc has to select it back: GDI does not
  // delete a bitmap properly while a DC still holds it.
  surface.old_object = SelectObject(dc, bitmap);
  surface.dc = dc;
  surface.bitmap = bitmap;
  surface.bits = static_cast<std::uint32_t*>(bits);
  surface.width = width;
  surface.height = height;
  surface.needs_whole = true;
  return {};
}

// Copies the rectangle's rows from the frame into the DIB, kept inside both (they have one size).
void copy_layered_rows(const LayeredSurface& surface, std::span<const std::uint32_t> frame,
                       const LayeredDirty& rect) {
  const std::int64_t frame_width = surface.width;
  // With x -5 and width 20 in a wider frame, columns 0 up to but not including 15 are copied. The
  // sums are 64-bit, so an x near the 32-bit limit does not wrap.
  const std::int64_t left = std::max<std::int64_t>(rect.x, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, frame_width);
  const std::int64_t top = std::max<std::int64_t>(rect.y, 0);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, surface.height);
  // Without this, a rectangle beside the frame would turn a negative width into a huge byte count
  // for memcpy.
  if (left >= right) return;
  for (std::int64_t row = top; row < bottom; ++row) {
    const auto at = static_cast<std::size_t>(row * frame_width + left);
    std::memcpy(surface.bits + at, frame.data() + at, static_cast<std::size_t>(right - left) * 4);
  }
}

std::string layered_position_text(std::optional<POINT> position) {
  if (!position) return "None";
  return fmt::format("Some(({}, {}))", position->x, position->y);
}

}  // namespace

HRESULT hresult_from_last_error() {
  const DWORD error = GetLastError();
  // Error 5 becomes 0x80070005, while 0x80004005 is negative as a signed number and is returned as
  // it stands.
  if (static_cast<std::int32_t>(error) <= 0) return static_cast<HRESULT>(error);
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

void delete_bitmap_dc(LayeredSurface& surface) {
  if (!holds_dc(surface.dc)) return;
  SelectObject(surface.dc, surface.old_object);
  DeleteObject(surface.bitmap);
  DeleteDC(surface.dc);
  const bool needs_whole = surface.needs_whole;
  surface = LayeredSurface{};
  surface.needs_whole = needs_whole;
}

HRESULT log_layered_failure(HRESULT code, HWND window, std::string_view step, std::uint32_t width,
                            std::uint32_t height, std::optional<POINT> position) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) rect = RECT{};
  const bool visible = IsWindowVisible(window) != FALSE;
  const std::string message = system_message_text(code);
  write_addin_log(fmt::format(
      "layered window: {} ({}, bitmap ({}, {}), to {}, window ({}, {}, {}, {}) visible {})",
      message, step, width, height, layered_position_text(position), rect.left, rect.top,
      rect.right - rect.left, rect.bottom - rect.top, visible));
  return code;
}

std::expected<std::uint64_t, HRESULT> present_layered(LayeredSurface& surface, HWND window,
                                                      std::span<const std::uint32_t> pixels,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::optional<LayeredDirty> dirty,
                                                      std::optional<POINT> position) {
  // The product is 64-bit because 65536 by 65536 would come out as 0 in 32 bits. A frame with too
  // few pixels ends the call before the surface or the window is touched, which keeps the copies
  // below inside the span.
  const std::uint64_t whole_count = std::uint64_t{width} * height;
  if (width == 0 || height == 0 || pixels.size() < whole_count) return 0;

  bool whole = true;
  if (surface.bits == nullptr || surface.width != width || surface.height != height) {
    delete_bitmap_dc(surface);
    if (auto made = make_layered_surface(surface, width, height); !made)
      return std::unexpected(made.error());
  } else if (!surface.needs_whole) {
    whole = false;
    // A clean surface is moved here because the dirty push below sends no position. A whole push
    // carries it in pptDst instead.
    if (position && !SetWindowPos(window, nullptr, position->x, position->y, 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
      return std::unexpected(log_layered_failure(hresult_from_last_error(), window, "moving", width,
                                                 height, position));
    }
    if (!dirty || dirty->width == 0 || dirty->height == 0) return 0;
  }

  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const SIZE size{static_cast<LONG>(width), static_cast<LONG>(height)};
  const POINT source{0, 0};
  UPDATELAYEREDWINDOWINFO info{};
  info.cbSize = sizeof(UPDATELAYEREDWINDOWINFO);
  // The structure stores the addresses of size, source, blend and later rect, so these locals must
  // live until the last update call.
  info.psize = &size;
  info.hdcSrc = surface.dc;
  info.pptSrc = &source;
  info.pblend = &blend;
  info.dwFlags = ULW_ALPHA;

  if (whole) {
    copy_layered_rows(surface, pixels, {0, 0, width, height});
    if (position) info.pptDst = &*position;
    surface.needs_whole = true;
    if (!UpdateLayeredWindowIndirect(window, &info)) {
      return std::unexpected(
          log_layered_failure(hresult_from_last_error(), window, "whole", width, height, position));
    }
    surface.needs_whole = false;
    return whole_count;
  }

  // A dirty push of the caller's rectangle; the window has been moved already.
  copy_layered_rows(surface, pixels, *dirty);
  const RECT rect{dirty->x, dirty->y, static_cast<LONG>(std::int64_t{dirty->x} + dirty->width),
                  static_cast<LONG>(std::int64_t{dirty->y} + dirty->height)};
  info.prcDirty = &rect;
  surface.needs_whole = true;
  if (UpdateLayeredWindowIndirect(window, &info)) {
    surface.needs_whole = false;
    return std::uint64_t{dirty->width} * dirty->height;
  }
  (void)GetLastError();  // the first refusal is dropped: the whole frame is tried at once
  // The earlier copy covered just the dirty rectangle. This one makes the DIB equal to the whole
  // frame before it is pushed without prcDirty.
  std::memcpy(surface.bits, pixels.data(), static_cast<std::size_t>(whole_count) * 4);
  info.prcDirty = nullptr;
  if (!UpdateLayeredWindowIndirect(window, &info)) {
    return std::unexpected(log_layered_failure(hresult_from_last_error(), window,
                                               "whole after a dirty one", width, height, position));
  }
  surface.needs_whole = false;
  return whole_count;
}

}  // namespace corvella::windows
