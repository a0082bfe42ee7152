// Colors & Styles in the library window at 1080 x 700 and scale 1.5, over the styles model with a
// template look: switching from Components to the tab, to its first rendered frame (the tab, the
// role rows, the backdrop and the preview built and drawn; goal under 25 ms); and a panels pick
// on the open tab, through the model, to the preview drawn again (goal under 6 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "desktop/desktop.h"
#include "pane_ui/library_root.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/styles_model.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

namespace core = corvella::core;

struct StylesWindow {
  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
  std::shared_ptr<pane_ui::StylesSession> styles;

  StylesWindow() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    surface.window = pane_ui::UiWindow::create(QStringLiteral("LibraryWindow"));
    pane_ui::resize_surface(1620, 1050, 1.5, surface);
    surface.window->focus(true);
    styles = pane_ui::attach_styles(root(), [](pane_ui::StylesRequest) {});
    const core::ThemePalette theme{core::Rgb{36, 36, 36},   core::Rgb{255, 255, 255},
                                   core::Rgb{31, 56, 100},  core::Rgb{238, 236, 225},
                                   core::Rgb{15, 107, 102}, core::Rgb{232, 106, 75},
                                   core::Rgb{242, 178, 51}, core::Rgb{91, 155, 213},
                                   core::Rgb{112, 48, 160}, core::Rgb{112, 173, 71}};
    pane_ui::open_styles_state(*styles, {}, theme);
    pane_ui::store_template_look(
        *styles, pane_ui::TemplateLook{.colors = {}, .corner = 6, .filled = false, .shadow = 1});
    frame();
  }
  ~StylesWindow() {
    styles.reset();
    surface.window.reset();
    desktop::install(nullptr);
  }
  pane_ui::LibraryRoot& root() const {
    return *qobject_cast<pane_ui::LibraryRoot*>(surface.window->root());
  }
  void frame() {
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
};

void bench_library_styles_open(benchmark::State& bench) {
  StylesWindow window;
  for (auto _ : bench) {
    window.root().set_current_tab(1);
    window.frame();
    bench.PauseTiming();
    window.root().set_current_tab(0);
    window.frame();
    bench.ResumeTiming();
  }
}
BENCHMARK(bench_library_styles_open)->Unit(benchmark::kMillisecond)->Iterations(20);

void bench_library_styles_panels_pick(benchmark::State& bench) {
  StylesWindow window;
  window.root().set_current_tab(1);
  window.frame();
  int next = 1;
  for (auto _ : bench) {
    // Outlines and filled in turn: every pick changes the preview's look.
    window.root().panels_picked(next);
    next = next == 1 ? 2 : 1;
    window.frame();
  }
}
BENCHMARK(bench_library_styles_panels_pick)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
