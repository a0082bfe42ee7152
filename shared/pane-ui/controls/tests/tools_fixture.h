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

namespace tools_test {

// The natural one-line width of `text` in the pane's face, rounded up.
inline double text_width(const QString& text, int pixel_size, int weight = 400) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(pixel_size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

class ToolsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
  }
  void TearDown() override {
    surface.window.reset();
    desktop::install(nullptr);
  }

  // Shows `markup` (imports added) in a window of `width` × `height` logical pixels at scale 1.
  void show(const QString& body, int width = 400, int height = 200) {
    const QByteArray markup =
        QByteArrayLiteral("import QtQuick\nimport Corvella.Pane\n") + body.toUtf8();
    surface.window = pane_ui::UiWindow::create_from_markup(markup);
    pane_ui::resize_surface(std::uint32_t(width), std::uint32_t(height), 1.0, surface);
    frame();
  }
  void frame() {
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  void advance(std::uint64_t ms) {
    desk.clock().advance(ms);
    frame();
  }

  QQuickItem* root() const { return surface.window->root(); }
  pane_ui::UiWindow& window() { return *surface.window; }
  pane_ui::HintState& hint() { return *surface.window->globals().hint_state(); }

  // The item named `name` under `parent` (the root when none), or null.
  QQuickItem* part(const char* name, QObject* parent = nullptr) const {
    QObject* from = parent ? parent : root();
    return from->findChild<QQuickItem*>(QString::fromLatin1(name));
  }
  QVariant read(QObject* object, const char* property) const {
    return QQmlProperty::read(object, QString::fromLatin1(property));
  }
  // The rectangle of `item` in the coordinates of `relative_to` (the root when none).
  QRectF rect(QQuickItem* item, QQuickItem* relative_to = nullptr) const {
    const QPointF at = item->mapToItem(relative_to ? relative_to : root(), QPointF(0, 0));
    return QRectF(at, QSizeF(item->width(), item->height()));
  }
  QColor color(QObject* item) const { return read(item, "color").value<QColor>(); }

  void hover(QPointF at) {
    window().mouse_move(at);
    frame();
  }
  void click(QPointF at) {
    window().mouse_move(at);
    window().mouse_press(at, Qt::LeftButton);
    window().mouse_release(at, Qt::LeftButton);
    frame();
  }

  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
};

}  // namespace tools_test
