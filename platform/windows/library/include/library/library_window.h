// The slide library window: a tool window of the add-in ("CorvellaLibrary", caption "Corvella
// library") owned by the presentation window, showing the `LibraryComponent` (the library's
// markup over the shipped catalogue). At most one a UI thread: the ribbon's Library button opens
// it at 1080 x 700 logical pixels at its DPI, centred over the presentation window and kept on the
// work area, or raises and focuses the open one.
//
// Its procedure routes input into the component and paints and paces its frames by the shared
// window routines; after each message it carries out the commands the component queued and shows
// the host's working flag and message. It shows the busy cursor while a component is built, puts a
// built slide in on WM_APP+1, hands the template's own look to Colors & Styles on WM_APP+2, and on
// WM_NCDESTROY frees its state, forgets the window and closes the waiting-runner slot (ending the
// waiting runner).
#pragma once

#include "desktop/win32.h"
#include "library/library_host.h"

namespace corvella::windows {

inline constexpr LPCWSTR library_class_name = u"CorvellaLibrary";
inline constexpr LPCWSTR library_window_title = u"Corvella library";
inline constexpr DWORD library_window_style = 0x80C80000;  // WS_POPUP | WS_CAPTION | WS_SYSMENU
inline constexpr DWORD library_window_ex_style = 0x80;     // WS_EX_TOOLWINDOW

// Brings the library window forward, or opens it; opening it opens the waiting-runner slot and has
// a runner prepared ("library: opened"). A failure is logged ("library: not opened: ...") and
// shown ("The library couldn't be opened: ..."). Recorded: the number of calls on this thread.
void show_library_window();
int& library_window_requests();

// The library window of this thread, or null.
HWND library_window();
// The window's host, or null for another window.
LibraryHost* library_host_of(HWND window);
class LibraryComponent;
// The window's component, or null for another window.
LibraryComponent* library_component_of(HWND window);

LRESULT CALLBACK library_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace corvella::windows
