// The task pane window's spine: its conditional sub-trees and their order, the pages, the strips
// of the column, the hint card, the Check page, the account panel and the side sheet.
#include <QSignalSpy>
#include <QStringListModel>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/record_list_model.hpp"
#include "window_fixture.h"

namespace window_test {
namespace {

using pane_ui::TemplateFinding;

class WindowTree : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
  }
};

struct Condition {
  const char* what;
  std::function<void(bool)> set;
  std::vector<const char*> places;
};

TEST_F(WindowTree, each_subtree_exists_exactly_while_its_condition_holds) {
  auto& g = globals();
  pane_ui::TaskPaneRoot& root = pane();
  const std::vector<Condition> conditions = {
      {"check page", [&](bool on) { root.set_current_page(on ? 2 : 1); }, {"check_page"}},
      {"drag", [&](bool on) { root.set_file_drag_over(on); }, {"file_drop"}},
      {"notice", [&](bool on) { root.set_notice_text(on ? "Saved." : ""); }, {"notice_banner"}},
      {"account",
       [&](bool on) { g.sign_in_state()->set_account_menu_open(on); },
       {"account_scrim", "account_panel"}},
      {"welcome", [&](bool on) { g.sign_in_state()->set_needs_sign_in(on); }, {"welcome"}},
      {"strip", [&](bool on) { g.color_tools()->set_strip_shown(on); }, {"format_strip"}},
      {"palette",
       [&](bool on) { g.color_popover_state()->set_open(on); },
       {"palette_scrim", "palette"}},
      {"tool menu",
       [&](bool on) { g.tool_menu_state()->set_open(on); },
       {"tool_menu_scrim", "tool_menu"}},
      {"hint", [&](bool on) { g.hint_state()->set_expanded(on); }, {"hint_card"}},
  };
  for (const Condition& c : conditions) {
    for (const char* place : c.places)
      EXPECT_EQ(instance(place), nullptr) << c.what;
    c.set(true);
    frame();
    for (const char* place : c.places)
      EXPECT_NE(instance(place), nullptr) << c.what << place;
    c.set(false);
    frame();
    for (const char* place : c.places)
      EXPECT_EQ(instance(place), nullptr) << c.what << place;
  }

  const char* dialogs[] = {nullptr,         "matrix_dialog",  "slice_dialog",
                           "circle_dialog", "margins_dialog", "chain_dialog"};
  for (int open = 0; open <= 5; ++open) {
    g.tool_dialog_state()->set_open_dialog(open);
    frame();
    EXPECT_EQ(instance("dialog_backdrop") != nullptr, open != 0) << open;
    for (int d = 1; d <= 5; ++d)
      EXPECT_EQ(instance(dialogs[d]) != nullptr, d == open) << open;
  }
}

TEST_F(WindowTree, one_pass_creates_the_subtrees_in_the_fixed_order) {
  auto& g = globals();
  // Set in the reverse of the window's order: the pass orders them, not the writes.
  g.hint_state()->set_expanded(true);
  g.tool_dialog_state()->set_open_dialog(4);
  g.color_popover_state()->set_open(true);
  pane().set_notice_text(QStringLiteral("Saved."));
  pane().set_file_drag_over(true);
  pane().set_current_page(2);
  QSignalSpy passes(&pane(), &pane_ui::TaskPaneRoot::places_updated);
  frame();
  ASSERT_EQ(passes.count(), 1);
  EXPECT_EQ(pane().last_pass(),
            QStringList({"+check_page", "+file_drop", "+notice_banner", "+palette_scrim",
                         "+palette", "+dialog_backdrop", "+margins_dialog", "+hint_card"}));
}

TEST_F(WindowTree, a_condition_set_by_the_program_alone_asks_for_a_frame) {
  frame();
  ASSERT_FALSE(window().wants_frame());
  pane().set_notice_text(QStringLiteral("Saved."));
  pane_ui::update_toolkit();
  EXPECT_TRUE(window().wants_frame());
  frame();
  EXPECT_NE(instance("notice_banner"), nullptr);
}

TEST_F(WindowTree, another_dialog_replaces_the_first_and_keeps_the_backdrop) {
  globals().tool_dialog_state()->set_open_dialog(1);
  frame();
  QQuickItem* backdrop = instance("dialog_backdrop");
  ASSERT_NE(backdrop, nullptr);
  globals().tool_dialog_state()->set_open_dialog(2);
  frame();
  EXPECT_EQ(instance("dialog_backdrop"), backdrop);
  EXPECT_EQ(instance("matrix_dialog"), nullptr);
  EXPECT_NE(instance("slice_dialog"), nullptr);
  EXPECT_EQ(pane().last_pass(), QStringList({"-matrix_dialog", "+slice_dialog"}));
}

TEST_F(WindowTree, the_same_notice_again_recreates_nothing) {
  pane().set_notice_text(QStringLiteral("Select a chart to edit its data."));
  frame();
  QQuickItem* banner = instance("notice_banner");
  ASSERT_NE(banner, nullptr);
  QSignalSpy passes(&pane(), &pane_ui::TaskPaneRoot::places_updated);
  pane().set_notice_text(QStringLiteral("Select a chart to edit its data."));
  frame();
  EXPECT_EQ(passes.count(), 0);
  EXPECT_EQ(instance("notice_banner"), banner);
}

TEST_F(WindowTree, the_open_model_picker_removes_the_welcome_view) {
  globals().sign_in_state()->set_needs_sign_in(true);
  frame();
  ASSERT_NE(instance("welcome"), nullptr);
  globals().model_picker_state()->set_picker_open(true);
  frame();
  EXPECT_EQ(instance("welcome"), nullptr);
}

TEST_F(WindowTree, tabs_choose_the_page_and_only_its_views_show) {
  struct Case {
    const char* tab;
    int page;
  };
  for (const Case& c : {Case{"tab_format", 0}, Case{"tab_check", 2}, Case{"tab_chat", 1}}) {
    click(part(c.tab));
    EXPECT_EQ(pane().current_page(), c.page) << c.tab;
    EXPECT_EQ(part("format_page")->isVisible(), c.page == 0) << c.tab;
    EXPECT_EQ(part("chat_view")->isVisible(), c.page == 1) << c.tab;
    EXPECT_EQ(instance("check_page") != nullptr, c.page == 2) << c.tab;
    EXPECT_TRUE(read(part(c.tab), "selected").toBool());
  }
}

TEST_F(WindowTree, the_status_strip_follows_the_selection_count) {
  struct Case {
    int count;
    QColor marker;
    QColor text;
  };
  for (const Case& c : {Case{-1, QColor("#D1D1D1"), QColor("#616161")},
                        Case{0, QColor("#D1D1D1"), QColor("#616161")},
                        Case{3, QColor("#0F6B66"), QColor("#242424")}}) {
    pane().set_selected_count(c.count);
    frame();
    EXPECT_EQ(read(part("status_marker"), "color").value<QColor>(), c.marker) << c.count;
    EXPECT_EQ(read(part("status_line"), "color").value<QColor>(), c.text) << c.count;
  }
  EXPECT_EQ(rect(part("status_strip")), QRectF(0, 772, 400, 28));
  EXPECT_EQ(rect(part("status_marker")), QRectF(12, 780, 3, 12));
}

// A selected shape with a right-to-left name: the status line still reads from its left edge.
TEST_F(WindowTree, a_right_to_left_name_leaves_the_status_line_left_aligned) {
  pane_ui::PaneSelection one;
  one.has_window = true;
  one.shape_count = 1;
  one.last_shape_name = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7";
  pane().set_selected_count(1);
  pane().set_status_text(pane_ui::selection_summary(one));
  frame();
  EXPECT_EQ(read(part("status_line"), "effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
  // The ink of the line begins at its left edge (23 px), not at its right.
  int leftmost = 400;
  for (int y = 772; y < 800; ++y) {
    for (int x = 16; x < 400; ++x) {
      if (qGray(surface.pixels[std::size_t(y) * surface.width + std::size_t(x)]) < 160) {
        leftmost = std::min(leftmost, x);
      }
    }
  }
  EXPECT_LT(leftmost, 30);
}

// A pane 200 px wide: the account button, the palette with all its columns and the history's
// empty state stay inside the window, nothing drawn past its right edge.
TEST_F(WindowTree, a_200_px_pane_keeps_the_account_button_palette_and_empty_history_inside) {
  resize(200, 700);
  const QRectF window(0, 0, 200, 700);
  auto inside = [&](QQuickItem* item, const char* what) {
    ASSERT_NE(item, nullptr) << what;
    const QRectF r = rect(item);
    EXPECT_TRUE(window.contains(r))
        << what << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  };
  inside(part("account_button"), "account button");

  QList<QColor> theme(60, QColor(0x33, 0x66, 0x99));
  globals().color_tools()->set_theme_colors(theme);
  auto& palette = *globals().color_popover_state();
  palette.set_target(0);
  palette.set_anchor_x(150);
  palette.set_anchor_y(40);
  palette.set_anchor_size(32);
  palette.set_open(true);
  frame();
  QQuickItem* popover = instance("palette");
  inside(popover, "palette");
  for (const char* row : {"palette_grid", "grey_strip", "traffic_strip"}) {
    QQuickItem* grid = part(row, popover);
    ASSERT_NE(grid, nullptr) << row;
    int swatches = 0;
    for (QQuickItem* cell : grid->childItems()) {
      if (cell->width() <= 0) continue;
      ++swatches;
      EXPECT_LE(rect(cell).right(), rect(popover).right() - 12) << row;
    }
    EXPECT_GE(swatches, 3) << row;
  }
  palette.set_open(false);
  frame();

  click(part("tab_chat"));
  globals().chat_list()->set_history_open(true);
  advance(250);
  QQuickItem* empty = instance("history_empty");
  ASSERT_NE(empty, nullptr);
  for (const char* text : {"empty_title", "empty_description"}) {
    QQuickItem* item = part(text, empty);
    inside(item, text);
    EXPECT_LE(read(item, "contentWidth").toDouble(), item->width() + 0.5) << text;
  }
}

TEST_F(WindowTree, the_format_strip_narrows_the_column_by_its_width) {
  EXPECT_EQ(part("pane_column")->width(), 400);
  globals().color_tools()->set_strip_shown(true);
  frame();
  EXPECT_EQ(part("pane_column")->width(), 326);
  EXPECT_EQ(part("status_strip")->width(), 326);
  EXPECT_EQ(rect(instance("format_strip")), QRectF(326, 0, 74, 800));
  globals().color_tools()->set_strip_shown(false);
  frame();
  EXPECT_EQ(part("pane_column")->width(), 400);
}

TEST_F(WindowTree, the_update_notice_and_the_banner_take_their_rows_from_the_body) {
  EXPECT_EQ(rect(part("body")), QRectF(0, 36, 400, 800 - 36 - 28));
  globals().sign_in_state()->set_update_version(QStringLiteral("2.4.0"));
  pane().set_notice_text(QStringLiteral("Saved."));
  frame();
  EXPECT_EQ(read(part("update_message"), "text").toString(),
            QStringLiteral("Corvella 2.4.0 is available."));
  const double notice = part("update_notice")->height();
  const double banner = instance("notice_banner")->height();
  EXPECT_GE(notice, 12 + 15);
  // Never lower than 7 + 15 + 7, however short the notice.
  EXPECT_GE(banner, 29);
  EXPECT_EQ(rect(part("body")), QRectF(0, 36 + notice, 400, 800 - 36 - notice - banner - 28));
  EXPECT_EQ(rect(instance("notice_banner")).top(), 800 - 28 - banner);
}

TEST_F(WindowTree, the_account_button_toggles_the_panel_and_names_the_state) {
  QQuickItem* button = part("account_button");
  EXPECT_EQ(read(button, "tool_tip").toString(), QStringLiteral("Sign in to Corvella"));
  globals().sign_in_state()->set_account_name(QStringLiteral("ada@example.com"));
  EXPECT_EQ(read(button, "tool_tip").toString(), QStringLiteral("Account"));
  click(button);
  EXPECT_TRUE(globals().sign_in_state()->account_menu_open());
  ASSERT_NE(instance("account_panel"), nullptr);
  EXPECT_EQ(rect(instance("account_panel")),
            QRectF(400 - 240 - 8, 36 + 4, 240, instance("account_panel")->height()));
  // A click on the body beside the panel lands on the scrim and closes both.
  click(QPointF(20, 500));
  EXPECT_FALSE(globals().sign_in_state()->account_menu_open());
  EXPECT_EQ(instance("account_panel"), nullptr);
}

TEST_F(WindowTree, a_narrow_body_gives_an_account_panel_16_narrower) {
  resize(200, 600);
  globals().sign_in_state()->set_account_menu_open(true);
  frame();
  EXPECT_EQ(rect(instance("account_panel")).left(), 8);
  EXPECT_EQ(instance("account_panel")->width(), 184);
}

// ---- hint card ----

TEST_F(WindowTree, the_hint_card_opens_450_ms_after_the_pointer_rests) {
  click(part("tab_format"));
  QQuickItem* opener = part("tool_align_left");
  hover(centre(opener));
  EXPECT_TRUE(globals().hint_state()->shown());
  advance(440);
  EXPECT_EQ(instance("hint_card"), nullptr);
  advance(20);
  EXPECT_NE(instance("hint_card"), nullptr);
  EXPECT_FALSE(globals().hint_state()->shown());
}

TEST_F(WindowTree, the_hint_card_sizes_and_places_itself_by_the_window_edges) {
  pane_ui::HintState& hint = *globals().hint_state();
  const QString text = QStringLiteral("Stack vertically");
  const double text_w = text_width(text, 12);
  struct Case {
    double anchor_x;
    double anchor_y;
    double x;  // NaN: centred under the anchor
    bool above;
  };
  // The toolkit lays a text out up to a pixel wider than the font's own advance: the card takes
  // the wider, so the hint never wraps.
  for (const Case& c : {Case{-30, 100, 4, false}, Case{390, 100, 400 - (text_w + 20) - 4, false},
                        Case{150, 100, 150 + (32 - (text_w + 20)) / 2, false},
                        Case{150, 780, 150 + (32 - (text_w + 20)) / 2, true}}) {
    hint.set_text(text);
    hint.set_title(QString());
    hint.set_anchor_x(float(c.anchor_x));
    hint.set_anchor_y(float(c.anchor_y));
    hint.set_anchor_width(32);
    hint.set_anchor_height(32);
    hint.set_expanded(true);
    frame();
    QQuickItem* card = instance("hint_card");
    ASSERT_NE(card, nullptr);
    EXPECT_NEAR(card->width(), text_w + 20, 1);
    QQuickItem* hint_text = part("hint_text", card);
    EXPECT_EQ(read(hint_text, "lineCount").toInt(), 1);
    // With no note the card is the hint's height plus 6 + 2 + 7.
    EXPECT_EQ(card->height(), hint_text->height() + 15);
    EXPECT_NEAR(card->x(), c.x, 1) << c.anchor_x;
    EXPECT_EQ(card->y(), c.above ? c.anchor_y - card->height() - 4 : c.anchor_y + 36) << c.anchor_y;
    hint.set_expanded(false);
    frame();
  }

  // A long note is capped at 240 and wraps; a window too narrow for the card narrows it.
  hint.set_text(QStringLiteral("Fit"));
  hint.set_title(QString(40, QChar('w')));
  hint.set_anchor_y(5);
  hint.set_expanded(true);
  frame();
  EXPECT_EQ(instance("hint_card")->width(), 260);
  resize(150, 400);
  EXPECT_EQ(instance("hint_card")->width(), 142);
  EXPECT_EQ(instance("hint_card")->x(), 4);
}

// ---- check page ----

TEST_F(WindowTree, the_check_page_slots_follow_the_result_and_the_scope_flag) {
  pane_ui::TemplateCheck& check = *globals().template_check();
  std::vector<bool> runs;
  check.run_check.set_handler([&](bool whole) { runs.push_back(whole); });
  pane_ui::RecordListModel<TemplateFinding> findings;
  check.set_findings(&findings);
  click(part("tab_check"));
  QQuickItem* page = instance("check_page");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(part("check_top", page)->height(), 52);

  struct Case {
    bool done;
    int rows;
    const char* caption;
    bool intro, clear, list;
  };
  for (const Case& c : {Case{false, 0, "Check", true, false, false},
                        Case{true, 0, "Check again", false, true, false},
                        Case{true, 2, "Check again", false, false, true},
                        Case{false, 2, "Check", true, false, false}}) {
    std::vector<TemplateFinding> rows(std::size_t(c.rows), TemplateFinding{.title = "Font"});
    findings.assign(rows);
    check.set_check_done(c.done);
    frame();
    EXPECT_EQ(read(part("check_button", page), "text").toString(), QString(c.caption));
    auto present = [&](const char* slot) {
      return read(part(slot, page), "item").value<QQuickItem*>() != nullptr;
    };
    EXPECT_EQ(present("summary_slot"), c.done);
    EXPECT_EQ(present("introduction_slot"), c.intro);
    EXPECT_EQ(present("all_clear_slot"), c.clear);
    EXPECT_EQ(present("findings_slot"), c.list);
  }

  for (int scope : {1, 0, 7}) {
    check.set_scope(scope);
    click(part("check_button", page));
  }
  EXPECT_EQ(runs, (std::vector<bool>{true, false, false}));

  // The scope and the result survive the page.
  check.set_scope(1);
  click(part("tab_chat"));
  click(part("tab_check"));
  page = instance("check_page");
  EXPECT_EQ(read(part("scope_choice", page), "selected").toInt(), 1);
  EXPECT_EQ(read(part("check_button", page), "text").toString(), QStringLiteral("Check"));
}

// The spacer gives way first; a header narrower still puts the button on a line of its own,
// under the choice and inside the header's right edge, the band growing with it.
TEST_F(WindowTree, on_a_narrow_pane_the_check_header_spacer_gives_way_first) {
  resize(600, 600);
  click(part("tab_check"));
  QQuickItem* page = instance("check_page");
  QQuickItem* choice = part("scope_choice", page);
  QQuickItem* button = part("check_button", page);
  QQuickItem* header = part("check_header", page);
  EXPECT_EQ(rect(button).right(), 600 - 12);
  const int fitting = int(std::ceil(choice->width() + 16 + button->width() + 24));
  resize(fitting, 600);
  EXPECT_EQ(button->x(), choice->width() + 16);
  EXPECT_EQ(button->y(), 0);
  EXPECT_EQ(header->height(), 28);
  for (const int width : {fitting - 1, 220, 175}) {
    SCOPED_TRACE(width);
    resize(width, 600);
    EXPECT_EQ(button->y(), choice->height() + 8);
    EXPECT_EQ(rect(button).right(), std::min(double(width - 12), rect(header).right()));
    EXPECT_LE(rect(choice).right(), width - 12);
    EXPECT_EQ(header->height(), choice->height() + 8 + 28);
    EXPECT_EQ(part("check_top", page)->height(), 12 + header->height() + 12);
  }
}

// ---- file drop, side sheet ----

TEST_F(WindowTree, the_drop_overlay_covers_the_body_with_its_frame_inset) {
  pane().set_file_drag_over(true);
  frame();
  QQuickItem* overlay = instance("file_drop");
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(rect(overlay), rect(part("body")));
  EXPECT_EQ(rect(part("drop_frame", overlay)), rect(part("body")).adjusted(8, 8, -8, -8));
  resize(300, 500);
  EXPECT_EQ(rect(part("drop_frame", overlay)), rect(part("body")).adjusted(8, 8, -8, -8));
}

TEST_F(WindowTree, remove_all_clears_closes_and_returns_the_focus_in_order) {
  QStringListModel entries({QStringLiteral("/tmp/a.pdf")});
  std::vector<std::string> steps;
  // The watchers go before `steps` does: the list's end closes the sheet once more.
  QObject watchers;
  pane().clear_sheet_list.set_handler([&] { steps.push_back("clear"); });
  QObject::connect(&pane(), &pane_ui::TaskPaneRoot::sheet_open_changed, &watchers,
                   [&] { steps.push_back(pane().sheet_open() ? "open" : "closed"); });
  QQuickItem* input = pane().composer_input();
  ASSERT_NE(input, nullptr);
  QObject::connect(input, &QQuickItem::activeFocusChanged, &watchers, [&](bool in) {
    if (in) steps.push_back("focus");
  });
  QMetaObject::invokeMethod(&pane(), "open_sheet",
                            Q_ARG(QVariant, QVariant::fromValue<QObject*>(&entries)),
                            Q_ARG(QVariant, true));
  frame();
  QQuickItem* button = instance("remove_all");
  ASSERT_NE(button, nullptr);
  // 16 inside the panel's right edge: the panel is W - 24 wide here.
  EXPECT_EQ(button->x(), 400 - 24 - 104 - 16);
  click(button);
  EXPECT_EQ(steps, (std::vector<std::string>{"open", "clear", "closed", "focus"}));

  // In the other mode the button is absent and the panel 36 lower.
  const double clearing = part("sheet_panel")->height();
  QMetaObject::invokeMethod(&pane(), "open_sheet",
                            Q_ARG(QVariant, QVariant::fromValue<QObject*>(&entries)),
                            Q_ARG(QVariant, false));
  frame();
  EXPECT_EQ(instance("remove_all"), nullptr);
  EXPECT_EQ(part("sheet_panel")->height(), clearing - 36);
}

TEST_F(WindowTree, remove_all_moves_with_the_panel_up_to_its_cap) {
  QStringListModel entries({QStringLiteral("/tmp/a.pdf")});
  QMetaObject::invokeMethod(&pane(), "open_sheet",
                            Q_ARG(QVariant, QVariant::fromValue<QObject*>(&entries)),
                            Q_ARG(QVariant, true));
  for (int width : {300, 403, 404, 600}) {
    resize(width, 600);
    EXPECT_EQ(instance("remove_all")->x(), width < 404 ? width - 144 : 260) << width;
  }
}

}  // namespace
}  // namespace window_test
