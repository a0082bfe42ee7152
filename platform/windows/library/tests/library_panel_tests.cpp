// The library window's answers over the shipped catalogue: count labels and options, look tiles
// with their titles and notes, the code a look click hands over, and the decoded previews.
#include <gtest/gtest.h>

#include "library/library_panel.h"

namespace corvella::library_panel {
namespace {

const std::vector<LibraryComponent>& shipped() {
  return agent::library_components();
}

int index_of(std::string_view name) {
  const auto& components = shipped();
  for (std::size_t i = 0; i < components.size(); ++i)
    if (components[i].name == name) return static_cast<int>(i);
  ADD_FAILURE() << name;
  return 0;
}

LibrarySelection picked(std::string_view name) {
  return select_component(shipped(), {}, index_of(name));
}

std::vector<std::string> titles(const LibraryPanelFields& fields) {
  std::vector<std::string> out;
  for (const LookRow& row : fields.look_rows)
    out.push_back(row.title);
  return out;
}

TEST(LibraryPanel, CountLabelsAndNamesFromTheGuide) {
  const std::pair<std::string_view, std::string_view> labels[] = {
      {"kpis", "Key figures"},
      {"hub", "Principles"},
      {"venn", "Overlapping sets"},
      {"process", "Steps"},
      {"agenda", ""},
      {"swot", ""},
      {"lanes", "Phases"},
      {"timeline", "Milestones"},
  };
  for (const auto& [name, label] : labels)
    EXPECT_EQ(count_label(shipped()[index_of(name)]), label) << name;
  const std::pair<std::string_view, std::string_view> names[] = {
      {"kpis", "KPIs"},
      {"swot", "SWOT"},
      {"vertical_timeline", "Vertical timeline"},
      {"agenda", "Agenda"},
      {"", ""}};
  for (const auto& [name, shown] : names)
    EXPECT_EQ(library_display_name(name), shown);
  EXPECT_EQ(capitalize_first("\xc3\xa9tapes"), "\xc3\x89tapes");
}

TEST(LibraryPanel, ComponentTilesShowEveryComponentWithItsDefaultPreview) {
  PreviewImages previews;
  const auto tiles = library_component_tiles(shipped(), previews);
  ASSERT_EQ(tiles.size(), 20u);
  EXPECT_EQ(tiles[index_of("kpis")].name, "KPIs");
  EXPECT_EQ(tiles[index_of("kpis")].description, "2-8 key figures, each with an icon");
  EXPECT_EQ(tiles[index_of("agenda")].description, "The parts of a meeting");
  for (const ComponentTile& tile : tiles) {
    EXPECT_FALSE(tile.preview.isNull()) << tile.name;
  }
  // The same bytes as the first look's default sample: bento shows its seven-item sample.
  const auto& bento = shipped()[index_of("bento")].looks[0];
  EXPECT_EQ(bento.count, 7u);
  EXPECT_EQ(tiles[index_of("bento")].preview, previews.image(bento.sizes[5].preview));
  EXPECT_EQ(previews.decoded(), 20u);
}

TEST(LibraryPanel, PickingKpisAndAgenda) {
  PreviewImages previews;
  const LibrarySelection kpis = picked("kpis");
  EXPECT_EQ(kpis.count, 4u);
  EXPECT_EQ(component_counts(shipped()[*kpis.component]),
            (std::vector<std::uint64_t>{2, 3, 4, 5, 6, 7, 8}));
  const LibraryPanelFields fields = library_panel_fields(shipped(), kpis, previews);
  EXPECT_EQ(fields.selected_count, 2);
  EXPECT_EQ(titles(fields),
            (std::vector<std::string>{"Tiles", "Cards", "Panels", "Ledger", "Hero"}));
  for (const LookRow& row : fields.look_rows) {
    EXPECT_TRUE(row.enabled);
    EXPECT_TRUE(row.note.empty());
  }
  const LibrarySelection agenda = picked("agenda");
  EXPECT_FALSE(agenda.count);
  EXPECT_TRUE(component_counts(shipped()[*agenda.component]).empty());
  const LibraryPanelFields plain = library_panel_fields(shipped(), agenda, previews);
  EXPECT_EQ(plain.selected_count, -1);
  EXPECT_EQ(titles(plain), (std::vector<std::string>{""}));
  EXPECT_TRUE(plain.look_rows[0].enabled);
  // -1 counts as 0; the number of components changes nothing.
  EXPECT_EQ(select_component(shipped(), {}, -1), agenda);
  EXPECT_EQ(select_component(shipped(), kpis, static_cast<int>(shipped().size())), kpis);
}

TEST(LibraryPanel, CountsDisableLooksThatDoNotOfferThem) {
  PreviewImages previews;
  LibrarySelection venn = select_count(shipped(), picked("venn"), 0);  // 2 items
  auto fields = library_panel_fields(shipped(), venn, previews);
  ASSERT_EQ(fields.look_rows.size(), 2u);
  EXPECT_TRUE(fields.look_rows[0].enabled);
  EXPECT_FALSE(fields.look_rows[1].enabled);
  EXPECT_EQ(fields.look_rows[1].note, "3");
  venn = select_count(shipped(), venn, 1);
  fields = library_panel_fields(shipped(), venn, previews);
  EXPECT_TRUE(fields.look_rows[1].enabled);
  EXPECT_EQ(select_count(shipped(), venn, 2), venn);  // past the counts

  const LibrarySelection columns = select_count(shipped(), picked("columns"), 3);  // 5 items
  EXPECT_EQ(columns.count, 5u);
  fields = library_panel_fields(shipped(), columns, previews);
  EXPECT_FALSE(fields.look_rows[3].enabled);
  EXPECT_EQ(fields.look_rows[3].note, "2\u20134");
  EXPECT_FALSE(insert_look(shipped(), columns, 3, false));

  fields = library_panel_fields(shipped(), picked("pyramid"), previews);
  EXPECT_EQ(titles(fields), (std::vector<std::string>{"Flat", "3D", "Curved", "Steps"}));
  fields = library_panel_fields(shipped(), picked("timeline"), previews);
  EXPECT_EQ(fields.look_rows[3].title, "Road up");
}

TEST(LibraryPanel, LookClickHandsOverTheCallCode) {
  const LibrarySelection columns = picked("columns");  // 3 items
  const auto insert = insert_look(shipped(), columns, 0, false);
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->label, "columns");
  EXPECT_TRUE(insert->code.starts_with(
      "from components import columns\ncolumns(items=[{\"title\": \"Title 1\""));
  EXPECT_TRUE(insert->code.ends_with(", kind=\"rules\")\n"));
  EXPECT_NE(insert->code.find("\"Title 3\""), std::string::npos);
  EXPECT_EQ(insert->code.find("\"Title 4\""), std::string::npos);
  EXPECT_FALSE(insert_look(shipped(), columns, 0, true));  // while working
  EXPECT_FALSE(insert_look(shipped(), columns, 4, false));
  EXPECT_FALSE(insert_look(shipped(), {}, 0, false));
  EXPECT_TRUE(insert_look(shipped(), columns, -3, false));
}

TEST(LibraryPanel, PreviewsDecodeOnceAndABrokenOneStaysEmpty) {
  PreviewImages previews;
  const auto& size = shipped()[index_of("kpis")].looks[0].sizes[2];
  if (!size.preview.empty()) {
    const QImage image = previews.image(size.preview);
    EXPECT_EQ(image.size(), QSize(480, 216));
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
    previews.image(size.preview);
    EXPECT_EQ(previews.decoded(), 1u);
  }
  static const unsigned char broken[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_TRUE(previews.image(broken).isNull());
  EXPECT_TRUE(previews.image(broken).isNull());
  EXPECT_TRUE(previews.image({}).isNull());
}

}  // namespace
}  // namespace corvella::library_panel
