// A headless scene for the chart overlay's parts: markup shown on a white root in a surface of
// the simulated desktop, items found by object name, geometry in the scene's coordinates, the
// desktop clock moved for the parts' transitions, and pixels read back in logical coordinates.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace overlay_tests {

class OverlayScene : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk);
    desk.clock().set(1000);
  }
  void TearDown() override {
    surface.window.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }

  // Shows `body` (QML items) inside a white root of `width` × `height` logical pixels.
  void show(const QString& body, double scale = 1.0, int width = 400, int height = 300) {
    const QString markup =
        QStringLiteral("import QtQuick\nimport Corvella.Pane\nRectangle {\n color: \"white\"\n") +
        body + QStringLiteral("\n}\n");
    surface.window = pane_ui::UiWindow::create_from_markup(markup.toUtf8());
    resize(width, height, scale);
  }
  void resize(int width, int height, double scale = 1.0) {
    pane_ui::resize_surface(std::uint32_t(width * scale), std::uint32_t(height * scale), scale,
                            surface);
    frame();
  }
  // Lets posted work run and draws a frame.
  void frame() {
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  // Moves the desktop clock, as frame ticks do, and draws.
  void advance(int ms) {
    for (int done = 0; done < ms; done += 10) {
      desk.clock().advance(10);
      frame();
    }
  }
  QQuickItem* root() const { return surface.window->root(); }
  QQuickItem* item(const char* name) const {
    QQuickItem* found = find_item(root(), QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << "no item " << name;
    return found;
  }
  // Created parts (Loaders, repeaters) have no object parent: the search follows the visual tree.
  static QQuickItem* find_item(QQuickItem* under, const QString& name) {
    if (under == nullptr) return nullptr;
    for (QQuickItem* child : under->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
  }
  bool has_item(const char* name) const {
    return find_item(root(), QString::fromUtf8(name)) != nullptr;
  }
  // Whether the item and every item above it are visible.
  static bool drawn(const QQuickItem* it) { return it != nullptr && it->isVisible(); }
  static QRectF scene_rect(const QQuickItem* it) {
    return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
  }
  static QColor color_of(const QQuickItem* it, const char* property = "color") {
    return it->property(property).value<QColor>();
  }
  static QColor border_color(const QQuickItem* it) {
    return it->property("border").value<QObject*>()->property("color").value<QColor>();
  }
  static double border_width(const QQuickItem* it) {
    return it->property("border").value<QObject*>()->property("width").toDouble();
  }
  void set(const char* name, const char* property, const QVariant& value) {
    item(name)->setProperty(property, value);
    frame();
  }
  // The physical pixel at logical (x, y), as ARGB.
  QRgb pixel(double x, double y) const {
    const double s = surface.window->scale();
    const auto px = std::size_t(std::floor(x * s));
    const auto py = std::size_t(std::floor(y * s));
    return QRgb(surface.pixels[py * surface.width + px]);
  }
  bool white_at(double x, double y) const { return pixel(x, y) == qRgb(255, 255, 255); }

  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
};

// A text's natural size as the overlay measures it: one line, the width rounded up; the text
// layout gives its lines whole-pixel heights.
inline QSizeF natural_size(double pixel_size, const QString& text, int weight = QFont::Normal) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPointSizeF(pixel_size * 72 / 96);
  font.setWeight(QFont::Weight(weight));
  const QFontMetricsF metrics(font);
  return {std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height())};
}

}  // namespace overlay_tests
