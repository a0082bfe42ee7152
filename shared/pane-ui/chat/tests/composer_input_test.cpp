// The composer box in the chat view: its key table, the caret's counted moves and its line kept
// in view, the box's heights, cards, model button and send button, the chips' placement, caret
// guard, hint and removal, the padding a picked row asks for, and a pick through the real
// program side. Keys, clicks and typing come through the window's input as the user's would.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPointF>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "chat_view_fixture.h"
#include "pane_ui/attachments.hpp"
#include "pane_ui/composer.hpp"
#include "pane_ui/pane_command.hpp"

namespace chat_view_test {
namespace {

using pane_ui::ComposerChipRow;
using pane_ui::ComposerEdit;
using pane_ui::ComposerMenuItem;

// The window's key() names a key by a one-character string, and the modifiers are keys like the
// others, pressed and released on their own. The arrows, Home, End and Insert have no character,
// so they are given code points from Unicode's private use area, which no ordinary typed text
// contains.
const QString enter = QStringLiteral("\n");
const QString tab = QStringLiteral("\t");
const QString escape = QStringLiteral("\x1b");
const QString shift = QStringLiteral("\x10");
const QString ctrl = QStringLiteral("\x11");
const QString alt = QStringLiteral("\x12");
const QString insert = QString(QChar(0xF727));
const QString up = QString(QChar(0xF700));
const QString down = QString(QChar(0xF701));
const QString left = QString(QChar(0xF702));
const QString right = QString(QChar(0xF703));
const QString home = QString(QChar(0xF729));
const QString end = QString(QChar(0xF72B));
// A chip's token in the text is a run of these. U+00A0 is one position for the caret but two bytes
// in UTF-8, so tests with tokens show whether byte offsets and caret positions are kept apart:
// run(6) is 6 positions and 12 bytes.
const QString nbsp = QString(QChar(0x00A0));

QString run(int n) {
  return nbsp.repeated(n);
}

// The far end that bind_composer is given. It takes over each command by move and keeps them in
// the order of sending.
class RecordingSender final : public pane_ui::PaneCommandSender {
 public:
  void send(pane_ui::PaneCommand command) override { sent.push_back(std::move(command)); }
  std::vector<pane_ui::PaneCommand> sent;
};

// Gives each test an open pane with an empty menu list and an empty chip list bound to the
// composer's state, and the focus in the input. No handlers are set here, so a test that sets none
// sees the callbacks' defaults.
class ComposerInputTest : public ChatViewFixture {
 protected:
  void SetUp() override {
    ChatViewFixture::SetUp();
    // The box is 24 narrower than the view and the input 32 narrower than the box, so 400 gives
    // the 376 that the model button's test counts from.
    open(400, 600);
    // The state gets the lists' addresses while they are empty. Tests then fill the same objects
    // with assign, and no rebinding is needed.
    state().set_menu_rows(&menu);
    state().set_chip_rows(&chips);
    focus();
  }
  pane_ui::ComposerState& state() { return *globals().composer_state(); }
  QQuickItem* box() const { return part("composer"); }
  QQuickItem* input() const { return part("composer_input"); }
  QString text() const { return read(box(), "message_text").toString(); }
  // Counted in UTF-16 units as Qt does, unlike the carets given to write_text and ComposerEdit,
  // which are byte offsets.
  int cursor() const { return read(input(), "cursorPosition").toInt(); }
  void focus() {
    pane().focus_composer();
    frame();
  }
  // Walks code points rather than QChars, so a character made of a surrogate pair arrives as one
  // typed character. A line feed goes in as the Enter key, so in typed text it sends or picks; a
  // line break needs press(enter, {shift}). The frame runs once, after the last character.
  void type(const QString& typed) {
    for (char32_t c : typed.toUcs4()) {
      if (c == U'\n')
        window().key(true, false, enter), window().key(false, false, enter);
      else
        window().typed_char(c);
    }
    frame();
  }
  // A key with modifier keys held around it; whether the window took the press.
  bool press(const QString& key_text, std::vector<QString> held = {}) {
    // The modifiers go down before the key and come up after it, so both the key's press and its
    // release happen with them held. A test that needs another order must call the window's key()
    // itself.
    for (const QString& m : held)
      window().key(true, false, m);
    const bool taken = window().key(true, false, key_text);
    window().key(false, false, key_text);
    for (const QString& m : held)
      window().key(false, false, m);
    frame();
    return taken;
  }
  // Writes the text as the program would answer an edit, the caret at byte `caret`.
  void write_text(const QString& text, int caret) {
    // The box's function takes untyped script parameters, which Qt exposes as QVariant, so both
    // arguments must be passed as QVariant for the call to be found. The byte offset is converted
    // against the new text, not against what the box holds now.
    QMetaObject::invokeMethod(box(), "write_text", Q_ARG(QVariant, text),
                              Q_ARG(QVariant, read_position(text, caret)));
    frame();
  }
  // From byte offset to caret position: in "ab" + run(6) + "cd", byte 14 is position 8, as two
  // letters take 2 bytes and the six no-break spaces 12.
  int read_position(const QString& text, int caret) { return state().text_position(text, caret); }
  // The chip of row `index`, which must not be negative, or null when there are fewer chips. Call
  // it again after the rows change rather than keeping the pointer.
  QQuickItem* chip(int index) const {
    QQuickItem* layer = part("composer_chips");
    std::vector<QQuickItem*> found;
    // The layer may have children that are no chips. Reading a property that an item lacks gives
    // an invalid QVariant, so having edit_count is what tells a chip.
    for (QQuickItem* child : layer->childItems())
      if (child->property("edit_count").isValid()) found.push_back(child);
    // The order of an item's children need not be the order of the rows, so the chips are put in
    // order by their own index.
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->property("index").toInt() < b->property("index").toInt();
    });
    return index < static_cast<int>(found.size()) ? found[std::size_t(index)] : nullptr;
  }
  // The place a chip has worked out for itself, in the text's coordinates, so it compares directly
  // with caret_at. For the pointer use rect(chip(i)) instead. The height is not read from the
  // chip: 18 is the height of one line. The chip must exist.
  QRectF chip_rect(int index) const {
    QQuickItem* c = chip(index);
    return QRectF(number(c, "chip_x"), number(c, "chip_y"), number(c, "chip_width"), 18);
  }
  // The caret's x and y in the text's coordinates at character `position`.
  QPointF caret_at(int position) const {
    QRectF r;
    // The call is direct, so r is filled when it returns. Had the method not been found, r would
    // stay at 0, 0, which looks like the start of the text.
    QMetaObject::invokeMethod(input(), "positionToRectangle", Q_RETURN_ARG(QRectF, r),
                              Q_ARG(int, position));
    return r.topLeft();
  }

  pane_ui::RecordListModel<ComposerMenuItem> menu;
  pane_ui::RecordListModel<ComposerChipRow> chips;
};

// ---- the key table ----

TEST_F(ComposerInputTest, keys_do_what_the_menu_and_the_modifiers_say) {
  // One row of the table: the menu's state and the keys going in, the text and the calls coming
  // out. A highlight of -1 means that no row is highlighted.
  struct Case {
    const char* name;
    bool menu_open;
    int highlight;
    QString key;
    std::vector<QString> held;
    // What is expected: the text afterwards from "ab", and the calls in order.
    QString text;
    std::vector<std::string> calls;
  };
  // Many rows differ from a neighbour in one thing, so a failure points at the rule that broke:
  // Shift wins over the open menu, a missing highlight swallows the key instead of sending, and
  // Ctrl+/ reports the close before the picker even when the menu is already closed.
  const Case cases[] = {
      {"Return sends", false, -1, enter, {}, "ab", {"send ab"}},
      {"Ctrl+Return sends too", false, -1, enter, {ctrl}, "ab", {"send ab"}},
      {"Shift+Return breaks the line", false, -1, enter, {shift}, "ab\n", {}},
      {"Shift+Return breaks the line in the open menu", true, 0, enter, {shift}, "ab\n", {}},
      {"Return picks the highlighted row", true, 2, enter, {}, "ab", {"pick 2"}},
      {"Tab picks the highlighted row", true, 1, tab, {}, "ab", {"pick 1"}},
      {"Return with no row highlighted is swallowed", true, -1, enter, {}, "ab", {}},
      {"Tab with no row highlighted is swallowed", true, -1, tab, {}, "ab", {}},
      {"Up moves the highlight", true, 0, up, {}, "ab", {"move -1"}},
      {"Down moves the highlight", true, 0, down, {}, "ab", {"move 1"}},
      {"Escape closes the menu", true, 0, escape, {}, "ab", {"close"}},
      {"Escape with the menu closed does nothing", false, -1, escape, {}, "ab", {}},
      {"Ctrl+/ closes the menu first", true, 0, "/", {ctrl}, "ab", {"close", "picker"}},
      {"Ctrl+/ with the menu closed", false, -1, "/", {ctrl}, "ab", {"close", "picker"}},
      {"a slash alone is typed", false, -1, "/", {}, "ab/", {}},
      // AltGr (Ctrl and Alt held) types its character: "/" is AltGr+Q on a Brazilian keyboard.
      {"AltGr+/ is typed", false, -1, "/", {ctrl, alt}, "ab/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, and captured by reference, so the handlers below have to be set again
    // in each round.
    std::vector<std::string> calls;
    pane().send_message.set_handler([&](const QString& sent) {
      calls.push_back("send " + sent.toStdString());
      // A refused message stays in the box, which keeps "ab" there for the comparison after a
      // send.
      return false;
    });
    state().activate_menu_row.set_handler([&](int index, int) {
      calls.push_back("pick " + std::to_string(index));
      // A default edit writes nothing, so a pick shows up in the calls and not in the text.
      return ComposerEdit{};
    });
    state().move_menu_highlight.set_handler(
        [&](int delta) { calls.push_back("move " + std::to_string(delta)); });
    state().close_menu.set_handler([&] { calls.push_back("close"); });
    globals().model_picker_state()->toggle_picker.set_handler([&] { calls.push_back("picker"); });
    // All cases share one window. The menu is closed while the text is put back, and only then
    // given the case's own state, so nothing is left over from the case before.
    state().set_menu_open(false);
    write_text(QStringLiteral("ab"), 2);
    state().set_menu_open(c.menu_open);
    state().set_menu_highlight(c.highlight);
    frame();
    press(c.key, c.held);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(ComposerInputTest, up_and_down_move_the_caret_only_with_the_menu_closed) {
  int moves = 0;
  state().move_menu_highlight.set_handler([&](int) { ++moves; });
  // Byte 12 is the end of the text: 5 letters, the line feed and 6 letters. Positions 0 to 5
  // belong to the first line, so a caret below 6 has gone up.
  write_text(QStringLiteral("first\nsecond"), 12);
  press(up);
  EXPECT_LT(cursor(), 6);
  state().set_menu_open(true);
  const int at = cursor();
  press(down);
  EXPECT_EQ(cursor(), at);
  // One call from two presses: the Up with the menu closed did not reach the highlight, and the
  // Down with it open did.
  EXPECT_EQ(moves, 1);
}

TEST_F(ComposerInputTest, ctrl_v_is_the_programs_when_it_answers_true) {
  // The clipboard holds text in both rounds, so an empty box after a taken paste shows that the
  // input's own paste was held back, not that there was nothing to paste.
  QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
  for (bool taken : {true, false}) {
    SCOPED_TRACE(taken);
    int asked = 0;
    pane().paste.set_handler([&] {
      ++asked;
      return taken;
    });
    write_text(QString(), 0);
    press(QStringLiteral("v"), {ctrl});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(text(), taken ? QString() : QStringLiteral("clip"));
  }
}

// Shift+Insert pastes as Ctrl+V does: the program's when it answers true, else the clipboard's
// text (it pasted nothing).
TEST_F(ComposerInputTest, shift_insert_pastes_as_ctrl_v_does) {
  QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
  for (bool taken : {true, false}) {
    SCOPED_TRACE(taken);
    int asked = 0;
    pane().paste.set_handler([&] {
      ++asked;
      return taken;
    });
    write_text(QString(), 0);
    press(insert, {shift});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(text(), taken ? QString() : QStringLiteral("clip"));
  }
}

TEST_F(ComposerInputTest, without_handlers_every_callback_answers_its_default) {
  // Return keeps the text (submit answers false), Ctrl+V pastes the clipboard's text, a pick and
  // a chip's removal change nothing.
  QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
  type(QStringLiteral("hi"));
  press(enter);
  EXPECT_EQ(text(), QStringLiteral("hi"));
  press(QStringLiteral("v"), {ctrl});
  EXPECT_EQ(text(), QStringLiteral("hiclip"));
  // Both lists are empty here, so these calls also cover an index that names no row.
  QMetaObject::invokeMethod(box(), "pick_menu_row", Q_ARG(QVariant, 0));
  QMetaObject::invokeMethod(box(), "remove_chip", Q_ARG(QVariant, 0));
  frame();
  EXPECT_EQ(text(), QStringLiteral("hiclip"));
}

TEST_F(ComposerInputTest, shift_is_held_until_the_shift_key_itself_is_released) {
  // Sent by hand, as press() would release the modifiers itself. The two halves release the keys
  // in opposite orders: the flag has to follow the Shift key and not whichever key came up last.
  window().key(true, false, shift);
  window().key(true, false, QStringLiteral("a"));
  EXPECT_TRUE(read(box(), "shift_held").toBool());
  window().key(false, false, shift);  // "a" still down
  EXPECT_FALSE(read(box(), "shift_held").toBool());
  window().key(true, false, shift);
  window().key(false, false, QStringLiteral("a"));  // another key released while Shift is down
  EXPECT_TRUE(read(box(), "shift_held").toBool());
  window().key(false, false, shift);
  EXPECT_FALSE(read(box(), "shift_held").toBool());
}

TEST_F(ComposerInputTest, a_sent_message_empties_the_box_and_a_refused_one_stays) {
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken);
    std::vector<QString> sent;
    pane().send_message.set_handler([&](const QString& message) {
      sent.push_back(message);
      return taken;
    });
    int edits = 0;
    state().composer_text_edited.set_handler([&](const QString&) {
      ++edits;
      return ComposerEdit{};
    });
    write_text(QString(), 0);
    type(QStringLiteral("Hi"));
    // Typing "Hi" has reported edits of its own. Counting starts again here so that what is left
    // comes from the send alone.
    edits = 0;
    press(enter);
    EXPECT_EQ(sent, std::vector<QString>{QStringLiteral("Hi")});
    EXPECT_EQ(text(), taken ? QString() : QStringLiteral("Hi"));
    EXPECT_EQ(edits, 0);  // emptying after a send is no edit
  }
  // An empty box still asks.
  int asked = 0;
  // Counts the call and answers true in one expression. The round that accepted the message ran
  // last, so the box is empty at this point.
  pane().send_message.set_handler([&](const QString&) { return ++asked > 0; });
  press(enter);
  EXPECT_EQ(asked, 1);
}

// ---- the caret ----

TEST_F(ComposerInputTest, only_the_users_own_caret_moves_are_counted_and_told) {
  int told = 0;
  state().caret_moved.set_handler([&] { ++told; });
  std::vector<QString> edits;
  state().composer_text_edited.set_handler([&](const QString& typed) {
    edits.push_back(typed);
    return ComposerEdit{};
  });
  // The box keeps a count of the user's caret moves and a copy of that count taken at the last
  // edit. While the two are equal, the caret has not been moved by hand since that edit.
  auto moves = [&] { return read(box(), "caret_moves").toInt(); };
  type(QStringLiteral("abc"));
  EXPECT_EQ(edits.size(), 3u);
  EXPECT_EQ(told, 0) << "typing moves the caret with an edit";
  EXPECT_EQ(read(box(), "caret_moves_at_edit").toInt(), moves());
  press(left);
  press(left);
  EXPECT_EQ(told, 2);
  EXPECT_EQ(moves(), 2);
  EXPECT_NE(read(box(), "caret_moves_at_edit").toInt(), moves());
  press(home);
  // The caret so far: 3 after typing, 1 after two Lefts, 0 after Home. The second Home changes
  // nothing and must not be reported.
  press(home);  // already there: no move
  EXPECT_EQ(told, 3);
  // Position 1 was already reported after the second Left. A check that compared with earlier
  // reported positions would lose this move.
  press(right);  // back to where an earlier report was: still the user's move
  EXPECT_EQ(told, 4);
  // A written edit moves the caret without a report.
  state().activate_menu_row.set_handler([](int, int) {
    // The text, the caret as a byte offset, and true for an edit that is to be written; the
    // default edit used elsewhere changes nothing.
    return ComposerEdit{QStringLiteral("abcdef"), 6, true};
  });
  QMetaObject::invokeMethod(box(), "pick_menu_row", Q_ARG(QVariant, 0));
  frame();
  EXPECT_EQ(text(), QStringLiteral("abcdef"));
  EXPECT_EQ(cursor(), 6);
  EXPECT_EQ(told, 4);
  // An edit that answers a change writes it, with the caret at its byte offset.
  state().composer_text_edited.set_handler([](const QString&) {
    // Byte 6 is position 3: "é" takes two bytes and each of the two no-break spaces two more, 2 +
    // 4 = 6, for three characters. Using the byte offset as a position would put the caret past
    // the end of this text of four.
    return ComposerEdit{QStringLiteral("é") + run(2) + QStringLiteral("x"), 6, true};
  });
  type(QStringLiteral("g"));
  EXPECT_EQ(text(), QStringLiteral("é") + run(2) + QStringLiteral("x"));
  EXPECT_EQ(cursor(), 3);
  EXPECT_EQ(told, 4);
}

TEST_F(ComposerInputTest, the_caret_line_stays_in_view) {
  QStringList lines;
  for (int i = 0; i < 12; ++i)
    lines << QStringLiteral("line %1").arg(i);
  // The text is plain ASCII, so its length in characters is also its length in bytes, and the
  // caret goes to the very end.
  write_text(lines.join(u'\n'), lines.join(u'\n').size());
  QQuickItem* area = part("composer_scroll");
  // The caret's line is the last of the six the area shows.
  const double caret_y = caret_at(cursor()).y();
  // Lines are 18 high and six of them make 108. The twelfth line starts at 11 * 18 = 198, so the
  // area is scrolled to 198 + 18 - 108 = 108.
  EXPECT_DOUBLE_EQ(number(area, "contentY"), caret_y + 18 - 108);
  // Eleven steps up from the twelfth line reach the first, which must bring the view back to the
  // top.
  for (int i = 0; i < 11; ++i)
    press(up);
  EXPECT_DOUBLE_EQ(number(area, "contentY"), 0);
}

// ---- the box ----

TEST_F(ComposerInputTest, the_box_grows_with_its_lines_up_to_six_and_with_its_cards) {
  // An empty text still counts as one line. Each further line adds 18 up to the sixth: three lines
  // give 66 + 36 = 102, six give 66 + 90 = 156, and the eight lines below stay at 156.
  EXPECT_DOUBLE_EQ(box()->height(), 66);
  EXPECT_TRUE(part("composer_placeholder")->isVisible());
  write_text(QStringLiteral("1\n2\n3"), 0);
  EXPECT_DOUBLE_EQ(box()->height(), 66 + 36);
  EXPECT_FALSE(part("composer_placeholder")->isVisible());
  write_text(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"), 0);
  EXPECT_DOUBLE_EQ(box()->height(), 156);
  write_text(QString(), 0);

  // The first card puts the text area under the strip; the last one gone, it goes back.
  QQuickItem* area = part("composer_text_area");
  EXPECT_DOUBLE_EQ(rect(area, box()).y(), 10);
  pane_ui::RecordListModel<pane_ui::AttachmentChip> files;
  pane_ui::AttachmentChip file;
  file.stem = QStringLiteral("Deck");
  file.extension = QStringLiteral(".pptx");
  files.assign({file});
  pane().set_attachment_rows(&files);
  frame();
  QQuickItem* strip = part("composer_cards");
  const double grid = number(strip, "content_height");
  EXPECT_EQ(grid, 44);
  EXPECT_EQ(rect(strip, box()).topLeft(), QPointF(8, 8));
  // The strip starts at 8 and is 44 high for one card. The text area moves down by that height and
  // a gap of 4, from 10 to 58, and the box grows by the same 48, from 66 to 114.
  EXPECT_DOUBLE_EQ(rect(area, box()).y(), 10 + grid + 4);
  EXPECT_DOUBLE_EQ(box()->height(), 66 + grid + 4);
  files.assign({});
  frame();
  EXPECT_DOUBLE_EQ(rect(area, box()).y(), 10);
  EXPECT_DOUBLE_EQ(box()->height(), 66);
  // The list is local to this test while the pane lives on until the fixture is taken down, so the
  // pane must let go of the pointer before the list is destroyed.
  pane().set_attachment_rows(nullptr);
}

TEST_F(ComposerInputTest, the_model_button_fits_its_label_but_ends_12_before_the_send_button) {
  auto* picker = globals().model_picker_state();
  QQuickItem* button = part("composer_model_button");
  picker->set_chip_label(QStringLiteral("GPT-5"));
  frame();
  // The label's measured width is rounded up to a whole pixel before the fixed 30 is added, so the
  // expected value has to round in the same place.
  EXPECT_DOUBLE_EQ(button->width(),
                   std::ceil(pane_test::text_width(QStringLiteral("GPT-5"), 11)) + 30);
  picker->set_chip_label(QString(QStringLiteral("A very long model name ")).repeated(6));
  frame();
  // With a label this long the width is no longer the label's but the room left in the box: 376 -
  // 78 = 298.
  EXPECT_DOUBLE_EQ(button->width(), 376 - 78);
  EXPECT_DOUBLE_EQ(rect(part("composer_send_button")).x() - rect(button).right(), 12);
  int toggles = 0;
  picker->toggle_picker.set_handler([&] { ++toggles; });
  click(button);
  EXPECT_EQ(toggles, 1);
}

TEST_F(ComposerInputTest, the_send_button_looks_by_text_busy_and_sending_allowed) {
  struct Case {
    const char* name;
    QString text;
    bool busy;
    bool send_enabled;
    const char* colour;
    const char* icon;
  };
  // Two things can light the button: text that may be sent, or a running answer, which needs no
  // text. With sending not allowed, "Hi" looks the same as an empty box.
  const Case cases[] = {
      {"empty", "", false, true, "#f3f3f3", "chat/composer-send?tint=767676"},
      {"with text", "Hi", false, true, "#0f6b66", "chat/composer-send?tint=FFFFFF"},
      {"busy with no text", "", true, true, "#0f6b66", "chat/composer-stop?tint=FFFFFF"},
      {"sending not allowed", "Hi", false, false, "#f3f3f3", "chat/composer-send?tint=767676"},
  };
  QQuickItem* button = part("composer_send_button");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(c.text, 0);
    pane().set_answer_running(c.busy);
    write(view(), "send_enabled", c.send_enabled);
    frame();
    EXPECT_EQ(read(button, "color").value<QColor>().name(), QString::fromLatin1(c.colour));
    EXPECT_EQ(read(part("composer_send_icon"), "source").toUrl().toString(),
              QStringLiteral("image://icon/") + QString::fromLatin1(c.icon));
  }
  // Busy, the button stops and never sends.
  int sends = 0;
  pane().send_message.set_handler([&](const QString&) { return ++sends > 0; });
  // The last row of the table left "Hi" in the box and send_enabled false. The click therefore
  // also shows that stopping works while sending is not allowed, and that text in the box is not
  // sent by it.
  pane().set_answer_running(true);
  frame();
  QSignalSpy stopped(view(), SIGNAL(stop_answer()));
  click(button);
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_EQ(sends, 0);
}

TEST_F(ComposerInputTest, a_click_on_the_free_margin_closes_the_menu_and_focuses_the_input) {
  std::vector<std::string> calls;
  state().close_menu.set_handler([&] { calls.push_back("close"); });
  // Notes whether the input had the focus at the moment of the call, which fixes the order: focus
  // first, then open the menu.
  state().open_menu.set_handler(
      [&] { calls.push_back(input()->hasActiveFocus() ? "open focused" : "open"); });
  // The fixture starts with the focus in the input. Without moving it away first, the checks would
  // pass even if the click did nothing.
  QQuickItem* focus_elsewhere = part("transcript");
  focus_elsewhere->forceActiveFocus();
  // 3 below the box's top edge is above the text area, which starts at 10, so the click lands on
  // the box itself and not on the input.
  click(rect(box()).topLeft() + QPointF(200, 3));
  EXPECT_TRUE(input()->hasActiveFocus());
  focus_elsewhere->forceActiveFocus();
  click(part("composer_add_button"));
  EXPECT_EQ(calls, (std::vector<std::string>{"close", "open focused"}));
}

// ---- chips ----

TEST_F(ComposerInputTest, a_chip_stands_over_its_token_also_at_the_start_of_a_wrapped_line) {
  // One no-break space: the unit is that space's width, the chip one unit wide.
  write_text(QStringLiteral("ab") + run(1) + QStringLiteral("cd"), 0);
  chips.assign({ComposerChipRow{.label = QStringLiteral("x"), .span = 1, .position = 2}});
  frame();
  // The token is at position 2, so the carets before and after its one space are at 2 and 3; their
  // distance is the width the chip must have.
  const QPointF one = caret_at(2);
  const double space = caret_at(3).x() - one.x();
  EXPECT_GT(space, 0);
  EXPECT_EQ(chip_rect(0), QRectF(one.x(), one.y(), space, 18));

  // A token that the wrap puts at the start of the second line lies on that line: the first
  // count of words after which it no longer fits on the first.
  int words = 1;
  for (; words < 200; ++words) {
    write_text(QStringLiteral("w ").repeated(words) + run(8), 0);
    // The text before the run has 2 * words characters. Position 2 * words - 1 is right after the
    // last "w" and must still be on the first line. Position 2 * words is the wrap point, the end
    // of one line and the start of the next, so the check looks one space further, which lies
    // clearly within the run.
    if (caret_at(2 * words - 1).y() == 0 && caret_at(2 * words + 1).y() > 0) break;
  }
  ASSERT_LT(words, 200);
  const QString wrapped = QStringLiteral("w ").repeated(words) + run(8);
  // The words are ASCII, so the token's position in characters is also its byte offset, which is
  // what a chip row holds.
  const int bytes = 2 * words;
  chips.assign({ComposerChipRow{.label = QStringLiteral("x"), .span = 8, .position = bytes}});
  frame();
  const QRectF placed = chip_rect(0);
  EXPECT_DOUBLE_EQ(placed.y(), caret_at(2 * words + 1).y());
  EXPECT_NEAR(placed.x(), 0, 0.01);
  // Its key: the text, the input's width (W - 32) and the token's start.
  write(view(), "width", 324);  // a box 300 wide
  frame();
  EXPECT_EQ(read(chip(0), "placement_key").toString(),
            wrapped + QStringLiteral("|268|") + QString::number(bytes));
}

TEST_F(ComposerInputTest, a_chips_key_writes_a_fractional_width_as_a_script_writes_it) {
  write_text(QStringLiteral("ab") + run(6) + QStringLiteral("cd"), 0);
  chips.assign({ComposerChipRow{.label = QStringLiteral("x"), .span = 6, .position = 2}});
  write(view(), "width", 324.5);
  frame();
  // 324.5 - 24 - 32. It is checked first, so that a failure below is about how the number is
  // written and not about the layout.
  ASSERT_DOUBLE_EQ(number(input(), "width"), 268.5);
  EXPECT_EQ(read(chip(0), "placement_key").toString(),
            QStringLiteral("ab") + run(6) + QStringLiteral("cd|268.5|2"));
}

// A long paragraph is shaped once per key: every paragraph of the input's document keeps its
// shaped glyphs for drawing, a written text's and a typed one's.
TEST_F(ComposerInputTest, the_inputs_paragraphs_keep_their_shaped_glyphs) {
  // The number of paragraphs, or -1 as soon as one does not keep its glyphs, so a single
  // comparison checks both. A line feed starts a new paragraph in the document.
  const auto kept = [&] {
    const QTextDocument* document =
        read(input(), "textDocument").value<QQuickTextDocument*>()->textDocument();
    int blocks = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++blocks)
      if (!block.layout()->cacheEnabled()) return -1;
    return blocks;
  };
  EXPECT_EQ(kept(), 1);
  type(QStringLiteral("ab"));
  EXPECT_EQ(kept(), 1);
  write_text(QStringLiteral("one\ntwo\nthree"), 0);
  EXPECT_EQ(kept(), 3);
  // The caret was written at 0, so the "x" goes in front of "one" and the break then falls between
  // them, which makes the fourth paragraph.
  type(QStringLiteral("x"));
  // Shift+Return writes a line feed, the break that is sent: a paragraph of its own.
  press(enter, {shift});
  EXPECT_EQ(kept(), 4);
  EXPECT_EQ(text(), QStringLiteral("x\none\ntwo\nthree"));
}

TEST_F(ComposerInputTest, the_caret_steps_over_a_chip_unless_shift_extends_a_selection) {
  int told = 0;
  state().caret_moved.set_handler([&] { ++told; });
  // "ab", a token of 6 (bytes 2 to 14), "cd".
  write_text(QStringLiteral("ab") + run(6) + QStringLiteral("cd"), 0);
  chips.assign({ComposerChipRow{.label = QStringLiteral("x"), .span = 6, .position = 2}});
  frame();
  struct Case {
    const char* name;
    int from;
    QString key;
    bool shift;
    int to;
  };
  // In caret positions the token runs from 2 to 8. A plain arrow crosses it in one press; with
  // Shift the same press moves by a single space, to 3 or 7.
  const Case cases[] = {
      {"from before going right: after the token", 2, right, false, 8},
      {"from after going left: before the token", 8, left, false, 2},
      {"with Shift the caret goes in", 2, right, true, 3},
      {"from after with Shift", 8, left, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing the text again also drops the selection a Shift case leaves. The byte offset is
    // worked out from the text in the box, which holds because each round writes the same text;
    // position 8 becomes byte 14.
    write_text(QStringLiteral("ab") + run(6) + QStringLiteral("cd"),
               state().byte_offset(text(), c.from));
    press(c.key, c.shift ? std::vector<QString>{shift} : std::vector<QString>{});
    EXPECT_EQ(cursor(), c.to);
  }
  // Typing right after the chip: the edit's own move is left alone.
  state().composer_text_edited.set_handler([](const QString&) { return ComposerEdit{}; });
  write_text(QStringLiteral("ab") + run(6) + QStringLiteral("cd"), 14);
  type(QStringLiteral("z"));
  // The caret stood at position 8, the token's end, and goes to 9 past the "z". The guard must not
  // take this step for an arrow key's and move the caret elsewhere.
  EXPECT_EQ(cursor(), 9);
  EXPECT_GT(told, 0);
}

TEST_F(ComposerInputTest, a_chip_asks_for_its_hint_and_a_click_withdraws_it_before_removing) {
  // The second token starts at byte 15: 2 for "ab", 12 for the first run and 1 for the plain space
  // between them.
  write_text(QStringLiteral("ab") + run(6) + QStringLiteral(" ") + run(6), 0);
  chips.assign({ComposerChipRow{.label = QStringLiteral("pptx"),
                                .hint = QStringLiteral("Slides"),
                                .span = 6,
                                .position = 2},
                ComposerChipRow{.label = QStringLiteral("none"), .span = 6, .position = 15}});
  frame();
  auto* hint = globals().hint_state();
  hover(rect(chip(0)).center());
  EXPECT_TRUE(hint->shown());
  EXPECT_FALSE(hint->expanded());
  EXPECT_EQ(hint->text(), QStringLiteral("Slides"));
  EXPECT_EQ(hint->title(), QString());
  EXPECT_DOUBLE_EQ(hint->anchor_width(), chip_rect(0).width());
  EXPECT_DOUBLE_EQ(hint->anchor_height(), 18);
  // The anchor is in the window's coordinates, as rect() gives them, and not in the text's, as
  // chip_rect does.
  EXPECT_EQ(QPointF(hint->anchor_x(), hint->anchor_y()), rect(chip(0)).topLeft());
  EXPECT_DOUBLE_EQ(read(part("chip_cross", chip(0)), "opacity").toDouble(), 1);
  EXPECT_DOUBLE_EQ(read(part("chip_icon", chip(0)), "opacity").toDouble(), 0);
  // A chip without a hint withdraws the request.
  hint->set_expanded(true);
  hover(rect(chip(1)).center());
  EXPECT_FALSE(hint->shown());
  EXPECT_FALSE(hint->expanded());

  hover(rect(chip(0)).center());
  hint->set_expanded(true);
  std::vector<std::string> seen;
  // Looks at the hint while the removal is being asked for. If it were still up, the entry would
  // read "0 hint", so the comparison below checks the order and not just the end state.
  state().remove_reference.set_handler([&](int index) {
    seen.push_back(std::to_string(index) + (hint->shown() || hint->expanded() ? " hint" : ""));
    return ComposerEdit{QStringLiteral("ab ") + run(6), 2, true};
  });
  click(rect(chip(0)).center());
  EXPECT_EQ(seen, std::vector<std::string>{"0"});
  EXPECT_EQ(text(), QStringLiteral("ab ") + run(6));
  EXPECT_TRUE(input()->hasActiveFocus());
}

TEST_F(ComposerInputTest, a_busy_chip_pulses_and_a_failed_one_is_red) {
  write_text(QStringLiteral("a") + run(6), 0);
  chips.assign(
      {ComposerChipRow{.label = QStringLiteral("Report"), .span = 6, .position = 1, .state = 1}});
  frame();
  QQuickItem* icon = part("chip_icon", chip(0));
  std::vector<double> seen;
  // Six samples 200 apart. Each must stay between 0.35 and 1, and at least one must fall below
  // 0.9, or an icon that stands still at full strength would pass.
  for (int i = 0; i < 6; ++i) {
    advance(200);
    seen.push_back(number(icon, "opacity"));
  }
  for (double o : seen) {
    EXPECT_GE(o, 0.35 - 1e-9);
    EXPECT_LE(o, 1 + 1e-9);
  }
  EXPECT_LT(*std::min_element(seen.begin(), seen.end()), 0.9);
  // The row is replaced in place and the same icon item is read again afterwards. The pulse must
  // end at full opacity, wherever in its swing it was stopped.
  chips.set_row(
      0, ComposerChipRow{.label = QStringLiteral("Report"), .span = 6, .position = 1, .state = 2});
  frame();
  EXPECT_DOUBLE_EQ(number(icon, "opacity"), 1);
  EXPECT_EQ(read(part("chip_label", chip(0)), "color").value<QColor>(), QColor(0xC5, 0x0F, 0x1F));
}

// ---- the padding a pick asks for ----

TEST_F(ComposerInputTest, a_pick_asks_for_the_labels_padding_and_never_more_than_256) {
  std::vector<int> paddings;
  state().activate_menu_row.set_handler([&](int, int padding) {
    paddings.push_back(padding);
    return ComposerEdit{};
  });
  auto item = [](QString label) {
    ComposerMenuItem row;
    row.label = std::move(label);
    row.enabled = true;
    return row;
  };
  menu.assign(
      {item(QString()), item(QStringLiteral("pptx")), item(QStringLiteral("x").repeated(5000))});
  for (int i = 0; i < 3; ++i)
    QMetaObject::invokeMethod(box(), "pick_menu_row", Q_ARG(QVariant, i));
  const double gap = number(box(), "gap_width");
  const double pair = number(box(), "pair_width");
  // The two measured widths differ by twenty spaces, so the difference divided by 20 is the width
  // of one.
  const double space = (gap - pair) / 20;
  ASSERT_GT(space, 0);
  const double label = std::ceil(pane_test::text_width(QStringLiteral("pptx"), 12));
  // The padding is a number of spaces: the label's width and 26 more, divided by a space's width
  // and rounded up so that the chip never comes out too narrow. A label of 24 with spaces of 4
  // would need 50 / 4 = 12.5, so 13. An empty label asks for none, and the 5000 letters are cut to
  // 256.
  EXPECT_EQ(paddings, (std::vector<int>{0, int(std::ceil((label + 26) / space)), 256}));
  // The widest label picked holds the box's minimum width.
  EXPECT_GE(number(box(), "minimum_width"), 5000 * 5.0);
}

// ---- through the program side ----

TEST_F(ComposerInputTest, a_slash_down_and_return_put_a_skill_chip_in_the_text) {
  auto sender = std::make_shared<RecordingSender>();
  pane_ui::ComposerModels models = pane_ui::bind_composer(window(), sender);
  // The skills have to be there before the slash is typed, since that is what opens the menu on
  // them.
  models.composer->skills = {{"pptx", "Slides", "Decks"}, {"docx", "Word", "Documents"}};
  type(QStringLiteral("Use /"));
  EXPECT_TRUE(state().menu_open());
  const int first = state().menu_highlight();
  press(down);
  // The two skills stand in this order, so one step down goes from "pptx" to "docx", the label
  // expected below.
  EXPECT_NE(state().menu_highlight(), first);
  press(enter);
  EXPECT_FALSE(state().menu_open());
  ASSERT_EQ(models.composer->chips.size(), 1u);
  EXPECT_EQ(text().toStdString(), models.composer->text);
  EXPECT_TRUE(text().startsWith(QStringLiteral("Use ") + nbsp));
  // Stops the test here if no chip was made, as the reads below would go through a null pointer.
  ASSERT_NE(chip(0), nullptr);
  EXPECT_EQ(read(chip(0), "row").value<ComposerChipRow>().label, QStringLiteral("docx"));
  // The chip covers its run, from the caret before its first space to the caret after its last.
  const ComposerChipRow row = read(chip(0), "row").value<ComposerChipRow>();
  const QRectF placed = chip_rect(0);
  EXPECT_NEAR(placed.x(), caret_at(4).x(), 0.01);
  EXPECT_NEAR(placed.right(), caret_at(4 + row.span).x(), 0.01);
  // The caret stands after the chip and its space.
  EXPECT_EQ(cursor(), 4 + row.span + 1);
}

}  // namespace
}  // namespace chat_view_test
