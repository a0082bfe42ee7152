// insert_icon's entries drawn by the real runner in the real sandbox on a hostsim deck.
#include <zip.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "agent/tools/icon_insertion.h"
#include "agent/tools/sandbox/icon_run.h"
#include "agent/tools/sandbox/sandbox_python.h"

namespace corvella::sandbox {
namespace {

namespace fs = std::filesystem;
using agent::check_icon_call;
using agent::InsertIcon;
using agent::place_icons;

const fs::path icon_deck = fs::path(CORVELLA_SOURCE_DIR) / "hostsim/app/decks/sample.pptx";

// The XML of the one slide a run gave back.
std::string slide_xml(const fs::path& package) {
  // Yields an empty string when the package cannot be opened or holds no matching part, which the
  // test's check on an empty text turns into a failure.
  int error = 0;
  zip_t* archive = zip_open(package.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return {};
  std::string xml;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const std::string name = zip_get_name(archive, i, 0);
    // The prefix runs up to the file name, so the relationship parts under ppt/slides/_rels/ do
    // not match.
    if (!name.starts_with("ppt/slides/slide") || !name.ends_with(".xml")) continue;
    zip_stat_t stat;
    zip_stat_index(archive, i, 0, &stat);
    // Sized to the part's uncompressed length first, so that a single read can fill the string in
    // place.
    xml.resize(stat.size);
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    zip_fread(file, xml.data(), xml.size());
    zip_fclose(file);
    break;
  }
  // Closes the archive without writing anything back.
  zip_discard(archive);
  return xml;
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  // The search resumes one character after the last match, so overlapping matches count too: "aa"
  // is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(IconRun, a_duotone_icon_is_one_group_of_two_and_another_style_one_shape) {
  set_default_python(CORVELLA_BUILD_PYTHON);
  // The capital letter, the spaces around the style and the spelling "Accent 2" are deliberate:
  // the checks below expect "acorn", two layers and "accent2".
  auto duotone = check_icon_call(InsertIcon{.icons = {"Acorn"},
                                            .lefts = {100},
                                            .tops = {100},
                                            .style = " duotone ",
                                            .color = "Accent 2"});
  auto regular =
      check_icon_call(InsertIcon{.icons = {"rocket-launch"}, .lefts = {300}, .tops = {100}});
  ASSERT_TRUE(duotone && regular);
  // Both icons go into one job, so the group and the single shape are looked for in the same
  // slide.
  duotone->push_back(regular->front());
  auto run = run_icon_job(icon_deck, 2, place_icons(*duotone));
  ASSERT_TRUE(run) << run.error();
  const std::string xml = slide_xml(run->job_folder / "slide.pptx");
  // Removed before the checks on the XML, since a failed ASSERT returns from the test and would
  // leave the folder behind.
  fs::remove_all(run->job_folder);
  ASSERT_FALSE(xml.empty());

  // The acorn's group holds its two layers and nothing else, the back first.
  const std::size_t group = xml.find("name=\"Icon: acorn\"");
  ASSERT_NE(group, std::string::npos);
  // The name sits inside the group's own properties, so the nearest opening tag before it is the
  // group's.
  const std::size_t group_start = xml.rfind("<p:grpSp>", group);
  const std::size_t group_end = xml.find("</p:grpSp>", group);
  ASSERT_NE(group_start, std::string::npos);
  ASSERT_NE(group_end, std::string::npos);
  const std::string icon_group = xml.substr(group_start, group_end - group_start);
  EXPECT_EQ(count_of(icon_group, "<p:sp>"), 2U);
  const std::size_t back = icon_group.find("name=\"Icon: acorn (back)\"");
  const std::size_t front = icon_group.find("name=\"Icon: acorn (front)\"");
  ASSERT_NE(back, std::string::npos);
  ASSERT_NE(front, std::string::npos);
  EXPECT_LT(back, front);
  // Counted over the whole slide rather than the group, so a description repeated on a layer would
  // fail here.
  EXPECT_EQ(count_of(xml, "descr=\"acorn\""), 1U);
  // Both layers in the call's theme colour, the back one 80% see-through.
  EXPECT_EQ(count_of(icon_group, "<a:schemeClr val=\"accent2\""), 2U);
  // Alpha is in thousandths of a percent: 20000 is 20% opaque.
  EXPECT_EQ(count_of(icon_group, "<a:alpha val=\"20000\"/>"), 1U);
  // The other style: one freeform, named and described from the index's spelling.
  EXPECT_EQ(count_of(xml, "name=\"Icon: rocket-launch\""), 1U);
  EXPECT_EQ(count_of(xml, "descr=\"rocket launch\""), 1U);
  const std::size_t rocket = xml.find("name=\"Icon: rocket-launch\"");
  const std::string rocket_shape = xml.substr(rocket, xml.find("</p:sp>", rocket) - rocket);
  // The call gave no colour, and accent1 is what the shape is expected to get.
  EXPECT_EQ(count_of(rocket_shape, "<a:schemeClr val=\"accent1\""), 1U);
  EXPECT_EQ(count_of(rocket_shape, "<a:custGeom>"), 1U);
  EXPECT_EQ(count_of(icon_group, "<a:custGeom>"), 2U);
  EXPECT_EQ(count_of(icon_group, "<a:ln><a:noFill/></a:ln>"), 2U);
}

}  // namespace
}  // namespace corvella::sandbox
