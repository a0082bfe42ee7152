// The look preview beside the Colors & Styles tab: the card's place and size, the slide's column
// grid, corner radius, shadows, text lines and tints, the one colour mix, the notice and the
// backdrop; a look change only rebinds.
#include <QQmlContext>

#include <cmath>
#include <vector>

#include "library_fixture.h"

namespace library_test {
namespace {

using pane_ui::PreviewLook;

// Plain black on white makes mixed colours easy to work out by hand, and the three accents differ
// so that a mix-up between them shows.
PreviewLook black_on_white(double corner = 12, int shadow = 0, bool filled = false) {
  return PreviewLook{.background = QColor(255, 255, 255),
                     .accent_1 = QColor(15, 107, 102),
                     .corner_radius = corner,
                     .accent_2 = QColor(240, 110, 90),
                     .shadow = shadow,
                     .accent_3 = QColor(90, 90, 200),
                     .text_color = QColor(0, 0, 0),
                     .filled_panels = filled};
}

class StylesPreview : public LibraryFixture {
 protected:
  // The look is set before the tab is switched, so the preview already has it in the first frame
  // that is drawn.
  void show(int width, int height, PreviewLook look = black_on_white()) {
    open(width, height);
    library().set_current_look(look);
    library().set_current_tab(1);
    frame();
  }
  QQuickItem* card() const { return instance("preview"); }
  QQuickItem* slide() const { return part("slide", card()); }
  // The items under `under` whose name is `name`, by x then y.
  std::vector<QQuickItem*> all(const char* name, QQuickItem* under) const {
    std::vector<QQuickItem*> found;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->objectName() == QLatin1String(name)) found.push_back(item);
      for (QQuickItem* child : item->childItems())
        walk(child);
    };
    walk(under);
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
      return std::pair(a->x(), a->y()) < std::pair(b->x(), b->y());
    });
    return found;
  }
  // A card's shadow layers, innermost first.
  std::vector<QQuickItem*> layers(QQuickItem* of) const {
    std::vector<QQuickItem*> found;
    // An item without the property gives an invalid QVariant, so a layer is recognised by having a
    // spread at all, whatever its value. The two card lists below tell their cards apart in the
    // same way.
    for (QQuickItem* child : of->childItems())
      if (child->property("spread").isValid()) found.push_back(child);
    return found;
  }
  std::vector<QQuickItem*> name_cards() const {
    std::vector<QQuickItem*> cards;
    for (QQuickItem* child : slide()->childItems())
      if (child->property("card_shadow").isValid()) cards.push_back(child);
    return cards;
  }
  std::vector<QQuickItem*> figure_cards() const {
    std::vector<QQuickItem*> cards;
    for (QQuickItem* child : slide()->childItems())
      if (child->property("figure").isValid()) cards.push_back(child);
    return cards;
  }
};

TEST_F(StylesPreview, a_1284_wide_window_draws_the_slide_at_one_pixel_a_point) {
  // The card is the window's width less 564, so 1284 gives 720. The slide is laid out on a width
  // of 720 points, so sizes in points can be read here directly as pixels; 405 keeps it at 16 to
  // 9.
  show(1284, 700);
  ASSERT_NE(card(), nullptr);
  EXPECT_EQ(rect(card(), part("right_area")).topLeft(), QPointF(32, 20));
  EXPECT_EQ(card()->width(), 720);
  EXPECT_EQ(rect(slide()).size(), QSizeF(720, 405));
  QQuickItem* title = part("slide_title", slide());
  EXPECT_EQ(rect(title, slide()).topLeft(), QPointF(40, 30));
  EXPECT_EQ(title->width(),
            std::ceil(text_width(QStringLiteral("Three priorities for next year"), 26, 600)));
  const std::vector<QQuickItem*> names = name_cards();
  const std::vector<QQuickItem*> figures = figure_cards();
  ASSERT_EQ(names.size(), 3u);
  ASSERT_EQ(figures.size(), 3u);
  // The 116 is two margins of 40 and two gaps of 18. Each column is 604 / 3 = 201.33 wide, so the
  // second starts at 40 + 201.33 + 18 = 259.33.
  const double column = (720 - 116) / 3.0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(names[i]->x(), 40 + i * (column + 18), 1e-9);
    EXPECT_EQ(names[i]->y(), 100);
    EXPECT_NEAR(figures[i]->x(), names[i]->x(), 1e-9);
    EXPECT_EQ(figures[i]->y(), 272);
    EXPECT_NEAR(names[i]->width(), column, 1e-9);
  }
  EXPECT_NEAR(names[1]->x(), 259.33, 0.01);
  EXPECT_NEAR(names[2]->x(), 478.67, 0.01);
  // Outlines: the figure card on the background with a 20% outline, its line 118.53 long.
  QQuickItem* panel = part("panel", figures[0]);
  EXPECT_EQ(read(panel, "color").value<QColor>(), QColor(255, 255, 255));
  EXPECT_EQ(read(panel, "border.width").toDouble(), 1);
  // A fifth of black over white: 255 * 0.8 = 204.
  EXPECT_EQ(read(panel, "border.color").value<QColor>(), QColor(204, 204, 204));
  QQuickItem* line = part("figure_line", figures[0]);
  EXPECT_EQ(rect(line, figures[0]).topLeft(), QPointF(16, 66));
  // The inner width is 201.33 - 32 = 169.33, and the line takes 0.7 of it.
  EXPECT_NEAR(line->width(), 118.53, 0.01);
  EXPECT_EQ(line->height(), 4);
  EXPECT_EQ(read(line, "color").value<QColor>(), QColor(115, 115, 115));
  EXPECT_EQ(read(part("figure", figures[0]), "color").value<QColor>(), QColor(15, 107, 102));
  // The first name card stands out with the accent at 0.12 of its opacity; the others outlined.
  const QColor tint = read(part("panel", names[0]), "color").value<QColor>();
  // 0.12 * 255 = 30.6, rounded to 31. The tint is the accent itself with a lower alpha, not a
  // mixed opaque colour, so its red, green and blue have to equal the accent's.
  EXPECT_EQ(tint.alpha(), 31);
  EXPECT_EQ(tint.rgb() & 0xFFFFFF, QColor(15, 107, 102).rgb() & 0xFFFFFF);
  EXPECT_EQ(read(part("panel", names[1]), "border.width").toDouble(), 1);
  // Name card lines at 92, 106 and 120 pt, the third 60% long.
  std::vector<QQuickItem*> lines;
  for (QQuickItem* child : names[0]->childItems())
    if (child->property("line_y").isValid()) lines.push_back(child);
  ASSERT_EQ(lines.size(), 3u);
  // Ordered by place, so that the index below means first, second and third line from the top
  // whatever the order of the children.
  std::sort(lines.begin(), lines.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
  EXPECT_EQ(lines[0]->y(), 92);
  EXPECT_EQ(lines[1]->y(), 106);
  EXPECT_EQ(lines[2]->y(), 120);
  EXPECT_NEAR(lines[2]->width(), 0.6 * (column - 32), 1e-9);
}

TEST_F(StylesPreview, corners_scale_with_the_slide_and_stop_at_24) {
  // The card is 360 wide in a 924-wide window.
  show(924, 700, black_on_white(12));
  EXPECT_EQ(card()->width(), 360);
  // The slide is drawn at 360 / 720 = 0.5, so a radius of 12 becomes 6.
  EXPECT_EQ(read(part("panel", name_cards()[0]), "radius").toDouble(), 6);
  library().set_current_look(black_on_white(60));
  frame();
  // 60 * 0.5 = 30 is held to 24. The limit is on drawn pixels, after scaling, so at full size the
  // radius is 24 again and not 48.
  EXPECT_EQ(read(part("panel", name_cards()[0]), "radius").toDouble(), 24);
  resize(1284, 700);
  EXPECT_EQ(read(part("panel", name_cards()[0]), "radius").toDouble(), 24);
}

TEST_F(StylesPreview, shadows_follow_the_look_and_the_slide_keeps_its_three) {
  show(1284, 700, black_on_white(8, 0));
  std::vector<QQuickItem*> slide_layers = layers(part("library_preview", card()));
  // These belong to the slide itself and are there although the look's shadow is 0, which leaves
  // the cards without any.
  EXPECT_EQ(slide_layers.size(), 3u);
  for (QQuickItem* c : name_cards())
    EXPECT_TRUE(layers(c).empty());
  for (QQuickItem* c : figure_cards())
    EXPECT_TRUE(layers(c).empty());

  library().set_current_look(black_on_white(8, 4));
  frame();
  std::vector<QQuickItem*> figure_layers = layers(figure_cards()[0]);
  ASSERT_EQ(figure_layers.size(), 4u);
  std::sort(figure_layers.begin(), figure_layers.end(), [](auto* a, auto* b) {
    return a->property("spread").toDouble() < b->property("spread").toDouble();
  });
  EXPECT_EQ(figure_layers[0]->property("spread").toDouble(), 4);
  EXPECT_EQ(figure_layers[3]->property("spread").toDouble(), 16);
  // The outermost layer's spread of 16 is split between the two sides: it starts 8 to the left and
  // is 16 wider than the card, 201.33 + 16 = 217.33.
  EXPECT_EQ(figure_layers[3]->position(), QPointF(-8, 12));
  EXPECT_NEAR(figure_layers[3]->width(), (720 - 116) / 3.0 + 16, 1e-9);
  EXPECT_EQ(figure_layers[3]->height(), 100);
  EXPECT_EQ(read(figure_layers[3], "radius").toDouble(), 16);
  // With outlines only the first name card casts one.
  EXPECT_EQ(layers(name_cards()[0]).size(), 4u);
  EXPECT_TRUE(layers(name_cards()[1]).empty());
  library().set_current_look(black_on_white(8, 4, true));
  frame();
  // Filled panels give the other name cards a surface too, so they cast the shadow that outlines
  // alone did not.
  EXPECT_EQ(layers(name_cards()[1]).size(), 4u);
  EXPECT_EQ(read(part("panel", figure_cards()[0]), "border.width").toDouble(), 0);
  // Filled cards lose their outline and take a mix of 5% text colour into the background: 255 *
  // 0.95 = 242.25, which gives 242.
  EXPECT_EQ(read(part("panel", figure_cards()[0]), "color").value<QColor>(), QColor(242, 242, 242));
}

TEST_F(StylesPreview, a_look_change_recreates_no_card) {
  show(1284, 700);
  const std::vector<QQuickItem*> before = name_cards();
  const std::vector<QQuickItem*> figures_before = figure_cards();
  library().set_current_look(black_on_white(20, 2, true));
  frame();
  // Compares the item addresses in order, so a card that was destroyed and built again would be
  // noticed even if it looked the same.
  EXPECT_EQ(name_cards(), before);
  EXPECT_EQ(figure_cards(), figures_before);
}

TEST_F(StylesPreview, a_1000_wide_window_and_its_backdrop) {
  show(1000, 700);
  EXPECT_EQ(card()->width(), 436);
  // The width is 1000 - 564 = 436, and 436 * 9 / 16 = 245.25: the height is not rounded to whole
  // pixels.
  EXPECT_EQ(slide()->height(), 245.25);
  QQuickItem* backdrop = instance("styles_side");
  EXPECT_EQ(rect(backdrop, part("right_area")), QRectF(0, 0, 500, 604));
  EXPECT_EQ(read(backdrop, "color").value<QColor>(), QColor("#F3F3F3"));
  ASSERT_EQ(backdrop->childItems().size(), 1);
  EXPECT_EQ(backdrop->childItems()[0]->size(), QSizeF(1, 604));
}

TEST_F(StylesPreview, the_notice_takes_the_tab_s_place) {
  show(1080, 700);
  library().set_template_notice(QStringLiteral("<b>This template</b> has no theme colours."));
  frame();
  // The notice and the tab's content exclude each other: with a notice set, the styles instance
  // does not exist at all.
  EXPECT_EQ(instance("styles"), nullptr);
  QQuickItem* notice = instance("notice");
  ASSERT_NE(notice, nullptr);
  // The height is taken from the notice itself because it depends on how the text wraps; only the
  // place and the width are fixed here.
  EXPECT_EQ(rect(notice, part("left_column")), QRectF(16, 16, 468, notice->height()));
  EXPECT_EQ(read(notice, "textFormat").toInt(), 0);  // plain text
  EXPECT_EQ(read(notice, "text").toString(),
            QStringLiteral("<b>This template</b> has no theme colours."));
}

TEST(StylesColourMix, halves_round_down_and_alphas_lean) {
  struct Case {
    QColor a, b;
    double weight;
    QColor mixed;
  };
  // The weight is the first colour's share: 0.55 of black and 0.45 of white is 114.75, which gives
  // 115. A weight of 7 is held to 1 and returns the first colour unchanged.
  for (const Case& c :
       std::vector<Case>{{QColor(0, 0, 0), QColor(255, 255, 255), 0.55, QColor(115, 115, 115)},
                         {QColor(0, 0, 0), QColor(255, 255, 255), 0.05, QColor(242, 242, 242)},
                         {QColor(0, 0, 0), QColor(255, 255, 255), 0.2, QColor(204, 204, 204)},
                         // 1 and 2 at one half: 1.5 goes down.
                         {QColor(1, 1, 1), QColor(2, 2, 2), 0.5, QColor(1, 1, 1)},
                         {QColor(0, 0, 0), QColor(255, 255, 255), 7, QColor(0, 0, 0)},
                         {QColor(0, 0, 0, 0), QColor(0, 0, 0, 0), 0.2, QColor(0, 0, 0, 0)},
                         // A transparent colour gives way to an opaque one.
                         {QColor(255, 0, 0, 0), QColor(0, 0, 255), 0.5, QColor(0, 0, 255, 127)}}) {
    SCOPED_TRACE(c.weight);
    // In the last case the red has no alpha and adds nothing, so the blue stays pure while the
    // alpha is halved, 127.5 going down to 127. Two fully transparent colours have no alpha to
    // weigh by and must still give a defined result.
    EXPECT_EQ(pane_ui::mix_colors(c.a, c.b, c.weight), c.mixed);
  }
}

}  // namespace
}  // namespace library_test
