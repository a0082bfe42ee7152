// The window as a user goes through it at 144 DPI, against committed pictures: the three pages,
// the chat history open and its confirmation, a hint, the palette and a dialog. On the way: the
// history closes with Escape and gives the focus back, the hint waits 450 ms, and a palette choice
// reaches the program.
#include <QColor>
#include <QImage>
#include <QList>
#include <QStringListModel>

#include <vector>

#include "../../platform/tests/snapshot_compare.h"
#include "pane_ui/record_list_model.hpp"
#include "window_fixture.h"

namespace window_test {
namespace {

class WindowSnapshots : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open(400, 800, 1.5);
  }
  void expect_picture(const char* name) {
    const QImage rendered(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                          int(surface.height), QImage::Format_ARGB32_Premultiplied);
    pane_snapshot::expect_matches(
        rendered, QStringLiteral(PANE_WINDOW_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_WINDOW_SNAPSHOT_OUT_DIR), QString::fromLatin1(name));
  }
};

TEST_F(WindowSnapshots, a_walk_through_the_window) {
  pane().set_status_text(QStringLiteral("3 shapes selected · reference: Margin"));
  pane().set_selected_count(3);
  frame();
  expect_picture("chat");

  click(part("tab_format"));
  expect_picture("format");

  click(part("tab_check"));
  expect_picture("check");

  // The history, opened and closed with Escape: the focus goes back to the composer.
  click(part("tab_chat"));
  pane_ui::RecordListModel<pane_ui::SavedChat> rows;
  std::vector<pane_ui::SavedChat> chats;
  float y = 0;
  for (int i = 0; i < 8; ++i) {
    const bool starts = i == 0 || i == 3;
    chats.push_back(
        pane_ui::SavedChat{.subtitle = QStringLiteral("Edited %1 min ago").arg(i * 7 + 2),
                           .group = i < 3 ? QStringLiteral("Today") : QStringLiteral("Earlier"),
                           .id = QString::number(i),
                           .title = QStringLiteral("Quarterly review, draft %1").arg(i + 1),
                           .list_y = y,
                           .starts_group = starts});
    y += 46 + (starts ? 30 : 0);
  }
  rows.assign(chats);
  auto& list = *globals().chat_list();
  list.set_rows(&rows);
  list.set_history_open(true);
  advance(250);
  expect_picture("history");
  list.set_second_row(2);
  frame();
  expect_picture("confirmation");
  key(QStringLiteral("\x1b"));
  key(QStringLiteral("\x1b"));
  advance(250);
  EXPECT_FALSE(list.history_open());
  EXPECT_TRUE(pane().composer_input()->hasActiveFocus());

  // A hint 450 ms after the pointer came to rest on a tool.
  click(part("tab_format"));
  hover(centre(part("tool_matrix")));
  advance(450);
  ASSERT_NE(instance("hint_card"), nullptr);
  expect_picture("hint");

  // The palette, and a choice in it handed to the program.
  std::vector<int> applied;
  globals().color_tools()->apply_color.set_handler(
      [&](int target, pane_ui::ColorChoice) { applied.push_back(target); });
  click(part("more_touch", part("tool_fill")));
  ASSERT_NE(instance("palette"), nullptr);
  expect_picture("palette");
  click(centre(part("grey_strip", instance("palette"))) - QPointF(100, 0));
  EXPECT_EQ(applied, (std::vector<int>{0}));
  EXPECT_EQ(instance("palette"), nullptr);

  // One dialog.
  click(part("main_touch", part("tool_text_margins")));
  ASSERT_NE(instance("margins_dialog"), nullptr);
  expect_picture("margins");
}

// The Format page's slide tools at 144 DPI with the sample deck's theme: 400 wide with nothing,
// one and three shapes selected, 300 wide with its clusters wrapped, and a chart selected with a
// refused tool's hint shown.
TEST_F(WindowSnapshots, the_format_page_by_selection_and_width) {
  QList<QColor> theme;
  for (int shade = 0; shade < 6; ++shade) {
    for (QRgb rgb : {0x000000u, 0xFFFFFFu, 0x44546Au, 0xE7E6E6u, 0x4472C4u, 0xED7D31u, 0xA5A5A5u,
                     0xFFC000u, 0x5B9BD5u, 0x70AD47u})
      theme.push_back(QColor::fromRgb(rgb).lighter(100 + shade * 12));
  }
  globals().color_tools()->set_theme_colors(theme);
  click(part("tab_format"));
  expect_picture("format-nothing");
  pane().set_selected_count(1);
  frame();
  expect_picture("format-one");
  pane().set_selected_count(3);
  globals().tool_dialog_state()->set_selection_flag(true);
  frame();
  expect_picture("format-three");
  resize(300, 800, 1.5);
  expect_picture("format-narrow");
  resize(400, 800, 1.5);
  pane().set_selected_count(1);
  pane().set_selection_has_chart(true);
  frame();
  hover(centre(part("tool_snap_colors")));
  advance(450);
  ASSERT_NE(instance("hint_card"), nullptr);
  expect_picture("format-chart-hint");
}

// The tool menu with icons and a separator, a hint with a detail, and the composer's three files
// in the attached files panel, at 144 DPI.
TEST_F(WindowSnapshots, the_tool_menu_a_hint_with_a_detail_and_the_files_panel) {
  // The text margins steps: fourteen entries with icons in three groups, above the button.
  pane().set_selected_count(1);
  click(part("tab_format"));
  click(rect(part("tool_text_margins")).topLeft() + QPointF(39, 16));
  ASSERT_NE(instance("tool_menu"), nullptr);
  expect_picture("tool-menu");
  key(QStringLiteral("\x1b"));

  pane_ui::HintState& hint = *globals().hint_state();
  const QRectF opener = rect(part("tool_matrix"));
  hint.set_text(QStringLiteral("Align in matrix"));
  hint.set_title(QStringLiteral("Select two or more shapes to line them up in rows and columns."));
  hint.set_anchor_x(float(opener.x()));
  hint.set_anchor_y(float(opener.y()));
  hint.set_anchor_width(float(opener.width()));
  hint.set_anchor_height(float(opener.height()));
  hint.set_expanded(true);
  frame();
  ASSERT_NE(instance("hint_card"), nullptr);
  expect_picture("hint-detail");
  hint.set_expanded(false);

  click(part("tab_chat"));
  QStringListModel files({QStringLiteral("/tmp/Quarterly review.pptx"),
                          QStringLiteral("/tmp/Revenue by region.xlsx"),
                          QStringLiteral("/tmp/Notes.pdf")});
  QMetaObject::invokeMethod(&pane(), "open_sheet",
                            Q_ARG(QVariant, QVariant::fromValue<QObject*>(&files)),
                            Q_ARG(QVariant, true));
  frame();
  ASSERT_TRUE(part("side_sheet")->isVisible());
  expect_picture("files-panel");
}

// The window's gallery (PaneWindowGallery) at 144 DPI: the Check page with its findings, one of
// them fixed, under the update notice and over a banner; then the Format page with the format
// colours strip beside it.
class GallerySnapshots : public WindowSnapshots {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    surface.window = pane_ui::UiWindow::create(QStringLiteral("PaneWindowGallery"));
    resize(400, 800, 1.5);
  }
};

TEST_F(GallerySnapshots, findings_update_notice_banner_and_format_strip) {
  ASSERT_NE(instance("check_page"), nullptr);
  ASSERT_NE(instance("notice_banner"), nullptr);
  EXPECT_TRUE(part("update_notice")->isVisible());
  expect_picture("gallery-check");

  globals().color_tools()->set_strip_shown(true);
  click(part("tab_format"));
  ASSERT_NE(instance("format_strip"), nullptr);
  expect_picture("gallery-format-strip");
}

// The account's gallery (AccountGallery) at 144 DPI: the welcome with the link to another
// provider, the account panel of a signed-in account, and the attached files dialog opened from
// the composer with a file it cannot send.
class AccountGallerySnapshots : public WindowSnapshots {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    surface.window = pane_ui::UiWindow::create(QStringLiteral("AccountGallery"));
    resize(400, 800, 1.5);
  }
};

TEST_F(AccountGallerySnapshots, welcome_account_panel_and_attached_files) {
  ASSERT_NE(instance("welcome"), nullptr);
  expect_picture("account-welcome");

  write(root(), "stage", QStringLiteral("panel"));
  frame();
  ASSERT_NE(instance("account_panel"), nullptr);
  EXPECT_EQ(instance("welcome"), nullptr);
  expect_picture("account-panel");

  write(root(), "stage", QStringLiteral("dialog"));
  frame();
  EXPECT_TRUE(part("side_sheet")->isVisible());
  EXPECT_EQ(read(part("sheet_title"), "text").toString(), QStringLiteral("Attached files (4)"));
  expect_picture("account-dialog");
}

// The chats drawer's gallery (HistoryGallery) at 144 DPI: six chats in their age groups, the
// current one marked, one highlighted; then a row's menu, and a rename under way.
class HistoryGallerySnapshots : public WindowSnapshots {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    surface.window = pane_ui::UiWindow::create(QStringLiteral("HistoryGallery"));
    resize(400, 800, 1.5);
    advance(250);
  }
};

TEST_F(HistoryGallerySnapshots, rows_menu_and_rename) {
  auto& list = *globals().chat_list();
  ASSERT_TRUE(list.history_open());
  ASSERT_NE(part("chat_entry_5"), nullptr);
  expect_picture("gallery-history");

  click(part("more_button", part("chat_entry_2")));
  ASSERT_EQ(list.menu_row(), 2);
  expect_picture("gallery-history-menu");

  click(part("menu_rename"));
  ASSERT_EQ(list.renaming_row(), 2);
  expect_picture("gallery-history-rename");
}

// The colour tools at 144 DPI: the column beside the pane, the popover for the fill and for the
// text, and the Color group's picking row while a pick is under way and after it.
TEST_F(WindowSnapshots, the_colour_tools) {
  pane_ui::ColorTools& tools = *globals().color_tools();
  QList<QColor> theme;
  const QColor plain[] = {QColor(0, 0, 0),          QColor(255, 255, 255),
                          QColor(0x44, 0x54, 0x6A), QColor(0xE7, 0xE6, 0xE6),
                          QColor(0x44, 0x72, 0xC4), QColor(0xED, 0x7D, 0x31),
                          QColor(0xA5, 0xA5, 0xA5), QColor(0xFF, 0xC0, 0x00),
                          QColor(0x5B, 0x9B, 0xD5), QColor(0x70, 0xAD, 0x47)};
  for (int row = 0; row < 6; ++row) {
    for (const QColor& colour : plain)
      theme.push_back(row == 0 ? colour : colour.lighter(100 + row * 12));
  }
  tools.set_theme_colors(theme);
  QStringList names;
  for (int i = 1; i <= 10; ++i)
    names.push_back(QStringLiteral("Theme %1").arg(i));
  tools.set_theme_color_names(names);
  pane().set_status_text(QStringLiteral("3 shapes selected · reference: Margin"));
  pane().set_selected_count(3);
  click(part("tab_format"));
  tools.set_strip_shown(true);
  frame();
  expect_picture("color_column");
  tools.set_strip_shown(false);

  auto& popover = *globals().color_popover_state();
  for (int target : {0, 2}) {
    popover.set_target(target);
    popover.set_anchor_x(20);
    popover.set_anchor_y(400);
    popover.set_anchor_size(32);
    popover.set_open(true);
    frame();
    expect_picture(target == 0 ? "color_popover_fill" : "color_popover_text");
    popover.set_open(false);
    frame();
  }

  tools.color_hex.set_handler([](QColor colour) {
    return QStringLiteral("#%1").arg(colour.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
  });
  tools.set_picked_color(QColor(0x44, 0x72, 0xC4));
  tools.set_picking(true);
  frame();
  expect_picture("color_picking");
  tools.set_strip_color(QColor(0x44, 0x72, 0xC4));
  tools.set_picking(false);
  tools.set_picked(true);
  frame();
  expect_picture("color_picked");
}

}  // namespace
}  // namespace window_test
