/*
 * Exercises the template index loader end to end: decks are built in memory, zipped, reopened and
 * passed through `load`, which plays the part of the add-in's readers. The tests follow an index
 * along its possible sources: the cache's `recent` list, its file in `folder`, and the package
 * itself. A fresh `TemplateIndexCache` on the same folder drops what memory holds and forces the
 * file route. Comparing `*index` asks whether two loads share one object, while `**index` compares
 * contents. The last test skips packages and gives small XML texts straight to `read_deck_facts`.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bridge/known_folders.h"
#include "template/index_loader.h"
#include "template_fixture.h"

namespace corvella::templates {
namespace {

using testing::fixture_entries;
using testing::fixture_package;
using testing::FixtureDeck;
using testing::zip_fixture;

// An opened package with its main part, as the add-in's readers hand them to the loader.
struct OpenDeck {
  std::unique_ptr<TemplatePackage> package;
  XmlElement main_root;
};

OpenDeck open_deck(const std::string& bytes) {
  auto package = open_template_package_bytes(bytes);
  EXPECT_TRUE(package) << package.error().text();
  auto root = read_zip_entry(**package, "ppt/presentation.xml");
  EXPECT_TRUE(root) << root.error().text();
  return {std::move(*package), std::move(*root)};
}

// Reopens the package on every call and closes it on return, so the index handed back has to stand
// without the package it came from.
TemplateRead<SharedTemplateIndex> load(TemplateIndexCache& cache, const std::string& bytes,
                                       std::string_view file = "deck.pptx") {
  OpenDeck deck = open_deck(bytes);
  return load_template_index(cache, *deck.package, "ppt/presentation.xml", deck.main_root, file);
}

// Gives each test an empty place for cache files. The process id in the path keeps test processes
// that run side by side out of each other's files, and going up two parents from `folder` removes
// the whole `index-loader-<pid>` tree.
class IndexLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("index-loader-" + std::to_string(::getpid())) / "Corvella" / "templates";
    std::filesystem::remove_all(folder.parent_path().parent_path());
  }
  void TearDown() override { std::filesystem::remove_all(folder.parent_path().parent_path()); }
  std::size_t files() const {
    // A directory iterator throws on a folder that does not exist, and tests also count files when
    // nothing has been written.
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
  // Computes the path from the fingerprint of package, part name and main root, without touching
  // the disk, so a test can plant or alter a file before the loader looks for it.
  std::filesystem::path file_of(const std::string& bytes) const {
    OpenDeck deck = open_deck(bytes);
    return folder / template_index_file_name(template_index_fingerprint(
                        *deck.package, "ppt/presentation.xml", deck.main_root));
  }
  std::filesystem::path folder;
};

TEST_F(IndexLoader, builds_the_index_from_the_package_and_writes_its_cache_file) {
  TemplateIndexCache cache{.folder = folder};
  const std::string bytes = fixture_package({.masters = 2, .layouts = 3, .slides = 12});
  auto index = load(cache, bytes);
  ASSERT_TRUE(index) << index.error().text();
  const TemplateIndex& read = **index;
  EXPECT_EQ(read.file, "deck.pptx");
  EXPECT_EQ(read.slide_size, (Size{960, 540}));
  EXPECT_EQ(read.sample_slides, 12u);
  // The fixture writes the guide at 540 * 4 = 2160, and the loader gives 2160 / 8 = 270 points,
  // the middle of the slide's height.
  EXPECT_EQ(read.guides, (std::vector<Guide>{{Orientation::Horizontal, 270}}));
  ASSERT_EQ(read.masters.size(), 2u);
  const Master& second = read.masters[1];
  EXPECT_EQ(second.name, "Master 2");
  EXPECT_EQ(second.theme.name, "Theme 2");
  EXPECT_EQ(second.color_map.size(), 12u);
  EXPECT_EQ(second.color_map.at("tx1"), "dk1");
  ASSERT_EQ(second.layouts.size(), 3u);
  EXPECT_EQ(second.layouts[0].name, "Layout 2 1");
  // Layout parts are numbered across masters: with three layouts each, the first master has 1 to 3
  // and the second starts at 4.
  EXPECT_EQ(second.layouts[0].part, "ppt/slideLayouts/slideLayout4.xml");
  EXPECT_EQ(second.placeholders.size(), 2u);
  EXPECT_EQ(second.decorations.size(), 1u);

  EXPECT_EQ(files(), 1u);
  // The key of the newest entry in `recent` also finds the file, so memory and disk are checked
  // against the same index.
  EXPECT_EQ(read_template_index_file(folder, cache.recent.front().first), read);
  ASSERT_EQ(cache.recent.size(), 1u);
  EXPECT_EQ(cache.recent.front().second, *index);

  // Again: the kept index itself, nothing read.
  auto again = load(cache, bytes);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *index);
}

// A kept index may come from another deck of the template, yet file name, slide size, slide count
// and content areas belong to the deck being loaded. Each result is therefore compared with what
// the same deck gives when nothing is kept.
TEST_F(IndexLoader, decks_of_one_template_get_what_their_own_package_gives) {
  struct Deck {
    std::string name;
    std::string bytes;
  };
  // One template; the square deck's slide is narrower, and on the huge one (four times as wide
  // and high) every content placeholder is under 5% of the slide, so no layout has a content area.
  const Deck decks[] = {
      {"wide.pptx", fixture_package({.slides = 2})},
      {"square.pptx", fixture_package({.width_emu = 6858000, .slides = 5})},
      {"huge.pptx", fixture_package({.width_emu = 48768000, .height_emu = 27432000})},
  };
  // What each deck's package gives on its own, with nothing kept.
  std::vector<TemplateIndex> own;
  for (const Deck& deck : decks) {
    TemplateIndexCache nothing_kept;
    auto index = load(nothing_kept, deck.bytes, deck.name);
    ASSERT_TRUE(index) << index.error().text();
    own.push_back(**index);
  }
  // These checks make sure the decks really differ. The content placeholder is 480 by 270 points:
  // about 44% of the 540 by 540 slide, but under 2% of the 3840 by 2160 one.
  ASSERT_EQ(own[1].slide_size, (Size{540, 540}));
  ASSERT_TRUE(own[1].masters[0].layouts[0].content_area);
  ASSERT_FALSE(own[2].masters[0].layouts[0].content_area);
  for (const Deck& deck : decks) {
    // Equal fingerprints are what make the decks compete for one cache entry; if they differed,
    // the comparisons below would pass without testing any sharing.
    ASSERT_EQ(template_index_fingerprint(*open_deck(deck.bytes).package),
              template_index_fingerprint(*open_deck(decks[0].bytes).package));
  }

  auto check = [&](TemplateIndexCache& cache, std::string_view how) {
    SCOPED_TRACE(how);
    // The second round loads the wide deck after the huge one, so values left in the kept index by
    // an earlier deck would show.
    for (int round = 0; round < 2; ++round) {
      for (std::size_t n = 0; n < std::size(decks); ++n) {
        SCOPED_TRACE(decks[n].name);
        auto index = load(cache, decks[n].bytes, decks[n].name);
        ASSERT_TRUE(index) << index.error().text();
        EXPECT_EQ(**index, own[n]);
      }
    }
  };
  TemplateIndexCache in_memory;
  check(in_memory, "in memory");
  // This cache only fills the folder. `from_file` starts with an empty memory, so its first load
  // has to go to the file.
  TemplateIndexCache writer{.folder = folder};
  ASSERT_TRUE(load(writer, decks[0].bytes, decks[0].name));
  TemplateIndexCache from_file{.folder = folder};
  check(from_file, "from the cache file");
  EXPECT_EQ(files(), 1u);
  // The file still holds the wide deck's index after the other decks have used it.
  EXPECT_EQ(read_template_index_file(folder, from_file.recent.front().first), own[0]);
}

// A deck of the same master, layout and theme parts whose presentation lists its masters in
// another order is another template: loaded after the first (in memory and from the files), it
// gets its own masters in its own order, never the first deck's.
TEST_F(IndexLoader, a_deck_listing_its_masters_in_another_order_gets_its_own_index) {
  using testing::fixture_entries;
  using testing::zip_fixture;
  const auto entries = fixture_entries({.masters = 2, .layouts = 2, .slides = 3});
  auto reversed = entries;
  // Moves the first master's entry to the end of the list and leaves every other part alone. The
  // searched text must match what `fixture_entries` writes, including the id 2147483647 + 1, and
  // the assertion stops the test if it does not.
  for (auto& [name, data] : reversed) {
    if (name != "ppt/presentation.xml") continue;
    const std::string first = R"(<p:sldMasterId id="2147483648" r:id="rIdM1"/>)";
    const std::size_t at = data.find(first);
    ASSERT_NE(at, std::string::npos) << data;
    data.erase(at, first.size());
    data.insert(data.find("</p:sldMasterIdLst>"), first);
  }
  const std::string given = zip_fixture(entries), other = zip_fixture(reversed);
  for (const bool from_files : {false, true}) {
    SCOPED_TRACE(from_files ? "from the cache files" : "in memory");
    TemplateIndexCache cache{.folder = folder};
    ASSERT_TRUE(load(cache, given));
    // Replacing the cache empties `recent` but keeps the folder, where the pass before has already
    // left files for both orders.
    if (from_files) cache = TemplateIndexCache{.folder = folder};
    auto index = load(cache, other);
    ASSERT_TRUE(index) << index.error().text();
    ASSERT_EQ((*index)->masters.size(), 2u);
    EXPECT_EQ((*index)->masters[0].name, "Master 2");
    EXPECT_EQ((*index)->masters[1].name, "Master 1");
    EXPECT_NE(file_of(given), file_of(other));
  }
}

// Each deck has its own theme font, which makes it a template of its own. Memory holds four
// indexes, newest first, while the folder keeps all five.
TEST_F(IndexLoader, a_fifth_template_pushes_the_first_to_its_file_and_a_hit_moves_to_the_front) {
  TemplateIndexCache cache{.folder = folder};
  std::vector<std::string> decks;
  for (int n = 1; n <= 5; ++n)
    decks.push_back(fixture_package({.theme_font = "Font " + std::to_string(n)}));
  for (const std::string& deck : decks)
    ASSERT_TRUE(load(cache, deck));
  EXPECT_EQ(files(), 5u);
  ASSERT_EQ(cache.recent.size(), 4u);

  // The first one's file is changed, so reading it shows where the next load got it from.
  auto key_of = [](const std::string& bytes) {
    OpenDeck deck = open_deck(bytes);
    return template_index_fingerprint(*deck.package, "ppt/presentation.xml", deck.main_root);
  };
  auto kept = read_template_index_file(folder, key_of(decks[0]));
  ASSERT_TRUE(kept);
  kept->masters[0].name = "From the file";
  // The temporary stream is closed at the end of this statement, so the changed text is on disk
  // before the next load reads it.
  std::ofstream(file_of(decks[0]), std::ios::trunc) << encode_template_index(*kept);
  auto first = load(cache, decks[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->masters[0].name, "From the file");

  auto fingerprint = [&](int n) { return key_of(decks[n]); };
  auto order = [&] {
    std::vector<std::uint64_t> out;
    for (const auto& kept_pair : cache.recent)
      out.push_back(kept_pair.first);
    return out;
  };
  // After five loads memory held decks 4, 3, 2, 1, counting from 0. Loading deck 0 puts it in
  // front and drops deck 1.
  EXPECT_EQ(order(), (std::vector<std::uint64_t>{fingerprint(0), fingerprint(4), fingerprint(3),
                                                 fingerprint(2)}));
  // The pointer is taken before the load because a hit reorders `recent`. Deck 3 then moves from
  // position 2 to the front, giving 3, 0, 4, 2 with no second entry for it.
  const SharedTemplateIndex fourth = cache.recent[2].second;
  auto hit = load(cache, decks[3]);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, fourth);
  EXPECT_EQ(order(), (std::vector<std::uint64_t>{fingerprint(3), fingerprint(0), fingerprint(4),
                                                 fingerprint(2)}));
}

TEST_F(IndexLoader, an_undecodable_or_empty_cache_file_is_built_again_and_rewritten) {
  const std::string bytes = fixture_package({});
  const std::filesystem::path file = file_of(bytes);
  // Three ways to be undecodable: no text at all, valid JSON that is not an index, and text that
  // is not JSON.
  for (std::string_view text : {"", "{\"file\":1}", "not json"}) {
    SCOPED_TRACE(text);
    std::filesystem::create_directories(folder);
    std::ofstream(file, std::ios::trunc) << text;
    // A new cache each time, since an index kept from the previous text would answer before the
    // file is looked at.
    TemplateIndexCache cache{.folder = folder};
    auto index = load(cache, bytes);
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ((*index)->masters.size(), 1u);
    auto rewritten = read_template_index_file(folder, cache.recent.front().first);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, **index);
  }
}

TEST_F(IndexLoader, without_localappdata_nothing_is_read_or_written_and_loads_stay_in_memory) {
  const char* before = std::getenv("LOCALAPPDATA");
  // Copied because the pointer from `getenv` may no longer be valid once the environment changes.
  const std::string saved = before ? before : "";
  ::unsetenv("LOCALAPPDATA");
  TemplateIndexCache cache{.folder = windows::templates_folder()};
  // Restored before the first check, so a failing test cannot leave the variable unset for later
  // ones. If it was unset to begin with there is nothing to restore.
  if (before) ::setenv("LOCALAPPDATA", saved.c_str(), 1);
  EXPECT_EQ(cache.folder, std::nullopt);

  const std::string bytes = fixture_package({});
  auto first = load(cache, bytes);
  auto second = load(cache, bytes);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  TemplateIndexCache other{.folder = windows::templates_folder()};
  // The variable may be set again by now, so the folder is cleared by hand. A second cache without
  // a folder has to build its own object, equal in content to the first.
  other.folder.reset();
  auto built = load(other, bytes);
  ASSERT_TRUE(built);
  EXPECT_NE(*built, *first);
  EXPECT_EQ(**built, **first);
}

TEST_F(IndexLoader, failures_name_the_part_and_leave_the_cache_as_it_was) {
  testing::PackageEntries no_size = fixture_entries({});
  for (auto& [name, data] : no_size) {
    if (name == "ppt/presentation.xml") {
      const auto at = data.find("<p:sldSz");
      // Cuts the element from its start through its closing "/>", whose two characters are the +
      // 2.
      data.erase(at, data.find("/>", at) + 2 - at);
    }
  }
  testing::PackageEntries no_theme = fixture_entries({});
  for (auto& [name, data] : no_theme) {
    // The theme part stays in the package; without the relationship the master has no way to it.
    if (name == "ppt/slideMasters/_rels/slideMaster1.xml.rels") {
      const auto at = data.find("<Relationship Id=\"rIdT\"");
      data.erase(at, data.find("/>", at) + 2 - at);
    }
  }
  struct Case {
    std::string name;
    testing::PackageEntries entries;
    std::string text;
  };
  const Case cases[] = {
      {"no slide size", no_size, "ppt/presentation.xml: slide size is missing"},
      {"master without a theme", no_theme, "ppt/slideMasters/slideMaster1.xml: theme is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemplateIndexCache cache{.folder = folder};
    auto index = load(cache, zip_fixture(c.entries));
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().text(), c.text);
    // A failed load must leave neither an entry in memory nor a file, or a later load could be
    // answered from it.
    EXPECT_TRUE(cache.recent.empty());
    EXPECT_EQ(files(), 0u);
  }
}

TEST_F(IndexLoader, unmatched_master_references_are_left_out_and_unnamed_masters_take_the_theme) {
  testing::PackageEntries entries = fixture_entries({.masters = 3});
  for (auto& [name, data] : entries) {
    if (name == "ppt/presentation.xml") {
      const auto at = data.find("r:id=\"rIdM1\"");
      // Both replacements swap a text of known length, 12 characters here and 15 below. No
      // relationship has the id `rIdXX`, so master 1 drops out and the other two keep their order.
      data.replace(at, 12, "r:id=\"rIdXX\"");
    }
    if (name == "ppt/slideMasters/slideMaster3.xml") {
      const auto at = data.find("name=\"Master 3\"");
      data.replace(at, 15, "name=\"\"");
    }
  }
  TemplateIndexCache cache;
  auto index = load(cache, zip_fixture(entries));
  ASSERT_TRUE(index) << index.error().text();
  ASSERT_EQ((*index)->masters.size(), 2u);
  EXPECT_EQ((*index)->masters[0].name, "Master 2");
  EXPECT_EQ((*index)->masters[1].name, "Theme 3");
}

// One point is 12700 units, so 6858127 gives 540.01 and 1 rounds to 0. A missing or unreadable
// number counts as 0, whereas a missing `sldSz` element is an error. The `extLst` inside the slide
// list is not counted.
TEST(DeckFacts, slide_sizes_round_to_hundredths_of_a_point_and_slides_count_sld_id_only) {
  struct Case {
    std::string_view main;
    Size size;
    std::uint64_t slides;
  };
  const Case cases[] = {
      {R"(<p><sldSz cx="12192000" cy="6858000"/></p>)", {960, 540}, 0},
      {R"(<p><sldSz cx="12192000"/></p>)", {960, 0}, 0},
      {R"(<p><sldSz cx="1" cy="x"/></p>)", {0, 0}, 0},
      {R"(<p><sldSz cx="9144000" cy="6858127"/></p>)", {720, 540.01f}, 0},
      {R"(<p><sldIdLst><sldId/><sldId/><extLst/></sldIdLst><sldSz cx="0" cy="0"/></p>)", {0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main);
    auto root = read_package_xml(c.main);
    ASSERT_TRUE(root) << root.error();
    auto facts = read_deck_facts(*root, "ppt/presentation.xml");
    ASSERT_TRUE(facts) << facts.error().text();
    EXPECT_EQ(facts->slide_size, c.size);
    EXPECT_EQ(facts->sample_slides, c.slides);
  }
}

}  // namespace
}  // namespace corvella::templates
