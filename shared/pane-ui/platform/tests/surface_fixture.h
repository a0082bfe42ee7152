// A toolkit window on the simulated desktop, for the interface's tests: the desktop installed
// with its clock at 1 s, frames drawn into the window's surface, pointer and key input, and ways
// to find the markup's parts and read their properties and geometry in window coordinates.
// Each window's own fixture derives from it and adds how its window is opened.
#pragma once

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace pane_test {

// The natural one-line width of `text` in the pane's face ("Segoe UI").
inline double text_width(const QString& text, int pixel_size, int weight = 400) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(pixel_size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return QFontMetricsF(font).horizontalAdvance(text);
}

class SurfaceFixture : public ::testing::Test {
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

  // The window's size in logical pixels at `scale`.
  void resize(int width, int height, double scale = 1.0) {
    pane_ui::resize_surface(std::uint32_t(std::lround(width * scale)),
                            std::uint32_t(std::lround(height * scale)), scale, surface);
    frame();
  }
  void frame() {
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  // Lets `ms` pass in frames of at most 10 ms, as a window drawing its animations does.
  void advance(std::uint64_t ms) {
    for (std::uint64_t passed = 0; passed < ms; passed += 10) {
      desk.clock().advance(std::min<std::uint64_t>(10, ms - passed));
      frame();
    }
  }

  QQuickItem* root() const { return surface.window->root(); }
  pane_ui::UiWindow& window() { return *surface.window; }

  // The item named `name` under `parent` (the root when none), or null.
  QQuickItem* part(const QString& name, QObject* parent = nullptr) const {
    QObject* from = parent ? parent : root();
    if (auto* found = from->findChild<QQuickItem*>(name)) return found;
    // Repeated items belong to their model, not to the item that shows them.
    auto* item = qobject_cast<QQuickItem*>(from);
    return item ? visual_part(item, name) : nullptr;
  }
  QQuickItem* part(const char* name, QObject* parent = nullptr) const {
    return part(QString::fromLatin1(name), parent);
  }
  static QQuickItem* visual_part(QQuickItem* under, const QString& name) {
    for (QQuickItem* child : under->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = visual_part(child, name)) return found;
    }
    return nullptr;
  }
  // The instance a conditional place holds, or null while it holds none (a kept place's hidden
  // sub-tree is none).
  QQuickItem* instance(const char* place) const {
    QQuickItem* loader = part(place);
    if (loader == nullptr) return nullptr;
    if (loader->property("keep").toBool() && !loader->property("shown").toBool()) return nullptr;
    return qvariant_cast<QQuickItem*>(loader->property("item"));
  }
  QVariant read(QObject* object, const char* property) const {
    return QQmlProperty::read(object, QString::fromLatin1(property));
  }
  void write(QObject* object, const char* property, const QVariant& value) {
    QQmlProperty::write(object, QString::fromLatin1(property), value);
  }
  // The rectangle of `item` in the coordinates of `relative_to` (the window when none).
  QRectF rect(QQuickItem* item, QQuickItem* relative_to = nullptr) const {
    const QPointF at = item->mapToItem(relative_to ? relative_to : root(), QPointF(0, 0));
    return QRectF(at, QSizeF(item->width(), item->height()));
  }
  QPointF centre(QQuickItem* item) const { return rect(item).center(); }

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
  void click(QQuickItem* item) { click(centre(item)); }
  // A key pressed and released; whether the window took the press.
  bool key(const QString& text) {
    const bool taken = window().key(true, false, text);
    window().key(false, false, text);
    frame();
    return taken;
  }

  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
};

}  // namespace pane_test
