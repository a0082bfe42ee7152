// Input under the platform's names: mouse capture, keyboard focus, mouse-leave and hover
// tracking, cursors, enabling windows, the key state (per thread as messages are taken from the
// queue, and at once for GetAsyncKeyState), the US keyboard layout (MapVirtualKeyW, ToUnicode),
// the cursor position and the system metrics that input reads.
//
// Input itself comes from SimDesktop's injection calls (mouse_move, mouse_button, wheel, key,
// type_text), which post the messages where the platform routes them:
// - mouse messages to the capture window, else to the window under the point: the topmost
//   visible top-level window containing it (message-only windows never; a layered window not
//   where its surface is fully transparent, nor at all with WS_EX_TRANSPARENT), then its topmost
//   visible child containing it, and so on down; a disabled child leaves the message to its
//   parent and a disabled top-level window swallows it, for its children too. Coordinates:
//   client (signed 16-bit) for button and move messages, screen for the wheel; wParam carries
//   the MK_* state.
// - a second press of the same button on the same window within the double-click time
//   (GetDoubleClickTime, 500 ms, inclusive) and the double-click rectangle (SM_CXDOUBLECLK x
//   SM_CYDOUBLECLK, 4 x 4, centred on the first press) is WM_xBUTTONDBLCLK when the window's
//   class has CS_DBLCLKS (else a plain press); the press after it starts over.
// - key messages to the focus window (none without one): WM_SYSKEYDOWN/UP for Alt, F10 and keys
//   pressed while Alt is down without Ctrl; lParam with repeat count 1, scan code, extended bit,
//   context bit (Alt), previous state (a repeated press) and transition bits. TranslateMessage
//   (SimDesktop::pump calls it) turns a key press into WM_CHAR as the US layout types it.
// - a mouse message taken from the queue while nothing has the capture first sends WM_SETCURSOR
//   (the window under the point, HTCLIENT, the message) to its window.
#pragma once

#include "oleauto/hresult.h"
#include "oleauto/interfaces.h"
#include "oleauto/wintypes.h"

// Virtual keys.
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_CANCEL = 0x03;
inline constexpr UINT VK_MBUTTON = 0x04;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_CLEAR = 0x0C;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_PAUSE = 0x13;
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_SNAPSHOT = 0x2C;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
// '0'..'9' and 'A'..'Z' are their own virtual keys.
inline constexpr UINT VK_LWIN = 0x5B;
inline constexpr UINT VK_RWIN = 0x5C;
inline constexpr UINT VK_APPS = 0x5D;
inline constexpr UINT VK_NUMPAD0 = 0x60;
inline constexpr UINT VK_NUMPAD9 = 0x69;
inline constexpr UINT VK_MULTIPLY = 0x6A;
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SEPARATOR = 0x6C;
inline constexpr UINT VK_SUBTRACT = 0x6D;
inline constexpr UINT VK_DECIMAL = 0x6E;
inline constexpr UINT VK_DIVIDE = 0x6F;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F10 = 0x79;
inline constexpr UINT VK_F12 = 0x7B;
inline constexpr UINT VK_F24 = 0x87;
inline constexpr UINT VK_NUMLOCK = 0x90;
inline constexpr UINT VK_SCROLL = 0x91;
inline constexpr UINT VK_LSHIFT = 0xA0;
inline constexpr UINT VK_RSHIFT = 0xA1;
inline constexpr UINT VK_LCONTROL = 0xA2;
inline constexpr UINT VK_RCONTROL = 0xA3;
inline constexpr UINT VK_LMENU = 0xA4;
inline constexpr UINT VK_RMENU = 0xA5;
inline constexpr UINT VK_OEM_1 = 0xBA;       // ;:
inline constexpr UINT VK_OEM_PLUS = 0xBB;    // =+
inline constexpr UINT VK_OEM_COMMA = 0xBC;   // ,<
inline constexpr UINT VK_OEM_MINUS = 0xBD;   // -_
inline constexpr UINT VK_OEM_PERIOD = 0xBE;  // .>
inline constexpr UINT VK_OEM_2 = 0xBF;       // /?
inline constexpr UINT VK_OEM_3 = 0xC0;       // `~
inline constexpr UINT VK_OEM_4 = 0xDB;       // [{
inline constexpr UINT VK_OEM_5 = 0xDC;       // \|
inline constexpr UINT VK_OEM_6 = 0xDD;       // ]}
inline constexpr UINT VK_OEM_7 = 0xDE;       // '"
inline constexpr UINT VK_OEM_102 = 0xE2;     // \| of the 102-key keyboard

// Mouse message wParam flags: MK_LBUTTON, MK_RBUTTON, MK_SHIFT, MK_CONTROL, MK_MBUTTON (declared
// with the drag-and-drop interfaces).
inline constexpr int WHEEL_DELTA = 120;

// WM_SETCURSOR hit-test code.
inline constexpr WORD HTCLIENT = 1;
inline constexpr WORD HTCAPTION = 2;
// A WM_NCHITTEST answer: the point belongs to the windows below (WindowFromPoint and mouse input
// pass through a window of the calling thread that answers it).
inline constexpr LRESULT HTTRANSPARENT = -1;

// Packing of message parameters.
inline constexpr WORD LOWORD(DWORD_PTR v) {
  return static_cast<WORD>(v & 0xFFFF);
}
inline constexpr WORD HIWORD(DWORD_PTR v) {
  return static_cast<WORD>((v >> 16) & 0xFFFF);
}
inline constexpr int GET_X_LPARAM(LPARAM lp) {
  return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp)));
}
inline constexpr int GET_Y_LPARAM(LPARAM lp) {
  return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)));
}
inline constexpr SHORT GET_WHEEL_DELTA_WPARAM(WPARAM wp) {
  return static_cast<SHORT>(HIWORD(wp));
}
inline constexpr WORD GET_KEYSTATE_WPARAM(WPARAM wp) {
  return LOWORD(wp);
}
inline constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) |
                             (static_cast<DWORD>(static_cast<WORD>(high)) << 16));
}
inline constexpr WPARAM MAKEWPARAM(int low, int high) {
  return static_cast<WPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) |
                             (static_cast<DWORD>(static_cast<WORD>(high)) << 16));
}

// ---- capture, focus, enabling ----

// Mouse input goes to the window until ReleaseCapture; the window losing the capture gets
// WM_CAPTURECHANGED (lParam: the new capture window). Answers the previous capture window.
HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
HWND GetCapture();
// Key input goes to the window: WM_KILLFOCUS (wParam: the new focus) to the old focus window,
// then WM_SETFOCUS (wParam: the old one) to the new; nothing when it has the focus already.
// Null removes the focus. Answers the previous focus window; null (and nothing changed) for a
// handle that is not a window or a disabled one.
HWND SetFocus(HWND hWnd);
HWND GetFocus();
// The desktop has one foreground window: the top-level window that holds the keyboard focus
// (null without a focus). Making a window the foreground gives it the focus; FALSE for a handle
// that is not a window or a disabled one.
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hWnd);
// The active window is the foreground window. Activating a window gives its top-level window
// the focus unless the focus is inside it already; answers the window active before (null for a
// handle that is not a window, nothing changed).
HWND SetActiveWindow(HWND hWnd);
HWND GetActiveWindow();
// WM_CANCELMODE and WM_ENABLE(FALSE) when disabling (the focus and capture leave the window and
// its descendants), WM_ENABLE(TRUE) when enabling. Answers whether it was disabled before.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
// The window mouse input at the point would go to without capture: null over a disabled
// top-level window or no window.
HWND WindowFromPoint(POINT Point);

// ---- mouse tracking ----

inline constexpr DWORD TME_HOVER = 0x00000001;
inline constexpr DWORD TME_LEAVE = 0x00000002;
inline constexpr DWORD TME_NONCLIENT = 0x00000010;
inline constexpr DWORD TME_QUERY = 0x40000000;
inline constexpr DWORD TME_CANCEL = 0x80000000;
inline constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

// One window is tracked at a time. TME_LEAVE: WM_MOUSELEAVE is posted when the window under the
// cursor stops being this one (at once when it is not under the cursor now). TME_HOVER:
// WM_MOUSEHOVER (MK_* state, client point) once the cursor has rested within the hover
// rectangle (4 x 4) for dwHoverTime ms (HOVER_DEFAULT: 400) on the desktop's clock, delivered
// with timer priority. Either message ends that kind of tracking. TME_CANCEL ends the kinds
// named; TME_QUERY fills the structure with what is tracked.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);

// ---- cursors ----

inline LPCWSTR MAKEINTRESOURCEW(WORD id) {
  return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id));
}
inline const LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(32512);
inline const LPCWSTR IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline const LPCWSTR IDC_WAIT = MAKEINTRESOURCEW(32514);
inline const LPCWSTR IDC_CROSS = MAKEINTRESOURCEW(32515);
inline const LPCWSTR IDC_UPARROW = MAKEINTRESOURCEW(32516);
inline const LPCWSTR IDC_SIZENWSE = MAKEINTRESOURCEW(32642);
inline const LPCWSTR IDC_SIZENESW = MAKEINTRESOURCEW(32643);
inline const LPCWSTR IDC_SIZEWE = MAKEINTRESOURCEW(32644);
inline const LPCWSTR IDC_SIZENS = MAKEINTRESOURCEW(32645);
inline const LPCWSTR IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline const LPCWSTR IDC_NO = MAKEINTRESOURCEW(32648);
inline const LPCWSTR IDC_HAND = MAKEINTRESOURCEW(32649);
inline const LPCWSTR IDC_APPSTARTING = MAKEINTRESOURCEW(32650);
inline const LPCWSTR IDC_HELP = MAKEINTRESOURCEW(32651);

inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// The system cursors (null hInstance, one of the IDC_* ids): the same handle for the same id.
// Anything else: null (ERROR_RESOURCE_NAME_NOT_FOUND).
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
// Answers the previous cursor.
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
// The IDC_* id of a system cursor handle, 0 for anything else (for tests).
WORD cursor_resource_id(HCURSOR cursor);
BOOL GetCursorPos(POINT* lpPoint);
// Moves the cursor (no messages).
BOOL SetCursorPos(int X, int Y);

// ---- key state ----

// The calling thread's state as of the last key or button message it took from its queue:
// 0x8000 down, 0x0001 toggled (each press flips it). VK_SHIFT, VK_CONTROL and VK_MENU are down
// when either side is.
SHORT GetKeyState(int nVirtKey);
// The state now (as injected): 0x8000 down, 0x0001 when pressed since the last call for it.
SHORT GetAsyncKeyState(int vKey);
// 256 bytes of the calling thread's state: 0x80 down, 0x01 toggled.
BOOL GetKeyboardState(BYTE* lpKeyState);
BOOL SetKeyboardState(const BYTE* lpKeyState);
UINT GetDoubleClickTime();
BOOL SetDoubleClickTime(UINT uInterval);  // 0: the default, 500 ms

// ---- the keyboard layout (US) ----

inline constexpr UINT MAPVK_VK_TO_VSC = 0;
inline constexpr UINT MAPVK_VSC_TO_VK = 1;
inline constexpr UINT MAPVK_VK_TO_CHAR = 2;
inline constexpr UINT MAPVK_VSC_TO_VK_EX = 3;
inline constexpr UINT MAPVK_VK_TO_VSC_EX = 4;

// Scan codes of set 1; extended keys answer 0xE0nn with MAPVK_VK_TO_VSC_EX. MAPVK_VK_TO_CHAR:
// the unshifted character (capital letters). MAPVK_VSC_TO_VK gives the side-neutral
// VK_SHIFT/VK_CONTROL/VK_MENU, MAPVK_VSC_TO_VK_EX the sides. 0 when there is no mapping.
UINT MapVirtualKeyW(UINT uCode, UINT uMapType);
// The characters the key types on the US layout in the given key state (VK_SHIFT, VK_CONTROL,
// VK_MENU or their sides, VK_CAPITAL toggled): letters, digits and punctuation with Shift and
// Caps Lock, Space, Tab, Return (U+000D), Backspace, Escape, the numeric keypad; with Ctrl the
// control characters (Ctrl+letter U+0001..U+001A, Ctrl+[ \ ] U+001B..U+001D, Ctrl+Shift+6
// U+001E, Ctrl+Shift+- U+001F, Ctrl+Return U+000A, Ctrl+Backspace U+007F) and nothing else;
// Ctrl with Alt types nothing. Answers the count of units written (at most cchBuff), 0 for none.
// The layout has no dead keys, so the state never changes (flag 4 or not).
int ToUnicode(UINT wVirtKey, UINT wScanCode, const BYTE* lpKeyState, LPWSTR pwszBuff, int cchBuff,
              UINT wFlags);

// ---- system metrics ----

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_SWAPBUTTON = 23;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CMOUSEBUTTONS = 43;
inline constexpr int SM_CXDRAG = 68;
inline constexpr int SM_CYDRAG = 69;
inline constexpr int SM_MOUSEWHEELPRESENT = 75;
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

// The metrics above (the screen: the primary monitor; the virtual screen: all monitors); 0 for
// any other index.
int GetSystemMetrics(int nIndex);
