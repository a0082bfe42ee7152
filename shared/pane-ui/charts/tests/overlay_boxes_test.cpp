// The overlay's outline boxes, window-wide path layers, spot boxes and warning badges: their
// boxes by the rows and root values they are given, the fading rings, the fixed path styles,
// the hot spot box and the badges' centred marks.
#include <QColor>
#include <QRectF>
#include <QString>

#include "overlay_scene.h"

namespace {

using overlay_tests::natural_size;
using overlay_tests::OverlayScene;

class OverlayBoxes : public OverlayScene {};

TEST_F(OverlayBoxes, glow_frame_rings_fade_inwards_and_vanish_when_too_small) {
  struct Case {
    double width;
    int rings;  // rings drawn, from the outside
  };
  // Ring k is inset by 2k px on each side, so it is 4k px narrower than the box and is drawn while
  // that leaves a positive width. At width 13 the fourth ring is 13 - 12 = 1 px wide and shows; at
  // 12 it would be 0 and vanishes.
  for (const Case c : {Case{100, 4}, Case{13, 4}, Case{12, 3}, Case{8, 2}, Case{4, 1}}) {
    SCOPED_TRACE(c.width);
    show(QStringLiteral("SelectionGlowFrame { objectName: 'frame'; "
                        "box: Qt.rect(50, 40, %1, 60) }")
             .arg(c.width));
    // Alphas run from the outermost ring inwards.
    const int alphas[] = {0xD8, 0x7F, 0x3F, 0x19};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      QQuickItem* ring = item(QStringLiteral("glow_ring_%1").arg(k + 1).toUtf8().constData());
      EXPECT_EQ(drawn(ring), k < c.rings);
      // The position is checked for hidden rings too, since their items stay in the scene. At
      // width 4 the fourth ring's computed width is 4 - 12 = -8, which is why it must not be
      // drawn.
      EXPECT_EQ(scene_rect(ring), QRectF(50 + 2 * k, 40 + 2 * k, c.width - 4 * k, 60 - 4 * k));
      EXPECT_EQ(border_width(ring), 2);
      EXPECT_EQ(border_color(ring), QColor(0x2F, 0xA5, 0x97, alphas[k]));
      EXPECT_EQ(color_of(ring).alpha(), 0);
    }
  }
  // The accent recolours every ring with its alpha kept.
  set("frame", "accent", true);
  // The first and last rings are enough to show that the alpha stays with the ring while the
  // colour changes.
  EXPECT_EQ(border_color(item("glow_ring_1")), QColor(0x0F, 0x6B, 0x66, 0xD8));
  EXPECT_EQ(border_color(item("glow_ring_4")), QColor(0x0F, 0x6B, 0x66, 0x19));
}

TEST_F(OverlayBoxes, ghost_resize_and_target_boxes) {
  // All three boxes are 30 × 40 and stand apart, so one scene serves every case below.
  show(
      QStringLiteral("SelectionGhostOutline { box: Qt.rect(10, 20, 30, 40) }\n"
                     "ResizeBoxOutline { box: Qt.rect(60, 20, 30, 40) }\n"
                     "TargetBoxMarker { box: Qt.rect(120, 20, 30, 40) }"));
  struct Case {
    const char* name;
    QRectF box;
    double border;
    QColor border_color;
    QColor fill;
  };
  // TargetBoxMarker accounts for two entries: its halo lies 2 px out on each side, 30 + 4 = 34
  // wide, and its box 1 px out, 30 + 2 = 32 wide.
  const Case cases[] = {
      {"selection_ghost_outline", {10, 20, 30, 40}, 1, QColor(0, 0, 0, 0x26), Qt::transparent},
      {"resize_box_outline", {60, 20, 30, 40}, 1, QColor("#0F6B66"), Qt::transparent},
      // The marker is 4 px wider and taller than the target box: the ring lies 2 px out.
      {"target_halo", {118, 18, 34, 44}, 1, QColor(255, 255, 255, 0xCC), Qt::transparent},
      {"target_box", {119, 19, 32, 42}, 1.5, QColor("#0F6B66"), QColor(0x0F, 0x6B, 0x66, 0x0D)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QQuickItem* box = item(c.name);
    EXPECT_EQ(scene_rect(box), c.box);
    EXPECT_EQ(border_width(box), c.border);
    EXPECT_EQ(border_color(box), c.border_color);
    // The full colour is compared only for a visible fill, because the red, green and blue of a
    // fully transparent one make no difference to the picture.
    EXPECT_EQ(color_of(box).alpha(), c.fill.alpha());
    if (c.fill.alpha() != 0) {
      EXPECT_EQ(color_of(box), c.fill);
    }
    EXPECT_EQ(box->property("radius").toDouble(), 0);
  }
}

class OverlayPathLayers : public OverlayScene {};

TEST_F(OverlayPathLayers, each_style_strokes_or_fills_in_its_colour_and_width) {
  struct Case {
    const char* style;
    QColor colour;  // over white, at the middle of a horizontal line
    double width;   // 0 for the filled style
  };
  const Case cases[] = {
      {"Faint", QColor(0, 0, 0, 0x73), 1},
      {"Ghost", QColor(0x0F, 0x6B, 0x66, 0x66), 1},
      {"Accent", QColor("#0F6B66"), 1.5},
      {"Orange", QColor("#E8590C"), 1},
      {"SoftOutline", QColor(0x0F, 0x6B, 0x66, 0xB3), 2},
      {"Outline", QColor("#0F6B66"), 2},
      {"Fill", QColor("#0F6B66"), 0},
  };
  // Blends a colour onto a white page. The added 0.5 makes the int() cast round instead of cut
  // off. For "Faint", black at alpha 0x73 (115), each channel is 255 - 115 = 140.
  auto over_white = [](const QColor& c) {
    const double a = c.alphaF();
    return qRgb(int(c.red() * a + 255 * (1 - a) + 0.5), int(c.green() * a + 255 * (1 - a) + 0.5),
                int(c.blue() * a + 255 * (1 - a) + 0.5));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // A line on whole pixels for the strokes (width 2 centred on y 50 covers 49..51), an open
    // triangle for the fill, which fills it as if closed.
    const QString commands = c.width > 0 ? QStringLiteral("M 20 50.5 L 300 50.5")
                                         : QStringLiteral("M 20 40 L 300 40 L 300 90");
    show(QStringLiteral("PathLayer { width: 400; height: 300; style: PathLayer.%1; commands: "
                        "'%2' }")
             .arg(QString::fromUtf8(c.style), commands));
    if (c.width == 0) {
      // The closing edge runs from (20, 40) to (300, 90). At x 280 it is at about y 86, so (280,
      // 60) lies inside; at x 100 it is at about y 54, so (100, 80) lies below it and must stay
      // white.
      const QRgb inside = pixel(280, 60);
      EXPECT_EQ(inside, over_white(c.colour));
      EXPECT_TRUE(white_at(100, 80)) << "outside the closing edge";
      continue;
    }
    // Centred on y 50.5, a 1 px stroke covers 50 to 51, a 1.5 px one 49.75 to 51.25 and a 2 px one
    // 49.5 to 51.5. Row 50 is therefore fully covered by each of them, while row 49 is touched by
    // the wider two alone.
    const QRgb on_line = pixel(150, 50);
    const QRgb expected = over_white(c.colour);
    EXPECT_NEAR(qRed(on_line), qRed(expected), 3);
    EXPECT_NEAR(qGreen(on_line), qGreen(expected), 3);
    EXPECT_NEAR(qBlue(on_line), qBlue(expected), 3);
    // Thicker strokes reach the pixel rows beside the centre line.
    EXPECT_EQ(!white_at(150, 49), c.width > 1);
    // Even the widest stroke ends at 49.5, so nothing may be painted here.
    EXPECT_TRUE(white_at(150, 47));
    EXPECT_TRUE(white_at(150, 80)) << "no fill";
  }
}

TEST_F(OverlayPathLayers, a_resized_window_keeps_the_path_in_window_pixels) {
  // The layer fills its parent, so it grows with the window, which is what could stretch the path.
  show(QStringLiteral("PathLayer { objectName: 'layer'; anchors.fill: parent; style: "
                      "PathLayer.Outline; commands: 'M 100 100.5 L 200 100.5' }"),
       1.0, 300, 200);
  EXPECT_FALSE(white_at(150, 100));
  resize(600, 400);
  EXPECT_FALSE(white_at(150, 100)) << "not stretched";
  // Scaled by two, the line would run from x 200 to 400 near y 201 and paint this point.
  EXPECT_TRUE(white_at(300, 200));
  // Just past the line's end at x 200, this point would be painted if the path were stretched in
  // width alone.
  EXPECT_TRUE(white_at(210, 100));
}

class OverlaySpotBoxes : public OverlayScene {};

// The boxes all bind hot_index to one property of the Repeater, so setting it once moves the
// highlight. The properties declared as required are filled by the Repeater for each row. The
// third rectangle has no size, for the zero box test.
constexpr char spot_scene[] = R"(
Repeater {
    id: spots
    objectName: "spots"
    property int hot: -1
    model: [Qt.rect(20, 20, 40, 30), Qt.rect(100, 20, 40, 30), Qt.rect(180, 20, 0, 0)]
    SlotRowBox {
        required property int index
        required property rect modelData
        objectName: "spot_" + index
        box: modelData
        row_index: index
        hot_index: spots.hot
    }
}
)";

TEST_F(OverlaySpotBoxes, the_hot_spot_box_is_strong_and_the_others_quiet) {
  show(QString::fromUtf8(spot_scene));
  const QColor quiet_fill(0x0F, 0x6B, 0x66, 0x14), quiet_border(0x0F, 0x6B, 0x66, 0x66);
  const QColor hot_fill(0x0F, 0x6B, 0x66, 0x38), hot_border(0x0F, 0x6B, 0x66, 0xCC);
  // Every spot holds an item called slot_box, so the search starts from the numbered spot; a
  // search from the root could not tell them apart. Returns the fill and the border colour.
  auto look = [&](int spot) {
    QQuickItem* box = find_item(item(QString("spot_%1").arg(spot).toUtf8().constData()),
                                QStringLiteral("slot_box"));
    return std::pair{color_of(box), border_color(box)};
  };
  // -1 and an index past the end leave every box quiet.
  for (int hot : {-1, 3, 7}) {
    SCOPED_TRACE(hot);
    set("spots", "hot", hot);
    for (int spot = 0; spot < 3; ++spot)
      EXPECT_EQ(look(spot), std::pair(quiet_fill, quiet_border)) << spot;
  }
  // Taken at the middle of spot 0 while the hot index is still 7, so no box is hot. It is the
  // reference for the hot box's darker fill below.
  const QRgb quiet_pixel = pixel(40, 35);
  set("spots", "hot", 1);
  EXPECT_EQ(look(1), std::pair(hot_fill, hot_border));
  EXPECT_EQ(look(0), std::pair(quiet_fill, quiet_border));
  EXPECT_EQ(color_of(find_item(item("spot_1"), QStringLiteral("slot_glow"))),
            QColor(0x0F, 0x6B, 0x66, 0x99));
  EXPECT_EQ(color_of(find_item(item("spot_0"), QStringLiteral("slot_glow"))),
            QColor(0x0F, 0x6B, 0x66, 0x33));
  // The hot one is drawn darker, and its glow reaches farther out than the quiet one's.
  EXPECT_LT(qRed(pixel(120, 35)), qRed(quiet_pixel));
  EXPECT_LT(qRed(pixel(120, 35)), qRed(pixel(40, 35)));
  // The drawn box starts at y 18, so y 15.5 is in the glow above it, 2.5 px out.
  EXPECT_LT(qRed(pixel(120, 15.5)), qRed(pixel(40, 15.5)));
  EXPECT_TRUE(white_at(40, 12)) << "the glow ends 4 px past the box";
  // The hot index moves: the old one falls back at once.
  set("spots", "hot", 0);
  EXPECT_EQ(look(1), std::pair(quiet_fill, quiet_border));
  EXPECT_EQ(look(0), std::pair(hot_fill, hot_border));
}

TEST_F(OverlaySpotBoxes, boxes_stand_two_out_and_a_zero_box_is_a_small_card) {
  // The hot index stays at its initial -1, so the sizes here are those of quiet boxes.
  show(QString::fromUtf8(spot_scene));
  EXPECT_EQ(scene_rect(find_item(item("spot_0"), QStringLiteral("slot_box"))),
            QRectF(18, 18, 44, 34));
  QQuickItem* small = find_item(item("spot_2"), QStringLiteral("slot_box"));
  // The 2 px margin on each side is all that is left of a zero box: 180 - 2 = 178, and 0 + 4 = 4
  // px square.
  EXPECT_EQ(scene_rect(small), QRectF(178, 18, 4, 4));
  EXPECT_EQ(small->property("radius").toDouble(), 3);
  // The first point is the middle of the small card, the second 1.5 px left of its edge at 178.
  EXPECT_FALSE(white_at(180, 20));
  EXPECT_FALSE(white_at(176.5, 20)) << "with its glow";
}

TEST_F(OverlaySpotBoxes, veils_and_highlights_by_their_rows) {
  show(
      QStringLiteral("GuideRowBox { box: Qt.rect(10, 10, 50, 20) }\n"
                     "HighlightRowBox { box: Qt.rect(100, 10, 0, 0) }"));
  QQuickItem* veil = item("guide_veil");
  // The veil takes its box as given, without the margin that the highlight adds.
  EXPECT_EQ(scene_rect(veil), QRectF(10, 10, 50, 20));
  EXPECT_EQ(color_of(veil), QColor(255, 255, 255, 0xB8));
  QQuickItem* highlight = item("highlight_box");
  // The margin is 3 px on each side, so the corner moves from (100, 10) to (97, 7).
  EXPECT_EQ(scene_rect(highlight), QRectF(97, 7, 6, 6)) << "a zero box still draws 6 × 6";
  EXPECT_EQ(color_of(highlight), QColor(0x0F, 0x6B, 0x66, 0x1F));
  EXPECT_EQ(border_color(highlight), QColor(0x0F, 0x6B, 0x66, 0x99));
  EXPECT_EQ(highlight->property("radius").toDouble(), 3);
}

class OverlayBadges : public OverlayScene {};

TEST_F(OverlayBadges, badges_are_centred_on_their_points_with_a_centred_mark) {
  // The first two badges are 4 px apart and overlap, the third sits on the window's left edge, and
  // the lone one shows an uncovered mark to compare with.
  show(
      QStringLiteral("WarningBadge { objectName: 'first'; point_x: 50; point_y: 40 }\n"
                     "WarningBadge { objectName: 'second'; point_x: 54; point_y: 40 }\n"
                     "WarningBadge { objectName: 'edge'; point_x: 0; point_y: 100 }\n"
                     "WarningBadge { objectName: 'lone'; point_x: 150; point_y: 40 }"));
  // Measured and not written as a number, so the expected centring follows whatever font metrics
  // are in use.
  const QSizeF mark = natural_size(10, QStringLiteral("!"), QFont::Bold);
  for (const char* name : {"first", "second", "edge", "lone"}) {
    SCOPED_TRACE(name);
    QQuickItem* disc = item(name);
    EXPECT_EQ(disc->size(), QSizeF(14, 14));
    EXPECT_EQ(disc->property("radius").toDouble(), 7);
    EXPECT_EQ(color_of(disc), QColor("#C50F1F"));
    QQuickItem* text = find_item(disc, QStringLiteral("warning_mark"));
    EXPECT_EQ(text->property("text").toString(), u"!");
    EXPECT_EQ(text->size(), mark);
    // The position is relative to the disc, so half of the space left over in its 14 px lies on
    // each side of the mark.
    EXPECT_EQ(text->position(), QPointF((14 - mark.width()) / 2, (14 - mark.height()) / 2));
    EXPECT_EQ(color_of(text), QColor(Qt::white));
  }
  // A 14 px disc centred on (50, 40) starts 7 px before it, at (43, 33).
  EXPECT_EQ(scene_rect(item("first")), QRectF(43, 33, 14, 14));
  EXPECT_EQ(scene_rect(item("edge")), QRectF(-7, 93, 14, 14)) << "cut in half by the edge";
  // The mark is painted white inside the disc; where a later badge overlaps an earlier one,
  // the later disc covers the earlier mark.
  double mark_x = -1;
  // Looks along one row of the lone badge for the first white point. The disc's own green is 0x0F,
  // so a green above 200 can come only from the mark. If nothing is found, mark_x stays -1 and the
  // assertion stops the test before it is used.
  for (double x = 146; x < 154 && mark_x < 0; x += 0.5)
    if (qGreen(pixel(x, 38)) > 200) mark_x = x;
  ASSERT_GE(mark_x, 0) << "no white mark in the lone badge";
  // The lone badge is 100 px right of the first, so mark_x - 100 is the same spot in the first
  // badge and 4 more is the same spot in the second.
  EXPECT_GT(qGreen(pixel(mark_x - 100 + 4, 38)), 200) << "the second badge's own mark";
  // The second disc spans x 47 to 61, which takes in the middle of the first disc at 50, so its
  // plain red must show here.
  EXPECT_EQ(pixel(mark_x - 100, 38), qRgb(0xC5, 0x0F, 0x1F)) << "the first mark is covered";
}

}  // namespace
