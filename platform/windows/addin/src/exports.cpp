// The library's only two exported symbols.
#include "addin/com_entry.h"
#include "addin/com_server.h"

// Passes class requests to dll_get_class_object inside the fault guard, while the unload question
// goes straight to a function that always answers S_FALSE, keeping the library loaded.
extern "C" CORVELLA_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                         LPVOID* ppv) {
  return corvella::windows::com_entry("DllGetClassObject", [&] {
    return corvella::windows::dll_get_class_object(rclsid, riid, ppv);
  });
}

extern "C" CORVELLA_DLL_EXPORT HRESULT DllCanUnloadNow() {
  return corvella::windows::dll_can_unload_now();
}
