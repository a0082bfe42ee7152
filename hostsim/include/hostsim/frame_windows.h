// The program's windows on the desktop stand-in. Each document window is a visible top-level
// frame window of class "PPTFrameClass" titled "<presentation name> - PowerPoint" (the
// DocumentWindow's `Caption` is the presentation name), holding the document area ("MDIClient")
// and in it the slide pane ("mdiClass"), where the slide is drawn:
//
//   PPTFrameClass  at (window_left_px, window_top_px) of HostOptions, 1280 x 720
//     MDIClient    (0, 0) in the frame, the frame's size
//       mdiClass   (0, 0) in the document area, its size
//
// They are made on the calling thread (the Host's UI thread) when a presentation is made, per-
// monitor DPI aware as the program is, and destroyed when the presentation closes or the Host
// goes. The window that becomes active comes to the top of the z-order. Tests move, size, hide
// and restack them with the Win32 calls (SetWindowPos, MoveWindow, ShowWindow) and change the
// DPI through the desktop's monitors (desktop::sim().set_monitor_dpi).
//
// `PointsToScreenPixelsX/Y` follow the slide pane:
//   pixels = pane's screen origin + slide_origin + points * zoom * GetDpiForWindow(pane) / 72
// While the pane is not there (destroyed by a test, or another desktop installed) they use the
// HostOptions origin and GetDpiForSystem instead.
#pragma once

#include <cstdint>

#include "hostsim/host.h"
#include "hostsim/model.h"
#include "oleauto/wintypes.h"

namespace hostsim {

struct FrameWindows {
  HWND frame = nullptr;          // "PPTFrameClass"
  HWND document_area = nullptr;  // "MDIClient"
  HWND slide_pane = nullptr;     // "mdiClass"
};

// How a document window shows its slide.
struct WindowView {
  float zoom = 1;            // 1 is 100 %; HostOptions::zoom to start with
  POINT slide_origin{0, 0};  // the slide's top-left corner in the slide pane, in pixels
  std::int32_t view_type = pp::ViewNormal;  // what `ViewType` answers
  bool operator==(const WindowView&) const = default;
};

// The presentation's windows (null handles once it is closed or they were destroyed).
FrameWindows frame_windows(Host& host, const Presentation& presentation);

WindowView window_view(Host& host, const Presentation& presentation);
void set_window_view(Host& host, const Presentation& presentation, const WindowView& view);

// The slide pane takes the user's input as the program does (its window procedure, from the
// desktop's messages): a left press selects the topmost visible shape under the pointer (Shift
// adds it; on an empty spot the selection is cleared; a press on a selected shape keeps the
// selection), raising WindowSelectionChange when the selection changed; a drag beyond
// SM_CXDRAG/SM_CYDRAG moves the selected shapes by the pointer's way in one undo entry and then
// raises AfterDragDropOnSlide(slide, x, y) with the drop point in slide points; a double click on
// a shape with a text frame selects its text. The pane paints the window's slide as
// `Slide.Export` draws it (hostsim/slide_picture.h), at the zoom and DPI from `slide_origin`, over
// a grey background.
//
// A user's resize of the shape by its grip: the new size in one undo entry, then
// AfterShapeSizeChange with the shape. False when the shape is not on the active window's slide
// or a size is negative.
bool resize_shape_as_user(Host& host, Shape& shape, float width, float height);

}  // namespace hostsim
