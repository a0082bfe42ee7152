// The in-process server: the class factory for the add-in's two classes and the bodies of the
// library's two exports. The exports themselves (in exports.cpp, built into the shared library
// only) wrap these in the add-in's fault guard.
#pragma once

#include <oleauto/oleauto.h>

namespace corvella::windows {

class ClassFactory final : public oleauto::ComObject<ClassFactory, IInspectable, IClassFactory> {
 public:
  static constexpr bool agile = true;
  static constexpr bool weak_references = true;

  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
  STDMETHODIMP LockServer(BOOL fLock) override;

  const CLSID& clsid() const { return clsid_; }

 private:
  friend class oleauto::ComObject<ClassFactory, IInspectable, IClassFactory>;
  explicit ClassFactory(const CLSID& clsid) : clsid_(clsid) {}

  CLSID clsid_{};
};

// A new class factory for either of the add-in's CLSIDs, asked for riid.
HRESULT dll_get_class_object(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
// Always S_FALSE: the library stays loaded for the life of the process.
HRESULT dll_can_unload_now();

}  // namespace corvella::windows
