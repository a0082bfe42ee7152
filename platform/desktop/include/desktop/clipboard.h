// The clipboard under the platform's names, with the global memory blocks it holds.
//
// Data is put on the clipboard as a global memory block per format (SetClipboardData takes the
// block over and frees it when replaced or emptied); any format works, registered ones
// included, so custom formats need nothing more. A null block is delayed rendering:
// GetClipboardData first sends WM_RENDERFORMAT to the owner (on its thread). The clipboard is
// one per desktop; it is open for one thread at a time (OpenClipboard again on that thread
// succeeds). No text formats are synthesised from others.
#pragma once

#include "oleauto/hresult.h"
#include "oleauto/wintypes.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_HDROP = 15;
inline constexpr UINT CF_LOCALE = 16;

inline constexpr DWORD ERROR_NOT_LOCKED = 158;
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// ---- global memory ----

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A block of dwBytes (zeroed with GMEM_ZEROINIT). A GMEM_FIXED block's handle is its address;
// a moveable block's handle is opaque and GlobalLock answers the address. Null
// (ERROR_NOT_ENOUGH_MEMORY) when it cannot be had.
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// The block's address (locks counted for moveable blocks); null for a handle that is not a block
// (ERROR_INVALID_HANDLE).
LPVOID GlobalLock(HGLOBAL hMem);
// Answers whether the block stays locked; FALSE with ERROR_NOT_LOCKED when it was not locked,
// FALSE with NO_ERROR when this was the last lock.
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
// Null when freed, the handle (ERROR_INVALID_HANDLE) when it is not a block.
HGLOBAL GlobalFree(HGLOBAL hMem);

// ---- clipboard ----

// FALSE (ERROR_ACCESS_DENIED) while another thread has it open.
BOOL OpenClipboard(HWND hWndNewOwner);
// FALSE (ERROR_CLIPBOARD_NOT_OPEN) unless the calling thread has it open.
BOOL CloseClipboard();
// Frees every block, makes the opening window the owner (the previous owner gets
// WM_DESTROYCLIPBOARD) and counts a change. Needs the clipboard open.
BOOL EmptyClipboard();
// Needs the clipboard open; replaces the format's block; answers hMem (null on failure).
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
// The clipboard's block for the format (still the clipboard's), or null. Needs the clipboard
// open.
HANDLE GetClipboardData(UINT uFormat);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
// The format after `format` in the order they were set (0: the first); 0 at the end (the
// clipboard need not be open).
UINT EnumClipboardFormats(UINT format);
// Registered formats: 0xC000 and up, the same id for a name however its letters are cased.
UINT RegisterClipboardFormatW(LPCWSTR lpszFormat);
int GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
// Counts every change of the clipboard's content.
DWORD GetClipboardSequenceNumber();
