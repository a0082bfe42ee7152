// The arrange dialogs' shared controls: ActionButton, SegmentedChoice, IntegerBox, the decimal
// box's non-finite texts, and the geometry and value links of NumberFieldRow and
// DecimalFieldRow. Widths come from the pinned fonts.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>

#include <string>
#include <utility>

#include "window_fixture.h"

namespace window_test {
namespace {

// Tests the small controls of the arrange dialogs, mostly each on its own: show() builds a window
// from a piece of markup, and the helpers type, click and read properties in it. Number boxes are
// tested for how typed text becomes a held value, rows for their layout and for the link between
// their value and a host property, and buttons and segments for sizes, colours and clicks. A
// second fixture opens the real window for the scrim and the circle's radius. Items found before a
// show() belong to the window it replaces and must be looked up again.
class ArrangeControls : public WindowFixture {
 protected:
  // Shows `body` (imports added) as the whole window, 400 × 200.
  void show(const QString& body) {
    const QByteArray markup =
        QByteArrayLiteral("import QtQuick\nimport Corvella.Pane\n") + body.toUtf8();
    // The new window takes the place of the fixture's own, so part(), key() and click() work on it
    // from here on. The resize then gives every test the same 400 by 200.
    surface.window = pane_ui::UiWindow::create_from_markup(markup);
    resize(400, 200);
  }
  QQuickItem* root() const { return surface.window->root(); }
  QRectF within(QQuickItem* item, QQuickItem* relative_to) const {
    // Mapping through the scene gives the position relative to any item, not just the direct
    // parent, so a deeply nested input can be placed within its box.
    const QPointF at = item->mapToItem(relative_to, QPointF(0, 0));
    return QRectF(at, QSizeF(item->width(), item->height()));
  }
  QColor colour(QObject* item, const char* property = "color") const {
    return read(item, property).value<QColor>();
  }
  // Replaces the text of the focused input as a user would: select all, then type `text`; an
  // empty `text` clears it with Backspace.
  void type(QQuickItem* input, const QString& text) {
    // With everything selected, the first character replaces the old text. Characters are sent one
    // by one, so a box judges each state in between: "250" passes through 2 and 25 before it is
    // held at 200.
    QMetaObject::invokeMethod(input, "selectAll");
    if (text.isEmpty()) {
      key(QString(QChar(0x8)));
      return;
    }
    for (QChar c : text)
      window().typed_char(c.unicode());
    frame();
  }
  void focus(QQuickItem* input) {
    window().focus(true);
    click(input);
    // The assertion ends this helper only. A test goes on after a failure here, with its typing
    // going elsewhere.
    ASSERT_TRUE(read(input, "activeFocus").toBool());
  }
  // The arrow keys travel as single characters from Unicode's private use area, the form in which
  // key() takes them.
  static QString up() { return QString(QChar(0xF700)); }
  static QString down() { return QString(QChar(0xF701)); }
};

// ---- IntegerBox ----

TEST_F(ArrangeControls, integer_box_rounds_holds_and_keeps_what_was_typed) {
  struct Case {
    const char* range;  // extra properties of the box
    const char* typed;
    int value;         // the box starts at 12
    const char* text;  // the text afterwards
    int refusals = 0;  // keystrokes refused
  };
  // Each case starts at 12 in a new box. "3.7" becomes 3, then the point and the 7 are both
  // refused, since the text is no whole number from the point on. "-4" is refused twice where the
  // minimum does not allow a minus, and taken where it is -100. "51" passes through 5 and is held
  // at 50, while the text keeps what was typed.
  for (const Case c :
       {Case{"", "250", 200, "250"},
        // A refused keystroke leaves the value as it was, never joined into another number.
        Case{"", "3.7", 3, "3.7", 2}, Case{"maximum: 2000", "1e999", 1, "1e999", 4},
        Case{"", "1a-2.3", 1, "1a-2.3", 5}, Case{"", "-4", 12, "-4", 2},
        Case{"minimum: -100", "-4", -4, "-4"},
        Case{"", "", 12, ""},  // a cleared box keeps its value
        Case{"minimum: 1; maximum: 50", "0", 1, "0"},
        Case{"minimum: 1; maximum: 50", "51", 50, "51"}, Case{"minimum: -100", "", 12, ""}}) {
    SCOPED_TRACE(std::string(c.range) + " / " + c.typed);
    show(QStringLiteral("Item { IntegerBox { objectName: \"box\"; x: 10; y: 10; value: 12; %1 } }")
             .arg(QString::fromLatin1(c.range)));
    QQuickItem* box = part("box");
    QQuickItem* input = part("input", box);
    focus(input);
    type(input, QString::fromLatin1(c.typed));
    EXPECT_EQ(read(box, "value").toInt(), c.value);
    EXPECT_EQ(read(input, "text").toString(), QString::fromLatin1(c.text));
    EXPECT_EQ(read(box, "refusals").toInt(), c.refusals);
    // Refused, the box is framed red until the text is a whole number again.
    EXPECT_EQ(read(box, "refused").toBool(), c.refusals > 0);
    EXPECT_EQ(colour(box, "border.color"), c.refusals > 0 ? QColor("#C50F1F") : QColor("#D1D1D1"));
    if (c.refusals > 0) {
      // 5 lies within the range of every case that refuses something, so the value must be exactly
      // 5 and not a limit.
      type(input, QStringLiteral("5"));
      EXPECT_FALSE(read(box, "refused").toBool());
      EXPECT_EQ(read(box, "value").toInt(), 5);
    }
  }
}

TEST_F(ArrangeControls, integer_box_steps_by_one_and_rewrites_its_text) {
  show(QStringLiteral("Item { IntegerBox { objectName: \"box\"; x: 10; y: 10 } }"));
  QQuickItem* box = part("box");
  QQuickItem* input = part("input", box);
  // The line under the box grows from 1 to 2 with the focus by moving its top up from 24 to 23, so
  // its lower edge stays at 25.
  EXPECT_EQ(within(part("focus_line", box), box), QRectF(1, 24, 42, 1));
  EXPECT_EQ(within(input, box), QRectF(6, 0, 32, 26));
  focus(input);
  EXPECT_EQ(within(part("focus_line", box), box), QRectF(1, 23, 42, 2));
  type(input, QStringLiteral("250"));
  // The value is already 200 when Up is pressed, because typing 250 was held there. The step
  // cannot raise it, yet it must still replace the typed 250 with the value's own text.
  EXPECT_TRUE(key(up()));
  EXPECT_EQ(read(box, "value").toInt(), 200);
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("200")) << "Up at the maximum rewrites";

  // The text follows `value` until typed.
  show(
      QStringLiteral("Item { IntegerBox { objectName: \"box\"; x: 10; y: 10; value: -98; "
                     "minimum: -100 } }"));
  box = part("box");
  input = part("input", box);
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("-98"));
  focus(input);
  // The steps go -98, -99, -100, and the third changes nothing because the minimum is reached.
  for (int i = 0; i < 3; ++i)
    key(down());
  EXPECT_EQ(read(box, "value").toInt(), -100);
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("-100"));
  // Typing after the shown minus keeps the sign.
  window().typed_char('0');
  frame();
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("-1000"));
  EXPECT_EQ(read(box, "value").toInt(), -100);

  struct Case {
    const char* text;
    int value;
  };
  // set_text() rounds where typing refuses: 7.5 gives 8, though typing it would stop at 7. Halves
  // go away from zero, so -0.5 gives -1. The order of the cases matters, since "x" keeps the 12
  // set by the case before it.
  for (const Case c : {Case{"7.5", 8}, Case{"7.4", 7}, Case{"12", 12}, Case{"x", 12},
                       Case{"-0.5", -1}, Case{"1e12", 200}}) {
    SCOPED_TRACE(c.text);
    QMetaObject::invokeMethod(box, "set_text", Q_ARG(QVariant, QString::fromLatin1(c.text)));
    EXPECT_EQ(read(box, "value").toInt(), c.value);
    EXPECT_EQ(read(input, "text").toString(), QString::fromLatin1(c.text));
  }
}

// ---- NumberField, the decimal box ----

TEST_F(ArrangeControls, a_decimal_box_keeps_its_value_for_texts_that_are_not_finite_numbers) {
  show(QStringLiteral("Item { NumberField { objectName: \"box\"; x: 10; y: 10; value: 7 } }"));
  QQuickItem* box = part("box");
  QQuickItem* input = part("input", box);
  // Typed one key at a time, "1e999" passes through finite numbers; the text as a whole counts.
  for (const char* text : {"1e999", "-1e999", "nan", "NaN", "Infinity", "1e39"}) {
    SCOPED_TRACE(text);
    QMetaObject::invokeMethod(box, "set_text", Q_ARG(QVariant, QString::fromLatin1(text)));
    // 1e39 is finite as a double, although too large for a float, so it is held at the maximum of
    // 200. The other texts are infinite or not numbers and leave the 7 alone.
    EXPECT_DOUBLE_EQ(read(box, "value").toDouble(), std::string(text) == "1e39" ? 200 : 7);
    // Puts 7 back for the next text, so that a kept value can be told from one left over.
    write(box, "value", 7);
  }
  focus(input);
  type(input, QStringLiteral("nan"));
  EXPECT_DOUBLE_EQ(read(box, "value").toDouble(), 7);
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("nan"));

  show(QStringLiteral("Item { NumberField { objectName: \"box\"; value: 0.05 } }"));
  // The box shows one decimal, so 0.05 is rounded up to 0.1.
  EXPECT_EQ(read(part("input", part("box")), "text").toString(), QStringLiteral("0.1"));
}

// ---- NumberFieldRow and DecimalFieldRow ----

TEST_F(ArrangeControls, rows_place_label_box_and_unit_four_apart) {
  const double rows = text_width(QStringLiteral("Rows"), 12);
  const double wide = text_width(QStringLiteral("Distance"), 12);
  const double pt = text_width(QStringLiteral("pt"), 12);
  const double degrees = text_width(QStringLiteral("\u00b0"), 12);
  // The cases count on these two: "All" must be narrower than the decimal row's label minimum of
  // 44 and "Distance" wider. With another font the test stops here and does not report wrong
  // positions.
  ASSERT_LT(text_width(QStringLiteral("All"), 12), 44);
  ASSERT_GT(wide, 44);
  struct Case {
    const char* markup;
    double box_x;
    double box_width;
    double unit_x;
    double unit_width;
  };
  // A decimal row gives its label at least 44, so "All" puts the box at 44 + 4 = 48 and the unit
  // at 48 + 50 + 4 = 102. A whole number row has no such minimum: its box follows "Rows" directly,
  // is 44 wide, and the unit stands at its label's width + 52. Without a label both boxes start at
  // 0.
  for (const Case c : {
           Case{"DecimalFieldRow {", 0, 50, 54, pt},
           Case{"DecimalFieldRow { label: \"All\";", 48, 50, 102, pt},
           Case{"DecimalFieldRow { label: \"Distance\";", wide + 4, 50, wide + 58, pt},
           Case{"NumberFieldRow {", 0, 44, 48, pt},
           Case{"NumberFieldRow { unit: \"\u00b0\";", 0, 44, 48, degrees},
           Case{"NumberFieldRow { unit: \"\";", 0, 44, 48, 0},
           Case{"NumberFieldRow { label: \"Rows\";", rows + 4, 44, rows + 52, pt},
       }) {
    SCOPED_TRACE(c.markup);
    show(QStringLiteral("Item { %1 objectName: \"row\"; x: 10; y: 20 } }")
             .arg(QString::fromUtf8(c.markup)));
    QQuickItem* row = part("row");
    EXPECT_EQ(row->height(), 26);
    // The row ends with its unit. An empty unit has width 0 but keeps the gap before it, so that
    // row is 48 wide and not 44.
    EXPECT_EQ(row->width(), c.unit_x + c.unit_width);
    EXPECT_EQ(within(part("number", row), row), QRectF(c.box_x, 0, c.box_width, 26));
    EXPECT_EQ(within(part("unit", row), row), QRectF(c.unit_x, 0, c.unit_width, 26));
    QQuickItem* label = part("field_label", row);
    if (c.box_x == 0) {
      EXPECT_EQ(label, nullptr) << "no label element while the label is empty";
    } else {
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(within(label, row), QRectF(0, 0, c.box_x - 4, 26));
      EXPECT_EQ(colour(label), QColor("#616161"));
    }
  }
}

TEST_F(ArrangeControls, the_decimal_row_shows_a_new_value_unless_it_is_being_typed_in) {
  show(QStringLiteral(
      "Item { id: host; property real stored: 0\n"
      "  DecimalFieldRow { objectName: \"row\"; x: 10; y: 20; label: \"All\"; value: host.stored\n"
      "    onValue_edited: edited => host.stored = edited } }"));
  QQuickItem* row = part("row");
  QQuickItem* input = part("input", row);
  // The values are written to the host, so they reach the input through the row's `value`. 7.25 is
  // shown with one decimal, as 7.3.
  for (const auto& [stored, shown] : {std::pair{3.6, "3.6"}, std::pair{7.25, "7.3"}}) {
    write(root(), "stored", stored);
    frame();
    EXPECT_EQ(read(input, "text").toString(), QString::fromLatin1(shown));
  }
  focus(input);
  type(input, QStringLiteral("250"));
  EXPECT_DOUBLE_EQ(read(root(), "stored").toDouble(), 200) << "written back, held at the maximum";
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("250"));
  // The host's new value must not overwrite a text being typed. The row's `value` still takes it,
  // as the check for 5 at the end shows.
  write(root(), "stored", 5);
  frame();
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("250")) << "typing is left alone";

  // A wider row never widens the box.
  write(row, "width", 300);
  frame();
  EXPECT_EQ(part("number", row)->width(), 50);
  EXPECT_EQ(row->height(), 26);

  // The label comes and goes; the value stays.
  write(row, "label", QString());
  frame();
  EXPECT_EQ(part("field_label", row), nullptr);
  EXPECT_EQ(within(part("number", row), row).x(), 0);
  write(row, "label", QStringLiteral("Top"));
  frame();
  ASSERT_NE(part("field_label", row), nullptr);
  EXPECT_EQ(read(part("field_label", row), "text").toString(), QStringLiteral("Top"));
  EXPECT_DOUBLE_EQ(read(row, "value").toDouble(), 5);
}

TEST_F(ArrangeControls, the_whole_number_row_links_both_ways_and_keeps_typed_text) {
  show(QStringLiteral(
      "Item { id: host; property int stored: 3\n"
      "  NumberFieldRow { objectName: \"row\"; x: 10; y: 20; minimum: 1; maximum: 50;\n"
      "    value: host.stored; onValue_edited: edited => host.stored = edited } }"));
  QQuickItem* row = part("row");
  QQuickItem* input = part("input", row);
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("3"));
  write(root(), "stored", 9);
  frame();
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("9"));
  focus(input);
  // On the way to 70 the host first receives 7, then 70 is held at 50. Clearing the text
  // afterwards reports nothing new, so the host keeps 50.
  type(input, QStringLiteral("70"));
  EXPECT_EQ(read(root(), "stored").toInt(), 50);
  type(input, QString());
  EXPECT_EQ(read(root(), "stored").toInt(), 50) << "a cleared box keeps the value";
  // The step starts from the kept value of 50 and not from the empty text, and it fills the text
  // in again.
  key(down());
  EXPECT_EQ(read(root(), "stored").toInt(), 49);
  EXPECT_EQ(read(input, "text").toString(), QStringLiteral("49"));
  write(root(), "stored", 4);
  frame();
  EXPECT_EQ(read(part("number", row), "value").toInt(), 4);
}

// ---- ActionButton ----

TEST_F(ArrangeControls, action_buttons_ask_for_their_label_and_never_elide_it) {
  const QString long_label = QStringLiteral("Apply to every selected shape");
  const double ok = text_width(QStringLiteral("OK"), 12);
  const double longer = text_width(long_label, 12);
  struct Case {
    QString text;
    const char* extra;
    double natural;  // what the label row asks for
    double width;    // what the button takes beside a stretching neighbour
  };
  // A button asks for its label and 14 on both sides, but is at least 72 wide unless `min_width`
  // says less. "OK" therefore takes 72 by default and only its own width with a minimum of 0, and
  // the long label goes past 72.
  for (const Case& c : {Case{QStringLiteral("OK"), "", ok + 28, 72},
                        Case{QStringLiteral("OK"), "min_width: 0;", ok + 28, ok + 28},
                        Case{long_label, "", longer + 28, longer + 28}}) {
    SCOPED_TRACE(c.text.toStdString() + c.extra);
    // The neighbour claims all spare width, so the button gets only what it insists on. A button
    // that gave way would show here as a label cut short.
    show(QStringLiteral("BoxRow { width: 400; height: 40\n"
                        "  ActionButton { objectName: \"button\"; text: \"%1\"; %2 }\n"
                        "  Item { BoxCell.horizontal_stretch: 1 } }")
             .arg(c.text, QString::fromLatin1(c.extra)));
    QQuickItem* button = part("button");
    // The toolkit's text measure may round a fraction of a pixel differently.
    const double natural = read(button, "natural_width").toDouble();
    EXPECT_NEAR(natural, c.natural, 1.0);
    // 72 marks the case where the minimum applies and is compared exactly. Otherwise the width
    // must equal what the button itself asked for, which avoids the small differences between the
    // two text measures.
    EXPECT_EQ(button->width(), c.width == 72 ? 72 : natural);
    EXPECT_EQ(button->height(), 28);
    QQuickItem* caption = part("caption", button);
    EXPECT_EQ(within(caption, button), QRectF(14, 0, button->width() - 28, 28));
    EXPECT_FALSE(read(caption, "truncated").toBool());
  }
}

TEST_F(ArrangeControls, action_button_looks_and_a_release_outside_raises_nothing) {
  show(
      QStringLiteral("Item { id: host; property int clicks: 0\n"
                     "  ActionButton { objectName: \"plain\"; x: 10; y: 10; text: \"Cancel\"\n"
                     "    onClicked: host.clicks++ }\n"
                     "  ActionButton { objectName: \"red\"; x: 10; y: 60; text: \"Delete\";\n"
                     "    primary: true; destructive: true } }"));
  QQuickItem* plain = part("plain");
  QQuickItem* red = part("red");
  EXPECT_EQ(colour(red), QColor("#C50F1F"));
  EXPECT_EQ(read(red, "border.width").toDouble(), 0);
  EXPECT_EQ(colour(part("caption", red)), QColor("#FFFFFF"));
  EXPECT_EQ(read(part("caption", red), "font").value<QFont>().weight(), 600);
  // QColor::darker() takes a percentage: 115 divides the colour's brightness by 1.15 under the
  // pointer, and 130 by 1.3 while pressed.
  hover(centre(red));
  EXPECT_EQ(colour(red), QColor("#C50F1F").darker(115));
  window().mouse_press(centre(red), Qt::LeftButton);
  frame();
  EXPECT_EQ(colour(red), QColor("#C50F1F").darker(130));
  window().mouse_release(centre(red), Qt::LeftButton);

  EXPECT_EQ(read(part("caption", plain), "font").value<QFont>().weight(), 400);
  EXPECT_EQ(colour(part("caption", plain)), QColor("#242424"));
  EXPECT_EQ(colour(plain, "border.color"), QColor("#D1D1D1"));
  hover(centre(plain));
  EXPECT_EQ(colour(plain), QColor("#F0F0F0"));
  EXPECT_EQ(colour(plain, "border.color"), QColor("#C7C7C7"));
  // The button is held down while the pointer moves away to (300, 150), clear of both buttons, and
  // let go there. The click that follows shows that the count of 0 was not due to a missing
  // connection.
  window().mouse_press(centre(plain), Qt::LeftButton);
  frame();
  EXPECT_EQ(colour(plain), QColor("#E0E0E0"));
  EXPECT_EQ(colour(plain, "border.color"), QColor("#C7C7C7"));
  hover(QPointF(300, 150));
  window().mouse_release(QPointF(300, 150), Qt::LeftButton);
  frame();
  EXPECT_EQ(read(root(), "clicks").toInt(), 0);
  click(plain);
  EXPECT_EQ(read(root(), "clicks").toInt(), 1);
}

// ---- SegmentedChoice ----

TEST_F(ArrangeControls, segmented_choice_shares_extra_width_equally) {
  show(QStringLiteral("Item { SegmentedChoice { objectName: \"empty\" } }"));
  // With no options only the track's inset of 2 on each side is left.
  EXPECT_EQ(part("empty")->width(), 4);
  EXPECT_EQ(part("empty")->height(), 4);

  show(
      QStringLiteral("Item { SegmentedChoice { objectName: \"choice\"; x: 20; width: 300;\n"
                     "  options: [\"Keep\", \"Equal, filling the same space\"] } }"));
  QQuickItem* choice = part("choice");
  EXPECT_EQ(choice->height(), 28);
  QList<QQuickItem*> segments;
  // Only children named "segment" are taken, since the track may have other child items, such as
  // the one that creates the segments.
  for (QQuickItem* child : part("track", choice)->childItems())
    if (child->objectName() == QLatin1String("segment")) segments.append(child);
  ASSERT_EQ(segments.size(), 2);
  const QRectF first = within(segments[0], choice);
  const QRectF second = within(segments[1], choice);
  EXPECT_EQ(first.left(), 2);
  EXPECT_EQ(second.left(), first.right() + 2);
  // The insets and the gap take 3 * 2 = 6 of the 300, so the two segments share 294. What exceeds
  // their labels and 20 of padding each is split evenly, whichever label is longer.
  EXPECT_EQ(second.right(), 298);
  EXPECT_EQ(first.top(), 2);
  EXPECT_EQ(first.height(), 24);
  // The selected label is bold; both grow by the same amount beyond label + 20.
  const double grown_first = first.width() - text_width(QStringLiteral("Keep"), 12, 600) - 20;
  const double grown_second =
      second.width() - text_width(QStringLiteral("Equal, filling the same space"), 12) - 20;
  EXPECT_GT(grown_first, 0);
  EXPECT_NEAR(grown_first, grown_second, 1.0);
  EXPECT_EQ(colour(segments[0]), QColor("#FFFFFF"));
  // The border is black with low opacity; fromRgba() is needed because building a QColor straight
  // from the number would drop the alpha.
  EXPECT_EQ(colour(segments[0], "border.color"), QColor::fromRgba(0x1A000000));
  hover(centre(segments[1]));
  EXPECT_EQ(colour(segments[1]), QColor("#E0E0E0"));

  // An index past the last option selects nothing and leaves every segment unframed.
  write(choice, "selected", 5);
  frame();
  for (QQuickItem* segment : segments) {
    EXPECT_FALSE(read(segment, "is_selected").toBool());
    EXPECT_EQ(read(segment, "border.width").toDouble(), 0);
  }
}

TEST_F(ArrangeControls, a_click_selects_and_reports_even_the_chosen_segment) {
  show(
      QStringLiteral("Item { id: host; property var picks: []\n"
                     "  SegmentedChoice { objectName: \"choice\"; x: 20; y: 20;\n"
                     "    options: [\"Clockwise\", \"Counterclockwise\"]\n"
                     "    onChosen: index => host.picks = host.picks.concat([index]) } }"));
  QQuickItem* choice = part("choice");
  // 8 inside the right edge and halfway down the 28 of height falls on the second segment. The
  // rectangle is read again for each click because the bold label moves with the selection and can
  // change the widths.
  click(rect(choice).topRight() + QPointF(-8, 14));
  click(rect(choice).topRight() + QPointF(-8, 14));
  click(rect(choice).topLeft() + QPointF(8, 14));
  EXPECT_EQ(read(choice, "selected").toInt(), 0);
  // The second 1 comes from clicking the segment already chosen, so reports follow clicks and not
  // changes of the selection.
  EXPECT_EQ(read(root(), "picks").toList(), (QVariantList{1, 1, 0}));
}

// ---- In the window: the dialog scrim, the circle's radius ----

class ArrangeInWindow : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
  }
  pane_ui::ToolDialogState& dialogs() { return *globals().tool_dialog_state(); }
  void open_dialog(int number) {
    // The anchor is in place before the dialog's number is set, so the dialog finds its position
    // when it opens.
    dialogs().set_anchor_x(20);
    dialogs().set_anchor_y(100);
    dialogs().set_anchor_size(32);
    dialogs().set_open_dialog(number);
    frame();
  }
};

TEST_F(ArrangeInWindow, the_dialog_scrim_takes_the_wheel_and_follows_the_window) {
  open_dialog(2);
  ASSERT_NE(instance("dialog_backdrop"), nullptr);
  // The scrim must report the wheel as handled, so that nothing beneath it scrolls, and the dialog
  // has to stay open.
  EXPECT_TRUE(window().wheel(QPointF(200, 700), QPointF(0, -120)));
  frame();
  EXPECT_EQ(dialogs().open_dialog(), 2);
  resize(500, 900);
  EXPECT_EQ(rect(instance("dialog_backdrop")), QRectF(0, 0, 500, 900));
  // One dialog replacing another keeps the scrim.
  QQuickItem* scrim = instance("dialog_backdrop");
  // Dialog 1 is asked for while 2 is still open. The same pointer afterwards proves that the scrim
  // was kept and not built again.
  open_dialog(1);
  EXPECT_EQ(instance("dialog_backdrop"), scrim);
}

TEST_F(ArrangeInWindow, the_circle_radius_never_falls_below_one_or_to_a_cleared_box) {
  // Set before the dialog opens, so its box starts from 120 and a kept value can be told from the
  // minimum of 1 that the text "0" gives.
  dialogs().set_circle_radius(120);
  open_dialog(3);
  QQuickItem* row = part("radius_field", instance("circle_dialog"));
  ASSERT_NE(row, nullptr);
  QQuickItem* box = part("number", row);
  QMetaObject::invokeMethod(box, "set_text", Q_ARG(QVariant, QString()));
  frame();
  EXPECT_EQ(dialogs().circle_radius(), 120) << "a cleared box keeps the radius";
  QMetaObject::invokeMethod(box, "set_text", Q_ARG(QVariant, QStringLiteral("0")));
  frame();
  EXPECT_EQ(dialogs().circle_radius(), 1);
}

}  // namespace
}  // namespace window_test
