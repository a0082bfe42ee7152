// The window-manager calls of the platform, under their Win32 names: window classes and windows
// (top-level, owned, child and message-only, with procedures, user data, titles, styles,
// visibility, screen rectangles and z-order), enumeration and search, monitors, posting and
// sending messages, the message loop, and timers. They act on the process's desktop
// (desktop::current()).
//
// Threads: a window belongs to the thread that created it. Any thread may post to any window or
// thread; a thread's queue is pumped by that thread (GetMessageW/PeekMessageW/DispatchMessageW,
// or SimDesktop::pump). SendMessageW calls the procedure directly on the window's own thread
// and fails (0, ERROR_INVALID_THREAD_ID) from another thread.
//
// Geometry: windows have no non-client area (the client rectangle is the window rectangle), and
// every coordinate is a physical pixel whatever the caller's DPI awareness. A child window's
// position is relative to its parent, so it moves with it; a top-level window's is on the screen.
// A window takes the DPI awareness of the thread that creates it (a child window its parent's),
// which decides what GetDpiForWindow answers.
#pragma once

#include "oleauto/hresult.h"
#include "oleauto/wintypes.h"

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE =
    0x0021;  // answered MA_ACTIVATE (1) .. MA_NOACTIVATEANDEAT (4)
inline constexpr LRESULT MA_ACTIVATE = 1;
inline constexpr LRESULT MA_NOACTIVATE = 3;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONUP = 0x00A2;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_DEADCHAR = 0x0103;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_SYSDEADCHAR = 0x0107;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_MOUSELAST = 0x020E;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr UINT WM_DPICHANGED = 0x02E0;
inline constexpr UINT WM_DPICHANGED_BEFOREPARENT = 0x02E2;
inline constexpr UINT WM_DPICHANGED_AFTERPARENT = 0x02E3;
inline constexpr UINT WM_RENDERFORMAT = 0x0305;
inline constexpr UINT WM_DESTROYCLIPBOARD = 0x0307;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

// GetClassLongPtrW.
inline constexpr int GCLP_HCURSOR = -12;
inline constexpr int GCL_STYLE = -26;

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
// Read: a child's parent, else a top-level window's owner.
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_NOREDIRECTIONBITMAP = 0x00200000;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

// ShowWindow commands (every one but SW_HIDE shows; minimised and maximised states are not kept).
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos flags and insert-after values.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<INT_PTR>(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<INT_PTR>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<INT_PTR>(-2));

inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<INT_PTR>(-3));

// GetAncestor.
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
inline constexpr UINT GA_ROOTOWNER = 3;

// Monitors.
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;

// The size limits a window states in answer to WM_GETMINMAXINFO (lParam points at one), in
// physical pixels; a window leaves a field it has no answer for as its sender filled it.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// A child window without a parent.
inline constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;

using WNDENUMPROC = BOOL(CALLBACK*)(HWND, LPARAM);

// A class atom where a class name is asked for.
inline LPCWSTR MAKEINTATOM(ATOM atom) {
  return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom));
}

ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx);
// The process's module handle for a null name (one fixed handle per process); a registered
// library's for its name, null with ERROR_MOD_NOT_FOUND for any other (desktop/modules.h).
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
// Sends WM_NCCREATE and WM_CREATE (with the CREATESTRUCTW) before answering; a procedure that
// answers FALSE to WM_NCCREATE or -1 to WM_CREATE makes creation fail (null). hWndParent is the
// parent of a WS_CHILD window (required: ERROR_TLW_WITH_WSCHILD), the owner of any other window
// (its top-level ancestor, in fact), or HWND_MESSAGE for a message-only window, which is never
// enumerated. A new top-level window goes on top of the z-order, a new child below its siblings.
// WS_VISIBLE makes it visible at once.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                     int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam);
// Destroys the window's owned windows first, then sends WM_DESTROY to the window and its
// descendants (parents first) and WM_NCDESTROY (children first); kills their timers and drops
// their queued messages. Owner thread only (ERROR_ACCESS_DENIED).
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// WM_PAINT: BeginPaint/EndPaint (validates). WM_CLOSE: DestroyWindow. WM_SETCURSOR: asks the
// parent first, then sets the class cursor in the client area (TRUE). WM_MOUSEWHEEL and
// WM_MOUSEHWHEEL: passed on to the parent. WM_CANCELMODE: releases the window's capture.
// Everything else: 0 (TRUE for WM_NCCREATE).
// GWLP_* and GWL_STYLE/GWL_EXSTYLE; writing GWL_STYLE shows or hides through WS_VISIBLE.
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId);
// GCL_STYLE and GCLP_HCURSOR of the window's class (as registered).
ULONG_PTR GetClassLongPtrW(HWND hWnd, int nIndex);

// ---- what a window is ----

// The class name as registered; answers the characters copied, truncated to nMaxCount - 1 and
// terminated, or 0 (ERROR_INVALID_WINDOW_HANDLE, ERROR_INSUFFICIENT_BUFFER).
int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
// The title, copied as GetClassNameW copies; 0 for an empty title as for a failure.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
int GetWindowTextLengthW(HWND hWnd);
// Sets the title directly (no WM_SETTEXT is sent).
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// WS_VISIBLE on the window and on every parent up to its top-level window.
BOOL IsWindowVisible(HWND hWnd);
BOOL IsChild(HWND hWndParent, HWND hWnd);
// The parent of a child window, the owner of a WS_POPUP top-level window, else null.
HWND GetParent(HWND hWnd);
// GA_PARENT (the desktop window for a top-level window), GA_ROOT (the top-level window),
// GA_ROOTOWNER (GA_ROOT, then owners as GetParent gives them).
HWND GetAncestor(HWND hwnd, UINT gaFlags);
// The window of the screen itself: class "#32769", the primary monitor's rectangle, parent of
// the top-level windows in FindWindowExW and EnumChildWindows.
HWND GetDesktopWindow();

// ---- where a window is ----

// The common part of two rectangles; FALSE (and an empty rectangle) when they do not meet.
BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL ClientToScreen(HWND hWnd, POINT* lpPoint);
BOOL ScreenToClient(HWND hWnd, POINT* lpPoint);
// Moves, sizes, shows or hides and restacks (hWndInsertAfter: HWND_TOP, HWND_BOTTOM or a
// sibling to go below); X/Y are relative to the parent of a child window. The window's own
// thread gets WM_MOVE and WM_SIZE for what changed; a call from another thread changes the
// window without messages.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// Answers whether the window was visible before; the window's own thread gets WM_SHOWWINDOW
// when that changes.
BOOL ShowWindow(HWND hWnd, int nCmdShow);

// ---- finding windows ----

// Calls lpfn for each window in z-order, topmost first, until it answers FALSE; the windows are
// listed before the first call and those destroyed meanwhile are skipped. The answer is FALSE
// when lpfn stopped the walk or there was no window.
// EnumWindows: the top-level windows. EnumThreadWindows: the top-level windows of one thread.
// EnumChildWindows: every descendant, each followed by its own descendants (a null parent or
// the desktop window: the top-level windows).
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam);
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
// The next direct child of hWndParent after hWndChildAfter (null: the first) in z-order whose
// class and title match (null matches any; both compared ignoring letter case; a class may be
// an atom). A null parent or the desktop window searches the top-level windows, HWND_MESSAGE
// the message-only ones.
HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow);
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
// The topmost child of hWnd in z-order (null or the desktop window: the topmost top-level
// window); null when it has none.
HWND GetTopWindow(HWND hWnd);
// GW_HWNDFIRST, GW_HWNDLAST, GW_HWNDNEXT (the sibling below), GW_HWNDPREV (the one above),
// GW_OWNER and GW_CHILD (the topmost child); null when there is none.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
HWND GetWindow(HWND hWnd, UINT uCmd);

// ---- monitors ----

// The monitor that shares the most area with the window (its top-level window) or rectangle,
// or holds the point; otherwise as dwFlags say (null, the primary monitor, the nearest one).
HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags);
HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags);
HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags);
BOOL GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi);

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);
// Blocks until a message arrives for the calling thread; answers 0 for WM_QUIT.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// For WM_KEYDOWN and WM_SYSKEYDOWN posts the characters the key types (ToUnicode on the thread's
// key state) as WM_CHAR or WM_SYSCHAR at the head of the queue; answers TRUE for the four key
// messages, FALSE for the rest.
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);

// Timers on the desktop's clock; WM_TIMER (or the TIMERPROC) when due. nIDEvent 0 with a null
// window allocates an id. Answers the id, or 0.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// Milliseconds on the desktop's clock.
ULONGLONG GetTickCount64();
DWORD GetTickCount();
