// The chart overlay window: its root at rest, which layers exist for which properties and in
// which order they are drawn, and the tip card's measuring and placing.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QRectF>

#include <cmath>

#include "overlay_fixture.h"

namespace overlay_tests {
namespace {

using pane_ui::OutlineRow;

// The tests share one pattern: they set root properties or row lists by name through the fixture,
// then count the instances of a numbered layer or read the geometry of a named item. Numbers 0 to
// 23 follow the drawing order. Number 22 has no layer object, because the tip card takes that
// place. The expected positions fit a window 400 by 300.
class ChartOverlayWindowTest : public OverlayFixture {};

TEST_F(ChartOverlayWindowTest, at_rest_no_layer_exists_and_the_window_is_clear) {
  for (int layer = 0; layer < 24; ++layer) {
    // Number 22 stands for the tip card, which exists even at rest and is checked through its
    // visible property below.
    if (layer == 22) continue;
    SCOPED_TRACE(layer);
    EXPECT_EQ(instances(layer), 0);
  }
  EXPECT_FALSE(find(QStringLiteral("tip_card"))->property("visible").toBool());
  EXPECT_EQ(get("title").toString(), QStringLiteral("Chart handles"));
  EXPECT_TRUE(get("nothing_selected").toBool());
  EXPECT_TRUE(get("tip_has_swatch").toBool());
  EXPECT_EQ(get("active_slot_index").toInt(), -1);
  EXPECT_EQ(real("label_font_size"), 12);
  const QImage shot = picture();
  // A step of 7 reads a small share of the pixels, yet any opaque patch at least 7 by 7 covers a
  // sample. The assertion ends the test at the first stained pixel instead of reporting each one.
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7)
      ASSERT_EQ(qAlpha(shot.pixel(x, y)), 0) << x << "," << y;
}

// The natural width of `text` as the overlay measures it (Segoe UI on the pinned faces).
double text_width(const QString& text, int pixel_size = 12, int weight = QFont::Normal) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(pixel_size);
  font.setWeight(QFont::Weight(weight));
  // The advance is rounded up to a whole pixel, so 40.2 becomes 41. Callers that compare it with
  // the markup's own measure allow a difference of 1.
  return std::ceil(QFontMetricsF(font).horizontalAdvance(text));
}

// The box is in the parent's coordinates, not the window's. A null item gives an empty rectangle,
// so a comparison fails instead of crashing.
QRectF box_of(const QQuickItem* item) {
  return item ? QRectF(item->x(), item->y(), item->width(), item->height()) : QRectF();
}

// Layer 2 is the frame and layer 0 the ghost. The ghost needs both a visible selection and a box
// with some width.
TEST_F(ChartOverlayWindowTest, the_selection_frame_shows_without_the_ghost_box_of_width_0) {
  set("selection_visible", true);
  set("selection_box", QRectF(20, 20, 100, 60));
  set("selection_ghost_box", QRectF(30, 30, 0, 40));
  EXPECT_EQ(instances(2), 1);
  // The ghost box is 40 high here, so its width alone keeps the layer away.
  EXPECT_EQ(instances(0), 0);
  set("selection_ghost_box", QRectF(30, 30, 10, 40));
  EXPECT_EQ(instances(0), 1);
  set("selection_visible", false);
  // The ghost box is still 10 wide at this point, so hiding the selection is enough to remove both
  // layers.
  EXPECT_EQ(instances(0), 0);
  EXPECT_EQ(instances(2), 0);
}

TEST_F(ChartOverlayWindowTest, each_layer_exists_exactly_while_its_property_asks_for_it) {
  struct Case {
    int layer;
    const char* property;
    QVariant on;
    QVariant off;
  };
  const QString path = QStringLiteral("M 10 10 L 90 90");
  // The layers absent from this table need two properties or follow row lists, and the
  // neighbouring tests cover them. A path or text layer is off when its string is empty. The
  // caption's single space shows that the text isn't trimmed before that check.
  const Case cases[] = {
      {1, "resize_visible", true, false},
      {5, "element_outline_path", path, ""},
      {6, "plot_frame_path", path, ""},
      {7, "target_visible", true, false},
      {8, "target_path", path, ""},
      {9, "guide_path", path, ""},
      {14, "feedback_visible", true, false},
      {15, "annotation_box_visible", true, false},
      {16, "annotation_guide_path", path, ""},
      {17, "annotation_path", path, ""},
      {18, "annotation_heads_path", path, ""},
      {19, "caption_text", " ", ""},
      {21, "badge_text", "3", ""},
      {23, "editor_visible", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    set(c.property, c.on);
    EXPECT_EQ(instances(c.layer), 1);
    // Besides its own layer, a property must bring up no other. This holds only if the case before
    // put its property back to the off value.
    for (int other = 0; other < 24; ++other) {
      if (other == c.layer || other == 22) continue;
      EXPECT_EQ(instances(other), 0) << other;
    }
    set(c.property, c.off);
    // Checks the removal and also proves that the next case starts from rest.
    EXPECT_EQ(instances(c.layer), 0);
  }
}

TEST_F(ChartOverlayWindowTest, repeated_layers_follow_their_rows_and_3_and_4_share_theirs) {
  // The returned model stays connected to the window, so the later remove and append calls change
  // the layers without setting the property again.
  auto* outlines = rows<OutlineRow>(
      "outline_rows", {{.height = 10, .width = 10, .x = 5, .y = 5},
                       {.commands = QStringLiteral("M 0 0 L 9 9"), .draws_path = true},
                       {.height = 4, .width = 4, .x = 50, .y = 50}});
  EXPECT_EQ(instances(3), 3);
  // Both layers make an instance for each row, whether it is a box or a path. Which of the two is
  // visible depends on draws_path, so three rows give three instances in each layer even though
  // only one row is a path.
  EXPECT_EQ(instances(4), 3);
  outlines->remove(2);
  EXPECT_EQ(instances(3), 2);
  EXPECT_EQ(instances(4), 2);
  outlines->append({.draws_path = true});
  EXPECT_EQ(instances(3), 3);
  EXPECT_EQ(instances(4), 3);

  struct Case {
    int layer;
    const char* property;
  };
  for (const Case c : {Case{10, "guide_rows"}, Case{11, "highlight_rows"}, Case{12, "warning_rows"},
                       Case{13, "slot_rows"}}) {
    SCOPED_TRACE(c.property);
    // A default row counts like any other: the layer follows the number of rows, not what they
    // hold.
    auto* boxes = rows<pane_ui::OverlayRect>(c.property, {{}, {.x = 4}});
    EXPECT_EQ(instances(c.layer), 2);
    // Assigning an empty list must take every instance away, as removing the rows one by one
    // would.
    boxes->assign({});
    EXPECT_EQ(instances(c.layer), 0);
  }
  rows<pane_ui::HandleRow>("handle_rows", {{}, {.kind = 3}, {.active = true}});
  // Plain, special-kind and active grips all live in the one layer, one instance per row.
  EXPECT_EQ(instances(20), 3);
}

TEST_F(ChartOverlayWindowTest,
       layers_are_drawn_in_their_order_with_the_tip_card_before_the_editor) {
  // Children in stacking order: every layer slot after the one before it, the tip card between
  // layer 21 and the label editor.
  const QList<QQuickItem*> children = root()->childItems();
  // Gives the index among the root's children, or -1 for a name that isn't there.
  auto position = [&](const QString& name) {
    for (int i = 0; i < children.size(); ++i)
      if (children[i]->objectName() == name) return i;
    return -1;
  };
  // Starting at -1 makes a missing layer fail as well: its position is -1, which isn't greater
  // than -1.
  int last = -1;
  for (int layer = 0; layer < 24; ++layer) {
    const QString name =
        layer == 22 ? QStringLiteral("tip_card") : QStringLiteral("layer_%1").arg(layer);
    SCOPED_TRACE(name.toStdString());
    const int at = position(name);
    // The positions must rise strictly but needn't be adjacent, so other children may stand
    // between two layers.
    EXPECT_GT(at, last);
    last = at;
  }
}

// The three rows of the tip card's soft shadow, found under its panel.
QList<QQuickItem*> tip_shadow_rows(QObject* panel) {
  QList<QQuickItem*> shadow;
  // The shadow rows carry no object name, and neither does the repeater that makes them, so the
  // repeater is left out by its class name. A further unnamed child of the panel would be counted
  // as a shadow row. The panel must not be null, which the caller asserts first.
  for (QQuickItem* child : qobject_cast<QQuickItem*>(panel)->childItems())
    if (child->objectName().isEmpty() &&
        child->metaObject()->className() != QByteArray("QQuickRepeater"))
      shadow.push_back(child);
  return shadow;
}

TEST_F(ChartOverlayWindowTest, the_tip_shadow_has_three_rows_shown_or_not) {
  QObject* panel = find(QStringLiteral("tip_panel"));
  ASSERT_NE(panel, nullptr);
  // The three rows exist and keep their geometry while the card is hidden too, so both states run
  // the same checks.
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    set("tip_visible", shown);
    set("tip_title", QStringLiteral("Series 1"));
    const QList<QQuickItem*> shadow = tip_shadow_rows(panel);
    ASSERT_EQ(shadow.size(), 3);
    // The width is read after the title is set, since the card's width follows its texts.
    const double w = real("tip_width");
    // Each row 2 px wider on every side than the one before, 4 px lower than the card.
    const QRectF expected[] = {{1, 5, w - 2, 42}, {-1, 3, w + 2, 46}, {-3, 1, w + 6, 50}};
    const double radii[] = {6, 7, 9};
    for (int i = 0; i < 3; ++i) {
      // Boxes are relative to the panel. All three share one centre: 5 + 42 / 2, 3 + 46 / 2 and 1
      // + 50 / 2 are each 26, which is 4 below the middle of the 44 px card.
      EXPECT_EQ(box_of(shadow[i]), expected[i]) << i;
      EXPECT_EQ(shadow[i]->property("radius").toDouble(), radii[i]) << i;
    }
  }
}

TEST_F(ChartOverlayWindowTest, the_tip_card_measures_its_texts) {
  set("tip_visible", true);
  set("tip_title", QStringLiteral("Revenue"));
  set("tip_label", QStringLiteral("Q3 2026 sales in Europe"));
  set("tip_value", QStringLiteral("1,250"));
  const double label = text_width(QStringLiteral("Q3 2026 sales in Europe"));
  // The value is drawn larger and bolder than the label, so it has to be measured with its own
  // size and weight.
  const double value = text_width(QStringLiteral("1,250"), 13, QFont::DemiBold);
  EXPECT_NEAR(real("tip_label_width"), label, 1);
  EXPECT_NEAR(real("tip_value_width"), value, 1);
  // The title is short here, so the lower line sets the width. A label of 130 and a value of 36
  // give 130 + 8 + 36 + 22 = 196.
  EXPECT_EQ(real("tip_width"), real("tip_label_width") + 8 + real("tip_value_width") + 22);
  // The value's left edge lies 10 px after the label's right edge.
  QQuickItem* label_text = qobject_cast<QQuickItem*>(find(QStringLiteral("tip_label")));
  QQuickItem* value_text = qobject_cast<QQuickItem*>(find(QStringLiteral("tip_value")));
  EXPECT_EQ(value_text->x() - (label_text->x() + label_text->width()), 10);
  EXPECT_EQ(value_text->y(), 22);

  // The swatch moves the title, not the width.
  QQuickItem* title = qobject_cast<QQuickItem*>(find(QStringLiteral("tip_title")));
  const double width = real("tip_width");
  // With the swatch the title starts 13 px further right than without it.
  EXPECT_EQ(title->x(), 23);
  set("tip_has_swatch", false);
  EXPECT_EQ(title->x(), 10);
  EXPECT_EQ(real("tip_width"), width);
  EXPECT_FALSE(find(QStringLiteral("tip_swatch"))->property("visible").toBool());

  // All three texts empty: 30 wide, an empty right text 0 wide at width - 10.
  set("tip_title", QString());
  set("tip_label", QString());
  set("tip_value", QString());
  // With nothing to measure, the fixed parts remain: 0 + 8 + 0 + 22 = 30.
  EXPECT_EQ(real("tip_width"), 30);
  EXPECT_EQ(value_text->width(), 0);
  EXPECT_EQ(value_text->x(), 20);
  set("tip_label", QStringLiteral("Share"));
  // The 8 px between label and value is counted even when the value is empty.
  EXPECT_EQ(real("tip_width"), real("tip_label_width") + 8 + 22);
}

TEST_F(ChartOverlayWindowTest, the_tip_card_is_placed_against_its_point) {
  set("tip_visible", true);
  set("tip_title", QStringLiteral("Series 2 in the East region"));
  const double w = real("tip_width");
  // A wide card is needed for the flipping case: its point lies at w / 2 + 300, and the card turns
  // to the left only if that plus 8 plus w passes 400.
  ASSERT_GT(w, 60);
  struct Case {
    const char* name;
    bool below;
    double x, y;
    double left, top;
  };
  // Beside its point the card starts 8 px to the right and is centred on it: 100 - 44 / 2 = 78.
  // With w at 160 the flipping case has its point at 380; 380 + 8 + 160 passes 400, so the card
  // goes to 380 - 160 - 8 = 212. Below its point it starts at y + 8 and is held only sideways,
  // which is why 295 gives 303.
  const Case cases[] = {
      {"beside, to the right", false, 100, 100, 108, 78},
      {"beside, 5 px from the right edge: to the left", false, 395, 100, 395 - w - 8, 78},
      {"beside, near the left edge after flipping", false, w / 2 + 300, 50, w / 2 + 292 - w, 28},
      {"beside, 10 px below the top: held at 0", false, 100, 10, 108, 0},
      {"beside, near the bottom: bottom on the edge", false, 100, 290, 108, 256},
      {"below, centred under the point", true, 200, 100, 200 - w / 2, 108},
      {"below, near the right edge: kept inside", true, 398, 100, 400 - w, 108},
      {"below, near the left edge: kept inside", true, 3, 100, 0, 108},
      {"below, near the bottom: runs past it", true, 200, 295, 200 - w / 2, 303},
  };
  QQuickItem* card = qobject_cast<QQuickItem*>(find(QStringLiteral("tip_card")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("tip_below", c.below);
    set("tip_x", c.x);
    set("tip_y", c.y);
    EXPECT_DOUBLE_EQ(card->x(), c.left);
    EXPECT_DOUBLE_EQ(card->y(), c.top);
    EXPECT_EQ(card->height(), 44);
  }
  // A point the program could not place keeps the card inside the window.
  set("tip_below", true);
  set("tip_x", qQNaN());
  // NaN ends at the far limit of the horizontal range, with the card's right edge on the window's.
  EXPECT_EQ(card->x(), 400 - w);
  set("tip_below", false);
  set("tip_y", qQNaN());
  // The vertical position does the same: 300 - 44 = 256.
  EXPECT_EQ(card->y(), 256);
}

// With the toolbar shown over the window, a card that would lie under it goes below it (or above
// it where below leaves the window); one clear of it stays against its point.
TEST_F(ChartOverlayWindowTest, the_tip_card_keeps_out_of_the_toolbar) {
  set("tip_visible", true);
  set("tip_title", QStringLiteral("Series 2"));
  const double w = real("tip_width");
  // A card beside x 100 starts at 108, so it must be wider than 52 to reach the toolbar's left
  // edge at 160.
  ASSERT_GT(w, 60);
  // A card beside x 10 starts at 18, so at less than 140 wide it ends before 160 and stays clear
  // of the toolbar.
  ASSERT_LT(w, 140);
  const QRectF toolbar(160, 20, 200, 36);
  set("toolbar_box", toolbar);
  set("toolbar_visible", true);
  struct Case {
    const char* name;
    bool below;
    double x, y;
    double top;
  };
  // The toolbar covers y 20 to 56, and a card moved below it starts 4 px lower, at 60. A point at
  // y 60 would put the card at 38 to 82, which overlaps; a point at 200 puts it at 178, which
  // doesn't.
  const Case cases[] = {
      {"beside, a point just under the toolbar: below the toolbar", false, 100, 60, 60},
      {"beside, a point on the toolbar: below the toolbar", false, 100, 30, 60},
      {"beside, left of the toolbar and clear of it: at the point", false, 10, 40, 18},
      {"beside, far below the toolbar: at the point", false, 100, 200, 178},
      {"below, a point over the toolbar: below the toolbar", true, 150, 15, 60},
  };
  QQuickItem* card = qobject_cast<QQuickItem*>(find(QStringLiteral("tip_card")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set("tip_below", c.below);
    set("tip_x", c.x);
    set("tip_y", c.y);
    EXPECT_DOUBLE_EQ(card->y(), c.top);
    const QRectF drawn(card->x(), card->y(), card->width(), card->height());
    // Whatever the case, the card and the toolbar must not overlap.
    EXPECT_FALSE(drawn.intersects(toolbar));
  }
  // A toolbar at the window's bottom sends the card above it.
  set("toolbar_box", QRectF(160, 250, 200, 36));
  set("tip_below", false);
  set("tip_x", 100);
  set("tip_y", 270);
  // Its own place would be 248 to 292, across the toolbar's 250 to 286. Below would mean 290 to
  // 334, past the window's 300, so the card ends 4 px above the toolbar, at 202.
  EXPECT_DOUBLE_EQ(card->y(), 250 - 4 - 44);
  // Hidden, the toolbar moves nothing.
  set("toolbar_visible", false);
  EXPECT_DOUBLE_EQ(card->y(), 248);
}

// Each layer's part follows the root's properties and its row's fields, and a row changed in place
// keeps its instance.
TEST_F(ChartOverlayWindowTest, layer_parts_follow_their_rows_and_the_root) {
  auto* handles = rows<pane_ui::HandleRow>(
      "handle_rows",
      {{.kind = 1, .x = 40, .y = 50}, {.active = true, .kind = 0, .x = 90, .y = 60}});
  set("nothing_selected", false);
  // While something is selected or dragged the plain grip is hidden, and the active one stays.
  EXPECT_FALSE(layer_row(20, 0)->property("shown").toBool());
  EXPECT_TRUE(layer_row(20, 1)->property("shown").toBool());
  EXPECT_EQ(layer_row(20, 1)->property("point_x").toDouble(), 90);
  set("nothing_selected", true);
  EXPECT_TRUE(layer_row(20, 0)->property("shown").toBool());
  // The item is kept to compare later: replacing the row must update this same instance, not build
  // a new one.
  QQuickItem* second = layer_row(20, 1);
  handles->set_row(1, {.active = true, .kind = 0, .x = 95, .y = 60});
  EXPECT_EQ(layer_row(20, 1), second);
  EXPECT_EQ(second->property("point_x").toDouble(), 95);

  rows<OutlineRow>("outline_rows",
                   {{.height = 10, .width = 20, .x = 5, .y = 6},
                    {.commands = QStringLiteral("M 0 0 L 9 9"), .draws_path = true, .width = 9}});
  EXPECT_TRUE(layer_row(3, 0)->isVisible());
  // Each row is visible in just one of the twin layers. The path row has a width of 9, so
  // draws_path decides this and not an empty box.
  EXPECT_FALSE(layer_row(4, 0)->isVisible());
  EXPECT_FALSE(layer_row(3, 1)->isVisible());
  EXPECT_TRUE(layer_row(4, 1)->isVisible());
  EXPECT_EQ(layer_row(3, 0)->property("box").toRectF().width(), 20);
  EXPECT_EQ(layer_row(4, 1)->property("commands").toString(), QStringLiteral("M 0 0 L 9 9"));

  rows<pane_ui::OverlayRect>("slot_rows", {{.width = 8, .x = 1}, {.width = 8, .x = 20}});
  EXPECT_FALSE(layer_row(13, 0)->property("hot").toBool());
  set("active_slot_index", 1);
  EXPECT_FALSE(layer_row(13, 0)->property("hot").toBool());
  EXPECT_TRUE(layer_row(13, 1)->property("hot").toBool());
  set("active_slot_index", 2);
  // An index past the last row marks no slot, just as the resting -1 does.
  EXPECT_FALSE(layer_row(13, 1)->property("hot").toBool());

  set("selection_visible", true);
  set("selection_box", QRectF(10, 20, 30, 40));
  QQuickItem* frame = layer_item(2);
  EXPECT_EQ(frame->property("frame_width").toDouble(), 30);
  EXPECT_EQ(frame->property("frame_color").value<QColor>(), QColor(0x2F, 0xA5, 0x97));
  set("selection_accent", true);
  // The accent recolours the existing frame instead of creating it again.
  EXPECT_EQ(layer_item(2), frame);
  EXPECT_EQ(frame->property("frame_color").value<QColor>(), QColor(0x0F, 0x6B, 0x66));

  set("editor_visible", true);
  set("editor_text", QStringLiteral("Sales"));
  set("label_font_size", 18);
  EXPECT_EQ(layer_item(23)->property("text").toString(), QStringLiteral("Sales"));
  EXPECT_EQ(layer_item(23)->property("font_size").toDouble(), 18);

  // The path layers span the window, so path data is read in window pixels.
  set("guide_path", QStringLiteral("M 0 0 L 10 10"));
  EXPECT_EQ(layer_item(9)->width(), width);
  EXPECT_EQ(layer_item(9)->height(), height);
}

}  // namespace
}  // namespace overlay_tests
