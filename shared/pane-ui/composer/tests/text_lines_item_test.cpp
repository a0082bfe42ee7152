// TextLinesItem draws what the toolkit's text edit draws: a window of each, side by side in the
// same window at the pane's scale, each in a clipped area that follows the caret, holding the
// same text and taking the same keys, shows the same pixels after every key.
#include "pane_ui/text_lines_item.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>

#include <memory>

#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace pane_ui {
namespace {

QQuickItem* named(QQuickItem* from, const QString& name) {
  for (QQuickItem* child : from->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = named(child, name)) return found;
  }
  return nullptr;
}

// A clipped area at `x` holding an edit (`item`, with its own lines) that follows its caret
// (`caret`: the name of the caret's rectangle, `content`: of the laid-out text's height).
QString area(int x, const QString& item, const QString& caret, const QString& content,
             const QString& own) {
  const QString id = QStringLiteral("edit") + QString::number(x);
  const QString view = QStringLiteral("area") + QString::number(x);
  const QString signal = QStringLiteral("on") + caret.at(0).toUpper() + caret.mid(1);
  return QStringLiteral("Item { x: ") + QString::number(x) +
         QStringLiteral("; y: 20; width: 300; height: 108; clip: true\n") +
         QStringLiteral("  Flickable { id: ") + view +
         QStringLiteral("; width: parent.width; height: parent.height; contentWidth: width\n") +
         QStringLiteral("    contentHeight: Math.max(height, ") + id + u'.' + content +
         QStringLiteral(")\n    interactive: false\n    ") + item + QStringLiteral(" { id: ") + id +
         QStringLiteral("; objectName: \"") + id + QStringLiteral("\"; width: 300; height: ") +
         view +
         QStringLiteral(
             ".contentHeight\n      font.family: \"Segoe UI\"; font.pixelSize: 13; "
             "color: \"#242424\"\n      ") +
         own + QStringLiteral("\n      ") + signal + QStringLiteral("Changed: ") + view +
         QStringLiteral(".contentY = Math.max(") + caret + QStringLiteral(".y + 18 - 108, 0)\n") +
         QStringLiteral("    }\n  }\n}\n");
}

class TextLinesItemTest : public ::testing::Test {
 protected:
  desktop::SimDesktop desk;
  WindowSurface surface;
  QQuickItem* edit = nullptr;
  QQuickItem* lines = nullptr;

  void SetUp() override {
    install_pane_platform();
    desktop::install(&desk);
    desk.clock().set(1000);
    const QString markup =
        QStringLiteral("import QtQuick\nimport Corvella.Pane\nItem {\n") +
        area(10, QStringLiteral("TextEdit"), QStringLiteral("cursorRectangle"),
             QStringLiteral("contentHeight"),
             QStringLiteral("textFormat: TextEdit.PlainText; "
                            "wrapMode: TextEdit.Wrap")) +
        area(330, QStringLiteral("TextLinesItem"), QStringLiteral("cursor_rectangle"),
             QStringLiteral("content_height"),
             QStringLiteral("view_top: area330.contentY; "
                            "view_height: area330.height")) +
        QStringLiteral("\n}\n");
    surface.window = UiWindow::create_from_markup(markup.toUtf8());
    ASSERT_NE(surface.window, nullptr);
    resize_surface(990, 240, 1.5, surface);
    edit = named(surface.window->root(), QStringLiteral("edit10"));
    lines = named(surface.window->root(), QStringLiteral("edit330"));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(lines, nullptr);
  }
  void TearDown() override {
    surface.window.reset();
    desktop::install(nullptr);
  }
  void frame() {
    desk.clock().advance(10);
    update_toolkit();
    render_surface(surface);
    surface.dirty.reset();
  }
  void write(const QString& text) {
    edit->setProperty("text", text);
    edit->setProperty("cursorPosition", int(text.size()));
    lines->setProperty("text", text);
    lines->setProperty("cursor_position", int(text.size()));
    frame();
  }
  // Each edit's keys: the key goes to one, then the other.
  void type(char32_t c) {
    for (QQuickItem* item : {edit, lines}) {
      item->forceActiveFocus();
      surface.window->typed_char(c);
    }
    frame();
  }
  void press(const QString& key, int times) {
    for (int i = 0; i < times; ++i) {
      for (QQuickItem* item : {edit, lines}) {
        item->forceActiveFocus();
        surface.window->key(true, false, key);
        surface.window->key(false, false, key);
      }
      frame();
    }
  }
  void unfocus() {
    // The caret is the edits' own: the lines item's shows only with the keys.
    lines->setFocus(false);
    edit->setFocus(false);
    frame();
  }
  // The count of physical pixels that differ between the two areas.
  int differences() const {
    const auto scaled = [](int v) { return int(v * 1.5); };
    int differ = 0;
    for (int y = scaled(20); y < scaled(20 + 108); ++y)
      for (int x = 0; x < scaled(300); ++x) {
        const std::size_t row = std::size_t(y) * surface.width;
        if (surface.pixels[row + std::size_t(scaled(10) + x)] !=
            surface.pixels[row + std::size_t(scaled(330) + x)])
          ++differ;
      }
    return differ;
  }
};

TEST_F(TextLinesItemTest, it_draws_the_pixels_of_the_text_edit_key_after_key) {
  QString text;
  while (text.size() < 3000)
    text += QStringLiteral("Make the title shorter and keep the chart ");
  write(text);
  unfocus();
  EXPECT_EQ(differences(), 0) << "the text written";
  // Letters at the end, a word longer than the line, then words again (new lines below).
  for (const char32_t c : std::u32string(U"abc defghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
                                         U"abcdefghijklmnopqrstuvwxyz ab cd"))
    type(c);
  unfocus();
  EXPECT_EQ(differences(), 0) << "after typing";
  // The caret back over four lines (lines come into view above), letters there (the lines
  // below move), then Backspace (they move back).
  press(QString(QChar(0xF702)), 260);
  for (const char32_t c : std::u32string(U"xy zzz"))
    type(c);
  press(QStringLiteral("\b"), 40);
  unfocus();
  EXPECT_EQ(differences(), 0) << "after keys inside the text";
  EXPECT_EQ(lines->property("text").toString(), edit->property("text").toString());
}

}  // namespace
}  // namespace pane_ui
