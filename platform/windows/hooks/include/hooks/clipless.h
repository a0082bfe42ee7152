// Clipboard redirection ("clipless"): hooks on the system's OleSetClipboard and OleGetClipboard
// through which the chart code hands the presentation program a data object to paste, and takes
// the data object it copies, without touching the user's clipboard. The per-thread slots they
// read are the clipboard library's (`set_pending_paste_clip`, `set_clipboard_capture`).
#pragma once

#include <oleauto/oleauto.h>
#include <patch/detours.h>

namespace corvella::windows {

// Tried once per process; true when both hooks are in (then the chart code uses the slots).
// A failure is logged "clipless: not hooked, the clipboard is used: " + why.
bool hook_clipboard();

DETOUR_API HRESULT ole_set_clipboard_detour(IDataObject* data);
DETOUR_API HRESULT ole_get_clipboard_detour(IDataObject** data);

}  // namespace corvella::windows
