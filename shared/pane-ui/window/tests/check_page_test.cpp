// The Check page around its findings: the summary line with "Fix all (n)", the header band that
// keeps its height, the introduction and all-clear cards (EmptyStateCard), the findings list's
// scroll bar, and pictures of the page before a check, all clear, with findings and scrolled.
#include <QImage>

#include <vector>

#include "../../platform/tests/snapshot_compare.h"
#include "pane_ui/record_list_model.hpp"
#include "window_fixture.h"

namespace window_test {
namespace {

using pane_ui::TemplateFinding;

// Serves two fixtures: CheckPage compares the page's introduction with it word for word, and
// EmptyCard writes it into a bare card as a description long enough to reach the width cap.
const QString intro_text = QStringLiteral(
    "Finds fonts and colors that aren't in your template, titles moved from their place on the "
    "layout, and anything off the slide. Show takes you to each one; most can be fixed with a "
    "click.");

TemplateFinding check_finding(int number, bool fixable, bool fixed, QString title, QString aside,
                              QString detail) {
  // Designated initializers have to follow the order in which TemplateFinding declares its fields,
  // which is why detail comes first here although it is the last parameter. The strings arrive by
  // value and are moved on.
  return TemplateFinding{.detail = std::move(detail),
                         .title = std::move(title),
                         .aside = std::move(aside),
                         .number = number,
                         .fixable = fixable,
                         .fixed = fixed};
}

// One finding of each state: open and fixable, already fixed, and not fixable. One copy therefore
// holds a single open fix, and the numbers 2, 2 and 5 agree with "3 findings on 2 of 9 slides".
// Nothing derives the summary or the open count from these rows, so callers pass both by hand.
std::vector<TemplateFinding> three_findings() {
  return {check_finding(2, true, false, "Font", "Title 1",
                        "Uses Arial; the template's heading font is Calibri Light."),
          check_finding(2, true, true, "Color", "Rectangle 3",
                        "The fill #3366CC is not one of the theme's colours."),
          check_finding(5, false, false, "Off the slide", "Picture 4", "Partly off the slide.")};
}

class CheckPage : public WindowFixture {
 protected:
  // Brings up the page as it is before a check: the model is connected but empty, and check_done
  // is untouched. Tests that need a result call show_result afterwards.
  void open_check(int width = 400, int height = 600) {
    open(width, height);
    // The page gets the model's address once, so later assign and reset calls on findings reach it
    // without another set_findings.
    check().set_findings(&findings);
    pane().set_current_page(2);
    frame();
  }
  pane_ui::TemplateCheck& check() { return *globals().template_check(); }
  QQuickItem* page() { return instance("check_page"); }
  // Gives the item a slot currently holds, or null when it holds none, which is how the tests tell
  // the introduction, the list and the all-clear card apart. The slot itself must exist, since its
  // property is read unchecked. Fetch the item again after a result that may swap it.
  QQuickItem* slot_item(const char* slot) {
    return qvariant_cast<QQuickItem*>(part(slot, page())->property("item"));
  }
  // Sets rows, summary, count and the done flag before a single frame, so the page is laid out
  // from the complete result. Nothing here clears check_done again, so whatever belongs to the
  // time before a check has to be tested before the first call.
  void show_result(const QString& summary, std::vector<TemplateFinding> rows, int open_fixes) {
    findings.assign(std::move(rows));
    check().set_summary(summary);
    check().set_open_fix_count(open_fixes);
    check().set_check_done(true);
    frame();
  }
  void expect_picture(const char* name) {
    // This QImage constructor wraps the surface's pixels without copying them, so the image is
    // good only until the surface is drawn or resized again. Rows must be packed at four bytes a
    // pixel, as no stride is passed.
    const QImage rendered(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                          int(surface.height), QImage::Format_ARGB32_Premultiplied);
    // The name picks the reference picture and also labels the output, so each call needs its own.
    // The directory macro has to be a string literal, because it is joined to "/" at compile time.
    pane_snapshot::expect_matches(
        rendered, QStringLiteral(PANE_WINDOW_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_WINDOW_SNAPSHOT_OUT_DIR), QString::fromLatin1(name));
  }

  pane_ui::RecordListModel<TemplateFinding> findings;
};

TEST_F(CheckPage, fix_all_shows_from_two_open_fixes_and_its_label_follows_the_count) {
  open_check();
  int fix_all_calls = 0;
  check().fix_all.set_handler([&] { ++fix_all_calls; });
  struct Case {
    int open_fixes;
    const char* label;  // empty: no button
  };
  // The counts rise and fall so that the button has to appear and its label has to grow and shrink
  // again. The last case must keep the button, because the click after the loop uses it.
  for (const Case& c : {Case{0, ""}, Case{1, ""}, Case{2, "Fix all (2)"}, Case{10, "Fix all (10)"},
                        Case{3, "Fix all (3)"}}) {
    SCOPED_TRACE(c.open_fixes);
    show_result(QStringLiteral("4 findings on 2 of 9 slides."), three_findings(), c.open_fixes);
    QQuickItem* line = slot_item("summary_slot");
    ASSERT_NE(line, nullptr);
    const QPointF at = rect(page()).topLeft();
    // Positions are taken relative to the page. The line is inset by 12 on both sides, so a page
    // 400 wide leaves 400 - 24 = 376.
    EXPECT_EQ(rect(line).translated(-at), QRectF(12, 48, 376, line->height()));
    QQuickItem* text = part("summary_text", line);
    EXPECT_EQ(read(text, "color").value<QColor>(), QColor("#242424"));
    EXPECT_EQ(read(text, "font").value<QFont>().weight(), 600);
    QQuickItem* button = part("fix_all_button", line);
    // Without a button the text takes the whole 376; the checks below need a button, hence the
    // continue.
    if (*c.label == '\0') {
      EXPECT_EQ(button, nullptr);
      EXPECT_EQ(text->width(), 376);
      continue;
    }
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(read(button, "text").toString(), QString::fromLatin1(c.label));
    // The label's width plus 28, but at least 72: a label measuring 60 gives 88, one measuring 40
    // gives 72. The comparison allows 1 for rounding.
    const double width = std::max(72.0, text_width(QString::fromLatin1(c.label), 12) + 28);
    EXPECT_NEAR(button->width(), width, 1.0);
    EXPECT_EQ(rect(button).translated(-at).topRight(), QPointF(388, 48));
    // The text gives up the button's width and a gap of 8, so a button 88 wide leaves it 280.
    EXPECT_EQ(text->width(), 376 - 8 - button->width());
    EXPECT_EQ(line->height(), 28);
  }
  click(part("fix_all_button", slot_item("summary_slot")));
  EXPECT_EQ(fix_all_calls, 1);

  // An empty summary beside the button: the line keeps the button's 28.
  show_result(QString(), three_findings(), 2);
  EXPECT_EQ(slot_item("summary_slot")->height(), 28);
}

TEST_F(CheckPage, a_long_summary_wraps_beside_the_button_and_the_band_grows_with_it) {
  open_check(300, 600);
  show_result(QString::fromLatin1("very ").repeated(40), three_findings(), 2);
  QQuickItem* line = slot_item("summary_slot");
  QQuickItem* button = part("fix_all_button", line);
  ASSERT_NE(button, nullptr);
  EXPECT_GE(button->width(), 72);
  EXPECT_EQ(button->y(), 0);
  // More than twice the 28 of a line holding just the button, so the text must really have
  // wrapped.
  EXPECT_GT(line->height(), 60);
  const double header = part("check_header", page())->height();
  // The band is the sum of its parts: 12 above, the header, 8 between, the summary line and 12
  // below. With a header of 28 and a line of 100 that makes 160.
  EXPECT_EQ(part("check_top", page())->height(), 12 + header + 8 + line->height() + 12);
  EXPECT_EQ(part("check_body", page())->y(), part("check_top", page())->height());

  // However low the pane, the band keeps its height; the body, with no room for a finding, takes
  // every finding, and the page scrolls them into view.
  resize(300, 90);
  EXPECT_EQ(part("check_top", page())->height(), 12 + header + 8 + line->height() + 12);
  QQuickItem* list = slot_item("findings_slot");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(part("check_body", page())->height(), read(list, "rows_height").toDouble());
  QQuickItem* view = part("check_view", page());
  EXPECT_EQ(read(view, "contentHeight").toDouble(),
            part("check_top", page())->height() + part("check_body", page())->height());
  // Many more wheel steps than one screen needs, so what is tested is the stop at the end:
  // contentY may not pass the content height less the view's height.
  for (int i = 0; i < 40; ++i)
    window().wheel(centre(view), QPointF(0, -60));
  frame();
  EXPECT_EQ(read(view, "contentY").toDouble(),
            read(view, "contentHeight").toDouble() - view->height());
}

TEST_F(CheckPage, the_cards_fill_the_body_with_their_fixed_texts) {
  open_check();
  QQuickItem* intro = slot_item("introduction_slot");
  ASSERT_NE(intro, nullptr);
  EXPECT_EQ(rect(intro), rect(part("check_body", page())));
  EXPECT_EQ(read(intro, "title").toString(), "Check against your template");
  EXPECT_EQ(read(intro, "description").toString(), intro_text);
  EXPECT_EQ(read(part("empty_icon", intro), "source").toString(),
            "image://icon/check/shield?tint=0F6B66");

  // Findings left from an earlier result do not make an all-clear card before a check.
  findings.assign(three_findings());
  frame();
  // With rows in the model but check_done still unset, the introduction must stay; an empty model
  // alone decides nothing either, as the page opened with one.
  EXPECT_NE(slot_item("introduction_slot"), nullptr);
  EXPECT_EQ(slot_item("all_clear_slot"), nullptr);

  show_result(QStringLiteral("Nothing to fix on 9 slides."), {}, 0);
  QQuickItem* clear = slot_item("all_clear_slot");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(read(clear, "title").toString(), "All clear");
  EXPECT_EQ(read(clear, "description").toString(), "Everything follows the template.");
  EXPECT_EQ(rect(clear), rect(part("check_body", page())));
}

TEST_F(CheckPage, the_list_scrolls_once_its_rows_are_taller_than_it) {
  open_check(400, 500);
  show_result(QStringLiteral("3 findings on 2 of 9 slides."), three_findings(), 1);
  QQuickItem* list = slot_item("findings_slot");
  ASSERT_NE(list, nullptr);
  QQuickItem* bar = part("vertical_bar", list);
  EXPECT_FALSE(bar->isVisible());
  // With room to spare the content height equals the list's own height instead of the shorter sum
  // of the rows, which leaves nothing to scroll.
  EXPECT_EQ(read(list, "content_height").toDouble(), list->height());

  std::vector<TemplateFinding> many;
  // Twelve copies of three rows give the 36 findings of the summary, and one open fix per copy
  // gives the count of 12.
  for (int i = 0; i < 12; ++i) {
    for (const TemplateFinding& f : three_findings())
      many.push_back(f);
  }
  show_result(QStringLiteral("36 findings on 2 of 9 slides."), many, 12);
  list = slot_item("findings_slot");
  bar = part("vertical_bar", list);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(rect(bar), QRectF(rect(list).right() - 14, rect(list).top(), 14, list->height()));
  const double column = part("findings_column", list)->height();
  // The content is the column of rows plus 8, so the last row can be scrolled clear of the bottom
  // edge.
  EXPECT_EQ(read(list, "content_height").toDouble(), column + 8);
  EXPECT_FALSE(part("horizontal_bar", list)->isVisible());
}

TEST_F(CheckPage,
       a_new_result_with_findings_keeps_the_list_and_one_after_all_clear_starts_at_the_top) {
  open_check(400, 300);
  std::vector<TemplateFinding> many;
  for (int i = 0; i < 4; ++i) {
    for (const TemplateFinding& f : three_findings())
      many.push_back(f);
  }
  show_result(QStringLiteral("12 findings on 2 of 9 slides."), many, 4);
  QQuickItem* list = slot_item("findings_slot");
  window().wheel(centre(list), QPointF(0, -100));
  frame();
  // Kept as the reference for the next result; it must be above 0, or staying in place would prove
  // nothing.
  const double scrolled = read(part("findings_view", list), "contentY").toDouble();
  EXPECT_GT(scrolled, 0);

  // The program replaces the rows with every result.
  findings.reset(many);
  frame();
  // Comparing pointers shows that the list item survived the reset. A rebuilt list could look the
  // same and still lose its scroll position.
  EXPECT_EQ(slot_item("findings_slot"), list);
  EXPECT_EQ(read(part("findings_view", list), "contentY").toDouble(), scrolled);

  // With check_done still set, an empty model swaps the list for the all-clear card. The old list
  // pointer is not used after this; the list is looked up afresh once rows return.
  findings.reset({});
  frame();
  EXPECT_NE(slot_item("all_clear_slot"), nullptr);
  findings.reset(many);
  frame();
  ASSERT_NE(slot_item("findings_slot"), nullptr);
  EXPECT_EQ(read(part("findings_view", slot_item("findings_slot")), "contentY").toDouble(), 0);
}

// EmptyStateCard alone: its description capped at 280 and centred, its icon centred and never
// left of its row, its column centred in a tall card.
class EmptyCard : public WindowFixture {
 protected:
  void open_card(int width, int height) {
    // Each call replaces the window, so items fetched from an earlier card must not be used after
    // it. That is why card() asks for the root every time.
    surface.window = pane_ui::UiWindow::create(QStringLiteral("EmptyStateCard"));
    QQuickItem* card = surface.window->root();
    write(card, "title", QStringLiteral("Check against your template"));
    write(card, "description", intro_text);
    write(card, "icon", QStringLiteral("check/shield"));
    resize(width, height);
    card->setSize(QSizeF(width, height));
    frame();
  }
  QQuickItem* card() { return surface.window->root(); }
};

TEST_F(EmptyCard, widths_follow_the_card_and_the_description_stops_at_280) {
  struct Case {
    int width;
    double title_width, description_x, description_width, icon_x;
  };
  // The title is the card less 24 on each side. The description is the smaller of that and 280,
  // centred: (952 - 280) / 2 = 336. The icon, 32 wide, is centred too: (272 - 32) / 2 = 120. At 70
  // the row is 22, narrower than the icon, and the offset stops at 0 instead of going to -5.
  for (const Case& c : {Case{320, 272, 24, 272, 24 + 120}, Case{1000, 952, 24 + 336, 280, 24 + 460},
                        Case{70, 22, -1, -1, 24}}) {
    SCOPED_TRACE(c.width);
    open_card(c.width, 600);
    EXPECT_EQ(part("empty_title", card())->width(), c.title_width);
    EXPECT_EQ(rect(part("empty_icon", card())).left(), c.icon_x);
    // A description_x of -1 marks a case whose description is not checked.
    if (c.description_x >= 0) {
      EXPECT_EQ(rect(part("empty_description", card())).left(), c.description_x);
      EXPECT_EQ(part("empty_description", card())->width(), c.description_width);
    }
  }
  // The column sits in the middle of a tall card.
  open_card(320, 600);
  const double content = 38 + part("empty_title", card())->height() + 6 + 6 +
                         part("empty_description", card())->height();
  // The column is centred between margins of 24. If the content came to 124, the icon row would
  // start at 24 + (600 - 48 - 124) / 2 = 238, and the preferred height would be 124 + 48 = 172.
  EXPECT_EQ(rect(part("empty_icon_row", card())).top(), 24 + (600 - 48 - content) / 2);
  EXPECT_EQ(read(card(), "preferred_height").toDouble(), content + 48);
}

TEST_F(CheckPage, pictures_before_a_check_all_clear_with_findings_and_scrolled) {
  // The first picture has to be taken before any show_result, which sets check_done for the rest
  // of the test.
  open_check(400, 600);
  expect_picture("check-before");

  show_result(QStringLiteral("Nothing to fix on 9 slides."), {}, 0);
  expect_picture("check-all-clear");

  show_result(QStringLiteral("3 findings on 2 of 9 slides."), three_findings(), 1);
  expect_picture("check-findings");

  std::vector<TemplateFinding> many;
  for (int i = 0; i < 4; ++i) {
    for (const TemplateFinding& f : three_findings())
      many.push_back(f);
  }
  show_result(QStringLiteral("12 findings on 2 of 9 slides."), many, 4);
  QQuickItem* list = slot_item("findings_slot");
  ASSERT_NE(list, nullptr);
  window().wheel(centre(list), QPointF(0, -200));
  frame();
  // Seven in from the right edge is the middle of the scroll bar, which is 14 wide, so the picture
  // shows the bar with the pointer on it.
  hover(QPointF(rect(list).right() - 7, rect(list).top() + 100));
  advance(200);
  // Checked before the comparison, so a list that failed to scroll is reported as such and not
  // just as a picture that differs.
  EXPECT_GT(read(part("findings_view", list), "contentY").toDouble(), 0);
  expect_picture("check-scrolled");
}

}  // namespace
}  // namespace window_test
