// TextLinesItem draws what the toolkit's text edit draws: a window of each, side by side in the
// same window at the pane's scale, each in a clipped area that follows the caret, holding the
// same text and taking the same keys, shows the same pixels after every key.
#include "pane_ui/text_lines_item.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextCharFormat>
#include <QTextDocument>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"
#include "seeded_runs.h"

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
                            "wrapMode: TextEdit.Wrap; selectByMouse: true")) +
        area(330, QStringLiteral("TextLinesItem"), QStringLiteral("cursorRectangle"),
             QStringLiteral("contentHeight"),
             QStringLiteral(
                 "view_top: area330.contentY; "
                 "view_height: area330.height\n"
                 "      Accessible.role: Accessible.EditableText\n"
                 "      Accessible.name: text\n"
                 "      function accessible_set_value(value) { text = String(value); }")) +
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
    lines->setProperty("cursorPosition", int(text.size()));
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
  // The count of physical pixels that differ between the two areas, but for those of the lines
  // item's caret when `but_caret` (only one of the two has the keys, and so a caret).
  int differences(bool but_caret = false) const {
    QRectF caret;
    if (but_caret) {
      caret = lines->mapRectToScene(lines->property("cursorRectangle").toRectF());
      caret = QRectF(caret.x() * 1.5 - 2, caret.y() * 1.5, caret.width() * 1.5 + 4,
                     caret.height() * 1.5);
    }
    const auto scaled = [](int v) { return int(v * 1.5); };
    int differ = 0;
    for (int y = scaled(20); y < scaled(20 + 108); ++y)
      for (int x = 0; x < scaled(300); ++x) {
        const std::size_t row = std::size_t(y) * surface.width;
        if (caret.contains(QPointF(scaled(330) + x + 0.5, y + 0.5))) continue;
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

// Every character typed is written as typed, as the text edit writes it: characters beyond the
// first plane (each key's text a pair of halves), joiners, variation selectors, direction marks
// and combining marks, in the named rows and in generated runs of them between letters; control
// characters write nothing.
TEST_F(TextLinesItemTest, every_character_typed_is_written_as_typed) {
  struct Row {
    const char* name;
    std::u32string typed;
    std::u32string written;
  };
  const std::vector<Row> rows = {
      {"emoji, a family of joined emoji, an accented letter",
       U"a\U0001F914b \u00E9 "
       U"\U0001F469\u200D\U0001F469\u200D"
       U"\U0001F467 c",
       U"a\U0001F914b \u00E9 \U0001F469\u200D\U0001F469\u200D\U0001F467 c"},
      {"a joiner between letters", U"a\u200Db", U"a\u200Db"},
      {"a joiner first", U"\u200Dz", U"\u200Dz"},
      {"variation selectors", U"\u2764\uFE0F \u263A\uFE0E", U"\u2764\uFE0F \u263A\uFE0E"},
      {"direction marks", U"\u200Fabc\u200E \u061C\u202B\u202C",
       U"\u200Fabc\u200E \u061C\u202B\u202C"},
      {"combining marks alone and after letters", U"\u0301e\u0301 o\u0308\u0323",
       U"\u0301e\u0301 o\u0308\u0323"},
      {"a flag, a skin tone, a tag sequence",
       U"\U0001F1EB\U0001F1F7\U0001F44B\U0001F3FD\U0001F3F4\U000E0067\U000E0062\U000E007F",
       U"\U0001F1EB\U0001F1F7\U0001F44B\U0001F3FD\U0001F3F4\U000E0067\U000E0062\U000E007F"},
      {"control characters write nothing", U"a\u0001\u001F\u0085b", U"ab"},
  };
  const auto as_text = [](const std::u32string& chars) {
    return QString::fromUcs4(chars.data(), qsizetype(chars.size()));
  };
  const auto typed_in = [&](const std::u32string& typed, const std::u32string& written) {
    write(QString());
    for (const char32_t c : typed)
      type(c);
    EXPECT_EQ(lines->property("text").toString(), as_text(written));
    EXPECT_EQ(lines->property("text").toString(), edit->property("text").toString());
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    typed_in(row.typed, row.written);
  }
  // Generated: words of letters and the characters above, each class as likely.
  const std::vector<std::u32string> classes = {
      U"abcxyz\u00E9\u00DF\u05D0\u0627\u4E2D",
      U"\U0001F914\U0001F469\U0001F467\U0001F600\U0001F44D\U00020000\U0001D400\U0001F1EB",
      U"\u200D\u200C",
      U"\uFE0F\uFE0E\U000E0100",
      U"\u200E\u200F\u061C\u202A\u202B\u202C\u2066\u2069",
      U"\u0301\u0308\u0323\u0654\u05B0\u20DD",
      U"\U0001F3FB\U0001F3FD\U000E0067\U000E007F",
  };
  const auto seed = test_support::run_seed("TypedCharacters");
  std::mt19937_64 random{seed};
  for (int i = 0; i < test_support::generated_cases(200); ++i) {
    std::u32string typed;
    const int length = 1 + int(random() % 12);
    for (int k = 0; k < length; ++k) {
      const std::u32string& from = classes[random() % classes.size()];
      typed += from[random() % from.size()];
    }
    SCOPED_TRACE(testing::Message() << "seed " << seed << " run " << i);
    typed_in(typed, typed);
  }
}

// The selection is drawn as the text edit draws it: its rectangles
// (a wrapped line's trailing space inside, a paragraph's end and an empty line not), the glyphs
// in it again in the selected text's colour, cut where the text edit's renderer cuts them, over
// the glyph edges of the lines beside. Pixel for pixel, each selection with the caret at its end
// (the areas follow it), then gone again.
TEST_F(TextLinesItemTest, it_draws_the_selection_of_the_text_edit) {
  QString one_paragraph;
  while (one_paragraph.size() < 400)
    one_paragraph += QStringLiteral("Make the title shorter and keep the chart ");
  const QString paragraphs = QStringLiteral(
      "Shorter titles, please\n\nKeep the chart on the left and the legend under it, then make "
      "the title of the second slide match the first\n\n\nThe last paragraph\x2028with a line "
      "break inside it and enough words to wrap once more\nEnd");
  const QString right_to_left = QStringLiteral(
      "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D5\u05E2\u05D5\u05D3 "
      "chart \u05D3\u05D1\u05E8 \u05D0\u05D7\u05D3 \u05E9\u05DC\u05D5\u05DD "
      "\u05E2\u05D5\u05DC\u05DD \u05D5\u05E2\u05D5\u05D3 \u05D3\u05D1\u05E8 "
      "\u05D0\u05D7\u05D3 title \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD");
  struct Case {
    const char* name;
    const QString& text;
    int from;
    int to;
  };
  const auto end_of = [](const QString& text) { return int(text.size()); };
  const Case cases[] = {
      {"within a line", one_paragraph, 350, 356},
      {"over a wrapped line's end", one_paragraph, 330, 380},
      {"over several lines", one_paragraph, 260, 395},
      {"whole lines", one_paragraph, 252, 336},
      {"from the text's start", one_paragraph, 0, 47},
      {"to the text's end", one_paragraph, 300, end_of(one_paragraph)},
      {"all of it", one_paragraph, 0, end_of(one_paragraph)},
      {"backwards", one_paragraph, 380, 330},
      {"a paragraph's end and an empty line", paragraphs, 10, 40},
      {"from a paragraph's start over empty lines", paragraphs, 24, 150},
      {"a paragraph whole", paragraphs, 24, 128},
      {"over a line break in the paragraph", paragraphs, 140, 160},
      {"all of several paragraphs", paragraphs, 0, end_of(paragraphs)},
      {"right to left, within a word", right_to_left, 1, 3},
      {"right to left, over a word left to right", right_to_left, 10, 30},
      {"right to left, over a wrapped line", right_to_left, 40, 60},
  };
  // The composer's colours, then a selected text's colour unlike the text's, which shows every
  // glyph drawn again over the selection. The text edit shows a selection only with the keys.
  const std::pair<QColor, QColor> colours[] = {{QColor(0xE8, 0xF3, 0xF2), QColor(0x24, 0x24, 0x24)},
                                               {QColor(0x0F, 0x6C, 0xBD), QColor(Qt::white)}};
  for (const auto& [selection, selected_text] : colours)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(selected_text.name().toStdString());
      for (QQuickItem* item : {edit, lines}) {
        item->setProperty("selectionColor", selection);
        item->setProperty("selectedTextColor", selected_text);
      }
      write(c.text);
      edit->forceActiveFocus();
      for (QQuickItem* item : {edit, lines})
        QMetaObject::invokeMethod(item, "select", Q_ARG(int, c.from), Q_ARG(int, c.to));
      frame();
      ASSERT_EQ(lines->property("selectedText").toString(),
                edit->property("selectedText").toString());
      EXPECT_EQ(differences(true), 0);
      for (QQuickItem* item : {edit, lines})
        item->setProperty("cursorPosition", c.to);
      frame();
      EXPECT_EQ(differences(true), 0) << "the selection gone";
    }
}

// A selection goes with the keys, as in the text edit: the caret stays at its end.
TEST_F(TextLinesItemTest, the_selection_goes_when_the_keys_go) {
  write(QStringLiteral("Make the title shorter and keep the chart"));
  for (auto [item, other] : {std::pair{edit, lines}, std::pair{lines, edit}}) {
    item->forceActiveFocus();
    QMetaObject::invokeMethod(item, "select", Q_ARG(int, 5), Q_ARG(int, 14));
    frame();
    other->forceActiveFocus();
    frame();
  }
  for (QQuickItem* item : {edit, lines}) {
    EXPECT_EQ(item->property("selectionStart").toInt(), 14);
    EXPECT_EQ(item->property("selectionEnd").toInt(), 14);
    EXPECT_EQ(item->property("cursorPosition").toInt(), 14);
  }
}

// The keys of a case: a key's text (the desktop's key names: "\b", arrows from U+F700), how many
// times, and the modifiers held over it.
struct Step {
  QString key;
  int times = 1;
  bool shift = false;
  bool ctrl = false;
};
const QString left = QString(QChar(0xF702)), right = QString(QChar(0xF703)),
              up = QString(QChar(0xF700)), down = QString(QChar(0xF701)),
              home = QString(QChar(0xF729)), end = QString(QChar(0xF72B));

TEST_F(TextLinesItemTest, keys_do_what_they_do_in_the_text_edit) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"typing over a selection", {{left, 5, true}, {QStringLiteral("x")}}},
      {"home and end of a wrapped line", {{home}, {QStringLiteral("a")}, {end}, {u"b"_qs}}},
      {"up and down keep the caret's x", {{up, 3}, {u"c"_qs}, {down}, {u"d"_qs}, {left}, {up}}},
      {"a selection up, then backspace", {{up, 1, true}, {QStringLiteral("\b")}}},
      {"select all and type", {{u"a"_qs, 1, false, true}, {u"y"_qs}}},
      {"undo takes the typed characters back as one, redo brings them",
       {{u"a"_qs},
        {u"b"_qs},
        {u"c"_qs},
        {u"z"_qs, 1, false, true},
        {u"e"_qs},
        {left, 2},
        {u"z"_qs, 1, false, true},
        {u"z"_qs, 1, true, true}}},
      {"a line break (Shift), then up and down across it",
       {{QStringLiteral("\n"), 1, true}, {up}, {u"f"_qs}, {down, 2}, {u"g"_qs}}},
      {"a paragraph break, then a letter on each side",
       {{QStringLiteral("\n")}, {u"p"_qs}, {left, 2}, {u"q"_qs}}},
      {"cut to the line's start and paste at its end",
       {{home, 1, true}, {u"x"_qs, 1, false, true}, {end}, {u"v"_qs, 1, false, true}}},
      {"delete and backspace", {{QString(QChar(0x7F)), 3}, {QStringLiteral("\b"), 2}}},
      {"words with Ctrl", {{left, 3, false, true}, {u"w"_qs}, {right, 2, false, true}, {u"x"_qs}}},
      {"Ctrl with Backspace and Delete takes words",
       {{left, 2, false, true},
        {QStringLiteral("\b"), 1, false, true},
        {QString(QChar(0x7F)), 1, false, true}}},
      {"a word over a paragraph break", {{QStringLiteral("\n")}, {left, 2, false, true}}},
      {"Ctrl with Home and End", {{home, 1, false, true}, {u"s"_qs}, {end, 1, false, true}}},
      {"a selection right collapses to its end", {{right, 4, true}, {right}, {u"h"_qs}}},
  };
  QString text;
  while (text.size() < 1500)
    text += QStringLiteral("Make the title shorter and keep the chart ");
  // The document the item keeps in step, as a text edit's `textDocument`.
  auto* quick = lines->property("textDocument").value<QQuickTextDocument*>();
  ASSERT_NE(quick, nullptr);
  const QTextDocument* document = quick->textDocument();
  const auto document_text = [&] {
    QString raw = document->toRawText();
    for (QChar& c : raw)
      if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
    return raw;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(text);
    edit->setProperty("cursorPosition", 700);
    lines->setProperty("cursorPosition", 700);
    for (QQuickItem* item : {edit, lines}) {
      item->forceActiveFocus();
      for (const Step& step : c.steps) {
        if (step.shift) surface.window->key(true, false, QString(QChar(0x10)));
        if (step.ctrl) surface.window->key(true, false, QString(QChar(0x11)));
        for (int i = 0; i < step.times; ++i) {
          surface.window->key(true, false, step.key);
          surface.window->key(false, false, step.key);
        }
        if (step.ctrl) surface.window->key(false, false, QString(QChar(0x11)));
        if (step.shift) surface.window->key(false, false, QString(QChar(0x10)));
        frame();
      }
    }
    EXPECT_EQ(lines->property("text").toString(), edit->property("text").toString());
    EXPECT_EQ(lines->property("cursorPosition").toInt(), edit->property("cursorPosition").toInt());
    EXPECT_EQ(lines->property("selectedText").toString(),
              edit->property("selectedText").toString());
    EXPECT_EQ(document_text(), edit->property("text").toString());
    // The item writes Shift+Return as a line feed (the break that is sent), a paragraph of its
    // own, where the text edit keeps U+2028 within its paragraph.
    const QTextDocument* edit_document =
        edit->property("textDocument").value<QQuickTextDocument*>()->textDocument();
    EXPECT_EQ(document->blockCount(),
              edit_document->blockCount() + edit_document->toRawText().count(QChar::LineSeparator));
  }
}

// The pointer over the lines item; where a point falls is asked of the text edit beside it,
// which holds the same text in the same place (five lines: neither scrolls).
TEST_F(TextLinesItemTest, the_pointer_puts_the_caret_and_selects) {
  QString text;
  while (text.size() < 220)
    text += QStringLiteral("Make the title shorter and keep the chart ");
  write(text);
  const QPointF origin(330, 20);
  const auto position_at = [&](QPointF at) {
    int position = -1;
    QMetaObject::invokeMethod(edit, "positionAt", Q_RETURN_ARG(int, position), Q_ARG(qreal, at.x()),
                              Q_ARG(qreal, at.y()));
    return position;
  };
  const auto selection = [&] {
    return std::pair{lines->property("selectionStart").toInt(),
                     lines->property("selectionEnd").toInt()};
  };
  const auto shift = [&](bool down) { surface.window->key(down, false, QString(QChar(0x10))); };
  const auto press = [&](QPointF at) {
    surface.window->mouse_move(origin + at);
    surface.window->mouse_press(origin + at, Qt::LeftButton);
  };
  const auto release = [&](QPointF at) {
    surface.window->mouse_release(origin + at, Qt::LeftButton);
    frame();
    desk.clock().advance(1000);
  };

  const QPointF a(100, 50), b(200, 70), c(20, 10);
  press(a);
  release(a);
  EXPECT_EQ(lines->property("cursorPosition").toInt(), position_at(a)) << "a press";
  EXPECT_EQ(selection(), std::pair(position_at(a), position_at(a)));
  EXPECT_TRUE(lines->hasActiveFocus());

  press(a);
  surface.window->mouse_move(origin + (a + b) / 2);
  surface.window->mouse_move(origin + b);
  release(b);
  EXPECT_EQ(selection(), std::pair(position_at(a), position_at(b))) << "a drag";
  EXPECT_EQ(lines->property("cursorPosition").toInt(), position_at(b));

  press(b);
  surface.window->mouse_move(origin + c);
  release(c);
  EXPECT_EQ(selection(), std::pair(position_at(c), position_at(b))) << "a drag up";
  EXPECT_EQ(lines->property("cursorPosition").toInt(), position_at(c));

  press(a);
  release(a);
  shift(true);
  press(b);
  release(b);
  shift(false);
  EXPECT_EQ(selection(), std::pair(position_at(a), position_at(b))) << "Shift extends";

  // A double press inside "shorter" on the second line.
  const int word = int(text.indexOf(QStringLiteral("shorter"), 50));
  QRectF inside;
  QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, inside),
                            Q_ARG(int, word + 3));
  const QPointF at = inside.center();
  press(at);
  surface.window->mouse_release(origin + at, Qt::LeftButton);
  desk.clock().advance(10);
  press(at);
  release(at);
  EXPECT_EQ(lines->property("selectedText").toString(), QStringLiteral("shorter"));
}

// A third press selects the paragraph under it with its break, as in the text edit (the same
// presses go to both); a press after a pause only puts the caret.
TEST_F(TextLinesItemTest, a_triple_press_selects_the_paragraph) {
  const QString text = QStringLiteral(
      "First paragraph\nSecond paragraph, long enough to wrap over the width of the input and "
      "then some more words\nThird");
  write(text);
  const int inside = int(text.indexOf(QStringLiteral("width")));
  QRectF place;
  QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, place),
                            Q_ARG(int, inside));
  const QPointF at = place.center();
  const auto presses = [&](QPointF origin, int count, int pause) {
    for (int i = 0; i < count; ++i) {
      surface.window->mouse_move(origin + at);
      surface.window->mouse_press(origin + at, Qt::LeftButton);
      surface.window->mouse_release(origin + at, Qt::LeftButton);
      desk.clock().advance(i + 2 == count ? pause : 10);
    }
    frame();
  };
  // The text edit's selection, read before the lines item takes the keys (and it loses it).
  presses(QPointF(10, 20), 3, 10);
  const auto edit_selection =
      std::pair{edit->property("selectionStart").toInt(), edit->property("selectionEnd").toInt()};
  presses(QPointF(330, 20), 3, 10);
  EXPECT_EQ(
      std::pair(lines->property("selectionStart").toInt(), lines->property("selectionEnd").toInt()),
      edit_selection);
  EXPECT_EQ(lines->property("selectedText").toString(),
            text.section(u'\n', 1, 1) + QStringLiteral("\n"));

  desk.clock().advance(1000);
  presses(QPointF(330, 20), 3, 1000);
  EXPECT_EQ(lines->property("selectionStart").toInt(), lines->property("selectionEnd").toInt());
}

// A drag or a Shift press after a double press extends the selection by words, after a third
// press by paragraphs, as in the text edit: the same presses and moves go to both (the text
// edit's selection read before the lines item takes the keys). Where the pointer leaves the
// words of its line the selection stays as it was.
TEST_F(TextLinesItemTest, a_drag_after_a_double_or_triple_press_extends_by_words_or_paragraphs) {
  const QString text = QStringLiteral(
      "First paragraph, with a few words\nSecond paragraph, long enough to wrap over the width "
      "of the input and then (some) more words to wrap again\nThird one\nEnd of it");
  write(text);
  // A point: inside the character at `at`, moved by `dx`.
  struct Point {
    QString word;
    int offset = 1;
    qreal dx = 0;
  };
  struct Case {
    const char* name;
    int presses;
    Point pressed;
    std::vector<Point> moves;
    bool shift = false;  // the last move a Shift press instead of a drag
  };
  const Case cases[] = {
      {"words forward onto the next line", 2, {u"long"_qs}, {{u"width"_qs}, {u"input"_qs, 3}}},
      {"words back, the pressed word kept", 2, {u"wrap"_qs}, {{u"enough"_qs}, {u"Second"_qs, 1}}},
      {"words back into the paragraph before", 2, {u"Second"_qs}, {{u"few"_qs, 2}}},
      {"within the pressed word", 2, {u"enough"_qs, 1}, {{u"enough"_qs, 5}}},
      {"to a word's end though nearer its start", 2, {u"long"_qs}, {{u"over"_qs, 0, 1}}},
      {"over separators", 2, {u"then"_qs}, {{u"some"_qs, 3}, {u"more"_qs, 0, -2}}},
      {"past the words of a short line the selection stays",
       2,
       {u"Third"_qs},
       {{u"one"_qs, 1}, {u"one"_qs, 2, 80}}},
      {"back from a line below to past the words of a short line",
       2,
       {u"Third"_qs},
       {{u"End"_qs, 1}, {u"one"_qs, 2, 80}}},
      {"a Shift press after a double press", 2, {u"long"_qs}, {{u"input"_qs, 2}}, true},
      {"paragraphs down", 3, {u"First"_qs}, {{u"width"_qs}, {u"Third"_qs}}},
      {"paragraphs up from the last", 3, {u"End"_qs}, {{u"one"_qs}, {u"wrap"_qs}}},
      {"within the pressed paragraph", 3, {u"long"_qs}, {{u"input"_qs}}},
      {"a Shift press after a triple press", 3, {u"Third"_qs}, {{u"few"_qs}}, true},
  };
  const auto point = [&](const Point& p) {
    QRectF place;
    QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, place),
                              Q_ARG(int, int(text.indexOf(p.word)) + p.offset));
    return QPointF(place.x() + 3 + p.dx, place.center().y());
  };
  const auto gesture = [&](QPointF origin, const Case& c) {
    const QPointF at = origin + point(c.pressed);
    for (int i = 0; i < c.presses; ++i) {
      surface.window->mouse_move(at);
      surface.window->mouse_press(at, Qt::LeftButton);
      if (i + 1 < c.presses || c.shift) surface.window->mouse_release(at, Qt::LeftButton);
      desk.clock().advance(10);
    }
    QPointF last = at;
    for (std::size_t i = 0; i < c.moves.size(); ++i) {
      last = origin + point(c.moves[i]);
      if (c.shift && i + 1 == c.moves.size()) {
        surface.window->key(true, false, QString(QChar(0x10)));
        surface.window->mouse_move(last);
        surface.window->mouse_press(last, Qt::LeftButton);
        surface.window->key(false, false, QString(QChar(0x10)));
      } else {
        surface.window->mouse_move(last);
      }
    }
    surface.window->mouse_release(last, Qt::LeftButton);
    frame();
    desk.clock().advance(1000);
  };
  const auto selection = [](QQuickItem* item) {
    return std::pair{item->property("selectionStart").toInt(),
                     item->property("selectionEnd").toInt()};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gesture(QPointF(10, 20), c);
    const auto edit_selection = selection(edit);
    const int edit_caret = edit->property("cursorPosition").toInt();
    gesture(QPointF(330, 20), c);
    EXPECT_EQ(selection(lines), edit_selection);
    EXPECT_EQ(lines->property("cursorPosition").toInt(), edit_caret);
    EXPECT_NE(edit_selection.first, edit_selection.second);
  }
}

// An input method's committed text goes in as typed, over the selection, and answers the
// queries an input method asks.
TEST_F(TextLinesItemTest, an_input_methods_text_is_committed_over_the_selection) {
  write(QStringLiteral("one two three"));
  lines->forceActiveFocus();
  QMetaObject::invokeMethod(lines, "select", Q_ARG(int, 4), Q_ARG(int, 7));
  QInputMethodEvent commit(QString(), {});
  commit.setCommitString(QStringLiteral("\u00FCber"));
  QCoreApplication::sendEvent(lines, &commit);
  EXPECT_EQ(lines->property("text").toString(), QStringLiteral("one \u00FCber three"));
  EXPECT_EQ(lines->inputMethodQuery(Qt::ImCursorPosition).toInt(), 8);
  EXPECT_EQ(lines->inputMethodQuery(Qt::ImSurroundingText).toString(),
            QStringLiteral("one \u00FCber three"));
  EXPECT_TRUE(lines->inputMethodQuery(Qt::ImEnabled).toBool());
  QMetaObject::invokeMethod(lines, "undo");
  EXPECT_EQ(lines->property("text").toString(), QStringLiteral("one two three"));
  EXPECT_EQ(lines->property("selectedText").toString(), QStringLiteral("two"));
}

// An input method's preedit, shown at the caret within its line, and what it commits: the
// same events go to the text edit and to the lines item, which then hold the same text, put the
// caret at the same place, answer the input method's queries alike and draw the same pixels,
// the preedit's underlines and its clauses' own text and background colours included.
TEST_F(TextLinesItemTest, an_input_methods_preedit_shows_as_in_the_text_edit) {
  struct Event {
    QString preedit;
    int caret = -1;  // the caret's place in the preedit; -1: none given (at its end)
    bool underline = true;
    QString commit;
    int replace_from = 0;
    int replace_length = 0;
    // Stretches of the preedit in their own colours (an input method's clause being converted),
    // an invalid colour leaving the text's or no background.
    struct Clause {
      int start;
      int length;
      QColor text;
      QColor background;
      bool underline = false;
    };
    std::vector<Clause> clauses;
  };
  struct Case {
    const char* name;
    int from;  // the selection's start, and then the caret
    int to;
    std::vector<Event> events;
  };
  const QString kana = QStringLiteral("\u304B\u306A\u3082\u3058");
  const QString long_word = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
  const Case cases[] = {
      {"a preedit grows, its caret inside it, then is committed",
       700,
       700,
       {{kana.left(1)},
        {kana.left(3), 1},
        {kana, 4},
        {{}, -1, true, QStringLiteral("\u4EEE\u540D")}}},
      {"a preedit over a selection takes it; an empty preedit clears it", 690, 700, {{kana}, {{}}}},
      {"a commit replaces the selection and clears the preedit",
       690,
       700,
       {{QString(), -1, true, QStringLiteral("x")}, {kana.left(2)}, {{}, -1, true, kana}}},
      {"a preedit longer than its line wraps with it",
       715,
       715,
       {{long_word}, {long_word.left(3)}}},
      {"a preedit with no caret and no underline at a paragraph's start",
       0,
       0,
       {{kana, 0, false}, {{}, -1, true, QString(), -2, 0}}},
      {"a commit that replaces the characters before the caret",
       700,
       700,
       {{kana.left(2)}, {QString(), -1, true, kana.left(1), -2, 2}}},
      {"a clause in reverse colours, then another in its own text colour",
       700,
       700,
       {{kana, 2, true, {}, 0, 0, {{1, 2, Qt::white, QColor(0x0F, 0x6C, 0xBD), true}}},
        {kana, 4, true, {}, 0, 0, {{0, 1, QColor(0xC4, 0x31, 0x4B), {}}, {2, 2, {}, Qt::yellow}}}}},
      {"a coloured clause over a wrapped line",
       715,
       715,
       {{long_word, 3, true, {}, 0, 0, {{20, 30, Qt::white, QColor(0x0F, 0x6C, 0xBD)}}}}},
  };
  QString text;
  while (text.size() < 1500)
    text += QStringLiteral("Make the title shorter and keep the chart ");
  text.insert(800, u'\n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(text);
    // Selected without the keys, which would take the selection away when they go.
    unfocus();
    for (QQuickItem* item : {edit, lines})
      QMetaObject::invokeMethod(item, "select", Q_ARG(int, c.from), Q_ARG(int, c.to));
    frame();
    int step = 0;
    for (const Event& e : c.events) {
      SCOPED_TRACE(step++);
      QList<QInputMethodEvent::Attribute> attributes;
      if (e.caret >= 0)
        attributes.push_back({QInputMethodEvent::Cursor, e.caret, e.caret == 0 ? 0 : 1});
      if (e.underline && !e.preedit.isEmpty()) {
        QTextCharFormat underline;
        underline.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        attributes.push_back({QInputMethodEvent::TextFormat, 0, int(e.preedit.size()), underline});
      }
      for (const Event::Clause& clause : e.clauses) {
        QTextCharFormat format;
        if (clause.text.isValid()) format.setForeground(clause.text);
        if (clause.background.isValid()) format.setBackground(clause.background);
        if (clause.underline) format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        attributes.push_back({QInputMethodEvent::TextFormat, clause.start, clause.length, format});
      }
      for (QQuickItem* item : {edit, lines}) {
        item->forceActiveFocus();
        QInputMethodEvent event(e.preedit, attributes);
        if (!e.commit.isEmpty() || e.replace_length != 0)
          event.setCommitString(e.commit, e.replace_from, e.replace_length);
        QCoreApplication::sendEvent(item, &event);
      }
      frame();
      EXPECT_EQ(lines->property("text").toString(), edit->property("text").toString());
      EXPECT_EQ(lines->property("cursorPosition").toInt(),
                edit->property("cursorPosition").toInt());
      EXPECT_EQ(lines->property("cursorRectangle").toRectF(),
                edit->property("cursorRectangle").toRectF());
      EXPECT_EQ(lines->property("contentHeight").toReal(),
                edit->property("contentHeight").toReal());
      for (const Qt::InputMethodQuery query :
           {Qt::ImCursorPosition, Qt::ImAnchorPosition, Qt::ImSurroundingText,
            Qt::ImCurrentSelection, Qt::ImAbsolutePosition, Qt::ImCursorRectangle})
        EXPECT_EQ(lines->inputMethodQuery(query), edit->inputMethodQuery(query)) << query;
      EXPECT_EQ(differences(true), 0);
    }
  }
}

// Assistive technology reads and writes the item as it does the pane's text edits.
TEST_F(TextLinesItemTest, assistive_technology_sets_its_value_and_selection) {
  QAccessibleInterface* input = QAccessible::queryAccessibleInterface(lines);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->role(), QAccessible::EditableText);
  input->setText(QAccessible::Value, QStringLiteral("Tidy this slide"));
  frame();
  EXPECT_EQ(lines->property("text").toString(), QStringLiteral("Tidy this slide"));
  EXPECT_EQ(input->text(QAccessible::Value), QStringLiteral("Tidy this slide"));
  ASSERT_NE(input->textInterface(), nullptr);
  input->textInterface()->setSelection(0, 5, 9);
  EXPECT_EQ(lines->property("selectedText").toString(), QStringLiteral("this"));
  EXPECT_EQ(input->textInterface()->cursorPosition(), 9);
}

}  // namespace
}  // namespace pane_ui
