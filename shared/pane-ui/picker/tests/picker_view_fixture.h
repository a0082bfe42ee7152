// The model picker's markup alone in a window on the simulated desktop: `ModelPicker` (or another
// of its components) at a given size, its `ModelPickerState` filled by the test or by the program
// side, every callback the markup raises recorded.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>
#include <QString>

#include <string>
#include <vector>

#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/model_picker.hpp"

#include "../../platform/tests/surface_fixture.h"

namespace picker_view_test {

// One raised callback: its name and argument ("select_agent 2", "search_models cl").
using Raised = std::vector<std::string>;

class PickerViewFixture : public pane_test::SurfaceFixture {
 protected:
  // Shows `body` (imports added) in a window of `width` × `height` at `scale`.
  void show(const QString& body, int width = 400, int height = 420, double scale = 1.0) {
    const QByteArray markup =
        QByteArrayLiteral("import QtQuick\nimport Corvella.Pane\n") + body.toUtf8();
    surface.window = pane_ui::UiWindow::create_from_markup(markup);
    resize(width, height, scale);
  }
  // A ModelPicker at 0, 0 of `width` × `height`, started (the focus in its search input).
  void show_picker(int width = 376, int height = 420) {
    show(QStringLiteral("Item { ModelPicker { objectName: \"picker\"; width: %1; height: %2 } }")
             .arg(width)
             .arg(height),
         width + 24, height + 24);
    QMetaObject::invokeMethod(picker(), "start");
    frame();
  }
  pane_ui::ModelPickerState& state() { return *surface.window->globals().model_picker_state(); }
  // Every callback of the picker's markup recorded into `raised` instead of handled.
  void record_callbacks() {
    pane_ui::ModelPickerState& s = state();
    auto note = [this](std::string name) {
      return [this, name](auto... args) {
        std::string line = name;
        ((line += " " + text_of(args)), ...);
        raised.push_back(line);
      };
    };
    s.select_agent.set_handler(note("select_agent"));
    s.search_models.set_handler(note("search_models"));
    s.move_highlight.set_handler(note("move_highlight"));
    s.choose_model.set_handler(note("choose_model"));
    s.close_picker.set_handler(note("close_picker"));
    s.toggle_favourite.set_handler(note("toggle_favourite"));
    s.show_settings.set_handler(note("show_settings"));
  }
  static std::string text_of(int value) { return std::to_string(value); }
  static std::string text_of(bool value) { return value ? "true" : "false"; }
  static std::string text_of(const QString& value) { return value.toStdString(); }

  QQuickItem* picker() const { return part("picker"); }
  QColor colour(QObject* item, const char* property = "color") const {
    return read(item, property).value<QColor>();
  }
  bool exists(const char* name, QObject* under = nullptr) const {
    QQuickItem* found = part(name, under);
    return found != nullptr && found->isVisible();
  }
  // The item a Loader or Place named `name` holds, or null.
  QQuickItem* loaded(const char* name, QObject* under = nullptr) const {
    QQuickItem* loader = part(name, under);
    return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
  }

  Raised raised;
};

}  // namespace picker_view_test
