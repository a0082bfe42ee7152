// Finding the slide view window from a document window: the program gives each document window
// a top-level frame titled after the window's caption, and draws the slide in an "mdiClass"
// window somewhere inside it.
#include "bridge/slide_window.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "bridge/dispatch.h"

namespace corvella::windows {
namespace {

constexpr std::u16string_view frame_class = u"PPTFrameClass";
constexpr std::u16string_view slide_view_class = u"mdiClass";

// The enumeration only collects handles; everything that could fail happens after it, outside
// the window manager's callback.
BOOL CALLBACK collect_window(HWND hwnd, LPARAM lparam) {
  return guard_entry("slide window search", FALSE, [&] {
    reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
    return TRUE;
  });
}

std::vector<HWND> thread_windows() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), collect_window, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> descendants_of(HWND parent) {
  std::vector<HWND> windows;
  EnumChildWindows(parent, collect_window, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool has_class(HWND hwnd, std::u16string_view name) {
  WCHAR buffer[64];
  int length = GetClassNameW(hwnd, buffer, 64);
  return std::u16string_view(buffer, static_cast<std::size_t>(length)) == name;
}

std::u16string title_of(HWND hwnd) {
  std::u16string title(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
  int copied = GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()));
  title.resize(static_cast<std::size_t>(copied));
  return title;
}

bool is_document_frame(HWND hwnd, std::u16string_view caption) {
  return IsWindowVisible(hwnd) && has_class(hwnd, frame_class) &&
         title_of(hwnd).starts_with(caption);
}

std::optional<SlideWindow> slide_view_in(HWND frame) {
  for (HWND hwnd : descendants_of(frame)) {
    if (!IsWindowVisible(hwnd) || !has_class(hwnd, slide_view_class)) continue;
    SlideWindow found;
    found.handle = hwnd;
    if (!GetWindowRect(hwnd, &found.rect)) continue;
    found.dpi = GetDpiForWindow(hwnd);
    return found;
  }
  return std::nullopt;
}

// The first visible frame of this thread, topmost first, whose title begins with the caption and
// which holds a visible slide view.
std::optional<SlideWindow> find_frame_slide_view(std::u16string_view caption) {
  for (HWND frame : thread_windows()) {
    if (!is_document_frame(frame, caption)) continue;
    if (std::optional<SlideWindow> view = slide_view_in(frame)) return view;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SlideWindow> find_slide_window_of(IDispatch* document_window) {
  DispatchResult<std::string> caption = dispatch_get_string(document_window, "Caption");
  if (!caption) return std::nullopt;
  return find_frame_slide_view(oleauto::to_utf16(*caption));
}

}  // namespace corvella::windows
