// What the window's values do to its parts: the tabs and the Format page, the account button, the
// update notice, the notice banner, the account panel's and the colour palette's placement, the
// dismiss areas and the drop overlay.
#include <vector>

#include "window_fixture.h"

namespace window_test {
namespace {

// Sets state on the pane or the globals, or resizes the window, runs a frame, then compares item
// geometry, properties and hint texts with numbers worked out by hand. Items are looked up by name
// through `part` and `instance`; `instance` gives null while its item does not exist, so those
// lookups come after the state that brings the item up. The sums share the opening size of 400 by
// 800, with 36 above the body and 28 below it. `call` reaches the pane's placement functions
// directly, so their edge cases can be tried without a real popover.
class WindowValues : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
  }
  // Runs a function of the pane by name and gives its result as a number. Arguments and result
  // travel as QVariant, the type that functions written in QML take and return. The list must hold
  // exactly two or four values, since the second branch indexes up to `values[3]`.
  double call(const char* function, std::initializer_list<double> arguments) {
    QVariant result;
    std::vector<QVariant> values(arguments.begin(), arguments.end());
    bool called = false;
    if (values.size() == 2) {
      called = QMetaObject::invokeMethod(&pane(), function, Q_RETURN_ARG(QVariant, result),
                                         Q_ARG(QVariant, values[0]), Q_ARG(QVariant, values[1]));
    } else {
      called = QMetaObject::invokeMethod(&pane(), function, Q_RETURN_ARG(QVariant, result),
                                         Q_ARG(QVariant, values[0]), Q_ARG(QVariant, values[1]),
                                         Q_ARG(QVariant, values[2]), Q_ARG(QVariant, values[3]));
    }
    // An ASSERT can't be used in a function that returns a value, so a failed call carries on with
    // an invalid QVariant, which converts to 0. A case that expects 0 would then match, and this
    // line alone would report the failure.
    EXPECT_TRUE(called) << function;
    return result.toDouble();
  }
};

TEST_F(WindowValues, a_new_window_shows_chat_and_a_drop_brings_the_chat_page_back) {
  EXPECT_EQ(pane().current_page(), 1);
  EXPECT_TRUE(read(part("tab_chat"), "selected").toBool());
  EXPECT_FALSE(part("format_page")->isVisible());
  EXPECT_EQ(read(part("status_line"), "text").toString(), QStringLiteral("No shapes selected"));
  click(part("tab_format"));
  // The second click shows that a tab already selected stays selected instead of toggling off.
  click(part("tab_format"));
  EXPECT_EQ(pane().current_page(), 0);
  // Counting over all three tabs catches a tab that stays marked after another is chosen, which a
  // check of the new tab alone would miss.
  int selected = 0;
  for (const char* tab : {"tab_chat", "tab_format", "tab_check"}) {
    selected += read(part(tab), "selected").toBool() ? 1 : 0;
  }
  EXPECT_EQ(selected, 1);
}

TEST_F(WindowValues, the_format_page_fills_the_column_and_scrolls_only_a_taller_section) {
  click(part("tab_format"));
  QQuickItem* page = part("format_page");
  QQuickItem* section = part("color_strip");
  struct Case {
    int width, height;
    bool scrolls;
  };
  // At 800 high the section is stretched to the page, so the content is no taller than the page
  // and nothing scrolls. At 300 only 236 is left between the bars, the section keeps its preferred
  // height, and the page scrolls.
  for (const Case& c : {Case{400, 800, false}, Case{320, 300, true}}) {
    SCOPED_TRACE(c.height);
    resize(c.width, c.height);
    EXPECT_EQ(section->width(), c.width);
    EXPECT_EQ(read(page, "contentWidth").toDouble(), c.width);
    const double preferred = read(section, "preferred_height").toDouble();
    EXPECT_EQ(section->height(), std::max(page->height(), preferred));
    EXPECT_EQ(read(page, "contentHeight").toDouble() > page->height(), c.scrolls);
  }
  // A chart selected: the colour tools refuse it and say where a chart's colours are set.
  pane().set_selected_count(1);
  frame();
  // Enabled with one plain shape first, so that the refusal below can only come from the chart and
  // not from an empty selection.
  EXPECT_TRUE(read(part("tool_fill"), "enabled").toBool());
  pane().set_selection_has_chart(true);
  frame();
  EXPECT_FALSE(read(part("tool_fill"), "enabled").toBool());
  EXPECT_EQ(read(part("tool_fill"), "shown_hint").toString(),
            QStringLiteral("Not for charts: a chart's colors and text are set from its toolbar"));
}

TEST_F(WindowValues, the_update_notice_names_the_version_and_keeps_download_whole) {
  EXPECT_FALSE(part("update_notice")->isVisible());
  EXPECT_EQ(rect(part("body")).top(), 36);
  int downloads = 0;
  globals().sign_in_state()->download_update.set_handler([&] { ++downloads; });
  struct Case {
    int width;
    const char* version;
    bool elided;
  };
  const double download_w = text_width(QStringLiteral("Download"), 11);
  // The short version fits in 400, while the long one has to be cut in 200. In both cases Download
  // keeps its full text width, so it is the message that gives way.
  for (const Case& c : {Case{400, "3.0", false}, Case{200, "3.0.0-preview.20261228", true}}) {
    SCOPED_TRACE(c.version);
    resize(c.width, 800);
    globals().sign_in_state()->set_update_version(QString::fromLatin1(c.version));
    frame();
    QQuickItem* message = part("update_message");
    QQuickItem* download = part("download_link");
    const QString text = QStringLiteral("Corvella %1 is available.").arg(c.version);
    EXPECT_EQ(read(message, "text").toString(), text);
    EXPECT_EQ(read(message, "truncated").toBool(), c.elided);
    EXPECT_EQ(download->width(), download_w);
    EXPECT_NEAR(download->x(), message->x() + message->width() + 6,
                1e-3);  // the row lays out in floats
    // The link ends at least 12 before the window's edge: at 188 or less in the 200 wide case.
    EXPECT_LE(rect(download).right(), c.width - 12);
    if (!c.elided) {
      EXPECT_EQ(message->width(), text_width(text, 11));
    }
  }
  // The window is still 200 wide with the message cut, so this also shows that the link can be
  // clicked in the tight layout.
  click(part("download_link"));
  EXPECT_EQ(downloads, 1);
  globals().sign_in_state()->set_update_version(QString());
  frame();
  EXPECT_FALSE(part("update_notice")->isVisible());
  EXPECT_EQ(rect(part("body")).top(), 36);
}

TEST_F(WindowValues, the_account_panel_keeps_8_inside_the_right_edge_up_to_240_wide) {
  struct Case {
    int width;
    double panel_width, x;
  };
  // The width is the smaller of 240 and the window less 8 on both sides, and x is what remains
  // left of it. At 300: 300 - 8 - 240 = 52. At 200: 200 - 16 = 184, which starts at 8.
  for (const Case& c : {Case{300, 240, 52}, Case{200, 184, 8}, Case{400, 240, 152}}) {
    SCOPED_TRACE(c.width);
    resize(c.width, 600);
    globals().sign_in_state()->set_account_menu_open(true);
    frame();
    QQuickItem* panel = instance("account_panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), c.panel_width);
    EXPECT_EQ(rect(panel).left(), c.x);
    // Closed again so that the next width is tested on a menu opened at that width.
    globals().sign_in_state()->set_account_menu_open(false);
    frame();
  }
}

TEST_F(WindowValues, the_account_menus_dismiss_area_covers_the_window_and_swallows_the_wheel) {
  globals().sign_in_state()->set_account_menu_open(true);
  frame();
  EXPECT_EQ(rect(instance("account_scrim")), QRectF(0, 0, 400, 800));
  // A click on a tab only closes the menu.
  click(part("tab_check"));
  EXPECT_FALSE(globals().sign_in_state()->account_menu_open());
  // Still the chat page: the click was used up by the dismiss area and did not reach the tab
  // beneath it.
  EXPECT_EQ(pane().current_page(), 1);

  click(part("tab_format"));
  globals().sign_in_state()->set_account_menu_open(true);
  // The page must be taller than its view here, or the wheel would have nothing to scroll and the
  // check for 0 would prove nothing.
  resize(400, 300);
  QQuickItem* page = part("format_page");
  window().wheel(QPointF(100, 200), QPointF(0, -120));
  frame();
  EXPECT_EQ(read(page, "contentY").toDouble(), 0);
  globals().sign_in_state()->set_account_menu_open(false);
  frame();
  // The same wheel turn at the same point as before, now with the menu closed. That it scrolls
  // shows that the open menu was what held the page at 0.
  window().wheel(QPointF(100, 200), QPointF(0, -120));
  frame();
  EXPECT_GT(read(page, "contentY").toDouble(), 0);
}

TEST_F(WindowValues, a_notice_banner_is_one_line_high_at_least_and_grows_as_it_wraps) {
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(12);
  const double line = std::ceil(QFontMetricsF(font).height());
  EXPECT_EQ(instance("notice_banner"), nullptr);
  pane().set_notice_text(QStringLiteral("Saved."));
  frame();
  QQuickItem* banner = instance("notice_banner");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->height(), 14 + std::max(15.0, line));
  EXPECT_EQ(rect(banner), QRectF(0, 800 - 28 - banner->height(), 400, banner->height()));
  EXPECT_EQ(part("notice_message", banner)->width(), 400 - 46);

  pane().set_notice_text(QString(QStringLiteral("The chat could not be saved. ")).repeated(8));
  frame();
  // The line height was rounded up, so three real lines may be up to 3 shorter than three times
  // `line`; the 3 taken off allows for that.
  EXPECT_GE(banner->height(), 14 + 3 * line - 3);
  EXPECT_EQ(rect(part("body")).bottom(), 800 - 28 - banner->height());
  pane().set_notice_text(QString());
  frame();
  // The banner is gone and not merely hidden, so the `banner` pointer must not be used from here
  // on.
  EXPECT_EQ(instance("notice_banner"), nullptr);
  EXPECT_EQ(rect(part("body")).bottom(), 800 - 28);
}

TEST_F(WindowValues, the_colour_popover_keeps_4_from_the_sides_and_flips_above_its_anchor) {
  resize(300, 600);
  struct Place {
    double anchor_x, x;
  };
  // For a popover 251 wide in a window of 300, x may run from 4 to 300 - 251 - 4 = 45. An anchor
  // at 200 is pulled back to 45, one at 2 is pushed to 4, and one at 40 is kept.
  for (const Place& p : {Place{200, 45}, Place{2, 4}, Place{40, 40}}) {
    EXPECT_EQ(call("popup_x", {p.anchor_x, 251}), p.x) << p.anchor_x;
  }
  struct Flip {
    double anchor_y, anchor_height, height, y;
  };
  // Below the anchor comes first, 2 away: 100 + 20 + 2 = 122. From 500 the bottom would be 642,
  // past 600, so it flips to 500 - 2 - 120 = 378. With no room on either side it stops at 0. From
  // 458 the bottom is exactly 600, which still counts as fitting.
  for (const Flip& f : {Flip{500, 20, 120, 378}, Flip{50, 20, 600, 0}, Flip{100, 20, 120, 122},
                        Flip{458, 20, 120, 458 + 22}}) {
    EXPECT_EQ(call("popup_y", {f.anchor_y, f.anchor_height, 2, f.height}), f.y) << f.anchor_y;
  }

  // The palette itself opens by those rules, and a click beside it closes it.
  auto& state = *globals().color_popover_state();
  state.set_anchor_x(200);
  state.set_anchor_y(500);
  state.set_anchor_size(20);
  state.set_open(true);
  frame();
  QQuickItem* palette = instance("palette");
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->x(), 45);
  EXPECT_EQ(palette->y(), std::max(0.0, 500 - palette->height() - 2));
  click(rect(palette).center());
  EXPECT_TRUE(state.open());
  // This point is left of the palette, which starts at 45, so it is outside whatever the palette's
  // height.
  click(QPointF(10, 590));
  EXPECT_FALSE(state.open());
}

TEST_F(WindowValues, the_drop_overlay_centres_its_icon_and_caption_in_the_inset_frame) {
  // A pane 320 wide whose body is 400 high.
  resize(320, 36 + 400 + 28);
  pane().set_file_drag_over(true);
  frame();
  QQuickItem* overlay = instance("file_drop");
  ASSERT_NE(overlay, nullptr);
  QQuickItem* frame_item = part("drop_frame", overlay);
  QQuickItem* caption = part("drop_hint", overlay);
  QQuickItem* icon = part("drop_icon", overlay);
  // The frame is inset by 8 on every side: 400 - 16 = 384 high, and the caption takes 320 - 16 =
  // 304.
  EXPECT_EQ(frame_item->height(), 384);
  EXPECT_EQ(caption->width(), 304);
  // Icon, gap and caption are centred as one block. With a caption 32 high the block would be 64
  // and the icon would start (384 - 64) / 2 = 160 below the frame's top.
  const double group = 24 + 8 + caption->height();
  EXPECT_DOUBLE_EQ(rect(icon).top() - rect(frame_item).top(), (384 - group) / 2);
  EXPECT_EQ(rect(caption).top(), rect(icon).top() + 32);
  EXPECT_DOUBLE_EQ(rect(icon).center().x(), rect(frame_item).center().x());
}

TEST_F(WindowValues, the_drop_frame_needs_the_captions_widest_word_and_never_less_than_24) {
  pane().set_file_drag_over(true);
  frame();
  QQuickItem* overlay = instance("file_drop");
  ASSERT_NE(overlay, nullptr);
  QQuickItem* caption = part("drop_hint", overlay);
  const double widest = text_width(QStringLiteral("message"), 13);
  EXPECT_EQ(read(overlay, "min_width").toDouble(), std::max(widest, 24.0));
  EXPECT_EQ(read(overlay, "min_height").toDouble(),
            std::ceil(read(caption, "implicitHeight").toDouble()) + 32);
  // A caption wider than a narrow frame leaves that minimum where it was.
  resize(60, 400);
  // Makes sure the frame really is narrower than the widest word, so the next check shows that the
  // minimum follows the words and not the current width.
  EXPECT_LT(part("drop_frame", overlay)->width(), widest);
  EXPECT_EQ(read(overlay, "min_width").toDouble(), std::max(widest, 24.0));
}

TEST_F(WindowValues, the_format_strips_swatches_hint_their_target_and_colour) {
  globals().color_tools()->set_strip_shown(true);
  frame();
  QQuickItem* strip = instance("format_strip");
  ASSERT_NE(strip, nullptr);
  hover(centre(part("no_outline", strip)));
  EXPECT_EQ(globals().hint_state()->text(), QStringLiteral("No outline"));
  // The traffic lights come last: red, amber, green, each as fill, outline and text.
  QQuickItem* rows = part("column_rows", strip);
  QQuickItem* green = nullptr;
  for (QQuickItem* row : rows->childItems()) {
    if (read(row, "name").toString() == QStringLiteral("Green")) green = row;
  }
  ASSERT_NE(green, nullptr);
  const char* words[] = {"Fill: Green", "Outline: Green", "Text: Green"};
  for (int target = 0; target < 3; ++target) {
    // Swatches are 20 apart, so the offsets 10, 30 and 50 hit the middles of fill, outline and
    // text; `words` is in the same order as the target numbers.
    hover(rect(green).topLeft() + QPointF(target * 20 + 10, 10));
    EXPECT_EQ(globals().hint_state()->text(), QString::fromUtf8(words[target]));
  }
  std::vector<int> targets;
  globals().color_tools()->apply_color.set_handler(
      [&](int target, pane_ui::ColorChoice) { targets.push_back(target); });
  click(rect(green).topLeft() + QPointF(50, 10));
  // Comparing the whole list shows that the click applied the colour exactly once and to the text
  // target alone, as offset 50 falls in the third swatch.
  EXPECT_EQ(targets, (std::vector<int>{2}));
  EXPECT_EQ(globals().color_tools()->text_choice().color, QColor(0x00, 0xB0, 0x50));
}

}  // namespace
}  // namespace window_test
