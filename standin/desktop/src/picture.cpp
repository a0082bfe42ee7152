// DIB sections and bitmap pictures kept in memory.
#include "desktop/picture.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// Keeps 32-bit bitmaps and the memory DCs that hold them, and wraps a bitmap as an automation
// picture. A bitmap handle is a plain pointer to this struct, so handles are checked against the
// set of live bitmaps before they are followed. CreateDIBSection adds to that set and DeleteObject
// takes away from it; memory DCs are bare numbers mapped to the bitmap selected into them. One
// mutex guards the set, the DC map and the DC counter, and a bitmap that a DC holds has to be
// selected out, or the DC deleted, before it can be freed.
struct HBITMAP__ {
  desktop::BitmapPixels pixels;
};

namespace {

std::mutex bitmaps_mutex;
// Filled by CreateDIBSection and emptied by DeleteObject; the stock bitmap is not in it.
std::unordered_set<HBITMAP> bitmaps;
// Memory DCs and the bitmap each holds.
std::unordered_map<HDC, HGDIOBJ> memory_dcs;
// DC handles are numbers that point at nothing: the first is 0x3DC0000, the next 0x3DC0010.
std::uintptr_t next_memory_dc = 0x3DC0000;

// What a memory DC holds before anything is selected into it.
HGDIOBJ stock_bitmap() {
  static HBITMAP__ one_by_one{desktop::BitmapPixels{1, 1, {0, 0, 0, 0}}};
  return &one_by_one;
}

// Compares the handle by value without following it, so a null or already deleted handle simply
// yields false.
bool is_bitmap(HBITMAP bitmap) {
  std::lock_guard lock(bitmaps_mutex);
  return bitmaps.contains(bitmap);
}

class BitmapPicture final : public oleauto::ComObject<BitmapPicture, IPictureDisp> {
 public:
  BitmapPicture(HBITMAP bitmap, bool owns) : bitmap_(bitmap), owns_(owns) {}
  ~BitmapPicture() {
    if (owns_) DeleteObject(bitmap_);
  }
  HBITMAP bitmap() const { return bitmap_; }

  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    // The first name alone is resolved, and the comparison is case-sensitive.
    if (names == nullptr || ids == nullptr || count == 0) return E_POINTER;
    std::u16string_view name = oleauto::zero_terminated(names[0]);
    if (name == u"Handle")
      ids[0] = 0;
    else if (name == u"Width")
      ids[0] = 4;
    else if (name == u"Height")
      ids[0] = 5;
    else
      return DISP_E_UNKNOWNNAME;
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    if (result == nullptr) return E_POINTER;
    // VariantInit does not free what the variant held, so the caller must pass one that owns
    // nothing.
    VariantInit(result);
    result->vt = VT_I4;
    if (member == 0) {
      result->lVal = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(bitmap_));
    } else if (member == 4) {
      result->lVal = bitmap_->pixels.width;
    } else if (member == 5) {
      // A negative height marks rows stored top-down; -600 is reported as 600.
      result->lVal = bitmap_->pixels.height < 0 ? -bitmap_->pixels.height : bitmap_->pixels.height;
    } else {
      result->vt = VT_EMPTY;
      return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
  }

 private:
  HBITMAP bitmap_;
  bool owns_;
};

}  // namespace

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, void*, DWORD) {
  // Cleared before the checks, so that a refused call leaves no stale pixel pointer behind.
  if (ppvBits != nullptr) *ppvBits = nullptr;
  if (pbmi == nullptr || usage != DIB_RGB_COLORS || pbmi->bmiHeader.biBitCount != 32 ||
      pbmi->bmiHeader.biCompression != BI_RGB || pbmi->bmiHeader.biWidth <= 0 ||
      pbmi->bmiHeader.biHeight == 0 || pbmi->bmiHeader.biWidth > 65536 ||
      pbmi->bmiHeader.biHeight > 65536 || pbmi->bmiHeader.biHeight < -65536) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* bitmap = new (std::nothrow) HBITMAP__;
  if (bitmap == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::int32_t width = pbmi->bmiHeader.biWidth;
  const std::int32_t height = pbmi->bmiHeader.biHeight;
  bitmap->pixels.width = width;
  bitmap->pixels.height = height;
  // Widened before multiplying, since 65536 * 65536 does not fit in 32 bits. A 3 by -2 bitmap gets
  // 3 * 2 * 4 = 24 zero bytes.
  bitmap->pixels.bgra.assign(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height < 0 ? -height : height) * 4,
      0);
  {
    std::lock_guard lock(bitmaps_mutex);
    bitmaps.insert(bitmap);
  }
  // Points into the bitmap's own buffer, which must therefore not be resized while the bitmap
  // lives.
  if (ppvBits != nullptr) *ppvBits = bitmap->pixels.bgra.data();
  return bitmap;
}

BOOL DeleteObject(HGDIOBJ ho) {
  if (desktop::detail::delete_drawing_object(ho)) return TRUE;
  auto* bitmap = static_cast<HBITMAP>(ho);
  {
    std::lock_guard lock(bitmaps_mutex);
    // A bitmap still selected into a memory DC is not freed, as on the platform.
    for (const auto& [dc, held] : memory_dcs) {
      if (held == ho) return FALSE;
    }
    // Taken out of the set before the memory is freed, so no lookup can find a dying bitmap; a
    // second delete of the handle returns FALSE.
    if (bitmaps.erase(bitmap) == 0) return FALSE;
  }
  delete bitmap;
  return TRUE;
}

HDC CreateCompatibleDC(HDC) {
  std::lock_guard lock(bitmaps_mutex);
  auto dc = reinterpret_cast<HDC>(next_memory_dc);
  next_memory_dc += 0x10;
  // Starting with the stock bitmap gives the first selection a previous object that can later be
  // selected back.
  memory_dcs[dc] = stock_bitmap();
  return dc;
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard lock(bitmaps_mutex);
  // Dropping the entry also ends the DC's hold on its bitmap, which DeleteObject may then free.
  if (memory_dcs.erase(hdc) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HRESULT OleCreatePictureIndirect(LPPICTDESC lpPictDesc, REFIID riid, BOOL fOwn, void** lplpvObj) {
  if (lplpvObj == nullptr) return E_POINTER;
  *lplpvObj = nullptr;
  if (lpPictDesc == nullptr || lpPictDesc->picType != PICTYPE_BITMAP ||
      !is_bitmap(lpPictDesc->bmp.hbitmap)) {
    return E_INVALIDARG;
  }
  auto picture = BitmapPicture::create(lpPictDesc->bmp.hbitmap, fOwn != FALSE);
  return picture->QueryInterface(riid, lplpvObj);
}

namespace desktop {

BitmapPixels bitmap_pixels(HBITMAP bitmap) {
  if (!is_bitmap(bitmap)) return {};
  return bitmap->pixels;
}

HBITMAP picture_bitmap(IDispatch* picture) {
  if (picture == nullptr) return nullptr;
  oleauto::ComPtr<IPictureDisp> disp;
  if (FAILED(picture->QueryInterface(IID_IPictureDisp, disp.put_void())) || !disp) return nullptr;
  return static_cast<BitmapPicture*>(disp.get())->bitmap();
}

std::size_t live_bitmap_count() {
  std::lock_guard lock(bitmaps_mutex);
  return bitmaps.size();
}

std::size_t live_memory_dc_count() {
  std::lock_guard lock(bitmaps_mutex);
  return memory_dcs.size();
}

namespace detail {

bool select_bitmap(HDC dc, HGDIOBJ bitmap, HGDIOBJ& previous) {
  std::lock_guard lock(bitmaps_mutex);
  auto held = memory_dcs.find(dc);
  if (held == memory_dcs.end()) return false;
  // The stock bitmap needs its own test because it is not in the live set. On refusal `previous`
  // is left untouched.
  if (bitmap != stock_bitmap() && !bitmaps.contains(static_cast<HBITMAP>(bitmap))) return false;
  previous = std::exchange(held->second, bitmap);
  return true;
}

bool read_dc_bitmap(HDC dc, const std::function<void(const BitmapPixels& pixels)>& read) {
  std::lock_guard lock(bitmaps_mutex);
  auto held = memory_dcs.find(dc);
  if (held == memory_dcs.end() || held->second == stock_bitmap()) return false;
  // The callback runs with the mutex held, which keeps the pixels alive; calling back into a
  // function that locks it would deadlock.
  read(static_cast<HBITMAP>(held->second)->pixels);
  return true;
}

}  // namespace detail

}  // namespace desktop
