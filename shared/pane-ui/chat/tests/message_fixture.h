// A window showing chat message markup with the desktop installed: rows built in C++ set on the
// markup's `row` property, parts found by name, geometry in the window's logical pixels.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>

#include <algorithm>
#include <memory>

#include "desktop/desktop.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/chat_records.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

#include "../../platform/tests/surface_fixture.h"

namespace chat_message_test {

class MessageFixture : public pane_test::SurfaceFixture {
 protected:
  // Shows `body` (imports added) in a window of `width` × `height` logical pixels at scale 1.
  void show(const QString& body, int width = 400, int height = 600) {
    const QByteArray markup =
        QByteArrayLiteral("import QtQuick\nimport Corvella.Pane\n") + body.toUtf8();
    surface.window = pane_ui::UiWindow::create_from_markup(markup);
    pane_ui::resize_surface(std::uint32_t(width), std::uint32_t(height), 1.0, surface);
    frame();
  }
  // A ChatMessage filling the window's width showing `row`, its copy button made whether or not
  // the pointer came (with `copy_wanted`).
  void show_message(const pane_ui::ChatMessageRow& row, int width = 400, bool copy_wanted = true) {
    show(QStringLiteral("Item { ChatMessage { objectName: \"message\"; row_width: %1; "
                        "copy_wanted: %2 } }")
             .arg(width)
             .arg(copy_wanted ? QStringLiteral("true") : QStringLiteral("false")),
         width, 800);
    set_row(row);
  }
  void set_row(const pane_ui::ChatMessageRow& row) {
    message()->setProperty("row", QVariant::fromValue(row));
    frame();
  }
  QQuickItem* message() const { return part("message"); }
  // The first item named `name` in the item tree under `parent` (the root when none), or null.
  QQuickItem* part(const char* name, QQuickItem* parent = nullptr) const {
    QQuickItem* from = parent ? parent : root();
    for (QQuickItem* child : from->childItems()) {
      if (child->objectName() == QLatin1String(name)) return child;
      if (QQuickItem* found = part(name, child)) return found;
    }
    return nullptr;
  }
  double number(QObject* object, const char* property) const {
    return read(object, property).toDouble();
  }
  QColor color(QObject* item, const char* property = "color") const {
    return read(item, property).value<QColor>();
  }
  // How many pixels of the surface's top left `width` x `height` (device pixels) differ from
  // the pixel `offset` to their right: two drawings of one text side by side give 0.
  int pixels_unlike_those_right_of_them(int width, int height, int offset) const {
    int differing = 0;
    for (int y = 0; y < height; ++y) {
      const std::size_t row = std::size_t(y) * surface.width;
      for (int x = 0; x < width; ++x) {
        if (surface.pixels[row + std::size_t(x)] != surface.pixels[row + std::size_t(x + offset)])
          ++differing;
      }
    }
    return differing;
  }
};

inline pane_ui::MessagePart make_part(int kind, QString rich_text, float space_above = 0,
                                      int depth = 0, int marker_chars = 0, QString label = {}) {
  pane_ui::MessagePart part;
  part.kind = kind;
  part.rich_text = rich_text;
  part.text = rich_text;
  part.space_above = space_above;
  part.depth = depth;
  part.marker_chars = marker_chars;
  part.label = label;
  return part;
}

inline pane_ui::AttachmentChip make_file(QString stem, QString path = {}, bool openable = true) {
  pane_ui::AttachmentChip chip;
  chip.stem = stem;
  chip.extension = QStringLiteral(".pdf");
  chip.detail = QStringLiteral("PDF · 1 KB");
  chip.kind = 1;
  chip.path = path;
  chip.openable = openable;
  return chip;
}

}  // namespace chat_message_test
