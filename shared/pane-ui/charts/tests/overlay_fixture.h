// The chart overlay window built alone on the simulated desktop: its properties set by name, its
// layers found by their object names, its row lists as record models, and its picture.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QQmlProperty>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/chart_overlay_rows.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/ui_window.h"

namespace overlay_tests {

class OverlayFixture : public ::testing::Test {
 public:
  void SetUp() override {
    desktop::install(&desk);
    desk.clock().set(1000);
    window = pane_ui::UiWindow::create(QStringLiteral("ChartOverlayWindow"));
    window->set_clear_color(Qt::transparent);
    window->resize(width, height, 1.0);
  }
  void TearDown() override {
    window.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }

  QQuickItem* root() const { return window->root(); }
  void set(const char* name, const QVariant& value) {
    ASSERT_TRUE(QQmlProperty::write(root(), QString::fromLatin1(name), value)) << name;
  }
  QVariant get(const char* name) const {
    return QQmlProperty::read(root(), QString::fromLatin1(name));
  }
  double real(const char* name) const { return get(name).toDouble(); }

  // The object named `name` anywhere under the root.
  QObject* find(const QString& name) const { return root()->findChild<QObject*>(name); }
  // How many instances a layer has: a conditional layer 0 or 1, a repeated one its row count.
  int instances(int layer) const {
    QObject* slot = find(QStringLiteral("layer_%1").arg(layer));
    if (slot == nullptr) return -1;
    if (slot->property("count").isValid()) return slot->property("count").toInt();
    return slot->property("item").value<QObject*>() != nullptr ? 1 : 0;
  }
  // The item a conditional layer holds, or null.
  QQuickItem* layer_item(int layer) const {
    QObject* slot = find(QStringLiteral("layer_%1").arg(layer));
    return slot ? slot->property("item").value<QQuickItem*>() : nullptr;
  }
  // Instance `row` of a repeated layer.
  QQuickItem* layer_row(int layer, int row) const {
    QObject* slot = find(QStringLiteral("layer_%1").arg(layer));
    QQuickItem* item = nullptr;
    if (slot)
      QMetaObject::invokeMethod(slot, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    return item;
  }

  template <class T>
  pane_ui::RecordListModel<T>* rows(const char* name, std::vector<T> list) {
    auto* model = new pane_ui::RecordListModel<T>(std::move(list), root());
    set(name, QVariant::fromValue(static_cast<QObject*>(model)));
    return model;
  }

  // The overlay at `scale` (logical size kept) after the toolkit caught up.
  QImage picture(double scale = 1.0) {
    window->resize(int(width * scale), int(height * scale), scale);
    pixels.assign(std::size_t(int(width * scale)) * std::size_t(int(height * scale)), 0);
    pane_ui::update_toolkit();
    window->render(pixels);
    return QImage(reinterpret_cast<const uchar*>(pixels.data()), int(width * scale),
                  int(height * scale), QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_ARGB32);
  }
  // Lets animations run `ms` on the desktop clock.
  void wait(int ms) {
    for (int t = 0; t < ms; t += 10) {
      desk.clock().advance(10);
      pane_ui::update_toolkit();
    }
  }

  int width = 400;
  int height = 300;
  desktop::SimDesktop desk;
  std::unique_ptr<pane_ui::UiWindow> window;
  std::vector<std::uint32_t> pixels;
};

}  // namespace overlay_tests
