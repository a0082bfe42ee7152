// The details side inside the library window: the hint while nothing is chosen, the looks page
// bound to the root (name, the chosen row's description, counts, looks, busy), what a count, a
// hover and a click on a tile hand to the program, and pictures at scale 1.5 of a component with
// a chosen count and faded looks, idle and busy.
#include <QImage>

#include <vector>

#include "../../platform/tests/snapshot_compare.h"
#include "library_fixture.h"

namespace library_test {
namespace {

using pane_ui::ComponentRow;
using pane_ui::LookTileData;

class DetailsWindow : public LibraryFixture {
 protected:
  void open_with_components(double scale = 1.0) {
    open(1080, 700, scale);
    components.assign(
        {ComponentRow{.preview = {},
                      .description = QStringLiteral("The points of the meeting, numbered."),
                      .name = QStringLiteral("Agenda")},
         ComponentRow{.preview = {},
                      .description = QStringLiteral("Figures side by side, each with its label."),
                      .name = QStringLiteral("KPIs")}});
    library().set_components(&components);
    frame();
  }
  // The program's answer to picking the second component: its name, counts and looks.
  void choose_kpis(int picked_count) {
    library().set_chosen_component(1);
    library().set_component_title(QStringLiteral("KPIs"));
    library().set_count_label(QStringLiteral("Items"));
    library().set_count_choices(
        {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("6")});
    library().set_picked_count(picked_count);
    looks.assign({LookTileData{.preview = QStringLiteral("qrc:/library-test/columns.svg"),
                               .look_name = QStringLiteral("Columns"),
                               .takes = QStringLiteral("3"),
                               .fits = true},
                  LookTileData{.preview = QStringLiteral("qrc:/library-test/grid.svg"),
                               .look_name = QStringLiteral("Grid"),
                               .takes = QStringLiteral("4\u20136"),
                               .fits = false},
                  LookTileData{.preview = QStringLiteral("qrc:/library-test/rows.svg"),
                               .look_name = QStringLiteral("Rows"),
                               .takes = QStringLiteral("2\u20134"),
                               .fits = true}});
    library().set_looks(&looks);
    frame();
  }
  QQuickItem* page() const { return instance("looks"); }
  QList<QQuickItem*> tiles() const {
    QList<QQuickItem*> found;
    for (QQuickItem* child : part("looks_box", page())->childItems())
      if (child->objectName() == QLatin1String("look_tile")) found.append(child);
    return found;
  }
  QList<QQuickItem*> segments() const {
    QQuickItem* row = qvariant_cast<QQuickItem*>(part("count_row", page())->property("item"));
    QList<QQuickItem*> found;
    for (QQuickItem* child : part("track", row)->childItems())
      if (child->objectName() == QLatin1String("segment")) found.append(child);
    return found;
  }
  void expect_picture(const char* name) {
    const QImage rendered(reinterpret_cast<const uchar*>(surface.pixels.data()), int(surface.width),
                          int(surface.height), QImage::Format_ARGB32_Premultiplied);
    pane_snapshot::expect_matches(
        rendered, QStringLiteral(PANE_LIBRARY_SNAPSHOT_DIR "/") + name + QStringLiteral(".png"),
        QStringLiteral(PANE_LIBRARY_SNAPSHOT_OUT_DIR), QString::fromLatin1(name));
  }

  pane_ui::RecordListModel<ComponentRow> components;
  pane_ui::RecordListModel<LookTileData> looks;
};

TEST_F(DetailsWindow, the_hint_shows_until_a_component_is_chosen_and_the_page_after) {
  open_with_components();
  QQuickItem* hint = instance("hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(rect_in(hint, part("right_area")), QRectF(0, 30, 580, 604));
  EXPECT_EQ(read(hint, "title").toString(), QStringLiteral("Pick a component"));
  EXPECT_EQ(page(), nullptr);

  choose_kpis(-1);
  EXPECT_EQ(instance("hint"), nullptr);
  ASSERT_NE(page(), nullptr);
  EXPECT_EQ(rect_in(page(), part("right_area")), QRectF(24, 0, 556, 604));
  EXPECT_EQ(read(part("component_name", page()), "text").toString(), QStringLiteral("KPIs"));
  EXPECT_EQ(read(part("component_description", page()), "text").toString(),
            QStringLiteral("Figures side by side, each with its label."));
  // A renamed row rewrites the description; an index past the rows shows none.
  components.set_row(1, ComponentRow{.preview = {},
                                     .description = QStringLiteral("Numbers that matter."),
                                     .name = QStringLiteral("KPIs")});
  frame();
  EXPECT_EQ(read(part("component_description", page()), "text").toString(),
            QStringLiteral("Numbers that matter."));
  library().set_chosen_component(5);
  frame();
  EXPECT_EQ(read(part("component_description", page()), "text").toString(), QString());

  // The tiles take the root's preview size.
  EXPECT_EQ(tiles().size(), 3);
  EXPECT_EQ(rect_in(tiles()[1], part("looks_box", page())), QRectF(269, 0, 253, 113.85 + 26));
}

TEST_F(DetailsWindow, a_count_a_hover_and_a_click_reach_the_program) {
  open_with_components();
  choose_kpis(1);
  std::vector<int> counts, selected, inserted;
  library().count_picked.set_handler([&](int index) {
    // The choice wrote its pick back before the program heard of it.
    EXPECT_EQ(library().picked_count(), index);
    counts.push_back(index);
  });
  library().select_look.set_handler([&](int index) { selected.push_back(index); });
  library().insert_look.set_handler([&](int index) { inserted.push_back(index); });

  EXPECT_EQ(read(part("count_choice", page()), "selected").toInt(), 1);
  click(segments()[3]);
  EXPECT_EQ(counts, std::vector<int>{3});
  EXPECT_EQ(library().picked_count(), 3);
  library().set_picked_count(0);
  frame();
  EXPECT_EQ(read(part("count_choice", page()), "selected").toInt(), 0);

  // A faded look takes neither hover nor click; a fitting one is highlighted, then inserted.
  click(tiles()[1]);
  EXPECT_TRUE(selected.empty());
  EXPECT_TRUE(inserted.empty());
  click(tiles()[2]);
  EXPECT_EQ(selected, std::vector<int>{2});
  EXPECT_EQ(library().highlighted_look(), 2);
  EXPECT_EQ(inserted, std::vector<int>{2});

  // The arrow keys' highlight draws as hovered.
  hover(QPointF(700, 600));
  library().set_highlighted_look(0);
  frame();
  EXPECT_EQ(read(part("look_frame", tiles()[0]), "border.width").toInt(), 2);
  EXPECT_EQ(read(part("look_frame", tiles()[2]), "border.width").toInt(), 1);

  library().set_busy(true);
  frame();
  click(tiles()[0]);
  EXPECT_EQ(inserted, std::vector<int>{2}) << "nothing is inserted while busy";
  EXPECT_DOUBLE_EQ(part("look_fade", tiles()[0])->opacity(), 0.5);
  EXPECT_DOUBLE_EQ(part("look_fade", tiles()[1])->opacity(), 0.35);
}

TEST_F(DetailsWindow, pictures_of_a_component_with_a_chosen_count_and_faded_looks) {
  open_with_components(1.5);
  choose_kpis(1);
  hover(QPointF(700, 600));
  expect_picture("library-looks");
  library().set_busy(true);
  frame();
  expect_picture("library-looks-busy");
}

}  // namespace
}  // namespace library_test
