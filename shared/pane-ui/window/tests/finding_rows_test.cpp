// The Check page's findings: rows stacked from the top, their dividers, badges, fixed looks and
// actions, and the row's two callbacks reaching TemplateCheck with the row's index.
#include <vector>

#include "pane_ui/record_list_model.hpp"
#include "window_fixture.h"

namespace window_test {
namespace {

using pane_ui::TemplateFinding;

// The title and aside are the same in each finding made here; a test that needs others overwrites
// those fields on the result before showing it.
TemplateFinding finding(int number, bool fixable, bool fixed, QString detail = "Use Calibri") {
  return TemplateFinding{.detail = std::move(detail),
                         .title = QStringLiteral("Font"),
                         .aside = QStringLiteral("Slide 2"),
                         .number = number,
                         .fixable = fixable,
                         .fixed = fixed};
}

// The widths the tests expect assume a window 400 wide, with 12 free at each side of a row.
class FindingRows : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
    // The page is given the address of the fixture's own model, still empty here, so later assign
    // and set_row calls reach it without handing the model over again.
    check().set_findings(&findings);
    check().set_check_done(true);
    // column() searches inside the instance of check_page, so this page has to be the current one
    // before a test asks for rows.
    pane().set_current_page(2);
  }
  pane_ui::TemplateCheck& check() { return *globals().template_check(); }
  // Replaces the whole list, then runs a frame so that the rows are made and laid out before a
  // test measures them.
  void show_rows(const std::vector<TemplateFinding>& rows) {
    findings.assign(rows);
    frame();
  }
  QQuickItem* column() { return part("findings_column", instance("check_page")); }
  // The rows in model order.
  std::vector<QQuickItem*> rows() {
    std::vector<QQuickItem*> found;
    for (QQuickItem* child : column()->childItems()) {
      // The column may hold children that are not rows. Reading a property an item does not have
      // gives an invalid QVariant, so only items with a "finding" pass.
      if (child->property("finding").isValid()) found.push_back(child);
    }
    return found;
  }
  // Returns what the loader named `slot` holds, or null when it holds nothing, which is how the
  // tests tell that a divider, mark or button is absent. The loader itself must exist, as it is
  // dereferenced at once.
  QQuickItem* loaded(QQuickItem* row, const char* slot) {
    return qvariant_cast<QQuickItem*>(part(slot, row)->property("item"));
  }
  QColor colour(QQuickItem* item, const char* property = "color") {
    return read(item, property).value<QColor>();
  }

  pane_ui::RecordListModel<TemplateFinding> findings;
};

TEST_F(FindingRows, rows_stack_from_the_top_and_all_but_the_first_have_a_divider) {
  show_rows({finding(1, true, false), finding(2, true, true), finding(3, false, false)});
  const std::vector<QQuickItem*> shown = rows();
  ASSERT_EQ(shown.size(), 3u);
  // Running sum of the row heights: each row must start exactly where the one before it ended.
  double y = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    QQuickItem* row = shown[i];
    EXPECT_EQ(row->y(), y);
    EXPECT_EQ(row->width(), 400);
    // 12 + title line + 3 + detail + 3 + 32 + 12.
    const double title = part("finding_title_line", row)->height();
    const double detail = part("finding_detail", row)->height();
    // The fixed parts add up to 62, so only the title line and the detail make one row higher than
    // another.
    EXPECT_EQ(row->height(), title + detail + 62);
    EXPECT_GE(detail, 14);
    y += row->height();
    QQuickItem* divider = loaded(row, "finding_divider");
    EXPECT_EQ(divider != nullptr, i > 0);
    if (divider != nullptr) {
      // Taking off the row's top makes y relative to the row while x stays as it is in the window.
      // The divider is 12 in at both sides: 400 - 24 = 376.
      EXPECT_EQ(rect(divider).translated(0, -rect(row).top()), QRectF(12, 0, 376, 1));
      EXPECT_EQ(colour(divider), QColor("#E0E0E0"));
    }
    EXPECT_EQ(rect(part("finding_badge", row)).translated(0, -rect(row).top()),
              QRectF(12, 13, 30, 18));
    // The content starts 10 after the badge (12 + 30 + 10 = 52) and ends 12 before the right edge,
    // which leaves 400 - 64 = 336.
    EXPECT_EQ(rect(part("finding_content", row)).translated(0, -rect(row).top()),
              QRectF(52, 12, 400 - 64, row->height() - 24));
  }
  // Nothing between the rows, 8 under the last.
  EXPECT_EQ(column()->height(), y);
  // The column's parent is the content item of the scrolling view, so the view that knows
  // contentHeight is one parent further up.
  EXPECT_EQ(read(column()->parentItem()->parentItem(), "contentHeight").toDouble(), y + 8);
}

TEST_F(FindingRows, open_and_fixed_findings_have_their_own_looks_and_actions) {
  show_rows({finding(1, true, false), finding(2, true, true), finding(3, false, false)});
  struct Case {
    bool fixed, fix_button;
    QColor face, border, number, title, detail;
  };
  // In row order. The second finding is both fixable and fixed, and fixed wins: it has no "Fix".
  // The third can't be fixed, yet looks like an open one and lacks only the button.
  const Case cases[] = {{false, true, QColor("#FFFFFF"), QColor("#D1D1D1"), QColor("#242424"),
                         QColor("#242424"), QColor("#616161")},
                        {true, false, QColor("#0F6B66"), QColor("#0F6B66"), QColor("#FFFFFF"),
                         QColor("#616161"), QColor("#767676")},
                        {false, false, QColor("#FFFFFF"), QColor("#D1D1D1"), QColor("#242424"),
                         QColor("#242424"), QColor("#616161")}};
  const std::vector<QQuickItem*> shown = rows();
  ASSERT_EQ(shown.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    QQuickItem* row = shown[i];
    QQuickItem* badge = part("finding_badge", row);
    EXPECT_EQ(colour(badge), c.face);
    EXPECT_EQ(read(badge, "border.color").value<QColor>(), c.border);
    EXPECT_EQ(colour(part("badge_number", badge)), c.number);
    EXPECT_EQ(read(part("badge_number", badge), "text").toString(), QString::number(i + 1));
    EXPECT_EQ(colour(part("finding_title", row)), c.title);
    EXPECT_EQ(colour(part("finding_detail", row)), c.detail);

    QQuickItem* fixed = loaded(row, "finding_fixed_mark");
    QQuickItem* fix = loaded(row, "finding_fix");
    QQuickItem* show = part("finding_show", row);
    EXPECT_EQ(fixed != nullptr, c.fixed);
    EXPECT_EQ(fix != nullptr, c.fix_button);
    ASSERT_NE(show, nullptr);
    EXPECT_GE(show->width(), 72);
    EXPECT_EQ(show->height(), 28);
    // Packed against the right edge, 6 apart, "Fixed" before "Show" and "Fix" after it.
    const double right = 400 - 12;
    // With "Fix" present it ends at 388 and "Show" ends 6 before it; without it "Show" itself
    // moves to 388.
    if (fix != nullptr) {
      EXPECT_EQ(rect(fix).right(), right);
      EXPECT_EQ(rect(show).right() + 6, rect(fix).left());
      EXPECT_TRUE(read(fix, "primary").toBool());
    } else {
      EXPECT_EQ(rect(show).right(), right);
    }
    if (fixed != nullptr) {
      EXPECT_EQ(rect(fixed).right() + 6, rect(show).left());
      EXPECT_EQ(rect(fixed).width(), text_width(QStringLiteral("Fixed"), 12, 600));
      EXPECT_EQ(colour(fixed), QColor("#0F6B66"));
    }
    // The buttons sit 4 into the 32-high actions line.
    EXPECT_EQ(rect(show).top() - rect(part("finding_actions", row)).top(), 4);
  }
}

TEST_F(FindingRows,
       show_and_fix_raise_the_checks_callbacks_with_the_row_and_fixing_changes_the_look) {
  std::vector<int> shown_rows, fixed_rows;
  check().show_finding.set_handler([&](int i) { shown_rows.push_back(i); });
  check().fix_finding.set_handler([&](int i) { fixed_rows.push_back(i); });
  show_rows({finding(1, true, false), finding(2, true, false), finding(3, false, false)});
  click(part("finding_show", rows()[2]));
  // A second click on the same button must raise the callback again, so row 2 is expected twice.
  click(part("finding_show", rows()[2]));
  click(loaded(rows()[1], "finding_fix"));
  // The callbacks carry the row's index from 0, not the number in its badge: the row numbered 3
  // reports 2.
  EXPECT_EQ(shown_rows, (std::vector<int>{2, 2}));
  EXPECT_EQ(fixed_rows, (std::vector<int>{1}));

  // The program reports the fix: the row turns to its fixed look in place.
  findings.set_row(1, finding(2, true, true));
  frame();
  // The rows are looked up again after the change, so the checks hold whether the item was kept or
  // made anew.
  QQuickItem* row = rows()[1];
  EXPECT_EQ(loaded(row, "finding_fix"), nullptr);
  EXPECT_NE(loaded(row, "finding_fixed_mark"), nullptr);
  EXPECT_EQ(colour(part("finding_badge", row)), QColor("#0F6B66"));
  // With "Fix" gone, "Show" takes its place at the right edge.
  EXPECT_EQ(rect(part("finding_show", row)).right(), 400 - 12);
}

TEST_F(FindingRows, the_title_stays_whole_the_aside_elides_and_the_detail_wraps) {
  TemplateFinding long_aside = finding(1, true, false);
  // 114 characters, far more than fit beside the title, so the aside has to elide.
  long_aside.aside = QString(QStringLiteral("Slide 12, Title 1, ")).repeated(6);
  TemplateFinding long_detail = finding(2, true, false, QString("Use Calibri. ").repeated(20));
  TemplateFinding empty_detail = finding(3, true, false, QString());
  show_rows({long_aside, long_detail, empty_detail, finding(4, true, false)});
  const std::vector<QQuickItem*> shown = rows();

  QQuickItem* title = part("finding_title", shown[0]);
  QQuickItem* aside = part("finding_aside", shown[0]);
  const double title_w = text_width(QStringLiteral("Font"), 12, 600);
  EXPECT_EQ(title->width(), title_w);
  EXPECT_EQ(aside->x(), title_w + 8);
  // The aside gets what the title leaves of the 336 wide content, less the gap of 8 between them.
  EXPECT_EQ(aside->width(), 400 - 64 - title_w - 8);
  EXPECT_TRUE(read(aside, "truncated").toBool());

  // Four lines or more against one: the row grows by the added lines.
  const double one_line = part("finding_detail", shown[3])->height();
  const double wrapped = part("finding_detail", shown[1])->height();
  // The 4 taken off is slack: the wrapped text need not be exactly four times the height of a
  // single line.
  EXPECT_GE(wrapped, 4 * one_line - 4);
  // Both rows have the same kind of title line, so their heights may differ by the detail alone.
  EXPECT_EQ(shown[1]->height() - shown[3]->height(), wrapped - one_line);
  // No detail: no line, both gaps kept.
  EXPECT_EQ(part("finding_detail", shown[2])->height(), 0);
  EXPECT_EQ(shown[2]->height(), part("finding_title_line", shown[2])->height() + 62);
}

TEST_F(FindingRows, the_narrowest_row_keeps_the_whole_title_the_widest_word_and_the_actions) {
  TemplateFinding long_title = finding(1, true, false, QStringLiteral("Use it"));
  // Trimmed so that no trailing space counts in the measured width of the title.
  long_title.title = QString(QStringLiteral("Heading font ")).repeated(6).trimmed();
  TemplateFinding fixed = finding(2, true, true, QStringLiteral("Use Calibri"));
  fixed.aside = QString();
  show_rows({long_title, fixed});
  const std::vector<QQuickItem*> shown = rows();
  // The layout takes the elision mark's width as measured.
  QFont aside_font(QStringLiteral("Segoe UI"));
  aside_font.setPixelSize(11);
  const double ellipsis = QFontMetricsF(aside_font).horizontalAdvance(QStringLiteral("…"));
  const double aside = text_width(QStringLiteral("Slide 2"), 11);
  const double title_w = text_width(long_title.title, 12, 600);
  // Precondition for the check of the title's width below: the title must really be wider than the
  // 336 the content has.
  ASSERT_GT(title_w, 400 - 64);
  // The aside counts with the narrower of its own text and the elision mark, since it never needs
  // more than the mark once elided. The last 64 is the 52 before the content and the 12 after it.
  EXPECT_NEAR(read(shown[0], "min_width").toDouble(), title_w + 8 + std::min(ellipsis, aside) + 64,
              0.01);
  // Too long for the row: the title keeps its whole width all the same.
  EXPECT_EQ(part("finding_title", shown[0])->width(), title_w);
  // A short title: the actions decide ("Fixed", 6, "Show" at least 72).
  const double actions = text_width(QStringLiteral("Fixed"), 12, 600) + 6 + 72;
  const double title_line = text_width(QStringLiteral("Font"), 12, 600) + 8;
  // The actions win here: "Fixed" plus 78 is more than "Font" plus 8. The detail's longest word,
  // "Calibri", is too short to matter.
  EXPECT_EQ(read(shown[1], "min_width").toDouble(), std::max(actions, title_line) + 64);
}

TEST_F(FindingRows, the_badge_writes_its_number_in_decimal_and_lets_a_wide_one_overhang) {
  // The numbers have nothing to do with the rows' positions, which shows that the badge writes the
  // finding's own number.
  show_rows({finding(0, false, false), finding(-7, false, false), finding(1234567, false, false)});
  const std::vector<QQuickItem*> shown = rows();
  struct Case {
    std::size_t row;
    const char* text;
  };
  for (const Case& c : {Case{0, "0"}, Case{1, "-7"}, Case{2, "1234567"}}) {
    SCOPED_TRACE(c.text);
    QQuickItem* badge = part("finding_badge", shown[c.row]);
    QQuickItem* number = part("badge_number", badge);
    EXPECT_EQ(read(number, "text").toString(), QString(c.text));
    EXPECT_EQ(badge->width(), 30);
    EXPECT_EQ(badge->height(), 18);
    const double w = text_width(QString(c.text), 11, 600);
    EXPECT_EQ(number->width(), w);
    // The number is centred on the badge even when wider than it: a text 44 wide would start at
    // (30 - 44) / 2 = -7 and stick out 7 at each side.
    EXPECT_DOUBLE_EQ(number->x(), (30 - w) / 2);
  }
  // Makes sure the seven digits really are wider than 30, so that the overhanging case is covered.
  EXPECT_LT(part("badge_number", part("finding_badge", shown[2]))->x(), 0);
}

}  // namespace
}  // namespace window_test
