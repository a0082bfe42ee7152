// The chat's notice card, summary line, suggestion chip and empty state, loaded headless: their
// geometry against text sizes from QFontMetricsF, their looks, the clicks they raise, and which of
// them keep the animation clock (and so the window's frame timer) running.
#include <QFont>
#include <QFontMetricsF>
#include <QJSValue>

#include <chrono>
#include <cmath>
#include <optional>

#include "message_fixture.h"
#include "pane_ui/pane_platform.h"

namespace chat_message_test {
namespace {

using pane_ui::ChatMessageRow;

// Height of one line in whole pixels, rounded up, for comparing with the heights of text items.
// The weight has to match the text being checked, as with the title of the empty state, which uses
// 600.
double text_line_height(int pixel_size, int weight = 400) {
  QFont font;
  font.setPixelSize(pixel_size);
  font.setWeight(QFont::Weight(weight));
  return std::ceil(QFontMetricsF(font).height());
}

// Width of a text on one line, rounded up to whole pixels. It measures in the default weight only,
// so it fits labels that are not bold.
double text_width(const QString& text, int pixel_size) {
  QFont font;
  font.setPixelSize(pixel_size);
  return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// The action travels in the row's `state`: 0 asks for no button, and other values choose its
// label. With the defaults the card has neither detail nor button and takes the error look, since
// only icon 1 gives the other one.
ChatMessageRow notice_row(QString text, QString detail = {}, int action = 0, int icon = 0) {
  ChatMessageRow row;
  row.notice = true;
  row.text = text;
  row.detail = detail;
  row.state = action;
  row.icon = icon;
  return row;
}

// For a divider `state` means progress instead: the label pulses at 0 and is settled at 1.
ChatMessageRow divider_row(QString text, int state) {
  ChatMessageRow row;
  row.summary = true;
  row.text = text;
  row.state = state;
  return row;
}

// Loads a notice once and then changes its row in place, which lets a test watch the detail and
// the button come and go on the same card.
class NoticeTest : public MessageFixture {
 protected:
  // A notice `row_width` wide at y 10, standing in the row of index 4; its clicks are collected
  // as the chat row would pass them on, with that index.
  void show_notice(const ChatMessageRow& row, int row_width = 400) {
    // The handler stands inside the notice, so `index` there is the notice's own 4, while the list
    // of calls is kept on the root, where calls() reads it. The scene is at least 100 wide even
    // when the row is narrower.
    show(QStringLiteral(R"(Item {
        property var calls: []
        ChatNoticeRow {
            objectName: "notice"
            readonly property int index: 4
            row_width: %1
            row_y: 10
            onAction_clicked: parent.calls = parent.calls.concat([index])
        }
    })")
             .arg(row_width),
         std::max(row_width, 100), 400);
    set_notice(row);
  }
  void set_notice(const ChatMessageRow& row) {
    notice()->setProperty("row", QVariant::fromValue(row));
    frame();
  }
  QQuickItem* notice() const { return part("notice"); }
  QQuickItem* card() const { return part("notice_card"); }
  // Null while the row's state is 0, because the button is made only for an action. The detail
  // text is likewise absent without a detail, so tests assert that either exists before they
  // measure it.
  QQuickItem* button() const { return part("notice_action"); }
  QQuickItem* detail() const { return part("notice_detail_text"); }
  // A QML `var` holding an array comes back as a QJSValue, which has to be turned into a variant
  // before it can be read as a list.
  QList<int> calls() const {
    QList<int> found;
    for (const QVariant& call : read(root(), "calls").value<QJSValue>().toVariant().toList())
      found.append(call.toInt());
    return found;
  }
  // Reads the drawn surface row by row, so `y` times the width is the start of a line. The mask
  // drops the top byte and leaves the colour as RRGGBB. Both coordinates must lie inside the
  // surface, as nothing is checked here.
  std::uint32_t pixel(int x, int y) const {
    return surface.pixels[std::size_t(y) * surface.width + std::size_t(x)] & 0xFFFFFFu;
  }
};

TEST_F(NoticeTest, a_bare_notice_is_its_text_and_icon_padded_by_ten) {
  struct Case {
    QString text;
    int row_width;
  };
  const Case cases[] = {
      {QStringLiteral("The model is not answering."), 400},
      {QStringLiteral("The model stopped answering before the turn was done; try again later."),
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row_width);
    show_notice(notice_row(c.text), c.row_width);
    // The card leaves 12 free at each side of the row. Inside it the text starts 36 from the left,
    // past the icon, and ends 10 before the right edge, which makes the 46. A row of 400 leaves
    // 330 for the text, and one of 200 leaves 130.
    const double column = c.row_width - 24 - 46;
    QFont font;
    font.setPixelSize(13);
    const double text =
        std::ceil(QFontMetricsF(font)
                      .boundingRect(QRectF(0, 0, column, 1000), Qt::TextWordWrap, c.text)
                      .height());
    EXPECT_EQ(notice()->y(), 10);
    // The icon is 16 high and sits 1 below the top of the text, so the content is never lower than
    // 17. To that come 10 of padding above and below, and 3 outside the card on both sides.
    EXPECT_EQ(notice()->height(), std::max(17.0, text) + 20 + 6);
    // The card's top is the row's y of 10 plus the outer 3; the text then starts at 13 + 10 = 23.
    EXPECT_EQ(rect(card()), QRectF(12, 13, c.row_width - 24, std::max(17.0, text) + 20));
    EXPECT_EQ(rect(part("notice_icon")), QRectF(24, 24, 16, 16));
    EXPECT_EQ(rect(part("notice_text")), QRectF(48, 23, column, text));
    EXPECT_EQ(detail(), nullptr);
    EXPECT_EQ(button(), nullptr);
  }
  // Checked for the last case, the row of 200: without a second line the wrapped height above
  // would prove nothing.
  EXPECT_GT(read(part("notice_text"), "lineCount").toInt(), 1);
}

TEST_F(NoticeTest, a_long_detail_is_held_at_44_pixels_and_elided) {
  // Forty repeats are far more than fits in 44 pixels at this width, so the limit is sure to be
  // reached.
  QString long_detail;
  for (int i = 0; i < 40; ++i)
    long_detail += QStringLiteral("the provider answered with an error ");
  show_notice(notice_row(QStringLiteral("Request failed"), long_detail));
  const double text = text_line_height(13);
  ASSERT_NE(detail(), nullptr);
  EXPECT_EQ(detail()->height(), 44);
  EXPECT_EQ(rect(detail()).y(), 23 + text + 4);
  EXPECT_TRUE(read(detail(), "truncated").toBool());
  // The text, a gap of 4, the held 44 and the padding of 20; no button adds to it, as the row has
  // no action.
  EXPECT_EQ(card()->height(), text + 4 + 44 + 20);
}

TEST_F(NoticeTest, the_action_follows_the_state_and_none_for_zero) {
  struct Case {
    int state;
    const char* label;  // none: no button
  };
  // -1 stands for a state without a label of its own, which falls back to Retry. Zero comes last,
  // so it also shows that a button already made is taken away again.
  const Case cases[] = {{1, "Retry"},    {4, "Retry"},   {5, "Retry"}, {-1, "Retry"},
                        {2, "Continue"}, {3, "Sign in"}, {0, nullptr}};
  show_notice(notice_row(QStringLiteral("Stopped at the turn limit")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    set_notice(notice_row(QStringLiteral("Stopped at the turn limit"), {}, c.state));
    if (c.label == nullptr) {
      EXPECT_EQ(button(), nullptr);
      continue;
    }
    ASSERT_NE(button(), nullptr);
    EXPECT_EQ(read(button(), "text").toString(), QString::fromUtf8(c.label));
    // The label gets 28 around it, but the button is never under 72 wide, so a short label does
    // not shrink it.
    EXPECT_EQ(button()->width(), std::max(72.0, text_width(QString::fromUtf8(c.label), 12) + 28));
    // The button lines up with the text at x 48 and starts 8 below it.
    EXPECT_EQ(rect(button()).topLeft(), QPointF(48, 23 + text_line_height(13) + 4 + 4));
  }
}

TEST_F(NoticeTest, a_narrow_chat_keeps_the_button_72_wide) {
  show_notice(notice_row(QStringLiteral("Error"), {}, 1), 90);
  ASSERT_NE(button(), nullptr);
  // Only 20 are left for the column, yet the button below keeps its least width and does not
  // follow the column.
  EXPECT_EQ(part("notice_column")->width(), 90 - 24 - 46);
  EXPECT_EQ(button()->width(), 72);
}

TEST_F(NoticeTest, a_detail_appearing_moves_the_action_down_by_its_height_and_four) {
  show_notice(notice_row(QStringLiteral("Sign in again to go on"), {}, 3));
  const double button_y = rect(button()).y();
  const double card_height = card()->height();
  // Same text and same action, so whatever moves is due to the detail alone.
  set_notice(
      notice_row(QStringLiteral("Sign in again to go on"), QStringLiteral("Token expired"), 3));
  const double detail_height = text_line_height(11);
  ASSERT_NE(detail(), nullptr);
  EXPECT_EQ(detail()->height(), detail_height);
  // The detail brings its own gap of 4; the distance between it and the button is the one the text
  // had before.
  EXPECT_EQ(rect(button()).y(), button_y + detail_height + 4);
  EXPECT_EQ(card()->height(), card_height + detail_height + 4);
}

TEST_F(NoticeTest, clearing_the_action_makes_the_card_36_lower) {
  show_notice(notice_row(QStringLiteral("Something went wrong"), QStringLiteral("HTTP 500"), 1));
  const double with_action = card()->height();
  set_notice(notice_row(QStringLiteral("Something went wrong"), QStringLiteral("HTTP 500"), 0));
  EXPECT_EQ(button(), nullptr);
  // The 36 are the 8 above the button and its height of 28. The detail and its gap stay.
  EXPECT_EQ(card()->height(), with_action - 36);
  EXPECT_EQ(notice()->height(), with_action - 36 + 6);
}

TEST_F(NoticeTest, each_click_raises_one_action_with_the_rows_index) {
  show_notice(notice_row(QStringLiteral("Something went wrong"), {}, 1));
  const QPointF centre = rect(button()).center();
  click(centre);
  click(centre);
  // The second click counts as well: the notice does not hold back an action that was already
  // raised.
  EXPECT_EQ(calls(), (QList<int>{4, 4}));
  // Beside the button is not on it.
  click(centre + QPointF(0, -30));
  EXPECT_EQ(calls().size(), 2);
}

TEST_F(NoticeTest, the_icon_number_picks_the_limit_look_or_the_error_look) {
  struct Case {
    int icon;
    const char* fill;
    const char* border;
    const char* text;
    const char* drawing;
  };
  // Only 1 picks the limit look. 7 is there as a number without a look of its own, which ends up
  // with the same colours and drawing as 0.
  const Case cases[] = {
      {1, "#f3f3f3", "#e0e0e0", "#242424", "notice-info?tint=424242"},
      {0, "#fdf3f4", "#f1c0c4", "#c50f1f", "notice-alert?tint=C50F1F"},
      {7, "#fdf3f4", "#f1c0c4", "#c50f1f", "notice-alert?tint=C50F1F"},
  };
  show_notice(notice_row(QStringLiteral("Limit reached")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon);
    set_notice(notice_row(QStringLiteral("Limit reached"), {}, 0, c.icon));
    EXPECT_EQ(color(card()).name(), QString::fromLatin1(c.fill));
    EXPECT_EQ(color(card(), "border.color").name(), QString::fromLatin1(c.border));
    EXPECT_EQ(color(part("notice_text")).name(), QString::fromLatin1(c.text));
    // Only the end of the source is compared, the drawing's name and its tint; the path before it
    // may differ.
    EXPECT_TRUE(
        read(part("notice_icon"), "source").toString().endsWith(QString::fromLatin1(c.drawing)));
    // The card's fill as drawn, right of the text.
    EXPECT_EQ(pixel(380, 20), QColor(QString::fromLatin1(c.fill)).rgb() & 0xFFFFFFu);
  }
}

TEST_F(NoticeTest, texts_are_shown_as_written) {
  show_notice(notice_row(QStringLiteral("<b>failed</b>"), QStringLiteral("<i>&amp;</i>"), 1));
  // A Text item left at its default format would take these strings for markup and drop the tags,
  // and error texts from elsewhere may hold such characters.
  EXPECT_EQ(read(part("notice_text"), "textFormat").toInt(), 0 /* Text.PlainText */);
  EXPECT_EQ(read(detail(), "textFormat").toInt(), 0);
  EXPECT_EQ(read(detail(), "text").toString(), QStringLiteral("<i>&amp;</i>"));
}

class DividerTest : public MessageFixture {
 protected:
  // The scene never gets narrower than 100, since the tests go down to a row of 0, which would
  // leave a scene without width.
  void show_divider(const ChatMessageRow& row, int row_width) {
    show(QStringLiteral("Item { ChatDividerRow { objectName: \"divider\"; row_width: %1 } }")
             .arg(row_width),
         std::max(row_width, 100), 100);
    set_divider(row);
  }
  void set_divider(const ChatMessageRow& row) {
    part("divider")->setProperty("row", QVariant::fromValue(row));
    frame();
  }
  QQuickItem* label() const { return part("divider_label"); }
  QQuickItem* layer() const { return part("divider_label_layer"); }
  QQuickItem* left_rule() const { return part("divider_left_rule"); }
  QQuickItem* right_rule() const { return part("divider_right_rule"); }
};

TEST_F(DividerTest, the_label_is_centred_between_rules_eight_pixels_away) {
  const QString done = QStringLiteral("Earlier messages summarized");
  const QString long_label = QString(QStringLiteral("Earlier messages summarized ")).repeated(8);
  struct Case {
    QString text;
    int row_width;
  };
  const Case cases[] = {{done, 400}, {long_label, 400}, {done, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row_width);
    show_divider(divider_row(c.text, 1), c.row_width);
    // The label may take the row less 64: at each side 12 to the row's end, a rule of at least 12
    // and a gap of 8. In a row of 400 that is 336, in one of 150 only 86.
    const double width = std::min(text_width(c.text, 11), c.row_width - 64.0);
    const double x = (c.row_width - width) / 2;
    EXPECT_EQ(part("divider")->height(), 30);
    EXPECT_EQ(rect(layer()), QRectF(x, 0, width, 30));
    // Elided only when the text itself is wider than that limit, so a label that fits must not
    // report it.
    EXPECT_EQ(read(label(), "truncated").toBool(), text_width(c.text, 11) > c.row_width - 64);
    EXPECT_EQ(rect(left_rule()), QRectF(12, 15, x - 8 - 12, 1));
    // The right rule runs from 8 past the label to 12 before the row's end. Its width is worked
    // out from those two points, which makes it mirror the left one.
    EXPECT_EQ(rect(right_rule()), QRectF(x + width + 8, 15, c.row_width - 12 - (x + width + 8), 1));
    EXPECT_EQ(color(left_rule()).name(), QStringLiteral("#d1d1d1"));
    EXPECT_EQ(color(label()).name(), QStringLiteral("#616161"));
  }
}

TEST_F(DividerTest, a_narrow_row_draws_no_label_and_rules_never_go_negative) {
  struct Case {
    int row_width;
    double rule_width;
  };
  // Below 64 px no label is left; the rules keep 8 px off the middle and 12 px off the ends.
  const Case cases[] = {{60, 10}, {40, 0}, {20, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row_width);
    show_divider(divider_row(QStringLiteral("Earlier messages summarized"), 1), c.row_width);
    EXPECT_FALSE(layer()->isVisible());
    EXPECT_EQ(left_rule()->width(), c.rule_width);
    EXPECT_EQ(right_rule()->width(), c.rule_width);
  }
}

TEST_F(DividerTest, a_pending_label_pulses_on_the_clock_until_its_state_turns_one) {
  show_divider(divider_row(QStringLiteral("Summarizing earlier messages…"), 0), 400);
  // The pulse is 0.45 at whole seconds and 1.0 half-way.
  desk.clock().set(3000);
  frame();
  EXPECT_NEAR(layer()->opacity(), 0.45, 1e-6);
  // Zero means the next frame is wanted at once, which is how a running pulse keeps the window
  // drawing.
  EXPECT_EQ(pane_ui::toolkit_next_timer(), std::chrono::nanoseconds{0});
  desk.clock().set(3500);
  frame();
  EXPECT_NEAR(layer()->opacity(), 1.0, 1e-6);
  // The clock goes back here, from 3500 to 3250. The opacity has to follow from the time alone and
  // not from the frames drawn so far.
  desk.clock().set(3250);
  frame();
  // A quarter of a second is 45 degrees of a half sine wave that spans each second: 0.45 + 0.55 *
  // 0.707 is about 0.84.
  EXPECT_NEAR(layer()->opacity(), 0.45 + 0.55 * std::sin(45.0 * M_PI / 180), 1e-6);
  set_divider(divider_row(QStringLiteral("Earlier messages summarized"), 1));
  // The label jumps to full opacity in the frame that brings the new state; it does not finish its
  // pulse first.
  EXPECT_EQ(layer()->opacity(), 1.0);
  // Settled, nothing reads the clock: the window's frame timer is not kept running.
  advance(20);
  EXPECT_EQ(pane_ui::toolkit_next_timer(), std::nullopt);
  EXPECT_EQ(layer()->opacity(), 1.0);
}

class ChipTest : public MessageFixture {
 protected:
  // The base fixture has to be set up before show() is used. The chip covers x 20 to 220 and y 20
  // to 52, and the points in the tests below are chosen as inside or outside of that.
  void SetUp() override {
    MessageFixture::SetUp();
    show(QStringLiteral(R"(Item {
        property int clicks: 0
        SuggestionChip {
            objectName: "chip"; x: 20; y: 20; width: 200; label: "Tidy up this slide"
            onClicked: parent.clicks += 1
        }
    })"),
         300, 200);
  }
  QQuickItem* chip() const { return part("chip"); }
  int clicks() const { return read(root(), "clicks").toInt(); }
  // Colours are given in lower case because QColor::name() returns them so; an upper case string
  // would fail even for the same colour.
  void expect_look(const char* fill, const char* border, const char* text) {
    EXPECT_EQ(color(chip()).name(), QString::fromLatin1(fill));
    EXPECT_EQ(color(chip(), "border.color").name(), QString::fromLatin1(border));
    EXPECT_EQ(color(part("chip_label")).name(), QString::fromLatin1(text));
  }
};

TEST_F(ChipTest, hover_lights_the_chip_and_a_press_only_its_fill) {
  EXPECT_EQ(chip()->height(), 32);
  // The label starts 12 inside the chip, at 20 + 12, and is 24 narrower than it.
  EXPECT_EQ(rect(part("chip_label")), QRectF(32, 20, 200 - 24, 32));
  expect_look("#ffffff", "#d1d1d1", "#242424");
  hover(QPointF(100, 36));
  expect_look("#e8f3f2", "#0f6b66", "#0b5753");
  hover(QPointF(100, 100));
  expect_look("#ffffff", "#d1d1d1", "#242424");
  // Pressed and then dragged off the chip, the press alone keeps the fill lit.
  window().mouse_move(QPointF(100, 36));
  window().mouse_press(QPointF(100, 36), Qt::LeftButton);
  // The button is still down at a point outside the chip, so hover is over while the press goes
  // on. That separates the two: the border and text colours go back and the fill stays.
  window().mouse_move(QPointF(280, 150));
  frame();
  expect_look("#e8f3f2", "#d1d1d1", "#242424");
  window().mouse_release(QPointF(280, 150), Qt::LeftButton);
  frame();
  expect_look("#ffffff", "#d1d1d1", "#242424");
  // The release came outside the chip, so the whole drag counts as no click.
  EXPECT_EQ(clicks(), 0);
}

TEST_F(ChipTest, a_click_raises_once_and_a_release_outside_raises_nothing) {
  click(QPointF(100, 36));
  EXPECT_EQ(clicks(), 1);
  window().mouse_move(QPointF(100, 36));
  window().mouse_press(QPointF(100, 36), Qt::LeftButton);
  window().mouse_move(QPointF(280, 150));
  window().mouse_release(QPointF(280, 150), Qt::LeftButton);
  frame();
  // Still the one from the first click: a press inside is not enough without a release inside.
  EXPECT_EQ(clicks(), 1);
}

TEST_F(ChipTest, a_long_label_stays_on_one_line_elided) {
  chip()->setProperty("label",
                      QStringLiteral("Check against the template and then tidy every slide"));
  frame();
  EXPECT_TRUE(read(part("chip_label"), "truncated").toBool());
  EXPECT_EQ(part("chip_label")->height(), 32);
  EXPECT_EQ(read(part("chip_label"), "lineCount").toInt(), 1);
  // 12 stay free on either side of the elided text, and the chip can shrink to its ellipsis.
  EXPECT_EQ(rect(part("chip_label")), QRectF(20 + 12, 20, 200 - 24, 32));
  // At its narrowest the chip holds an ellipsis and the 12 at each side, and the label is then
  // exactly as wide as the ellipsis.
  EXPECT_EQ(read(chip(), "min_width").toDouble(), text_width(QStringLiteral("…"), 12) + 24);
  chip()->setWidth(read(chip(), "min_width").toDouble());
  frame();
  EXPECT_EQ(part("chip_label")->width(), text_width(QStringLiteral("…"), 12));
}

class EmptyStateTest : public MessageFixture {
 protected:
  void show_empty(int view_width, int view_height = 600) {
    show(QStringLiteral(R"(Item {
        property var sent: []
        ChatEmptyState {
            objectName: "empty"; width: %1; height: %2
            onSend_message: text => parent.sent = parent.sent.concat([text])
        }
    })")
             .arg(view_width)
             .arg(view_height),
         view_width, view_height);
  }
  // The chips lie at some depth below the root, so the whole tree is searched by object name. The
  // order found is the order of the children, and tests rely on it when they take chip 1 as the
  // second suggestion.
  QList<QQuickItem*> chips() const {
    QList<QQuickItem*> found;
    collect(root(), found);
    return found;
  }
  // Goes depth first and adds an item before looking below it. The list is passed along by
  // reference, so one list gathers the finds of all levels.
  static void collect(QQuickItem* from, QList<QQuickItem*>& found) {
    for (QQuickItem* child : from->childItems()) {
      if (child->objectName() == QLatin1String("empty_chip")) found.append(child);
      collect(child, found);
    }
  }
  QStringList sent() const {
    return read(root(), "sent").value<QJSValue>().toVariant().toStringList();
  }
};

TEST_F(EmptyStateTest, three_chips_sized_and_centred_by_the_views_width) {
  struct Case {
    int view_width;
    double chip_width;
    double chip_x;  // in the view
  };
  // A chip is the view's width less 24 at each side, but at most 260: 250 gives 202 starting at
  // 24, while 400 gives 260 starting at (400 - 260) / 2 = 70.
  const Case cases[] = {{400, 260, 70}, {250, 202, 24}, {600, 260, 170}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_width);
    show_empty(c.view_width);
    const QList<QQuickItem*> found = chips();
    ASSERT_EQ(found.size(), 3);
    const char* labels[] = {"Tidy up this slide", "Shorten the title",
                            "Check against the template"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(read(found[i], "label").toString(), QString::fromUtf8(labels[i]));
      EXPECT_EQ(rect(found[i]).x(), c.chip_x);
      EXPECT_EQ(found[i]->width(), c.chip_width);
      if (i > 0) {
        // The distance from top to top, so a chip's own height and the gap below it together.
        EXPECT_EQ(rect(found[i]).y() - rect(found[i - 1]).y(), 38);
      }
    }
  }
}

TEST_F(EmptyStateTest, the_block_is_centred_in_the_views_height) {
  show_empty(400, 600);
  QQuickItem* title = part("empty_title");
  QQuickItem* description = part("empty_description");
  // The title is measured at weight 600, as bolder text may have another line height.
  const double title_height = text_line_height(15, 600);
  EXPECT_EQ(title->height(), title_height);
  EXPECT_LE(description->width(), 280);
  EXPECT_EQ(rect(description).center().x(), 200);
  EXPECT_EQ(rect(part("empty_icon")), QRectF(184, rect(title).y() - 44, 32, 32));
  // Only the title and the description depend on the font; the other parts are fixed and add up to
  // 38 + 122 + 18 = 178.
  const double block = 38 + title_height + description->height() + 122 + 18;
  const double top = rect(part("empty_icon_box")).y();
  // The margins of 24 cancel out when the block is centred, so a block of 250 in a view of 600
  // would start at 24 + 151 = 175.
  EXPECT_EQ(top, 24 + (600 - 48 - block) / 2);
  EXPECT_EQ(rect(chips().last()).bottom(), top + block);
  // The height asked for keeps the 24 above and below the block, and does not depend on the 600
  // the view has here.
  EXPECT_EQ(number(part("empty"), "preferred_height"), block + 48);
}

TEST_F(EmptyStateTest, a_chip_sends_its_text_once) {
  show_empty(400);
  click(rect(chips()[1]).center());
  // Comparing the whole list covers both the text and that it was sent a single time.
  EXPECT_EQ(sent(), QStringList{QStringLiteral("Shorten the title")});
  // No timer and no animation of its own: an empty chat keeps no frame timer armed.
  EXPECT_EQ(pane_ui::toolkit_next_timer(), std::nullopt);
}

}  // namespace
}  // namespace chat_message_test
