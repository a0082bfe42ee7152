// The chart menu window: its layout with and without a cascade, the callbacks of its lists and
// its ground, the menu's placing on the monitor, and pictures of three menus.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>

#include "../../platform/tests/snapshot_compare.h"
#include "desktop/desktop.h"
#include "menu_items.h"
#include "pane_ui/chart_menu_window.h"
#include "pane_ui/pane_platform.h"
#include "pane_ui/ui_window.h"

namespace chart_menu_tests {
namespace {

using pane_ui::ChartMenuWindow;

// Each test gets a fresh window on a simulated desktop and works at one of two levels. The layout
// tests set rows, side and offset on the window itself, call render, and then read the geometry or
// the rows reported to the callbacks. The placing and picture tests move the window into a
// ChartMenuState and go through the model: chart_menu_model takes the items, chart_menu_scale
// places the menu, activate_row opens a row, and draw_chart_menu or chart_menu_place brings the
// model to the window. The fixture's menu is null while a state holds the window, so click() and
// picture() work only once it has been moved back.
class ChartMenuWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desktop is installed before the window is created, and the clock starts from a fixed
    // value so that runs are alike.
    desktop::install(&desk);
    desk.clock().set(1000);
    auto made = ChartMenuWindow::create();
    // A fatal failure here makes gtest skip the test body, so the tests may use menu without
    // checking it.
    ASSERT_TRUE(made) << made.error();
    menu = std::move(*made);
  }
  void TearDown() override {
    // The order matters: the window goes first, then the toolkit is updated, and the simulated
    // desktop is uninstalled last, so both steps still run with a desktop installed. If a test has
    // moved the window into its own state, this reset does nothing.
    menu.reset();
    pane_ui::update_toolkit();
    desktop::install(nullptr);
  }

  // Makes rows for either list: the tests pass the result to set_main_rows as well as to
  // set_cascade_rows.
  std::vector<pane_ui::MenuEntry> entries(std::size_t count) {
    std::vector<pane_ui::MenuEntry> rows;
    for (const ChartMenuItem& item : plain_rows(count))
      rows.push_back(pane_ui::cascade_row(item));
    return rows;
  }
  void click(double x, double y) {
    pane_ui::UiWindow& window = menu->window();
    // The pointer is moved to the spot before the press, and the render at the end lets callers
    // check callbacks straight away. Coordinates count from the window's corner, margin included.
    window.mouse_move({x, y});
    window.mouse_press({x, y}, Qt::LeftButton);
    window.mouse_release({x, y}, Qt::LeftButton);
    menu->render(1.0);
  }
  QImage picture() {
    menu->render(1.0);
    const pane_ui::WindowSurface& surface = menu->surface();
    // This QImage only wraps the surface's pixels. The conversion to another format makes a copy
    // of its own, so the picture stays valid after the next render or the window's end.
    return QImage(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                  int(surface.height), QImage::Format_ARGB32_Premultiplied)
        .convertToFormat(QImage::Format_ARGB32);
  }

  desktop::SimDesktop desk;
  std::unique_ptr<ChartMenuWindow> menu;
};

TEST_F(ChartMenuWindowTest, without_a_cascade_the_ground_takes_the_clicks) {
  menu->set_main_rows(entries(3));
  menu->render(1.0);
  // The width has room for a cascade even when none is set: 12 margin + 248 list + 4 gap + 248
  // cascade + 12 margin = 524.
  EXPECT_EQ(menu->window_width(), 524);
  EXPECT_EQ(menu->main_x(), 12);
  EXPECT_EQ(menu->main_y(), 12);
  EXPECT_GT(menu->main_height(), 90);
  EXPECT_EQ(menu->window_height(), menu->main_y() + menu->main_height() + 12);
  int dismissed = 0;
  std::vector<int> activated;
  menu->on_dismissed([&] { ++dismissed; });
  menu->on_row_activated([&](int row) { activated.push_back(row); });
  click(264 + 100, 30);  // where a cascade would be
  EXPECT_EQ(dismissed, 1);
  // Down to the middle of row 1: 12 margin, 4 padding, 30 for row 0 and half a row, so y = 61. The
  // exact list below also shows that the click on the ground activated no row.
  click(12 + 100, 12 + 4 + 30 + 15);  // the second row
  EXPECT_EQ(activated, (std::vector<int>{1}));
}

TEST_F(ChartMenuWindowTest, the_cascade_opens_right_or_left_at_both_widths) {
  menu->set_main_rows(entries(4));
  menu->set_cascade_rows(entries(2));
  menu->set_open_row(1);
  struct Case {
    bool left;
    bool compact;
    double main_x;
    double cascade_x;
    double cascade_width;
  };
  // On the right the cascade starts at 12 + 248 + 4 = 264 at either width. On the left it keeps
  // the 4 px gap to the main list, so the compact one starts further in: 264 - 4 - 234 = 26.
  const std::vector<Case> cases = {
      {false, false, 12, 264, 248},
      {false, true, 12, 264, 234},
      {true, false, 264, 12, 248},
      {true, true, 264, 26, 234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << c.compact);
    menu->set_opens_left(c.left);
    menu->set_cascade_compact(c.compact);
    menu->render(1.0);
    EXPECT_EQ(menu->main_x(), c.main_x);
    EXPECT_EQ(menu->cascade_x(), c.cascade_x);
    EXPECT_EQ(menu->cascade_width(), c.cascade_width);
    EXPECT_EQ(menu->window_width(), 524);
  }
  std::vector<int> hovered;
  menu->set_opens_left(false);
  menu->set_cascade_compact(false);
  menu->on_cascade_row_hovered([&](int row) { hovered.push_back(row); });
  // The last case left the cascade on the left; this render lays it out on the right again before
  // the pointer moves to where its row 0 should be.
  menu->render(1.0);
  menu->window().mouse_move({264 + 100, 12 + 4 + 15});
  menu->render(1.0);
  EXPECT_EQ(hovered, (std::vector<int>{0}));
}

TEST_F(ChartMenuWindowTest, the_offset_moves_the_lower_list_down_and_the_window_follows) {
  menu->set_main_rows(entries(2));
  menu->set_cascade_rows(entries(6));
  menu->set_open_row(0);
  struct Case {
    double offset;
    double main_y;
    double cascade_y;
  };
  // The offset is the cascade's top measured from the main list's top. The upper list stays at the
  // 12 px margin and the other takes the difference: at -30 the main list drops to 42, at 30 the
  // cascade does.
  for (const Case& c : {Case{-30, 42, 12}, Case{30, 12, 42}}) {
    SCOPED_TRACE(c.offset);
    menu->set_cascade_offset(c.offset);
    menu->render(1.0);
    EXPECT_EQ(menu->main_y(), c.main_y);
    EXPECT_EQ(menu->cascade_y(), c.cascade_y);
    EXPECT_EQ(menu->window_height(), 12 + std::max(menu->main_y() + menu->main_height(),
                                                   menu->cascade_y() + menu->cascade_height()));
  }
  // No open row means no cascade, though its rows and the offset of 30 are still set: the height
  // follows the main list alone and the width stays.
  menu->set_open_row(-1);
  menu->render(1.0);
  EXPECT_EQ(menu->window_height(), menu->main_y() + menu->main_height() + 12);
  EXPECT_EQ(menu->window_width(), 524);
}

TEST_F(ChartMenuWindowTest, an_empty_main_list_keeps_its_margin_and_the_width) {
  menu->render(1.0);
  EXPECT_EQ(menu->main_x(), 12);
  EXPECT_EQ(menu->main_y(), 12);
  EXPECT_EQ(menu->window_width(), 524);
  EXPECT_EQ(menu->window_height(), 12 + menu->main_height() + 12);
  // Less than the height of a single row: only the list's own padding may remain.
  EXPECT_LT(menu->main_height(), 30);
}

// A menu of six rows at an anchor on a 1000 × 800 work area at scale 1.
TEST_F(ChartMenuWindowTest, the_menu_opens_above_and_left_near_the_edges) {
  auto state = std::make_shared<pane_ui::ChartMenuState>();
  state->window = std::move(menu);
  std::vector<ChartMenuItem> items = plain_rows(6);
  // Row 1 has children, so a submenu can be opened from it further down.
  items[1] = with_children(row("Fill"), plain_rows(8));
  ASSERT_TRUE(pane_ui::chart_menu_model(*state, items));
  const pane_ui::WorkArea area{0, 0, 1000, 800};
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::int32_t menu_x;
    std::int32_t menu_y;
    std::uint8_t submenu_left;
  };
  // Six rows take 6 × 30 + 8 = 188. From y 790 the menu would end at 978, past 800, so it ends at
  // the anchor instead. From x 900 it would end at 1148, so it starts at 900 - 248 = 652. From x
  // 700 it fits, ending at 948, but the 52 px left over are too few for a cascade.
  const std::vector<Case> cases = {
      {100, 100, 100, 100, 0},
      {100, 790, 100, 790 - 188, 0},  // above the anchor: six rows and the padding
      {900, 100, 652, 100, 1},        // to the left, the submenu on the left
      {700, 100, 700, 100, 1},        // 52 px to the right, 700 to the left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const auto at = pane_ui::chart_menu_scale(*state, c.x, c.y, area, 1.0F);
    ASSERT_TRUE(at);
    EXPECT_EQ(state->placement.x, c.menu_x);
    EXPECT_EQ(state->placement.y, c.menu_y);
    EXPECT_EQ(state->placement.submenu_left, c.submenu_left);
    EXPECT_EQ(state->window->opens_left(), c.submenu_left == 1);
    // The placement is that of the main list, while the returned x is the window's. They differ by
    // main_x: 100 - 12 = 88 with the submenu on the right, 652 - 264 = 388 with it on the left.
    EXPECT_EQ(at->x, c.menu_x - int(state->window->main_x()));
    EXPECT_EQ(at->width, 524);
    EXPECT_FALSE(pane_ui::chart_menu_place(*state));  // it stands there already
  }
  // An open cascade near the bottom is moved up to end on the work area's bottom.
  pane_ui::chart_menu_scale(*state, 100, 400, {0, 0, 1000, 600}, 1.0F);
  // The main list itself fits, 400 + 188 = 588, so it must not move; otherwise the check of the
  // cascade's bottom would prove nothing about the offset.
  ASSERT_EQ(state->placement.y, 400);
  pane_ui::activate_row(state->model, 1);
  pane_ui::draw_chart_menu(*state->window, state->model, state->placement);
  state->window->render(1.0);
  // The offset counts from the main list's top, so this sum is the cascade's bottom on the
  // monitor. A cascade 248 high, for example, needs an offset of -48: 400 - 48 + 248 = 600.
  const double bottom =
      state->placement.y + state->window->cascade_offset() + state->window->cascade_height();
  EXPECT_NEAR(bottom, 600, 0.5);
  EXPECT_LT(state->window->cascade_offset(), 0);
}

// Created parts (Loaders, repeaters) have no object parent: the search follows the visual tree.
QQuickItem* find_item(QQuickItem* under, const QString& name) {
  // Null in gives null out, so searches can be chained and a missing part shows up as a null
  // result at the end.
  if (under == nullptr) return nullptr;
  for (QQuickItem* child : under->childItems()) {
    // Depth first: a child is compared before its own descendants, and the first match wins.
    if (child->objectName() == name) return child;
    if (QQuickItem* found = find_item(child, name)) return found;
  }
  return nullptr;
}

// The label of the cascade's row `row`.
QQuickItem* cascade_label(ChartMenuWindow& window, int row) {
  // Narrowing the search from list to row to label keeps it from finding a label of the same name
  // elsewhere in the window.
  QQuickItem* list = find_item(window.window().root(), QStringLiteral("cascade_list"));
  QQuickItem* shown = find_item(list, QStringLiteral("row_%1").arg(row));
  return find_item(shown, QStringLiteral("label"));
}

// A cascade row longer than the plain column widens the cascade so that its text is whole, on
// either side of the main list, and no further than the work area lets it.
TEST_F(ChartMenuWindowTest, the_cascade_widens_to_its_widest_row_within_the_work_area) {
  auto state = std::make_shared<pane_ui::ChartMenuState>();
  state->window = std::move(menu);
  // The escape takes exactly four hex digits, so this reads as an en dash followed by 2026.
  const std::string long_text = "Difference in % 2022\u20132026 (Estimate)";
  const std::vector<ChartMenuItem> items{
      with_children(row("Annotations"), {row("CAGR"), row(long_text)}), row("Legend")};
  struct Case {
    pane_ui::WorkArea area;
    std::int32_t x;
    bool left;
    bool whole;  // the work area leaves room for the whole text
  };
  // At x 1500 the menu would pass 1600, so it opens leftwards with its cascade on the left. The
  // third area ends at 606 and the cascade starts at 100 + 248 + 4 = 352, which leaves 254: more
  // than the plain 248, but too little for the text.
  const std::vector<Case> cases = {
      {{0, 0, 1600, 1000}, 100, false, true},
      {{0, 0, 1600, 1000}, 1500, true, true},
      {{0, 0, 100 + 248 + 4 + 254, 1000}, 100, false, false},  // room for 254 on the right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    ASSERT_TRUE(pane_ui::chart_menu_model(*state, items));
    pane_ui::chart_menu_scale(*state, c.x, 100, c.area, 1.0F);
    ASSERT_EQ(state->window->opens_left(), c.left);
    pane_ui::activate_row(state->model, 0);
    // Opening the row has changed the window, so placing must give a new position here. It also
    // brings the model to the window: the label and widths are read below without a separate draw.
    const auto at = pane_ui::chart_menu_place(*state);
    ASSERT_TRUE(at);
    ChartMenuWindow& window = *state->window;
    QQuickItem* label = cascade_label(window, 1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString().toStdString(), long_text);
    EXPECT_EQ(label->property("truncated").toBool(), !c.whole);
    EXPECT_GT(window.cascade_width(), 248);
    // A widened cascade widens the window beyond 524; in the third case to 12 + 248 + 4 + 254 + 12
    // = 530.
    EXPECT_EQ(at->width, 12 + 248 + 4 + window.cascade_width() + 12);
    // The cascade lies on the work area.
    const double cascade_left = at->x + window.cascade_x();
    EXPECT_GE(cascade_left, c.area.left);
    EXPECT_LE(cascade_left + window.cascade_width(), c.area.right);
    if (!c.whole) {
      EXPECT_EQ(window.cascade_width(), 254);
    }
  }
  // A short cascade keeps the plain width.
  ASSERT_TRUE(pane_ui::chart_menu_model(
      *state, {with_children(row("Annotations"), {row("CAGR")}), row("Legend")}));
  // The same window has just shown a wide cascade, so this also checks that the extra width is
  // given up again.
  pane_ui::chart_menu_scale(*state, 100, 100, {0, 0, 1600, 1000}, 1.0F);
  pane_ui::activate_row(state->model, 0);
  pane_ui::chart_menu_place(*state);
  EXPECT_EQ(state->window->cascade_width(), 248);
  EXPECT_EQ(state->window->window_width(), 524);
}

// ---- pictures ----

void expect_picture(const QImage& image, const char* name) {
  pane_snapshot::expect_matches(
      image, QStringLiteral(PANE_CHART_MENU_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
      QStringLiteral(PANE_CHART_MENU_SNAPSHOT_OUT_DIR), QString::fromUtf8(name));
}

// One menu with many kinds of row: swatch, check mark, value, size field, icons and separators.
// Fill has to stay first, because the colour cascade's picture opens row 0.
std::vector<ChartMenuItem> series_menu() {
  std::vector<ChartMenuItem> items;
  ChartMenuItem fill = with_children(row("Fill"), swatches(60));
  fill.icon = "fill";
  fill.swatch = corvella::core::Rgb{0x15, 0x60, 0x82};
  items.push_back(fill);
  ChartMenuItem outline = with_children(row("Outline"), plain_rows(3));
  outline.icon = "outline";
  items.push_back(outline);
  ChartMenuItem labels = row("Show the values");
  labels.icon = "chart-labels";
  labels.checked = true;
  items.push_back(separated(labels));
  ChartMenuItem font = with_children(row("Font"), plain_rows(4));
  font.icon = "font";
  font.value = "Aptos (Body)";
  items.push_back(font);
  ChartMenuItem size = size_row("Font size", "12");
  size.icon = "font-size";
  items.push_back(size);
  ChartMenuItem order = row("Move to the right");
  order.icon = "order-later";
  items.push_back(separated(order));
  ChartMenuItem kind = row("Chart type");
  kind.icon = "clustered";
  kind.value = "Clustered";
  items.push_back(separated(kind));
  return items;
}

TEST_F(ChartMenuWindowTest, pictures_of_a_series_menu_an_open_value_field_and_the_colours) {
  auto state = std::make_shared<pane_ui::ChartMenuState>();
  state->window = std::move(menu);
  // Made-up colours that differ from entry to entry, so that mixed-up swatches would show: entry 0
  // is (0, 200, 160), entry 2 is (50, 170, 160).
  corvella::core::ThemePalette theme{};
  for (std::size_t i = 0; i < theme.size(); ++i)
    theme[i] = corvella::core::Rgb{static_cast<std::uint8_t>(25 * i),
                                   static_cast<std::uint8_t>(200 - 15 * i), 160};
  std::vector<ChartMenuItem> items = series_menu();
  // Fills the items in place, so it has to come before the model is built from them. The third
  // picture uses the same filled items again.
  pane_ui::fill_theme_swatches(items, theme);
  ASSERT_TRUE(pane_ui::chart_menu_model(*state, items));
  const pane_ui::WorkArea area{0, 0, 1600, 1000};
  pane_ui::chart_menu_scale(*state, 100, 100, area, 1.0F);
  // Changing the model alone doesn't reach the window; the draw call after it does that, and
  // picture() then renders.
  state->model.highlight = 2;
  pane_ui::draw_chart_menu(*state->window, state->model, state->placement);
  menu = std::move(state->window);
  expect_picture(picture(), "series-menu");

  state->window = std::move(menu);
  std::vector<ChartMenuItem> axis{title_row("Axis title", "Revenue"), row("Gridlines"),
                                  size_row("Font size", "11")};
  axis[1].checked = true;
  axis[1].icon = "gridlines";
  axis[0].icon = "axis-title";
  ASSERT_TRUE(pane_ui::chart_menu_model(*state, axis));
  pane_ui::chart_menu_scale(*state, 100, 100, area, 1.0F);
  pane_ui::activate_row(state->model, 0);
  // The character goes into the field that activating row 0 has opened, so the order of these two
  // calls matters.
  pane_ui::chart_menu_type(state->model, U's');
  pane_ui::draw_chart_menu(*state->window, state->model, state->placement);
  menu = std::move(state->window);
  expect_picture(picture(), "axis-menu-typed-title");

  state->window = std::move(menu);
  ASSERT_TRUE(pane_ui::chart_menu_model(*state, items));
  pane_ui::chart_menu_scale(*state, 100, 100, area, 1.0F);
  pane_ui::activate_row(state->model, 0);
  // Set before placing, since chart_menu_place takes the place of the draw call here and carries
  // the highlight to the open cascade.
  state->model.sub_highlight = 14;
  pane_ui::chart_menu_place(*state);
  menu = std::move(state->window);
  expect_picture(picture(), "colour-cascade");
}

}  // namespace
}  // namespace chart_menu_tests
