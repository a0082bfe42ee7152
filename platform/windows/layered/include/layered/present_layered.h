// Puts a frame of premultiplied 32-bit pixels on a layered window (per-pixel alpha) through one
// DIB section kept per window: the `LayeredSurface`. The chart toolbar and the chart menu each
// keep one and present every frame with `present_layered`:
//
//   LayeredSurface surface;               // in the window's record; delete_bitmap_dc when dropped
//   auto shown = present_layered(surface, hwnd, pixels, width, height, dirty, position);
//   if (!shown) ... shown.error() is the HRESULT, already logged where the step says so
//
// The DIB is made once per frame size. A clean surface copies and pushes only the dirty
// rectangle, and a move without a content change is one SetWindowPos. `needs_whole` is set before
// every push and cleared only by a successful one, so after any failure the next present pushes
// the whole frame; a refused dirty push is retried whole at once.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include <desktop/layered.h>
#include <desktop/picture.h>
#include <desktop/win32.h>

namespace corvella::windows {

struct LayeredSurface {
  HDC dc = nullptr;  // memory DC compatible with the screen, holding `bitmap`
  HBITMAP bitmap = nullptr;
  HGDIOBJ old_object = nullptr;   // what selecting `bitmap` into `dc` replaced
  std::uint32_t* bits = nullptr;  // the DIB's pixels; null while the surface is empty
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool needs_whole = false;  // the next present pushes the whole frame
};

// The changed part of a frame, in frame pixels.
struct LayeredDirty {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The pixels pushed (0: nothing drawn), or the failure's HRESULT. `pixels` holds the frame's rows
// top-down, `width` pixels each with nothing between them.
std::expected<std::uint64_t, HRESULT> present_layered(LayeredSurface& surface, HWND window,
                                                      std::span<const std::uint32_t> pixels,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::optional<LayeredDirty> dirty,
                                                      std::optional<POINT> position);

// Writes "layered window: {message} ({step}, bitmap (w, h), to None|Some((x, y)), window (left,
// top, width, height) visible true|false)" to the add-in log and answers `code` unchanged.
HRESULT log_layered_failure(HRESULT code, HWND window, std::string_view step, std::uint32_t width,
                            std::uint32_t height, std::optional<POINT> position);

// Releases the surface's DC and DIB and empties it (`needs_whole` stays as it is); nothing for a
// surface without a DC.
void delete_bitmap_dc(LayeredSurface& surface);

// The failure of the call that just failed, from the thread's last error: a value that is 0 or
// negative as a signed number is the code itself, any other v is 0x80070000 | (v & 0xFFFF).
HRESULT hresult_from_last_error();

}  // namespace corvella::windows
