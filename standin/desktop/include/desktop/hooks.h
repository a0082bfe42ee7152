// Thread hooks, window-event hooks and the message box, under their Win32 names.
//
// Thread hooks (SetWindowsHookExW with a thread id of the calling thread and no module) run on
// that thread when its message loop removes a message from its queue (GetMessageW, PeekMessageW
// with PM_REMOVE, SimDesktop::pump), newest hook first, each passing on with CallNextHookEx:
//   WH_GETMESSAGE  every posted message: (HC_ACTION, PM_REMOVE, MSG*); the hook may change it;
//   WH_KEYBOARD    key messages: (HC_ACTION, virtual key, the key message's lParam);
//   WH_MOUSE       mouse messages: (HC_ACTION, the message, MOUSEHOOKSTRUCT*).
// A keyboard or mouse hook that answers non-zero swallows the message.
//
// Window-event hooks (SetWinEventHook, in-context, for the calling thread) run when one of the
// thread's windows is moved or sized (EVENT_OBJECT_LOCATIONCHANGE) or shown
// (EVENT_OBJECT_SHOW), with OBJID_WINDOW.
//
// MessageBoxW does not wait for a user here: it records the box (message_boxes) and answers IDOK.
#pragma once

#include <string>
#include <vector>

#include "oleauto/hresult.h"
#include "oleauto/wintypes.h"

struct HHOOK__;
using HHOOK = HHOOK__*;
struct HWINEVENTHOOK__;
using HWINEVENTHOOK = HWINEVENTHOOK__*;

using HOOKPROC = LRESULT(CALLBACK*)(int code, WPARAM wParam, LPARAM lParam);
using WINEVENTPROC = void(CALLBACK*)(HWINEVENTHOOK hWinEventHook, DWORD event, HWND hwnd,
                                     LONG idObject, LONG idChild, DWORD idEventThread,
                                     DWORD dwmsEventTime);

inline constexpr int WH_GETMESSAGE = 3;
inline constexpr int WH_KEYBOARD = 2;
inline constexpr int WH_MOUSE = 7;
inline constexpr int HC_ACTION = 0;

struct MOUSEHOOKSTRUCT {
  POINT pt;
  HWND hwnd;
  UINT wHitTestCode;
  ULONG_PTR dwExtraInfo;
};

inline constexpr DWORD EVENT_OBJECT_SHOW = 0x8002;
inline constexpr DWORD EVENT_OBJECT_LOCATIONCHANGE = 0x800B;
inline constexpr DWORD EVENT_OBJECT_NAMECHANGE = 0x800C;
inline constexpr DWORD WINEVENT_OUTOFCONTEXT = 0x0000;
inline constexpr DWORD WINEVENT_INCONTEXT = 0x0004;
inline constexpr LONG OBJID_WINDOW = 0;
inline constexpr LONG OBJID_CURSOR = -9;

inline constexpr DWORD ERROR_HOOK_NEEDS_HMOD = 1428;
inline constexpr DWORD ERROR_INVALID_HOOK_FILTER = 1426;
inline constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;

// Thread hooks for the calling thread only (dwThreadId 0 or another thread: null with
// ERROR_HOOK_NEEDS_HMOD); WH_GETMESSAGE, WH_KEYBOARD and WH_MOUSE (others:
// ERROR_INVALID_HOOK_FILTER).
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
// The next hook of the chain that runs now, or 0 after the last.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hhk);

// In-context hooks for the calling thread's windows (WINEVENT_INCONTEXT and a module are
// required: null otherwise).
HWINEVENTHOOK SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE hmodWinEventProc,
                              WINEVENTPROC pfnWinEventProc, DWORD idProcess, DWORD idThread,
                              DWORD dwFlags);
BOOL UnhookWinEvent(HWINEVENTHOOK hWinEventHook);

// ---- message boxes ----

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr int IDOK = 1;

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

namespace desktop {

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
  bool operator==(const MessageBoxRecord&) const = default;
};
// The boxes shown on the calling thread, oldest first.
std::vector<MessageBoxRecord>& message_boxes();
// Thread hooks set on the calling thread (for leak checks).
std::size_t thread_hook_count();

namespace detail {
// Runs the calling thread's hooks for a message just removed from its queue; false when a hook
// swallowed it.
bool run_removal_hooks(MSG& msg);
// Raises a window event for the thread's in-context hooks.
void raise_win_event(DWORD event, HWND hwnd);
}  // namespace detail

}  // namespace desktop
