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

}  // namespace
}  // namespace library_test
