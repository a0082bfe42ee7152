// The overlay's in-place label editor: its field by mode and font size, the caret after the
// text, the whole-text highlight instead of the caret, and the refused commit's red frame.
#include <QColor>
#include <QRectF>
#include <QString>

#include "overlay_scene.h"

namespace {

using overlay_tests::natural_size;
using overlay_tests::OverlayScene;

class OverlayEditor : public OverlayScene {
 protected:
  // Builds a new scene with one editor at (150, 100). The text goes into a quoted QML string and
  // is filled in before the other values, so it must hold no single quote, backslash or %2 to %4.
  void show_editor(const QString& text, double fixed_width, double font_size = 12,
                   bool all_selected = false) {
    show(QStringLiteral("LabelEditor { objectName: 'editor'; point_x: 150; point_y: 100; "
                        "text: '%1'; fixed_width: %2; font_size: %3; all_selected: %4 }")
             .arg(text)
             .arg(fixed_width)
             .arg(font_size)
             .arg(all_selected ? "true" : "false"));
  }
  // Read from the scene at each call, so a copy has to be kept to compare the caret before and
  // after a change.
  QRectF caret() const { return scene_rect(item("editor_caret")); }
};

TEST_F(OverlayEditor, the_field_by_mode_text_and_font_size) {
  struct Case {
    QString text;
    double fixed_width;
    double font_size;
  };
  // Both modes are tried with an empty text and a short one, and with one wide enough to outgrow
  // the minimum or fixed width. Size 18.5 shows that the measures scale with the font.
  const Case cases[] = {
      {"", 0, 12},     {"Q1", 0, 12},    {"Revenue by quarter", 0, 12},
      {"", 80, 12},    {"Q1", 80, 12},   {"Revenue by quarter, 2026", 60, 12},
      {"Q1", 0, 18.5}, {"Q1", 80, 18.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text.toStdString() << "\" fixed " << c.fixed_width
                                    << " size " << c.font_size);
    show_editor(c.text, c.fixed_width, c.font_size);
    const QSizeF text = natural_size(c.font_size, c.text);
    const double ts = c.font_size;
    // A fixed width above zero selects the centred mode; zero selects the left-aligned field that
    // grows with its text.
    const bool centred = c.fixed_width > 0;
    const double height = ts * (centred ? 1.45 : 1.7);
    const double inset = ts * (centred ? 0.35 : 0.6);
    // At size 18.5 an empty left-aligned field would be 4 × 18.5 = 74 wide and 31.45 high. A
    // centred one of fixed width 80 gets 2 × 6.475 added, 92.95 in all, unless its text is wider
    // than 80.
    const double width = centred ? std::max(c.fixed_width, text.width()) + 2 * inset
                                 : std::max(4 * ts, text.width() + 1.2 * ts);
    // The left-aligned field starts 2 px right of its point at 150, while the centred one spreads
    // evenly around it.
    const double left = centred ? 150 - width / 2 : 152;
    const double top = 100 - height / 2;
    const double text_x = centred ? (width - text.width()) / 2 : inset;
    const QRectF field = scene_rect(item("editor"));
    EXPECT_NEAR(field.x(), left, 1e-4);
    EXPECT_NEAR(field.y(), top, 1e-4);
    EXPECT_NEAR(field.width(), width, 1e-4);
    EXPECT_NEAR(field.height(), height, 1e-4);
    // Frame and card must cover the field exactly, whatever its size.
    EXPECT_EQ(scene_rect(item("editor_frame")), field);
    EXPECT_EQ(scene_rect(item("editor_card")), field);
    const QRectF shown = scene_rect(item("editor_text"));
    EXPECT_NEAR(shown.x() - left, text_x, 1e-4);
    EXPECT_NEAR(shown.width(), text.width(), 1e-4);
    EXPECT_NEAR(shown.y() - top, (height - text.height()) / 2, 1e-4);
    // The caret stands 1 px after the text's end, also for an empty text.
    EXPECT_TRUE(item("editor_caret")->isVisible());
    EXPECT_NEAR(caret().x() - left, text_x + text.width() + 1, 1e-4);
    EXPECT_NEAR(caret().y() - top, 0.3 * ts, 1e-4);
    EXPECT_EQ(caret().width(), 1);
    // The caret leaves 0.3 of the font size free above and below, hence 0.6 off the height.
    EXPECT_NEAR(caret().height(), height - 0.6 * ts, 1e-4);
    EXPECT_FALSE(has_item("editor_highlight"));
  }
}

TEST_F(OverlayEditor, the_figures_at_the_default_size) {
  // Left-aligned: an empty field is 48 × 20.4 with the caret at 7.2 + 1, 3.6 down, 13.2 high.
  show_editor("", 0);
  EXPECT_NEAR(item("editor")->width(), 48, 1e-4);
  EXPECT_NEAR(item("editor")->height(), 20.4, 1e-4);
  EXPECT_NEAR(caret().x() - 152, 8.2, 1e-4);
  EXPECT_NEAR(caret().height(), 13.2, 1e-4);
  // Centred: 17.4 high, at least the fixed width + 8.4.
  show_editor("", 80);
  EXPECT_NEAR(item("editor")->width(), 88.4, 1e-4);
  EXPECT_NEAR(item("editor")->height(), 17.4, 1e-4);
  // 17.4 less 0.6 × 12 = 7.2 leaves 10.2.
  EXPECT_NEAR(caret().height(), 10.2, 1e-4);
}

TEST_F(OverlayEditor, a_whole_selected_text_is_highlighted_instead_of_the_caret) {
  show_editor("Q1", 80, 12, /*all_selected=*/true);
  const QSizeF text = natural_size(12, QStringLiteral("Q1"));
  ASSERT_TRUE(has_item("editor_highlight"));
  QQuickItem* highlight = item("editor_highlight");
  const QRectF field = scene_rect(item("editor"));
  const QRectF shown = scene_rect(item("editor_text"));
  // The highlight reaches 1 px past the text on both sides and stays 3 px inside the field's top
  // and bottom, so it is 11.4 high.
  EXPECT_EQ(scene_rect(highlight),
            QRectF(shown.x() - 1, field.y() + 3, text.width() + 2, 17.4 - 6));
  EXPECT_EQ(color_of(highlight), QColor("#E8F3F2"));
  EXPECT_FALSE(item("editor_caret")->isVisible());
  // The highlight lies behind the text.
  const auto children = item("editor")->childItems();
  // Siblings with equal z are painted in child order, so the lower index lies beneath. The
  // highlight is looked up through its parent item.
  EXPECT_LT(children.indexOf(highlight->parentItem()), children.indexOf(item("editor_text")));

  // A key typed: the text changes, the selection is gone, the caret is back.
  item("editor")->setProperty("text", QStringLiteral("Q"));
  set("editor", "all_selected", false);
  // The highlight must be gone from the scene, whereas the caret stays in it and only changes its
  // visibility.
  EXPECT_FALSE(has_item("editor_highlight"));
  EXPECT_TRUE(item("editor_caret")->isVisible());

  // Selected but empty: the caret shows, no highlight.
  item("editor")->setProperty("text", QString());
  set("editor", "all_selected", true);
  EXPECT_FALSE(has_item("editor_highlight"));
  EXPECT_TRUE(item("editor_caret")->isVisible());
}

TEST_F(OverlayEditor, a_refused_commit_turns_only_the_frame_red) {
  show_editor("abc", 0);
  QQuickItem* frame_box = item("editor_frame");
  EXPECT_EQ(border_color(frame_box), QColor("#0F6B66"));
  EXPECT_EQ(border_width(frame_box), 1.5);
  EXPECT_EQ(frame_box->property("radius").toDouble(), 4);
  // Field and caret are kept from before the refusal, to show that the red frame moves neither of
  // them.
  const QRectF field = scene_rect(item("editor"));
  const QRectF caret_before = caret();
  set("editor", "invalid", true);
  EXPECT_EQ(border_color(frame_box), QColor("#C50F1F"));
  EXPECT_EQ(scene_rect(item("editor")), field);
  EXPECT_EQ(caret(), caret_before);
  EXPECT_EQ(color_of(item("editor_text")), QColor("#242424"));
  EXPECT_EQ(color_of(item("editor_caret")), QColor("#242424"));
  // Drawn: the frame's left edge is red over the white page.
  const QRgb edge = pixel(field.x() + 0.5, field.center().y());
  // The point is half a pixel inside the 1.5 px frame, at mid-height and away from the rounded
  // corners. The normal teal has less red than green, so it could not pass this check.
  EXPECT_GT(qRed(edge), qGreen(edge) + 60);
}

}  // namespace
