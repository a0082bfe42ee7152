// The stand-in catalogue's answers to the library window: count labels, counts, looks that fit
// or fade, the insert a look click asks for, and the previews decoded once a window.
#include <gtest/gtest.h>

#include "library/library_previews.h"
#include "library/standin_catalogue.h"
#include "pane_ui/pane_platform.h"

namespace corvella::windows {
namespace {

const std::vector<StandinComponent>& catalogue() {
  return standin_catalogue();
}

// ADD_FAILURE marks the test as failed without leaving the function, which a function that returns
// a value needs, since the ASSERT macros only work in void ones. The 0 that follows lets the
// caller carry on with the first component, so later failures in the same test may stem from this
// one.
std::size_t index_of(const std::string& name) {
  for (std::size_t at = 0; at < catalogue().size(); ++at)
    if (catalogue()[at].name == name) return at;
  ADD_FAILURE() << "no component " << name;
  return 0;
}

TEST(StandinCatalogue, offers_six_components_with_two_to_four_looks) {
  std::vector<std::string> names;
  for (const StandinComponent& component : catalogue()) {
    names.push_back(component.name);
    EXPECT_GE(component.looks.size(), 2u) << component.name;
    EXPECT_LE(component.looks.size(), 4u) << component.name;
  }
  // The order matters as well as the names, because the tests below pick components by position: 0
  // is agenda, 1 kpis, 4 swot and 5 pillars. Moving an entry in the catalogue breaks them.
  EXPECT_EQ(names,
            (std::vector<std::string>{"agenda", "kpis", "process", "timeline", "swot", "pillars"}));
  const std::vector<ComponentEntry> entries = component_entries(catalogue());
  // A preview id reads component/look/count, so "1/0/4" is the second component's first look drawn
  // with four items.
  EXPECT_EQ(entries[1], (ComponentEntry{"KPIs", "2-8 key figures, each with an icon", "1/0/4"}));
  EXPECT_EQ(entries[4].title, "SWOT");
  // A component without counts has 0 as the last part of its id.
  EXPECT_EQ(entries[4].preview, "4/0/0");
}

TEST(StandinCatalogue, count_labels_name_what_a_range_counts) {
  struct Case {
    std::string description;
    std::string label;
  };
  // The label is the text after a leading digit range, cut before a comma or a word such as "or",
  // "in" or "of", with its first letter made a capital. The last three cases have no complete
  // range in front and give an empty label.
  const std::vector<Case> cases = {
      {"2-8 key figures, each with an icon", "Key figures"},
      {"2-6 principles or pillars a central idea rests on", "Principles"},
      {"2-3 overlapping sets, the sweet spot in the middle", "Overlapping sets"},
      {"2-7 steps in order: chevrons, circles, pins on a road", "Steps"},
      {"3-6 parts of a meeting, one of them stressed", "Parts"},
      {"the parts of a meeting", ""},
      {"2-x items", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(count_label(c.description), c.label);
  }
}

TEST(StandinCatalogue, display_names_spell_the_acronyms) {
  EXPECT_EQ(library_display_name("kpis"), "KPIs");
  EXPECT_EQ(library_display_name("swot"), "SWOT");
  // A name that is no acronym gets one capital at its start, and its underscores become spaces.
  EXPECT_EQ(library_display_name("vertical_timeline"), "Vertical timeline");
  EXPECT_EQ(library_display_name("venn"), "Venn");
}

TEST(StandinCatalogue, picking_kpis_chooses_its_first_looks_count_and_all_looks_fit) {
  const LibrarySelection picked =
      pick_component(catalogue(), {}, static_cast<int>(index_of("kpis")));
  // The count comes from the first look, whose preview id above also ends in 4.
  EXPECT_EQ(picked.count, 4u);
  const LibraryFields fields = library_fields(catalogue(), picked);
  EXPECT_EQ(fields.chosen_component, 1);
  EXPECT_EQ(fields.component_title, "KPIs");
  EXPECT_EQ(fields.count_label, "Key figures");
  EXPECT_EQ(fields.count_choices, (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8"}));
  // This is a position in count_choices and not a count: the choices start at 2, so 4 items sit at
  // position 2.
  EXPECT_EQ(fields.picked_count, 2);
  ASSERT_EQ(fields.looks.size(), 4u);
  for (const LookEntry& look : fields.looks)
    EXPECT_TRUE(look.fits) << look.look_name;
  // The range a look takes is written with an en dash, while the component's description has a
  // plain hyphen.
  EXPECT_EQ(fields.looks[0], (LookEntry{"1/0/4", "Tiles", "2\u20138", true}));
}

TEST(StandinCatalogue, a_count_a_look_does_not_take_fades_it_and_its_click_asks_nothing) {
  const LibrarySelection kpis = pick_component(catalogue(), {}, 1);
  // pick_count takes a position in the choices, so 0 asks for 2 items here and 6 asks for 8
  // further down.
  const LibrarySelection two = pick_count(catalogue(), kpis, 0);
  EXPECT_EQ(two.count, 2u);
  const LibraryFields fields = library_fields(catalogue(), two);
  EXPECT_EQ(fields.picked_count, 0);
  ASSERT_EQ(fields.looks.size(), 4u);
  // Hero takes 3 to 8 items. With 2 chosen it is still listed, but its preview is drawn at its
  // least, 3, and fits is false.
  EXPECT_EQ(fields.looks[3], (LookEntry{"1/3/3", "Hero", "3\u20138", false}));
  // A look that does not fit yields no insert, so a click on it leaves the slide code alone.
  EXPECT_FALSE(look_insert(catalogue(), two, 3));
  // Eight items: the cards (2-6) and the ledger (2-5) fade, their previews at their most.
  const LibraryFields eight = library_fields(catalogue(), pick_count(catalogue(), kpis, 6));
  EXPECT_EQ(eight.looks[1], (LookEntry{"1/1/6", "Cards", "2\u20136", false}));
  EXPECT_FALSE(eight.looks[2].fits);
  EXPECT_TRUE(eight.looks[3].fits);
}

TEST(StandinCatalogue, a_look_click_asks_for_the_components_code_with_that_many_items) {
  // Position 1 in the choices means 3 items, hence the three tuples in the code expected below.
  const LibrarySelection three = pick_count(catalogue(), pick_component(catalogue(), {}, 1), 1);
  const std::optional<LibraryInsert> insert = look_insert(catalogue(), three, 0);
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->label, "kpis");
  EXPECT_EQ(insert->code,
            "from components import kpis\n"
            "kpis([('4.2m', 'Revenue', '+12%'), ('38%', 'Margin', '-2 pt'), ('1.9k', 'Clients', "
            "'+8%')], kind='tiles')\n");
  const LibrarySelection pillars = pick_component(catalogue(), {}, 5);
  // The called function need not bear the component's name: pillars are made by columns with a
  // kind argument.
  EXPECT_EQ(look_insert(catalogue(), pillars, 0)->code,
            "from components import columns\n"
            "columns(['People', 'Process', 'Tools'], roof='Operating model', base='Values', "
            "kind='pillars')\n");
  const LibrarySelection agenda = pick_component(catalogue(), {}, 0);
  // A look can also be told apart by another argument than kind, here emphasis.
  EXPECT_EQ(look_insert(catalogue(), agenda, 1)->code,
            "from components import agenda\n"
            "agenda(['Welcome', ('Results', '10 min'), ('Plans', 'Anna'), 'Questions'], "
            "emphasis=1)\n");
}

TEST(StandinCatalogue, swot_has_no_counts_and_every_look_fits) {
  const LibrarySelection swot = pick_component(catalogue(), {}, 4);
  // With no count in the selection, no look can be ruled out, the list of choices is empty and the
  // picked position is -1.
  EXPECT_FALSE(swot.count);
  const LibraryFields fields = library_fields(catalogue(), swot);
  EXPECT_EQ(fields.count_label, "");
  EXPECT_TRUE(fields.count_choices.empty());
  EXPECT_EQ(fields.picked_count, -1);
  for (const LookEntry& look : fields.looks) {
    EXPECT_TRUE(look.fits);
    EXPECT_EQ(look.takes, "");
  }
  EXPECT_EQ(look_insert(catalogue(), swot, 3)->code,
            "from components import swot\n"
            "swot(['Brand', 'Reach'], ['Cost'], ['Asia'], ['New rivals'], kind='wheel')\n");
  // No counts to pick.
  EXPECT_EQ(pick_count(catalogue(), swot, 0), swot);
}

TEST(StandinCatalogue, indexes_out_of_range_change_nothing_and_negative_ones_count_as_zero) {
  const LibrarySelection kpis = pick_component(catalogue(), {}, 1);
  // Negative positions are raised to 0, while those past the end are refused. The limits tested
  // are the first ones past the end: 6 for six components, 7 for the seven counts from 2 to 8, and
  // 4 for four looks.
  EXPECT_EQ(pick_component(catalogue(), kpis, -1).component, 0u);
  EXPECT_EQ(pick_component(catalogue(), kpis, 6), kpis);
  EXPECT_EQ(pick_count(catalogue(), kpis, 7), kpis);
  EXPECT_EQ(pick_count(catalogue(), kpis, -3).count, 2u);
  EXPECT_FALSE(look_insert(catalogue(), kpis, 4));
  EXPECT_TRUE(look_insert(catalogue(), kpis, -1));
  // An empty selection has no component, so there is nothing to insert and the fields keep their
  // defaults.
  EXPECT_FALSE(look_insert(catalogue(), {}, 0));
  EXPECT_EQ(library_fields(catalogue(), {}), LibraryFields{});
}

TEST(StandinPreviews, each_preview_is_drawn_once_at_480_by_216) {
  pane_ui::install_pane_platform();
  PreviewCache previews(catalogue());
  const QImage first = previews.image(QStringLiteral("1/0/4"));
  EXPECT_EQ(first.width(), library_preview_width);
  EXPECT_EQ(first.height(), library_preview_height);
  // Drawn, not blank: the accent colour is in it.
  bool accent = false;
  // Every fourth pixel on both axes is enough: at 480 by 216 that is at most 120 x 54 = 6480
  // reads, and both loops stop at the first hit. The match is exact, so a blended edge pixel does
  // not count.
  for (int y = 0; y < first.height() && !accent; y += 4)
    for (int x = 0; x < first.width() && !accent; x += 4)
      accent = first.pixelColor(x, y) == QColor(0x0F, 0x6B, 0x66);
  EXPECT_TRUE(accent);
  // QImage compares contents, so equality alone would also hold for a picture drawn twice. The
  // decoded() check below settles it: three requests for two different ids must have cost two
  // decodings.
  EXPECT_EQ(previews.image(QStringLiteral("1/0/4")), first);
  EXPECT_NE(previews.image(QStringLiteral("1/0/5")), first);
  EXPECT_EQ(previews.decoded(), 2u);
  // Every look of every component at each count it takes has a picture.
  for (std::size_t c = 0; c < catalogue().size(); ++c) {
    for (std::size_t l = 0; l < catalogue()[c].looks.size(); ++l) {
      const StandinLook& look = catalogue()[c].looks[l];
      const std::string id = standin_preview_id(c, l, shown_count(look, look.most));
      EXPECT_FALSE(previews.image(QString::fromStdString(id)).isNull()) << id;
    }
  }
  // An id that names no look gives an empty picture, kept as well.
  for (const char* id : {"9/0/4", "1/9/4", "x", "1/0"})
    EXPECT_TRUE(previews.image(QString::fromLatin1(id)).isNull()) << id;
}

}  // namespace
}  // namespace corvella::windows
