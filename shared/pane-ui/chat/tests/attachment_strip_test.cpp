// The attachment strip: its columns, chip width and height by file count and width, the
// more-files tile, the end alignment, the rejected looks and which clicks it passes on.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>

#include "message_fixture.h"

namespace chat_message_test {
namespace {

// Each file list reaches the strip through set_files, once the strip exists, so a first fill and a
// later change take the same path.
class StripTest : public MessageFixture {
 protected:
  // `settings` is pasted into the strip's body as QML, so it must be valid there, such as
  // `max_shown: 6`; left empty, it adds nothing. The files are not part of that string: they are
  // C++ values and are set as a property after the scene is loaded.
  void show_strip(int count, double width, const QString& settings = {}) {
    show(QStringLiteral(
             "Item { AttachmentStrip { objectName: \"strip\"; available_width: %1; %2 } }")
             .arg(width)
             .arg(settings),
         600, 400);
    QVariantList files;
    for (int i = 0; i < count; ++i)
      files.push_back(QVariant::fromValue(
          make_file(QStringLiteral("file %1").arg(i), QStringLiteral("/f/%1.pdf").arg(i))));
    set_files(files);
  }
  void set_files(const QVariantList& files) {
    strip()->setProperty("files", files);
    frame();
  }
  QQuickItem* strip() { return part("strip"); }
  // Picks the chips out of the strip's direct children by the two properties they have together,
  // `chip_width` and `file`; other children are passed over. Visibility is not looked at, so a
  // chip hidden behind the more-files tile is counted too.
  QList<QQuickItem*> chips() {
    QList<QQuickItem*> found;
    for (QQuickItem* child : strip()->childItems())
      if (child->property("chip_width").isValid() && child->property("file").isValid())
        found.push_back(child);
    return found;
  }
};

TEST_F(StripTest, columns_and_sizes_follow_the_count_and_the_width) {
  struct Case {
    int files;
    double width;
    int columns;
    double chip_width;
    double height;
  };
  // A chip is 44 high with 6 between chips, so one, two and three rows give 44, 94 and 144. Two
  // columns need 180 each: 366 gives (366 - 6) / 2 = 180, while 365 would give 179.5 and stays at
  // one. A single column is as wide as the strip but at most 260, hence 200 at width 200. Four
  // files at 500 still make two rows, as only three slots are shown.
  const Case cases[] = {
      {0, 400, 1, 260, 0},  {1, 400, 1, 260, 44},  {2, 365, 1, 260, 94}, {2, 366, 2, 180, 44},
      {3, 366, 2, 180, 94}, {3, 300, 1, 260, 144}, {4, 500, 2, 247, 94}, {2, 200, 1, 200, 94},
  };
  for (const Case& c : cases) {
    show_strip(c.files, c.width);
    EXPECT_EQ(number(strip(), "columns"), c.columns) << c.files << " at " << c.width;
    EXPECT_EQ(number(strip(), "chip_width"), c.chip_width) << c.files << " at " << c.width;
    EXPECT_EQ(number(strip(), "content_height"), c.height) << c.files << " at " << c.width;
    EXPECT_EQ(chips().size(), std::min(c.files, 3));  // chips for the shown slots only
  }
}

TEST_F(StripTest, four_files_show_two_chips_and_the_tile) {
  show_strip(4, 366);
  // Chips for the three slots only: the fourth file is counted, not made.
  const QList<QQuickItem*> all = chips();
  ASSERT_EQ(all.size(), 3);
  // The third slot belongs to the tile here, so its chip exists but its card is hidden.
  EXPECT_TRUE(part("chip_card", all[1])->isVisible());
  EXPECT_FALSE(part("chip_card", all[2])->isVisible());
  QQuickItem* tile = part("more_files");
  // The tile stands first in the second row: 44 for the row above plus the gap of 6 gives y 50.
  EXPECT_EQ(tile->position(), QPointF(0, 50));
  // The tile counts each file without a visible chip: 4 files less 2 chips is 2.
  EXPECT_EQ(read(part("tile_badge"), "text").toString(), u"+2"_qs);
  EXPECT_EQ(read(part("tile_first_line"), "text").toString(), u"2 more files"_qs);
  EXPECT_EQ(read(part("tile_second_line"), "text").toString(), u"Show all"_qs);
  QSignalSpy all_clicked(strip(), SIGNAL(show_all_clicked()));
  click(rect(tile).topLeft() + QPointF(100, 20));
  EXPECT_EQ(all_clicked.count(), 1);
  // Three files again: the tile goes, the third chip shows.
  QVariantList three;
  for (int i = 0; i < 3; ++i)
    three.push_back(QVariant::fromValue(make_file(QStringLiteral("file %1").arg(i))));
  set_files(three);
  // `more_files` itself stays and can still be found; what goes is the item it holds.
  EXPECT_EQ(part("more_files")->property("item").value<QQuickItem*>(), nullptr);
  EXPECT_TRUE(part("chip_card", chips()[2])->isVisible());
}

TEST_F(StripTest, ten_thousand_files_make_three_chips_and_count_the_rest) {
  show_strip(10000, 366);
  EXPECT_EQ(chips().size(), 3);
  EXPECT_EQ(number(strip(), "file_count"), 10000);
  // Two chips are visible, so 10000 - 2 files are left for the badge.
  EXPECT_EQ(read(part("tile_badge"), "text").toString(), u"+9998"_qs);
  // Fewer files again: the rows follow, and a strip that shows more makes more.
  QVariantList two;
  for (int i = 0; i < 2; ++i)
    two.push_back(QVariant::fromValue(make_file(QStringLiteral("file %1").arg(i))));
  set_files(two);
  EXPECT_EQ(chips().size(), 2);
  show_strip(10, 366, QStringLiteral("max_shown: 6"));
  EXPECT_EQ(chips().size(), 6);
  // Lowering the limit on a filled strip has to drop chips as well, from 6 to 2, with the file
  // list untouched.
  strip()->setProperty("max_shown", 2);
  frame();
  EXPECT_EQ(chips().size(), 2);
}

TEST_F(StripTest, rejected_counts_name_the_files_that_cant_go) {
  struct Case {
    int rejected;
    const char* line;
  };
  const Case cases[] = {{1, "1 can't go · Show all"}, {3, "3 can't go · Show all"}};
  for (const Case& c : cases) {
    // The count is the strip's own property, set apart from the five files, and it changes only
    // the tile's second line and colours.
    show_strip(5, 400, QStringLiteral("rejected_count: %1").arg(c.rejected));
    QQuickItem* line = part("tile_second_line");
    EXPECT_EQ(read(line, "text").toString(), QString::fromUtf8(c.line));
    EXPECT_EQ(color(line), QColor(u"#C50F1F"_qs));
    EXPECT_EQ(read(part("more_files")->property("item").value<QObject*>(), "border.color")
                  .value<QColor>(),
              QColor(u"#C50F1F"_qs));
  }
}

TEST_F(StripTest, end_alignment_puts_a_single_chip_at_the_right_edge) {
  show_strip(1, 500, QStringLiteral("align_end: true"));
  // One chip is 260 wide at most, so in a strip of 500 it starts at 500 - 260 = 240.
  EXPECT_EQ(chips()[0]->x(), 240);
}

TEST_F(StripTest, only_openable_chips_of_a_fixed_strip_take_clicks) {
  struct Case {
    bool removable;
    bool openable;
    int clicks;
  };
  // The last case shows that a removable strip wins over an openable file: a click on the chip's
  // body raises nothing there.
  const Case cases[] = {{false, true, 1}, {false, false, 0}, {true, true, 0}};
  for (const Case& c : cases) {
    show_strip(0, 400, QStringLiteral("removable: %1").arg(c.removable ? "true" : "false"));
    set_files(
        {QVariant::fromValue(make_file(QStringLiteral("a"), QStringLiteral("/a"), c.openable))});
    QSignalSpy clicked(strip(), SIGNAL(file_clicked(int)));
    QSignalSpy removed(strip(), SIGNAL(file_remove_clicked(int)));
    click(rect(chips()[0]).topLeft() + QPointF(100, 20));
    EXPECT_EQ(clicked.count(), c.clicks) << c.removable << c.openable;
    if (c.removable) {
      // The remove button is hit 18 in from the right edge of the 260 wide chip and at half of its
      // height of 44.
      click(rect(chips()[0]).topLeft() + QPointF(260 - 18, 22));
      EXPECT_EQ(removed.count(), 1);
    }
  }
}

TEST_F(StripTest, a_rejected_file_shows_the_red_icon_instead_of_its_preview) {
  show_strip(0, 400);
  pane_ui::AttachmentChip picture = make_file(QStringLiteral("photo"));
  picture.kind = 6;
  picture.has_thumbnail = true;
  picture.thumbnail = QImage(64, 64, QImage::Format_ARGB32);
  // A QImage made from a size has undefined pixels until it is filled.
  picture.thumbnail.fill(Qt::blue);
  set_files({QVariant::fromValue(picture)});
  QQuickItem* chip = chips()[0];
  EXPECT_NE(part("chip_preview", chip)->property("item").value<QObject*>(), nullptr);
  EXPECT_EQ(part("chip_kind_icon", chip)->property("item").value<QObject*>(), nullptr);
  picture.error = true;
  set_files({QVariant::fromValue(picture)});
  // The pointer must stay the same, or the checks below would look into a chip that is no longer
  // the strip's.
  EXPECT_EQ(chips()[0], chip);  // the same chip takes the changed entry
  EXPECT_EQ(part("chip_preview", chip)->property("item").value<QObject*>(), nullptr);
  QObject* icon = part("chip_kind_icon", chip)->property("item").value<QObject*>();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(read(icon, "source").toString(), u"image://icon/chat/file-rejected?tint=C50F1F"_qs);
  EXPECT_EQ(read(part("chip_card", chip), "border.color").value<QColor>(), QColor(u"#C50F1F"_qs));
  EXPECT_EQ(color(part("chip_details", chip)), QColor(u"#C50F1F"_qs));
}

}  // namespace
}  // namespace chat_message_test
