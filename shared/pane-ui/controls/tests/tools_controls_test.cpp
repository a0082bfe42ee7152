// NumberField, TabButton, ToolButton, LinkButton, ToolbarMenuRow with its side text and switch,
// and OnChartItemRow: geometry from the pinned fonts, states and callbacks through the input
// helper.
#include "tools_fixture.h"

#include <QString>

#include <string>

#include "pane_ui/tool_records.hpp"
#include "scoped_env.h"

namespace {

using tools_test::text_width;

// ---- NumberField ----

class NumberFieldTest : public tools_test::ToolsFixture {
 protected:
  // Must run before the other helpers, which use the two pointers set here. Extra properties go
  // straight into the item's body, so several are joined with semicolons.
  void show_field(const QString& properties = {}) {
    show(QStringLiteral("Item { NumberField { objectName: \"field\"; x: 10; y: 10; %1 } }")
             .arg(properties));
    field = part("field");
    input = part("input", field);
  }
  // The window gets the keyboard focus first, then the click gives it to the input. The point is
  // 30, 13 inside the field, well within the text area.
  void focus_field() {
    window().focus(true);
    click({40, 23});
  }
  // Replaces the text as a user would: select all, then type `text`.
  void type(const QString& text) {
    // With everything selected, the first character replaces the old text. The characters then
    // arrive one by one and the field reads the text after each, so "250" passes through 2 and 25.
    // An empty string would send nothing and leave the old text in place, which is why the tests
    // use Backspace for that case.
    QMetaObject::invokeMethod(input, "selectAll");
    for (QChar c : text)
      window().typed_char(c.unicode());
    frame();
  }
  double value() const { return read(field, "value").toDouble(); }
  QString text() const { return read(input, "text").toString(); }

  // Both pointers belong to the scene of the last show_field() call and are set anew by the next
  // one.
  QQuickItem* field = nullptr;
  QQuickItem* input = nullptr;
};

// The bounds here are the field's defaults, 0 and 200.
TEST_F(NumberFieldTest, typed_numbers_are_held_between_the_bounds_and_others_ignored) {
  struct Case {
    const char* typed;
    double value;  // the value afterwards; the field starts at 7
  };
  // "-5" shows both rules: "-" alone is no number and leaves 7, then "-5" is read and held at 0.
  // The value is kept in single precision, so 0.1 comes back as the nearest float widened to
  // double, while 12.5 is exact in both.
  for (const Case c : {Case{"250", 200}, Case{"-5", 0}, Case{"abc", 7}, Case{"-", 7}, Case{"", 7},
                       Case{"12.5", 12.5}, Case{"0.1", double(0.1f)}}) {
    SCOPED_TRACE(c.typed);
    show_field(QStringLiteral("value: 7"));
    focus_field();
    // Fatal, since without focus the typed keys would not reach the input and the rows that expect
    // 7 would pass for the wrong reason.
    ASSERT_TRUE(read(input, "activeFocus").toBool());
    if (QString::fromLatin1(c.typed).isEmpty()) {
      QMetaObject::invokeMethod(input, "selectAll");
      window().key(true, false, QString(QChar(0x8)));  // Backspace
      window().key(false, false, QString(QChar(0x8)));
      frame();
    } else {
      type(QString::fromLatin1(c.typed));
    }
    EXPECT_DOUBLE_EQ(value(), c.value);
    // Only the value is held to the bounds. After "250" the box still reads "250" although the
    // value is 200.
    EXPECT_EQ(text(), QString::fromLatin1(c.typed)) << "the typed text stays as typed";
  }
}

// Under a number format with a decimal comma (de-DE, fr-FR) the field reads "1,25" as 1.25 (it
// took "1" of it) and refuses "1." and "1.5" (the "1" before them stays), and shows its value
// with the comma.
TEST_F(NumberFieldTest, numbers_are_typed_and_shown_with_the_users_decimal_separator) {
  struct Case {
    const char* typed;
    double value;  // the field starts at 7; each text typed on the way is read ("1", "1.")
  };
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
    // Set before the field is shown, so that the field is created under this locale, and kept for
    // all of this locale's rows.
    const test_support::ScopedEnv user_locale("LC_ALL", locale);
    // For "1.5" the first key gives 1, then "1." and "1.5" are both refused, so 1 is what remains
    // and not the starting 7.
    for (const Case c : {Case{"1,25", 1.25}, Case{"0,5", 0.5}, Case{"1.5", 1}, Case{"12", 12}}) {
      SCOPED_TRACE(std::string(locale) + " " + c.typed);
      show_field(QStringLiteral("value: 7"));
      focus_field();
      type(QString::fromLatin1(c.typed));
      EXPECT_DOUBLE_EQ(value(), c.value);
    }
    // A QML number literal is written with a point whatever the locale. Only the shown text takes
    // the comma.
    show_field(QStringLiteral("value: 2.5"));
    EXPECT_EQ(text(), QStringLiteral("2,5")) << locale;
  }
}

// A text is read as one number in the user's number format (the one reader the data sheet reads
// a value with), its thousands in that format's groups, or refused: the box framed in red and
// the value left as the last number typed on the way. Fixed rows: "1,25" under en-US (it was
// read as the "1" before it, unrefused), "1.5" under de-DE and fr-FR, letters and an empty box
// (kept silently), and the groups of de-DE, fr-FR (a narrow no-break space), de-CH (an
// apostrophe) and hi-IN (lakh groups), which were no number.
TEST_F(NumberFieldTest, a_text_that_is_no_number_in_the_users_format_is_refused) {
  struct Case {
    const char* locale;
    const char* typed;  // UTF-8
    double value;       // the field starts at 7, its maximum 200000
    bool refused;
  };
  for (const Case c :
       {Case{"en_US.UTF-8", "1.25", 1.25, false}, Case{"en_US.UTF-8", "1,25", 1, true},
        Case{"en_US.UTF-8", "1,250", 1250, false}, Case{"de_DE.UTF-8", "1,25", 1.25, false},
        Case{"de_DE.UTF-8", "1.5", 1, true}, Case{"de_DE.UTF-8", "1.250,5", 1250.5, false},
        Case{"de_DE.UTF-8", "abc", 7, true}, Case{"de_DE.UTF-8", "", 7, true},
        Case{"fr_FR.UTF-8", "0,5", 0.5, false}, Case{"fr_FR.UTF-8", "1.5", 1, true},
        Case{"fr_FR.UTF-8", "1\u202F250,5", 1250.5, false},
        Case{"de_CH.UTF-8", "1\u2019250.5", 1250.5, false},
        Case{"hi_IN.UTF-8", "1,00,000", 100000, false}}) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
    const test_support::ScopedEnv user_locale("LC_ALL", c.locale);
    // The maximum is raised because the default of 200 would hold 1250 and 100000 down and hide
    // what was read.
    show_field(QStringLiteral("value: 7; maximum: 200000"));
    focus_field();
    // Decoded as UTF-8 for the narrow space and the apostrophe. Each of them is a single QChar, so
    // type() sends it as one character.
    const QString typed = QString::fromUtf8(c.typed);
    // Emptying the box needs a real key: select all, then Backspace pressed and released.
    if (typed.isEmpty()) {
      QMetaObject::invokeMethod(input, "selectAll");
      window().key(true, false, QString(QChar(0x8)));  // Backspace
      window().key(false, false, QString(QChar(0x8)));
      frame();
    } else {
      type(typed);
    }
    // The value and the refusal are checked apart, because a refused text can still have moved the
    // value: "1.5" under de-DE leaves 1 and not 7.
    EXPECT_DOUBLE_EQ(value(), c.value);
    EXPECT_EQ(read(field, "refused").toBool(), c.refused);
    // border is a grouped property, so it is read as an object and its colour through that object.
    // QColor::name() gives lower-case hex, hence the lower-case strings compared with it.
    const auto* border = read(field, "border").value<QObject*>();
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->property("color").value<QColor>().name().toStdString(),
              c.refused ? "#c50f1f" : "#d1d1d1");
    EXPECT_EQ(text(), typed) << "the typed text stays as typed";
  }
}

TEST_F(NumberFieldTest, shows_one_decimal_place_of_the_single_precision_value) {
  struct Case {
    const char* value;
    const char* shown;
  };
  // Halves round away from zero: 0.25 gives 0.3 and -0.25 gives -0.3. The float decides
  // near-halves: 12.35 is stored slightly above itself and gives 12.4, while 1.05 is stored
  // slightly below and gives 1.0. A zero decimal is dropped, and -0.04 shows as "0" without a
  // sign.
  for (const Case c :
       {Case{"0.25", "0.3"}, Case{"12.35", "12.4"}, Case{"1.05", "1"}, Case{"12", "12"},
        Case{"-0.25", "-0.3"}, Case{"-0.04", "0"}, Case{"0.1", "0.1"}}) {
    SCOPED_TRACE(c.value);
    show_field(QStringLiteral("value: %1").arg(QString::fromLatin1(c.value)));
    EXPECT_EQ(text(), QString::fromLatin1(c.shown));
  }
}

TEST_F(NumberFieldTest, arrow_keys_step_and_rewrite_the_text) {
  show_field();
  focus_field();
  // With no properties the field starts at 0 and steps by 0.1. key() returning true means that the
  // key was taken.
  EXPECT_TRUE(window().key(true, false, QString(QChar(0xF700))));  // Up
  frame();
  EXPECT_EQ(text(), QStringLiteral("0.1"));
  EXPECT_DOUBLE_EQ(value(), double(0.1f));

  show_field(QStringLiteral("value: 200"));
  focus_field();
  // The letters leave the value at 200 but stay in the box, so the text and the value now differ.
  type(QStringLiteral("abc"));
  window().key(true, false, QString(QChar(0xF700)));
  frame();
  EXPECT_DOUBLE_EQ(value(), 200);
  EXPECT_EQ(text(), QStringLiteral("200")) << "Up at the maximum rewrites the text";

  show_field(QStringLiteral("value: 0.5; increment: 1"));
  focus_field();
  // 0.5 - 1 would be -0.5, which the lower bound holds at 0.
  window().key(true, false, QString(QChar(0xF701)));  // Down
  frame();
  EXPECT_DOUBLE_EQ(value(), 0);
  EXPECT_EQ(text(), QStringLiteral("0"));
}

TEST_F(NumberFieldTest, focus_line_and_set_text) {
  show_field();
  QQuickItem* line = part("focus_line", field);
  // The line thickens upwards on focus: 24 + 1 and 23 + 2 both end at 25, so its lower edge stays
  // put.
  EXPECT_EQ(rect(line, field), QRectF(1, 24, 48, 1));
  EXPECT_EQ(color(line), QColor("#767676"));
  EXPECT_EQ(rect(input, field), QRectF(6, 0, 38, 26));
  focus_field();
  EXPECT_EQ(rect(line, field), QRectF(1, 23, 48, 2));
  EXPECT_EQ(color(line), QColor("#0F6B66"));

  // The QML function takes untyped parameters, which the meta-object system passes as QVariant, so
  // the argument has to be wrapped that way for the call to be found.
  QMetaObject::invokeMethod(field, "set_text", Q_ARG(QVariant, QStringLiteral("42")));
  EXPECT_DOUBLE_EQ(value(), 42);
  EXPECT_EQ(text(), QStringLiteral("42"));
  // As with typing, text that is no number is shown but leaves the value alone.
  QMetaObject::invokeMethod(field, "set_text", Q_ARG(QVariant, QStringLiteral("x")));
  EXPECT_DOUBLE_EQ(value(), 42);
  EXPECT_EQ(text(), QStringLiteral("x"));
}

TEST_F(NumberFieldTest, select_range_takes_byte_offsets_of_the_utf8_text) {
  show_field();
  QMetaObject::invokeMethod(field, "set_text", Q_ARG(QVariant, QStringLiteral("\u00e912")));
  // "é" is two bytes: bytes 2 to 4 are the digits.
  QMetaObject::invokeMethod(field, "select_range", Q_ARG(QVariant, 2), Q_ARG(QVariant, 4));
  EXPECT_EQ(read(input, "selectedText").toString(), QStringLiteral("12"));
}

// ---- TabButton ----

class TabButtonTest : public tools_test::ToolsFixture {
 protected:
  // The caller has to pass at least one property, usually the size, because %1 stands between two
  // semicolons. Each call also starts the click count again from 0.
  void show_tab(const QString& properties) {
    show(QStringLiteral(R"(
Item {
  property int clicks: 0
  TabButton { objectName: "tab"; x: 20; y: 10; text: "Format"; %1; onClicked: parent.clicks++ }
})")
             .arg(properties));
    tab = part("tab");
  }
  QQuickItem* tab = nullptr;
};

TEST_F(TabButtonTest, underline_sits_on_the_bottom_edge_inside_the_padding) {
  show_tab(QStringLiteral("width: 90; height: 36; selected: true"));
  QQuickItem* underline = part("underline", tab);
  EXPECT_TRUE(underline->isVisible());
  // The padding of 10 on each side leaves 90 - 20 = 70, and 36 - 2 puts the line on the bottom
  // edge.
  EXPECT_EQ(rect(underline, tab), QRectF(10, 34, 70, 2));
  EXPECT_EQ(color(underline), QColor("#0F6B66"));
  QQuickItem* label = part("label", tab);
  EXPECT_DOUBLE_EQ(label->x(), 10);
  EXPECT_EQ(read(label, "font.weight").toInt(), 600);

  // At 18 wide the two paddings alone need 20, so no width is left for a line.
  show_tab(QStringLiteral("width: 18; height: 36; selected: true"));
  EXPECT_FALSE(part("underline", tab)->isVisible()) << "no underline under 20 wide";
}

TEST_F(TabButtonTest, width_follows_the_label_and_hover_darkens_an_unselected_tab) {
  show_tab(QStringLiteral("width: implicitWidth; height: 36"));
  // implicitWidth is the label in the weight it is drawn with plus 20. A selected tab is measured
  // at weight 600, so its width has to be worked out again below.
  EXPECT_DOUBLE_EQ(tab->width(), text_width(QStringLiteral("Format"), 13) + 20);
  QQuickItem* label = part("label", tab);
  QQuickItem* underline = part("underline", tab);
  EXPECT_EQ(color(label), QColor("#616161"));
  // An unselected tab hides its line by a transparent colour, so hovering only has to change the
  // colour.
  EXPECT_EQ(color(underline).alpha(), 0);
  hover({30, 20});
  EXPECT_EQ(color(label), QColor("#242424"));
  EXPECT_EQ(color(underline), QColor("#D1D1D1"));
  click({30, 20});
  EXPECT_EQ(read(root(), "clicks").toInt(), 1);

  show_tab(QStringLiteral("width: implicitWidth; height: 36; selected: true"));
  EXPECT_DOUBLE_EQ(tab->width(), text_width(QStringLiteral("Format"), 13, 600) + 20);
  click({30, 20});
  EXPECT_EQ(read(root(), "clicks").toInt(), 1) << "the selected tab still reports its click";
}

// ---- ToolButton and LinkButton ----

using ButtonTest = tools_test::ToolsFixture;

TEST_F(ButtonTest, tool_button_is_its_label_plus_42_and_dims_when_disabled) {
  // The empty text checks that the icon and the padding keep their room when there is no label.
  for (const char* text : {"Same size", ""}) {
    SCOPED_TRACE(text);
    show(QStringLiteral(R"(
Item {
  property int clicks: 0
  ToolButton { objectName: "button"; text: "%1"; icon: "gallery/check"; hint: "Sizes";
               onClicked: parent.clicks++ }
})")
             .arg(QString::fromLatin1(text)));
    QQuickItem* button = part("button");
    // 42 is the label's x of 32 (6 + 20 for the icon + 6) and 10 to the right of the label.
    EXPECT_DOUBLE_EQ(button->width(), text_width(QString::fromLatin1(text), 13) + 42);
    EXPECT_DOUBLE_EQ(button->height(), 32);
    EXPECT_EQ(rect(part("icon_layer", button), button), QRectF(6, 6, 20, 20));
    EXPECT_DOUBLE_EQ(part("label", button)->x(), 32);
    hover({10, 10});
    EXPECT_EQ(color(button), QColor("#F0F0F0"));
    EXPECT_EQ(hint().text(), QStringLiteral("Sizes"));
    click({10, 10});
    EXPECT_EQ(read(root(), "clicks").toInt(), 1);
  }

  // Only the note is given and no hint, which tests that the note alone does not bring up a hint.
  show(QStringLiteral(R"(
Item {
  property int clicks: 0
  ToolButton { objectName: "button"; text: "Align plots"; enabled: false; hint_note: "note";
               onClicked: parent.clicks++ }
})"));
  QQuickItem* button = part("button");
  EXPECT_DOUBLE_EQ(part("icon_layer", button)->opacity(), 0.3);
  EXPECT_EQ(color(part("label", button)), QColor("#616161"));
  hover({10, 10});
  EXPECT_EQ(color(button).alpha(), 0);
  EXPECT_FALSE(hint().shown()) << "an empty hint shows nothing whatever the note";
  // The click lands on the button but must not be counted while it is disabled.
  click({10, 10});
  EXPECT_EQ(read(root(), "clicks").toInt(), 0);
}

TEST_F(ButtonTest, link_button_keeps_10_px_either_side_of_its_label) {
  for (const char* text : {"+  Category", "Open in Excel", ""}) {
    SCOPED_TRACE(text);
    show(QStringLiteral(R"(
Item {
  property int clicks: 0
  LinkButton { objectName: "link"; y: 7; text: "%1"; onClicked: parent.clicks++ }
})")
             .arg(QString::fromLatin1(text)));
    QQuickItem* link = part("link");
    const double label = text_width(QString::fromLatin1(text), 13);
    EXPECT_DOUBLE_EQ(link->width(), label + 20);
    EXPECT_DOUBLE_EQ(link->height(), 26);
    EXPECT_DOUBLE_EQ(part("label", link)->x(), 10);
    EXPECT_EQ(color(part("label", link)), QColor("#0F6B66"));
    // x 5 lies in the padding to the left of the label, so this shows that the whole button reacts
    // and not just its text. The point is still inside when the label is empty and the link only
    // 20 wide.
    hover({5, 15});
    EXPECT_EQ(color(link), QColor("#F0F0F0"));
    click({5, 15});
    EXPECT_EQ(read(root(), "clicks").toInt(), 1);
  }
}

// ---- ToolbarMenuRow ----

class MenuRowTest : public tools_test::ToolsFixture {
 protected:
  // The hovers string gets "1" when the row reports the pointer entering and "0" when it reports
  // it leaving, so tests can read the order of the reports. The row stands at x 4: pointer
  // positions include that offset, while rectangles taken relative to the row do not.
  void show_row(const QString& fields) {
    show(QStringLiteral(R"(
Item {
  property int clicks: 0
  property string hovers: ""
  ToolbarMenuRow {
    objectName: "row"
    x: 4
    width: 284
    entry: ToolRecords.toolbar_menu_entry({%1})
    onClicked: parent.clicks++
    onHover_changed: hovered => parent.hovers += hovered ? "1" : "0"
  }
})")
             .arg(fields));
    row = part("row");
  }
  QQuickItem* row = nullptr;
};

TEST_F(MenuRowTest, ends_in_the_side_text_or_the_switch) {
  show_row(QStringLiteral(R"(label: "Totals", side_text: "Auto", enabled: true)"));
  const double side = text_width(QStringLiteral("Auto"), 12, 600);
  QQuickItem* side_text = part("side_text", row);
  ASSERT_NE(side_text, nullptr);
  EXPECT_EQ(part("switch", row), nullptr);
  // The side text ends 8 before the right edge and keeps its natural width. The label starts at 34
  // and gets what is left after another gap of 8.
  EXPECT_EQ(rect(side_text, row), QRectF(284 - 8 - side, 0, side, 30));
  EXPECT_EQ(rect(part("label", row), row), QRectF(34, 0, 284 - 8 - side - 8 - 34, 30));
  EXPECT_EQ(color(side_text), QColor("#616161"));
  hover({40, 15});
  EXPECT_EQ(color(side_text), QColor("#0F6B66"));
  EXPECT_EQ(color(row), QColor("#F0F0F0"));
  EXPECT_FALSE(hint().shown()) << "an enabled row shows no hint";
  click({40, 15});
  EXPECT_EQ(read(root(), "clicks").toInt(), 1);

  // Changes the entry of the living row. The new entry has no side text and sets alternate, which
  // brings in the switch in place of the text.
  QQmlProperty::write(
      row, QStringLiteral("entry"),
      QVariant::fromValue(pane_ui::ToolbarMenuEntry{.label = QStringLiteral("Totals"),
                                                    .switch_on = true,
                                                    .enabled = true,
                                                    .alternate = true}));
  frame();
  EXPECT_EQ(part("side_text", row), nullptr);
  QQuickItem* toggle = part("switch", row);
  ASSERT_NE(toggle, nullptr);
  // The switch is 26 wide and ends 8 before the edge: 284 - 8 - 26 = 250. Its track, 14 high, is
  // centred in 30, hence y 8.
  EXPECT_EQ(rect(toggle, row), QRectF(250, 0, 26, 30));
  EXPECT_EQ(rect(part("track", toggle), toggle), QRectF(0, 8, 26, 14));
  EXPECT_EQ(color(part("track", toggle)), QColor("#0F6B66"));
  // The switch has only just been made, so its knob stands at the "on" place at once, without the
  // slide that a later change gets.
  EXPECT_DOUBLE_EQ(part("knob", toggle)->x(), 14);
  EXPECT_EQ(rect(part("label", row), row), QRectF(34, 0, 250 - 8 - 34, 30));
}

TEST_F(MenuRowTest, switch_slides_over_120_ms) {
  // switch_on is left out and so is false, which puts the knob at its "off" place, x 2. The switch
  // must exist before the change, or there would be nothing to slide.
  show_row(QStringLiteral(R"(label: "Totals", alternate: true, enabled: true)"));
  QQuickItem* knob = part("knob", row);
  EXPECT_DOUBLE_EQ(knob->x(), 2);
  EXPECT_EQ(color(part("track", row)), QColor("#D1D1D1"));
  QQmlProperty::write(
      row, QStringLiteral("entry"),
      QVariant::fromValue(pane_ui::ToolbarMenuEntry{.label = QStringLiteral("Totals"),
                                                    .switch_on = true,
                                                    .enabled = true,
                                                    .alternate = true}));
  frame();
  // Halfway through the time the knob only has to be somewhere between its two ends, so the test
  // does not depend on the exact curve of the movement.
  advance(60);
  EXPECT_GT(knob->x(), 2);
  EXPECT_LT(knob->x(), 14);
  // Now 160 ms have passed in all, more than the 120 of the slide, so the knob and the track must
  // have reached their final state.
  advance(100);
  EXPECT_DOUBLE_EQ(knob->x(), 14);
  EXPECT_EQ(color(part("track", row)), QColor("#0F6B66"));
}

TEST_F(MenuRowTest, a_disabled_row_is_dimmed_and_gives_its_reason) {
  show_row(QStringLiteral(R"(label: "Totals", side_text: "Auto", reason: "Select a series.",
                             enabled: false)"));
  EXPECT_DOUBLE_EQ(part("layer", row)->opacity(), 0.4);
  // A disabled row gets no tint and its side text stays grey, but it still takes the hover, which
  // it needs to show its reason.
  hover({40, 15});
  EXPECT_EQ(color(row).alpha(), 0);
  EXPECT_EQ(color(part("side_text", row)), QColor("#616161"));
  EXPECT_TRUE(hint().shown());
  EXPECT_EQ(hint().text(), QStringLiteral("Select a series."));
  click({40, 15});
  EXPECT_EQ(read(root(), "clicks").toInt(), 0);
  hover({40, 100});
  // One report for entering and one for leaving: a disabled row still reports hover, and the click
  // in between adds nothing.
  EXPECT_EQ(read(root(), "hovers").toString(), QStringLiteral("10"));

  show_row(QStringLiteral(R"(label: "Totals", enabled: false)"));
  hover({40, 15});
  EXPECT_FALSE(hint().shown()) << "no reason, no hint";
}

TEST_F(MenuRowTest, a_long_label_is_elided_and_the_ends_keep_their_widths) {
  show_row(QStringLiteral(
      R"(label: "A label far too long for any menu row of the chart toolbar to hold",
         side_text: "Auto", enabled: true)"));
  QQuickItem* label = part("label", row);
  EXPECT_TRUE(read(label, "truncated").toBool());
  const double side = text_width(QStringLiteral("Auto"), 12, 600);
  EXPECT_DOUBLE_EQ(part("side_text", row)->width(), side);
  // The label ends where the gap before the side text begins, so all of the shortening falls on
  // the label.
  EXPECT_DOUBLE_EQ(label->x() + label->width(), 284 - 8 - side - 8);
}

// ---- OnChartItemRow ----

class OnChartRowTest : public tools_test::ToolsFixture {
 protected:
  // The label goes inside a quoted string of the record, so it must hold no double quotes. The
  // detail is the same for each test, which lets them measure it.
  void show_row(const QString& label) {
    show(QStringLiteral(R"(
Item {
  property int removes: 0
  property string hovers: ""
  OnChartItemRow {
    objectName: "row"
    x: 4
    width: 284
    item: ToolRecords.on_chart_item({icon: "gallery/check", label: "%1", detail: "2019 to 2024"})
    onRemove: parent.removes++
    onHover_changed: hovered => parent.hovers += hovered ? "1" : "0"
  }
})")
             .arg(label));
    row = part("row");
  }
  QQuickItem* row = nullptr;
};

TEST_F(OnChartRowTest, remove_button_shows_on_hover_in_its_reserved_cell) {
  show_row(QStringLiteral("Total"));
  QQuickItem* layer = part("remove_layer", row);
  // The cell is 24 wide and 2 from the right edge, so it starts at 258. Its room is kept while the
  // button is hidden, so the detail to its left does not move when the button appears.
  EXPECT_EQ(rect(part("remove_cell", row), row), QRectF(284 - 2 - 24, 0, 24, 28));
  const double detail = text_width(QStringLiteral("2019 to 2024"), 12);
  EXPECT_EQ(rect(part("detail", row), row), QRectF(284 - 2 - 24 - 8 - detail, 0, detail, 28));
  EXPECT_EQ(rect(part("label", row), row).x(), 30);
  EXPECT_DOUBLE_EQ(layer->opacity(), 0);
  EXPECT_EQ(color(row).alpha(), 0);

  hover({40, 14});
  EXPECT_DOUBLE_EQ(layer->opacity(), 1);
  EXPECT_EQ(color(row), QColor("#F0F0F0"));
  // face is the button's own background. It stays transparent while the pointer is on the row but
  // not on the button.
  EXPECT_EQ(color(part("face", row)).alpha(), 0);
  click({40, 14});
  EXPECT_EQ(read(root(), "removes").toInt(), 0) << "the row itself has no click";

  // The middle of the button in scene coordinates: the row's x of 4, then 284 less the margin of 2
  // and half of the 24, which is 274.
  const QPointF button(4 + 284 - 2 - 12, 14);
  hover(button);
  // The button lies inside the row, and moving onto it must not make the row lose its tint.
  EXPECT_EQ(color(row), QColor("#F0F0F0"));
  EXPECT_EQ(color(part("face", row)), QColor::fromRgba(0x10000000));
  EXPECT_EQ(hint().text(), QStringLiteral("Take it off the chart"));
  click(button);
  EXPECT_EQ(read(root(), "removes").toInt(), 1);

  hover({40, 150});
  EXPECT_DOUBLE_EQ(layer->opacity(), 0);
  const QString hovers = read(root(), "hovers").toString();
  // Fatal, because back() must not be called on an empty string. Only the last report is compared,
  // so the number of reports made between row and button is left open.
  ASSERT_FALSE(hovers.isEmpty());
  EXPECT_EQ(hovers.back(), QChar('0')) << "leaving the row is reported: " << hovers.toStdString();
}

TEST_F(OnChartRowTest, a_long_label_is_elided_and_the_detail_keeps_its_width) {
  show_row(QStringLiteral("Difference between the first and the last category of the chart"));
  QQuickItem* label = part("label", row);
  EXPECT_TRUE(read(label, "truncated").toBool());
  // The detail keeps its natural width beside a label too long for the row, so the label alone
  // gives way.
  EXPECT_DOUBLE_EQ(part("detail", row)->width(), text_width(QStringLiteral("2019 to 2024"), 12));
}

}  // namespace
