// Per-thread DPI awareness. Each thread carries its own context from the first time it sets
// one; until then it follows the process default.
#include "desktop/dpi.h"

#include <atomic>
#include <optional>

#include "desktop/desktop.h"

namespace {

// Atomic because any thread may load it while another stores a new default, with no lock involved.
std::atomic<INT_PTR> process_context{-2};  // DPI_AWARENESS_CONTEXT_SYSTEM_AWARE

// The flag says whether thread_context means anything. Its initial 0 is not a valid context, so it
// must not be read while the flag is false.
thread_local bool thread_has_context = false;
thread_local INT_PTR thread_context = 0;

INT_PTR value_of(DPI_AWARENESS_CONTEXT context) {
  return reinterpret_cast<INT_PTR>(context);
}
DPI_AWARENESS_CONTEXT context_of(INT_PTR value) {
  return reinterpret_cast<DPI_AWARENESS_CONTEXT>(value);
}

}  // namespace

// Contexts are small negative integers carried in a pointer type, not addresses. The range check
// accepts -1 to -5, so null (0) and -6 are both refused.
BOOL IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT value) {
  INT_PTR v = value_of(value);
  return v <= -1 && v >= -5 ? TRUE : FALSE;
}

// A thread with no context of its own loads the process default on every call, so a later
// SetProcessDpiAwarenessContext changes what it sees.
DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext() {
  return context_of(thread_has_context ? thread_context : process_context.load());
}

DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT dpiContext) {
  if (!IsValidDpiAwarenessContext(dpiContext)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Must be read before the two writes below, so that the caller can put it back later. On a
  // thread's first call this is the process default, and setting it again pins that value to the
  // thread.
  DPI_AWARENESS_CONTEXT previous = GetThreadDpiAwarenessContext();
  thread_has_context = true;
  thread_context = value_of(dpiContext);
  return previous;
}

BOOL SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value) {
  if (!IsValidDpiAwarenessContext(value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  process_context.store(value_of(value));
  return TRUE;
}

// Checking one side is enough, since equality then makes the other valid too. Two null contexts
// compare as unequal.
BOOL AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT dpiContextA,
                                  DPI_AWARENESS_CONTEXT dpiContextB) {
  return IsValidDpiAwarenessContext(dpiContextA) && dpiContextA == dpiContextB ? TRUE : FALSE;
}

DPI_AWARENESS GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT value) {
  switch (value_of(value)) {
    case -1:
    // -5 shares its awareness with -1, as -4 does with -3, so the result cannot be turned back
    // into the exact context.
    case -5:
      return DPI_AWARENESS_UNAWARE;
    case -2:
      return DPI_AWARENESS_SYSTEM_AWARE;
    case -3:
    case -4:
      return DPI_AWARENESS_PER_MONITOR_AWARE;
    default:
      return DPI_AWARENESS_INVALID;
  }
}

UINT GetDpiFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT value) {
  switch (GetAwarenessFromDpiAwarenessContext(value)) {
    case DPI_AWARENESS_UNAWARE:
      return USER_DEFAULT_SCREEN_DPI;
    case DPI_AWARENESS_SYSTEM_AWARE:
      return desktop::current().system_dpi();
    default:
      // Per-monitor contexts have no single DPI, so they give 0, as invalid ones do.
      return 0;
  }
}

UINT GetDpiForSystem() {
  if (GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) ==
      DPI_AWARENESS_UNAWARE) {
    return USER_DEFAULT_SCREEN_DPI;
  }
  return desktop::current().system_dpi();
}

namespace {

// An empty result marks an unknown monitor and leaves the choice to the caller: GetDpiForWindow
// falls back to 96, GetDpiForMonitor fails.
std::optional<UINT> monitor_dpi(HMONITOR monitor) {
  for (const auto& m : desktop::current().monitors()) {
    if (m.handle == monitor) return m.dpi;
  }
  return std::nullopt;
}

// What a DPI is to a window or thread of the given awareness: unaware ones always see 96 and
// system-aware ones the system DPI, whatever the monitor.
UINT dpi_as_seen(DPI_AWARENESS awareness, UINT monitor_value) {
  switch (awareness) {
    case DPI_AWARENESS_UNAWARE:
      return USER_DEFAULT_SCREEN_DPI;
    case DPI_AWARENESS_SYSTEM_AWARE:
      return desktop::current().system_dpi();
    default:
      return monitor_value;
  }
}

}  // namespace

UINT GetDpiForWindow(HWND hwnd) {
  DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(hwnd);
  if (context == nullptr) return 0;
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  return dpi_as_seen(GetAwarenessFromDpiAwarenessContext(context),
                     monitor_dpi(monitor).value_or(USER_DEFAULT_SCREEN_DPI));
}

DPI_AWARENESS_CONTEXT GetWindowDpiAwarenessContext(HWND hwnd) {
  // Answered here, before the lookup in window_facts that other windows go through.
  if (hwnd == GetDesktopWindow()) return DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
  auto facts = desktop::current().window_facts(hwnd);
  return facts ? facts->dpi_awareness : nullptr;
}

// Both outputs are written only once all checks have passed, and get the same value. The calling
// thread's awareness decides it: for a monitor at 144, an unaware thread gets 96 and a per-monitor
// one 144.
HRESULT GetDpiForMonitor(HMONITOR hmonitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY) {
  if (dpiX == nullptr || dpiY == nullptr) return E_INVALIDARG;
  if (dpiType < MDT_EFFECTIVE_DPI || dpiType > MDT_RAW_DPI) return E_INVALIDARG;
  std::optional<UINT> dpi = monitor_dpi(hmonitor);
  if (!dpi) return E_INVALIDARG;
  *dpiX = *dpiY =
      dpi_as_seen(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), *dpi);
  return S_OK;
}

BOOL AdjustWindowRectExForDpi(LPRECT lpRect, DWORD, BOOL, DWORD, UINT) {
  return lpRect != nullptr ? TRUE : FALSE;
}
