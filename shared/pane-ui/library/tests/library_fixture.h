// The library window on the simulated desktop: its root, frames on the desktop clock, input, its
// component rows, and ways to find its parts and read their geometry.
#pragma once

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/library_records.hpp"
#include "pane_ui/library_root.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

#include "../../platform/tests/surface_fixture.h"

namespace library_test {

// The natural one-line width of `text` in the window's face.
inline double text_width(const QString& text, int pixel_size, int weight = 400) {
  return pane_test::text_width(text, pixel_size, weight);
}

// `count` components named "Component 1" ... with a short description each.
inline std::vector<pane_ui::ComponentRow> component_rows(int count) {
  std::vector<pane_ui::ComponentRow> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back(pane_ui::ComponentRow{
        .preview = {},
        .description = QStringLiteral("Items side by side, %1 of them").arg(i + 3),
        .name = QStringLiteral("Component %1").arg(i + 1)});
  }
  return rows;
}

// `count` looks that fit the chosen count.
inline std::vector<pane_ui::LookTileData> look_rows(int count) {
  std::vector<pane_ui::LookTileData> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back(pane_ui::LookTileData{.preview = {},
                                         .look_name = QStringLiteral("Look %1").arg(i + 1),
                                         .takes = QStringLiteral("3 or 4"),
                                         .fits = true});
  }
  return rows;
}

class LibraryFixture : public pane_test::SurfaceFixture {
 protected:
  void open(int width = 1080, int height = 700, double scale = 1.0,
            const QString& name = QStringLiteral("LibraryWindow")) {
    surface.window = pane_ui::UiWindow::create(name);
    resize(width, height, scale);
    window().focus(true);
    frame();
  }

  pane_ui::LibraryRoot& library() const {
    return *qobject_cast<pane_ui::LibraryRoot*>(surface.window->root());
  }
  // The rectangle of `item` relative to `frame`.
  QRectF rect_in(QQuickItem* item, QQuickItem* frame) const { return rect(item, frame); }
};

}  // namespace library_test
