// The Components tab: the grid's place and size, its content height by rows of three, the
// vertical bar only while the content is taller than the view, the tiles' places, borders and
// clicks, and a changed row updating its own tile only.
#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace library_test {
namespace {

// Opens the library window on a chosen number of rows and finds parts of the grid by name. The
// lookups run afresh on each call, so they follow tiles that are made again; the model is a member
// so that a case can change its rows while the window shows them.
class Components : public LibraryFixture {
 protected:
  void show(int count, int height = 700) {
    rows.assign(component_rows(count));
    open(1080, height);
    library().set_components(&rows);
    // The rows are handed over after the window opens, so a frame has to pass before the tiles are
    // measured.
    frame();
  }
  QQuickItem* list() const { return instance("components"); }
  QQuickItem* tile(int i) const { return part(QStringLiteral("tile_%1").arg(i), list()); }
  QQuickItem* vertical_bar() const { return part("vertical_bar", list()); }
  QQuickItem* horizontal_bar() const { return part("horizontal_bar", list()); }
  double content_height() const {
    return read(part("components_view", list()), "contentHeight").toDouble();
  }

  pane_ui::RecordListModel<pane_ui::ComponentRow> rows;
};

// Content is 16 plus 135.1 for each row of three. Twelve tiles make four rows, 556.4, which fits
// the 570 high view; the thirteenth starts a fifth row, 691.5, which doesn't.
TEST_F(Components, twelve_fit_a_620_high_window_and_a_thirteenth_brings_the_bar) {
  show(12, 620);
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(rect(list()), QRectF(16, 50, 484, 570));
  EXPECT_DOUBLE_EQ(content_height(), 556.4);
  EXPECT_FALSE(read(vertical_bar(), "shown").toBool());
  // Kept to show that the bar's arrival doesn't move or narrow the tiles.
  const QRectF last_before = rect(tile(11));

  rows.append(component_rows(13).back());
  frame();
  EXPECT_DOUBLE_EQ(content_height(), 691.5);
  EXPECT_TRUE(read(vertical_bar(), "shown").toBool());
  EXPECT_FALSE(read(horizontal_bar(), "shown").toBool());
  // Over the strip the tiles leave free, right of the third column.
  EXPECT_EQ(rect_in(vertical_bar(), list()).left(), 470);
  // 470 + 14 reaches the list's full width of 484.
  EXPECT_EQ(vertical_bar()->width(), 14);
  EXPECT_EQ(rect(tile(11)), last_before);
  // Index 12 is the first tile of the fifth row, hence four row steps down.
  EXPECT_EQ(rect_in(tile(12), part("components_view", list())).topLeft(), QPointF(0, 4 * 135.1));
}

// A started row counts in full: 4 tiles take two rows, 16 + 2 * 135.1 = 286.2, and 7 and 9 both
// take three, 421.3. An empty grid keeps the 16. Even the tallest case is shorter than the view,
// so the bar stays hidden throughout.
TEST_F(Components, content_grows_by_rows_of_three) {
  show(0);
  struct Case {
    int count;
    double height;
  };
  for (const Case c : {Case{0, 16}, Case{1, 151.1}, Case{3, 151.1}, Case{4, 286.2}, Case{7, 421.3},
                       Case{9, 421.3}}) {
    SCOPED_TRACE(c.count);
    rows.assign(component_rows(c.count));
    frame();
    EXPECT_DOUBLE_EQ(content_height(), c.height);
    EXPECT_FALSE(read(vertical_bar(), "shown").toBool());
  }
}

TEST_F(Components, tiles_sit_three_to_a_row_and_show_their_row) {
  show(7);
  struct Case {
    int index;
    QPointF at;
  };
  QQuickItem* content = part("components_view", list());
  // Columns step by 470 / 3 and tiles are 434 / 3 wide, leaving gaps of 12; rows step by 135.1
  // with tiles 123.1 high, leaving the same 12. Index 6 falls in column 0 of the third row.
  for (const Case c : {Case{0, {0, 0}}, Case{1, {470.0 / 3, 0}}, Case{2, {940.0 / 3, 0}},
                       Case{3, {0, 135.1}}, Case{6, {0, 2 * 135.1}}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(rect_in(tile(c.index), content), QRectF(c.at, QSizeF(434.0 / 3, 123.1)));
  }
  QQuickItem* first = tile(0);
  // The picture sits inside the 1 px border on both sides, 434 / 3 - 2 = 428 / 3; the texts are
  // inset by 10 on each side, which gives 374 / 3.
  EXPECT_EQ(rect_in(part("picture", first), first), QRectF(1, 1, 428.0 / 3, 65.1));
  EXPECT_EQ(rect_in(part("name", first), first).topLeft(), QPointF(10, 71.1));
  EXPECT_EQ(part("name", first)->width(), 374.0 / 3);
  EXPECT_EQ(rect_in(part("description", first), first), QRectF(10, 89.1, 374.0 / 3, 30));
  EXPECT_EQ(read(part("name", first), "text").toString(), QStringLiteral("Component 1"));
  EXPECT_EQ(read(part("description", first), "text").toString(),
            QStringLiteral("Items side by side, 3 of them"));
  EXPECT_EQ(read(first, "radius").toDouble(), 4);

  // A name too long for its line stays on it and ends in an ellipsis; markup stays text.
  rows.set_row(
      1, pane_ui::ComponentRow{.preview = {},
                               .description = QStringLiteral("<b>not bold</b>"),
                               .name = QStringLiteral("A component with a very long name indeed")});
  frame();
  EXPECT_TRUE(read(part("name", tile(1)), "truncated").toBool());
  EXPECT_EQ(read(part("name", tile(1)), "lineCount").toInt(), 1);
  EXPECT_EQ(read(part("description", tile(1)), "textFormat").toInt(), int(Qt::PlainText));
}

TEST_F(Components, the_chosen_tile_keeps_its_accent_border_under_the_pointer) {
  show(6);
  struct Border {
    double width;
    QColor colour;
  };
  // Reads the tile at the moment of the call, so the same index can be checked before and after a
  // hover or click.
  const auto border = [&](int i) {
    return Border{read(tile(i), "border.width").toDouble(),
                  read(tile(i), "border.color").value<QColor>()};
  };
  // Nothing picked: every card 1 px.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(border(i).width, 1) << i;
  EXPECT_EQ(border(0).colour, QColor("#E0E0E0"));
  hover(centre(tile(1)));
  EXPECT_EQ(border(1).colour, QColor("#D1D1D1"));

  std::vector<int> picked;
  // The handler stores the pick as the chosen component, which the accent checks below depend on.
  library().pick_component.set_handler([&](int index) {
    picked.push_back(index);
    library().set_chosen_component(index);
  });
  click(tile(4));
  EXPECT_EQ(picked, (std::vector<int>{4}));
  EXPECT_EQ(border(4).width, 2);
  EXPECT_EQ(border(4).colour, QColor("#0F6B66"));
  // The click moved the pointer from tile 1 to tile 4, so tile 1 loses its hover grey.
  EXPECT_EQ(border(1).width, 1);
  EXPECT_EQ(border(1).colour, QColor("#E0E0E0"));
  // Still under the pointer after the click: the accent wins over the hover grey.
  EXPECT_TRUE(read(tile(4), "hovered").toBool());
  EXPECT_EQ(border(4).colour, QColor("#0F6B66"));
}

TEST_F(Components, a_renamed_row_rewrites_its_own_tile_only) {
  show(6);
  std::vector<QQuickItem*> before;
  std::vector<std::unique_ptr<QSignalSpy>> rewrites;
  for (int i = 0; i < 6; ++i) {
    before.push_back(tile(i));
    // The spies must be in place before the row changes, or the rewrite would go uncounted.
    rewrites.push_back(
        std::make_unique<QSignalSpy>(part("name", tile(i)), SIGNAL(textChanged(QString))));
  }
  // Starts from a copy of the row so that only the name differs.
  pane_ui::ComponentRow renamed = *rows.row(2);
  renamed.name = QStringLiteral("Agenda");
  rows.set_row(2, renamed);
  frame();
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // The same pointer means the tile was updated in place, not built again.
    EXPECT_EQ(tile(i), before[i]);
    EXPECT_EQ(rewrites[i]->count(), i == 2 ? 1 : 0);
  }
  EXPECT_EQ(read(part("name", tile(2)), "text").toString(), QStringLiteral("Agenda"));
}

TEST_F(Components, the_grid_comes_back_at_the_top_after_the_other_tab) {
  // Thirty tiles make ten rows, 1367 high, enough to scroll.
  show(30);
  QQuickItem* view = part("components_view", list());
  window().wheel(centre(tile(0)), QPointF(0, -200));
  frame();
  EXPECT_GT(read(view, "contentY").toDouble(), 0);
  library().set_current_tab(1);
  frame();
  // The list is gone while the other tab shows, so the earlier `view` must not be used after this;
  // the last check looks the view up again.
  EXPECT_EQ(list(), nullptr);
  library().set_current_tab(0);
  frame();
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(read(part("components_view", list()), "contentY").toDouble(), 0);
}

}  // namespace
}  // namespace library_test
