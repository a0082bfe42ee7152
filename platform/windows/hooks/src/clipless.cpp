#include "hooks/clipless.h"

#include <atomic>
#include <expected>
#include <string>

#include "base/addin_log.h"
#include "bridge/dispatch.h"
#include "clipboard/clipboard.h"
#include "desktop/clipboard.h"
#include "desktop/modules.h"
#include "hooks/detour.h"

namespace corvella::windows {
namespace {

std::atomic<bool> tried{false};
std::atomic<bool> clipless{false};
void* set_slot = nullptr;
void* get_slot = nullptr;

using SetClipboardFn = HRESULT(DETOUR_API*)(IDataObject*);
using GetClipboardFn = HRESULT(DETOUR_API*)(IDataObject**);

std::expected<void, std::string> attach_both() {
  // The system library's two entry points, as the loader has them.
  HMODULE ole32 = GetModuleHandleW(u"ole32.dll");
  if (ole32 == nullptr)
    return std::unexpected(system_message_text(HRESULT_FROM_WIN32(GetLastError())));
  void* set = reinterpret_cast<void*>(GetProcAddress(ole32, "OleSetClipboard"));
  if (set == nullptr) return std::unexpected(std::string("ole32 has no OleSetClipboard"));
  void* get = reinterpret_cast<void*>(GetProcAddress(ole32, "OleGetClipboard"));
  if (get == nullptr) return std::unexpected(std::string("ole32 has no OleGetClipboard"));
  if (auto in =
          detour_transaction(&set_slot, set, reinterpret_cast<void*>(ole_set_clipboard_detour));
      !in)
    return in;
  return detour_transaction(&get_slot, get, reinterpret_cast<void*>(ole_get_clipboard_detour));
}

}  // namespace

bool hook_clipboard() {
  if (tried.exchange(true)) return clipless.load();
  if (auto in = attach_both(); !in) {
    write_addin_log("clipless: not hooked, the clipboard is used: " + in.error());
    return false;
  }
  clipless.store(true);
  return true;
}

DETOUR_API HRESULT ole_set_clipboard_detour(IDataObject* data) {
  if (data != nullptr && clipless.load() && clipboard_capture_on()) {
    capture_clipboard_object(data);
    return S_OK;
  }
  return reinterpret_cast<SetClipboardFn>(set_slot)(data);
}

DETOUR_API HRESULT ole_get_clipboard_detour(IDataObject** data) {
  if (data != nullptr) {
    if (oleauto::ComPtr<IDataObject> substitute = pending_paste_clip()) {
      *data = substitute.detach();
      return S_OK;
    }
  }
  return reinterpret_cast<GetClipboardFn>(get_slot)(data);
}

}  // namespace corvella::windows
