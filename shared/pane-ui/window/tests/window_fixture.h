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

namespace window_test {

// The natural one-line width of `text` in the pane's face, rounded up.
inline double text_width(const QString& text, int pixel_size, int weight = 400) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(pixel_size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

class WindowFixture : public ::testing::Test {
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

  void open(int width = 400, int height = 800, double scale = 1.0) {
    surface.window = pane_ui::UiWindow::create(QStringLiteral("TaskPaneWindow"));
    resize(width, height, scale);
  }
  void resize(int width, int height, double scale = 1.0) {
    pane_ui::resize_surface(std::uint32_t(std::lround(width * scale)),
                            std::uint32_t(std::lround(height * scale)), scale, surface);
    frame();
  }
  void frame() {
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  void advance(std::uint64_t ms) {
    for (std::uint64_t passed = 0; passed < ms; passed += 10) {
      desk.clock().advance(std::min<std::uint64_t>(10, ms - passed));
      frame();
    }
  }

  pane_ui::TaskPaneRoot& pane() const {
    return *qobject_cast<pane_ui::TaskPaneRoot*>(surface.window->root());
  }
  pane_ui::SharedGlobals& globals() { return surface.window->globals(); }
  pane_ui::UiWindow& window() { return *surface.window; }

  // The item named `name` under `parent` (the root when none), or null.
  QQuickItem* part(const char* name, QObject* parent = nullptr) const {
    QObject* from = parent ? parent : surface.window->root();
    if (auto* found = from->findChild<QQuickItem*>(QString::fromLatin1(name))) return found;
    // Repeated items belong to their model, not to the item that shows them.
    auto* item = qobject_cast<QQuickItem*>(from);
    return item ? visual_part(item, QString::fromLatin1(name)) : nullptr;
  }
  static QQuickItem* visual_part(QQuickItem* under, const QString& name) {
    for (QQuickItem* child : under->childItems()) {
      if (child->objectName() == name) return child;
      if (QQuickItem* found = visual_part(child, name)) return found;
    }
    return nullptr;
  }
  // The instance a conditional place holds, or null while it holds none.
  QQuickItem* instance(const char* place) const {
    QQuickItem* loader = part(place);
    if (loader == nullptr) return nullptr;
    return qvariant_cast<QQuickItem*>(loader->property("item"));
  }
  QVariant read(QObject* object, const char* property) const {
    return QQmlProperty::read(object, QString::fromLatin1(property));
  }
  void write(QObject* object, const char* property, const QVariant& value) {
    QQmlProperty::write(object, QString::fromLatin1(property), value);
  }
  // The rectangle of `item` in window coordinates.
  QRectF rect(QQuickItem* item) const {
    const QPointF at = item->mapToItem(surface.window->root(), QPointF(0, 0));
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
  bool key(const QString& text) {
    const bool taken = window().key(true, false, text);
    window().key(false, false, text);
    frame();
    return taken;
  }

  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
};

}  // namespace window_test
