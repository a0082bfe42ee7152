// The popovers over the task pane window: the tool dialogs' placement and callbacks, the text
// margins command, the colour palette, the tool menu and the format colours strip.
#include <QQuickWindow>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace window_test {
namespace {

class Popovers : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open();
    pane().run_tool_command.set_handler([this](const QString& command) {
      // The dialog or list is already closed when its command arrives.
      commands.push_back(command.toStdString() +
                         (dialogs().open_dialog() == 0 && !globals().tool_menu_state()->open()
                              ? ""
                              : " (still open)"));
    });
    dialogs().load_dialog_values.set_handler(
        [this](const QString& name) { calls.push_back("load " + name.toStdString()); });
    dialogs().fit_circle_radius.set_handler(
        [this](const QString& query) { calls.push_back("fit " + query.toStdString()); });
    dialogs().preview_arrangement.set_handler(
        [this](const QString& query) { calls.push_back("preview " + query.toStdString()); });
  }
  pane_ui::ToolDialogState& dialogs() { return *globals().tool_dialog_state(); }
  void open_dialog(int number, float x = 20, float y = 100) {
    dialogs().set_anchor_x(x);
    dialogs().set_anchor_y(y);
    dialogs().set_anchor_size(32);
    dialogs().set_open_dialog(number);
    frame();
  }

  std::vector<std::string> commands;
  std::vector<std::string> calls;
};

TEST_F(Popovers, dialogs_open_beside_their_opener_within_the_window) {
  struct Case {
    int dialog;
    const char* place;
    int window_width;
    float anchor_x;
    float anchor_y;
    double width, x;
    const char* vertical;  // below, above or top
  };
  for (const Case& c : {
           Case{1, "matrix_dialog", 400, 20, 100, 340, 20, "below"},
           Case{2, "slice_dialog", 300, 20, 100, 292, 4, "below"},
           Case{3, "circle_dialog", 400, 390, 100, 340, 400 - 340 - 4, "below"},
           Case{4, "margins_dialog", 400, -10, 700, 330, 4, "above"},
           Case{5, "chain_dialog", 330, 100, 100, 322, 4, "below"},
           Case{4, "margins_dialog", 400, 30, 120, 330, 30, "top"},
       }) {
    resize(c.window_width, c.vertical == std::string("top") ? 300 : 800);
    open_dialog(c.dialog, c.anchor_x, c.anchor_y);
    QQuickItem* dialog = instance(c.place);
    ASSERT_NE(dialog, nullptr) << c.place;
    EXPECT_EQ(dialog->width(), c.width) << c.place;
    EXPECT_EQ(dialog->x(), c.x) << c.place;
    const double h = read(dialog, "preferred_height").toDouble();
    EXPECT_EQ(dialog->height(), h);
    const std::string vertical = c.vertical;
    const double y = vertical == "below"   ? c.anchor_y + 34
                     : vertical == "above" ? c.anchor_y - h - 2
                                           : 0.0;
    EXPECT_EQ(dialog->y(), y) << c.place << " " << vertical;
    dialogs().set_open_dialog(0);
    frame();
  }
}

// The keyboard follows what is shown: a page switch, or a dialog or popover opening, takes it
// from the composer (a typed "7" never lands there), Escape closes the one on top and the
// composer has the keys again.
TEST_F(Popovers, the_keyboard_follows_what_is_shown_and_escape_closes_the_top_layer) {
  const QString escape = QStringLiteral("\x1b");
  QQuickItem* composer = pane().composer_input();
  ASSERT_NE(composer, nullptr);
  auto focus_composer = [&] {
    click(part("tab_chat"));
    pane().focus_composer();
    frame();
    ASSERT_TRUE(composer->hasActiveFocus());
  };
  auto focus_is_in = [&](QQuickItem* layer) {
    for (QQuickItem* at = window().quick_window().activeFocusItem(); at; at = at->parentItem()) {
      if (at == layer) return true;
    }
    return false;
  };
  focus_composer();
  click(part("tab_format"));
  EXPECT_FALSE(composer->hasActiveFocus());
  window().typed_char(U'7');
  frame();
  EXPECT_EQ(composer->property("text").toString(), QString());

  struct Case {
    const char* place;
    std::function<void()> open;
  };
  auto& sign_in = *globals().sign_in_state();
  auto& palette = *globals().color_popover_state();
  auto& pick = *globals().tool_menu_state();
  for (const Case& c : {
           Case{"margins_dialog", [&] { open_dialog(4); }},
           Case{"matrix_dialog", [&] { open_dialog(1); }},
           Case{"palette", [&] { palette.set_open(true); }},
           Case{"tool_menu", [&] { pick.set_open(true); }},
           Case{"account_panel", [&] { sign_in.set_account_menu_open(true); }},
       }) {
    focus_composer();
    c.open();
    frame();
    QQuickItem* layer = instance(c.place);
    ASSERT_NE(layer, nullptr) << c.place;
    EXPECT_FALSE(composer->hasActiveFocus()) << c.place;
    EXPECT_TRUE(focus_is_in(layer)) << c.place;
    QQuickItem* focused = window().quick_window().activeFocusItem();
    window().typed_char(U'7');
    frame();
    EXPECT_EQ(composer->property("text").toString(), QString()) << c.place;
    // A dialog's first field has the keys as it opens: the "7" replaces its value.
    if (QString(c.place).endsWith("_dialog")) {
      ASSERT_NE(focused, nullptr) << c.place;
      EXPECT_EQ(focused->property("text").toString(), QStringLiteral("7")) << c.place;
    }
    EXPECT_TRUE(key(escape)) << c.place;
    frame();
    EXPECT_EQ(instance(c.place), nullptr) << c.place;
    EXPECT_TRUE(composer->hasActiveFocus()) << c.place;
  }
}

// Tab goes round the fields and buttons of the open dialog and never leaves it.
// Every arrange dialog gives its first field the keys as it opens.
TEST_F(Popovers, a_number_typed_as_a_dialog_opens_goes_to_its_first_field) {
  for (int dialog : {1, 2, 3, 4, 5}) {
    open_dialog(dialog);
    frame();
    QQuickItem* focused = window().quick_window().activeFocusItem();
    ASSERT_NE(focused, nullptr) << dialog;
    ASSERT_TRUE(focused->property("cursorPosition").isValid()) << dialog;
    window().typed_char(U'7');
    frame();
    EXPECT_EQ(focused->property("text").toString(), QStringLiteral("7")) << dialog;
    EXPECT_TRUE(key(QStringLiteral("\x1b"))) << dialog;
    frame();
  }
}

// The margins dialog in either mode, whichever the program's answer to the opening picks: the
// first shown field has the keys with its text selected, so "7" replaces it, and Return applies.
TEST_F(Popovers, the_margins_dialog_takes_a_number_typed_at_once_in_either_mode) {
  struct Case {
    bool mode_before, mode_answered;
    const char* command;
  };
  for (const Case& c : {Case{false, true, "cvMargins?l=7&r=7.2&t=3.6&b=3.6"},
                        Case{false, false, "cvMargins?l=7&r=7&t=7&b=7"},
                        Case{true, false, "cvMargins?l=7&r=7&t=7&b=7"},
                        Case{true, true, "cvMargins?l=7&r=7.2&t=3.6&b=3.6"}}) {
    SCOPED_TRACE(std::to_string(c.mode_before) + " then " + std::to_string(c.mode_answered));
    commands.clear();
    dialogs().set_margins_mixed(c.mode_before);
    open_dialog(4);
    // The answer: the shape's 7.2 / 3.6 insets, mixed or all alike.
    dialogs().set_margin_left(7.2f);
    dialogs().set_margin_right(7.2f);
    dialogs().set_margin_top(c.mode_answered ? 3.6f : 7.2f);
    dialogs().set_margin_bottom(c.mode_answered ? 3.6f : 7.2f);
    dialogs().set_margin_all(7.2f);
    dialogs().set_margins_mixed(c.mode_answered);
    frame();
    QQuickItem* focused = window().quick_window().activeFocusItem();
    ASSERT_NE(focused, nullptr);
    ASSERT_TRUE(focused->property("cursorPosition").isValid()) << "focus on a field";
    window().typed_char(U'7');
    frame();
    EXPECT_EQ(focused->property("text").toString(), QStringLiteral("7"));
    EXPECT_TRUE(key(QStringLiteral("\n")));
    EXPECT_EQ(commands, (std::vector<std::string>{c.command}));
    EXPECT_EQ(instance("margins_dialog"), nullptr);
  }
}

// Every number field reached by Tab has its text selected, as the first one at opening: the
// digits typed next replace the value instead of joining it.
TEST_F(Popovers, a_field_reached_by_tab_takes_the_number_typed_in_place_of_its_own) {
  struct Case {
    int dialog;
    std::function<void()> values;
    const char* typed;  // '\t' moves on, '\n' applies
    const char* command;
  };
  for (const Case& c : {
           Case{4,
                [&] {
                  dialogs().set_margin_left(7.2f);
                  dialogs().set_margin_right(7.2f);
                  dialogs().set_margin_top(3.6f);
                  dialogs().set_margin_bottom(3.6f);
                  dialogs().set_margins_mixed(true);
                },
                "7\t8\t2\t2\n", "cvMargins?l=7&r=8&t=2&b=2"},
           Case{2,
                [&] {
                  dialogs().set_multiply_mode(false);
                  dialogs().set_slice_rows(1);
                  dialogs().set_slice_columns(2);
                  dialogs().set_row_spacing(2);
                  dialogs().set_column_spacing(5);
                },
                "3\t4\t3\t1\n", "cvSlice?rows=3&cols=4&rgap=3&cgap=1"},
       }) {
    SCOPED_TRACE(c.command);
    commands.clear();
    open_dialog(c.dialog);
    c.values();
    frame();
    for (const char* at = c.typed; *at != '\0'; ++at) {
      if (*at == '\t' || *at == '\n') {
        key(QString(QChar(*at)));
      } else {
        window().typed_char(static_cast<char32_t>(*at));
        frame();
      }
    }
    EXPECT_EQ(commands, (std::vector<std::string>{c.command}));
    EXPECT_EQ(dialogs().open_dialog(), 0);
  }
}

// Return in a field applies the dialog; on a button it presses that button. A box framed red
// (a text that is no whole number) disables Apply and says why; Return applies nothing then.
TEST_F(Popovers, return_applies_and_a_refused_box_holds_apply_back_until_mended) {
  const char* places[] = {"", "matrix_dialog", "slice_dialog", "circle_dialog", "", "chain_dialog"};
  for (int dialog : {1, 2, 3, 5}) {
    SCOPED_TRACE(dialog);
    commands.clear();
    open_dialog(dialog);
    frame();
    QQuickItem* item = window().quick_window().activeFocusItem();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->property("cursorPosition").isValid());
    QQuickItem* layer = instance(places[dialog]);
    ASSERT_NE(layer, nullptr);
    QQuickItem* apply = part("dialog_apply", layer);
    QQuickItem* note = part("dialog_refusal", layer);
    EXPECT_FALSE(note->isVisible());
    const double height = layer->height();
    for (char32_t c : std::u32string(U"1e9"))
      window().typed_char(c);
    frame();
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(apply->isEnabled());
    EXPECT_EQ(read(note, "text").toString(),
              QStringLiteral("A box framed in red holds no whole number: correct it to apply."));
    EXPECT_GT(layer->height(), height) << "the note has its own line";
    key(QStringLiteral("\n"));
    click(apply);
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(dialogs().open_dialog(), dialog) << "still open";
    // Mended, it applies by Return.
    QMetaObject::invokeMethod(item, "selectAll");
    window().typed_char(U'3');
    window().typed_char(U'0');
    frame();
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(key(QStringLiteral("\n")));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_NE(commands[0].find("=30&"), std::string::npos) << commands[0];
  }
  // Return on Cancel cancels.
  commands.clear();
  open_dialog(3);
  const QString tab = QStringLiteral("\t");
  QQuickItem* cancel = part("dialog_cancel", instance("circle_dialog"));
  for (int i = 0; i < 20 && window().quick_window().activeFocusItem() != cancel; ++i)
    key(tab);
  ASSERT_EQ(window().quick_window().activeFocusItem(), cancel);
  EXPECT_TRUE(key(QStringLiteral("\n")));
  EXPECT_EQ(dialogs().open_dialog(), 0);
  EXPECT_TRUE(commands.empty());
}

TEST_F(Popovers, tab_goes_round_the_open_dialog) {
  const QString tab = QStringLiteral("\t");
  open_dialog(4);
  QQuickItem* dialog = instance("margins_dialog");
  ASSERT_NE(dialog, nullptr);
  std::vector<QQuickItem*> stops;
  for (int i = 0; i < 16; ++i) {
    key(tab);
    QQuickItem* at = window().quick_window().activeFocusItem();
    bool inside = false;
    for (QQuickItem* up = at; up; up = up->parentItem())
      inside = inside || up == dialog;
    ASSERT_TRUE(inside) << "after " << i + 1 << " tabs";
    if (std::find(stops.begin(), stops.end(), at) == stops.end()) stops.push_back(at);
  }
  // The field, Cancel and Apply, each reached.
  EXPECT_GE(stops.size(), 3u);
  EXPECT_NE(std::find(stops.begin(), stops.end(), part("margins_apply", dialog)), stops.end());
  EXPECT_NE(std::find(stops.begin(), stops.end(), part("margins_cancel", dialog)), stops.end());
}

TEST_F(Popovers, cancel_and_the_backdrop_run_nothing_and_apply_runs_once_after_closing) {
  open_dialog(1);
  click(part("dialog_cancel", instance("matrix_dialog")));
  EXPECT_EQ(dialogs().open_dialog(), 0);
  open_dialog(2);
  click(QPointF(390, 790));
  EXPECT_EQ(dialogs().open_dialog(), 0);
  EXPECT_TRUE(commands.empty());

  // The second cell-size option asks for equal cells.
  open_dialog(1);
  // The track's right end: the second option.
  click(rect(part("cell_choice", instance("matrix_dialog"))).topRight() + QPointF(-8, 14));
  EXPECT_TRUE(dialogs().matrix_equal_cells());
  click(part("dialog_apply", instance("matrix_dialog")));
  EXPECT_EQ(commands,
            (std::vector<std::string>{"cvMatrix?rgap=0&cgap=0&equal=1&halign=1&valign=1"}));
  EXPECT_EQ(instance("matrix_dialog"), nullptr);
  // Closing keeps the choice.
  EXPECT_TRUE(dialogs().matrix_equal_cells());
}

TEST_F(Popovers, the_circle_dialog_fits_then_previews_then_previews_each_change) {
  const std::string base = "cvCircle?radius=100&angle=0&ccw=0&rotate=full&place=center";
  dialogs().set_circle_radius(100);
  open_dialog(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"fit " + base, "preview " + base}));
  calls.clear();
  dialogs().set_circle_radius(120);  // as the fitted radius arrives
  frame();
  const std::string fitted = "cvCircle?radius=120&angle=0&ccw=0&rotate=full&place=center";
  EXPECT_EQ(calls, (std::vector<std::string>{"preview " + fitted}));
  QQuickItem* direction = part("direction_choice", instance("circle_dialog"));
  click(rect(direction).topRight() + QPointF(-8, 12));
  EXPECT_TRUE(dialogs().circle_counterclockwise());
  const std::string turned = "cvCircle?radius=120&angle=0&ccw=1&rotate=full&place=center";
  EXPECT_EQ(calls, (std::vector<std::string>{"preview " + fitted, "preview " + turned}));
  // A write that leaves the text as it was asks for no preview.
  dialogs().set_circle_counterclockwise(true);
  frame();
  EXPECT_EQ(calls.size(), 2u);
  click(part("dialog_apply", instance("circle_dialog")));
  EXPECT_EQ(commands, (std::vector<std::string>{turned}));
  // Closing drops the preview.
  EXPECT_EQ(calls.back(), "preview ");
}

TEST_F(Popovers, the_chain_dialog_asks_for_its_values_and_rounds_its_height) {
  open_dialog(5);
  // Any dialog but the circle's drops the circle's live preview first.
  EXPECT_EQ(calls, (std::vector<std::string>{"preview ", "load chain"}));
  dialogs().set_chain_point_angle(30);
  dialogs().set_chain_height(72.26f);
  frame();
  QQuickItem* field = part("chain_height", instance("chain_dialog"));
  EXPECT_EQ(read(field, "shown_text").toString(), QStringLiteral("72.3"));
  click(part("dialog_apply", instance("chain_dialog")));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], "cvProcessChain?angle=30&height=72.26&gap=0&equal=0");
}

TEST_F(Popovers, text_margins_send_one_value_four_times_or_each_side_in_order) {
  struct Case {
    bool each;
    float all, left, right, top, bottom;
    const char* command;
  };
  for (const Case& c : {Case{false, 5, 1, 2, 3, 4, "cvMargins?l=5&r=5&t=5&b=5"},
                        Case{true, 5, 7.2f, 0, 3.6f, 10, "cvMargins?l=7.2&r=0&t=3.6&b=10"}}) {
    commands.clear();
    calls.clear();
    open_dialog(4);
    EXPECT_EQ(calls, (std::vector<std::string>{"preview ", "load margins"}));
    // The program's answer to the load arrives after the dialog is shown.
    dialogs().set_margins_mixed(c.each);
    dialogs().set_margin_all(c.all);
    dialogs().set_margin_left(c.left);
    dialogs().set_margin_right(c.right);
    dialogs().set_margin_top(c.top);
    dialogs().set_margin_bottom(c.bottom);
    frame();
    QQuickItem* dialog = instance("margins_dialog");
    EXPECT_EQ(read(part("margins_mode_choice", dialog), "selected").toInt(), c.each ? 1 : 0);
    EXPECT_EQ(part("margins_side_grid", dialog) != nullptr, c.each);
    EXPECT_EQ(part("margins_all_row", dialog) != nullptr, !c.each);
    click(part("margins_apply", dialog));
    EXPECT_EQ(commands, (std::vector<std::string>{c.command}));
  }

  // Switching the mode swaps the rows and merges nothing; Cancel sends nothing.
  open_dialog(4);
  QQuickItem* dialog = instance("margins_dialog");
  const double each_height = dialog->height();
  click(rect(part("margins_mode_choice", dialog)).topLeft() + QPointF(10, 14));
  EXPECT_FALSE(dialogs().margins_mixed());
  EXPECT_EQ(dialogs().margin_all(), 5.0f);
  EXPECT_LT(dialog->height(), each_height);
  commands.clear();
  click(part("margins_cancel", dialog));
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(instance("margins_dialog"), nullptr);
}

TEST_F(Popovers, the_palette_stacks_its_sections_and_places_itself) {
  auto& state = *globals().color_popover_state();
  auto label_height = [&](QQuickItem* palette) { return part("theme_heading", palette)->height(); };
  struct Case {
    int target;
    float anchor_x;
    double x;
  };
  for (const Case& c : {Case{0, 10, 10}, Case{2, 390, 400 - 255}}) {
    state.set_target(c.target);
    state.set_anchor_x(c.anchor_x);
    state.set_anchor_y(80);
    state.set_anchor_size(32);
    state.set_open(true);
    frame();
    QQuickItem* palette = instance("palette");
    ASSERT_NE(palette, nullptr);
    const double label = label_height(palette);
    const double expected =
        12 + (c.target != 2 ? 28 + 6 : 0) + 3 * label + 3 * 6 + 138 + 6 + 20 + 6 + 20 + 6 + 16 + 12;
    EXPECT_EQ(palette->height(), expected) << c.target;
    EXPECT_EQ(palette->width(), 251);
    EXPECT_EQ(palette->x(), c.x);
    EXPECT_EQ(palette->y(), 80 + 34);
    EXPECT_EQ(rect(part("theme_heading", palette)).top() - palette->y(), c.target != 2 ? 46 : 12);
    state.set_open(false);
    frame();
  }

  // Near the bottom it opens above; fitting nowhere, at the top.
  state.set_anchor_y(700);
  state.set_open(true);
  frame();
  EXPECT_EQ(instance("palette")->y(), 700 - instance("palette")->height() - 2);
  state.set_anchor_y(200);
  resize(400, 400);
  EXPECT_EQ(instance("palette")->y(), 0);
}

TEST_F(Popovers, a_palette_choice_is_picked_and_then_closes_the_palette) {
  auto& state = *globals().color_popover_state();
  std::vector<std::pair<int, pane_ui::ColorChoice>> applied;
  globals().color_tools()->apply_color.set_handler([&](int target, pane_ui::ColorChoice choice) {
    applied.emplace_back(target, choice);
    EXPECT_TRUE(state.open());  // pick first, close after
  });
  state.set_target(1);
  state.set_anchor_y(40);
  state.set_open(true);
  frame();
  QQuickItem* palette = instance("palette");
  QQuickItem* traffic = part("traffic_strip", palette);
  click(rect(traffic).topLeft() + QPointF(10 + 23, 10));  // the second light
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].first, 1);
  EXPECT_EQ(
      applied[0].second,
      (pane_ui::ColorChoice{.kind = 2, .color = QColor(0xFF, 0xC0, 0x00), .shade = 0, .theme = 0}));
  EXPECT_FALSE(state.open());
  EXPECT_EQ(instance("palette"), nullptr);

  // "No outline" gives the no-colour choice; a click beside the palette chooses nothing.
  state.set_open(true);
  frame();
  click(part("no_color_button", instance("palette")));
  EXPECT_EQ(applied.back().second.kind, 0);
  state.set_open(true);
  frame();
  click(QPointF(390, 700));
  EXPECT_FALSE(state.open());
  EXPECT_EQ(applied.size(), 2u);
}

// The palette from the keyboard: Down takes the first stop ("No outline"), Tab the first theme
// swatch, the arrows move through the grid (Down a row of shades), the focused swatch names
// itself, Return picks it; the anchor grid and the segmented choices of a dialog are Tab stops
// that the arrows change.
TEST_F(Popovers, the_palette_the_anchor_grid_and_the_choices_work_from_the_keyboard) {
  auto& state = *globals().color_popover_state();
  std::vector<std::pair<int, pane_ui::ColorChoice>> applied;
  globals().color_tools()->apply_color.set_handler(
      [&](int target, pane_ui::ColorChoice choice) { applied.emplace_back(target, choice); });
  globals().color_tools()->set_theme_colors(QList<QColor>(60, QColor(Qt::red)));
  auto focused = [&] { return window().quick_window().activeFocusItem(); };
  const QString down = QString(QChar(0xF701));
  const QString right = QString(QChar(0xF703));
  state.set_target(1);
  state.set_anchor_y(40);
  state.set_open(true);
  frame();
  QQuickItem* palette = instance("palette");
  ASSERT_NE(palette, nullptr);
  EXPECT_TRUE(key(down));
  EXPECT_EQ(focused(), part("no_color_button", palette)->property("item").value<QQuickItem*>());
  EXPECT_TRUE(key(QStringLiteral("\t")));
  EXPECT_TRUE(key(right));
  EXPECT_TRUE(key(down));
  EXPECT_TRUE(key(QString(QChar(0x0A))));  // Return
  ASSERT_EQ(applied.size(), 1u);
  // The second column, the first row of shades.
  EXPECT_EQ(applied[0].second.kind, 1);
  EXPECT_EQ(applied[0].second.theme, 2);
  EXPECT_EQ(applied[0].second.shade, 1);
  EXPECT_FALSE(state.open());

  open_dialog(1);
  QQuickItem* dialog = instance("matrix_dialog");
  ASSERT_NE(dialog, nullptr);
  std::vector<QQuickItem*> stops;
  for (int i = 0; i < 24 && stops.size() < 40; ++i) {
    key(QStringLiteral("\t"));
    if (std::find(stops.begin(), stops.end(), focused()) == stops.end()) stops.push_back(focused());
  }
  QQuickItem* cell_choice = part("cell_choice", dialog);
  ASSERT_NE(std::find(stops.begin(), stops.end(), cell_choice), stops.end());
  while (focused() != cell_choice)
    key(QStringLiteral("\t"));
  EXPECT_FALSE(dialogs().matrix_equal_cells());
  EXPECT_TRUE(key(right));
  EXPECT_TRUE(dialogs().matrix_equal_cells());
  QQuickItem* anchor = nullptr;
  for (QQuickItem* stop : stops) {
    if (stop->property("value").isValid() && stop->childItems().size() >= 9) anchor = stop;
  }
  ASSERT_NE(anchor, nullptr);
  while (focused() != anchor)
    key(QStringLiteral("\t"));
  const int before = anchor->property("value").toInt();
  EXPECT_TRUE(key(right));
  EXPECT_EQ(anchor->property("value").toInt(), before % 3 == 2 ? before : before + 1);
  EXPECT_TRUE(key(down));
  EXPECT_GT(anchor->property("value").toInt(), before);
}

TEST_F(Popovers, the_format_strip_packs_its_groups_from_the_top) {
  globals().color_tools()->set_strip_shown(true);
  frame();
  QQuickItem* strip = instance("format_strip");
  QQuickItem* rows = part("column_rows", strip);
  // Theme colours are not known yet: "No fill" and "No outline", the grey and traffic rows,
  // three dividers.
  EXPECT_EQ(rows->y(), 6);
  EXPECT_EQ(rows->height(), 20 + 3 * 7 + 9 * 20 + 3 * 20 + (1 + 3 + 9 + 3 - 1) * 1);
  EXPECT_EQ(rect(part("no_color_row", strip)), QRectF(326 + 8, 6, 60, 20));
}

}  // namespace
}  // namespace window_test
