// The colour swatch: its marks and borders by target and choice, its face under the pointer, its
// hint, one pick per click, and the colour that follows the theme's palette.
#include <vector>

#include "window_fixture.h"

namespace window_test {
namespace {

using pane_ui::ColorChoice;

// Hosts one swatch, 20 by 20 at (10, 10), in a 40 by 40 window built from markup. The opaque white
// behind it gives transparent parts a known colour when pixels are read.
class ColorSwatches : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    surface.window = pane_ui::UiWindow::create_from_markup(
        "import QtQuick\nimport Corvella.Pane\n"
        "Rectangle { color: \"#FFFFFF\"\n"
        "  ColorSwatch { objectName: \"swatch\"; x: 10; y: 10 } }\n");
    resize(40, 40);
    swatch = part("swatch");
  }
  pane_ui::ColorTools& tools() { return *globals().color_tools(); }
  // Targets are 0 for fill, 1 for outline and 2 for text. Both properties are written before the
  // frame, so no test sees a new target with an old choice.
  void show(int target, ColorChoice choice) {
    write(swatch, "target", target);
    write(swatch, "choice", QVariant::fromValue(choice));
    frame();
  }
  // Null when the named mark is not loaded; showing another target can replace the item, so it is
  // looked up on each call.
  QQuickItem* mark(const char* name) {
    return qvariant_cast<QQuickItem*>(part(name, swatch)->property("item"));
  }
  // Pixels lie row after row: on a surface 40 wide, (19, 20) is entry 20 * 40 + 19 = 819. There is
  // no bounds check, so the point must lie on the surface.
  QColor pixel(int x, int y) const {
    return QColor::fromRgba(surface.pixels[std::size_t(y) * surface.width + std::size_t(x)]);
  }

  QQuickItem* swatch = nullptr;
};

// Spelled out with four zeros because a default QColor is invalid and does not compare equal to a
// valid transparent one.
const QColor transparent(0, 0, 0, 0);
const QColor white("#FFFFFF");
const QColor red("#C00000");
const QColor half_red(0xC0, 0, 0, 0x80);

ColorChoice literal(QColor colour) {
  return ColorChoice{.kind = 2, .color = colour};
}

TEST_F(ColorSwatches, marks_follow_the_target_and_borders_the_colour) {
  struct Case {
    const char* what;
    int target;
    ColorChoice choice;
    const char* mark;  // the target mark, or none
    QColor face;       // background of a square mark, colour of the letter
    QColor border;     // border of a square mark, outline of the letter
    int border_width;
    bool diagonal;
  };
  const Case cases[] = {
      {"default", 0, ColorChoice{}, "fill_mark", white, QColor("#767676"), 1, true},
      {"white fill", 0, literal(white), "fill_mark", white, QColor("#E0E0E0"), 1, false},
      {"half red fill", 0, literal(half_red), "fill_mark", half_red, half_red, 1, false},
      {"outline", 1, literal(red), "outline_mark", white, red, 2, false},
      {"no outline", 1, ColorChoice{}, "outline_mark", white, QColor("#767676"), 1, true},
      {"white text", 2, literal(white), "text_mark", white, QColor("#767676"), 0, false},
      {"red text", 2, literal(red), "text_mark", red, transparent, 0, false},
      {"no text colour", 2, ColorChoice{}, "text_mark", transparent, transparent, 0, true},
      // Index -1: outside the palette, transparent, and no diagonal: it is not "no colour".
      {"outside the palette", 0, ColorChoice{.kind = 1, .shade = 0, .theme = 0}, "fill_mark",
       transparent, transparent, 1, false},
      {"unknown target", 5, ColorChoice{}, nullptr, {}, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(c.target, c.choice);
    // Going through all three names also proves that the marks of the other targets are gone.
    for (const char* name : {"fill_mark", "outline_mark", "text_mark"}) {
      // The null test has to come first: comparing a std::string with a null pointer is undefined.
      EXPECT_EQ(mark(name) != nullptr, c.mark != nullptr && std::string(name) == c.mark) << name;
    }
    EXPECT_EQ(mark("no_color_mark") != nullptr, c.diagonal);
    if (c.mark == nullptr) continue;
    QQuickItem* shown = mark(c.mark);
    EXPECT_EQ(read(shown, "color").value<QColor>(), c.face);
    if (std::string(c.mark) == "text_mark") {
      EXPECT_EQ(read(shown, "styleColor").value<QColor>(), c.border);
      EXPECT_EQ(read(shown, "text").toString(), QStringLiteral("A"));
      EXPECT_DOUBLE_EQ(shown->x(), (20 - shown->width()) / 2);
    } else {
      // The mark is inset by 3 in the swatch at 10, hence 13, and 20 - 6 leaves 14.
      EXPECT_EQ(rect(shown), QRectF(13, 13, 14, 14));
      EXPECT_EQ(read(shown, "border.color").value<QColor>(), c.border);
      EXPECT_EQ(read(shown, "border.width").toInt(), c.border_width);
    }
  }
}

TEST_F(ColorSwatches, the_default_swatch_draws_a_white_square_crossed_in_red) {
  show(0, ColorChoice{});
  // The diagonal runs from the mark's lower left to its upper right, through the centre.
  const QColor centre = pixel(19, 20);
  // The line runs along x + y = 40, and the middle of pixel (19, 20), at (19.5, 20.5), lies on it.
  // The bounds are loose because smoothing can mix the red with the white beneath.
  EXPECT_GT(centre.red(), 150);
  EXPECT_LT(centre.green(), 120);
  // Off the diagonal the square is white inside its grey border.
  EXPECT_EQ(pixel(16, 16), white);
  // Column 13 is the mark's left border, far from the diagonal, so a darker value here is the grey
  // border.
  EXPECT_LT(pixel(13, 20).red(), 200);
}

TEST_F(ColorSwatches, the_face_shows_hover_and_press_and_the_anchor_offers_the_hint) {
  write(swatch, "hint", QStringLiteral("Fill: Red"));
  show(0, literal(red));
  QQuickItem* face = part("swatch_face", swatch);
  EXPECT_EQ(read(face, "color").value<QColor>(), transparent);
  hover(QPointF(20, 20));
  EXPECT_EQ(read(face, "color").value<QColor>(), QColor("#F0F0F0"));
  EXPECT_EQ(globals().hint_state()->text(), QStringLiteral("Fill: Red"));
  // Press and release are sent apart so that the pressed face can be read in between. The pointer
  // stays put, so releasing goes back to the hover colour and not to transparent.
  window().mouse_press(QPointF(20, 20), Qt::LeftButton);
  frame();
  EXPECT_EQ(read(face, "color").value<QColor>(), QColor("#E0E0E0"));
  window().mouse_release(QPointF(20, 20), Qt::LeftButton);
  frame();
  EXPECT_EQ(read(face, "color").value<QColor>(), QColor("#F0F0F0"));
}

TEST_F(ColorSwatches, two_clicks_choose_twice_with_the_target_and_choice_of_the_moment) {
  std::vector<std::pair<int, ColorChoice>> chosen;
  tools().apply_color.set_handler(
      [&](int target, ColorChoice c) { chosen.emplace_back(target, c); });
  show(1, literal(red));
  click(QPointF(20, 20));
  // A second click on the same spot must count as another choice and not be swallowed as part of a
  // double click.
  click(QPointF(20, 20));
  show(2, ColorChoice{});
  click(QPointF(20, 20));
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[0], chosen[1]);
  EXPECT_EQ(chosen[0].first, 1);
  EXPECT_EQ(chosen[0].second, literal(red));
  EXPECT_EQ(chosen[2].first, 2);
  // Besides calling the handler, ColorTools keeps the latest choice of a target: target 1 is read
  // back as line_choice and target 2 as text_choice.
  EXPECT_EQ(tools().line_choice(), literal(red));
  EXPECT_EQ(tools().text_choice(), ColorChoice{});
}

TEST_F(ColorSwatches, a_theme_choice_follows_the_palette) {
  QList<QColor> palette(60, QColor("#336699"));
  tools().set_theme_colors(palette);
  show(0, ColorChoice{.kind = 1, .shade = 1, .theme = 3});
  EXPECT_EQ(read(swatch, "color").value<QColor>(), QColor("#336699"));
  // Entry 12 is shade 1, theme 3: ten colours to a shade row and themes counted from 1, so 1 * 10
  // + (3 - 1).
  palette[12] = red;
  // The edited list has to be handed over again. The swatch's own properties are not written, so
  // the new red can only come through the palette.
  tools().set_theme_colors(palette);
  frame();
  EXPECT_EQ(read(swatch, "color").value<QColor>(), red);
  EXPECT_EQ(read(mark("fill_mark"), "border.color").value<QColor>(), red);
}

}  // namespace
}  // namespace window_test
