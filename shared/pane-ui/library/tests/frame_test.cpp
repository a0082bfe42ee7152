// The library window's frame at 1080 × 700: the header and its tabs, the two columns, the bottom
// bar with its status text, working dots, "Reset to template" and "Close", and the eleven places
// as their conditions bring them and drop them, in their fixed order.
#include <QSignalSpy>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "library_fixture.h"

namespace library_test {
namespace {

// Checks the window's fixed geometry and colours, the order in which callbacks and state changes
// happen, and which places exist in a given state. SetUp opens a new window for each test. Tests
// set state through library(), call frame() so the window takes it up, and then read items back;
// after click() they read straight away. part() looks up items expected to exist, while instance()
// is also used to see that a place is gone, when it gives nullptr. A pointer from instance()
// should therefore be fetched again after a state change that can drop its place.
class Frame : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    open();
  }
  QQuickItem* bar() const { return part("bottom_bar"); }
  // Measured from the bar's own corner, so expectations survive a move of the bar: Close at (476,
  // 16) in the bar is (976, 656) in the window.
  QRectF in_bar(const char* name) const { return rect_in(part(name), bar()); }
};

TEST_F(Frame, the_frame_has_its_title_face_header_columns_and_bar) {
  EXPECT_EQ(read(&library(), "title").toString(), QStringLiteral("Library"));
  EXPECT_EQ(read(&library(), "default_font_family").toString(), QStringLiteral("Segoe UI"));
  EXPECT_EQ(read(&library(), "default_font_size").toInt(), 13);
  EXPECT_EQ(library().initial_width(), 1080);
  EXPECT_EQ(library().initial_height(), 700);
  EXPECT_EQ(read(part("background"), "color").value<QColor>(), QColor("#FFFFFF"));

  EXPECT_EQ(rect(part("header")), QRectF(0, 0, 1080, 36));
  EXPECT_EQ(rect(part("header_rule")), QRectF(0, 35, 1080, 1));
  EXPECT_EQ(read(part("header_rule"), "color").value<QColor>(), QColor("#E0E0E0"));
  // Each tab is its label's width + 20, the first 6 from the left, the second right after it.
  const double first = std::ceil(text_width(QStringLiteral("Components"), 13, 600)) + 20;
  // The current tab's label is measured at weight 600 and this one at the default 400, so both
  // widths hold only while Components is the current tab.
  const double second = std::ceil(text_width(QStringLiteral("Colors & Styles"), 13)) + 20;
  EXPECT_EQ(rect(part("components_tab")), QRectF(6, 0, first, 36));
  EXPECT_EQ(rect(part("styles_tab")), QRectF(6 + first, 0, second, 36));
  EXPECT_TRUE(read(part("components_tab"), "selected").toBool());
  EXPECT_FALSE(read(part("styles_tab"), "selected").toBool());

  EXPECT_EQ(rect(part("left_column")), QRectF(0, 36, 500, 664));
  EXPECT_EQ(read(part("left_column"), "color").value<QColor>(), QColor("#F3F3F3"));
  EXPECT_EQ(rect(part("right_area")), QRectF(500, 36, 580, 664));
  EXPECT_EQ(rect(bar()), QRectF(500, 640, 580, 60));
  EXPECT_EQ(in_bar("bar_rule"), QRectF(0, 0, 580, 1));
  EXPECT_EQ(read(part("bar_rule"), "color").value<QColor>(), QColor("#E0E0E0"));
  // Close keeps 24 to the right edge: 476 + 80 + 24 = 580. After the resize below the same sum is
  // 296 + 80 + 24 = 400.
  EXPECT_EQ(in_bar("close_button"), QRectF(476, 16, 80, 28));
  EXPECT_EQ(read(part("close_button"), "text").toString(), QStringLiteral("Close"));

  // A look preview half of what the right area leaves, at 9 : 20.
  EXPECT_DOUBLE_EQ(library().look_preview_width(), 253);
  EXPECT_DOUBLE_EQ(library().look_preview_height(), 113.85);
  // The left column stays 500 wide, so the right area takes the whole loss and shrinks from 580 to
  // 400. Both preview widths fit (right area - 74) / 2: 506 / 2 = 253 and 326 / 2 = 163.
  resize(900, 600);
  EXPECT_DOUBLE_EQ(library().look_preview_width(), 163);
  EXPECT_EQ(rect(bar()), QRectF(500, 540, 400, 60));
  EXPECT_EQ(in_bar("close_button"), QRectF(296, 16, 80, 28));
}

TEST_F(Frame, the_colors_tab_whitens_the_left_column_and_offers_reset_while_the_look_is_changed) {
  // The spy counts real changes of the property, while the tab_changed handler hears each report.
  // Clicking the current tab again separates the two: the handler ends with two entries and the
  // spy with one.
  QSignalSpy tabs(&library(), &pane_ui::LibraryRoot::current_tab_changed);
  std::vector<int> changed;
  library().tab_changed.set_handler([&](int tab) { changed.push_back(tab); });
  library().set_look_modified(true);
  frame();
  // The Components tab never offers it.
  EXPECT_EQ(instance("reset"), nullptr);

  click(part("styles_tab"));
  EXPECT_EQ(library().current_tab(), 1);
  EXPECT_EQ(read(part("left_column"), "color").value<QColor>(), QColor("#FFFFFF"));
  ASSERT_NE(instance("reset"), nullptr);
  // Reset sits 8 to the left of Close: 328 + 140 + 8 = 476.
  EXPECT_EQ(rect_in(instance("reset"), bar()), QRectF(328, 16, 140, 28));
  EXPECT_EQ(read(instance("reset"), "text").toString(), QStringLiteral("Reset to template"));

  library().set_look_modified(false);
  frame();
  EXPECT_EQ(instance("reset"), nullptr);

  // While a colour menu is open a click on the header lands on the catcher and only closes it;
  // the current tab's header clicked again still reports the tab and closes the colour menu.
  library().set_open_color_role(2);
  frame();
  click(part("styles_tab"));
  EXPECT_EQ(library().open_color_role(), -1);
  EXPECT_EQ(changed, (std::vector<int>{1}));
  library().set_open_color_role(2);
  frame();
  // Invoking the signal skips pointer delivery, so the catcher can't swallow it as it did the
  // click above. This is how the tab's own handling is reached with a menu open.
  QMetaObject::invokeMethod(part("styles_tab"), "clicked");
  frame();
  EXPECT_EQ(library().open_color_role(), -1);
  EXPECT_EQ(changed, (std::vector<int>{1, 1}));
  EXPECT_EQ(tabs.count(), 1);
}

TEST_F(Frame, reset_closes_the_colour_menu_before_it_asks_for_the_template) {
  // Records the open role at the moment the handler runs. A 3 here would mean the program was
  // asked for the template with the menu still open; -1 shows the menu was closed first.
  std::vector<int> menu_when_reset;
  library().reset_to_template.set_handler(
      [&] { menu_when_reset.push_back(library().open_color_role()); });
  library().set_current_tab(1);
  library().set_look_modified(true);
  frame();
  library().set_open_color_role(3);
  frame();
  // The catcher covers the button while the menu is open; the program's click reaches it.
  QMetaObject::invokeMethod(instance("reset"), "clicked");
  frame();
  EXPECT_EQ(menu_when_reset, (std::vector<int>{-1}));
  EXPECT_EQ(instance("color_menu"), nullptr);

  // The catcher went with the menu, so an ordinary click now reaches the button, and with nothing
  // open the role reads -1 again.
  click(instance("reset"));
  EXPECT_EQ(menu_when_reset, (std::vector<int>{-1, -1}));
}

TEST_F(Frame, close_and_the_catcher_answer_their_clicks) {
  int closes = 0;
  library().close.set_handler([&] { ++closes; });
  click(part("close_button"));
  EXPECT_EQ(closes, 1);

  // A click outside the open menu only closes the menu: "Close" under it is not reached.
  library().set_open_color_role(0);
  frame();
  ASSERT_NE(instance("color_menu_catcher"), nullptr);
  EXPECT_EQ(rect(instance("color_menu_catcher")), QRectF(0, 0, 1080, 700));
  // Aimed at the middle of Close but taken by the catcher above it, so the close count stays at 1.
  click(part("close_button"));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(library().open_color_role(), -1);
  EXPECT_EQ(instance("color_menu_catcher"), nullptr);
}

// One state of the window and the status line expected for it. A picked of -1 means no component
// is chosen; x and width are in bar coordinates.
struct StatusCase {
  int tab;
  bool busy;
  const char* message;
  int picked;
  const char* text;
  const char* colour;
  double x;
  double width;
};

// On Components the order is busy, then message, then the hint for a chosen component, then empty.
// On the styles tab a message wins over the standing text, and busy changes neither text nor
// colour. The right end of the text is fixed per tab: 24 + 426 and 57 + 393 both give 450, while
// 24 + 276 and 57 + 243 give 300. The narrower room on the styles tab applies even though no case
// here marks the look as modified.
TEST_F(Frame, the_status_text_takes_the_first_rule_that_matches) {
  const StatusCase cases[] = {
      {0, false, "", -1, "", "#767676", 24, 426},
      {0, false, "", 2, "Click a look to put it on a new slide after this one.", "#767676", 24,
       426},
      {0, false, "That look could not be inserted.", 2, "That look could not be inserted.",
       "#C50F1F", 24, 426},
      {0, true, "That look could not be inserted.", 2, "Working\u2026", "#616161", 57, 393},
      {0, true, "", -1, "Working\u2026", "#616161", 57, 393},
      {1, false, "", -1, "Saved for this template as you change it.", "#767676", 24, 276},
      {1, false, "Could not save.", 2, "Could not save.", "#C50F1F", 24, 276},
      // Work on the styles tab moves the text only.
      {1, true, "", 2, "Saved for this template as you change it.", "#767676", 57, 243},
      {1, true, "Could not save.", -1, "Could not save.", "#C50F1F", 57, 243},
  };
  QQuickItem* status = part("status");
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " tab " + std::to_string(c.tab));
    library().set_current_tab(c.tab);
    library().set_busy(c.busy);
    library().set_message(QString::fromUtf8(c.message));
    library().set_chosen_component(c.picked);
    frame();
    EXPECT_EQ(read(status, "text").toString(), QString::fromUtf8(c.text));
    EXPECT_EQ(read(status, "color").value<QColor>(), QColor(QString::fromLatin1(c.colour)));
    EXPECT_EQ(in_bar("status"), QRectF(c.x, 0, c.width, 60));
  }
  // Too long for its room, the text wraps and ends in an ellipsis within the bar.
  library().set_current_tab(0);
  library().set_busy(false);
  // Each of the 40 spaces is replaced by "word ", giving 200 characters with spaces to wrap at.
  library().set_message(QString(40, QChar(' ')).replace(QChar(' '), QStringLiteral("word ")));
  frame();
  EXPECT_TRUE(read(status, "truncated").toBool());
  EXPECT_GT(read(status, "lineCount").toInt(), 1);
}

TEST_F(Frame, working_dots_pulse_one_after_the_other_while_busy) {
  // Expected opacity for an angle: between 0.2 and 1.0, never fully dark while busy. Taking the
  // absolute value makes the pulse repeat every 180 degrees rather than 360.
  const auto lit = [](double degrees) {
    return float(0.2 + 0.8 * std::abs(std::sin(degrees * std::numbers::pi / 180)));
  };
  std::vector<QQuickItem*> dots;
  for (int i = 0; i < 3; ++i) {
    dots.push_back(part(QStringLiteral("working_dot_%1").arg(i)));
    ASSERT_NE(dots.back(), nullptr);
    // The dots are 5 wide and 9 apart, so the last ends at 24 + 18 + 5 = 47, leaving 10 before the
    // busy status text at 57. They can be found and measured while idle because their place is
    // present in either state.
    EXPECT_EQ(rect_in(dots.back(), bar()), QRectF(24 + 9 * i, 27.5, 5, 5));
  }
  // Idle: hidden whatever the clock says, and the clock unread, so no frames keep coming.
  for (QQuickItem* dot : dots)
    EXPECT_EQ(dot->opacity(), 0);
  EXPECT_FALSE(part("dot", dots[0])->isVisible());
  desk.clock().advance(10);
  frame();
  EXPECT_FALSE(pane_ui::toolkit_animating());

  library().set_busy(true);
  struct Case {
    std::uint64_t clock;
    double t;
  };
  // The pulse repeats every 1000 ms: the clock at 2000, 2500 and 3000 reads as t 0, 500, 1000.
  for (const Case c : {Case{2000, 0}, Case{2500, 500}, Case{3000, 1000}}) {
    SCOPED_TRACE(c.t);
    desk.clock().set(c.clock);
    frame();
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(float(dots[i]->opacity()), lit(c.t * 0.18 - 50 * i)) << "dot " << i;
  }
  EXPECT_FLOAT_EQ(float(dots[0]->opacity()), 0.2f);
  desk.clock().set(2500);
  frame();
  EXPECT_FLOAT_EQ(float(dots[0]->opacity()), 1.0f);
  EXPECT_TRUE(part("dot", dots[0])->isVisible());

  EXPECT_TRUE(pane_ui::toolkit_animating());

  library().set_busy(false);
  frame();
  for (QQuickItem* dot : dots)
    EXPECT_EQ(dot->opacity(), 0);
  desk.clock().advance(10);
  frame();
  EXPECT_FALSE(pane_ui::toolkit_animating());
}

// One state and the places it should bring. The numbers in present are indexes into the names list
// of the test below, so a new or moved place shifts them.
struct PlacesCase {
  int tab;
  const char* notice;
  int picked;
  bool modified;
  int color_role;
  std::vector<int> present;
};

TEST_F(Frame, each_place_holds_its_part_exactly_while_its_condition_holds) {
  const std::vector<std::string> names = {
      "notice", "styles",       "components", "styles_side",        "preview",   "hint",
      "looks",  "working_dots", "reset",      "color_menu_catcher", "color_menu"};
  std::vector<std::string> order;
  // The order is checked first because the cases below identify places by position alone.
  for (const pane_ui::PlaceEntry& place : library().places())
    order.push_back(place.name.toStdString());
  EXPECT_EQ(order, names);

  const PlacesCase cases[] = {
      {0, "", -1, false, -1, {2, 5, 7}},
      {0, "", 0, true, -1, {2, 6, 7}},
      {0, "Reading this presentation's template\u2026", 3, false, 1, {2, 6, 7, 9, 10}},
      {1, "", -1, false, -1, {1, 3, 4, 7}},
      {1, "Reading this presentation's template\u2026", -1, true, -1, {0, 3, 4, 7, 8}},
      {1, "", 2, true, 0, {1, 3, 4, 7, 8, 9, 10}},
  };
  for (const PlacesCase& c : cases) {
    SCOPED_TRACE("tab " + std::to_string(c.tab) + " picked " + std::to_string(c.picked) +
                 " notice '" + c.notice + "'");
    // Each case sets all five inputs, so nothing carries over from the case before and the rows
    // can be reordered.
    library().set_current_tab(c.tab);
    library().set_template_notice(QString::fromUtf8(c.notice));
    library().set_chosen_component(c.picked);
    library().set_look_modified(c.modified);
    library().set_open_color_role(c.color_role);
    frame();
    const std::vector<pane_ui::PlaceEntry> places = library().places();
    // Stops here on a mismatch, since the loop below indexes names by the position in places.
    ASSERT_EQ(places.size(), names.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      const bool wanted = std::ranges::find(c.present, int(i)) != c.present.end();
      EXPECT_EQ(places[i].instances, wanted ? 1 : 0) << names[i];
    }
  }
}

// last_pass() lists just the places that changed, "+" for created and "-" for dropped, following
// the fixed place order rather than all drops first. Setters called before one frame() are
// answered together in a single pass. The first pass has no "+reset" although the look is
// modified, because Components is still the current tab.
TEST_F(Frame, one_pass_creates_and_drops_places_in_their_order) {
  library().set_look_modified(true);
  library().set_open_color_role(1);
  frame();
  EXPECT_EQ(library().last_pass(), (QStringList{"+color_menu_catcher", "+color_menu"}));
  library().set_current_tab(1);
  frame();
  EXPECT_EQ(library().last_pass(),
            (QStringList{"+styles", "-components", "+styles_side", "+preview", "-hint", "+reset"}));
  library().set_current_tab(0);
  // Index 4 alone brings the looks place; this test supplies no component rows.
  library().set_chosen_component(4);
  library().set_open_color_role(-1);
  frame();
  EXPECT_EQ(library().last_pass(),
            (QStringList{"-styles", "+components", "-styles_side", "-preview", "+looks", "-reset",
                         "-color_menu_catcher", "-color_menu"}));
  // An unknown name gives no value at all, which keeps a misspelt name apart from a known place
  // with 0 instances.
  EXPECT_EQ(library().place_instances(QStringLiteral("no_such_place")), std::nullopt);
}

}  // namespace
}  // namespace library_test
