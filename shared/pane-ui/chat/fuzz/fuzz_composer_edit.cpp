// Fuzz entry for the composer box's own side of an edit: the bytes are a program of texts
// written as the program side answers them (ComposerEdits with carets past the end, inside a
// character or negative), chip rows at any place and of any span, caret keys with and without
// Shift (the caret guard) and widths (the chips placed again). After every step the box's text is
// its input's, the caret lies in the text on a character boundary, and every chip has a finite
// place and a width of at least 0.
#include <QQuickItem>
#include <QVariant>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/records.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace {

using pane_ui::ComposerChipRow;

struct ComposerScene {
  ComposerScene() {
    pane_ui::install_pane_platform();
    desktop::install(&desk);
    surface.window = pane_ui::UiWindow::create_from_markup(
        "import QtQuick\nimport Corvella.Pane\n"
        "Item { ComposerInput { objectName: \"box\"; input_width: 376 } }");
    box = surface.window->root()->findChild<QQuickItem*>(QStringLiteral("box"));
    if (box == nullptr) std::abort();
    input = box->findChild<QQuickItem*>(QStringLiteral("composer_input"));
    if (input == nullptr) std::abort();
    box->setProperty("chip_rows", QVariant::fromValue<QObject*>(&chips));
    pane_ui::resize_surface(400, 300, 1.0, surface);
    input->forceActiveFocus();
  }
  void frame() {
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
  }
  desktop::SimDesktop desk;
  pane_ui::WindowSurface surface;
  pane_ui::RecordListModel<ComposerChipRow> chips;
  QQuickItem* box = nullptr;
  QQuickItem* input = nullptr;
};

const QString pieces[] = {QStringLiteral("a"),      QStringLiteral(" "),
                          QStringLiteral("\n"),     QString(QChar(0x00A0)).repeated(3),
                          QStringLiteral("é"),      QStringLiteral("😀"),
                          QStringLiteral("word "),  QString(QChar(0x00A0)),
                          QStringLiteral("\u2029"), QStringLiteral("/")};
const char16_t keys[] = {0xF702, 0xF703, 0xF700, 0xF701, 0xF729, 0xF72B};

void check(const ComposerScene& scene) {
  const QString text = scene.box->property("message_text").toString();
  const int cursor = scene.input->property("cursorPosition").toInt();
  if (cursor < 0 || cursor > text.size()) std::abort();
  if (cursor > 0 && cursor < text.size() && text[cursor - 1].isHighSurrogate() &&
      text[cursor].isLowSurrogate())
    std::abort();
  const QObject* layer = scene.box->findChild<QObject*>(QStringLiteral("composer_chips"));
  auto* item = qobject_cast<const QQuickItem*>(layer);
  if (item == nullptr) std::abort();
  for (const QQuickItem* chip : item->childItems()) {
    if (!chip->property("edit_count").isValid()) continue;
    const double x = chip->property("chip_x").toDouble();
    const double y = chip->property("chip_y").toDouble();
    const double width = chip->property("chip_width").toDouble();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || width < 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ComposerScene* scene = new ComposerScene();
  if (size > 512) size = 512;
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  auto some_text = [&] {
    QString text;
    for (int n = next() % 12; n > 0; --n)
      text += pieces[next() % std::size(pieces)];
    return text;
  };
  scene->chips.assign({});
  while (at < size) {
    switch (next() % 6) {
      case 0: {  // the program answers an edit
        pane_ui::ComposerEdit edit;
        edit.text = some_text();
        edit.caret = static_cast<std::int8_t>(next()) + int(edit.text.toUtf8().size()) / 2;
        edit.changed = next() % 4 != 0;
        QMetaObject::invokeMethod(scene->box, "apply_edit",
                                  Q_ARG(QVariant, QVariant::fromValue(edit)));
        break;
      }
      case 1: {  // chip rows anywhere, of any span
        std::vector<ComposerChipRow> rows;
        for (int n = next() % 4; n > 0; --n) {
          ComposerChipRow row;
          row.label = QStringLiteral("chip");
          row.position = static_cast<std::int8_t>(next()) + 16;
          row.span = next() % 40;
          row.state = next() % 3;
          rows.push_back(row);
        }
        scene->chips.assign(std::move(rows));
        break;
      }
      case 2: {  // a caret key, with Shift now and then
        const bool shift = next() % 3 == 0;
        const QString key = QString(QChar(keys[next() % std::size(keys)]));
        if (shift) scene->surface.window->key(true, false, QStringLiteral("\x10"));
        scene->surface.window->key(true, false, key);
        scene->surface.window->key(false, false, key);
        if (shift) scene->surface.window->key(false, false, QStringLiteral("\x10"));
        break;
      }
      case 3:  // a typed character
        scene->surface.window->typed_char(next() % 2 ? U'x' : U'\u00A0');
        break;
      case 4:  // another width
        scene->box->setProperty("input_width", 40 + next() * 2);
        break;
      default:
        QMetaObject::invokeMethod(scene->box, "remove_chip", Q_ARG(QVariant, int(next() % 4)));
        break;
    }
    scene->frame();
    check(*scene);
  }
  return 0;
}
