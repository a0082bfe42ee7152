// --ui-shot: a component of the interface's module in a window of the simulated desktop. The
// picture goes the way every interface window's pixels go: the toolkit renders into the window's
// surface, WM_PAINT copies it to the window, and the desktop composes the screen.
#include "ui_shot.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include <QString>

#include "desktop/desktop.h"
#include "pane_step_run.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace hostsim_app {

namespace {

constexpr char16_t window_class[] = u"HostsimUiShot";

// The window's surface and what its input routing keeps between messages.
struct ShotWindow {
  pane_ui::WindowSurface surface;
  pane_ui::InputTracking input;
};

LRESULT CALLBACK shot_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* shot = reinterpret_cast<ShotWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (shot == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == WM_PAINT) {
    pane_ui::paint_surface(hwnd, shot->surface);
    return 0;
  }
  // Pointer, wheel, keys and characters reach the component by the pane window's rules.
  if (msg != WM_SIZE && shot->surface.window) {
    if (auto handled =
            pane_ui::route_input_message(hwnd, msg, wparam, lparam, shot->surface, shot->input,
                                         pane_ui::WheelRule::smooth_whole_notches)) {
      return *handled;
    }
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

int take_ui_shot(const UiShot& shot) {
  // A picture of at most 4096 x 4096 logical pixels at a scale from 1 to 4.
  if (shot.width <= 0 || shot.height <= 0 || shot.width > 4096 || shot.height > 4096 ||
      !(shot.scale >= 1.0) || shot.scale > 4.0) {
    std::fprintf(stderr,
                 "hostsim: --ui-shot: the size must be 1 to 4096 each way and the scale 1 to 4\n");
    return 2;
  }
  desktop::SimDesktop& desk = desktop::sim();
  // The monitor's DPI gives the window its scale, as on the real desktop.
  const UINT dpi = static_cast<UINT>(std::lround(96.0 * shot.scale));
  desk.set_monitor_dpi(desk.primary_monitor(), dpi);
  const DPI_AWARENESS_CONTEXT before =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = shot_proc;
  wc.lpszClassName = window_class;
  RegisterClassExW(&wc);
  const int width = static_cast<int>(std::lround(shot.width * pane_ui::scale_for_dpi(dpi)));
  const int height = static_cast<int>(std::lround(shot.height * pane_ui::scale_for_dpi(dpi)));
  ShotWindow shot_window;
  pane_ui::WindowSurface& surface = shot_window.surface;
  HWND hwnd = CreateWindowExW(0, window_class, u"ui shot", WS_POPUP | WS_VISIBLE, 0, 0, width,
                              height, nullptr, nullptr, nullptr, &shot_window);
  if (hwnd == nullptr) {
    std::fprintf(stderr, "hostsim: --ui-shot: the window could not be made\n");
    return 1;
  }

  int code = 0;
  try {
    surface.window = pane_ui::UiWindow::create(QString::fromStdString(shot.component));
    pane_ui::resize_from_client_rect(hwnd, surface);
    pane_ui::FrameTimer timer;
    // The first frame at once, then the desktop's time moves on frame by frame.
    pane_ui::update_toolkit();
    pane_ui::after_window_event(surface, timer, hwnd, {});
    desk.pump();
    // The desktop's time moves on frame by frame: the toolkit's events, then the frame.
    auto let_time_pass = [&](int ms) {
      desk.pump();
      for (int passed = 0; passed < ms;) {
        const int step = std::min(10, ms - passed);
        desk.clock().advance(static_cast<std::uint64_t>(step));
        passed += step;
        pane_ui::update_toolkit();
        pane_ui::after_window_event(surface, timer, hwnd, {});
        desk.pump();
      }
      pane_ui::update_toolkit();
      pane_ui::after_window_event(surface, timer, hwnd, {});
      desk.pump();
    };
    let_time_pass(shot.settle_ms);
    {
      PaneStepRunner runner(hwnd, pane_ui::scale_for_dpi(dpi), let_time_pass);
      for (const PaneStep& step : shot.steps) {
        if (!runner.run(step)) code = 1;
      }
    }
    pane_ui::stop_frame_timer(timer, hwnd);

    RECT area{};
    GetWindowRect(hwnd, &area);
    const desktop::Image picture = desk.compose(area);
    if (auto written = desktop::write_png(picture, shot.file); !written) {
      std::fprintf(stderr, "hostsim: --ui-shot: %s\n", written.error().c_str());
      code = 1;
    } else {
      std::printf("hostsim: %s (%dx%d) written to %s\n", shot.component.c_str(), picture.width,
                  picture.height, shot.file.string().c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hostsim: --ui-shot: %s\n", e.what());
    code = 1;
  }
  surface.window.reset();
  DestroyWindow(hwnd);
  SetThreadDpiAwarenessContext(before);
  return code;
}

}  // namespace hostsim_app
