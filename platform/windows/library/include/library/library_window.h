// The slide library window: a top-level window of the add-in ("CorvellaLibrary") whose procedure
// carries out the commands its component queued after each input message, shows the busy cursor
// while a component is built, puts a built slide in on WM_APP+1, hands the template's own look to
// Colors & Styles on WM_APP+2, and on WM_NCDESTROY frees its host and closes the waiting-runner
// slot (ending the waiting runner).
//
// Until the library's markup lands, the window's component is `LibraryPanel`, which records what
// the host sets; the window paints only its background and the working bar.
#pragma once

#include "desktop/win32.h"
#include "library/component_picks.h"
#include "library/library_host.h"

namespace corvella::windows {

// Brings the library window forward, or opens it; opening it opens the waiting-runner slot and has
// a runner prepared ("library: opened"). Recorded: the number of calls on this thread.
void show_library_window();
int& library_window_requests();

// The library window of this thread, or null.
HWND library_window();
// The window's host, or null for another window.
LibraryHost* library_host_of(HWND window);

LRESULT CALLBACK library_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace corvella::windows
