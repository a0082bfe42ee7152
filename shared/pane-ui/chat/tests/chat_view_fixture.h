// A ChatView on a TaskPaneRoot of its own, on the simulated desktop: the root's update pass
// switches the view's places, its `chat_messages` is a message list the test owns and writes as
// the pane logic does, and the view's row events reach the root's callbacks as in the window.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QQmlProperty>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/chat_markup.hpp"
#include "pane_ui/chat_records.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

#include "../../platform/tests/surface_fixture.h"

namespace chat_view_test {

// The natural one-line width of `text` in the pane's face.
inline double text_width(const QString& text, int pixel_size) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(pixel_size);
  return QFontMetricsF(font).horizontalAdvance(text);
}

inline pane_ui::ChatMessageRow user_row(QString text) {
  pane_ui::ChatMessageRow row;
  row.from_user = true;
  row.text = std::move(text);
  return row;
}
inline pane_ui::ChatMessageRow tool_row(int id, int state, QString title, bool expanded = false) {
  pane_ui::ChatMessageRow row;
  row.tool_id = id;
  row.state = state;
  row.icon = 1;
  row.text = std::move(title);
  row.input = QStringLiteral("{\"slide\": 2}");
  row.detail = QStringLiteral("Done.");
  row.expanded = expanded;
  return row;
}
inline pane_ui::ChatMessageRow notice_row(int look, int action, QString text) {
  pane_ui::ChatMessageRow row;
  row.notice = true;
  row.icon = look;
  row.state = action;
  row.text = std::move(text);
  return row;
}

class ChatViewFixture : public pane_test::SurfaceFixture {
 protected:
  void open(int width = 400, int height = 600) {
    surface.window = pane_ui::UiWindow::create_from_markup(QByteArrayLiteral(R"(
import QtQuick
import Corvella.Pane
TaskPaneRoot {
    id: root
    ChatView {
        id: view
        objectName: "chat_view"
        host: root
        width: root.width
        height: root.height
        onCopy_message: index => root.copy_message(index)
        onNew_chat: root.new_chat()
        onToggle_line: index => root.toggle_line(index)
        onNotice_action: index => root.notice_action(index)
    }
    Component.onCompleted: root.set_places(view.places)
}
)"));
    pane().set_chat_messages(&messages);
    resize(width, height);
  }
  pane_ui::TaskPaneRoot& pane() const {
    return *qobject_cast<pane_ui::TaskPaneRoot*>(surface.window->root());
  }
  pane_ui::SharedGlobals& globals() { return surface.window->globals(); }
  QQuickItem* view() const { return part("chat_view"); }

  // The item named `name` under `parent` (the root when none), or null.
  QQuickItem* part(const char* name, QQuickItem* parent = nullptr) const {
    QQuickItem* from = parent ? parent : surface.window->root();
    for (QQuickItem* child : from->childItems()) {
      if (child->objectName() == QLatin1String(name)) return child;
      if (QQuickItem* found = part(name, child)) return found;
    }
    return nullptr;
  }
  // The instance a place holds, or null while it holds none.
  QQuickItem* instance(const char* place) const {
    QQuickItem* loader = part(place);
    return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
  }
  // The instance a loader named `name` under `parent` holds, or null.
  QQuickItem* instance_of(QQuickItem* parent, const char* name) const {
    QQuickItem* loader = part(name, parent);
    return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
  }
  // The transcript's rows that exist, top to bottom; those away from the area exist hidden.
  std::vector<QQuickItem*> rows() const {
    std::vector<QQuickItem*> found;
    QQuickItem* list = part("transcript_rows");
    if (list == nullptr) return found;
    for (QQuickItem* child : list->childItems()) {
      if (child->property("first_streaming_row").isValid()) found.push_back(child);
    }
    std::sort(found.begin(), found.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    return found;
  }
  double number(QObject* object, const char* property) const {
    return read(object, property).toDouble();
  }
  void wheel(double pixels) {
    window().wheel(QPointF(200, 200), QPointF(0, pixels));
    frame();
  }

  pane_ui::ChatMessages messages;
};

}  // namespace chat_view_test
