// The pane's layers as the pane changes size under them: each opened from its own tool in a tall
// pane stays inside the pane, with the item that has the keys in view, as the pane shrinks; and
// in a short pane the Format page brings the tool Tab reaches into view, so the palette it opens
// is seen while the keys choose in it.
#include <QQuickWindow>
#include <QString>
#include <QStringListModel>

#include <functional>
#include <string>
#include <vector>

#include "pane_ui/record_list_model.hpp"
#include "pane_ui/records.hpp"
#include "window_fixture.h"

namespace window_test {
namespace {

class LayerPlacement : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    open(400, 800);
    pane().set_selected_count(6);
    globals().color_tools()->apply_color.set_handler(
        [this](int target, pane_ui::ColorChoice) { colours.push_back(target); });
    // The program's answer to the composer's model button.
    auto& picker = *globals().model_picker_state();
    picker.toggle_picker.set_handler([&picker] { picker.set_picker_open(!picker.picker_open()); });
    picker.close_picker.set_handler([&picker] { picker.set_picker_open(false); });
    window().focus(true);
    frame();
  }

  QQuickItem* focused() { return window().quick_window().activeFocusItem(); }
  QQuickItem* tool(const char* name) const {
    return part(QStringLiteral("tool_") + QString::fromLatin1(name));
  }
  // Whether `item` is drawn whole: inside the pane and inside every clipping item above it.
  bool in_view(QQuickItem* item, int width, int height) const {
    const QRectF box = rect(item);
    if (!QRectF(0, 0, width, height).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) return false;
    return clipped_by(item) == nullptr;
  }
  // The clipping item above `item` that cuts it, or null.
  QQuickItem* clipped_by(QQuickItem* item) const {
    const QRectF box = rect(item);
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
      if (up->clip() && !rect(up).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) return up;
    }
    return nullptr;
  }
  std::string where(QQuickItem* item) const {
    const QRectF box = rect(item);
    QQuickItem* cut = clipped_by(item);
    return item->objectName().toStdString() + " at " + std::to_string(box.x()) + "," +
           std::to_string(box.y()) + " to " + std::to_string(box.right()) + "," +
           std::to_string(box.bottom()) +
           (cut ? " cut by " + cut->objectName().toStdString() + " at " +
                      std::to_string(rect(cut).y()) + " to " + std::to_string(rect(cut).bottom())
                : std::string());
  }

  std::vector<int> colours;
  pane_ui::RecordListModel<pane_ui::ComposerMenuItem> menu_rows;
  pane_ui::RecordListModel<pane_ui::SavedChat> saved;
  QStringListModel files;
};

// The composer's add menu as the program fills it, and the slash pop-up of eight skills and two
// commands.
std::vector<pane_ui::ComposerMenuItem> add_menu() {
  std::vector<pane_ui::ComposerMenuItem> rows;
  const auto entry = [&](const char* label, const char* icon, bool submenu = false) {
    pane_ui::ComposerMenuItem item;
    item.label = QString::fromUtf8(label);
    item.icon = QString::fromUtf8(icon);
    item.enabled = true;
    item.has_submenu = submenu;
    rows.push_back(item);
  };
  entry("Attach files", "attach");
  entry("Microsoft 365 file", "fluent/cloud");
  entry("Skills", "fluent/sparkle", true);
  entry("Web search", "fluent/globe");
  pane_ui::ComposerMenuItem line;
  line.kind = 2;
  rows.push_back(line);
  entry("Compress conversation", "compress");
  return rows;
}
std::vector<pane_ui::ComposerMenuItem> slash_menu() {
  std::vector<pane_ui::ComposerMenuItem> rows;
  pane_ui::ComposerMenuItem skills;
  skills.kind = 1;
  skills.label = QStringLiteral("Skills");
  rows.push_back(skills);
  for (int i = 1; i <= 8; ++i) {
    pane_ui::ComposerMenuItem item;
    item.label = QStringLiteral("/skill-%1").arg(i);
    item.detail = QStringLiteral("Skill number %1").arg(i);
    item.icon = QStringLiteral("fluent/sparkle");
    item.enabled = true;
    rows.push_back(item);
  }
  pane_ui::ComposerMenuItem commands;
  commands.kind = 1;
  commands.label = QStringLiteral("Commands");
  rows.push_back(commands);
  for (const char* name : {"/compact", "/new"}) {
    pane_ui::ComposerMenuItem item;
    item.label = QString::fromUtf8(name);
    item.enabled = true;
    rows.push_back(item);
  }
  return rows;
}
// Saved chats in one group, as the program places them: a 30-high heading over 46-high rows.
std::vector<pane_ui::SavedChat> saved_chats(int count) {
  std::vector<pane_ui::SavedChat> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back(pane_ui::SavedChat{.subtitle = "Today",
                                      .group = "Today",
                                      .id = QStringLiteral("c%1").arg(i),
                                      .title = QStringLiteral("Chat %1").arg(i)});
    rows.back().starts_group = i == 0;
    rows.back().list_y = i == 0 ? 0.0f : 30.0f + 46.0f * float(i);
  }
  return rows;
}

// Every layer of the pane (its dialogs, menus, cards and panels), opened in the pane at its
// largest size, from its tool where it has one, then the pane shrunk step by step to its least
// size: at each size the layer lies inside the pane and what has the keys (or, in a menu, the row
// the keys highlight) is in view.
TEST_F(LayerPlacement, each_layer_opened_from_its_tool_stays_in_a_pane_that_shrinks) {
  struct Layer {
    const char* place;
    std::function<void()> open;
    // The item that must be in view beside the layer (none: what has the keys).
    std::function<QQuickItem*()> keys = {};
    // The layer's item, where it is no place of the update pass.
    std::function<QQuickItem*()> item = {};
  };
  auto format_tool = [this](const char* name, double at_x) {
    return [this, name, at_x] {
      click(part("tab_format"));
      QQuickItem* button = tool(name);
      ASSERT_NE(button, nullptr) << name;
      click(rect(button).topLeft() + QPointF(at_x, 16));
    };
  };
  auto chat_button = [this](const char* name) {
    return [this, name] {
      click(part("tab_chat"));
      QQuickItem* button = part(name);
      ASSERT_NE(button, nullptr) << name;
      click(button);
    };
  };
  pane_ui::ComposerState& composer = *globals().composer_state();
  composer.close_menu.set_handler([&composer] { composer.set_menu_open(false); });
  // The composer's menu open over `rows` with the keys' highlight on its last entry.
  auto composer_menu = [this, &composer](std::vector<pane_ui::ComposerMenuItem> rows,
                                         bool compact) {
    return [this, &composer, rows, compact] {
      click(part("tab_chat"));
      click(part("composer_input"));
      menu_rows.assign(rows);
      composer.set_menu_rows(&menu_rows);
      composer.set_menu_compact(compact);
      composer.set_menu_highlight(int(rows.size()) - 1);
      composer.set_menu_open(true);
    };
  };
  auto highlighted_row = [this, &composer]() -> QQuickItem* {
    QQuickItem* column = part("menu_rows");
    for (QQuickItem* child : column ? column->childItems() : QList<QQuickItem*>{}) {
      if (child->property("row_height").isValid() &&
          child->property("index").toInt() == composer.menu_highlight())
        return child;
    }
    return nullptr;
  };
  pane_ui::ChatList& chats = *globals().chat_list();
  chats.set_rows(&saved);
  chats.delete_chat.set_handler([](const QString&) {});
  // The drawer of 30 chats open with the row menu of the lowest row it shows.
  auto row_menu = [this, &chats] {
    saved.assign(saved_chats(30));
    click(part("tab_chat"));
    click(part("history_button"));
    advance(250);
    QQuickItem* list = part("history_list");
    ASSERT_NE(list, nullptr);
    QQuickItem* low = nullptr;
    const QRectF box = rect(list);
    const std::function<void(QQuickItem*)> look = [&](QQuickItem* under) {
      for (QQuickItem* item : under->childItems()) {
        if (item->objectName() == QLatin1String("more_button") && item->isVisible() &&
            box.contains(rect(item)) && (!low || rect(item).top() > rect(low).top()))
          low = item;
        look(item);
      }
    };
    look(list);
    ASSERT_NE(low, nullptr);
    click(low);
    ASSERT_GE(chats.menu_row(), 0);
  };
  const std::vector<Layer> layers = {
      {"matrix_dialog", format_tool("matrix", 16)},
      {"slice_dialog", format_tool("slice", 16)},
      {"circle_dialog", format_tool("circle", 16)},
      {"margins_dialog", format_tool("text_margins", 16)},
      {"chain_dialog", format_tool("process_chain", 16)},
      {"tool_menu", format_tool("text_margins", 39)},
      {"palette", format_tool("fill", 39)},
      {"account_panel",
       [this] {
         click(part("tab_format"));
         click(part("account_button"));
       }},
      {"chat_history", chat_button("history_button"), {}, [this] { return part("chat_history"); }},
      {"model_picker", chat_button("composer_model_button")},
      {"composer_menu", composer_menu(add_menu(), false), highlighted_row},
      {"composer_menu", composer_menu(slash_menu(), true), highlighted_row},
      {"row_menu", row_menu, [this] { return part("menu_delete"); },
       [this] { return part("row_menu"); }},
      {"delete_confirmation",
       [this, &chats] {
         saved.assign(saved_chats(3));
         click(part("tab_chat"));
         click(part("history_button"));
         advance(250);
         chats.set_second_row(0);
       },
       [this] { return part("confirm_delete"); }},
      {"side_sheet",
       [this] {
         click(part("tab_chat"));
         QStringList paths;
         for (int i = 0; i < 12; ++i)
           paths.push_back(QStringLiteral("/tmp/file-%1.pdf").arg(i));
         files.setStringList(paths);
         QMetaObject::invokeMethod(&pane(), "open_sheet",
                                   Q_ARG(QVariant, QVariant::fromValue<QObject*>(&files)),
                                   Q_ARG(QVariant, false));
       },
       {},
       [this] { return part("sheet_panel"); }},
      {"hint_card",
       [this] {
         // The hint of a control low in the pane, as the control writes it on a resting pointer.
         pane_ui::HintState& hint = *globals().hint_state();
         hint.set_text(QStringLiteral("Dock to its left"));
         hint.set_title(QStringLiteral("Moves the shapes to the left edge of the first"));
         hint.set_anchor_x(300);
         hint.set_anchor_y(820);
         hint.set_anchor_width(32);
         hint.set_anchor_height(32);
         hint.set_expanded(true);
       }},
      {"file_drop",
       [this] {
         click(part("tab_chat"));
         pane().set_file_drag_over(true);
       }},
  };
  const std::vector<QSize> sizes = {QSize(700, 900), QSize(400, 800), QSize(300, 350),
                                    QSize(300, 300), QSize(175, 220), QSize(175, 182)};
  for (const Layer& layer : layers) {
    SCOPED_TRACE(layer.place);
    resize(sizes.front().width(), sizes.front().height());
    layer.open();
    advance(250);  // the drawer slides in
    QQuickItem* item = layer.item ? layer.item() : instance(layer.place);
    ASSERT_NE(item, nullptr) << "opened";
    ASSERT_TRUE(item->isVisible());
    for (const QSize size : sizes) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      resize(size.width(), size.height());
      advance(20);  // the frames after the resize
      if (!layer.item) item = instance(layer.place);
      ASSERT_NE(item, nullptr) << "still open";
      const QRectF box = rect(item);
      EXPECT_GE(box.top(), -0.5) << where(item);
      EXPECT_GE(box.left(), -0.5) << where(item);
      EXPECT_LE(box.bottom(), size.height() + 0.5) << where(item);
      EXPECT_LE(box.right(), size.width() + 0.5) << where(item);
      QQuickItem* keys = layer.keys ? layer.keys() : focused();
      ASSERT_NE(keys, nullptr);
      EXPECT_TRUE(in_view(keys, size.width(), size.height())) << "the keys' item " << where(keys);
    }
    EXPECT_TRUE(key(QStringLiteral("\x1b")));
    advance(250);  // the drawer slides out
    // What Escape leaves open (the drawer under a closed row menu or card, the composer's menu
    // of a window with no program behind it) is closed for the next layer.
    chats.set_second_row(-1);
    chats.set_menu_row(-1);
    chats.set_history_open(false);
    composer.set_menu_open(false);
    pane().set_file_drag_over(false);
    globals().hint_state()->set_expanded(false);
    QMetaObject::invokeMethod(&pane(), "close_sheet");
    advance(250);
  }
}

// The chats drawer in a small pane: the deck choice stacks its segments inside a narrow card, and
// an empty drawer taller than its room scrolls to its "Show all decks".
TEST_F(LayerPlacement, the_drawers_deck_choice_and_empty_state_are_reached_in_a_small_pane) {
  pane_ui::ChatList& chats = *globals().chat_list();
  chats.set_rows(&saved);
  click(part("tab_chat"));
  resize(175, 800);
  chats.set_history_open(true);
  advance(250);
  QQuickItem* choice = part("deck_choice");
  ASSERT_NE(choice, nullptr);
  ASSERT_NE(part("segment_label", choice), nullptr);
  // The labels drawn (the track of a stacked choice stays laid out, unseen).
  int labels = 0;
  const std::function<void(QQuickItem*)> each_label = [&](QQuickItem* under) {
    for (QQuickItem* item : under->childItems()) {
      if (!item->isVisible() || item->opacity() == 0) continue;
      if (item->objectName() == QLatin1String("segment_label")) {
        ++labels;
        EXPECT_TRUE(in_view(item, 175, 800)) << where(item);
        EXPECT_FALSE(read(item, "truncated").toBool()) << where(item);
      }
      each_label(item);
    }
  };
  each_label(choice);
  EXPECT_EQ(labels, 2);
  EXPECT_LE(rect(choice).right(), rect(part("history_card")).right() - 12 + 0.5) << where(choice);
  chats.set_history_open(false);
  advance(250);

  chats.set_deck_scope(0);
  for (const QSize size : {QSize(300, 300), QSize(300, 350)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    resize(size.width(), size.height());
    chats.set_history_open(true);
    advance(250);
    QQuickItem* empty = instance("history_empty");
    ASSERT_NE(empty, nullptr);
    QQuickItem* chip = part("show_all_decks_chip", empty);
    ASSERT_NE(chip, nullptr);
    for (int i = 0; i < 10 && !in_view(chip, size.width(), size.height()); ++i) {
      window().wheel(rect(empty).center(), QPointF(0, -120));
      frame();
    }
    EXPECT_TRUE(in_view(chip, size.width(), size.height())) << where(chip);
    chats.set_history_open(false);
    advance(250);
  }
}

// The controls of the pane's pages at the pane's least sizes, at 96 and 144 DPI: the welcome's
// sign-in button and provider link, the Check page's button (before a check) and its last
// finding's Show (after one), the empty drawer's "Show all decks" chip and "All decks" segment.
// Each is in view, or the wheel over its page brings it into view; and from the window's first
// focus, Tab reaches the control (or the choice holding it) with every control it stops at in
// view on the way.
TEST_F(LayerPlacement,
       every_pages_controls_are_reached_by_the_wheel_and_by_tab_at_the_least_sizes) {
  struct Control {
    const char* name;
    std::function<void()> show;
    std::function<QQuickItem*()> item;
    // Where the wheel turns: the page's scrolling area.
    std::function<QQuickItem*()> page;
    // The Tab stop that holds the control (none: the control itself is not one).
    std::function<QQuickItem*()> stop = {};
  };
  pane_ui::RecordListModel<pane_ui::TemplateFinding> findings;
  const auto welcome = [this] {
    globals().sign_in_state()->set_needs_sign_in(true);
    globals().sign_in_state()->set_several_agents(true);
    pane().set_current_page(1);
  };
  const auto welcome_page = [this] { return instance("welcome"); };
  const auto check_page = [this] { return instance("check_page"); };
  const auto check = [this, &findings](int rows) {
    return [this, &findings, rows] {
      globals().template_check()->set_findings(&findings);
      pane().set_current_page(2);
      if (rows == 0) return;
      std::vector<pane_ui::TemplateFinding> found;
      for (int i = 0; i < rows; ++i)
        found.push_back({.detail = QStringLiteral("Uses Arial; the template's heading font is "
                                                  "Calibri Light."),
                         .title = QStringLiteral("Font"),
                         .aside = QStringLiteral("Title %1").arg(i + 1),
                         .number = i + 1,
                         .fixable = true});
      findings.assign(found);
      globals().template_check()->set_summary(QStringLiteral("4 findings on 2 slides"));
      globals().template_check()->set_open_fix_count(rows);
      globals().template_check()->set_check_done(true);
    };
  };
  const auto last_show = [this]() -> QQuickItem* {
    QQuickItem* column = part("findings_column");
    if (column == nullptr) return nullptr;
    QQuickItem* last = nullptr;
    for (QQuickItem* row : column->childItems()) {
      if (QQuickItem* show = part("finding_show", row)) last = show;
    }
    return last;
  };
  const auto drawer = [this] {
    globals().chat_list()->set_rows(&saved);
    globals().chat_list()->set_deck_scope(0);
    pane().set_current_page(1);
    globals().chat_list()->set_history_open(true);
  };
  const auto drawer_page = [this] { return part("history_card"); };
  const auto all_decks = [this]() -> QQuickItem* {
    QQuickItem* choice = part("deck_choice");
    const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* under) -> QQuickItem* {
      // The drawn label (the track of a stacked choice stays laid out, unseen).
      for (QQuickItem* item : under->childItems()) {
        if (!item->isVisible() || item->opacity() == 0) continue;
        if (item->objectName() == QLatin1String("segment_label") &&
            read(item, "text").toString() == QLatin1String("All decks"))
          return item;
        if (QQuickItem* found = find(item)) return found;
      }
      return nullptr;
    };
    return choice ? find(choice) : nullptr;
  };
  const std::vector<Control> controls = {
      {"sign in", welcome, [this, welcome_page] { return part("sign_in_button", welcome_page()); },
       welcome_page, [this, welcome_page] { return part("sign_in_button", welcome_page()); }},
      {"provider link", welcome,
       [this, welcome_page] { return part("provider_caption", welcome_page()); }, welcome_page,
       [this, welcome_page] { return part("provider_caption", welcome_page()); }},
      {"check button", check(0), [this, check_page] { return part("check_button", check_page()); },
       check_page, [this, check_page] { return part("check_button", check_page()); }},
      {"last finding", check(4), last_show, check_page, last_show},
      {"show all decks", drawer, [this] { return part("show_all_decks_chip"); }, drawer_page},
      {"all decks", drawer, all_decks, drawer_page, [this] { return part("deck_choice"); }},
  };
  const auto open_with = [&](const Control& control, QSize size, double scale) {
    surface.window.reset();
    open(size.width(), size.height(), scale);
    window().focus(true);
    control.show();
    advance(250);  // the drawer slides in
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.name);
    for (const double scale : {1.0, 1.5}) {
      for (const QSize size : {QSize(300, 250), QSize(175, 220), QSize(175, 182)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " at " +
                     std::to_string(int(scale * 96)) + " DPI");
        open_with(control, size, scale);
        QQuickItem* item = control.item();
        ASSERT_NE(item, nullptr);
        QQuickItem* page = control.page();
        ASSERT_NE(page, nullptr);
        const QRectF room = rect(page).intersected(QRectF(0, 0, size.width(), size.height()));
        ASSERT_FALSE(room.isEmpty()) << where(page);
        for (int turn = 0; turn < 40 && !in_view(item, size.width(), size.height()); ++turn) {
          window().wheel(room.center(), QPointF(0, -60));
          frame();
        }
        EXPECT_TRUE(in_view(item, size.width(), size.height())) << "by the wheel: " << where(item);

        open_with(control, size, scale);
        if (!control.stop) continue;
        QQuickItem* stop = control.stop();
        ASSERT_NE(stop, nullptr);
        int tabs = 0;
        for (; tabs < 60 && focused() != stop; ++tabs) {
          key(QStringLiteral("\t"));
          QQuickItem* at = focused();
          if (at != nullptr && at != root()) {
            EXPECT_TRUE(in_view(at, size.width(), size.height()))
                << "tab " << tabs << " " << where(at);
          }
        }
        EXPECT_EQ(focused(), stop) << "Tab reached it";
        if (focused() != stop) continue;
        item = control.item();
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(in_view(item, size.width(), size.height())) << "by Tab: " << where(item);
      }
    }
  }
}

// With six shapes selected in a short pane, Tab to the fill tool's arrow, Return, Down, Down,
// Return: at every stop the tool with the keys is in view, and the palette it opens is in view
// whole while the arrows choose in it.
TEST_F(LayerPlacement, the_keyboard_in_a_short_format_page_sees_what_it_does) {
  click(part("tab_format"));
  const QString tab = QStringLiteral("\t");
  for (const QSize size : {QSize(175, 300), QSize(300, 400)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    resize(size.width(), size.height());
    QQuickItem* format_page = part("format_page");
    ASSERT_NE(format_page, nullptr);
    write(format_page, "contentY", 0);
    frame();
    QQuickItem* arrow = tool("fill");
    ASSERT_NE(arrow, nullptr);
    int tabs = 0;
    for (; tabs < 200 && focused() != arrow; ++tabs) {
      key(tab);
      QQuickItem* at = focused();
      ASSERT_NE(at, nullptr);
      if (at != root()) {
        EXPECT_TRUE(in_view(at, size.width(), size.height())) << "tab " << tabs << " " << where(at);
      }
    }
    ASSERT_EQ(focused(), arrow) << "Tab reached the fill tool";
    EXPECT_TRUE(key(QString(QChar(0xF701))));  // Down opens its palette
    advance(20);
    QQuickItem* palette = instance("palette");
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(in_view(palette, size.width(), size.height())) << where(palette);
    const QString down = QString(QChar(0xF701));
    key(down);
    key(down);
    frame();
    QQuickItem* choice = focused();
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(in_view(choice, size.width(), size.height())) << where(choice);
    EXPECT_TRUE(in_view(palette, size.width(), size.height())) << where(palette);
    colours.clear();
    EXPECT_TRUE(key(QStringLiteral("\n")));
    frame();
    EXPECT_EQ(colours, std::vector<int>{0}) << "the fill applied once";
    EXPECT_FALSE(globals().color_popover_state()->open());
    // Back to the page's top for the next size.
    key(QStringLiteral("\x1b"));
    window().focus(false);
    window().focus(true);
    frame();
  }
}

}  // namespace
}  // namespace window_test
