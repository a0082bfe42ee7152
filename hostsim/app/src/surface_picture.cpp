/*
 * Puts an already rendered surface into a popup window, lets the simulated desktop paint and
 * compose it, and saves the window's rectangle as a PNG. The surface travels as the creation
 * parameter into the window's user data, where the window procedure finds it on WM_PAINT, so the
 * file shows what the paint path put on the screen.
 */
#include "surface_picture.h"

#include <cstdio>
#include <string>

#include "desktop/desktop.h"
#include "desktop/image.h"

namespace hostsim_app {
namespace {

// A class of hostsim's own: the add-in registers its windows' classes in the same process.
constexpr char16_t picture_class[] = u"HostsimSurfacePicture";

// The window only borrows the surface: the pointer must stay valid until DestroyWindow.
LRESULT CALLBACK picture_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  // A message that comes before WM_NCCREATE finds null here and gets the default handling.
  auto* surface = reinterpret_cast<pane_ui::WindowSurface*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_PAINT && surface != nullptr) {
    pane_ui::paint_surface(hwnd, *surface);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

int write_surface_picture(pane_ui::WindowSurface& surface, const std::filesystem::path& file,
                          std::string_view option, std::string_view what) {
  const std::string option_text(option);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = picture_proc;
  wc.lpszClassName = picture_class;
  // The result is ignored because a second call finds the class already registered, and creation
  // works all the same.
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, picture_class, u"Picture", WS_POPUP | WS_VISIBLE, 0,
                              0, static_cast<int>(surface.width), static_cast<int>(surface.height),
                              nullptr, nullptr, nullptr, &surface);
  if (hwnd == nullptr) {
    std::fprintf(stderr, "hostsim: %s: the window could not be made\n", option_text.c_str());
    return 1;
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  desktop::SimDesktop& desk = desktop::sim();
  // WM_PAINT arrives only through the pump; composing before it would picture an unpainted window.
  desk.pump();
  RECT area{};
  GetWindowRect(hwnd, &area);
  const desktop::Image picture = desk.compose(area);
  int code = 0;
  if (auto written = desktop::write_png(picture, file); !written) {
    std::fprintf(stderr, "hostsim: %s: %s\n", option_text.c_str(), written.error().c_str());
    code = 1;
  } else {
    std::printf("hostsim: %.*s (%dx%d) written to %s\n", static_cast<int>(what.size()), what.data(),
                picture.width, picture.height, file.string().c_str());
  }
  DestroyWindow(hwnd);
  return code;
}

}  // namespace hostsim_app
