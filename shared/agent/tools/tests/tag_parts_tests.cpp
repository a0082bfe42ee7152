// The tag parts of a deck package, on a deck the simulated program saved.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>

#include "agent/tools/tag_parts.h"
#include "hostsim/host.h"
#include "hostsim/pptx.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;

// Discarding closes an archive without writing it. A test that wants its entries saved must
// release the handle and call zip_close itself. A failed open is fine too, since unique_ptr skips
// the deleter on null.
struct ArchiveClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveClose>;

std::vector<std::string> all_tag_parts(zip_t* archive) {
  // Keeps the position between calls, so each call goes on after the part found last.
  PackageEntries entries(archive);
  std::vector<std::string> found;
  while (auto part = next_tag_part(entries))
    found.push_back(*part);
  return found;
}

TEST(TagParts, names_are_tested_byte_by_byte) {
  struct Case {
    std::string_view name;
    bool tag_part;
  };
  // The prefix must match with its final slash and in lower case: the bare "ppt/tags" fails, while
  // "ppt/tags/" with nothing after it passes.
  const Case cases[] = {{"ppt/tags/tag1.xml", true}, {"ppt/tags", false},
                        {"ppt/tags/", true},         {"ppt/tagsX/a.xml", false},
                        {"PPT/tags/a.xml", false},   {"ppt/slides/slide1.xml", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_tag_part_name(c.name), c.tag_part);
  }
  EXPECT_EQ(zip_entry_name("ppt/tags/t\xc3\xbc.xml"), "ppt/tags/t\xc3\xbc.xml");
  // A lone 0x81 is not valid UTF-8, so the name is taken as code page 437; the valid name above
  // comes back unchanged.
  EXPECT_EQ(zip_entry_name("ppt/tags/t\x81.xml"), "ppt/tags/t\xc3\xbc.xml");  // ü in code page 437
}

TEST(TagParts, a_saved_deck_gives_each_of_its_tag_parts_in_archive_order) {
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Tagged.pptx");
  deck.tags.set("CORVELLA.CHAT", "1");
  hostsim::Slide& slide = host.add_slide(deck);
  slide.tags.set("CORVELLA.SLIDE", "a");
  host.add_shape(slide).tags.set("CORVELLA.LOOK", "{}");
  // Has no tags and so adds no part: the three expected are those of the deck, the first slide and
  // the shape.
  host.add_slide(deck);

  const fs::path file =
      fs::temp_directory_path() / ("tag-parts-" + std::to_string(::getpid()) + ".pptx");
  ASSERT_TRUE(hostsim::pptx::save_file(deck, file));
  int error = 0;
  Archive archive(zip_open(file.c_str(), ZIP_RDONLY, &error));
  // The open archive can still be read after its name is gone, and removing it before the
  // assertion leaves nothing behind if the open failed.
  fs::remove(file);
  ASSERT_TRUE(archive);

  std::vector<std::string> expected;
  for (zip_int64_t at = 0; at < zip_get_num_entries(archive.get(), 0); ++at) {
    const std::string name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(at), 0);
    if (name.starts_with("ppt/tags/")) expected.push_back(name);
  }
  EXPECT_EQ(expected.size(), 3u);
  EXPECT_EQ(all_tag_parts(archive.get()), expected);
}

TEST(TagParts, a_name_stored_in_code_page_437_is_read_as_such) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  ASSERT_NE(buffer, nullptr);
  // An opened archive takes over one reference to the buffer and drops it when closed. The extra
  // one keeps the written bytes for the second open.
  zip_source_keep(buffer);
  Archive archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
  ASSERT_TRUE(archive);
  for (const char* name : {"ppt/presentation.xml", "ppt/tags/t\x81.xml", "ppt/tags"}) {
    zip_source_t* empty = zip_source_buffer(archive.get(), "", 0, 0);
    ASSERT_GE(zip_file_add(archive.get(), name, empty, ZIP_FL_ENC_CP437), 0);
  }
  // zip_close frees the handle when it succeeds, so the pointer must give it up first or the
  // deleter would discard it again.
  ASSERT_EQ(zip_close(archive.release()), 0);

  zip_source_keep(buffer);
  Archive reread(zip_open_from_source(buffer, ZIP_RDONLY, &error));
  ASSERT_TRUE(reread);
  EXPECT_EQ(all_tag_parts(reread.get()), std::vector<std::string>{"ppt/tags/t\xc3\xbc.xml"});
  // Drops the reader's reference before the test gives up its own, the last one.
  reread.reset();
  zip_source_free(buffer);
}

TEST(TagParts, no_archive_has_no_entries) {
  PackageEntries entries(nullptr);
  EXPECT_EQ(next_tag_part(entries), std::nullopt);
}

}  // namespace
}  // namespace corvella::agent
