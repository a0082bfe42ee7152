// A minimal in-process add-in for the loader tests. It answers the program the way an add-in
// does (class factory, IDTExtensibility2, COMAddIn.Object, application events) and notes what
// happened, one line each, in LOCALAPPDATA/test-addin.log.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "oleauto/oleauto.h"

namespace {

using oleauto::ComPtr;

constexpr CLSID addin_clsid = oleauto::guid("6FDCE58B-7FBF-4782-B933-566A1EE429F3");

void note(const std::string& line) {
  const char* folder = std::getenv("LOCALAPPDATA");
  if (folder == nullptr) return;
  std::string path = std::string(folder) + "/test-addin.log";
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

HRESULT invoke(IDispatch* object, const char16_t* name, WORD flags, VARIANT* arg, VARIANT* out) {
  std::u16string copy(name);
  LPOLESTR names[1] = {copy.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  if (arg) {
    params.rgvarg = arg;
    params.cArgs = 1;
  }
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out, nullptr, nullptr);
}

template <class Derived, class Interface>
class NoMembers : public oleauto::ComObject<Derived, Interface> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
};

#define EVENT1(name)                       \
  STDMETHODIMP name(IDispatch*) override { \
    return S_OK;                           \
  }
#define EVENT2(name, second)                       \
  STDMETHODIMP name(IDispatch*, second) override { \
    return S_OK;                                   \
  }

class Events final : public NoMembers<Events, EApplication> {
 public:
  static constexpr bool agile = true;
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    std::string line = "event " + std::to_string(id);
    if (params && params->cArgs > 0) {
      line += " arg " + oleauto::vartype_name(params->rgvarg[params->cArgs - 1].vt);
    }
    note(line);
    return S_OK;
  }
  // clang-format off
  EVENT1(WindowSelectionChange)
  EVENT2(WindowBeforeRightClick, VARIANT_BOOL*)
  EVENT2(WindowBeforeDoubleClick, VARIANT_BOOL*)
  EVENT1(PresentationClose)
  EVENT1(PresentationSave)
  EVENT1(PresentationOpen)
  EVENT1(NewPresentation)
  EVENT1(PresentationNewSlide)
  EVENT2(WindowActivate, IDispatch*)
  EVENT2(WindowDeactivate, IDispatch*)
  EVENT1(SlideShowBegin)
  EVENT1(SlideShowNextBuild)
  EVENT1(SlideShowNextSlide)
  EVENT1(SlideShowEnd)
  EVENT1(PresentationPrint)
  EVENT1(SlideSelectionChanged)
  EVENT1(ColorSchemeChanged)
  EVENT2(PresentationBeforeSave, VARIANT_BOOL*)
  EVENT2(SlideShowNextClick, IDispatch*)
  EVENT1(AfterNewPresentation)
  EVENT1(AfterPresentationOpen)
  EVENT2(PresentationSync, LONG)
  EVENT1(SlideShowOnNext)
  EVENT1(SlideShowOnPrevious)
  EVENT2(PresentationBeforeClose, VARIANT_BOOL*)
  EVENT1(ProtectedViewWindowOpen)
  EVENT2(ProtectedViewWindowBeforeEdit, VARIANT_BOOL*)
  STDMETHODIMP ProtectedViewWindowBeforeClose(IDispatch*, LONG, VARIANT_BOOL*) override { return S_OK; }
  EVENT1(ProtectedViewWindowActivate)
  EVENT1(ProtectedViewWindowDeactivate)
  EVENT1(PresentationCloseFinal)
  STDMETHODIMP AfterDragDropOnSlide(IDispatch*, FLOAT, FLOAT) override { return S_OK; }
  EVENT1(AfterShapeSizeChange)
  // clang-format on
};

class Addin final : public NoMembers<Addin, IDTExtensibility2> {
 public:
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  STDMETHODIMP OnConnection(IDispatch* application, ext_ConnectMode mode, IDispatch* instance,
                            SAFEARRAY**) override {
    note("connect mode=" + std::to_string(mode) + " app=" + (application ? "true" : "false"));
    app_ = ComPtr<IDispatch>(application);
    if (application) {
      oleauto::Variant presentation, name;
      if (SUCCEEDED(invoke(application, u"activepresentation",
                           DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, presentation.get())) &&
          SUCCEEDED(invoke(presentation->pdispVal, u"Name", DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                           nullptr, name.get()))) {
        note("presentation " + oleauto::to_utf8(name->bstrVal));
      }
      auto container = app_.as<IConnectionPointContainer>();
      if (container && SUCCEEDED(container->FindConnectionPoint(IID_EApplication, point_.put())) &&
          SUCCEEDED(point_->Advise(Events::create().as<IUnknown>().get(), &cookie_))) {
        note("advised cookie=" + std::to_string(cookie_));
      }
    }
    if (instance) {
      oleauto::Variant self = oleauto::Variant::dispatch(static_cast<IDispatch*>(this));
      HRESULT hr = invoke(instance, u"Object", DISPATCH_PROPERTYPUT, self.get(), nullptr);
      note("object set hr=" + oleauto::hresult_hex(hr));
    }
    return S_OK;
  }
  STDMETHODIMP OnDisconnection(ext_DisconnectMode mode, SAFEARRAY**) override {
    note("disconnect mode=" + std::to_string(mode));
    if (point_) point_->Unadvise(cookie_);
    point_.reset();
    app_.reset();
    return S_OK;
  }
  STDMETHODIMP OnAddInsUpdate(SAFEARRAY**) override { return S_OK; }
  STDMETHODIMP OnStartupComplete(SAFEARRAY**) override {
    note("startup complete");
    return S_OK;
  }
  STDMETHODIMP OnBeginShutdown(SAFEARRAY**) override {
    note("begin shutdown");
    return S_OK;
  }

 private:
  ComPtr<IDispatch> app_;
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

class Factory final : public oleauto::ComObject<Factory, IClassFactory> {
 public:
  static constexpr bool agile = true;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return Addin::create()->QueryInterface(riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" CORVELLA_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                         LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != addin_clsid) return CLASS_E_CLASSNOTAVAILABLE;
  return Factory::create()->QueryInterface(riid, ppv);
}

extern "C" CORVELLA_DLL_EXPORT HRESULT DllCanUnloadNow() {
  return S_FALSE;
}
