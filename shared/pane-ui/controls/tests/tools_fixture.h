// A window showing a piece of markup that uses the tool controls, with the desktop installed,
// and ways to find the controls' parts and read their geometry and colours.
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
#include <memory>

#include "desktop/desktop.h"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

#include "../../platform/tests/surface_fixture.h"

namespace tools_test {

// The natural one-line width of `text` in the pane's face, rounded up.
inline double text_width(const QString& text, int pixel_size, int weight = 400) {
  return std::ceil(pane_test::text_width(text, pixel_size, weight));
}

class ToolsFixture : public pane_test::SurfaceFixture {
 protected:
  // Shows `markup` (imports added) in a window of `width` × `height` logical pixels at scale 1.
  void show(const QString& body, int width = 400, int height = 200) {
    const QByteArray markup =
        QByteArrayLiteral("import QtQuick\nimport Corvella.Pane\n") + body.toUtf8();
    surface.window = pane_ui::UiWindow::create_from_markup(markup);
    pane_ui::resize_surface(std::uint32_t(width), std::uint32_t(height), 1.0, surface);
    frame();
  }
  // Lets `ms` pass at once, in one frame.
  void advance(std::uint64_t ms) {
    desk.clock().advance(ms);
    frame();
  }

  pane_ui::HintState& hint() { return *surface.window->globals().hint_state(); }

  // The item named `name` under `parent` (the root when none), or null.
  QQuickItem* part(const char* name, QObject* parent = nullptr) const {
    QObject* from = parent ? parent : root();
    return from->findChild<QQuickItem*>(QString::fromLatin1(name));
  }
  QColor color(QObject* item) const { return read(item, "color").value<QColor>(); }
};

}  // namespace tools_test
