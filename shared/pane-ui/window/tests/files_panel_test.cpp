// The attached files panel over the window: its card, heading, list and "Remove all" sized by the
// window and the count of files, what closes it and what does not, a removal that empties it (it
// stays closed when the next file comes), and an open request for a file it no longer lists.
#include <QStringListModel>

#include <string>
#include <vector>

#include "window_fixture.h"

namespace window_test {
namespace {

QStringList paths(int count) {
  QStringList list;
  for (int i = 0; i < count; ++i)
    list.push_back(QStringLiteral("/tmp/file-%1.pdf").arg(i));
  return list;
}

class FilesPanel : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
    pane().open_file.set_handler([this](QString path) { opened.push_back(path); });
    pane().remove_attachment.set_handler([this](int index) { files.removeRows(index, 1); });
  }
  void open_panel(int count, bool from_composer) {
    files.setStringList(paths(count));
    QMetaObject::invokeMethod(&pane(), "open_sheet",
                              Q_ARG(QVariant, QVariant::fromValue<QObject*>(&files)),
                              Q_ARG(QVariant, from_composer));
    frame();
  }
  QQuickItem* panel() { return part("side_sheet"); }
  QQuickItem* card() { return part("sheet_panel"); }
  QQuickItem* list() { return part("sheet_content"); }

  QStringListModel files;
  std::vector<QString> opened;
};

TEST_F(FilesPanel, the_card_follows_the_window_and_the_count_of_files) {
  struct Case {
    const char* name;
    int width, height, files;
    bool from_composer;
    double card_width, list_height, card_height;
  };
  for (const Case& c : {
           Case{"one file of a message", 400, 800, 1, false, 376, 48, 112},
           Case{"one file of the composer", 400, 800, 1, true, 376, 48, 148},
           Case{"a window of 404", 404, 800, 2, false, 380, 98, 162},
           Case{"a wide window", 700, 800, 3, true, 380, 148, 248},
           Case{"a narrow window", 300, 800, 1, false, 276, 48, 112},
           Case{"many files of a message", 400, 300, 20, false, 376, 300 - 96, 300 - 32},
           Case{"many files of the composer", 400, 300, 20, true, 376, 300 - 132, 300 - 32},
       }) {
    SCOPED_TRACE(c.name);
    resize(c.width, c.height);
    open_panel(c.files, c.from_composer);
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_EQ(rect(panel()), QRectF(0, 0, c.width, c.height));
    EXPECT_EQ(card()->width(), c.card_width);
    EXPECT_EQ(card()->height(), c.card_height);
    EXPECT_EQ(card()->x(), (c.width - c.card_width) / 2);
    EXPECT_EQ(card()->y(), std::max(16.0, (c.height - c.card_height) / 2));
    EXPECT_EQ(read(card(), "radius").toDouble(), 10);
    EXPECT_EQ(read(card(), "border.width").toDouble(), 0);
    EXPECT_EQ(rect(list(), card()), QRectF(12, 52, c.card_width - 24, c.list_height));
    // Only the list scrolls, and only downwards.
    const double grid_height = 50.0 * c.files - 6;
    EXPECT_EQ(read(list(), "contentHeight").toDouble(), grid_height + 4);
    EXPECT_EQ(read(list(), "contentWidth").toDouble(), c.card_width - 24);
    QQuickItem* grid = part("sheet_cards", card());
    EXPECT_EQ(rect(grid, list()), QRectF(5, 0, c.card_width - 34, grid_height));
    EXPECT_EQ(
        read(part(QStringLiteral("file_chip_%1").arg(c.files - 1), grid), "chip_width").toDouble(),
        c.card_width - 34);

    QQuickItem* heading = part("sheet_title", card());
    EXPECT_EQ(read(heading, "text").toString(), QStringLiteral("Attached files (%1)").arg(c.files));
    EXPECT_EQ(rect(heading, card()), QRectF(16, 0, c.card_width - 56, 48));
    EXPECT_EQ(rect(part("sheet_close", card()), card()), QRectF(c.card_width - 38, 12, 24, 24));
    QQuickItem* remove_all = instance("remove_all");
    ASSERT_EQ(remove_all != nullptr, c.from_composer);
    if (remove_all) {
      EXPECT_EQ(rect(remove_all, card()), QRectF(c.card_width - 120, c.card_height - 40, 104, 28));
    }
  }
}

TEST_F(FilesPanel, clicks_on_the_card_do_nothing_and_outside_or_escape_close_it) {
  open_panel(2, false);
  const QRectF on_card = rect(card());
  for (QPointF at :
       {on_card.topLeft() + QPointF(8, 8), QPointF(on_card.center().x(), on_card.top() + 24),
        on_card.bottomLeft() + QPointF(8, -4)}) {
    click(at);
    EXPECT_TRUE(pane().sheet_open()) << at.x() << "," << at.y();
  }
  EXPECT_TRUE(opened.empty());
  // A key other than Escape travels on; Escape closes.
  key(QStringLiteral("a"));
  EXPECT_TRUE(pane().sheet_open());
  EXPECT_TRUE(key(QStringLiteral("\x1b")));
  EXPECT_FALSE(pane().sheet_open());
  EXPECT_FALSE(panel()->isVisible());

  open_panel(2, false);
  click(QPointF(200, on_card.bottom() + 20));
  EXPECT_FALSE(pane().sheet_open());
}

// A closed panel is hidden, not rebuilt: its list keeps where it was scrolled to.
TEST_F(FilesPanel, a_reopened_panel_keeps_its_scroll_position) {
  resize(400, 300);
  open_panel(20, false);
  write(list(), "contentY", 120);
  key(QStringLiteral("\x1b"));
  QMetaObject::invokeMethod(&pane(), "open_sheet",
                            Q_ARG(QVariant, QVariant::fromValue<QObject*>(&files)),
                            Q_ARG(QVariant, false));
  frame();
  EXPECT_TRUE(panel()->isVisible());
  EXPECT_EQ(read(list(), "contentY").toDouble(), 120);
}

// Removing the composer's last file closes the panel outright and gives the keys back to the
// composer, so the next file attached does not bring the panel up by itself.
TEST_F(FilesPanel, removing_the_last_file_closes_the_panel_for_good) {
  open_panel(1, true);
  ASSERT_TRUE(panel()->isVisible());
  click(part("chip_remove", part("file_chip_0", card())));
  EXPECT_EQ(files.rowCount(), 0);
  EXPECT_FALSE(pane().sheet_open());
  EXPECT_FALSE(panel()->isVisible());
  EXPECT_TRUE(pane().composer_input()->hasActiveFocus());

  files.setStringList(paths(1));
  frame();
  EXPECT_FALSE(pane().sheet_open());
  EXPECT_FALSE(panel()->isVisible());
  EXPECT_TRUE(pane().composer_input()->hasActiveFocus());
}

TEST_F(FilesPanel, an_open_request_for_a_file_no_longer_listed_opens_nothing) {
  open_panel(2, false);
  QQuickItem* grid = part("sheet_cards", card());
  click(part("chip_card", part("file_chip_0", grid)));
  EXPECT_EQ(opened, (std::vector<QString>{"/tmp/file-0.pdf"}));
  for (int stale : {2, 7, -1})
    QMetaObject::invokeMethod(grid, "file_clicked", Q_ARG(int, stale));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_TRUE(pane().sheet_open());
}

}  // namespace
}  // namespace window_test
