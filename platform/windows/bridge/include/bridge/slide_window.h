// The presentation program's slide view window, where the add-in's own windows on the slide are
// placed: the visible "mdiClass" child of the visible "PPTFrameClass" top-level window of the UI
// thread whose title begins with the document window's `Caption`.
#pragma once

#include <optional>

#include <desktop/desktop.h>
#include <oleauto/oleauto.h>

namespace corvella::windows {

struct SlideWindow {
  HWND handle = nullptr;
  RECT rect{};    // on the screen
  UINT dpi = 96;  // the window's DPI
};

// The slide view of a document window; nothing when it cannot be found.
std::optional<SlideWindow> find_slide_window_of(IDispatch* document_window);

}  // namespace corvella::windows
