// The platform's base types under their Windows names: integer aliases, handles, GUID, HRESULT
// and the calling-convention macros that COM code is written with.
//
// Everything here is declared by the stand-in itself; the values are the documented ones. Code
// written against these names reads like Win32 code and compiles on Linux, where the calling
// conventions are empty and handles are opaque pointers.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- calling conventions and declaration macros ----

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT STDAPICALLTYPE

// Marks the two entry points an in-process server exports from a library built with hidden
// visibility (the stand-in for the module definition file of a DLL).
#define CORVELLA_DLL_EXPORT __attribute__((visibility("default")))

// ---- integer types ----

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using UCHAR = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using FLOAT = float;
using DOUBLE = double;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;

using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPSTR = char*;
using LPCSTR = const char*;

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = DWORD;
using ATOM = WORD;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using CLIPFORMAT = WORD;

// Macros, as on the platform (and guarded, as other C libraries define them too).
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// ---- handles ----

#define CORVELLA_DECLARE_HANDLE(name) \
  struct name##__;                    \
  using name = name##__*

CORVELLA_DECLARE_HANDLE(HWND);
CORVELLA_DECLARE_HANDLE(HINSTANCE);
CORVELLA_DECLARE_HANDLE(HMENU);
CORVELLA_DECLARE_HANDLE(HICON);
CORVELLA_DECLARE_HANDLE(HCURSOR);
CORVELLA_DECLARE_HANDLE(HBRUSH);
CORVELLA_DECLARE_HANDLE(HDC);
CORVELLA_DECLARE_HANDLE(HBITMAP);
CORVELLA_DECLARE_HANDLE(HMONITOR);
CORVELLA_DECLARE_HANDLE(HSTRING);
CORVELLA_DECLARE_HANDLE(DPI_AWARENESS_CONTEXT);
using HMODULE = HINSTANCE;
using HANDLE = void*;
using HGLOBAL = HANDLE;
using HACCEL = HANDLE;
using HMETAFILEPICT = HANDLE;
using HENHMETAFILE = HANDLE;

// ---- geometry ----

struct POINT {
  LONG x;
  LONG y;
  bool operator==(const POINT&) const = default;
};
using POINTL = POINT;
struct SIZE {
  LONG cx;
  LONG cy;
  bool operator==(const SIZE&) const = default;
};
using SIZEL = SIZE;
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
  bool operator==(const RECT&) const = default;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

// ---- GUID ----

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  constexpr bool operator==(const GUID& other) const {
    if (Data1 != other.Data1 || Data2 != other.Data2 || Data3 != other.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (Data4[i] != other.Data4[i]) return false;
    }
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
  return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
  return a == b;
}

// ---- HRESULT helpers (macros in the platform's headers, so macros here too) ----

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define HRESULT_CODE(hr) (static_cast<HRESULT>(hr) & 0xFFFF)
#define HRESULT_FACILITY(hr) ((static_cast<HRESULT>(hr) >> 16) & 0x1FFF)
#define HRESULT_SEVERITY(hr) ((static_cast<HRESULT>(hr) >> 31) & 0x1)
#define SCODE_CODE(sc) ((sc)&0xFFFF)

inline constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code) {
  return static_cast<HRESULT>((static_cast<std::uint32_t>(severity) << 31) |
                              (static_cast<std::uint32_t>(facility) << 16) |
                              static_cast<std::uint32_t>(code));
}

inline constexpr unsigned FACILITY_NULL = 0;
inline constexpr unsigned FACILITY_RPC = 1;
inline constexpr unsigned FACILITY_DISPATCH = 2;
inline constexpr unsigned FACILITY_ITF = 4;
inline constexpr unsigned FACILITY_WIN32 = 7;

// Win32 error codes become HRESULTs in FACILITY_WIN32; 0 stays S_OK.
inline constexpr HRESULT HRESULT_FROM_WIN32(unsigned long x) {
  return static_cast<HRESULT>(x) <= 0
             ? static_cast<HRESULT>(x)
             : static_cast<HRESULT>((x & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
