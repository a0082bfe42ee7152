// The thread's error-information slot and the error-information objects.
#include "oleauto/error_info.h"

#include "oleauto/bstr.h"
#include "oleauto/com_object.h"

namespace oleauto {
namespace {

// Holds one error object per thread and supplies the objects that go into that slot. ErrorInfo is
// filled through ICreateErrorInfo and read through IErrorInfo; RestrictedErrorInfo gets its fields
// at construction and is read through IErrorInfo or IRestrictedErrorInfo. The slot stores an
// IErrorInfo, so the restricted calls query from one interface to the other. A successful fetch
// empties the slot, so an error is delivered once and must be fetched on the thread that set it.
thread_local ComPtr<IErrorInfo> slot;

// Hands the caller a new BSTR to free; empty text gives an empty string, not null.
HRESULT out_text(const std::u16string& text, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = alloc_bstr(std::u16string_view(text));
  return S_OK;
}

// An object made by CreateErrorInfo starts with a null GUID, empty texts and help context 0 until
// setters run.
class ErrorInfo final : public ComObject<ErrorInfo, IErrorInfo, ICreateErrorInfo> {
 public:
  static constexpr bool agile = true;

  STDMETHODIMP GetGUID(GUID* pGUID) override {
    if (pGUID == nullptr) return E_POINTER;
    *pGUID = guid_;
    return S_OK;
  }
  STDMETHODIMP GetSource(BSTR* out) override { return out_text(source_, out); }
  STDMETHODIMP GetDescription(BSTR* out) override { return out_text(description_, out); }
  STDMETHODIMP GetHelpFile(BSTR* out) override { return out_text(help_file_, out); }
  STDMETHODIMP GetHelpContext(DWORD* out) override {
    if (out == nullptr) return E_POINTER;
    *out = help_context_;
    return S_OK;
  }
  STDMETHODIMP SetGUID(REFGUID rguid) override {
    guid_ = rguid;
    return S_OK;
  }
  STDMETHODIMP SetSource(LPOLESTR text) override {
    // Assigning copies the text, so the caller may free its buffer after the call. Text ends at
    // the first zero character.
    source_ = zero_terminated(text);
    return S_OK;
  }
  STDMETHODIMP SetDescription(LPOLESTR text) override {
    description_ = zero_terminated(text);
    return S_OK;
  }
  STDMETHODIMP SetHelpFile(LPOLESTR text) override {
    help_file_ = zero_terminated(text);
    return S_OK;
  }
  STDMETHODIMP SetHelpContext(DWORD value) override {
    help_context_ = value;
    return S_OK;
  }

 private:
  GUID guid_{};
  std::u16string source_, description_, help_file_;
  DWORD help_context_ = 0;
};

// No GUID, source or help file is carried, so those getters answer GUID_NULL or empty strings. The
// description is kept as UTF-8 and converted on each call.
class RestrictedErrorInfo final
    : public ComObject<RestrictedErrorInfo, IErrorInfo, IRestrictedErrorInfo> {
 public:
  static constexpr bool agile = true;
  explicit RestrictedErrorInfo(const RestrictedErrorFields& fields) : fields_(fields) {}

  STDMETHODIMP GetGUID(GUID* pGUID) override {
    if (pGUID == nullptr) return E_POINTER;
    *pGUID = GUID_NULL;
    return S_OK;
  }
  STDMETHODIMP GetSource(BSTR* out) override { return out_text(u"", out); }
  STDMETHODIMP GetDescription(BSTR* out) override {
    return out_text(to_utf16(fields_.description), out);
  }
  STDMETHODIMP GetHelpFile(BSTR* out) override { return out_text(u"", out); }
  STDMETHODIMP GetHelpContext(DWORD* out) override {
    if (out == nullptr) return E_POINTER;
    *out = 0;
    return S_OK;
  }
  STDMETHODIMP GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restrictedDescription,
                               BSTR* capabilitySid) override {
    // Tests the four pointers before any string is allocated, so E_POINTER leaves nothing for the
    // caller to free.
    if (description == nullptr || error == nullptr || restrictedDescription == nullptr ||
        capabilitySid == nullptr) {
      return E_POINTER;
    }
    *description = alloc_bstr(fields_.description);
    *error = fields_.error;
    *restrictedDescription = alloc_bstr(fields_.restricted_description);
    *capabilitySid = alloc_bstr(fields_.capability_sid);
    return S_OK;
  }
  STDMETHODIMP GetReference(BSTR* reference) override {
    if (reference == nullptr) return E_POINTER;
    *reference = alloc_bstr(fields_.reference);
    return S_OK;
  }

 private:
  RestrictedErrorFields fields_;
};

}  // namespace

ComPtr<IErrorInfo> make_error_info(const ErrorInfoFields& fields) {
  auto info = ErrorInfo::create();
  info->SetGUID(fields.guid);
  // The setters take non-const pointers to zero-terminated text, hence named strings and data(). A
  // zero character inside a field cuts the text there.
  std::u16string description = to_utf16(fields.description);
  std::u16string source = to_utf16(fields.source);
  std::u16string help_file = to_utf16(fields.help_file);
  info->SetDescription(description.data());
  info->SetSource(source.data());
  info->SetHelpFile(help_file.data());
  info->SetHelpContext(fields.help_context);
  return info.as<IErrorInfo>();
}

void set_error_info(std::string_view description, std::string_view source) {
  ErrorInfoFields fields;
  fields.description = std::string(description);
  fields.source = std::string(source);
  slot = make_error_info(fields);
}

void clear_error_info() {
  slot.reset();
}

ComPtr<IErrorInfo> make_restricted_error_info(const RestrictedErrorFields& fields) {
  return RestrictedErrorInfo::create(fields).as<IErrorInfo>();
}

std::string error_description(IErrorInfo* info) {
  if (info == nullptr) return {};
  Bstr text;
  // A null object and a failing getter both come out as an empty string.
  if (FAILED(info->GetDescription(text.put()))) return {};
  return text.utf8();
}

}  // namespace oleauto

HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  (void)dwReserved;
  *pperrinfo = oleauto::slot.detach();
  // detach has already emptied the slot, so a second call without a new error returns S_FALSE and
  // null.
  return *pperrinfo ? S_OK : S_FALSE;
}

HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  (void)dwReserved;
  oleauto::slot = oleauto::ComPtr<IErrorInfo>(perrinfo);
  return S_OK;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  *pperrinfo = oleauto::ErrorInfo::create().as<ICreateErrorInfo>().detach();
  return S_OK;
}

HRESULT GetRestrictedErrorInfo(IRestrictedErrorInfo** ppRestrictedErrorInfo) {
  if (ppRestrictedErrorInfo == nullptr) return E_INVALIDARG;
  *ppRestrictedErrorInfo = nullptr;
  auto restricted = oleauto::slot.as<IRestrictedErrorInfo>();
  // An error without the restricted interface stays in the slot, where GetErrorInfo can still
  // fetch it.
  if (!restricted) return S_FALSE;
  oleauto::slot.reset();
  *ppRestrictedErrorInfo = restricted.detach();
  return S_OK;
}

HRESULT SetRestrictedErrorInfo(IRestrictedErrorInfo* pRestrictedErrorInfo) {
  if (pRestrictedErrorInfo == nullptr) {
    oleauto::slot.reset();
    return S_OK;
  }
  oleauto::ComPtr<IErrorInfo> info;
  // The slot changes only after the query succeeds, so a refused object leaves the earlier error
  // in place.
  HRESULT hr = pRestrictedErrorInfo->QueryInterface(IID_IErrorInfo, info.put_void());
  if (FAILED(hr)) return hr;
  oleauto::slot = info;
  return S_OK;
}
