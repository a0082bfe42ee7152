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

namespace library_test {

// The natural one-line width of `text` in the window's face.
inline double text_width(const QString& text, int pixel_size, int weight = 400) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(pixel_size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return QFontMetricsF(font).horizontalAdvance(text);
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

class LibraryFixture : public ::testing::Test {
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

  void open(int width = 1080, int height = 700, double scale = 1.0,
            const QString& name = QStringLiteral("LibraryWindow")) {
    surface.window = pane_ui::UiWindow::create(name);
    resize(width, height, scale);
    window().focus(true);
    frame();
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

  pane_ui::LibraryRoot& library() const {
    return *qobject_cast<pane_ui::LibraryRoot*>(surface.window->root());
  }
  pane_ui::UiWindow& window() { return *surface.window; }

  // The item named `name` under `parent` (the root when none), or null.
  QQuickItem* part(const QString& name, QObject* parent = nullptr) const {
    QObject* from = parent ? parent : surface.window->root();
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
  // The instance a place holds, or null while it holds none.
  QQuickItem* instance(const char* place) const {
    QQuickItem* loader = part(place);
    if (loader == nullptr) return nullptr;
    return qvariant_cast<QQuickItem*>(loader->property("item"));
  }
  QVariant read(QObject* object, const char* property) const {
    return QQmlProperty::read(object, QString::fromLatin1(property));
  }
  // The rectangle of `item` in window coordinates.
  QRectF rect(QQuickItem* item) const {
    const QPointF at = item->mapToItem(surface.window->root(), QPointF(0, 0));
    return QRectF(at, QSizeF(item->width(), item->height()));
  }
  // The rectangle of `item` relative to `frame`.
  QRectF rect_in(QQuickItem* item, QQuickItem* frame) const {
    const QPointF at = item->mapToItem(frame, QPointF(0, 0));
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

}  // namespace library_test
