// The COM runtime entry points of the stand-in that are not tied to one data type: library
// initialisation (a no-op counted per thread: the stand-in has no apartments) and the
// in-process server entry-point types.
#pragma once

#include "oleauto/interfaces.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

// S_OK on a thread's first call, S_FALSE on later ones.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

// The exports of an in-process server.
using LPFNGETCLASSOBJECT = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using LPFNCANUNLOADNOW = HRESULT(STDAPICALLTYPE*)();
