// OLE's view of the clipboard: a data object put on it format by format, and a data object over
// whatever it holds. The program's own Copy and Paste go through these two calls.
#include <cstring>
#include <vector>

#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "desktop/shell.h"
#include "oleauto/com_object.h"
#include "oleauto/data_transfer.h"
#include "patch/detours.h"

namespace {

// Carries data between OLE data objects and the clipboard by copying bytes. OleSetClipboard asks
// the object for each format it lists, copies the bytes and places them as global memory, keeping
// no reference to the object. OleGetClipboard gives out a new object that reads the clipboard anew
// on each request. Both public functions go through the hook table, where their real bodies are
// registered during static initialization.
std::vector<BYTE> block_bytes(HGLOBAL block) {
  std::vector<BYTE> bytes;
  const SIZE_T size = GlobalSize(block);
  if (size == 0) return bytes;
  const auto* at = static_cast<const BYTE*>(GlobalLock(block));
  if (at == nullptr) return bytes;
  bytes.assign(at, at + size);
  GlobalUnlock(block);
  return bytes;
}

// Rewinds first, since the giver may have left the position at the end of what it wrote. A read
// that fails part way ends the copy with the bytes gathered so far.
std::vector<BYTE> stream_bytes(IStream* stream) {
  std::vector<BYTE> bytes;
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return bytes;
  BYTE buffer[16384];
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(buffer, sizeof buffer, &read)) || read == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

// The block belongs to the caller, who must free it or pass it on. Empty input gives a block of
// size 0 that is never locked.
HGLOBAL new_block(const std::vector<BYTE>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block == nullptr) return nullptr;
  if (!bytes.empty()) {
    void* at = GlobalLock(block);
    if (at == nullptr) {
      GlobalFree(block);
      return nullptr;
    }
    std::memcpy(at, bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  return block;
}

// The clipboard's formats as OLE offers them: content, in global memory or a stream.
class ClipboardObject final : public oleauto::ComObject<ClipboardObject, IDataObject> {
 public:
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    // Asking for either of the two media is enough; other bits in the request are ignored.
    if ((format->tymed & (TYMED_HGLOBAL | TYMED_ISTREAM)) == 0) return DV_E_TYMED;
    if (!OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
    HANDLE block = GetClipboardData(format->cfFormat);
    std::vector<BYTE> bytes;
    // The handle belongs to the clipboard, so its bytes are copied before the clipboard is closed.
    // A missing format is reported only after the close, so that path doesn't leave it open.
    if (block != nullptr) bytes = block_bytes(block);
    CloseClipboard();
    if (block == nullptr) return DV_E_FORMATETC;
    // Global memory where both are asked for: the clipboard holds its formats so.
    return desktop::medium_of_bytes(bytes.data(), bytes.size(),
                                    (format->tymed & TYMED_HGLOBAL) ? TYMED_HGLOBAL : TYMED_ISTREAM,
                                    medium);
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  // Only the format's number decides; the medium asked for is not looked at.
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_INVALIDARG;
    return IsClipboardFormatAvailable(format->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out != nullptr) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    std::vector<UINT> formats;
    // Otherwise the list stays empty, and the call below answers with E_INVALIDARG for a null out
    // or E_NOTIMPL for another direction.
    if (out != nullptr && direction == DATADIR_GET) {  // the clipboard is read for an answer only
      for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f))
        formats.push_back(f);
    }
    return desktop::enum_offered_formats(direction, formats.data(), formats.size(), out);
  }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA** out) override {
    if (out != nullptr) *out = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }
};

// The bytes an object gives for one format, or nothing.
bool offered_bytes(IDataObject* object, FORMATETC format, std::vector<BYTE>& bytes) {
  STGMEDIUM medium{};
  // Works on its own copy of the format. Media this code can't read are masked out, and when none
  // remains both readable ones are asked for anyway, leaving the refusal to the object.
  format.tymed &= TYMED_HGLOBAL | TYMED_ISTREAM;
  if (format.tymed == 0) format.tymed = TYMED_HGLOBAL | TYMED_ISTREAM;
  if (FAILED(object->GetData(&format, &medium))) return false;
  bool read = true;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
    bytes = block_bytes(medium.hGlobal);
  } else if (medium.tymed == TYMED_ISTREAM && medium.pstm != nullptr) {
    bytes = stream_bytes(medium.pstm);
  } else {
    read = false;
  }
  // The receiver of a medium must release it, also when its kind wasn't usable; the bytes have
  // been copied by then.
  ReleaseStgMedium(&medium);
  return read;
}

}  // namespace

// A tymed other than TYMED_HGLOBAL gives a stream. The caller owns what the medium then holds, and
// on failure the medium is left as it was. Only the kind and the handle are set, so the caller
// clears the rest beforehand.
HRESULT desktop::medium_of_bytes(const BYTE* bytes, SIZE_T size, DWORD tymed, STGMEDIUM* medium) {
  if (tymed == TYMED_HGLOBAL) {
    HGLOBAL block = new_block(std::vector<BYTE>(bytes, bytes + size));
    if (block == nullptr) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    return S_OK;
  }
  IStream* stream = SHCreateMemStream(bytes, static_cast<UINT>(size));
  if (stream == nullptr) return E_OUTOFMEMORY;
  medium->tymed = TYMED_ISTREAM;
  medium->pstm = stream;
  return S_OK;
}

HRESULT desktop::enum_offered_formats(DWORD direction, const UINT* formats, std::size_t count,
                                      IEnumFORMATETC** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (direction != DATADIR_GET) return E_NOTIMPL;
  std::vector<FORMATETC> list;
  list.reserve(count);
  // Offers each format in the order given, as whole content (index -1) with no target device, in
  // either medium.
  for (std::size_t i = 0; i < count; ++i)
    list.push_back(FORMATETC{static_cast<CLIPFORMAT>(formats[i]), nullptr, DVASPECT_CONTENT, -1,
                             TYMED_HGLOBAL | TYMED_ISTREAM});
  return SHCreateStdEnumFmtEtc(static_cast<UINT>(list.size()), list.data(), out);
}

// The handles are not looked at: the simulation idles for the given time, and the answer is always
// a timeout.
DWORD MsgWaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD dwMilliseconds, DWORD) {
  desktop::sim().idle(dwMilliseconds);
  return WAIT_TIMEOUT;
}

namespace {

// Declared ahead so that the registration below can take their addresses.
DETOUR_API HRESULT ole_set_clipboard_real(IDataObject* pDataObj);
DETOUR_API HRESULT ole_get_clipboard_real(IDataObject** ppDataObj);

// The two are hookable: a committed detour runs in their place and reaches these bodies through
// its slot.
const bool hookable = [] {
  patch::register_hookable(reinterpret_cast<const void*>(&OleSetClipboard),
                           reinterpret_cast<void*>(&ole_set_clipboard_real));
  patch::register_hookable(reinterpret_cast<const void*>(&OleGetClipboard),
                           reinterpret_cast<void*>(&ole_get_clipboard_real));
  return true;
}();

}  // namespace

// The function's own address is the key, the same one it was registered under; the two must match
// for the call to find its body.
HRESULT OleSetClipboard(IDataObject* pDataObj) {
  return patch::call_hooked<HRESULT, IDataObject*>(reinterpret_cast<const void*>(&OleSetClipboard),
                                                   pDataObj);
}

HRESULT OleGetClipboard(IDataObject** ppDataObj) {
  return patch::call_hooked<HRESULT, IDataObject**>(reinterpret_cast<const void*>(&OleGetClipboard),
                                                    ppDataObj);
}

namespace {

DETOUR_API HRESULT ole_set_clipboard_real(IDataObject* pDataObj) {
  // The formats are read before the clipboard is opened: the object may be the program's own
  // and call back into the clipboard while it renders.
  std::vector<std::pair<CLIPFORMAT, std::vector<BYTE>>> formats;
  if (pDataObj != nullptr) {
    oleauto::ComPtr<IEnumFORMATETC> list;
    // Failing here leaves the clipboard's earlier content in place, since it hasn't been opened
    // yet.
    if (FAILED(pDataObj->EnumFormatEtc(DATADIR_GET, list.put())) || !list) return E_FAIL;
    FORMATETC format{};
    ULONG fetched = 0;
    while (list->Next(1, &format, &fetched) == S_OK && fetched == 1) {
      std::vector<BYTE> bytes;
      // A format the object lists but fails to deliver is left out without failing the call.
      if (offered_bytes(pDataObj, format, bytes)) formats.emplace_back(format.cfFormat, bytes);
    }
  }
  if (!OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
  // With a null object the list is empty, so the call just clears the clipboard.
  if (!EmptyClipboard()) {
    CloseClipboard();
    return CLIPBRD_E_CANT_EMPTY;
  }
  HRESULT result = S_OK;
  for (const auto& [format, bytes] : formats) {
    HGLOBAL block = new_block(bytes);
    // Once SetClipboardData succeeds the clipboard owns the block; only a refused block is still
    // ours to free. The loop goes on after a refusal, so the other formats are still placed while
    // the result reports the failure.
    if (block == nullptr || SetClipboardData(format, block) == nullptr) {
      if (block != nullptr) GlobalFree(block);
      result = CLIPBRD_E_CANT_SET;
    }
  }
  CloseClipboard();
  return result;
}

// The clipboard isn't opened here, so this succeeds even when it is empty. Detaching passes the
// new object's reference to the caller, who must release it.
DETOUR_API HRESULT ole_get_clipboard_real(IDataObject** ppDataObj) {
  (void)hookable;
  if (ppDataObj == nullptr) return E_INVALIDARG;
  *ppDataObj = ClipboardObject::create().detach();
  return S_OK;
}

}  // namespace
