// The account's screens in the window: the welcome in front of the Chat page (when it stands, its
// centred column, the sign-in button, the note and the provider link), the account panel on its
// card (its place, rows and height, a sign-in that completes while it is open) and the attached
// files dialog (its sizes, one card a file, its title and what closes it).
#include <QFontMetricsF>
#include <QQuickWindow>
#include <QStringListModel>

#include <memory>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace window_test {
namespace {

// Checks how the sign-in welcome, the account panel and the attached files sheet look and behave.
// A test sets values on the sign-in state, the picker state or the pane, calls frame() so the
// items catch up, and then reads the geometry, text or visibility of named items. Actions are
// followed the other way: a handler set on a callback counts or records what a click or a key
// raises. Sizes that depend on text are measured with the font built here, while the others are
// written out in pixels. Items come and go with the state, so they are looked up again after
// changes that replace them.
QFont account_font(int pixel_size, int weight = 400) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(pixel_size);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

// The height of `text` wrapped at `width`, as the font lays it out.
double account_wrapped_height(const QString& text, int pixel_size, double width) {
  // The rectangle is 100000 high so that only its width limits the text, and the height returned
  // is that of the wrapped lines. Callers compare it with an item's height within 1, without
  // having to know how many lines the font gives.
  return QFontMetricsF(account_font(pixel_size))
      .boundingRect(QRectF(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignHCenter, text)
      .height();
}

// The tests compare only sizes against this text: its one-line width decides whether the 280 limit
// applies, and its wrapped height is what the item must have. It has to change together with the
// wording the welcome shows, or both checks measure a different sentence.
const QString welcome_description = QStringLiteral(
    "Build slides on your company template, create consulting-grade charts, and validate the "
    "result, at superhuman speed.");

class AccountScreens : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
  }
  pane_ui::SignInState& sign_in() { return *globals().sign_in_state(); }
  // Looked up on each call, and null while the welcome does not stand, which tests use as their
  // check. in_welcome(), blocks() and expect_centred_column() all need it to exist.
  QQuickItem* welcome() { return instance("welcome"); }
  QRectF in_welcome(const char* name) { return rect(part(name, welcome()), welcome()); }
  // The welcome's blocks, top to bottom.
  std::vector<QRectF> blocks() {
    // The order matters: expect_centred_column() compares each entry with the one before it, and
    // tests index the result, with 0 for the logo's block and 3 for the button's.
    std::vector<QRectF> found;
    for (const char* name :
         {"logo_block", "welcome_title", "welcome_description", "button_block", "welcome_note"})
      found.push_back(in_welcome(name));
    // The provider link keeps its content in an `item` property, which is null while there is no
    // link. The result therefore has five entries without the link and six with it, and the last
    // rectangle is that of the content rather than of its holder.
    if (auto* link = qvariant_cast<QQuickItem*>(part("provider_link", welcome())->property("item")))
      found.push_back(rect(link, welcome()));
    return found;
  }
  // The blocks stand 8 apart at x 28, W - 56 wide (the centred texts inside that column), and
  // as one group in the middle of the screen inside 28 of padding.
  void expect_centred_column() {
    const std::vector<QRectF> column = blocks();
    const double width = welcome()->width();
    for (std::size_t i = 1; i < column.size(); ++i)
      EXPECT_NEAR(column[i].top(), column[i - 1].bottom() + 8, 0.001) << i;
    // Centres are compared instead of left edges because a text can be narrower than the column,
    // so the left edges differ from block to block while the middle stays the same.
    for (const QRectF& block : column)
      EXPECT_NEAR(block.center().x(), width / 2, 0.5);
    const double above = column.front().top();
    const double below = welcome()->height() - column.back().bottom();
    EXPECT_GE(above, 28);
    // Equal space above and below is required only while there is room to spare. A column of 300
    // in a screen of 500 has 100 on both sides; one too tall for the screen starts at the padding
    // of 28, and what is left below it is then not checked.
    if (above > 28.001) {
      EXPECT_NEAR(above, below, 0.001);
    }
  }

  QQuickItem* panel() { return instance("account_panel"); }
  QRectF in_panel(const char* name) {
    // Some of the panel's blocks are holders with their content in `item`, others are plain items.
    // The content is preferred when there is one, so the rectangle is that of what is drawn. The
    // named block must exist, since its property is read without a check.
    QQuickItem* block = part(name, panel());
    if (auto* item = qvariant_cast<QQuickItem*>(block->property("item"))) block = item;
    return rect(block, panel());
  }
  void open_panel() {
    sign_in().set_account_menu_open(true);
    frame();
  }

  void open_sheet(QObject* rows, bool from_composer) {
    // The function belongs to the pane's markup and is called by name, so both arguments travel as
    // QVariant. `rows` is passed as a QObject pointer, which lets a test go on changing the same
    // model while the sheet shows it. `from_composer` decides whether files can be removed.
    QMetaObject::invokeMethod(&pane(), "open_sheet",
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(rows)),
                              Q_ARG(QVariant, from_composer));
    frame();
  }
  QQuickItem* sheet() { return part("sheet_panel"); }
  static QStringList paths(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
      list.push_back(QStringLiteral("/tmp/file-%1.pdf").arg(i));
    return list;
  }
};

// ---- the welcome ----

TEST_F(AccountScreens, the_welcome_stands_on_the_chat_page_only_while_the_picker_is_closed) {
  // Stays set for the whole test, so the page and the picker alone decide each case.
  sign_in().set_needs_sign_in(true);
  struct Case {
    int page;
    bool picker_open;
    bool shown;
  };
  // Page 1 is the Chat page. The last case repeats the first to show that the welcome returns
  // after the picker and the other pages have hidden it, and it also leaves the welcome standing
  // for the comparison with the body after the loop.
  const Case cases[] = {
      {1, false, true}, {1, true, false}, {0, false, false}, {2, false, false}, {1, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + (c.picker_open ? " picker" : ""));
    pane().set_current_page(c.page);
    globals().model_picker_state()->set_picker_open(c.picker_open);
    frame();
    EXPECT_EQ(welcome() != nullptr, c.shown);
  }
  EXPECT_EQ(rect(welcome()), rect(part("body")));
}

TEST_F(AccountScreens, the_welcome_is_one_centred_column_of_logo_title_text_button_and_note) {
  sign_in().set_needs_sign_in(true);
  frame();
  expect_centred_column();
  // The column is the screen less 28 on both sides. In a screen 400 wide it is 344, which puts the
  // 44 wide logo at 28 + (344 - 44) / 2 = 178.
  const double column = welcome()->width() - 56;
  EXPECT_EQ(in_welcome("logo"), QRectF(28 + (column - 44) / 2, blocks()[0].top(), 44, 44));
  // The logo is 44 high at the top of its block, so 10 of these 54 lie below it. The button's
  // block likewise holds 12 above a button of 32, which makes 44.
  EXPECT_EQ(blocks()[0].height(), 54);
  EXPECT_EQ(blocks()[3].height(), 44);
  EXPECT_EQ(read(part("welcome_title", welcome()), "text").toString(),
            QStringLiteral("Your AI analyst, inside PowerPoint."));
  // The description takes at most 280 and wraps inside it.
  const QRectF text = in_welcome("welcome_description");
  // A font in which the whole sentence took less than 280 would give a narrower item, hence the
  // minimum. The wrapped height is then measured at the width actually found.
  EXPECT_EQ(text.width(), std::min(280.0, text_width(welcome_description, 12)));
  EXPECT_NEAR(text.height(), account_wrapped_height(welcome_description, 12, text.width()), 1);
  EXPECT_EQ(read(part("welcome_note", welcome()), "text").toString(),
            QStringLiteral("New here? Signing in creates your account."));
  // Under another height the column stays in the middle.
  resize(400, 500);
  expect_centred_column();
}

TEST_F(AccountScreens, a_pane_narrower_than_316_gives_the_button_the_whole_column) {
  sign_in().set_needs_sign_in(true);
  struct Case {
    int width;
    double button_width;
    double button_x;  // in its block
  };
  // The button is 260 wide or as wide as the column, whichever is less, and centred in its block.
  // At 400 the column is 344, leaving (344 - 260) / 2 = 42 on the left; at 317 it is 261, leaving
  // half a pixel; at 316 it is exactly 260; at 300 the button shrinks to 244.
  const Case cases[] = {{400, 260, 42}, {317, 260, 0.5}, {316, 260, 0}, {300, 244, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    resize(c.width, 700);
    QQuickItem* button = part("sign_in_button", welcome());
    EXPECT_EQ(rect(button, part("button_block", welcome())),
              QRectF(c.button_x, 12, c.button_width, 32));
    expect_centred_column();
  }
}

// "Open the sign-in page again" in a pane narrower than its label breaks between its words, the
// button growing with it: no word is cut, the column stays centred.
TEST_F(AccountScreens, the_longer_sign_in_label_breaks_between_words_in_a_narrow_pane) {
  sign_in().set_needs_sign_in(true);
  sign_in().set_sign_in_pending(true);
  for (const int width : {400, 220, 175}) {
    SCOPED_TRACE(width);
    resize(width, 700);
    QQuickItem* button = part("sign_in_button", welcome());
    ASSERT_NE(button, nullptr);
    const QString label = QStringLiteral("Open the sign-in page again");
    const double room = button->width() - 28;
    // Whether the label breaks is worked out from the font for each width, so the test holds
    // whichever of the three widths turns out too narrow. The button keeps 14 on both sides of its
    // label, and half a pixel is allowed for differences in measuring.
    const bool breaks = text_width(label, 12, 600) > button->width() - 28 + 0.5;
    QQuickItem* wrapped = part("wrapped_caption", button);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->isVisible(), breaks);
    if (breaks) {
      // Every word whole on a line of the room's width, the lines inside the button.
      for (const QString& word : label.split(u' '))
        EXPECT_LE(text_width(word, 12, 600), room + 0.5) << word.toStdString();
      EXPECT_GE(button->height(), wrapped->height() + 12);
      EXPECT_GT(wrapped->height(), 20) << "more than one line";
    } else {
      EXPECT_EQ(button->height(), 32);
    }
    expect_centred_column();
  }
}

TEST_F(AccountScreens, the_welcome_button_signs_in_under_both_labels) {
  int sign_ins = 0;
  // One handler counts the clicks under both labels, since asking for the sign-in page again
  // raises the same callback as the first request.
  sign_in().sign_in.set_handler([&] { ++sign_ins; });
  sign_in().set_needs_sign_in(true);
  frame();
  QQuickItem* button = part("sign_in_button", welcome());
  EXPECT_EQ(read(button, "text").toString(), QStringLiteral("Sign in"));
  click(button);
  // Only the label changes here. The same button item is read and clicked afterwards, so the
  // pending state must not replace it.
  sign_in().set_sign_in_pending(true);
  frame();
  EXPECT_EQ(read(button, "text").toString(), QStringLiteral("Open the sign-in page again"));
  click(button);
  EXPECT_EQ(sign_ins, 2);
  // The rest of the screen takes clicks and does nothing with them.
  click(QPointF(rect(welcome()).left() + 10, rect(welcome()).top() + 10));
  EXPECT_EQ(sign_ins, 2);
}

TEST_F(AccountScreens, a_notice_replaces_the_note_and_wraps_within_260) {
  sign_in().set_needs_sign_in(true);
  const QString notice = QStringLiteral(
      "Finish signing in in your browser. The page stays open until you have chosen an account "
      "and allowed Corvella to use it.");
  sign_in().set_sign_in_notice(notice);
  frame();
  QQuickItem* note = part("welcome_note", welcome());
  EXPECT_EQ(read(note, "text").toString(), notice);
  // The notice is long enough to fill the limit of 260. A height above two single lines shows that
  // it really wraps and is not cut after the second.
  EXPECT_EQ(note->width(), 260);
  EXPECT_NEAR(note->height(), account_wrapped_height(notice, 11, 260), 1);
  EXPECT_GT(note->height(), 2 * QFontMetricsF(account_font(11)).height());
  expect_centred_column();
}

TEST_F(AccountScreens, the_provider_link_comes_with_several_agents_and_opens_the_picker) {
  int toggles = 0;
  // The handler opens the picker itself, because the click only raises the callback. Without that
  // step the welcome would stay, and the check for null after the click would fail.
  globals().model_picker_state()->toggle_picker.set_handler([&] {
    ++toggles;
    globals().model_picker_state()->set_picker_open(true);
  });
  sign_in().set_needs_sign_in(true);
  frame();
  EXPECT_EQ(blocks().size(), 5u);
  sign_in().set_several_agents(true);
  frame();
  ASSERT_EQ(blocks().size(), 6u);
  expect_centred_column();
  QQuickItem* caption = part("provider_caption", welcome());
  EXPECT_EQ(read(caption, "text").toString(), QStringLiteral("Use another provider"));
  // The caption's text stands 14 below the note, in a box its text's height (the focus ring
  // goes round the text).
  EXPECT_EQ(rect(caption, welcome()).top(), in_welcome("welcome_note").bottom() + 14);
  EXPECT_GE(caption->height(), read(caption, "implicitHeight").toDouble());
  click(caption);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(welcome(), nullptr);

  // Closing the picker brings the welcome back, and `caption` belonged to the one that went away,
  // so only fresh lookups are used from here on.
  globals().model_picker_state()->set_picker_open(false);
  sign_in().set_several_agents(false);
  frame();
  EXPECT_EQ(blocks().size(), 5u);
  expect_centred_column();
}

// ---- the account panel ----

TEST_F(AccountScreens, the_panel_keeps_8_from_the_right_up_to_240_wide) {
  struct Case {
    int content;
    double width;
    double x;
  };
  // The panel is 240 wide or the body's width less 8 on both sides, whichever is less, and ends 8
  // from the right. At 300 it starts at 300 - 8 - 240 = 52; at 200 it is 200 - 16 = 184 wide; 256
  // is the narrowest body that still gives 240.
  for (const Case& c : {Case{300, 240, 52}, Case{200, 184, 8}, Case{256, 240, 8}}) {
    SCOPED_TRACE(c.content);
    resize(c.content, 600);
    open_panel();
    EXPECT_EQ(rect(panel(), part("body")), QRectF(c.x, 4, c.width, panel()->height()));
    EXPECT_EQ(rect(part("account_card", panel()), panel()),
              QRectF(0, 0, c.width, panel()->height()));
    // Closed before the next width, so that each case opens a panel of its own instead of resizing
    // the last one.
    sign_in().set_account_menu_open(false);
    frame();
  }
}

TEST_F(AccountScreens, signed_out_the_panel_is_the_heading_and_the_sign_in_button) {
  int sign_ins = 0;
  sign_in().sign_in.set_handler([&] { ++sign_ins; });
  open_panel();
  const double heading = in_panel("account_title").height();
  EXPECT_NEAR(heading, QFontMetricsF(account_font(12, 600)).height(), 1);
  // From top to bottom: padding 12, the heading, a gap of 8, the button of 28 and padding 12
  // again. The button's width of 216 is the panel's 240 less the padding on both sides.
  EXPECT_EQ(panel()->height(), 12 + heading + 8 + 28 + 12);
  EXPECT_EQ(in_panel("sign_in_button"), QRectF(12, 12 + heading + 8, 216, 28));
  QQuickItem* button = part("sign_in_action", panel());
  EXPECT_EQ(read(button, "text").toString(), QStringLiteral("Sign in"));
  sign_in().set_sign_in_pending(true);
  frame();
  EXPECT_EQ(read(button, "text").toString(), QStringLiteral("Open the sign-in page again"));
  click(button);
  EXPECT_EQ(sign_ins, 1);

  // A panel narrower than 96 keeps a 72 px button reaching past its margin.
  sign_in().set_account_menu_open(false);
  resize(100, 600);
  open_panel();
  // A body of 100 leaves 100 - 16 = 84 for the panel and 84 - 24 = 60 between its paddings. The
  // button keeps 72 all the same, so it starts at 12 and ends at 84, on the panel's very edge.
  EXPECT_EQ(panel()->width(), 84);
  EXPECT_EQ(in_panel("sign_in_button").width(), 72);
}

TEST_F(AccountScreens, a_sign_in_completing_while_open_shows_the_account_and_sign_out) {
  int sign_outs = 0;
  sign_in().sign_out.set_handler([&] { ++sign_outs; });
  sign_in().set_sign_in_notice(QStringLiteral("Finish signing in in your browser…"));
  open_panel();
  ASSERT_NE(part("sign_in_action", panel()), nullptr);
  EXPECT_TRUE(part("account_note", panel())->isVisible());

  // Both changes arrive before one frame, as the end of a sign-in would bring them. The panel must
  // stay open and exchange its blocks: the sign-in button ceases to exist, while the note is
  // merely hidden.
  sign_in().set_sign_in_notice(QString());
  sign_in().set_account_name(QStringLiteral("Ada Lovelace (ada@example.com)"));
  frame();
  ASSERT_NE(panel(), nullptr);
  EXPECT_EQ(part("sign_in_action", panel()), nullptr);
  EXPECT_FALSE(part("account_note", panel())->isVisible());
  const QRectF line = in_panel("account_line");
  const QRectF row = in_panel("sign_out_row");
  const double heading = in_panel("account_title").height();
  EXPECT_EQ(line.topLeft(), QPointF(12, 12 + heading + 8));
  EXPECT_EQ(line.width(), 216);
  EXPECT_EQ(row.top(), line.bottom() + 8);
  EXPECT_EQ(panel()->height(), row.bottom() + 12);
  // "Sign out" ends 12 from the panel's right edge; the row left of it takes no click.
  QQuickItem* link = part("sign_out", panel());
  EXPECT_EQ(rect(link, panel()).right(), 240 - 12);
  EXPECT_NEAR(rect(link, panel()).width(), text_width(QStringLiteral("Sign out"), 11), 1);
  // The click lands in the sign-out row, at the link's height but far to its left. It must neither
  // sign out nor close the panel.
  click(QPointF(rect(panel()).left() + 20, rect(link).center().y()));
  EXPECT_EQ(sign_outs, 0);
  EXPECT_NE(panel(), nullptr);
  click(link);
  EXPECT_EQ(sign_outs, 1);
}

// "Sign out" is a Tab stop of the open panel: Tab reaches it with its focus ring shown, and
// Return, then Space after a reopening, sign out once each.
TEST_F(AccountScreens, sign_out_is_reached_by_tab_and_pressed_by_the_keys) {
  int sign_outs = 0;
  sign_in().sign_out.set_handler([&] { ++sign_outs; });
  sign_in().set_account_name(QStringLiteral("ada@example.com"));
  // The window must have the focus before Tab can move it between items.
  window().focus(true);
  for (const QString& press : {QStringLiteral("\n"), QStringLiteral(" ")}) {
    open_panel();
    frame();
    QQuickItem* link = part("sign_out", panel());
    ASSERT_NE(link, nullptr);
    QQuickItem* ring = part("sign_out_focus_ring", panel());
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ring->isVisible());
    // Up to four Tabs are sent, so the test does not depend on how many stops come before the
    // link. If none of them reaches it, the assertion after the loop ends the test.
    for (int i = 0; i < 4 && window().quick_window().activeFocusItem() != link; ++i)
      key(QStringLiteral("\t"));
    ASSERT_EQ(window().quick_window().activeFocusItem(), link);
    EXPECT_TRUE(ring->isVisible());
    const int before = sign_outs;
    EXPECT_TRUE(key(press));
    EXPECT_EQ(sign_outs, before + 1);
    sign_in().set_account_menu_open(false);
    frame();
  }
}

TEST_F(AccountScreens, the_note_row_shows_the_notice_before_the_accounts_detail) {
  sign_in().set_account_name(QStringLiteral("ada@example.com"));
  sign_in().set_account_detail(QStringLiteral("Renews on 1 March."));
  sign_in().set_sign_in_notice(QStringLiteral("Signed in."));
  open_panel();
  // The item is fetched again on each call, so the text read is that of the note as it stands now,
  // even if its content has been replaced.
  auto note = [&] {
    return read(qvariant_cast<QQuickItem*>(part("account_note", panel())->property("item")), "text")
        .toString();
  };
  EXPECT_EQ(note(), QStringLiteral("Signed in."));
  // The detail was set all along and shows as soon as the notice is empty, without being set
  // again.
  sign_in().set_sign_in_notice(QString());
  frame();
  EXPECT_EQ(note(), QStringLiteral("Renews on 1 March."));
  // A long detail wraps within the content width and the panel grows, never wider.
  const double before = panel()->height();
  sign_in().set_account_detail(QStringLiteral(
      "Your plan renews on 1 March; until then every chat and chart tool is included."));
  frame();
  EXPECT_GT(panel()->height(), before);
  EXPECT_EQ(in_panel("account_note").width(), 216);
  EXPECT_EQ(panel()->width(), 240);
}

TEST_F(AccountScreens, a_long_account_stays_on_one_line_cut_at_the_end) {
  sign_in().set_account_name(QStringLiteral(
      "Augusta Ada King, Countess of Lovelace (ada.lovelace@analytical-engine.example)"));
  open_panel();
  auto* line = qvariant_cast<QQuickItem*>(part("account_line", panel())->property("item"));
  // Truncation alone could also happen on the last of several lines, so the height of one line is
  // checked as well.
  EXPECT_TRUE(read(line, "truncated").toBool());
  EXPECT_NEAR(line->height(), QFontMetricsF(account_font(11)).height(), 1);
}

TEST_F(AccountScreens, a_240_by_100_card_casts_three_layers_by_its_radius) {
  auto window = pane_ui::UiWindow::create_from_markup(R"(
import QtQuick
import Corvella.Pane
Item {
  width: 300
  height: 200
  PopupCard { objectName: "card"; width: 240; height: 100 }
}
)");
  ASSERT_NE(window, nullptr);
  auto* card = window->root()->findChild<QQuickItem*>(QStringLiteral("card"));
  ASSERT_NE(card, nullptr);
  auto rectangles = [&] {
    std::vector<std::pair<QRectF, double>> found;
    // The items are visited level by level, with siblings in their child order, so the expected
    // list depends on the card's structure as well as its sizes. Class names are compared by their
    // start because the engine may add a suffix to the class of a type extended in markup.
    QList<QQuickItem*> pending = card->childItems();
    while (!pending.empty()) {
      QQuickItem* item = pending.front();
      pending.removeFirst();
      if (QString::fromLatin1(item->metaObject()->className()).startsWith(u"QQuickRectangle"))
        found.emplace_back(QRectF(item->mapToItem(card, QPointF()), item->size()),
                           item->property("radius").toDouble());
      for (QQuickItem* child : item->childItems())
        pending.push_back(child);
    }
    return found;
  };
  using Drawn = std::vector<std::pair<QRectF, double>>;
  // The first three are the shadow layers, each moved 4 down and grown by -1, 1 and 3 on every
  // side. The third is thus 240 + 6 wide, starts at -3 + 4 = 1 and has a radius of 8 + 3 = 11. The
  // one that shrinks keeps the card's radius of 8.
  EXPECT_EQ(rectangles(), (Drawn{{QRectF(1, 5, 238, 98), 8},
                                 {QRectF(-1, 3, 242, 102), 9},
                                 {QRectF(-3, 1, 246, 106), 11},
                                 {QRectF(2, 2, 236, 100), 8},
                                 {QRectF(0, 0, 240, 100), 8},
                                 // The face's square middle, in its white.
                                 {QRectF(2, 9, 236, 82), 0}}));
  card->setProperty("radius", 4);
  const Drawn after = rectangles();
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0].second, 4);
  EXPECT_EQ(after[1].second, 5);
  EXPECT_EQ(after[2].second, 7);
  EXPECT_EQ(after[3].second, 4);
  EXPECT_EQ(after[4].second, 4);
  // The square middle begins one pixel past the rounded corners: with a radius of 4 it starts at 5
  // and is 100 - 2 * 5 = 90 high, where a radius of 8 gave 9 and 82.
  EXPECT_EQ(after[5], std::make_pair(QRectF(2, 5, 236, 90), 0.0));
}

// ---- the attached files ----

TEST_F(AccountScreens, three_files_from_the_composer_in_a_320_by_600_window) {
  resize(320, 600);
  QStringListModel files(paths(3));
  open_sheet(&files, true);
  // The height adds up as 52 above the list, 148 of list, a gap of 8, the button of 28 and 12
  // below, 248 in all. Centred in 600 it starts at (600 - 248) / 2 = 176. The list is three cards
  // of 44 with gaps of 6, which is 144, plus 4.
  EXPECT_EQ(rect(sheet()), QRectF(12, 176, 296, 248));
  EXPECT_EQ(rect(part("sheet_title"), sheet()), QRectF(16, 0, 240, 48));
  EXPECT_EQ(rect(part("sheet_close"), sheet()), QRectF(258, 12, 24, 24));
  EXPECT_EQ(rect(part("sheet_content"), sheet()), QRectF(12, 52, 272, 148));
  EXPECT_EQ(rect(part("sheet_cards"), part("sheet_content")), QRectF(5, 0, 262, 144));
  EXPECT_EQ(rect(instance("remove_all"), sheet()), QRectF(176, 208, 104, 28));
  // One column of cards 50 apart, each removable.
  for (int i = 0; i < 3; ++i) {
    QQuickItem* card = part("chip_card", part(QStringLiteral("file_chip_%1").arg(i), sheet()));
    EXPECT_EQ(rect(card, part("sheet_cards")), QRectF(0, 50 * i, 262, 44)) << i;
    EXPECT_TRUE(
        read(part("chip_remove", part(QStringLiteral("file_chip_%1").arg(i), sheet())), "active")
            .toBool());
  }
  // The handler only records the index, so the model keeps its three files: the sheet asks for a
  // removal and leaves it to the pane's owner.
  std::vector<int> removed;
  pane().remove_attachment.set_handler([&](int index) { removed.push_back(index); });
  click(part("chip_remove", part("file_chip_1", sheet())));
  EXPECT_EQ(removed, std::vector<int>{1});
}

TEST_F(AccountScreens, one_file_gives_a_112_sheet_from_a_message_and_148_from_the_composer) {
  resize(320, 600);
  QStringListModel file(paths(1));
  open_sheet(&file, false);
  // One card gives a list of 44 + 4 = 48, so the sheet is 52 + 48 + 12 = 112 high. From the
  // composer the remove-all button adds its 28 and a gap of 8, which makes 148 and puts it at 52 +
  // 48 + 8 = 108.
  EXPECT_EQ(sheet()->height(), 112);
  EXPECT_EQ(instance("remove_all"), nullptr);
  pane().set_sheet_open(false);
  open_sheet(&file, true);
  EXPECT_EQ(sheet()->height(), 148);
  EXPECT_EQ(rect(instance("remove_all"), sheet()).top(), 108);
}

TEST_F(AccountScreens, the_title_counts_every_file_and_a_long_list_scrolls_16_from_the_edges) {
  resize(320, 600);
  QStringListModel seven(paths(7));
  open_sheet(&seven, true);
  EXPECT_EQ(read(part("sheet_title"), "text").toString(), QStringLiteral("Attached files (7)"));
  EXPECT_NE(part("file_chip_6", sheet()), nullptr);
  EXPECT_EQ(part("more_files", sheet())->property("active").toBool(), false);

  QStringListModel many(paths(12));
  open_sheet(&many, true);
  // Twelve cards need 598, more than fits, so the sheet stops 16 from the top and bottom at 600 -
  // 32 = 568. The list then shows 468 of its 598 and scrolls. Seven cards need only 348 and fit
  // whole.
  EXPECT_EQ(rect(sheet()), QRectF(12, 16, 296, 568));
  EXPECT_EQ(part("sheet_content")->height(), 600 - 84 - 48);
  EXPECT_EQ(part("sheet_content")->property("contentHeight").toDouble(), 12 * 50 - 6 + 4);
}

TEST_F(AccountScreens, escape_the_backdrop_and_the_close_button_close_it_and_the_sheet_does_not) {
  QStringListModel files(paths(2));
  struct Case {
    const char* how;
    bool closes;
  };
  for (const Case& c :
       {Case{"sheet", false}, Case{"escape", true}, Case{"backdrop", true}, Case{"close", true}}) {
    SCOPED_TRACE(c.how);
    open_sheet(&files, false);
    const std::string how = c.how;
    // The first click falls 6 inside the sheet's lower left corner, clear of the cards; the
    // backdrop's click at (4, 4) is outside the sheet's margin of 12.
    if (how == "sheet")
      click(rect(sheet()).bottomLeft() + QPointF(6, -6));
    else if (how == "escape")
      key(QStringLiteral("\x1b"));
    else if (how == "backdrop")
      click(QPointF(4, 4));
    else
      click(part("sheet_close"));
    EXPECT_EQ(pane().sheet_open(), !c.closes);
    // Needed after the case that leaves the sheet open, so that each way of closing starts from a
    // fresh opening.
    pane().set_sheet_open(false);
    frame();
  }
}

TEST_F(AccountScreens, the_last_file_leaving_closes_the_sheet_and_returns_to_the_composer) {
  QStringListModel files(paths(2));
  open_sheet(&files, true);
  // The row is taken from the model behind the open sheet. The title must follow the count, and
  // only the row that empties the model closes the sheet.
  files.removeRows(0, 1);
  frame();
  EXPECT_TRUE(pane().sheet_open());
  EXPECT_EQ(read(part("sheet_title"), "text").toString(), QStringLiteral("Attached files (1)"));
  files.removeRows(0, 1);
  frame();
  EXPECT_FALSE(pane().sheet_open());
  EXPECT_FALSE(part("side_sheet")->isVisible());
  EXPECT_TRUE(pane().composer_input()->hasActiveFocus());
}

TEST_F(AccountScreens, a_messages_files_show_as_its_cards_and_open_by_their_paths) {
  std::vector<QString> opened;
  pane().open_file.set_handler([&](QString path) { opened.push_back(path); });
  auto file = [](const char* stem, const char* extension, const char* detail, bool openable) {
    return QVariantMap{{"stem", stem},
                       {"extension", extension},
                       {"detail", detail},
                       {"path", QStringLiteral("/files/") + stem},
                       {"kind", 1},
                       {"error", false},
                       {"has_thumbnail", false},
                       {"openable", openable}};
  };
  const QVariantList files = {file("Report", ".pdf", "PDF · 1.2 MB", true),
                              file("Draft", ".pdf", "PDF · 3 KB", false)};
  // A message's files come as a list of maps instead of a model, through the chat view's own
  // function. Each map carries what a card shows and whether it may be opened.
  QMetaObject::invokeMethod(part("chat_view"), "show_files", Q_ARG(QVariant, files));
  frame();
  ASSERT_TRUE(part("side_sheet")->isVisible());
  EXPECT_EQ(instance("remove_all"), nullptr);
  QQuickItem* first = part("file_chip_0", sheet());
  EXPECT_EQ(read(part("chip_details", first), "text").toString(), QStringLiteral("PDF · 1.2 MB"));
  EXPECT_FALSE(read(part("chip_remove", first), "active").toBool());
  click(part("chip_card", first));
  // A file that cannot be opened takes no click.
  click(part("chip_card", part("file_chip_1", sheet())));
  // Two cards were clicked but one path is recorded, and it is the file's `path` and not its shown
  // name. Opening a file leaves the sheet open.
  EXPECT_EQ(opened, std::vector<QString>{QStringLiteral("/files/Report")});
  EXPECT_TRUE(pane().sheet_open());
}

}  // namespace
}  // namespace window_test
