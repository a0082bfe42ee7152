// The task pane window on the simulated desktop: its root, its globals, frames on the desktop
// clock, input, and ways to find its parts and read their geometry.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <memory>

#include "desktop/desktop.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

#include "../../platform/tests/surface_fixture.h"

namespace window_test {

// The natural one-line width of `text` in the pane's face, rounded up.
inline double text_width(const QString& text, int pixel_size, int weight = 400) {
  return std::ceil(pane_test::text_width(text, pixel_size, weight));
}

class WindowFixture : public pane_test::SurfaceFixture {
 protected:
  void open(int width = 400, int height = 800, double scale = 1.0) {
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    resize(width, height, scale);
  }

  pane_ui::TaskPaneRoot& pane() const {
    return *qobject_cast<pane_ui::TaskPaneRoot*>(surface.window->root());
  }
  pane_ui::SharedGlobals& globals() { return surface.window->globals(); }
};

}  // namespace window_test
