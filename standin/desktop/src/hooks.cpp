/*
 * Keeps each thread's message hooks and event hooks and calls them when a message is removed or an
 * event raised. run_removal_hooks sends a message through the WH_GETMESSAGE chain, then the
 * keyboard or mouse chain if it is of that kind. run_chain calls only the newest hook; older ones
 * run when a hook calls CallNextHookEx, which finds its place through running_chain and
 * running_next. Event hooks have no chain: raise_win_event calls each matching one, oldest first.
 * All this state is thread-local, so it needs no locks, and a hook can only be removed on the
 * thread that set it.
 */
#include "desktop/hooks.h"

#include <algorithm>
#include <memory>

#include "desktop/win32.h"

namespace {

struct ThreadHook {
  int kind = 0;
  HOOKPROC proc = nullptr;
};

// Both ends of the event range are inclusive.
struct EventHook {
  DWORD first = 0;
  DWORD last = 0;
  WINEVENTPROC proc = nullptr;
};

// A hook's handle is its record's address; records live until unhooked.
thread_local std::vector<std::unique_ptr<ThreadHook>> thread_hooks;  // oldest first
thread_local std::vector<std::unique_ptr<EventHook>> event_hooks;
thread_local std::vector<desktop::MessageBoxRecord> boxes;
// The chain being run: the hooks still to call, newest first, for CallNextHookEx.
thread_local std::vector<ThreadHook*>* running_chain = nullptr;
thread_local std::size_t running_next = 0;

HHOOK handle_of(ThreadHook* hook) {
  return reinterpret_cast<HHOOK>(hook);
}

bool is_mouse_message(UINT message) {
  return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

bool is_key_message(UINT message) {
  return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

// With hooks A then B set, B is called, and A runs only if B calls CallNextHookEx. The answer is
// whatever the newest hook returns, or 0 when there is none of this kind.
LRESULT run_chain(int kind, int code, WPARAM wparam, LPARAM lparam) {
  std::vector<ThreadHook*> chain;
  for (auto it = thread_hooks.rbegin(); it != thread_hooks.rend(); ++it) {
    if ((*it)->kind == kind) chain.push_back(it->get());
  }
  if (chain.empty()) return 0;
  // A hook may itself cause another chain to run. Saving and restoring the outer position lets its
  // later CallNextHookEx carry on in the right chain.
  auto* outer_chain = running_chain;
  const std::size_t outer_next = running_next;
  running_chain = &chain;
  // Entry 0 is called directly below, so the next to call is 1.
  running_next = 1;
  const LRESULT answer = chain.front()->proc(code, wparam, lparam);
  running_chain = outer_chain;
  running_next = outer_next;
  return answer;
}

}  // namespace

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  // Only the calling thread's own id is accepted; 0, which asks for all threads, is refused too.
  if (dwThreadId != GetCurrentThreadId()) {
    SetLastError(ERROR_HOOK_NEEDS_HMOD);
    return nullptr;
  }
  if ((idHook != WH_GETMESSAGE && idHook != WH_KEYBOARD && idHook != WH_MOUSE) || lpfn == nullptr) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  // Each record is allocated separately, so its address, and with it the handle, stays the same
  // when the vector grows.
  thread_hooks.push_back(std::make_unique<ThreadHook>(ThreadHook{idHook, lpfn}));
  return handle_of(thread_hooks.back().get());
}

LRESULT CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
  // Past the oldest hook, or outside a running chain, the answer is 0, which run_removal_hooks
  // takes as letting the message through.
  if (running_chain == nullptr || running_next >= running_chain->size()) return 0;
  // The index moves on before the call, so a CallNextHookEx made inside that hook reaches the one
  // after it.
  ThreadHook* next = (*running_chain)[running_next++];
  return next->proc(nCode, wParam, lParam);
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  auto it = std::ranges::find_if(thread_hooks,
                                 [&](const auto& hook) { return handle_of(hook.get()) == hhk; });
  if (it == thread_hooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  thread_hooks.erase(it);
  return TRUE;
}

HWINEVENTHOOK SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE hmodWinEventProc,
                              WINEVENTPROC pfnWinEventProc, DWORD, DWORD, DWORD dwFlags) {
  if ((dwFlags & WINEVENT_INCONTEXT) == 0 || hmodWinEventProc == nullptr ||
      pfnWinEventProc == nullptr || eventMin > eventMax) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  event_hooks.push_back(
      std::make_unique<EventHook>(EventHook{eventMin, eventMax, pfnWinEventProc}));
  return reinterpret_cast<HWINEVENTHOOK>(event_hooks.back().get());
}

BOOL UnhookWinEvent(HWINEVENTHOOK hWinEventHook) {
  auto it = std::ranges::find_if(event_hooks, [&](const auto& hook) {
    return reinterpret_cast<HWINEVENTHOOK>(hook.get()) == hWinEventHook;
  });
  if (it == event_hooks.end()) return FALSE;
  event_hooks.erase(it);
  return TRUE;
}

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  desktop::MessageBoxRecord record{hWnd, {}, {}, uType};
  // A null text or caption stays an empty string in the record.
  if (lpText != nullptr) record.text = lpText;
  if (lpCaption != nullptr) record.caption = lpCaption;
  boxes.push_back(std::move(record));
  return IDOK;
}

namespace desktop {

std::vector<MessageBoxRecord>& message_boxes() {
  return boxes;
}

std::size_t thread_hook_count() {
  return thread_hooks.size();
}

namespace detail {

// Returns false when a keyboard or mouse chain answers non-zero, meaning the message is to be
// dropped. The WH_GETMESSAGE chain runs first with a pointer to the message and may change it, so
// the tests below look at the changed version; its own answer is ignored.
bool run_removal_hooks(MSG& msg) {
  if (thread_hooks.empty()) return true;
  run_chain(WH_GETMESSAGE, HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&msg));
  if (is_key_message(msg.message)) {
    return run_chain(WH_KEYBOARD, HC_ACTION, msg.wParam, msg.lParam) == 0;
  }
  if (is_mouse_message(msg.message)) {
    MOUSEHOOKSTRUCT mouse{msg.pt, msg.hwnd, 1, 0};
    return run_chain(WH_MOUSE, HC_ACTION, msg.message, reinterpret_cast<LPARAM>(&mouse)) == 0;
  }
  return true;
}

void raise_win_event(DWORD event, HWND hwnd) {
  if (event_hooks.empty()) return;
  // Matches are gathered before any call, so a callback that sets another hook does not disturb
  // the walk over event_hooks.
  std::vector<EventHook*> listening;
  for (const auto& hook : event_hooks) {
    if (event >= hook->first && event <= hook->last) listening.push_back(hook.get());
  }
  for (EventHook* hook : listening) {
    hook->proc(reinterpret_cast<HWINEVENTHOOK>(hook), event, hwnd, OBJID_WINDOW, 0,
               GetCurrentThreadId(), static_cast<DWORD>(GetTickCount64()));
  }
}

}  // namespace detail
}  // namespace desktop
