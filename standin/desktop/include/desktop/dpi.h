// DPI awareness: the per-thread awareness context (SetThreadDpiAwarenessContext and friends)
// with the documented pseudo-handle values, and the system DPI.
//
// Each thread starts with the process's awareness (DPI_AWARENESS_CONTEXT_SYSTEM_AWARE until
// SetProcessDpiAwarenessContext changes it). The contexts are the pseudo-handles themselves:
// GetThreadDpiAwarenessContext answers one of the five values below, so they compare with ==
// as well as with AreDpiAwarenessContextsEqual.
#pragma once

#include "oleauto/hresult.h"
#include "oleauto/wintypes.h"

enum DPI_AWARENESS : INT {
  DPI_AWARENESS_INVALID = -1,
  DPI_AWARENESS_UNAWARE = 0,
  DPI_AWARENESS_SYSTEM_AWARE = 1,
  DPI_AWARENESS_PER_MONITOR_AWARE = 2,
};

inline const DPI_AWARENESS_CONTEXT DPI_AWARENESS_CONTEXT_UNAWARE =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<INT_PTR>(-1));
inline const DPI_AWARENESS_CONTEXT DPI_AWARENESS_CONTEXT_SYSTEM_AWARE =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<INT_PTR>(-2));
inline const DPI_AWARENESS_CONTEXT DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<INT_PTR>(-3));
inline const DPI_AWARENESS_CONTEXT DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<INT_PTR>(-4));
inline const DPI_AWARENESS_CONTEXT DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED =
    reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<INT_PTR>(-5));

inline constexpr UINT USER_DEFAULT_SCREEN_DPI = 96;

// Sets the calling thread's awareness and answers the previous one; null (and the thread left
// as it was) when dpiContext is not one of the five contexts.
DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT dpiContext);
DPI_AWARENESS_CONTEXT GetThreadDpiAwarenessContext();
// The process default for threads that have not set their own. FALSE for an invalid context.
BOOL SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
BOOL IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
BOOL AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT dpiContextA,
                                  DPI_AWARENESS_CONTEXT dpiContextB);
DPI_AWARENESS GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
// The system DPI for system-aware contexts, 96 for unaware ones, 0 for per-monitor ones.
UINT GetDpiFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
// The system DPI (96 unless the desktop says otherwise; see SimDesktop::set_system_dpi); 96
// for a thread whose awareness is unaware, as on the platform.
UINT GetDpiForSystem();

// A window's DPI by the awareness it was made with: 96 when unaware, the system DPI when
// system aware, the DPI of its top-level window's monitor when per-monitor aware; 0 for a
// handle that is not a window.
UINT GetDpiForWindow(HWND hwnd);
// The window rectangle for a client rectangle: the desktop's windows have no non-client area,
// so the rectangle is answered unchanged (FALSE for a null rectangle).
BOOL AdjustWindowRectExForDpi(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle, UINT dpi);
// The awareness the window was made with; null for a handle that is not a window.
DPI_AWARENESS_CONTEXT GetWindowDpiAwarenessContext(HWND hwnd);

enum MONITOR_DPI_TYPE : INT {
  MDT_EFFECTIVE_DPI = 0,
  MDT_ANGULAR_DPI = 1,
  MDT_RAW_DPI = 2,
  MDT_DEFAULT = MDT_EFFECTIVE_DPI,
};
// The monitor's DPI as the calling thread sees it: 96 when it is unaware, the system DPI when
// it is system aware. E_INVALIDARG for an unknown monitor or null outputs.
HRESULT GetDpiForMonitor(HMONITOR hmonitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY);
