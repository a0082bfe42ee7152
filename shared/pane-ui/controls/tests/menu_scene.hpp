// A headless scene for the menu parts' tests: markup shown in a surface of the simulated desktop,
// items found by object name, geometry in the scene's coordinates, and pointer and key input
// through the window adapter's one input path.
#pragma once

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>

#include <cmath>
#include <memory>

#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace menu_tests {

class MenuScene : public ::testing::Test {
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

  // Shows `body` (QML items) inside a white root of 400 × 600 logical pixels at `scale`.
  void show(const QString& body, double scale = 1.0) {
    const QString markup = QStringLiteral(
                               "import QtQuick\nimport Corvella.Pane\n"
                               "Rectangle {\n color: \"white\"\n") +
                           body + QStringLiteral("\n}\n");
    surface.window = pane_ui::UiWindow::create_from_markup(markup.toUtf8());
    pane_ui::resize_surface(std::uint32_t(400 * scale), std::uint32_t(600 * scale), scale, surface);
    frame();
  }
  // Lets posted work run and draws a frame (which lays the boxes out).
  void frame() {
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  QQuickItem* root() const { return surface.window->root(); }
  QQuickItem* item(const char* name) const {
    QQuickItem* found = find_item(root(), QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << "no item " << name;
    return found;
  }
  // Repeated items have no object parent: the search follows the visual tree.
  static QQuickItem* find_item(QQuickItem* under, const QString& name) {
    if (under == nullptr) return nullptr;
    for (QQuickItem* child : under->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = find_item(child, name)) return found;
    }
    return nullptr;
  }
  QObject* object(const char* name) const {
    QObject* found = root()->findChild<QObject*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << "no object " << name;
    return found;
  }
  // An item's rectangle in scene coordinates.
  static QRectF scene_rect(const QQuickItem* it) {
    return it->mapRectToScene(QRectF(0, 0, it->width(), it->height()));
  }
  // An item's rectangle relative to `base`.
  static QRectF rect_in(const QQuickItem* it, const QQuickItem* base) {
    return it->mapRectToItem(base, QRectF(0, 0, it->width(), it->height()));
  }
  // The physical pixel at logical (x, y), as ARGB.
  QRgb pixel(double x, double y) const {
    const double s = surface.window->scale();
    const auto px = std::size_t(std::floor(x * s));
    const auto py = std::size_t(std::floor(y * s));
    const std::uint32_t p = surface.pixels[py * surface.width + px];
    return QRgb(p);
  }
  void move(double x, double y) {
    surface.window->mouse_move({x, y});
    frame();
  }
  void click(double x, double y) {
    surface.window->mouse_move({x, y});
    surface.window->mouse_press({x, y}, Qt::LeftButton);
    surface.window->mouse_release({x, y}, Qt::LeftButton);
    frame();
  }
  void type(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
      surface.window->typed_char(char32_t(*c));
    frame();
  }

  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
};

// A text's natural width in layout rules: its one-line width in its font, rounded up.
inline double natural_width(const QString& family, double pixel_size, const QString& text) {
  QFont font(family);
  font.setPixelSize(int(pixel_size));
  return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

}  // namespace menu_tests
