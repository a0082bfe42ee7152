// The overlay's own small parts: the handle caption (and hint bubble) in its five placements and
// at two font sizes, the badge chip (and readout pill), the drag feedback box and the annotation
// frame, by their geometry and by their pixels.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPointer>
#include <QRectF>

#include <cmath>

#include "overlay_fixture.h"

namespace overlay_tests {
namespace {

// Each overlay test sets the overlay's properties by name, fetches the part that results by its
// layer number, and compares its place and size with values worked out from the same inputs. Where
// looks matter, it then takes a picture and samples single pixels at offsets from the part's own
// position. Item pointers are held across later property changes, so the tests also rely on parts
// being moved rather than rebuilt. The palette test at the end uses no fixture: it installs its
// own desktop and reads the values through markup.
class OverlayPartsTest : public OverlayFixture {};

// The position is relative to the item's parent. A null item yields an empty rectangle, so a
// missing part fails the comparison instead of crashing the test.
QRectF item_box(const QQuickItem* item) {
  return item ? QRectF(item->x(), item->y(), item->width(), item->height()) : QRectF();
}

// The size is cut to a whole pixel and must be at least 1, since QFont takes no pixel size of 0.
// The width is rounded up, so callers compare it with a tolerance of 1.
double semibold_width(const QString& text, double pixel_size) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(int(pixel_size));
  font.setWeight(QFont::DemiBold);
  return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// Channels of a picture's pixel, premultiplication undone.
QColor colour_at(const QImage& picture, int x, int y) {
  return QColor::fromRgba(picture.pixel(x, y));
}

// Alpha counts like the other channels, so a transparent pixel does not pass for an opaque white
// one. The tolerance is inclusive and applies to each channel on its own.
bool near_colour(const QColor& actual, const QColor& expected, int tolerance = 12) {
  return std::abs(actual.red() - expected.red()) <= tolerance &&
         std::abs(actual.green() - expected.green()) <= tolerance &&
         std::abs(actual.blue() - expected.blue()) <= tolerance &&
         std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

TEST_F(OverlayPartsTest, the_caption_sits_on_the_side_its_anchor_names) {
  const QString text = QStringLiteral("Gap 150%");
  set("caption_text", text);
  set("caption_x", 200);
  set("caption_y", 150);
  for (double size : {12.0, 24.0}) {
    set("label_font_size", size);
    QQuickItem* caption = layer_item(19);
    ASSERT_NE(caption, nullptr);
    const double tw = caption->property("text_width").toDouble();
    const double th = caption->property("text_height").toDouble();
    // The caption's own measure is checked loosely against the font here. The exact geometry below
    // is then built from that measure, so a rounding difference in the text width cannot upset it.
    EXPECT_NEAR(tw, semibold_width(text, size), 1);
    // Padding grows with the font: at size 12 it adds 9.6 to the width and 3.6 to the height, at
    // size 24 twice that.
    const double w = tw + 0.8 * size;
    const double h = th + 0.3 * size;
    struct Case {
      int anchor;
      double x, y;
    };
    // Anchors 0 and 4 keep a gap of 3 above and below the point, 2 and 3 a gap of 4 to its right
    // and left. Anchor 1 centres the caption on the point, and so do the unknown values 7 and -1.
    // A caption of 70 by 20 would start at (165, 127) for anchor 0 and at (126, 140) for anchor 3.
    const Case cases[] = {{0, 200 - w / 2, 150 - h - 3}, {1, 200 - w / 2, 150 - h / 2},
                          {2, 204, 150 - h / 2},         {3, 200 - w - 4, 150 - h / 2},
                          {4, 200 - w / 2, 153},         {7, 200 - w / 2, 150 - h / 2},
                          {-1, 200 - w / 2, 150 - h / 2}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", anchor " << c.anchor);
      set("caption_anchor", c.anchor);
      // The pointer was fetched before the anchor changed, so this also needs the same item to
      // move in place.
      EXPECT_EQ(item_box(caption), QRectF(c.x, c.y, w, h));
      // The text lies centred, 0.4 S from the sides and 0.15 S from the top.
      QQuickItem* label = qobject_cast<QQuickItem*>(caption->findChild<QObject*>("caption_text"));
      EXPECT_DOUBLE_EQ(label->x(), 0.4 * size);
      EXPECT_DOUBLE_EQ(label->y(), 0.15 * size);
    }
  }
}

TEST_F(OverlayPartsTest, a_caption_of_size_0_shrinks_to_nothing_and_a_long_one_is_never_cut) {
  const QString text = QStringLiteral("Category 12 of the second group, 2026 to 2030");
  set("caption_text", text);
  set("caption_anchor", 3);
  set("caption_x", 10);
  set("caption_y", 100);
  QQuickItem* caption = layer_item(19);
  // Left of a point near the left edge it runs out of the window; nothing moves it back.
  EXPECT_LT(caption->x(), 0);
  // The 9.6 is 0.8 times 12, so this expects a label size of 12 without the test setting one.
  EXPECT_NEAR(caption->width(), semibold_width(text, 12) + 9.6, 1);
  set("label_font_size", 0);
  EXPECT_EQ(caption->width(), 0);
  EXPECT_EQ(caption->height(), 0);
}

TEST_F(OverlayPartsTest, the_caption_draws_a_teal_frame_around_teal_text_on_white) {
  set("caption_text", QStringLiteral("Overlap 20%"));
  set("caption_anchor", 2);
  set("caption_x", 200);
  set("caption_y", 150);
  QQuickItem* caption = layer_item(19);
  const QImage shot = picture();
  const int left = int(caption->x());
  // This one is fatal because the pixel columns below are counted from it: 200 plus the gap of 4.
  ASSERT_EQ(left, 204);
  const int mid_y = int(caption->y() + caption->height() / 2);
  EXPECT_TRUE(near_colour(colour_at(shot, left, mid_y), QColor(0x0F, 0x6B, 0x66)))
      << colour_at(shot, left, mid_y).name(QColor::HexArgb).toStdString();
  // Two pixels in lies past the frame but before the text, which starts 4.8 in at size 12.
  EXPECT_TRUE(near_colour(colour_at(shot, left + 2, mid_y), Qt::white));
  EXPECT_EQ(qAlpha(shot.pixel(left - 2, mid_y)), 0);
}

TEST_F(OverlayPartsTest, the_badge_chip_hangs_below_right_of_its_point_and_moves_in_place) {
  set("badge_text", QStringLiteral("W"));
  set("badge_x", 100);
  set("badge_y", 50);
  // A QPointer turns null when its item is destroyed, which the last check of this test depends
  // on.
  QPointer<QQuickItem> chip = layer_item(21);
  ASSERT_TRUE(chip);
  const double one = semibold_width(QStringLiteral("W"), 12);
  EXPECT_NEAR(chip->width(), one + 16, 1);
  EXPECT_EQ(chip->width(), chip->property("chip_text_width").toDouble() + 16);
  // The chip starts 14 right of and 16 below its point, so (100, 50) gives (114, 66). The radius
  // of 11 is half the height of 22, which makes the ends round.
  EXPECT_EQ(item_box(chip), QRectF(114, 66, chip->width(), 22));
  EXPECT_EQ(chip->property("radius").toDouble(), 11);
  QQuickItem* text = qobject_cast<QQuickItem*>(chip->findChild<QObject*>("chip_text"));
  EXPECT_DOUBLE_EQ(text->x(), 8);
  set("badge_x", 10);
  set("badge_y", 20);
  EXPECT_EQ(layer_item(21), chip.data());
  EXPECT_EQ(chip->x(), 24);
  EXPECT_EQ(chip->y(), 36);

  // Its shade shows as a rim 2 px deep under the dark face.
  set("badge_text", QStringLiteral("Moved 3 points"));
  const QImage shot = picture();
  // The middle is taken after the longer text is set, because the chip's width follows its text.
  const int cx = int(chip->x() + chip->width() / 2);
  // The sample is 4 px in at mid-height, left of the text that starts at 8.
  EXPECT_TRUE(near_colour(colour_at(shot, int(chip->x()) + 4, int(chip->y()) + 11),
                          QColor(0x1D, 0x2B, 0x2A), 40));
  // The face ends 22 below the chip's top, so row 23 falls in the rim and row 26 is past it.
  const QColor rim = colour_at(shot, cx, int(chip->y()) + 23);
  EXPECT_GT(rim.alpha(), 0);
  EXPECT_LT(rim.alpha(), 0x30);
  EXPECT_EQ(qAlpha(shot.pixel(cx, int(chip->y()) + 26)), 0);
  set("badge_text", QString());
  // Posted work has to run before the check, so that an item whose deletion is deferred is really
  // gone.
  pane_ui::update_toolkit();
  EXPECT_FALSE(chip);
}

TEST_F(OverlayPartsTest, the_feedback_box_and_annotation_frame_grow_their_box_by_2) {
  set("feedback_visible", true);
  set("annotation_box_visible", true);
  set("feedback_box", QRectF(50, 40, 0, 0));
  set("annotation_box", QRectF(150, 40, 0, 0));
  QQuickItem* feedback = layer_item(14);
  QQuickItem* frame = layer_item(15);
  // An empty box still gives a frame: growing (50, 40) by 2 on every side makes 4 by 4 at (48,
  // 38).
  EXPECT_EQ(item_box(feedback), QRectF(48, 38, 4, 4));
  EXPECT_EQ(item_box(frame), QRectF(148, 38, 4, 4));
  QQuickItem* ring = qobject_cast<QQuickItem*>(frame->findChild<QObject*>("annotation_ring"));
  // The ring is inset by 1.5 on each side and so is 3 smaller than its frame: 4 becomes 1 here,
  // and 124 becomes 121 below.
  EXPECT_EQ(item_box(ring), QRectF(1.5, 1.5, 1, 1));

  // A box that changes moves the frames at once.
  set("feedback_box", QRectF(60, 100, 120, 80));
  set("annotation_box", QRectF(220, 100, 120, 80));
  EXPECT_EQ(item_box(feedback), QRectF(58, 98, 124, 84));
  EXPECT_EQ(item_box(frame), QRectF(218, 98, 124, 84));
  EXPECT_EQ(item_box(ring), QRectF(1.5, 1.5, 121, 81));
  const QImage shot = picture();
  // The feedback box: a white wash at 35 % inside a half-teal border.
  const QColor wash = colour_at(shot, 120, 140);
  EXPECT_TRUE(near_colour(wash, QColor(255, 255, 255, 0x59), 3))
      << wash.name(QColor::HexArgb).toStdString();
  EXPECT_NEAR(colour_at(shot, 58, 140).alpha(), 0x80, 16);
  // The annotation frame: teal edge, the light ring just inside, clear in the middle.
  EXPECT_TRUE(near_colour(colour_at(shot, 218, 140), QColor(0x0F, 0x6B, 0x66), 40));
  // The ring starts at 218 + 1.5 = 219.5, so column 220 is the first one wholly inside its start.
  EXPECT_TRUE(near_colour(colour_at(shot, 220, 140), QColor(255, 255, 255, 0xD9), 40))
      << colour_at(shot, 220, 140).name(QColor::HexArgb).toStdString();
  EXPECT_EQ(qAlpha(shot.pixel(280, 140)), 0);

  set("feedback_visible", false);
  set("annotation_box_visible", false);
  const QImage cleared = picture();
  EXPECT_EQ(qAlpha(cleared.pixel(120, 140)), 0);
  EXPECT_EQ(qAlpha(cleared.pixel(218, 140)), 0);
}

// The colour tools' fixed palettes, as the format colours popover reads them: the same nine greys
// and three traffic lights in every window, nothing past the last row.
TEST(ColorToolsPalettes, every_window_reads_nine_greys_and_three_traffic_lights_and_no_more) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  const QByteArray markup = R"(
    import QtQuick
    import Corvella.Pane
    Item {
      property int greys: ColorTools.grey_colors.length
      property int grey_names: ColorTools.grey_names.length
      property int lights: ColorTools.traffic_colors.length
      property int light_names: ColorTools.traffic_names.length
      property string fifth: ColorTools.grey_names[4]
      property color fifth_colour: ColorTools.grey_colors[4]
      property string amber: ColorTools.traffic_names[1]
      property color amber_colour: ColorTools.traffic_colors[1]
      property bool past_greys: ColorTools.grey_colors[9] === undefined
                                && ColorTools.grey_names[9] === undefined
      property bool past_lights: ColorTools.traffic_colors[3] === undefined
                                 && ColorTools.traffic_names[3] === undefined
    })";
  // The second round builds a fresh window, which shows that the palettes do not depend on the
  // first one.
  for (int window = 0; window < 2; ++window) {
    SCOPED_TRACE(window);
    auto ui = pane_ui::UiWindow::create_from_markup(markup);
    QQuickItem* root = ui->root();
    EXPECT_EQ(root->property("greys").toInt(), 9);
    EXPECT_EQ(root->property("grey_names").toInt(), 9);
    EXPECT_EQ(root->property("lights").toInt(), 3);
    EXPECT_EQ(root->property("light_names").toInt(), 3);
    EXPECT_EQ(root->property("fifth").toString(), QStringLiteral("Grey 35%"));
    // The name gives the share of black: 65 % of 255 is 165.75, rounded to 166, or 0xA6.
    EXPECT_EQ(root->property("fifth_colour").value<QColor>(), QColor(0xA6, 0xA6, 0xA6));
    EXPECT_EQ(root->property("amber").toString(), QStringLiteral("Amber"));
    EXPECT_EQ(root->property("amber_colour").value<QColor>(), QColor(0xFF, 0xC0, 0x00));
    EXPECT_TRUE(root->property("past_greys").toBool());
    EXPECT_TRUE(root->property("past_lights").toBool());
  }
  // Remaining toolkit work runs while the desktop is still installed. The desktop is then
  // uninstalled before the local it points to goes out of scope.
  pane_ui::update_toolkit();
  desktop::install(nullptr);
}

}  // namespace
}  // namespace overlay_tests
