// The clipboard under the platform's names, with the global memory blocks it holds.
//
// Data is put on the clipboard as a global memory block per format (SetClipboardData takes the
// block over and frees it when replaced or emptied); any format works, registered ones
// included, so custom formats need nothing more. A null block is delayed rendering:
// GetClipboardData first sends WM_RENDERFORMAT to the owner (on its thread). The clipboard is
// one per desktop; it is open for one thread at a time (OpenClipboard again on that thread
// succeeds). A CF_TEXT alone is also offered as CF_UNICODETEXT, made through the ANSI code page
// (Windows-1252) when first read, as the system synthesises it; no other format is.
#pragma once

#include <cstddef>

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

// ---- waiting for the clipboard's holder ----

inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr UINT PM_QS_SENDMESSAGE = QS_SENDMESSAGE << 16;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_OBJECT_0 = 0;

// Waits for input of the kinds in dwWakeMask or for dwMilliseconds; the simulation's sent
// messages are delivered at once, so with no handles it lets the time pass (`SimDesktop::idle`)
// and answers WAIT_TIMEOUT.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask);

// ---- OLE's view of the clipboard ----

struct IDataObject;

inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = static_cast<HRESULT>(0x800401D0);
inline constexpr HRESULT CLIPBRD_E_CANT_EMPTY = static_cast<HRESULT>(0x800401D1);
inline constexpr HRESULT CLIPBRD_E_CANT_SET = static_cast<HRESULT>(0x800401D2);
inline constexpr HRESULT CLIPBRD_E_CANT_CLOSE = static_cast<HRESULT>(0x800401D4);

// Empties the clipboard and puts every format the object offers (in global memory or a stream)
// there, in the order it enumerates them; a null object only empties it. CLIPBRD_E_CANT_OPEN
// while another window holds the clipboard.
HRESULT OleSetClipboard(IDataObject* pDataObj);
// A data object over the clipboard as it is when asked: `GetData` opens the clipboard (failing
// with CLIPBRD_E_CANT_OPEN while it is held), copies the format's block into a new global block
// or a memory stream as asked, and closes it; DV_E_FORMATETC for a format it does not hold.
HRESULT OleGetClipboard(IDataObject** ppDataObj);

struct STGMEDIUM;
struct IEnumFORMATETC;

namespace desktop {

// What a read-only data object answers alike (the clipboard's, a program's snapshot of its own
// formats).
// The bytes as a medium of the one kind `tymed` names: a new global block (TYMED_HGLOBAL) or a
// memory stream (TYMED_ISTREAM); E_OUTOFMEMORY when it cannot be made.
HRESULT medium_of_bytes(const BYTE* bytes, SIZE_T size, DWORD tymed, STGMEDIUM* medium);
// IDataObject::EnumFormatEtc for an object that offers each of the formats as content, in
// global memory or a stream; E_NOTIMPL for any direction but DATADIR_GET.
HRESULT enum_offered_formats(DWORD direction, const UINT* formats, std::size_t count,
                             IEnumFORMATETC** out);

}  // namespace desktop
