// The overlay's drag grips and element outline rows: sizes by kind and turn, the hot grip's
// growth and fill transitions, which grips show, and the outline rows' box and path looks.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "overlay_scene.h"

namespace {

using overlay_tests::OverlayScene;

class OverlayGrips : public OverlayScene {
 protected:
  void show_marker(int kind, bool flip, bool active, bool nothing_selected = true) {
    show(QStringLiteral("HandleMarker { objectName: 'marker'; point_x: 100; point_y: 80; kind: %1; "
                        "flip: %2; active: %3; nothing_selected: %4 }")
             .arg(kind)
             .arg(flip ? "true" : "false", active ? "true" : "false",
                  nothing_selected ? "true" : "false"));
    advance(200);  // past the first sizes' transition
  }
  QSizeF body_size() const {
    QQuickItem* body = item("body");
    return {body->width(), body->height()};
  }
};

TEST_F(OverlayGrips, grip_sizes_follow_kind_turn_and_hot_state) {
  struct Case {
    int kind;
    bool flip;
    bool active;
    QSizeF body;
    QSizeF grip_line;  // empty: no grip line
    bool dot;
    double border;
  };
  const Case cases[] = {
      {0, false, false, {12, 12}, {}, false, 2},
      {0, true, true, {15.6, 15.6}, {}, true, 2},
      {1, false, false, {9, 20}, {}, false, 2},  // kinds 1 and 2 stand upright unless turned
      {1, true, false, {20, 9}, {}, false, 2},
      {2, false, true, {7 * 1.3, 18 * 1.3}, {}, false, 2},
      {3, false, false, {24, 10}, {14, 1.5}, false, 2},  // kind 3 lies flat unless turned
      {3, true, false, {10, 24}, {1.5, 14}, false, 2},
      {3, false, true, {31.2, 13}, {21.2, 1.5}, false, 2},
      {4, true, false, {13, 13}, {}, false, 2},  // kind 4 never turns
      {5, false, false, {16, 6}, {}, false, 1.5},
      {5, true, true, {6 * 1.3, 16 * 1.3}, {}, false, 1.5},
      {9, false, false, {10, 24}, {}, false, 2},  // unknown: kind 3's sizes, no line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << c.kind << " flip " << c.flip << " active " << c.active);
    show_marker(c.kind, c.flip, c.active);
    EXPECT_NEAR(body_size().width(), c.body.width(), 1e-4);
    EXPECT_NEAR(body_size().height(), c.body.height(), 1e-4);
    // Centred on the row's point whatever its size, the halo 1.5 px outside the body.
    const QRectF body = scene_rect(item("body"));
    EXPECT_NEAR(body.center().x(), 100, 1e-4);
    EXPECT_NEAR(body.center().y(), 80, 1e-4);
    EXPECT_EQ(scene_rect(item("halo")), body.adjusted(-1.5, -1.5, 1.5, 1.5));
    EXPECT_EQ(color_of(item("halo")), QColor(0, 0, 0, 0x30));
    EXPECT_EQ(border_width(item("body")), c.border);
    EXPECT_EQ(border_color(item("body")), QColor("#0F6B66"));
    EXPECT_EQ(color_of(item("body")), c.active ? QColor("#0F6B66") : QColor("#FFFFFF"));
    EXPECT_EQ(has_item("grip_line"), !c.grip_line.isEmpty());
    if (!c.grip_line.isEmpty()) {
      const QRectF line = scene_rect(item("grip_line"));
      EXPECT_NEAR(line.width(), c.grip_line.width(), 1e-4);
      EXPECT_NEAR(line.height(), c.grip_line.height(), 1e-4);
      EXPECT_NEAR(line.center().x(), 100, 1e-4);
      EXPECT_NEAR(line.center().y(), 80, 1e-4);
      EXPECT_EQ(color_of(item("grip_line")), c.active ? QColor("#FFFFFF") : QColor("#0F6B66"));
    }
    EXPECT_EQ(has_item("centre_dot"), c.dot);
    if (c.dot) {
      EXPECT_EQ(scene_rect(item("centre_dot")), QRectF(98, 78, 4, 4));
    }
  }
}

TEST_F(OverlayGrips, a_grip_turning_hot_grows_eased_and_fades_its_fill_linearly) {
  show_marker(0, false, false);
  ASSERT_EQ(body_size(), QSizeF(12, 12));
  set("marker", "active", true);
  // The dot shows at once; size and fill move over 120 ms.
  EXPECT_TRUE(has_item("centre_dot"));
  advance(60);
  const double width = body_size().width();
  const QColor fill = color_of(item("body"));
  // Ease-out runs ahead of a linear change: past half way at half the time.
  EXPECT_GT(width, 12 + 0.5 * 3.6);
  EXPECT_LT(width, 15.6);
  EXPECT_EQ(body_size().height(), width) << "a circle grows as one";
  EXPECT_GT(fill.red(), 0x0F);
  EXPECT_LT(fill.red(), 0xFF);
  EXPECT_NEAR(fill.redF(), (1.0 + 0x0F / 255.0) / 2, 0.12) << "linear: about half way";
  advance(100);
  EXPECT_NEAR(body_size().width(), 15.6, 1e-4);
  EXPECT_EQ(color_of(item("body")), QColor("#0F6B66"));
  // The halo follows the animated size at once.
  EXPECT_NEAR(item("halo")->width(), 18.6, 1e-4);

  // Back: the dot goes at once, the circle shrinks over the same time.
  set("marker", "active", false);
  EXPECT_FALSE(has_item("centre_dot"));
  advance(60);
  EXPECT_GT(body_size().width(), 12);
  advance(100);
  EXPECT_NEAR(body_size().width(), 12, 1e-4);
  EXPECT_EQ(color_of(item("body")), QColor("#FFFFFF"));
}

TEST_F(OverlayGrips, while_an_element_is_selected_only_the_hot_grip_is_drawn) {
  show_marker(1, false, false, /*nothing_selected=*/false);
  EXPECT_FALSE(item("marker")->isVisible());
  for (double y = 60; y < 100; y += 1)
    ASSERT_TRUE(white_at(100, y)) << "nothing of it is drawn, halo included: " << y;
  set("marker", "active", true);
  EXPECT_TRUE(item("marker")->isVisible());
  EXPECT_FALSE(white_at(100, 80 - 11)) << "its ring, at once";
  // Visibility has no transition: off at once.
  set("marker", "active", false);
  EXPECT_FALSE(item("marker")->isVisible());
  set("marker", "nothing_selected", true);
  EXPECT_TRUE(item("marker")->isVisible());
}

TEST_F(OverlayGrips, a_hot_long_grip_reaches_past_its_frame_and_is_drawn_whole) {
  show_marker(3, false, true);
  // 31.2 wide in a 26 × 26 frame: both ends are painted teal.
  EXPECT_FALSE(white_at(100 - 14.5, 80));
  EXPECT_FALSE(white_at(100 + 14.5, 80));
  EXPECT_TRUE(white_at(100 - 17.5, 80));
}

class OverlayOutlineRows : public OverlayScene {};

constexpr char outline_scene[] = R"(
OutlineBoxRow { objectName: "box_row"; box: Qt.rect(40, 30, 100, 40) }
OutlinePathRow { objectName: "path_row"; box: Qt.rect(40, 30, 100, 40) }
)";

TEST_F(OverlayOutlineRows, box_marks_grow_and_strengthen_when_selected) {
  show(QString::fromUtf8(outline_scene));
  struct Case {
    bool emphasized;
    bool unfilled;
    QRectF box;
    double border;
    QColor border_color;
    QColor fill;
    bool inner_ring;
  };
  const Case cases[] = {
      {false,
       false,
       {39, 29, 102, 42},
       1.5,
       QColor(0x0F, 0x6B, 0x66, 0xCC),
       Qt::transparent,
       false},
      {false, true, {39, 29, 102, 42}, 1.5, QColor(0x0F, 0x6B, 0x66, 0xCC), Qt::transparent, false},
      {true, false, {38, 28, 104, 44}, 2, QColor("#0F6B66"), QColor(0x0F, 0x6B, 0x66, 0x14), true},
      {true, true, {38, 28, 104, 44}, 2, QColor("#0F6B66"), Qt::transparent, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "emphasized " << c.emphasized << " unfilled " << c.unfilled);
    item("box_row")->setProperty("emphasized", c.emphasized);
    item("box_row")->setProperty("unfilled", c.unfilled);
    frame();
    QQuickItem* box = item("outline_box");
    EXPECT_TRUE(drawn(item("box_row")));
    EXPECT_EQ(scene_rect(box), c.box);
    EXPECT_EQ(box->property("radius").toDouble(), 2);
    EXPECT_EQ(border_width(box), c.border);
    EXPECT_EQ(border_color(box), c.border_color);
    EXPECT_EQ(color_of(box).alpha(), c.fill.alpha());
    if (c.fill.alpha() != 0) {
      EXPECT_EQ(color_of(box), c.fill);
    }
    EXPECT_EQ(has_item("outline_inner_ring"), c.inner_ring);
    if (c.inner_ring) {
      QQuickItem* ring = item("outline_inner_ring");
      EXPECT_EQ(scene_rect(ring), c.box.adjusted(2, 2, -2, -2));
      EXPECT_EQ(border_color(ring), QColor(255, 255, 255, 0xCC));
      EXPECT_EQ(border_width(ring), 1);
    }
  }
}

TEST_F(OverlayOutlineRows, each_row_draws_only_in_its_own_kind_and_empty_boxes_not_at_all) {
  show(QString::fromUtf8(outline_scene));
  struct Case {
    bool draws_path;
    double width, height;
    bool box_drawn;
    bool path_drawn;
  };
  const Case cases[] = {
      {false, 100, 40, true, false}, {true, 100, 40, false, true},
      {false, 0, 0, false, false},   {false, 0, 40, true, false},  // a line-like box still draws
      {true, 0, 0, false, true},  // path rows do not test their size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "path " << c.draws_path << " " << c.width << " x " << c.height);
    for (const char* row : {"box_row", "path_row"}) {
      item(row)->setProperty("draws_path", c.draws_path);
      item(row)->setProperty("box", QRectF(40, 30, c.width, c.height));
    }
    frame();
    EXPECT_EQ(item("box_row")->isVisible(), c.box_drawn);
    EXPECT_EQ(item("path_row")->isVisible(), c.path_drawn);
  }
}

// The path row fitted onto its box: an element 100 × 40 at (40, 30) whose outline is a
// rectangle. Unselected (2 px) the stroke's centre line is stretched to 106 × 46, selected (3 px)
// to 105 × 45, wherever the path's own points lie.
TEST_F(OverlayOutlineRows, path_marks_are_stretched_onto_their_box_less_half_the_stroke) {
  const QString rect_at_element = QStringLiteral("M 40 30 L 140 30 L 140 70 L 40 70 Z");
  const QString rect_elsewhere = QStringLiteral("m 0 0 h 10 v 4 h -10 z");
  struct Case {
    bool emphasized;
    double centre_left;  // the stroke centre line's left edge
    double stroke;
  };
  for (const Case& c : {Case{false, 37, 2}, Case{true, 37.5, 3}}) {
    SCOPED_TRACE(c.emphasized);
    QImage pictures[2];
    int k = 0;
    for (const QString& commands : {rect_at_element, rect_elsewhere}) {
      show(QStringLiteral("OutlinePathRow { box: Qt.rect(40, 30, 100, 40); "
                          "draws_path: true; emphasized: %1; commands: '%2' }")
               .arg(c.emphasized ? "true" : "false", commands));
      pictures[k++] = QImage(reinterpret_cast<const uchar*>(surface.pixels.data()),
                             int(surface.width), int(surface.height), QImage::Format_ARGB32)
                          .copy();
      // The left stroke is painted around its centre line, nothing outside or inside it.
      EXPECT_FALSE(white_at(c.centre_left, 50));
      EXPECT_TRUE(white_at(c.centre_left - c.stroke / 2 - 1, 50));
      EXPECT_TRUE(white_at(c.centre_left + c.stroke / 2 + 1, 50));
      // The right stroke at the mirrored place: the centre line spans 106 or 105.
      const double right = 40 + 100 + (40 - c.centre_left);
      EXPECT_FALSE(white_at(right - 0.01, 50));
      EXPECT_TRUE(white_at(right + c.stroke / 2 + 1, 50));
      EXPECT_TRUE(white_at(90, 50)) << "no fill";
    }
    // The path's absolute coordinates do not matter: the same outline, up to rounding.
    int largest = 0;
    for (int y = 0; y < pictures[0].height(); ++y)
      for (int x = 0; x < pictures[0].width(); ++x) {
        const QRgb a = pictures[0].pixel(x, y), b = pictures[1].pixel(x, y);
        largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                            std::abs(qBlue(a) - qBlue(b))});
      }
    EXPECT_LE(largest, 8);
  }
}

TEST_F(OverlayOutlineRows, a_path_row_with_no_commands_draws_nothing) {
  show(
      QStringLiteral("OutlinePathRow { box: Qt.rect(40, 30, 100, 40); "
                     "draws_path: true; commands: '' }"));
  for (double x = 30; x < 150; x += 1)
    ASSERT_TRUE(white_at(x, 30)) << x;
}

}  // namespace
