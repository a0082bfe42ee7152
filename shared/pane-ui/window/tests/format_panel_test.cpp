// The Format page's slide-tools panel in the window: every tool's enablement, hint, tip and
// command by the selection, the variant lists through the tool menu, the layout's worked
// examples, the buttons' states and the order of their hint writes, glyphs and dividers.
#include <QAbstractItemModel>
#include <QColor>
#include <QPointF>
#include <QQuickWindow>
#include <QString>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace window_test {
namespace format_panel {

const QString chart_hint =
    QStringLiteral("Not for charts: a chart's colors and text are set from its toolbar");
// The arrange dialogs' buttons give their own reason.
const QString chart_arrange_hint = QStringLiteral(
    "Not for charts: a chart is moved and sized with its toolbar, not arranged with shapes");
const char* const reference = "Select 2 or more shapes; the last one is the reference";
const char* const text_list = "Select a shape with text, or some text";

// One row of the tools' tables. `need`: shapes needed; `no_chart`: refuses charts; `sends`:
// the command, or "dialog N" for a dialog button, "" for a tool that sends none.
struct Tool {
  const char* name;
  int need;
  bool no_chart;
  const char* hint;
  const char* tip;  // "" where the tip follows the state (tested apart)
  std::string sends;
};

const std::vector<Tool>& tools() {
  static const std::vector<Tool> table = {
      {"align_left", 1, false, "Select a shape", "Align left", "cvAlignLeft"},
      {"align_center", 1, false, "Select a shape", "Align center", "cvAlignCenter"},
      {"align_right", 1, false, "Select a shape", "Align right", "cvAlignRight"},
      {"align_top", 1, false, "Select a shape", "Align top", "cvAlignTop"},
      {"align_middle", 1, false, "Select a shape", "Align middle", "cvAlignMiddle"},
      {"align_bottom", 1, false, "Select a shape", "Align bottom", "cvAlignBottom"},
      {"dock_left", 2, false, reference, "Dock to its left", "cvDockLeft"},
      {"dock_right", 2, false, reference, "Dock to its right", "cvDockRight"},
      {"dock_top", 2, false, reference, "Dock above it", "cvDockTop"},
      {"dock_bottom", 2, false, reference, "Dock below it", "cvDockBottom"},
      {"distribute_h", 3, false, "Select 3 or more shapes",
       "Distribute horizontally: equal gaps, the outer shapes stay", "cvDistributeH"},
      {"distribute_v", 3, false, "Select 3 or more shapes",
       "Distribute vertically: equal gaps, the outer shapes stay", "cvDistributeV"},
      {"stack_h", 2, false, "Select 2 or more shapes", "Stack side by side, touching", "cvStackH"},
      {"stack_v", 2, false, "Select 2 or more shapes", "Stack top to bottom, touching", "cvStackV"},
      {"swap", 2, false, "Select 2 or more shapes",
       "Swap positions; with more than 2 shapes, each takes the next one's place in selection "
       "order",
       "cvSwap"},
      {"duplicate", 1, false, "Select a shape", "Duplicate to the right", "cvDuplicateRight"},
      {"center", 1, false, "Select a shape", "", "cvCenterTopLeft"},
      {"save_position", 1, false, "Select a shape",
       "Save the position and size of the last selected shape", "cvSavePosition"},
      {"matrix", 2, true, "Select 2 or more shapes", "Align in a matrix of rows and columns…",
       "dialog 1"},
      {"slice", 1, true, "Select a shape", "Slice the shape into pieces, or multiply it…",
       "dialog 2"},
      {"circle", 2, true, "Select 2 or more shapes", "Arrange in a circle…", "dialog 3"},
      {"same_width", 2, false, reference, "Same width", "cvSameWidth"},
      {"same_height", 2, false, reference, "Same height", "cvSameHeight"},
      {"same_size", 2, false, reference, "Same size", "cvSameSize"},
      {"stretch_left", 1, false, "Select a shape", "Stretch left edges to line up",
       "cvStretchLeft"},
      {"stretch_right", 1, false, "Select a shape", "Stretch right edges to line up",
       "cvStretchRight"},
      {"stretch_top", 1, false, "Select a shape", "Stretch top edges to line up", "cvStretchTop"},
      {"stretch_bottom", 1, false, "Select a shape", "Stretch bottom edges to line up",
       "cvStretchBottom"},
      {"extend_right", 2, false, reference, "Extend right up to it", "cvExtendRight"},
      {"extend_left", 2, false, reference, "Extend left up to it", "cvExtendLeft"},
      {"extend_down", 2, false, reference, "Extend down to it", "cvExtendBottom"},
      {"extend_up", 2, false, reference, "Extend up to it", "cvExtendTop"},
      {"fill", 1, true, "Select a shape", "Fill with the color shown", ""},
      {"outline", 1, true, "Select a shape", "Outline in the color shown", ""},
      {"text_color", 1, true, text_list, "Color the text with the color shown", ""},
      {"pick", 0, false, "", "Pick a color from the screen", ""},
      {"strip_toggle", 0, false, "", "", ""},
      {"snap_colors", 1, true, "Select a shape", "Snap off-theme colors to the nearest theme color",
       "cvSnapColors"},
      {"text_margins", 1, true, "Select a shape with text", "Set the text margins…", "dialog 4"},
      {"fit_text", 1, true, "Select a shape with text", "Resize shape to fit text", "cvFitText"},
      {"wrap", 1, true, "Select a shape with text", "", "cvWrap"},
      {"bullets", 1, true, text_list, "Bullets on or off", "cvBullets"},
      {"numbering", 1, true, text_list, "Numbering on or off", "cvNumbering"},
      {"outdent", 1, true, text_list, "Decrease list level", "cvOutdent"},
      {"indent", 1, true, text_list, "Increase list level", "cvIndent"},
      {"split_text", 1, true, "Click in the text where it should split",
       "Split the text box at the cursor; the rest goes in a copy below", "cvSplitText"},
      {"merge_text", 2, true, reference, "Merge text into the last selected box", "cvMergeText"},
      {"match_corners", 2, true, "Select 2 or more rounded rectangles, chevrons or pentagons",
       "Match corner radius or point depth", "cvMatchCorners"},
      {"process_chain", 2, true, "Select 2 or more chevrons or pentagons",
       "Align chevrons and pentagons into a process chain…", "dialog 5"},
  };
  return table;
}

class FormatPanel : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open(400, 800);
    pane().run_tool_command.set_handler(
        [this](const QString& command) { commands.push_back(command.toStdString()); });
    globals().color_tools()->apply_color.set_handler(
        [this](int target, pane_ui::ColorChoice) { colours.push_back(target); });
    click(part("tab_format"));
  }
  void select(int count, bool chart = false) {
    pane().set_selected_count(count);
    pane().set_selection_has_chart(chart);
    frame();
  }
  QQuickItem* tool(const char* name) const {
    QQuickItem* found = part(QStringLiteral("tool_") + QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Where a click on the tool lands: its main part.
  QPointF main_point(QQuickItem* button) const { return rect(button).topLeft() + QPointF(16, 16); }
  QPointF more_point(QQuickItem* button) const { return rect(button).topLeft() + QPointF(39, 16); }
  // The variant rows a menu shows: command texts.
  std::vector<std::string> menu_commands() const {
    std::vector<std::string> out;
    QAbstractItemModel* rows = globals_const().tool_menu_state()->rows();
    if (rows == nullptr) return out;
    const int role = rows->roleNames().key("command");
    for (int r = 0; r < rows->rowCount(); ++r)
      out.push_back(rows->data(rows->index(r, 0), role).toString().toStdString());
    return out;
  }
  pane_ui::SharedGlobals& globals_const() const { return surface.window->globals(); }
  // The item the conditional loader `loader` under `under` holds, or null.
  QQuickItem* instance_of(QQuickItem* under, const char* loader) const {
    QQuickItem* found = part(loader, under);
    return found ? qvariant_cast<QQuickItem*>(found->property("item")) : nullptr;
  }
  QQuickItem* group(const char* name) const {
    return part(QStringLiteral("group_") + QString::fromLatin1(name));
  }

  std::vector<std::string> commands;
  std::vector<int> colours;
};

TEST_F(FormatPanel, every_tool_follows_the_selection_and_sends_its_command_once) {
  for (int count : {0, 1, 2, 3}) {
    for (bool chart : {false, true}) {
      select(count, chart);
      for (const Tool& t : tools()) {
        SCOPED_TRACE(std::string(t.name) + " count " + std::to_string(count) +
                     (chart ? " chart" : ""));
        QQuickItem* button = tool(t.name);
        ASSERT_NE(button, nullptr);
        const bool enabled = count >= t.need && !(t.no_chart && chart);
        EXPECT_EQ(read(button, "enabled").toBool(), enabled);
        const bool arranges = t.sends.rfind("dialog", 0) == 0 && t.sends != "dialog 4";
        const QString hint = t.no_chart && chart ? (arranges ? chart_arrange_hint : chart_hint)
                                                 : QString::fromUtf8(t.hint);
        EXPECT_EQ(read(button, "shown_hint").toString(), enabled ? QString() : hint);
        if (*t.tip != '\0') {
          EXPECT_EQ(read(button, "tool_tip").toString(), QString::fromUtf8(t.tip));
        }

        commands.clear();
        colours.clear();
        globals().tool_dialog_state()->set_open_dialog(0);
        frame();
        click(main_point(button));
        const bool sends_command = !t.sends.empty() && t.sends.rfind("dialog", 0) != 0;
        EXPECT_EQ(commands, enabled && sends_command ? std::vector<std::string>{t.sends}
                                                     : std::vector<std::string>{});
        if (t.sends.rfind("dialog", 0) == 0) {
          EXPECT_EQ(globals().tool_dialog_state()->open_dialog(),
                    enabled ? std::stoi(t.sends.substr(7)) : 0);
        }
        if (std::string(t.name) == "fill" || std::string(t.name) == "outline" ||
            std::string(t.name) == "text_color") {
          EXPECT_EQ(colours.size(), enabled ? 1u : 0u);
        }
        if (std::string(t.name) == "strip_toggle") click(main_point(button));  // back again
        globals().tool_dialog_state()->set_open_dialog(0);
        globals().color_tools()->set_picking(false);
        frame();
      }
    }
  }
}

TEST_F(FormatPanel, variants_come_through_the_tool_menu_and_run_their_commands) {
  select(3);
  struct Case {
    const char* button;
    std::vector<std::string> commands;
  };
  const std::vector<Case> cases = {
      {"swap",
       {"cvSwap?axis=h", "cvSwap?axis=v", "cvSwap?anchor=center", "cvSwap?axis=h&anchor=center",
        "cvSwap?axis=v&anchor=center"}},
      {"duplicate", {"cvDuplicateLeft", "cvDuplicateUp", "cvDuplicateDown"}},
      {"center", {"cvCenterTopRight", "cvCenterBottomLeft", "cvCenterBottomRight"}},
      {"apply_position",
       {"cvApplyPosition?what=position", "cvApplyPosition?what=width",
        "cvApplyPosition?what=height", "cvApplyPosition?what=size"}},
      {"text_margins",
       {"cvMarginsStep?side=all&by=1", "cvMarginsStep?side=all&by=-1",
        "cvMarginsStep?side=left&by=1", "cvMarginsStep?side=left&by=-1",
        "cvMarginsStep?side=right&by=1", "cvMarginsStep?side=right&by=-1",
        "cvMarginsStep?side=top&by=1", "cvMarginsStep?side=top&by=-1",
        "cvMarginsStep?side=bottom&by=1", "cvMarginsStep?side=bottom&by=-1",
        "cvMarginsStep?side=h&by=1", "cvMarginsStep?side=h&by=-1", "cvMarginsStep?side=v&by=1",
        "cvMarginsStep?side=v&by=-1"}},
  };
  // Apply position needs a saved position.
  click(main_point(tool("save_position")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    QQuickItem* button = tool(c.button);
    click(more_point(button));
    auto& menu = *globals().tool_menu_state();
    ASSERT_TRUE(menu.open());
    EXPECT_EQ(menu.anchor_x(), rect(button).x());
    EXPECT_EQ(menu.anchor_y(), rect(button).y());
    EXPECT_EQ(menu.anchor_size(), 32);
    EXPECT_EQ(menu_commands(), c.commands);
    ASSERT_NE(instance("tool_menu"), nullptr);
    menu.set_open(false);
    frame();
  }
  // The margin steps start a new section on rows 3 and 11.
  click(more_point(tool("text_margins")));
  QAbstractItemModel* rows = globals().tool_menu_state()->rows();
  const int separator = rows->roleNames().key("separator_before");
  std::vector<int> starts;
  for (int r = 0; r < rows->rowCount(); ++r)
    if (rows->data(rows->index(r, 0), separator).toBool()) starts.push_back(r + 1);
  EXPECT_EQ(starts, (std::vector<int>{3, 11}));
}

// From the keyboard: Tab stops at each enabled tool (a split or colour button once, ringed whole),
// Return or Space runs the tool, Down opens a split button's tool menu or a colour button's
// palette, and closing them hands the keys back.
TEST_F(FormatPanel, the_tools_are_tab_stops_that_open_the_tool_menu_and_the_palette) {
  select(2);
  window().focus(true);
  const QString tab = QStringLiteral("\t");
  const QString down = QString(QChar(0xF701));
  auto focused = [&] { return window().quick_window().activeFocusItem(); };
  // Tabs until the item named `name` (under `button`) has the keys; the stops passed on the way.
  auto tab_to = [&](QQuickItem* target) {
    std::vector<QQuickItem*> passed;
    for (int i = 0; i < 200 && focused() != target; ++i) {
      key(tab);
      passed.push_back(focused());
    }
    return passed;
  };
  QQuickItem* align_left = tool("align_left");
  const std::vector<QQuickItem*> first = tab_to(align_left);
  ASSERT_EQ(focused(), align_left);
  EXPECT_TRUE(read(part("focus_ring", align_left), "visible").toBool());
  EXPECT_TRUE(key(QStringLiteral("\n")));
  EXPECT_EQ(commands, std::vector<std::string>{"cvAlignLeft"});
  EXPECT_TRUE(key(QStringLiteral(" ")));
  EXPECT_EQ(commands.size(), 2u);

  // A disabled tool is passed over: distribute needs three shapes.
  QQuickItem* swap = tool("swap");
  const std::vector<QQuickItem*> to_swap = tab_to(swap);
  ASSERT_EQ(focused(), swap);
  EXPECT_TRUE(read(part("focus_ring", swap), "visible").toBool());
  EXPECT_EQ(rect(part("focus_ring", swap)).size(), QSizeF(46, 32)) << "ringed whole";
  EXPECT_EQ(std::count(to_swap.begin(), to_swap.end(), tool("distribute_h")), 0);
  EXPECT_NE(std::count(to_swap.begin(), to_swap.end(), tool("stack_h")), 0);
  // Down opens the tool menu, whose first row the next Down reaches.
  commands.clear();
  EXPECT_TRUE(key(down));
  frame();
  ASSERT_TRUE(globals().tool_menu_state()->open());
  ASSERT_NE(instance("tool_menu"), nullptr);
  key(down);
  EXPECT_TRUE(key(QStringLiteral("\n")));
  frame();
  EXPECT_EQ(commands, std::vector<std::string>{"cvSwap?axis=h"});
  EXPECT_FALSE(globals().tool_menu_state()->open());
  EXPECT_EQ(focused(), swap) << "the keys back where the menu opened";
  // Return runs the tool itself, the menu shut; the next Tab leaves the button.
  commands.clear();
  EXPECT_TRUE(key(QStringLiteral("\n")));
  EXPECT_FALSE(globals().tool_menu_state()->open());
  EXPECT_EQ(commands.size(), 1u);
  key(tab);
  EXPECT_NE(focused(), swap) << "one stop a button";

  // The fill's Down opens the palette; Escape closes it and the button has the keys again.
  QQuickItem* fill = tool("fill");
  tab_to(fill);
  ASSERT_EQ(focused(), fill);
  EXPECT_TRUE(key(down));
  frame();
  EXPECT_TRUE(globals().color_popover_state()->open());
  EXPECT_EQ(globals().color_popover_state()->target(), 0);
  EXPECT_TRUE(key(QStringLiteral("\x1b")));
  frame();
  EXPECT_FALSE(globals().color_popover_state()->open());
  EXPECT_EQ(focused(), fill);
  // Return applies the colour itself.
  EXPECT_TRUE(key(QStringLiteral("\n")));
  EXPECT_EQ(colours, std::vector<int>{0});

  // A dialog button opens its dialog from the keyboard; Escape gives the keys back to it.
  QQuickItem* circle = tool("circle");
  tab_to(circle);
  ASSERT_EQ(focused(), circle);
  EXPECT_TRUE(key(QStringLiteral("\n")));
  frame();
  EXPECT_EQ(globals().tool_dialog_state()->open_dialog(), 3);
  EXPECT_TRUE(key(QStringLiteral("\x1b")));
  frame();
  EXPECT_EQ(globals().tool_dialog_state()->open_dialog(), 0);
  EXPECT_EQ(focused(), circle);
  (void)first;
}

// The tool menu's made lists, by the list of entries each shows: its rows, top to bottom, and
// whether all of them are made.
struct MadeMenu {
  std::vector<QQuickItem*> rows;
  bool complete = false;
};
std::map<QObject*, MadeMenu> made_menus(QQuickItem* popup) {
  std::map<QObject*, MadeMenu> lists;
  if (popup == nullptr) return lists;
  // The lists lie in the menu's scrolled rows.
  QQuickItem* scroller = popup->findChild<QQuickItem*>(QStringLiteral("tool_menu_scroller"));
  QQuickItem* content = scroller ? scroller->property("contentItem").value<QQuickItem*>() : popup;
  for (QQuickItem* list : content->childItems()) {
    const QVariant rows = list->property("rows");
    if (!rows.isValid()) continue;
    MadeMenu& made = lists[rows.value<QObject*>()];
    made.complete = list->property("made_rows").toInt() < 0;
    for (QQuickItem* row : list->childItems()) {
      if (row->property("preferred_height").isValid()) made.rows.push_back(row);
    }
    std::sort(made.rows.begin(), made.rows.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
  }
  return lists;
}

// Shown for a moment, the page has the tool menu make every opener's list of entries, hidden:
// each opening, the first of each opener's included, shows the rows made ahead for that opener
// (none made then), at the menu's size for them, from the pointer or the keyboard, and in a pane
// narrowed since the lists were made.
// Each layer opened from the keyboard on its own opener, with the page's tools in the window's
// focus chain behind it: Tab and Shift+Tab go round inside the layer, and a Space after a Tab
// presses nothing behind it.
TEST_F(FormatPanel, tab_and_shift_tab_go_round_each_layer_opened_from_its_opener) {
  select(3);
  window().focus(true);
  const QString tab = QStringLiteral("\t");
  const QString shift = QString(QChar(0x10));
  auto focused = [&] { return window().quick_window().activeFocusItem(); };
  auto tab_to = [&](QQuickItem* target) {
    for (int i = 0; i < 200 && focused() != target; ++i)
      key(tab);
  };
  struct Case {
    const char* opener;  // a tool of the page, or the header's account button
    const char* part;    // the part of a split or colour button that opens the layer (Return
                         // presses the main part, Down the other), or null for the tool itself
    const char* layer;
  };
  for (const Case& c :
       {Case{"matrix", nullptr, "matrix_dialog"}, Case{"slice", nullptr, "slice_dialog"},
        Case{"circle", nullptr, "circle_dialog"}, Case{"text_margins", "main", "margins_dialog"},
        Case{"process_chain", nullptr, "chain_dialog"}, Case{"swap", "more", "tool_menu"},
        Case{"fill", "more", "palette"}, Case{"account_button", nullptr, "account_panel"}}) {
    SCOPED_TRACE(c.layer);
    QQuickItem* opener =
        std::string(c.opener) == "account_button" ? part("account_button") : tool(c.opener);
    ASSERT_NE(opener, nullptr);
    if (opener->activeFocusOnTab()) {
      tab_to(opener);
      ASSERT_EQ(focused(), opener);
      const bool more = c.part && std::string(c.part) == "more";
      EXPECT_TRUE(key(more ? QString(QChar(0xF701)) : QStringLiteral("\n")));
    } else {
      click(opener);  // the header's button is no Tab stop
    }
    frame();
    QQuickItem* layer = instance(c.layer);
    ASSERT_NE(layer, nullptr);
    auto inside = [&] {
      for (QQuickItem* up = focused(); up; up = up->parentItem())
        if (up == layer) return true;
      return false;
    };
    std::vector<QQuickItem*> stops;
    for (bool backwards : {false, true}) {
      if (backwards) window().key(true, false, shift);
      for (int i = 0; i < 16; ++i) {
        key(tab);
        ASSERT_TRUE(inside()) << (backwards ? "Shift+Tab " : "Tab ") << i + 1;
        if (std::find(stops.begin(), stops.end(), focused()) == stops.end())
          stops.push_back(focused());
      }
      if (backwards) window().key(false, false, shift);
    }
    // The account panel (signed out) has no stop of its own: it keeps the keys itself.
    EXPECT_GE(stops.size(), std::string(c.layer) == "account_panel" ? 1u : 2u);
    commands.clear();
    colours.clear();
    key(tab);
    key(QStringLiteral(" "));
    frame();
    // Whatever the Space pressed was the layer's own: a command run closed it first.
    if (!commands.empty() || !colours.empty()) {
      EXPECT_EQ(instance(c.layer), nullptr);
    }
    for (const std::string& command : commands)
      EXPECT_EQ(command.find("cvAlign"), std::string::npos) << command;
    if (instance(c.layer) != nullptr) key(QStringLiteral("\x1b"));
    frame();
    ASSERT_EQ(instance(c.layer), nullptr);
  }
}

TEST_F(FormatPanel, the_tool_menus_are_made_ahead_and_an_opening_only_shows_its_rows) {
  select(2);
  advance(300);
  auto& menu = *globals().tool_menu_state();
  QQuickItem* popup = qvariant_cast<QQuickItem*>(part("tool_menu")->property("item"));
  ASSERT_NE(popup, nullptr) << "the menu is made before its first opening";
  EXPECT_EQ(instance("tool_menu"), nullptr) << "and hidden";
  const std::map<QObject*, MadeMenu> ahead = made_menus(popup);
  struct Case {
    const char* opener;
    std::size_t rows;
    const char* first_label;
  };
  const std::vector<Case> cases = {
      {"text_margins", 14, "Increase all margins"},
      {"duplicate", 3, "Duplicate left"},
      {"swap", 5, "Swap horizontally"},
      {"center", 3, "Center on top right corner"},
      {"text_margins", 14, "Increase all margins"},
  };
  ASSERT_EQ(ahead.size(), 5u) << "one list for each split button";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener);
    QObject* entries = tool(c.opener)->property("items").value<QObject*>();
    ASSERT_EQ(ahead.count(entries), 1u);
    const MadeMenu& made = ahead.at(entries);
    EXPECT_TRUE(made.complete);
    ASSERT_EQ(made.rows.size(), c.rows);
    click(more_point(tool(c.opener)));
    QQuickItem* shown = instance("tool_menu");
    ASSERT_NE(shown, nullptr);
    for (std::size_t i = 0; i < c.rows; ++i) {
      EXPECT_EQ(part(QStringLiteral("tool_menu_row_%1").arg(i), shown), made.rows[i]) << i;
      EXPECT_TRUE(made.rows[i]->isVisible()) << i;
    }
    EXPECT_EQ(part(QStringLiteral("tool_menu_row_%1").arg(c.rows), shown), nullptr);
    EXPECT_EQ(read(made.rows[0], "label").toString(), QString::fromUtf8(c.first_label));
    EXPECT_EQ(shown->height(), rect(made.rows.back(), shown).bottom() + 4);
    EXPECT_EQ(made_menus(popup).size(), 5u) << "no list made on the opening";
    menu.set_open(false);
    frame();
  }

  // From the keyboard: Down on the duplicate button opens its menu, Down again to the first of its
  // rows.
  QQuickItem* more = tool("duplicate");
  more->forceActiveFocus(Qt::TabFocusReason);
  commands.clear();
  EXPECT_TRUE(key(QString(QChar(0xF701))));
  ASSERT_TRUE(menu.open());
  key(QString(QChar(0xF701)));
  QQuickItem* first_duplicate =
      ahead.at(tool("duplicate")->property("items").value<QObject*>()).rows[0];
  EXPECT_EQ(window().quick_window().activeFocusItem(), first_duplicate);
  EXPECT_TRUE(key(QStringLiteral("\n")));
  EXPECT_EQ(commands, std::vector<std::string>{"cvDuplicateLeft"});
  EXPECT_FALSE(menu.open());

  // In the pane's least width the made rows wrap their labels to fit it.
  resize(175, 800);
  click(more_point(tool("text_margins")));
  QQuickItem* shown = instance("tool_menu");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->width(), 175 - 8);
  EXPECT_EQ(shown->x(), 4);
  for (int i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    QQuickItem* label =
        part("menu_row_label", part(QStringLiteral("tool_menu_row_%1").arg(i), shown));
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(read(label, "truncated").toBool());
    EXPECT_LE(rect(label).left() + read(label, "contentWidth").toDouble(), rect(shown).right() - 4);
  }
}

// Opened at any moment of the making ahead (before it, with its list half made, after it), the
// text margins menu shows all fourteen rows.
TEST_F(FormatPanel, the_tool_menu_opened_while_it_is_made_ahead_shows_every_row) {
  for (int shown_for : {0, 100, 150, 180, 200, 220, 230, 240, 250, 300}) {
    SCOPED_TRACE(shown_for);
    open(400, 800);
    click(part("tab_format"));
    select(1);
    advance(std::uint64_t(shown_for));
    click(more_point(tool("text_margins")));
    QQuickItem* shown = instance("tool_menu");
    ASSERT_NE(shown, nullptr);
    QQuickItem* last = part("tool_menu_row_13", shown);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisible());
    EXPECT_EQ(read(last, "label").toString(), QStringLiteral("Decrease top and bottom margins"));
    EXPECT_EQ(shown->height(), rect(last, shown).bottom() + 4);
  }
}

TEST_F(FormatPanel, a_disabled_split_button_fades_and_neither_part_acts) {
  select(1);  // Swap needs two
  QQuickItem* swap = tool("swap");
  EXPECT_EQ(read(part("icon_layer", swap), "opacity").toDouble(), 0.3);
  EXPECT_EQ(read(part("chevron_layer", swap), "opacity").toDouble(), 0.3);
  hover(more_point(swap));
  EXPECT_EQ(globals().hint_state()->text(), read(swap, "tool_tip").toString());
  EXPECT_EQ(globals().hint_state()->title(), QStringLiteral("Select 2 or more shapes"));
  EXPECT_EQ(read(part("root_face", swap), "color").value<QColor>().alpha(), 0);
  click(main_point(swap));
  click(more_point(swap));
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(globals().tool_menu_state()->open());
  // Enabled, the chevron says "More options" and lights the whole button.
  select(2);
  hover(QPointF(0, 0));
  hover(more_point(swap));
  EXPECT_EQ(globals().hint_state()->text(), QStringLiteral("More options"));
  EXPECT_EQ(globals().hint_state()->title(), QString());
  EXPECT_EQ(read(part("root_face", swap), "color").value<QColor>(), QColor(0xF0, 0xF0, 0xF0));
}

TEST_F(FormatPanel, the_groups_keep_the_worked_example_heights) {
  // The Align body B wide (the pane B + 22): one, two or three lines.
  struct Case {
    int body;
    double height;
  };
  for (const Case& c :
       {Case{358, 32}, Case{357, 66}, Case{212, 66}, Case{211, 100}, Case{134, 100}}) {
    SCOPED_TRACE(c.body);
    resize(c.body + 22, 800);
    EXPECT_EQ(part("body", group("align"))->height(), c.height);
    EXPECT_EQ(group("align")->height(), c.height + 46);
  }
  // At 300 the Align group is 112 high; the panel is its groups and 10 more, a narrower pane
  // scrolls.
  resize(300, 400);
  EXPECT_EQ(group("align")->height(), 112);
  QQuickItem* strip = part("color_strip");
  double sum = 0;
  for (const char* g : {"align", "arrange", "size", "color", "text", "shape"})
    sum += group(g)->height();
  EXPECT_EQ(read(strip, "preferred_height").toDouble(), sum + 10);
  EXPECT_EQ(strip->height(), sum + 10);
  EXPECT_GT(read(part("format_page"), "contentHeight").toDouble(), part("format_page")->height());
  // The widest group's minimum: the Color group's three colour buttons (142), plus 22.
  EXPECT_EQ(read(strip, "min_width").toDouble(), 142 + 22);
  // Clusters are never broken: the buttons of a cluster share its line, 34 apart.
  resize(180, 800);
  for (const char* first : {"align_left", "dock_left", "stretch_left", "extend_right"}) {
    QQuickItem* button = tool(first);
    QQuickItem* cluster = button->parentItem()->parentItem();
    double expected_x = rect(cluster).x();
    for (QQuickItem* cell : cluster->childItems()) {
      if (!cell->inherits("QQuickItem") || cell->width() == 0) continue;
      EXPECT_EQ(rect(cell).y(), rect(cluster).y()) << first;
      EXPECT_EQ(rect(cell).x(), expected_x) << first;
      expected_x += cell->width() + 2;
    }
  }
}

TEST_F(FormatPanel, a_long_caption_elides_before_the_title_shrinks) {
  QQuickItem* align = group("align");
  QQuickItem* title = part("title", align);
  QQuickItem* caption = part("caption", align);
  const double title_w = text_width(QStringLiteral("Align"), 12, 600);
  const double caption_w = text_width(QStringLiteral("To the last selected"), 11);
  resize(400, 800);
  EXPECT_EQ(title->width(), title_w);
  EXPECT_EQ(caption->width(), caption_w);
  // The caption row's end is the heading's end: 12 in from the panel's right edge.
  EXPECT_EQ(rect(caption).right(), 400 - 12);
  EXPECT_EQ(rect(title).x(), 12);
  // Narrower than title and caption need: the caption gives way, the title keeps its width.
  resize(150, 800);
  EXPECT_EQ(title->width(), title_w);
  EXPECT_LT(caption->width(), caption_w);
  EXPECT_TRUE(read(caption, "truncated").toBool());
  EXPECT_EQ(rect(caption).right(), 150 - 12);
  // The glyph keeps its 14 and stands 6 before the caption.
  QQuickItem* glyph = part("glyph", align);
  EXPECT_EQ(glyph->width(), 14);
  EXPECT_EQ(rect(caption).x() - rect(glyph).right(), 6);
}

TEST_F(FormatPanel, glyphs_and_captions_follow_the_count_the_shape_glyph_stays) {
  struct Case {
    int count;
    bool slide;
    const char* align;
    const char* size;
  };
  for (const Case& c : {Case{0, false, "To the last selected", "To the last selected"},
                        Case{1, true, "To the slide", "To the slide's edges"},
                        Case{2, false, "To the last selected", "To the last selected"}}) {
    SCOPED_TRACE(c.count);
    select(c.count);
    for (const char* g : {"align", "size"}) {
      QQuickItem* glyph = part("glyph", group(g));
      EXPECT_EQ(instance_of(glyph, "slide_drawing") != nullptr, c.slide) << g;
      EXPECT_EQ(instance_of(glyph, "shape_drawing") != nullptr, !c.slide) << g;
    }
    EXPECT_EQ(read(part("caption", group("align")), "text").toString(), QString::fromUtf8(c.align));
    EXPECT_EQ(read(part("caption", group("size")), "text").toString(), QString::fromUtf8(c.size));
    QQuickItem* shape_glyph = part("glyph", group("shape"));
    EXPECT_NE(instance_of(shape_glyph, "shape_drawing"), nullptr);
    EXPECT_EQ(instance_of(shape_glyph, "slide_drawing"), nullptr);
    EXPECT_EQ(read(part("caption", group("shape")), "text").toString(),
              QStringLiteral("To the last selected"));
  }
  // The drawings' constants.
  QQuickItem* glyph = part("glyph", group("align"));
  EXPECT_EQ(rect(part("glyph_box", glyph), glyph), QRectF(0, 4, 14, 12));
  QQuickItem* edge = part("reference_edge", instance_of(glyph, "shape_drawing"));
  EXPECT_EQ(rect(edge, part("glyph_box", glyph)), QRectF(0.5, 0, 2, 12));
  QQuickItem* outline = part("shape_outline", instance_of(glyph, "shape_drawing"));
  EXPECT_EQ(rect(outline, part("glyph_box", glyph)), QRectF(3.5, 2, 10, 8));
}

TEST_F(FormatPanel, dividers_stand_12_in_above_every_group_but_the_first) {
  for (int width : {400, 250}) {
    resize(width, 800);
    EXPECT_EQ(part("divider", group("align")), nullptr);
    for (const char* g : {"arrange", "size", "color", "text", "shape"}) {
      QQuickItem* divider = part("divider", group(g));
      ASSERT_NE(divider, nullptr) << g;
      EXPECT_EQ(rect(divider, group(g)), QRectF(12, 0, width - 24, 1)) << g;
    }
  }
}

TEST_F(FormatPanel, an_icon_button_writes_the_hint_in_order_and_follows_a_resting_pointer) {
  pane_ui::HintState& hint = *globals().hint_state();
  std::vector<std::string> writes;
  QObject watching;  // the watchers end with the test, before the window's teardown writes
  auto watch = [&](auto signal, const char* name) {
    QObject::connect(&hint, signal, &watching, [&writes, name] { writes.push_back(name); });
  };
  hint.set_text(QStringLiteral("-"));
  hint.set_title(QStringLiteral("-"));
  hint.set_anchor_x(-1);
  hint.set_anchor_y(-1);
  hint.set_anchor_width(-1);
  hint.set_anchor_height(-1);
  hint.set_expanded(true);
  watch(&pane_ui::HintState::text_changed, "text");
  watch(&pane_ui::HintState::title_changed, "hint");
  watch(&pane_ui::HintState::anchor_x_changed, "x");
  watch(&pane_ui::HintState::anchor_y_changed, "y");
  watch(&pane_ui::HintState::anchor_width_changed, "width");
  watch(&pane_ui::HintState::anchor_height_changed, "height");
  watch(&pane_ui::HintState::expanded_changed, "expanded");
  watch(&pane_ui::HintState::shown_changed, "shown");
  QQuickItem* button = tool("dock_left");
  hover(main_point(button));
  EXPECT_EQ(writes, (std::vector<std::string>{"text", "hint", "x", "y", "width", "height",
                                              "expanded", "shown"}));
  EXPECT_EQ(hint.text(), QStringLiteral("Dock to its left"));
  EXPECT_EQ(hint.title(), QString::fromUtf8(reference));
  EXPECT_EQ(QPointF(hint.anchor_x(), hint.anchor_y()), rect(button).topLeft());
  EXPECT_TRUE(hint.shown());
  // The selection changes under the resting pointer: the hint line goes, then comes back.
  select(2);
  EXPECT_EQ(hint.title(), QString());
  select(1);
  EXPECT_EQ(hint.title(), QString::fromUtf8(reference));
  // Leaving clears both flags; an enabled click hides the tip before the command.
  hover(QPointF(390, 790));
  EXPECT_FALSE(hint.shown());
  select(2);
  hover(main_point(button));
  EXPECT_TRUE(hint.shown());
  bool shown_at_command = true;
  pane().run_tool_command.set_handler([&](const QString&) { shown_at_command = hint.shown(); });
  click(main_point(button));
  EXPECT_FALSE(shown_at_command);
}

TEST_F(FormatPanel, an_icon_button_draws_its_states) {
  QQuickItem* wrap = tool("wrap");
  auto face = [&] { return read(part("face", wrap), "color").value<QColor>(); };
  auto mark = [&] { return instance_of(wrap, "active_mark") != nullptr; };
  auto source = [&] { return read(part("icon", wrap), "source").toString(); };
  // Disabled and active: transparent, 30 %, no mark, no teal.
  globals().tool_dialog_state()->set_selection_flag(true);
  select(1, true);
  EXPECT_EQ(face().alpha(), 0);
  EXPECT_EQ(read(part("icon_layer", wrap), "opacity").toDouble(), 0.3);
  EXPECT_FALSE(mark());
  EXPECT_EQ(source(), QStringLiteral("image://icon/strip/wrap?tint=424242"));
  hover(centre(wrap));
  EXPECT_EQ(face().alpha(), 0);
  // Enabled and active: light teal, the mark, the teal tint and the "on" tip.
  select(1);
  EXPECT_EQ(face(), QColor(0xE8, 0xF3, 0xF2));
  EXPECT_TRUE(mark());
  EXPECT_EQ(rect(part("active_mark", wrap), wrap), QRectF(9, 29, 14, 2));
  EXPECT_EQ(source(), QStringLiteral("image://icon/strip/wrap?tint=0F6B66"));
  EXPECT_EQ(read(wrap, "tool_tip").toString(),
            QStringLiteral("Wrap text in shape: on (click to turn off)"));
  // Pressed beats active.
  window().mouse_press(centre(wrap), Qt::LeftButton);
  frame();
  EXPECT_EQ(face(), QColor(0xE0, 0xE0, 0xE0));
  window().mouse_release(centre(wrap), Qt::LeftButton);
  frame();
  // Not active, hovered: light grey, the "off" tip, the single colour tint.
  globals().tool_dialog_state()->set_selection_flag(false);
  frame();
  EXPECT_EQ(face(), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_FALSE(mark());
  EXPECT_EQ(source(), QStringLiteral("image://icon/strip/wrap?tint=424242"));
  EXPECT_EQ(read(wrap, "tool_tip").toString(),
            QStringLiteral("Wrap text in shape: off (click to turn on)"));
  // Active without a tint: the own colours stay.
  QQuickItem* align = tool("align_left");
  write(align, "active", true);
  frame();
  EXPECT_EQ(read(part("icon", align), "source").toString(),
            QStringLiteral("image://icon/strip/align-left"));
  EXPECT_NE(instance_of(align, "active_mark"), nullptr);
}

TEST_F(FormatPanel, colour_buttons_show_their_choice_and_the_arrow_opens_while_disabled) {
  auto& colours_global = *globals().color_tools();
  QQuickItem* fill = tool("fill");
  QQuickItem* bar = part("bar", fill);
  // A deck's theme arriving after the panel was made recolours a theme choice's bar.
  colours_global.set_fill_choice({.kind = 1, .shade = 0, .theme = 2});
  frame();
  EXPECT_EQ(read(bar, "color").value<QColor>().alpha(), 0);
  colours_global.set_theme_colors({QColor(0x11, 0x22, 0x33), QColor(0x44, 0x55, 0x66)});
  frame();
  EXPECT_EQ(read(bar, "color").value<QColor>(), QColor(0x44, 0x55, 0x66));
  struct Case {
    pane_ui::ColorChoice choice;
    QColor colour;
    int border;
  };
  const std::vector<Case> cases = {
      {{.kind = 0}, QColor(Qt::white), 1},
      {{.kind = 2, .color = QColor(Qt::white)}, QColor(Qt::white), 1},
      {{.kind = 2, .color = QColor(0xC0, 0, 0)}, QColor(0xC0, 0, 0), 0},
      {{.kind = 1, .shade = 0, .theme = 2}, QColor(0x44, 0x55, 0x66), 0},
      {{.kind = 1, .shade = 3, .theme = 5}, QColor(Qt::transparent), 0},
  };
  for (const Case& c : cases) {
    colours_global.set_fill_choice(c.choice);
    frame();
    EXPECT_EQ(read(bar, "color").value<QColor>().rgba(), c.colour.rgba());
    EXPECT_EQ(read(bar, "border.width").toInt(), c.border);
  }
  // Nothing selected: faded, the click does nothing, the arrow still opens the popover here.
  select(0);
  EXPECT_EQ(read(part("bar_layer", fill), "opacity").toDouble(), 0.3);
  click(main_point(fill));
  EXPECT_TRUE(colours.empty());
  click(more_point(fill));
  auto& popover = *globals().color_popover_state();
  EXPECT_TRUE(popover.open());
  EXPECT_EQ(popover.target(), 0);
  EXPECT_EQ(QPointF(popover.anchor_x(), popover.anchor_y()), rect(fill).topLeft());
  EXPECT_EQ(popover.anchor_size(), 32);
  popover.set_open(false);
  frame();
  // Enabled: the main part applies the choice shown, which stays.
  select(1);
  colours_global.set_line_choice({.kind = 2, .color = QColor(0xC0, 0, 0)});
  click(main_point(tool("outline")));
  EXPECT_EQ(colours, std::vector<int>{1});
  EXPECT_EQ(colours_global.line_choice().color, QColor(0xC0, 0, 0));
}

TEST_F(FormatPanel, position_centre_tip_strip_toggle_and_dialog_anchors) {
  // Apply position waits for a saved position; the hint says so first.
  select(1);
  QQuickItem* apply = tool("apply_position");
  EXPECT_FALSE(read(apply, "enabled").toBool());
  EXPECT_EQ(read(apply, "shown_hint").toString(), QStringLiteral("Save a position first"));
  click(main_point(tool("save_position")));
  EXPECT_EQ(commands, std::vector<std::string>{"cvSavePosition"});
  EXPECT_TRUE(read(part("color_strip"), "position_saved").toBool());
  EXPECT_TRUE(read(apply, "enabled").toBool());
  select(0);
  EXPECT_EQ(read(apply, "shown_hint").toString(), QStringLiteral("Select a shape"));
  // The Centre tip follows the count.
  for (int count : {0, 1, 2}) {
    select(count);
    EXPECT_EQ(read(tool("center"), "tool_tip").toString(),
              count == 1 ? QStringLiteral("Center on the slide's top left corner")
                         : QStringLiteral("Center on the last selected shape's top left corner"));
  }
  // Pick asks for a screen pick; while one runs the Color caption says so.
  int picks = 0;
  globals().color_tools()->pick_from_screen.set_handler([&] { ++picks; });
  click(main_point(tool("pick")));
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(read(part("caption", group("color")), "text").toString(), QString());
  globals().color_tools()->set_picking(true);
  frame();
  EXPECT_EQ(read(part("caption", group("color")), "text").toString(),
            QStringLiteral("Picking a color…"));
  globals().color_tools()->set_picking(false);
  frame();
  // The colour column toggle flips the flag, then tells the new value.
  std::vector<bool> told;
  globals().color_tools()->strip_shown_changed.set_handler([&](bool shown) {
    EXPECT_EQ(globals().color_tools()->strip_shown(), shown);
    told.push_back(shown);
  });
  click(main_point(tool("strip_toggle")));
  EXPECT_EQ(read(tool("strip_toggle"), "tool_tip").toString(),
            QStringLiteral("Hide the color strip"));
  click(main_point(tool("strip_toggle")));
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  // A dialog button anchors its dialog at its own window position, 32 high, when scrolled too.
  resize(400, 300);
  select(2);
  auto& page = *part("format_page");
  write(&page, "contentY", 60);
  frame();
  QQuickItem* matrix = tool("matrix");
  click(main_point(matrix));
  auto& dialogs = *globals().tool_dialog_state();
  EXPECT_EQ(dialogs.open_dialog(), 1);
  EXPECT_EQ(QPointF(dialogs.anchor_x(), dialogs.anchor_y()), rect(matrix).topLeft());
  EXPECT_EQ(dialogs.anchor_size(), 32);
  ASSERT_NE(instance("matrix_dialog"), nullptr);
}

}  // namespace format_panel
}  // namespace window_test
