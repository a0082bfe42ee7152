// Finding the slide view window from a document window.
#include "bridge/slide_window.h"

#include <string>

#include "bridge/dispatch.h"

namespace corvella::windows {
namespace {

// The window manager's part of the search: top-level windows of the thread, their classes,
// titles, visibility, children, screen rectangles and DPI. The desktop stand-in offers no window
// enumeration yet, so no slide view is found and callers take their documented fallback (no
// remembered window, a DPI factor of 1).
std::optional<SlideWindow> find_frame_slide_view(const std::string& caption) {
  static_cast<void>(caption);
  return std::nullopt;
}

}  // namespace

std::optional<SlideWindow> find_slide_window_of(IDispatch* document_window) {
  DispatchResult<std::string> caption = dispatch_get_string(document_window, "Caption");
  if (!caption) return std::nullopt;
  return find_frame_slide_view(*caption);
}

}  // namespace corvella::windows
