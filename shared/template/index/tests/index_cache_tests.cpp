/*
 * Checks the fingerprint that keys a template index, the in-memory cache of recently used indexes
 * and the JSON file that holds one on disk. The fingerprint tests pin exact hash values, so a
 * change to the hash or to the entries it covers shows up here as a changed key. The cache tests
 * read `recent` directly, to see its order as well as its contents. The file tests share a fixture
 * with a temporary folder and write and read by the same fingerprint, since the file name is
 * derived from it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "template/index_cache.h"

namespace corvella::templates {
namespace {

TEST(TemplateIndexFingerprint, covers_master_layout_and_theme_entries_in_name_order) {
  const std::vector<PackageEntryStamp> entries = {
      {"ppt/theme/theme1.xml", 0x12345678},
      {"ppt/slides/slide1.xml", 7},
      {"ppt/slideLayouts/slideLayout1.xml", 1},
      {"ppt/presentation.xml", 9},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", 0xdeadbeef},
  };
  EXPECT_EQ(template_index_fingerprint(entries), 0xaace7c9b45cbe332ULL);

  // The main part, slides and other entries never change it; the order of the directory doesn't.
  const std::vector<PackageEntryStamp> reordered = {entries[4], entries[2], entries[0]};
  EXPECT_EQ(template_index_fingerprint(reordered), 0xaace7c9b45cbe332ULL);

  // Entry 2 is a slide layout, so a new CRC there has to give a new key; the slide at entry 1 has
  // no such effect.
  std::vector<PackageEntryStamp> edited = entries;
  edited[2].crc = 2;
  EXPECT_NE(template_index_fingerprint(edited), 0xaace7c9b45cbe332ULL);

  // Folder names count with their case; without template parts the hash is its offset basis.
  const std::vector<PackageEntryStamp> none = {{"ppt/Theme/theme1.xml", 1},
                                               {"[Content_Types].xml", 2}};
  EXPECT_EQ(template_index_fingerprint(none), 0xcbf29ce484222325ULL);
  EXPECT_EQ(template_index_fingerprint({}), 0xcbf29ce484222325ULL);
  // The number is padded with zeros to 16 hex digits, the full width of a 64-bit value.
  EXPECT_EQ(template_index_file_name(0xab), "index-v2-00000000000000ab.json");
}

TEST(TemplateIndexFingerprint, the_cache_reuses_it_only_for_the_same_template_entries_in_order) {
  const std::vector<PackageEntryStamp> entries = {
      {"ppt/theme/theme1.xml", 1}, {"ppt/slides/slide1.xml", 2}, {"ppt/slideMasters/m.xml", 3}};
  // One cache serves the whole loop, so each deck is checked against what the previous ones left
  // behind. The list's order matters: neighbours are close variants, and a wrong match would
  // return an earlier deck's value.
  TemplateIndexCache cache;
  std::vector<std::vector<PackageEntryStamp>> decks = {
      entries,
      {entries[0], entries[2]},                   // other entries don't count
      {{"ppt/theme/theme1.xml", 9}, entries[2]},  // a CRC changed
      {entries[2], {"ppt/theme/theme1.xml", 9}},  // the same, listed the other way
      {entries[2]},                               // one entry fewer
      {entries[2], {"ppt/theme/theme1.xml", 9}, {"ppt/theme/theme2.xml", 1}},  // one more
      {},
  };
  for (const auto& deck : decks) {
    EXPECT_EQ(template_index_fingerprint(cache, deck), template_index_fingerprint(deck));
  }
}

// `file` serves as a label, so a test can tell which index the cache handed back.
SharedTemplateIndex index_named(std::string file) {
  return std::make_shared<const TemplateIndex>(TemplateIndex{.file = std::move(file)});
}

// Reads front to back, so the first number is the most recently used one.
std::vector<std::uint64_t> fingerprints(const TemplateIndexCache& cache) {
  std::vector<std::uint64_t> out;
  for (const auto& [fingerprint, index] : cache.recent)
    out.push_back(fingerprint);
  return out;
}

TEST(TemplateIndexCache, keeps_the_four_most_recently_used_and_moves_a_hit_to_the_front) {
  TemplateIndexCache cache;
  // Five go in and four stay: 1 is the oldest and drops out when 5 arrives.
  for (std::uint64_t fingerprint = 1; fingerprint <= 5; ++fingerprint)
    keep_template_index(cache, fingerprint, index_named(std::to_string(fingerprint)));
  EXPECT_EQ(fingerprints(cache), (std::vector<std::uint64_t>{5, 4, 3, 2}));
  EXPECT_EQ(kept_template_index(cache, 1), nullptr);

  const SharedTemplateIndex hit = kept_template_index(cache, 3);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->file, "3");
  EXPECT_EQ(fingerprints(cache), (std::vector<std::uint64_t>{3, 5, 4, 2}));

  // A released pair lets go of the cache's reference only; a caller's copy lives on.
  keep_template_index(cache, 6, index_named("6"));
  // From 3, 5, 4, 2 the arrival of 6 drops 2, and that of 7 drops 4.
  keep_template_index(cache, 7, index_named("7"));
  EXPECT_EQ(fingerprints(cache), (std::vector<std::uint64_t>{7, 6, 3, 5}));
  keep_template_index(cache, 8, index_named("8"));
  keep_template_index(cache, 9, index_named("9"));
  // 8 has pushed out 5 and 9 has pushed out 3, so `hit` holds the last reference.
  EXPECT_EQ(hit.use_count(), 1);
  EXPECT_EQ(hit->file, "3");
}

class TemplateIndexFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart. The folder is removed
    // but not created, so the writer has to make the whole path itself.
    root = std::filesystem::temp_directory_path() /
           ("template-index-file-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  static mode_t mode_of(const std::filesystem::path& path) {
    // Zeroed first, so a path that can't be read gives mode 0 and fails the comparison.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  }
  std::filesystem::path root;
};

TEST_F(TemplateIndexFile, is_written_private_through_a_temporary_file_and_read_back) {
  const std::filesystem::path folder = root / "Corvella" / "templates";
  const TemplateIndex index{.file = "deck.pptx", .slide_size = {960, 540}};
  write_template_index_file(folder, 0x1f, index);

  const std::filesystem::path file = folder / "index-v2-000000000000001f.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(mode_of(root / "Corvella"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  // A count of one shows that no temporary file is left beside the finished one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  EXPECT_EQ(read_template_index_file(folder, 0x1f), index);

  // Writing again replaces the whole content.
  write_template_index_file(folder, 0x1f, TemplateIndex{.file = "b"});
  EXPECT_EQ(read_template_index_file(folder, 0x1f), TemplateIndex{.file = "b"});
}

TEST_F(TemplateIndexFile, a_missing_empty_or_undecodable_file_counts_as_absent) {
  const std::filesystem::path folder = root / "templates";
  EXPECT_EQ(read_template_index_file(folder, 1), std::nullopt);
  std::filesystem::create_directories(folder);
  for (std::string_view text : {"", "{\"file\":", "\xEF\xBB\xBF{}", "[]"}) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before it is read back.
    std::ofstream(folder / template_index_file_name(1), std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(read_template_index_file(folder, 1), std::nullopt) << text;
  }
  // A folder that can't be made (a file stands in the way) skips the writing.
  std::ofstream(root / "blocked") << "x";
  write_template_index_file(root / "blocked" / "templates", 1, TemplateIndex{});
  EXPECT_FALSE(std::filesystem::exists(root / "blocked" / "templates"));
}

}  // namespace
}  // namespace corvella::templates
