// The memory stream and the format enumerator of the shell, as plain COM objects.
#include "oleauto/data_transfer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "oleauto/com_object.h"

namespace {

// Serves a growable byte buffer as an IStream and a list of FORMATETC entries as an
// IEnumFORMATETC. Both objects pair a vector they own with a position at_ that their calls read
// and advance. In the stream the position may lie past the end, and reading and writing allow for
// that; in the list it stays within the list. The two factory functions copy the caller's data,
// then detach the new object so that its reference passes to the caller.
class MemStream final : public oleauto::ComObject<MemStream, IStream> {
 public:
  explicit MemStream(std::vector<BYTE> bytes, std::size_t at = 0)
      : bytes_(std::move(bytes)), at_(at) {}

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    // A position past the end counts as nothing left, which keeps the subtraction from wrapping.
    // With 10 bytes, position 8 and cb 4, two bytes are copied and S_FALSE reports the short read.
    const std::size_t left = at_ < bytes_.size() ? bytes_.size() - at_ : 0;
    const std::size_t n = std::min<std::size_t>(cb, left);
    if (n > 0) std::memcpy(pv, bytes_.data() + at_, n);
    at_ += n;
    if (pcbRead != nullptr) *pcbRead = static_cast<ULONG>(n);
    return n < cb ? S_FALSE : S_OK;
  }
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    // After a seek past the end, resize fills the gap with zeros: 4 bytes, position 6 and 2
    // written give 8 bytes, with 4 and 5 zero.
    if (at_ + cb > bytes_.size()) bytes_.resize(at_ + cb);
    if (cb > 0) std::memcpy(bytes_.data() + at_, pv, cb);
    at_ += cb;
    if (pcbWritten != nullptr) *pcbWritten = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    long long base = 0;
    if (origin == STREAM_SEEK_CUR) {
      base = static_cast<long long>(at_);
    } else if (origin == STREAM_SEEK_END) {
      base = static_cast<long long>(bytes_.size());
    } else if (origin != STREAM_SEEK_SET) {
      return STG_E_INVALIDFUNCTION;
    }
    const long long to = base + move.QuadPart;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    at_ = static_cast<std::size_t>(to);
    if (position != nullptr) position->QuadPart = static_cast<ULONGLONG>(at_);
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    // The position stays put, so shrinking can leave it past the end.
    bytes_.resize(static_cast<std::size_t>(size.QuadPart));
    return S_OK;
  }
  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                      ULARGE_INTEGER* written) override {
    if (target == nullptr) return STG_E_INVALIDPOINTER;
    const std::size_t left = at_ < bytes_.size() ? bytes_.size() - at_ : 0;
    // A cb larger than the rest means copy up to the end.
    const auto n = static_cast<ULONG>(std::min<ULONGLONG>(cb.QuadPart, left));
    ULONG done = 0;
    HRESULT hr = target->Write(bytes_.data() + at_, n, &done);
    at_ += n;
    if (read != nullptr) read->QuadPart = n;
    if (written != nullptr) written->QuadPart = done;
    return hr;
  }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  STDMETHODIMP Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = 2;  // STGTY_STREAM
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  STDMETHODIMP Clone(IStream** out) override {
    if (out == nullptr) return STG_E_INVALIDPOINTER;
    *out = MemStream::create(bytes_, at_).detach();
    return S_OK;
  }

 private:
  std::vector<BYTE> bytes_;
  std::size_t at_ = 0;
};

class FormatList final : public oleauto::ComObject<FormatList, IEnumFORMATETC> {
 public:
  FormatList(std::vector<FORMATETC> formats, std::size_t at)
      : formats_(std::move(formats)), at_(at) {}

  STDMETHODIMP Next(ULONG celt, FORMATETC* out, ULONG* fetched) override {
    // Without fetched a caller could not tell how many of several entries were filled, so it may
    // be null only for a celt of 0 or 1.
    if (out == nullptr || (celt > 1 && fetched == nullptr)) return E_POINTER;
    ULONG n = 0;
    while (n < celt && at_ < formats_.size())
      out[n++] = formats_[at_++];
    if (fetched != nullptr) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    // Cannot wrap, as Next and Skip stop at the list's end and clones copy a position within it.
    const std::size_t left = formats_.size() - at_;
    at_ += std::min<std::size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    at_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumFORMATETC** out) override {
    if (out == nullptr) return E_POINTER;
    *out = FormatList::create(formats_, at_).detach();
    return S_OK;
  }

 private:
  std::vector<FORMATETC> formats_;
  std::size_t at_ = 0;
};

}  // namespace

IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit) {
  std::vector<BYTE> bytes;
  // A null pInit gives an empty stream, whatever cbInit says.
  if (pInit != nullptr) bytes.assign(pInit, pInit + cbInit);
  return MemStream::create(std::move(bytes)).detach();
}

HRESULT SHCreateStdEnumFmtEtc(UINT cfmt, const FORMATETC* afmt, IEnumFORMATETC** ppenumFormatEtc) {
  if (ppenumFormatEtc == nullptr) return E_INVALIDARG;
  *ppenumFormatEtc = nullptr;
  if (cfmt > 0 && afmt == nullptr) return E_INVALIDARG;
  std::vector<FORMATETC> formats(afmt, afmt + cfmt);
  // The copied entries must not keep pointers to the caller's device data, which may be gone
  // before the enumerator is.
  for (auto& f : formats)
    f.ptd = nullptr;
  *ppenumFormatEtc = FormatList::create(std::move(formats), 0).detach();
  return S_OK;
}
