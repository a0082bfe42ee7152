#include "slide_chart/package_data_object.h"

#include <utility>
#include <vector>

#include <oleauto/com_object.h>
#include <oleauto/data_transfer.h>

#include "slide_chart/paste.h"

namespace corvella::windows {
namespace {

class ChartPackageDataObject final
    : public oleauto::ComObject<ChartPackageDataObject, IDataObject, IInspectable> {
 public:
  static constexpr bool agile = true;
  static constexpr bool weak_references = true;

  ChartPackageDataObject(std::vector<std::uint8_t> bytes, UINT format)
      : bytes_(std::move(bytes)), format_(format) {}

  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (medium == nullptr) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    if (!accepts(format)) return DV_E_FORMATETC;
    IStream* stream = SHCreateMemStream(bytes_.data(), static_cast<UINT>(bytes_.size()));
    if (stream == nullptr) return E_NOTIMPL;
    medium->tymed = TYMED_ISTREAM;
    medium->pstm = stream;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    return accepts(format) ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out != nullptr) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    // The same single entry for getting and for setting.
    FORMATETC only{static_cast<CLIPFORMAT>(format_), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    return SHCreateStdEnumFmtEtc(1, &only, out);
  }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  bool accepts(const FORMATETC* format) const {
    return format != nullptr && format->cfFormat == format_ &&
           format->dwAspect == DVASPECT_CONTENT && (format->tymed & TYMED_ISTREAM) != 0;
  }
  std::vector<std::uint8_t> bytes_;
  UINT format_;
};

}  // namespace

std::expected<oleauto::ComPtr<IDataObject>, std::string> make_chart_package_data_object(
    std::span<const std::uint8_t> package, UINT format) {
  // A memory stream's size is a 32-bit count: a package of 4 GiB or more would be offered cut
  // short, so it is refused here and the paste reports it.
  if (!chart_package_fits_stream(package.size()))
    return std::unexpected(std::string(package_too_large_text));
  auto object = ChartPackageDataObject::create(
      std::vector<std::uint8_t>(package.begin(), package.end()), format);
  return oleauto::ComPtr<IDataObject>(std::move(object));
}

}  // namespace corvella::windows
