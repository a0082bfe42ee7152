// What the chart toolbar benchmarks share: the toolbar window and its model on the simulated
// desktop (its clock at 1 s), and the toolbar's chart of sample data under a theme of ten blues.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chart_samples.h"
#include "desktop/desktop.h"
#include "pane_ui/chart_toolbar_window.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/toolbar_model.h"

namespace bench_support {

struct ToolbarWindow {
  desktop::SimDesktop desk;
  std::shared_ptr<pane_ui::ChartToolbarWindow> window;
  std::shared_ptr<pane_ui::ToolbarModel> model;

  ToolbarWindow() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    window = std::move(*pane_ui::ChartToolbarWindow::create());
    model = pane_ui::make_toolbar_model(window);
  }
  ~ToolbarWindow() {
    model.reset();
    window.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }
  ToolbarWindow(const ToolbarWindow&) = delete;
  ToolbarWindow& operator=(const ToolbarWindow&) = delete;
};

// The toolbar's chart of a clustered sample chart (clustered_data).
inline std::shared_ptr<const pane_ui::ToolbarChart> toolbar_chart(int series_count,
                                                                  int category_count) {
  corvella::core::ThemePalette theme{};
  for (std::size_t i = 0; i < theme.size(); ++i)
    theme[i] = corvella::core::Rgb{static_cast<std::uint8_t>(20 * i), 90, 160};
  return pane_ui::toolbar_chart_from_data(clustered_data(series_count, category_count), theme);
}

}  // namespace bench_support
