// The library window's keys: Escape closes the colour menu first and the window next; Left and
// Right move the highlighted look within the looks on the Components tab while no work runs, and
// every other key goes on to other handlers.
#include <QCoreApplication>
#include <QKeyEvent>

#include <string>
#include <vector>

#include "library_fixture.h"

namespace library_test {
namespace {

class Keys : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    open();
    library().close.set_handler([this] { ++closes; });
    library().select_look.set_handler([this](int index) { selected.push_back(index); });
  }
  void show_looks(int count) {
    looks.assign(look_rows(count));
    library().set_looks(&looks);
    library().set_chosen_component(0);
    frame();
  }

  // A key pressed in the window: whether an item of the window took it (a key no item takes goes
  // on to the window's other handlers).
  bool press(int qt_key) {
    QKeyEvent down(QEvent::KeyPress, qt_key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window().quick_window(), &down);
    QKeyEvent up(QEvent::KeyRelease, qt_key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window().quick_window(), &up);
    frame();
    return down.isAccepted();
  }

  pane_ui::RecordListModel<pane_ui::LookTileData> looks;
  int closes = 0;
  std::vector<int> selected;
};

TEST_F(Keys, escape_closes_the_open_colour_menu_and_then_the_window) {
  library().set_open_color_role(2);
  frame();
  // As the desktop window hands the key over.
  key(QStringLiteral("\x1b"));
  EXPECT_EQ(library().open_color_role(), -1);
  EXPECT_EQ(instance("color_menu"), nullptr);
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(press(Qt::Key_Escape));
  EXPECT_EQ(closes, 1);
}

struct ArrowCase {
  const char* name;
  int looks;
  int from;
  bool to_right;
  int to;
};

TEST_F(Keys, arrows_move_the_highlight_within_the_looks) {
  const ArrowCase cases[] = {
      {"right on the last look keeps it", 4, 3, true, 3},
      {"left on the first keeps it", 4, 0, false, 0},
      {"right from none gives the first", 3, -1, true, 0},
      {"left from none gives the first", 3, -1, false, 0},
      {"left from past the end comes back into range", 3, 7, false, 2},
      {"right moves one on", 3, 0, true, 1},
  };
  for (const ArrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    show_looks(c.looks);
    library().set_highlighted_look(c.from);
    selected.clear();
    EXPECT_TRUE(press(c.to_right ? Qt::Key_Right : Qt::Key_Left));
    EXPECT_EQ(library().highlighted_look(), c.to);
    EXPECT_EQ(selected, (std::vector<int>{c.to}));
  }
}

TEST_F(Keys, arrows_pass_on_while_busy_without_looks_or_on_the_styles_tab) {
  struct Case {
    const char* name;
    int tab;
    int looks;
    bool busy;
  };
  for (const Case c :
       {Case{"busy", 0, 3, true}, Case{"no looks", 0, 0, false}, Case{"styles tab", 1, 3, false}}) {
    SCOPED_TRACE(c.name);
    show_looks(c.looks);
    library().set_current_tab(c.tab);
    library().set_busy(c.busy);
    library().set_highlighted_look(1);
    frame();
    EXPECT_FALSE(press(Qt::Key_Right));
    EXPECT_FALSE(press(Qt::Key_Left));
    EXPECT_EQ(library().highlighted_look(), 1);
    EXPECT_EQ(selected, std::vector<int>{});
  }
  // Escape still closes on the styles tab and while busy.
  EXPECT_TRUE(press(Qt::Key_Escape));
  EXPECT_EQ(closes, 1);
}

TEST_F(Keys, other_keys_go_on) {
  show_looks(3);
  EXPECT_FALSE(press(Qt::Key_A));
  EXPECT_FALSE(press(Qt::Key_Up));
  EXPECT_FALSE(press(Qt::Key_Return));
  EXPECT_EQ(selected, std::vector<int>{});
  EXPECT_EQ(closes, 0);
}

// Every control of the window by Tab in reading order, each drawing its ring with the keys:
// the tabs, the component tiles, the count choice, the looks and Close; on Colors & Styles the
// colour roles among the tab's controls. Return clicks the control with the keys, and a look
// with the keys is highlighted as under the pointer.
TEST_F(Keys, tab_reaches_every_control_in_reading_order_and_return_clicks_it) {
  pane_ui::RecordListModel<pane_ui::ComponentRow> parts;
  parts.assign(component_rows(4));
  library().set_components(&parts);
  library().set_count_choices({QStringLiteral("3"), QStringLiteral("4")});
  library().set_picked_count(0);
  show_looks(3);
  pane_ui::RecordListModel<pane_ui::ColorRoleRowData> roles;
  roles.assign(std::vector<pane_ui::ColorRoleRowData>(
      3, pane_ui::ColorRoleRowData{.label = QStringLiteral("Primary"),
                                   .value = QStringLiteral("Coral"),
                                   .palette_index = -1,
                                   .color = QColor(240, 110, 90),
                                   .automatic = false}));
  library().set_color_roles(&roles);
  std::vector<int> picked;
  std::vector<int> inserted;
  library().pick_component.set_handler([&](int index) { picked.push_back(index); });
  library().insert_look.set_handler([&](int index) { inserted.push_back(index); });
  frame();
  const auto keys_on = [this] { return window().quick_window().activeFocusItem(); };
  // The names of the stops one round of Tab meets from the window's key area, in order.
  const auto one_round = [&] {
    std::vector<std::string> names;
    for (int tab = 0; tab < 60; ++tab) {
      press(Qt::Key_Tab);
      QQuickItem* item = keys_on();
      if (item == nullptr || item->objectName() == QStringLiteral("keys")) break;
      names.push_back(item->objectName().toStdString());
      auto* ring = item->findChild<QQuickItem*>(QStringLiteral("focus_ring"));
      if (item->objectName().startsWith(QStringLiteral("tile_")) ||
          item->objectName().startsWith(QStringLiteral("role_row_")) ||
          item->objectName() == QStringLiteral("look_tile")) {
        EXPECT_TRUE(ring != nullptr && ring->isVisible()) << names.back() << " shows no ring";
      }
    }
    return names;
  };
  const auto tab_to = [&](const char* name, int nth) {
    for (int tab = 0, seen = 0; tab < 60; ++tab) {
      press(Qt::Key_Tab);
      if (keys_on() != nullptr && keys_on()->objectName() == QString::fromLatin1(name) &&
          seen++ == nth)
        return;
    }
    ADD_FAILURE() << "Tab never reached " << name << " " << nth;
  };
  const std::vector<std::string> components = {
      "components_tab", "styles_tab", "tile_0",    "tile_1",    "tile_2",      "tile_3",
      "count_choice",   "look_tile",  "look_tile", "look_tile", "close_button"};
  EXPECT_EQ(one_round(), components);
  EXPECT_EQ(selected, (std::vector<int>{0, 1, 2})) << "the looks with the keys are highlighted";
  tab_to("tile_1", 0);
  press(Qt::Key_Return);
  EXPECT_EQ(picked, (std::vector<int>{1}));
  tab_to("look_tile", 2);
  press(Qt::Key_Space);
  EXPECT_EQ(inserted, (std::vector<int>{2}));
  tab_to("styles_tab", 0);
  press(Qt::Key_Return);
  ASSERT_EQ(library().current_tab(), 1);
  const std::vector<std::string> styles = one_round();
  std::vector<std::string> role_rows;
  for (const std::string& name : styles) {
    if (name.starts_with("role_row_")) role_rows.push_back(name);
  }
  EXPECT_EQ(role_rows, (std::vector<std::string>{"role_row_0", "role_row_1", "role_row_2"}));
  ASSERT_FALSE(styles.empty());
  EXPECT_EQ(styles.back(), "close_button");
  tab_to("role_row_1", 0);
  press(Qt::Key_Return);
  EXPECT_EQ(library().open_color_role(), 1);
  key(QStringLiteral("\x1b"));  // as the desktop window hands the key over
  EXPECT_EQ(library().open_color_role(), -1);
  tab_to("close_button", 0);
  press(Qt::Key_Return);
  EXPECT_EQ(closes, 1);
}

// A tile below the fold that takes the keys is scrolled whole into view, and back up again (the
// count choice above the looks with them): 12 components and 12 looks in a window 500 high.
TEST_F(Keys, a_tile_that_takes_the_keys_is_scrolled_into_view) {
  resize(1080, 500, 1.0);
  pane_ui::RecordListModel<pane_ui::ComponentRow> parts;
  parts.assign(component_rows(12));
  library().set_components(&parts);
  library().set_count_choices({QStringLiteral("3"), QStringLiteral("4")});
  library().set_picked_count(0);
  show_looks(12);
  const auto keys_on = [this] { return window().quick_window().activeFocusItem(); };
  const auto whole_in_view = [this](QQuickItem* item, const char* view_name) {
    QQuickItem* view = part(view_name);
    if (view == nullptr) return false;
    const QRectF box = rect_in(item, view);
    return box.top() >= -0.5 && box.bottom() <= view->height() + 0.5;
  };
  int tiles = 0;
  int looks = 0;
  for (int tab = 0; tab < 80 && (tiles < 12 || looks < 12); ++tab) {
    press(Qt::Key_Tab);
    QQuickItem* item = keys_on();
    ASSERT_NE(item, nullptr);
    const std::string name = item->objectName().toStdString();
    if (name.starts_with("tile_")) {
      ++tiles;
      EXPECT_TRUE(whole_in_view(item, "components_view")) << name << " out of view";
    } else if (name == "look_tile") {
      ++looks;
      EXPECT_TRUE(whole_in_view(item, "looks_view")) << "look " << looks << " out of view";
    }
  }
  EXPECT_EQ(tiles, 12);
  EXPECT_EQ(looks, 12);
  // Going back: the count choice above the looks, then the first tile, come back into view.
  bool count_seen = false;
  for (int tab = 0; tab < 80; ++tab) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&window().quick_window(), &down);
    frame();
    if (keys_on() && keys_on()->objectName() == QStringLiteral("count_choice")) {
      count_seen = true;
      EXPECT_TRUE(whole_in_view(keys_on(), "looks_view")) << "the count choice out of view";
    }
    if (keys_on() && keys_on()->objectName() == QStringLiteral("tile_0")) break;
  }
  EXPECT_TRUE(count_seen) << "Shift+Tab went past the count choice";
  ASSERT_NE(keys_on(), nullptr);
  ASSERT_EQ(keys_on()->objectName(), QStringLiteral("tile_0"));
  EXPECT_TRUE(whole_in_view(keys_on(), "components_view"));
}

}  // namespace
}  // namespace library_test
