// Pens, brushes and the shapes GDI draws with them, rasterised by cairo on a window's surface.
#include <cairo.h>

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/gdi.h"
#include "desktop/picture.h"

namespace {

// One record serves both kinds of object; `pen` decides which slot of a Selection it goes into.
// Brushes carry a width of 1 that drawing does not use.
struct DrawingObject {
  bool pen = false;
  bool null = false;  // NULL_BRUSH or NULL_PEN: nothing drawn
  bool stock = false;
  bool dashed = false;
  COLORREF color = 0;
  double width = 1;
};

// A null slot means nothing has been chosen yet or the chosen object was deleted; selection_of
// replaces it with the stock default.
struct Selection {
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
};

// Guards both maps below. It is not recursive, so a function that holds it must not call add,
// object_of or selection_of.
std::mutex objects_mutex;
// Key and value are the same address. Looking a handle up here shows whether it is one of ours
// before it is dereferenced. Stock objects are not entered.
std::map<HGDIOBJ, DrawingObject*> objects;
std::map<HDC, Selection> selections;

// The statics keep one address for the life of the program, so that address can serve as the
// handle and be compared directly.
DrawingObject* stock(int which) {
  static DrawingObject white_brush{false, false, true, false, RGB(255, 255, 255), 1};
  static DrawingObject null_brush{false, true, true, false, 0, 1};
  static DrawingObject black_pen{true, false, true, false, RGB(0, 0, 0), 1};
  static DrawingObject null_pen{true, true, true, false, 0, 1};
  switch (which) {
    case WHITE_BRUSH:
      return &white_brush;
    case NULL_BRUSH:
      return &null_brush;
    case BLACK_PEN:
      return &black_pen;
    case NULL_PEN:
      return &null_pen;
    default:
      return nullptr;
  }
}

// The map owns the new object until delete_drawing_object removes it.
HGDIOBJ add(DrawingObject object) {
  auto* made = new DrawingObject(object);
  std::lock_guard lock(objects_mutex);
  objects[made] = made;
  return made;
}

// The object behind a handle (stock or made here), or null.
const DrawingObject* object_of(HGDIOBJ handle) {
  for (int which : {WHITE_BRUSH, NULL_BRUSH, BLACK_PEN, NULL_PEN}) {
    if (handle == stock(which)) return stock(which);
  }
  std::lock_guard lock(objects_mutex);
  auto found = objects.find(handle);
  return found == objects.end() ? nullptr : found->second;
}

// Creates the DC's entry on first use and fills empty slots with the black pen and white brush.
// The result is a copy, so callers can use it after the lock is gone.
Selection selection_of(HDC dc) {
  std::lock_guard lock(objects_mutex);
  Selection& selected = selections[dc];
  if (selected.pen == nullptr) selected.pen = stock(BLACK_PEN);
  if (selected.brush == nullptr) selected.brush = stock(WHITE_BRUSH);
  return selected;
}

void set_source(cairo_t* cr, COLORREF color) {
  cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0,
                       GetBValue(color) / 255.0);
}

// Runs `path` on a cairo context over the DC's surface, clipped to the DC, then fills it with
// the brush and strokes it with the pen.
template <class Path>
bool draw(HDC dc, const DrawingObject* brush, const DrawingObject* pen, Path path) {
  return desktop::sim().draw_on_dc(dc, [&](desktop::Image& surface, const RECT& clip) {
    if (surface.width <= 0 || surface.height <= 0) return;
    // Cairo draws straight into the surface's own pixels, with no copy back. The stride is four
    // bytes a pixel, so a row 100 pixels wide takes 400 bytes.
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(surface.pixels.data()), CAIRO_FORMAT_ARGB32, surface.width,
        surface.height, surface.width * 4);
    cairo_t* cr = cairo_create(target);
    // Without antialiasing a pixel is either painted in full or left alone, so edges get no
    // blended colours.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    // Clipping also clears the current path, so the shape added next starts from an empty one.
    cairo_clip(cr);
    path(cr);
    if (brush != nullptr && !brush->null) {
      set_source(cr, brush->color);
      // The preserving form keeps the path for the stroke below; a plain fill would discard it and
      // leave no outline.
      cairo_fill_preserve(cr);
    }
    if (pen != nullptr && !pen->null) {
      set_source(cr, pen->color);
      cairo_set_line_width(cr, pen->width);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      if (pen->dashed) {
        // Dashes grow with the pen: a width of 2 gives 6 units drawn and 2 skipped.
        const double dashes[] = {3 * pen->width, pen->width};
        cairo_set_dash(cr, dashes, 2, 0);
      }
      cairo_stroke(cr);
    }
    cairo_destroy(cr);
    // Flushing completes any pending drawing into the pixels before the surface wrapper goes away.
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
  });
}

}  // namespace

HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD, const DWORD*) {
  if (plbrush == nullptr || plbrush->lbStyle != BS_SOLID) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The low four bits of the style hold the line type, and the other bits are ignored. A width of
  // 0 becomes 1, so the pen still draws a line.
  DrawingObject pen{true,
                    (iPenStyle & 0xF) == PS_NULL,
                    false,
                    (iPenStyle & 0xF) == PS_DASH,
                    plbrush->lbColor,
                    static_cast<double>(std::max<DWORD>(cWidth, 1))};
  return static_cast<HPEN>(add(pen));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(add(DrawingObject{false, false, false, false, color, 1}));
}

HGDIOBJ GetStockObject(int i) {
  return stock(i);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  if (HGDIOBJ replaced = nullptr; desktop::detail::select_bitmap(hdc, h, replaced)) return replaced;
  const DrawingObject* object = object_of(h);
  if (object == nullptr || hdc == nullptr) return nullptr;
  // Called for its effect on the map: it fills empty slots, so the first selection returns a stock
  // handle instead of null. It takes the mutex itself and so has to run before the lock below.
  selection_of(hdc);
  std::lock_guard lock(objects_mutex);
  Selection& selected = selections[hdc];
  return std::exchange(object->pen ? selected.pen : selected.brush, h);
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  const DrawingObject* brush = object_of(hbr);
  if (lprc == nullptr || brush == nullptr) return 0;
  const RECT box = *lprc;
  // The brush comes from the argument, not the DC's selection, and the null pen means no outline
  // is drawn.
  return draw(hDC, brush, nullptr,
              [&](cairo_t* cr) {
                cairo_rectangle(cr, box.left, box.top, box.right - box.left, box.bottom - box.top);
              })
             ? 1
             : 0;
}

BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
  if (apt == nullptr || cpt < 2) return FALSE;
  const Selection selected = selection_of(hdc);
  const std::vector<POINT> points(apt, apt + cpt);
  return draw(hdc, object_of(selected.brush), object_of(selected.pen),
              [&](cairo_t* cr) {
                cairo_move_to(cr, points[0].x, points[0].y);
                for (std::size_t i = 1; i < points.size(); ++i)
                  cairo_line_to(cr, points[i].x, points[i].y);
                // Joins the last point to the first, so callers need not repeat the starting
                // point.
                cairo_close_path(cr);
              })
             ? TRUE
             : FALSE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  const Selection selected = selection_of(hdc);
  const double width = right - left;
  const double height = bottom - top;
  // An empty or inverted box draws nothing but still counts as success.
  if (width <= 0 || height <= 0) return TRUE;
  return draw(hdc, object_of(selected.brush), object_of(selected.pen),
              [&](cairo_t* cr) {
                // The ellipse is a unit circle moved and scaled into the box: 10..30 by 0..10
                // gives centre (20, 5) and radii 10 and 5. Points are transformed as they are
                // added, so restoring before draw strokes the path keeps the pen width even all
                // round.
                cairo_save(cr);
                cairo_translate(cr, left + width / 2, top + height / 2);
                cairo_scale(cr, width / 2, height / 2);
                cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
                cairo_restore(cr);
              })
             ? TRUE
             : FALSE;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags) {
  return desktop::sim().set_layered_attributes(hwnd, crKey, bAlpha, dwFlags);
}

namespace desktop::detail {

// Returns false for a handle that is not in the map, stock objects included. DCs that still have
// the object selected get an empty slot, which selection_of later turns into the stock default, so
// no selection keeps a dangling handle.
bool delete_drawing_object(HGDIOBJ object) {
  std::lock_guard lock(objects_mutex);
  auto found = objects.find(object);
  if (found == objects.end()) return false;
  delete found->second;
  objects.erase(found);
  for (auto& [dc, selected] : selections) {
    if (selected.pen == object) selected.pen = nullptr;
    if (selected.brush == object) selected.brush = nullptr;
  }
  return true;
}

}  // namespace desktop::detail
