// Layered windows with per-pixel alpha: UpdateLayeredWindowIndirect puts the pixels of a DIB
// section selected into a memory DC (CreateCompatibleDC, CreateDIBSection, SelectObject,
// picture.h) on a WS_EX_LAYERED window, moving and sizing it in the same call. The compositor
// blends such a window by its alpha, and input passes through where the alpha is 0 (input.h).
//
//   UPDATELAYEREDWINDOWINFO info{sizeof info, nullptr, &at, &size, memory_dc, &origin, 0,
//                                &blend, ULW_ALPHA, &dirty};
//   UpdateLayeredWindowIndirect(hwnd, &info);
#pragma once

#include "desktop/gdi.h"
#include "oleauto/wintypes.h"

struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};

inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
inline constexpr DWORD ULW_COLORKEY = 0x00000001;
inline constexpr DWORD ULW_ALPHA = 0x00000002;
inline constexpr DWORD ULW_OPAQUE = 0x00000004;

struct UPDATELAYEREDWINDOWINFO {
  DWORD cbSize;
  HDC hdcDst;
  const POINT* pptDst;
  const SIZE* psize;
  HDC hdcSrc;
  const POINT* pptSrc;
  COLORREF crKey;
  const BLENDFUNCTION* pblend;
  DWORD dwFlags;
  const RECT* prcDirty;
};

// ULW_ALPHA with AC_SRC_OVER / AC_SRC_ALPHA and a constant alpha of 255 only. pptDst (null:
// where it is) and psize (null: its size) place the window; the source rectangle of psize's size
// at pptSrc (null: the origin) must lie inside the DIB selected into hdcSrc. Without prcDirty
// the whole window takes the source's pixels; with it, only the part of the rectangle (window
// coordinates) that lies inside both the window and the DIB. FALSE with the last error
// ERROR_INVALID_PARAMETER for a record it cannot take, ERROR_INVALID_WINDOW_HANDLE for a handle
// that is no window; a window without WS_EX_LAYERED fails with ERROR_INVALID_PARAMETER too.
BOOL UpdateLayeredWindowIndirect(HWND hwnd, const UPDATELAYEREDWINDOWINFO* pULWInfo);
