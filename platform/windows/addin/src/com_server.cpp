// The class factory and the export bodies.
#include "addin/com_server.h"

#include "addin/addin.h"
#include "addin/com_entry.h"
#include "addin/ids.h"
#include "addin/pane_control.h"

namespace corvella::windows {
namespace {

bool is_served_class(const CLSID& clsid) {
  return clsid == addin_ids::CLSID_CorvellaAddin || clsid == addin_ids::CLSID_CorvellaPane;
}

}  // namespace

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  return com_entry("ClassFactory::CreateInstance", [&]() -> HRESULT {
    if (pUnkOuter != nullptr) {
      if (ppvObject != nullptr) *ppvObject = nullptr;
      return CLASS_E_NOAGGREGATION;
    }
    if (is_null_reference(&riid) || ppvObject == nullptr) return E_POINTER;
    // The creation reference is dropped when the smart pointer goes, so a failed query frees
    // the new object.
    if (clsid_ == addin_ids::CLSID_CorvellaPane) {
      return PaneControl::create()->QueryInterface(riid, ppvObject);
    }
    return Addin::create()->QueryInterface(riid, ppvObject);
  });
}

STDMETHODIMP ClassFactory::LockServer(BOOL) {
  return S_OK;
}

HRESULT dll_get_class_object(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (is_null_reference(&rclsid) || is_null_reference(&riid) || ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!is_served_class(rclsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return ClassFactory::create(rclsid)->QueryInterface(riid, ppv);
}

HRESULT dll_can_unload_now() {
  return S_FALSE;
}

}  // namespace corvella::windows
