// The program's frame, document area and slide pane windows on the desktop stand-in, and the
// mapping of slide points to the screen pixels of the slide pane.
#include <string>

#include "hostsim/frame_windows.h"
#include "oleauto/bstr.h"
#include "screen.h"

namespace hostsim {
namespace detail {
namespace {

constexpr int frame_width = 1280;
constexpr int frame_height = 720;

LRESULT CALLBACK program_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The frame as a per-monitor aware program keeps it: moved to a monitor of another DPI (or its
// monitor's scale changed) it takes the size the system suggests, and its document area and
// slide pane fill it.
LRESULT CALLBACK frame_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_DPICHANGED && lparam != 0) {
    const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if (msg == WM_SIZE) {
    const int width = LOWORD(lparam), height = HIWORD(lparam);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      MoveWindow(child, 0, 0, width, height, TRUE);
      for (HWND inner = GetWindow(child, GW_CHILD); inner != nullptr;
           inner = GetWindow(inner, GW_HWNDNEXT)) {
        MoveWindow(inner, 0, 0, width, height, TRUE);
      }
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Each desktop keeps its own classes; one that is there already is fine.
void register_classes() {
  for (LPCWSTR name : {u"PPTFrameClass", u"MDIClient"}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc =
        name == std::u16string_view(u"PPTFrameClass") ? frame_window_proc : program_window_proc;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
  }
  WNDCLASSEXW pane{};
  pane.cbSize = sizeof(pane);
  pane.style = CS_DBLCLKS;
  pane.lpfnWndProc = slide_pane_proc;
  pane.lpszClassName = u"mdiClass";
  RegisterClassExW(&pane);
}

// The windows can be used while they live on the desktop that is installed now.
bool usable(const Screen& screen) {
  return screen.desktop == &desktop::current() && screen.thread == GetCurrentThreadId() &&
         IsWindow(screen.windows.frame);
}

void destroy_windows(Screen& screen) {
  if (screen.windows.frame != nullptr && usable(screen)) DestroyWindow(screen.windows.frame);
  screen.windows = {};
}

}  // namespace

Screen::~Screen() {
  destroy_windows(*this);
}

std::shared_ptr<Screen> open_screen(const Host::Impl& host, const Presentation& presentation) {
  auto screen = std::make_shared<Screen>();
  screen->view.zoom = host.options.zoom;
  screen->desktop = &desktop::current();
  screen->thread = GetCurrentThreadId();

  // Making windows is not a failure the caller should see in its last error.
  DWORD last_error = GetLastError();
  register_classes();
  // The program is per-monitor aware: its windows answer the DPI of their monitor.
  DPI_AWARENESS_CONTEXT previous =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  std::u16string title = oleauto::to_utf16(presentation.name + " - PowerPoint");
  FrameWindows& w = screen->windows;
  w.frame = CreateWindowExW(0, u"PPTFrameClass", title.c_str(),
                            WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                            host.options.window_left_px, host.options.window_top_px, frame_width,
                            frame_height, nullptr, nullptr, nullptr, nullptr);
  w.document_area =
      CreateWindowExW(0, u"MDIClient", u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                      frame_width, frame_height, w.frame, nullptr, nullptr, nullptr);
  w.slide_pane = CreateWindowExW(0, u"mdiClass", u"", WS_CHILD | WS_VISIBLE, 0, 0, frame_width,
                                 frame_height, w.document_area, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(w.slide_pane, GWLP_USERDATA,
                    reinterpret_cast<LONG_PTR>(const_cast<Host::Impl*>(&host)));
  SetThreadDpiAwarenessContext(previous);
  SetLastError(last_error);
  return screen;
}

void close_screen_of(Host::Impl& host, const Presentation& presentation) {
  auto window = host.window_of(presentation);
  if (window && window->screen) destroy_windows(*window->screen);
}

void retitle_screen_of(Host::Impl& host, const Presentation& presentation) {
  auto window = host.window_of(presentation);
  if (!window || !window->screen || window->screen->windows.frame == nullptr) return;
  DWORD last_error = GetLastError();
  std::u16string title = oleauto::to_utf16(presentation.name + " - PowerPoint");
  SetWindowTextW(window->screen->windows.frame, title.c_str());
  SetLastError(last_error);
}

void close_all_screens(Host::Impl& host) {
  for (auto& w : host.windows) {
    if (w->screen) destroy_windows(*w->screen);
  }
}

void raise_screen_of(Host::Impl& host, const Presentation& presentation) {
  auto window = host.window_of(presentation);
  if (!window || !window->screen || !usable(*window->screen)) return;
  SetWindowPos(window->screen->windows.frame, HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

float points_to_screen_pixels(const Host::Impl& host, const Window& window, float points,
                              bool vertical) {
  const Screen* screen = window.screen.get();
  float zoom = screen ? screen->view.zoom : host.options.zoom;
  RECT pane{};
  if (screen && usable(*screen) && GetWindowRect(screen->windows.slide_pane, &pane)) {
    double origin =
        vertical ? pane.top + screen->view.slide_origin.y : pane.left + screen->view.slide_origin.x;
    double dpi = GetDpiForWindow(screen->windows.slide_pane);
    return static_cast<float>(origin + points * zoom * dpi / 72.0);
  }
  double origin = vertical ? host.options.window_top_px : host.options.window_left_px;
  double dpi = GetDpiForSystem();
  return static_cast<float>(origin + points * zoom * dpi / 72.0);
}

std::int32_t view_type_of(const Window& window) {
  return window.screen ? window.screen->view.view_type : pp::ViewNormal;
}

}  // namespace detail

FrameWindows frame_windows(Host& host, const Presentation& presentation) {
  auto window = host.impl().window_of(presentation);
  if (!window || !window->screen) return {};
  return window->screen->windows;
}

WindowView window_view(Host& host, const Presentation& presentation) {
  auto window = host.impl().window_of(presentation);
  if (!window || !window->screen) return {};
  return window->screen->view;
}

void set_window_view(Host& host, const Presentation& presentation, const WindowView& view) {
  auto window = host.impl().window_of(presentation);
  if (window && window->screen) window->screen->view = view;
}

}  // namespace hostsim
