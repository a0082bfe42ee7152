// The library window's details side on its own: the looks page's geometry across window widths,
// the rows the looks box reserves, the item count row's layout and its two-way link, the look
// tiles' states, captions, hover and clicks, the long description's scroll bar, and the hint
// card's place. Widths of texts come from the pinned fonts.
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <functional>
#include <string>

#include "window_fixture.h"

namespace window_test {
namespace {

// The right area of a library window of the surface's size holding a looks page and a hint,
// with the program's side played by the host: it keeps the picked count and records what the
// page raises.
constexpr const char* looks_scene = R"(
import QtQuick
import Corvella.Pane
Item {
    id: host
    property int picked: -1
    property var counts: []
    property string label: ""
    property string description: "Three to six items, numbered."
    property bool busy: false
    property int highlighted: -1
    property bool hint_shown: false
    property var events: []
    function note(text) { events = events.concat([text]); }
    function set_looks(rows) {
        looks_model.clear();
        for (const row of rows)
            looks_model.append(row);
    }
    ListModel { id: looks_model }
    Item {
        objectName: "right_area"
        x: 500
        y: 36
        width: host.width - 500
        height: host.height - 36
        LooksPage {
            objectName: "page"
            visible: !host.hint_shown
            window_width: host.width
            window_height: host.height
            component_name: "Agenda"
            component_description: host.description
            count_label: host.label
            count_choices: host.counts
            picked_count: host.picked
            looks: looks_model
            busy: host.busy
            highlighted_look: host.highlighted
            onCount_picked: index => { host.picked = index; host.note("count " + index); }
            onSelect_look: index => host.note("select " + index)
            onInsert_look: index => host.note("insert " + index)
        }
        ComponentHint {
            objectName: "hint"
            visible: host.hint_shown
            window_width: host.width
            window_height: host.height
        }
    }
}
)";

QVariantMap look(const char* name, bool fits = true, const char* takes = "") {
  return QVariantMap{{QStringLiteral("preview"), QStringLiteral("image://icon/check/shield")},
                     {QStringLiteral("look_name"), QString::fromUtf8(name)},
                     {QStringLiteral("takes"), QString::fromUtf8(takes)},
                     {QStringLiteral("fits"), fits}};
}

// Rows that differ in nothing, for tests that only measure places and sizes. Zero gives an empty
// list, which set_looks turns into a cleared model.
QVariantList looks(int n) {
  QVariantList rows;
  for (int i = 0; i < n; ++i)
    rows.append(look("Look"));
  return rows;
}

// Drives the page through its host item: set and set_looks write there and then draw a frame, so
// bindings and layout have settled before a test measures. What the page raises comes back through
// events(). Ask tiles() again after set_looks, because it clears the model before appending the
// new rows.
class LooksPage : public WindowFixture {
 protected:
  // Each call builds a fresh window, so the host starts again with no counts, nothing picked and
  // no events, and every item pointer taken before the call is stale. The other helpers read
  // surface.window, so a test has to call this first.
  void show(int width, int height) {
    surface.window = pane_ui::UiWindow::create_from_markup(QByteArray(looks_scene));
    resize(width, height);
  }
  QQuickItem* host() const { return surface.window->root(); }
  QQuickItem* page() const { return part("page"); }
  void set_looks(const QVariantList& rows) {
    // A function written in QML takes its arguments as QVariant, so the list is passed under that
    // type; Q_ARG with QVariantList would not match the signature. The result is not checked, so a
    // failed call shows up later as missing tiles.
    QMetaObject::invokeMethod(host(), "set_looks", Q_ARG(QVariant, rows));
    frame();
  }
  void set(const char* property, const QVariant& value) {
    write(host(), property, value);
    frame();
  }
  QList<QQuickItem*> tiles() const {
    QList<QQuickItem*> found;
    collect(part("looks_box"), found);
    return found;
  }
  // Looks at direct children only, so the tiles must sit straight under the looks box. They are
  // appended in child order, and the tests index the result as if it were the order of the rows.
  static void collect(QQuickItem* under, QList<QQuickItem*>& found) {
    for (QQuickItem* child : under->childItems())
      if (child->objectName() == QLatin1String("look_tile")) found.append(child);
  }
  // Maps only the top left corner and takes the size from the item itself, so the rectangle is
  // right as long as nothing between the two items is scaled or rotated.
  QRectF within(QQuickItem* item, QQuickItem* relative_to) const {
    const QPointF at = item->mapToItem(relative_to, QPointF(0, 0));
    return QRectF(at, QSizeF(item->width(), item->height()));
  }
  QStringList events() const { return read(host(), "events").toStringList(); }
  void clear_events() { write(host(), "events", QVariantList()); }
  QColor colour(QObject* item, const char* property = "color") const {
    return read(item, property).value<QColor>();
  }
};

// The expected numbers follow from the window size. At 700 by 600 the page is 700 - 524 = 176 wide
// and 600 - 96 = 504 high, the column is 176 - 34 = 142, a tile is (142 - 16) / 2 = 63, its image
// is 63 * 0.45 = 28.35, and a row is 28.35 + 26 + 16 = 70.35.
TEST_F(LooksPage, the_page_column_and_tiles_follow_the_window_size) {
  struct Case {
    int width;
    int height;
    double page_width;
    double page_height;
    double column_width;
    double tile_width;
    double image_height;
    double row_height;  // a tile row: the tile and the 16 under it
  };
  for (const Case c : {Case{700, 600, 176, 504, 142, 63, 28.35, 70.35},
                       Case{900, 600, 376, 504, 342, 163, 73.35, 115.35},
                       Case{1100, 700, 576, 604, 542, 263, 118.35, 160.35},
                       Case{1080, 700, 556, 604, 522, 253, 113.85, 155.85}}) {
    SCOPED_TRACE(c.width);
    show(c.width, c.height);
    // Three looks are the smallest set that shows both directions: the second tile gives the gap
    // between columns and the third starts the second row at the left again.
    set_looks(looks(3));
    QQuickItem* area = part("right_area");
    EXPECT_EQ(within(page(), area), QRectF(24, 0, c.page_width, c.page_height));
    QQuickItem* column = part("looks_column");
    EXPECT_EQ(within(column, page()).topLeft(), QPointF(17, 18));
    EXPECT_EQ(column->width(), c.column_width);
    const QList<QQuickItem*> placed = tiles();
    ASSERT_EQ(placed.size(), 3);
    QQuickItem* box = part("looks_box");
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const QRectF tile = within(placed[i], box);
      EXPECT_DOUBLE_EQ(tile.x(), i == 1 ? c.tile_width + 16 : 0);
      // Values built from the image height are compared with a tolerance, since 0.45 of a width
      // has no exact binary form; the whole-number widths can be compared strictly.
      EXPECT_NEAR(tile.y(), i == 2 ? c.row_height : 0, 1e-9);
      EXPECT_DOUBLE_EQ(tile.width(), c.tile_width);
      EXPECT_NEAR(tile.height(), c.image_height + 26, 1e-9);
      EXPECT_NEAR(part("look_frame", placed[i])->height(), c.image_height, 1e-9);
    }
    // The 16 under a tile counts for the last row too, so the box is two full row heights with
    // nothing taken off the end.
    EXPECT_NEAR(box->height(), 2 * c.row_height, 1e-9);
    EXPECT_DOUBLE_EQ(box->width(), c.column_width);
  }
}

// An odd look still takes a whole row: 5 looks need 3 rows, so the box is 3 * 70.35 = 211.05 high,
// the same as for 6. No looks give a height of 0. The window is 700 wide, which fixes the row at
// 70.35.
TEST_F(LooksPage, the_looks_box_reserves_a_row_for_every_two_looks) {
  show(700, 600);
  for (const auto& [n, rows] :
       {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 1}, std::pair{5, 3}, std::pair{6, 3}}) {
    SCOPED_TRACE(n);
    set_looks(looks(n));
    EXPECT_NEAR(part("looks_box")->height(), rows * 70.35, 1e-9);
    EXPECT_EQ(tiles().size(), n);
    // 18 above the column and 6 under it.
    EXPECT_NEAR(read(part("looks_view"), "contentHeight").toDouble(),
                part("looks_box")->y() + rows * 70.35 + 24, 1e-9);
  }
}

TEST_F(LooksPage, the_count_row_sits_between_the_description_and_the_spacer_while_counts_exist) {
  show(1080, 700);
  set_looks(looks(2));
  QQuickItem* description = part("component_description");
  // The 6 is the gap the column puts between neighbours, so this is where the next element that
  // takes part in the layout has to start.
  const double after_description = description->y() + description->height() + 6;
  // The count row is reached through an item property that is null while there are no counts. The
  // spacer check that follows shows that the unfilled row adds neither height nor a second gap of
  // 6.
  EXPECT_EQ(qvariant_cast<QQuickItem*>(part("count_row")->property("item")), nullptr);
  EXPECT_EQ(part("looks_spacer")->y(), after_description) << "the spacer follows directly";
  EXPECT_EQ(part("looks_spacer")->height(), 10);
  // The spacer's own 10 and the gap of 6 after it make the 16.
  EXPECT_EQ(part("looks_box")->y(), after_description + 16);

  set("label", QStringLiteral("Items"));
  set("counts", QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
  // Read again after the counts are set, because the row's content did not exist before. With it
  // in place everything below moves down by 44, its 38 and one more gap of 6.
  QQuickItem* row = qvariant_cast<QQuickItem*>(part("count_row")->property("item"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(part("count_row")->y(), after_description);
  // The choice's 28 is taller than the label: the row is 38 and both children start 10 down.
  EXPECT_EQ(row->height(), 38);
  EXPECT_EQ(part("count_choice", row)->y(), 10);
  EXPECT_EQ(part("count_label", row)->y(), 10);
  EXPECT_EQ(part("count_label", row)->height(), 28);
  EXPECT_EQ(part("looks_spacer")->y(), after_description + 38 + 6);
  EXPECT_EQ(part("looks_box")->y(), after_description + 38 + 6 + 16);

  set("counts", QStringList{});
  // The label is still "Items" here, so it is the list of counts alone that decides whether the
  // row exists.
  EXPECT_EQ(qvariant_cast<QQuickItem*>(part("count_row")->property("item")), nullptr);
  EXPECT_EQ(part("looks_spacer")->y(), after_description);
}

TEST_F(LooksPage, the_choice_starts_12_after_the_label_rounded_up) {
  show(1080, 700);
  set("counts", QStringList{QStringLiteral("3"), QStringLiteral("4")});
  // Has to be the same face, size and weight as the count label, or the widths measured here say
  // nothing about the widths on the page.
  QFont font(QStringLiteral("Segoe UI"));
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  const QFontMetricsF metrics(font);
  // "Pillars" measures 37.125 in the pinned face: the label takes 38 and the choice starts at 50.
  ASSERT_GT(metrics.horizontalAdvance(QStringLiteral("Pillars")), 37);
  // Together with the check above this pins the text between 37 and 38, so the literal 50 below
  // rests on a known width. If the font changes, the test stops here and not at a puzzling
  // position.
  ASSERT_LT(metrics.horizontalAdvance(QStringLiteral("Pillars")), 38);
  struct Case {
    const char* label;
    double choice_x;  // 0: the measured width rounded up, + 12
  };
  // "Pillars" and the empty label carry literal positions, which check the rule without using the
  // measured width: 38 + 12 = 50 and 0 + 12 = 12. The other two compute theirs from the metrics.
  for (const Case c :
       {Case{"Pillars", 50}, Case{"Items", 0}, Case{"Number of items", 0}, Case{"", 12}}) {
    SCOPED_TRACE(c.label);
    set("label", QString::fromUtf8(c.label));
    const double label_width = std::ceil(metrics.horizontalAdvance(QString::fromUtf8(c.label)));
    QQuickItem* row = qvariant_cast<QQuickItem*>(part("count_row")->property("item"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(part("count_label", row)->x(), 0);
    EXPECT_EQ(part("count_label", row)->width(), label_width);
    EXPECT_EQ(part("count_choice", row)->x(), c.choice_x != 0 ? c.choice_x : label_width + 12);
  }
}

TEST_F(LooksPage, a_picked_count_goes_out_and_a_written_one_comes_back) {
  show(1080, 700);
  set("label", QStringLiteral("Items"));
  set("counts", QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
  QQuickItem* row = qvariant_cast<QQuickItem*>(part("count_row")->property("item"));
  // The pointer stays in use through all the writes below, which touch only the picked count; the
  // list of counts that brings the row into being is left alone.
  QQuickItem* choice = part("count_choice", row);
  EXPECT_EQ(read(choice, "selected").toInt(), -1);
  set("picked", 1);
  EXPECT_EQ(read(choice, "selected").toInt(), 1);

  // The segments are the choice's repeated rectangles, in order.
  QList<QQuickItem*> segments;
  for (QQuickItem* child : part("track", choice)->childItems())
    if (child->objectName() == QLatin1String("segment")) segments.append(child);
  ASSERT_EQ(segments.size(), 3);
  // The click travels from the choice through the page's count_picked signal to the host, which
  // stores the index and notes it. The picked count then flows back down to the choice, so all
  // three checks after this see 2.
  click(segments[2]);
  EXPECT_EQ(events(), QStringList{QStringLiteral("count 2")});
  EXPECT_EQ(read(host(), "picked").toInt(), 2);
  EXPECT_EQ(read(choice, "selected").toInt(), 2);
  // After a pick the program's own writes still show.
  set("picked", -1);
  // In QML, assigning to a bound property drops its binding. If the click had overwritten the
  // choice's selection that way, it would stay at 2 here and the link would work in one direction
  // only.
  EXPECT_EQ(read(choice, "selected").toInt(), -1);
  set("picked", 0);
  EXPECT_EQ(read(choice, "selected").toInt(), 0);
}

TEST_F(LooksPage, tiles_take_their_look_from_fitting_busy_and_hover) {
  show(1100, 700);
  // The four rows cover the caption rule: the count text is added only when a look does not fit
  // and has such a text. "Steps" does not fit but has none, and "Cards" has one but fits, so both
  // show just their name.
  set_looks({look("Grid", false, "4\u20136"), look("List"), look("Steps", false, ""),
             look("Cards", true, "3")});
  // Not fitting comes first: such a tile stays at a fade of 0.35 with its grey fill whether busy
  // or hovered. For a fitting tile, busy lowers the fade to 0.5 and switches the hover look off;
  // otherwise hover gives the border of 2 and the accent colour.
  struct Case {
    int tile;
    bool busy;
    bool hover;
    const char* caption;
    const char* fill;
    const char* border;
    int border_width;
    const char* caption_colour;
    double fade;
  };
  for (const Case c : {
           Case{0, false, false, "Grid takes 4\u20136", "#F3F3F3", "#E0E0E0", 1, "#767676", 0.35},
           Case{0, false, true, "Grid takes 4\u20136", "#F3F3F3", "#E0E0E0", 1, "#767676", 0.35},
           Case{0, true, false, "Grid takes 4\u20136", "#F3F3F3", "#E0E0E0", 1, "#767676", 0.35},
           Case{1, false, false, "List", "#FFFFFF", "#E0E0E0", 1, "#616161", 1.0},
           Case{1, false, true, "List", "#FFFFFF", "#0F6B66", 2, "#0F6B66", 1.0},
           Case{1, true, false, "List", "#FFFFFF", "#E0E0E0", 1, "#616161", 0.5},
           Case{1, true, true, "List", "#FFFFFF", "#E0E0E0", 1, "#616161", 0.5},
           Case{2, false, false, "Steps", "#F3F3F3", "#E0E0E0", 1, "#767676", 0.35},
           Case{3, false, false, "Cards", "#FFFFFF", "#E0E0E0", 1, "#616161", 1.0},
       }) {
    SCOPED_TRACE(testing::Message()
                 << c.tile << (c.busy ? " busy" : "") << (c.hover ? " hover" : ""));
    // Parks the pointer far from the tiles, which begin beyond x = 500. Without it the hover of
    // the case before would carry over into this one.
    hover(QPointF(2, 2));
    set("busy", c.busy);
    QQuickItem* tile = tiles()[c.tile];
    if (c.hover) hover(centre(tile));
    QQuickItem* frame_rect = part("look_frame", tile);
    QQuickItem* caption = part("look_caption", tile);
    EXPECT_EQ(read(caption, "text").toString(), QString::fromUtf8(c.caption));
    EXPECT_EQ(colour(frame_rect), QColor(c.fill));
    EXPECT_EQ(read(frame_rect, "border.color").value<QColor>(), QColor(c.border));
    EXPECT_EQ(read(frame_rect, "border.width").toInt(), c.border_width);
    EXPECT_EQ(colour(caption), QColor(c.caption_colour));
    EXPECT_DOUBLE_EQ(part("look_fade", tile)->opacity(), c.fade);
  }
}

TEST_F(LooksPage, only_fitting_tiles_take_clicks_and_never_while_busy) {
  show(1100, 700);
  set_looks({look("Grid", false, "4\u20136"), look("List")});
  QQuickItem* faded = tiles()[0];
  QQuickItem* fitting = tiles()[1];
  click(faded);
  EXPECT_EQ(events(), QStringList{}) << "a faded tile neither highlights nor reacts";
  click(fitting);
  // One click on a fitting tile raises two signals in this order. The drag at the end of the test
  // tells them apart: select comes without a completed click, insert does not.
  EXPECT_EQ(events(), (QStringList{QStringLiteral("select 1"), QStringLiteral("insert 1")}));

  clear_events();
  // The pointer still rests on the tile from the last click. Moving it away first makes the next
  // click enter the tile while busy is already set.
  hover(QPointF(2, 2));
  set("busy", true);
  click(fitting);
  EXPECT_EQ(events(), QStringList{});

  // Pressed: the fill turns grey under the hover border; released outside, nothing is raised.
  hover(QPointF(2, 2));
  set("busy", false);
  // Clears again with the pointer away and busy off, so that the list at the end holds only what
  // the press and the drag below bring.
  clear_events();
  const QPointF inside = centre(fitting);
  window().mouse_move(inside);
  window().mouse_press(inside, Qt::LeftButton);
  frame();
  QQuickItem* frame_rect = part("look_frame", fitting);
  EXPECT_EQ(colour(frame_rect), QColor("#E0E0E0"));
  EXPECT_EQ(read(frame_rect, "border.color").value<QColor>(), QColor("#0F6B66"));
  EXPECT_EQ(read(frame_rect, "border.width").toInt(), 2);
  // Leaving the tile with the button still down is what cancels the click; the release then
  // happens over empty space. The select from before stays in the list and no insert joins it.
  window().mouse_move(QPointF(2, 2));
  window().mouse_release(QPointF(2, 2), Qt::LeftButton);
  frame();
  EXPECT_EQ(events(), QStringList{QStringLiteral("select 1")});
}

TEST_F(LooksPage, the_highlighted_look_draws_as_hovered_while_it_can_be_clicked) {
  show(1100, 700);
  set_looks({look("Grid", false, "4\u20136"), look("List"), look("Steps")});
  for (const auto& [highlighted, busy] :
       {std::pair{1, false}, std::pair{0, false}, std::pair{2, true}}) {
    SCOPED_TRACE(highlighted);
    set("highlighted", highlighted);
    set("busy", busy);
    for (int i = 0; i < 3; ++i) {
      // Row 0 is the look that does not fit, which is why it is excluded by index. Of the three
      // cases only highlighting 1 gives a border of 2: 0 cannot be clicked, and 2 is highlighted
      // while busy.
      const bool hovered = i == highlighted && i != 0 && !busy;
      EXPECT_EQ(read(part("look_frame", tiles()[i]), "border.width").toInt(), hovered ? 2 : 1) << i;
    }
  }
}

TEST_F(LooksPage, a_long_name_stays_one_line_and_a_long_description_scrolls) {
  show(700, 400);
  set_looks(looks(2));
  QQuickItem* bar = part("vertical_bar");
  EXPECT_FALSE(bar->isVisible());
  const double one_line = part("component_description")->height();
  set("description", QString(QStringLiteral("Words that wrap within the column. ")).repeated(12));
  EXPECT_GT(part("component_description")->height(), 4 * one_line);
  const double content = read(part("looks_view"), "contentHeight").toDouble();
  // The page is 400 - 96 = 304 high here. Unless the content is taller there is nothing to scroll,
  // and the bar's visibility below would prove nothing.
  ASSERT_GT(content, 400 - 96);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(within(bar, page()).x(), 176 - 14);
  EXPECT_FALSE(part("horizontal_bar")->isVisible());

  const double name_height = part("component_name")->height();
  // Written on the page itself because the host has no property for the name; the scene gives it
  // as a fixed text, so no binding to the host is lost.
  write(page(), "component_name",
        QString(QStringLiteral("A very long component name ")).repeated(8));
  frame();
  EXPECT_EQ(part("component_name")->height(), name_height);
  EXPECT_EQ(read(part("component_name"), "lineCount").toInt(), 1);
}

// The page's own elements, not the count row's or the tiles', which speak for themselves.
TEST_F(LooksPage, only_the_name_and_the_description_are_accessible) {
  show(700, 400);
  set_looks(looks(2));
  set("label", QStringLiteral("Items"));
  set("counts", QStringList{QStringLiteral("3")});
  set("description", QString(QStringLiteral("Words that wrap. ")).repeated(30));
  QStringList spoken;
  // A std::function because the lambda calls itself. It visits a parent before its children, so
  // the collected list follows the item tree from the page down.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == QLatin1String("looks_box") ||
        item->objectName() == QLatin1String("count_row"))
      return;
    // Accessible is an attached property, so its name can be resolved only with the item's QML
    // context, which knows the imports.
    QQmlProperty role(item, QStringLiteral("Accessible.role"), qmlContext(item));
    QQmlProperty ignored(item, QStringLiteral("Accessible.ignored"), qmlContext(item));
    // Role 0 is NoRole, which stands for an item that says nothing to a screen reader. The name is
    // cut to five characters, enough to tell the texts apart: "Agenda" becomes "Agend".
    if (role.isValid() && role.read().toInt() != 0 && !ignored.read().toBool())
      spoken.append(item->objectName() + QStringLiteral(":") +
                    QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item))
                        .read()
                        .toString()
                        .left(5));
    for (QQuickItem* child : item->childItems())
      walk(child);
  };
  walk(page());
  EXPECT_EQ(spoken, (QStringList{QStringLiteral("component_name:Agend"),
                                 QStringLiteral("component_description:Words")}));
}

TEST_F(LooksPage, the_hint_card_fills_the_right_area_between_tab_bar_and_bottom_margin) {
  show(1080, 700);
  set("hint_shown", true);
  QQuickItem* hint = part("hint");
  // The area starts at x = 500 and y = 36, so it is 1080 - 500 = 580 wide and 700 - 36 = 664 high.
  // With 30 above it and a height of 604, the card leaves 30 free at the bottom.
  EXPECT_EQ(within(hint, part("right_area")), QRectF(0, 30, 580, 604));
  EXPECT_EQ(read(hint, "title").toString(), QStringLiteral("Pick a component"));
  EXPECT_EQ(read(hint, "description").toString(),
            QStringLiteral("Choose one on the left, then click a look to put it on a new slide, "
                           "in the template's colors and fonts. Type over its placeholder text on "
                           "the slide."));
  EXPECT_EQ(read(part("empty_icon", hint), "source").toString(), QString()) << "no icon";
  // The empty icon row keeps its 38: the title starts 44 below the column's top.
  const double column_top = part("empty_icon_row", hint)->y();
  // The 44 is the row's 38 and a gap of 6.
  EXPECT_EQ(part("empty_title", hint)->y(), column_top + 44);
  EXPECT_EQ(part("empty_description", hint)->width(), 280) << "the text wraps at 280";
}

}  // namespace
}  // namespace window_test
