// HRESULT values with their documented numbers, and the system's message texts for them
// (the FormatMessage stand-in).
#pragma once

#include <cstdarg>
#include <optional>
#include <string>

#include "oleauto/wintypes.h"

#define CORVELLA_HR(value) static_cast<HRESULT>(static_cast<std::uint32_t>(value))

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;

inline constexpr HRESULT E_NOTIMPL = CORVELLA_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = CORVELLA_HR(0x80004002);
inline constexpr HRESULT E_POINTER = CORVELLA_HR(0x80004003);
inline constexpr HRESULT E_ABORT = CORVELLA_HR(0x80004004);
inline constexpr HRESULT E_FAIL = CORVELLA_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = CORVELLA_HR(0x8000FFFF);
inline constexpr HRESULT E_PENDING = CORVELLA_HR(0x8000000A);
inline constexpr HRESULT E_BOUNDS = CORVELLA_HR(0x8000000B);
inline constexpr HRESULT E_ILLEGAL_METHOD_CALL = CORVELLA_HR(0x8000000E);
inline constexpr HRESULT E_ACCESSDENIED = CORVELLA_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = CORVELLA_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = CORVELLA_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = CORVELLA_HR(0x80070057);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = CORVELLA_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = CORVELLA_HR(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = CORVELLA_HR(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = CORVELLA_HR(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = CORVELLA_HR(0x800401F3);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = CORVELLA_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = CORVELLA_HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = CORVELLA_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = CORVELLA_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = CORVELLA_HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = CORVELLA_HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = CORVELLA_HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = CORVELLA_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = CORVELLA_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = CORVELLA_HR(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = CORVELLA_HR(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = CORVELLA_HR(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = CORVELLA_HR(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = CORVELLA_HR(0x8002000F);
inline constexpr HRESULT DISP_E_BADCALLEE = CORVELLA_HR(0x80020010);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = CORVELLA_HR(0x80020011);
inline constexpr HRESULT DISP_E_DIVBYZERO = CORVELLA_HR(0x80020012);

inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = CORVELLA_HR(0x8002802B);
inline constexpr HRESULT TYPE_E_TYPEMISMATCH = CORVELLA_HR(0x80028CA0);

inline constexpr HRESULT OLE_E_OLEVERB = CORVELLA_HR(0x80040000);
inline constexpr HRESULT OLE_E_ADVF = CORVELLA_HR(0x80040001);
inline constexpr HRESULT OLE_E_ENUM_NOMORE = CORVELLA_HR(0x80040002);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = CORVELLA_HR(0x80040003);
inline constexpr HRESULT OLE_E_NOCONNECTION = CORVELLA_HR(0x80040004);
inline constexpr HRESULT OLE_E_NOTRUNNING = CORVELLA_HR(0x80040005);
inline constexpr HRESULT OLE_E_NOCACHE = CORVELLA_HR(0x80040006);
inline constexpr HRESULT OLE_E_BLANK = CORVELLA_HR(0x80040007);
inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = CORVELLA_HR(0x80040010);
inline constexpr HRESULT OLE_S_USEREG = CORVELLA_HR(0x00040000);
inline constexpr HRESULT OLEOBJ_S_INVALIDVERB = CORVELLA_HR(0x00040180);
inline constexpr HRESULT OLEOBJ_E_NOVERBS = CORVELLA_HR(0x80040180);
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = CORVELLA_HR(0x80040181);
inline constexpr HRESULT DV_E_FORMATETC = CORVELLA_HR(0x80040064);
inline constexpr HRESULT DV_E_TYMED = CORVELLA_HR(0x80040069);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = CORVELLA_HR(0x80030001);
inline constexpr HRESULT STG_E_INVALIDPOINTER = CORVELLA_HR(0x80030009);
inline constexpr HRESULT DV_E_DVASPECT = CORVELLA_HR(0x8004006B);
inline constexpr HRESULT DATA_S_SAMEFORMATETC = CORVELLA_HR(0x00040130);
inline constexpr HRESULT DRAGDROP_S_DROP = CORVELLA_HR(0x00040100);
inline constexpr HRESULT DRAGDROP_S_CANCEL = CORVELLA_HR(0x00040101);
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = CORVELLA_HR(0x00040102);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = CORVELLA_HR(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = CORVELLA_HR(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = CORVELLA_HR(0x80040202);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = CORVELLA_HR(0x80040203);

inline constexpr HRESULT RPC_E_CALL_REJECTED = CORVELLA_HR(0x80010001);
inline constexpr HRESULT RPC_E_SERVERFAULT = CORVELLA_HR(0x80010105);
inline constexpr HRESULT RPC_E_DISCONNECTED = CORVELLA_HR(0x80010108);
inline constexpr HRESULT RPC_E_SERVERCALL_RETRYLATER = CORVELLA_HR(0x8001010A);
inline constexpr HRESULT RPC_E_WRONG_THREAD = CORVELLA_HR(0x8001010E);
inline constexpr HRESULT RPC_E_CHANGED_MODE = CORVELLA_HR(0x80010106);

// Win32 error codes (the numbers; HRESULT_FROM_WIN32 makes HRESULTs of them).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_ARITHMETIC_OVERFLOW = 534;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// ---- message texts ----

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// The system's message for a code, written as the platform does: the text followed by CR LF.
// FORMAT_MESSAGE_FROM_SYSTEM looks in the system table (HRESULTs, and Win32 codes given plainly
// or as FACILITY_WIN32 HRESULTs); FORMAT_MESSAGE_FROM_HMODULE looks in the NT status table
// (whatever module handle is given: the stand-in has one message module). With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is an LPWSTR* receiving a buffer freed with LocalFree.
// Answers the count of characters written without the terminating zero, or 0 with the thread's
// last error set to ERROR_MR_MID_NOT_FOUND (no message) or ERROR_INSUFFICIENT_BUFFER.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);
HANDLE LocalFree(HANDLE hMem);

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

namespace oleauto {

// The system's message text for an HRESULT or Win32 code, UTF-8, without the trailing line break
// the platform adds; nullopt when the system has none.
std::optional<std::string> system_message(HRESULT code);
// The NT status table's text (codes such as 0xC0000005), as FORMAT_MESSAGE_FROM_HMODULE on the
// NT module finds it.
std::optional<std::string> nt_status_message(DWORD status);

// "0x80004005": eight upper-case hexadecimal digits after "0x".
std::string hresult_hex(HRESULT code);

}  // namespace oleauto
