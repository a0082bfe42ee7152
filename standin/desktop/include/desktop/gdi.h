// Painting under the platform's names: the update region (InvalidateRect, ValidateRect,
// GetUpdateRect, UpdateWindow), WM_PAINT with BeginPaint/EndPaint, device contexts (GetDC,
// ReleaseDC), SetDIBitsToDevice into a window's surface, and GetPixel (the screen DC answers
// what the compositor shows).
//
// Every window has a surface: its client area as premultiplied BGRA pixels (0xAARRGGBB in a
// 32-bit word), transparent black when made; a resized window keeps the pixels that still fit.
// SetDIBitsToDevice on a window DC writes the surface, clipped to the DC (the client area, or the
// update rectangle for a BeginPaint DC). The screen DC (GetDC(nullptr) or of the desktop window)
// is read-only: GetPixel answers the composed screen (SimDesktop::compose), drawing on it fails.
//
// The update region is kept as its bounding rectangle in client coordinates. WM_PAINT is
// generated for a visible window of the calling thread with a non-empty update region only when
// no posted message waits (after posted and input messages, before timers) and is repeated until
// the region is validated. Showing a window invalidates it and its children whole; growing it
// invalidates the new part (the whole window with CS_HREDRAW/CS_VREDRAW).
#pragma once

#include "oleauto/hresult.h"
#include "oleauto/wintypes.h"

using COLORREF = DWORD;  // 0x00BBGGRR

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) {
  return static_cast<BYTE>(c & 0xFF);
}
inline constexpr BYTE GetGValue(COLORREF c) {
  return static_cast<BYTE>((c >> 8) & 0xFF);
}
inline constexpr BYTE GetBValue(COLORREF c) {
  return static_cast<BYTE>((c >> 16) & 0xFF);
}
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

struct BITMAPINFOHEADER {
  DWORD biSize;  // 40
  LONG biWidth;
  LONG biHeight;  // negative: rows top-down; positive: bottom-up
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

// Adds the rectangle (client coordinates; null: the whole client area, clipped to it) to the
// window's update region; bErase asks BeginPaint for WM_ERASEBKGND. A null window invalidates
// every top-level window. FALSE for a handle that is not a window.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
// Takes the rectangle (null: everything) out of the update region; what is left is the bounding
// rectangle of the rest.
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
// The update rectangle (empty when there is none); TRUE when it is not empty.
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
// Sends WM_PAINT at once when the update region is not empty.
BOOL UpdateWindow(HWND hWnd);
// Fills the PAINTSTRUCT (rcPaint: the update rectangle), sends WM_ERASEBKGND when an erase was
// asked (fErase: TRUE when it answered 0), validates the window and answers a DC clipped to
// rcPaint.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A DC for the window's client area; null (or the desktop window): the screen.
HDC GetDC(HWND hWnd);
// 1 when the DC was released, 0 when it was not a DC of that window.
int ReleaseDC(HWND hWnd, HDC hDC);
// 32-bit BI_RGB DIBs only (blue, green, red, alpha bytes; premultiplied as the surface is).
// lpvBits holds scan lines uStartScan .. uStartScan + cLines - 1 of a DIB of
// |biHeight| rows, counted from the DIB's origin: the top row for a top-down DIB (biHeight < 0),
// the bottom row for a bottom-up one. The source rectangle (xSrc, ySrc, w, h) starts at the DIB's
// upper-left corner when top-down and at its lower-left corner when bottom-up; it lands at
// (xDest, yDest) upright. Scan lines outside the given band are left alone. Answers cLines, or 0
// (ERROR_INVALID_PARAMETER for a format it cannot take, ERROR_INVALID_HANDLE for a bad or
// screen DC).
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                      UINT StartScan, UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                      UINT ColorUse);
// The colour at (x, y) of the DC (CLR_INVALID outside its clip): a window DC reads the surface
// (red, green, blue bytes as stored), the screen DC the composed screen.
COLORREF GetPixel(HDC hdc, int x, int y);

// ---- drawing: pens, brushes, rectangles, polygons and ellipses ----
//
// Drawn on the DC's window surface with cairo, aliased as GDI draws, opaque, clipped to the DC.
// A DC starts with the stock white brush and black pen selected. Coordinates are client pixels.

struct HPEN__;
using HPEN = HPEN__*;
using HGDIOBJ = void*;

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
};

inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr DWORD PS_SOLID = 0x00000000;
inline constexpr DWORD PS_DASH = 0x00000001;
inline constexpr DWORD PS_NULL = 0x00000005;
inline constexpr DWORD PS_ENDCAP_FLAT = 0x00000200;
inline constexpr DWORD PS_GEOMETRIC = 0x00010000;
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;

// A geometric pen of the width and the brush's colour (BS_SOLID only; else null with
// ERROR_INVALID_PARAMETER); PS_DASH dashes are three widths long with one-width gaps.
HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle,
                  const DWORD* pstyle);
HBRUSH CreateSolidBrush(COLORREF color);
// WHITE_BRUSH, NULL_BRUSH, BLACK_PEN, NULL_PEN; stock objects are never deleted.
HGDIOBJ GetStockObject(int i);
// Selects a pen or brush into the DC; answers the one it replaces (null for anything else).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// Frees a pen, brush or bitmap made here (stock objects stay); FALSE for anything else.
BOOL DeleteObject(HGDIOBJ ho);
// Fills the rectangle (right and bottom excluded) with the brush.
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
// Outlines with the selected pen and fills with the selected brush (NULL_BRUSH: outline only).
BOOL Polygon(HDC hdc, const POINT* apt, int cpt);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);

// Makes a WS_EX_LAYERED window's pixels of the key colour holes (LWA_COLORKEY): they are drawn
// through and clicked through. LWA_ALPHA is accepted and not kept.
inline constexpr DWORD LWA_COLORKEY = 0x00000001;
inline constexpr DWORD LWA_ALPHA = 0x00000002;
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags);

namespace desktop::detail {
// Frees a pen or brush made here; false for anything else.
bool delete_drawing_object(HGDIOBJ object);
}  // namespace desktop::detail
