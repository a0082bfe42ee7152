// Bitmaps and OLE pictures: `CreateDIBSection` makes a 32-bit DIB whose pixels the caller
// writes through the answered pointer, and `OleCreatePictureIndirect` wraps such a bitmap in an
// `IPictureDisp` that owns it when asked to. The stand-in keeps the DIB's pixels in memory
// (blue, green, red, alpha bytes, rows top to bottom as the DIB was described) so that the
// receiving side can read what was drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "desktop/gdi.h"
#include "oleauto/oleauto.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;
using HPALETTE = void*;

// 32-bit BI_RGB DIBs of positive width and non-zero height only; any other description fails
// with ERROR_INVALID_PARAMETER as the last error. `ppvBits` gets the zeroed pixel memory.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                         void* hSection, DWORD offset);
// Frees a bitmap made here; FALSE for anything else.
BOOL DeleteObject(HGDIOBJ ho);

// A memory device context: it holds one bitmap, a stock 1 × 1 one when made. SelectObject with
// a DIB section made here selects it and answers the bitmap it replaced; DeleteDC frees the
// context (not its bitmap). Any DC handle, or null, may stand for the screen it is compatible
// with.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);

inline constexpr UINT PICTYPE_BITMAP = 1;

struct PICTDESC {
  UINT cbSizeofstruct;
  UINT picType;
  struct {
    HBITMAP hbitmap;
    HPALETTE hpal;
  } bmp;
};
using LPPICTDESC = PICTDESC*;

// The picture's automation interface (a dispinterface: `Handle` 0, `Width` 4, `Height` 5).
struct IPictureDisp : IDispatch {
  static constexpr IID iid = oleauto::guid("7BF80981-BF32-101A-8BBB-00AA00300CAB");
  using base_interface = IDispatch;
};
inline constexpr IID IID_IPictureDisp = IPictureDisp::iid;

// A picture of a bitmap (PICTYPE_BITMAP only; else E_INVALIDARG). With fOwn the picture frees
// the bitmap on its last release.
HRESULT OleCreatePictureIndirect(LPPICTDESC lpPictDesc, REFIID riid, BOOL fOwn, void** lplpvObj);

namespace desktop {

// What a bitmap made by CreateDIBSection holds.
struct BitmapPixels {
  std::int32_t width = 0;
  std::int32_t height = 0;  // as described: negative for a top-down DIB
  std::vector<std::uint8_t> bgra;
};

// The bitmap's description and pixels; empty for a handle that is no such bitmap.
BitmapPixels bitmap_pixels(HBITMAP bitmap);
// The bitmap a picture made by OleCreatePictureIndirect shows; null for any other object.
HBITMAP picture_bitmap(IDispatch* picture);
// Bitmaps alive (for leak checks).
std::size_t live_bitmap_count();
// Memory device contexts alive (for leak checks).
std::size_t live_memory_dc_count();

namespace detail {
// Selects a bitmap made here (or the stock one) into a memory DC: true with the one replaced in
// `previous`; false when either handle is not of that kind.
bool select_bitmap(HDC dc, HGDIOBJ bitmap, HGDIOBJ& previous);
// Runs `read` on the DIB selected into the memory DC, under the bitmaps' lock; false when the
// handle is no memory DC or holds no DIB section.
bool read_dc_bitmap(HDC dc, const std::function<void(const BitmapPixels& pixels)>& read);
}  // namespace detail

}  // namespace desktop
