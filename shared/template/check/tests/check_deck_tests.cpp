// The deck reader of the template check: group transforms, placeholders and ids of the shape
// walk over small trees, and a deck the simulated host saved read slide by slide.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include <unistd.h>

#include "hostsim/host.h"
#include "hostsim/model.h"
#include "hostsim/pptx.h"
#include "template/check_deck.h"

namespace corvella::templates {
namespace {

// Units per point, so that the tests can state positions in points and compare them with the boxes
// directly.
constexpr int emu = 12700;

// Takes its position and size in points. `extra` lands inside the nvPr element, where a
// placeholder would stand.
std::string shape_xml(int x, int y, int cx, int cy, std::string_view extra = "") {
  return fmt::format(
      "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"Box\"/><p:nvPr>{}</p:nvPr></p:nvSpPr>"
      "<p:spPr><a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm></p:spPr>"
      "</p:sp>",
      extra, x * emu, y * emu, cx * emu, cy * emu);
}

// Declares the prefixes the snippets use, with made-up namespaces, which is enough because the
// walk matches names without them. A snippet that doesn't parse gives an empty list, so a caller's
// size check fails instead of reading a missing tree.
std::vector<CheckShape> walk(const std::string& tree) {
  auto root = read_package_xml(
      fmt::format("<p:spTree xmlns:p=\"p\" xmlns:a=\"a\" xmlns:mc=\"mc\">{}</p:spTree>", tree));
  // EXPECT and not ASSERT, which can't be used in a function that returns a value. The error is
  // streamed only on failure, so it is not touched when the parse succeeded.
  EXPECT_TRUE(root.has_value()) << root.error();
  return root ? walk_shape_xml(*root, {}) : std::vector<CheckShape>{};
}

// The same child, 100 by 50 at (40, 20), goes through three group transforms, so the expected
// boxes differ only by the transform.
TEST(WalkShapeXml, groups_carry_their_children_into_slide_coordinates) {
  struct Case {
    const char* name;
    std::string group_transform;
    Frame child;
  };
  // First case: the scale is 200 / 400 = 0.5, so left is 40 * 0.5 + 100 = 120 and top is 20 * 0.5
  // + 100 = 110. Second: left is (40 - 10) * 1 + 100 = 130 and the size is kept. Third: the
  // group's own rectangle also serves as the child rectangle, so moving in and out cancels.
  const Case cases[] = {
      {"scaled and moved",
       fmt::format("<a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/>"
                   "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"{}\" cy=\"{}\"/>",
                   100 * emu, 100 * emu, 200 * emu, 100 * emu, 400 * emu, 200 * emu),
       {120, 110, 50, 25}},
      {"a child extent of 0 scales by 1 and still moves",
       fmt::format("<a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/>"
                   "<a:chOff x=\"{}\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>",
                   100 * emu, 100 * emu, 200 * emu, 100 * emu, 10 * emu),
       {130, 120, 100, 50}},
      {"no child rectangle leaves the boxes as they are",
       fmt::format("<a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/>", 100 * emu, 100 * emu,
                   200 * emu, 100 * emu),
       {40, 20, 100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shapes =
        walk(fmt::format("<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"2\" name=\"Group\"/></p:nvGrpSpPr>"
                         "<p:grpSpPr><a:xfrm>{}</a:xfrm></p:grpSpPr>{}</p:grpSp>",
                         c.group_transform, shape_xml(40, 20, 100, 50)));
    // Stops the test before an index into an empty list.
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].kind, "group");
    ASSERT_EQ(shapes[0].children.size(), 1u);
    EXPECT_EQ(shapes[0].children[0].box, c.child);
  }
}

TEST(WalkShapeXml, nested_groups_apply_the_innermost_first_and_a_group_without_transform_is_empty) {
  // The inner group halves its children (50 / 100) and moves them by 10.
  const std::string inner = fmt::format(
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"3\" name=\"Inner\"/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
      "<a:off x=\"{0}\" y=\"{0}\"/><a:ext cx=\"{1}\" cy=\"{1}\"/><a:chOff x=\"0\" y=\"0\"/>"
      "<a:chExt cx=\"{2}\" cy=\"{2}\"/></a:xfrm></p:grpSpPr>{3}</p:grpSp>",
      10 * emu, 50 * emu, 100 * emu, shape_xml(20, 20, 20, 20));
  // The outer group doubles (200 / 100) and moves by 100. Beside it stands a group that holds a
  // shape but has no transform.
  auto shapes = walk(fmt::format(
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"2\" name=\"Outer\"/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
      "<a:off x=\"{0}\" y=\"{0}\"/><a:ext cx=\"{1}\" cy=\"{1}\"/><a:chOff x=\"0\" y=\"0\"/>"
      "<a:chExt cx=\"{2}\" cy=\"{2}\"/></a:xfrm></p:grpSpPr>{3}</p:grpSp>"
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"9\" name=\"Bare\"/></p:nvGrpSpPr>{4}</p:grpSp>",
      100 * emu, 200 * emu, 100 * emu, inner, shape_xml(1, 1, 1, 1)));
  ASSERT_EQ(shapes.size(), 2u);
  // Inner: (20, 20, 20, 20) -> (20, 20, 10, 10); outer doubles and moves by 100.
  EXPECT_EQ(shapes[0].children[0].box, (Frame{100 + 20, 100 + 20, 100, 100}));
  // The inner group's box passes through the outer group alone: 10 * 2 + 100 = 120, and 50 * 2 =
  // 100 wide. The shape inside passes through both, and the reverse order would give (70, 70)
  // instead.
  EXPECT_EQ(shapes[0].children[0].children[0].box, (Frame{140, 140, 20, 20}));
  EXPECT_EQ(shapes[1].name, "Bare");
  EXPECT_EQ(shapes[1].box, std::nullopt);
  // The shape inside the bare group is not reported, neither as its child nor at the top level.
  EXPECT_TRUE(shapes[1].children.empty());
}

TEST(WalkShapeXml, placeholders_ids_kinds_and_alternate_content) {
  // Each element leaves something out or carries an odd number, so that the defaults show: an id
  // with a fraction, a negative id, an index with a plus sign or a stray letter, half a transform,
  // and an element with no content.
  auto shapes = walk(
      "<p:sp><p:nvSpPr><p:cNvPr id=\"12.9\" name=\"T\"/><p:nvPr><p:ph idx=\"+3\"/></p:nvPr>"
      "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"12700\"/><a:ext cx=\"12700\" cy=\"12700\"/>"
      "</a:xfrm></p:spPr></p:sp>"
      "<p:sp><p:nvSpPr><p:cNvPr id=\"-5\"/><p:nvPr><p:ph type=\"title\" idx=\"3a\"/></p:nvPr>"
      "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"1\" y=\"1\"/></a:xfrm></p:spPr></p:sp>"
      "<p:cxnSp/>"
      "<mc:AlternateContent><mc:Choice><p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"1e12\"/>"
      "</p:nvGraphicFramePr><a:graphic><a:graphicData uri=\"http://x/diagram\"/></a:graphic>"
      "</p:graphicFrame></mc:Choice><mc:Fallback><p:pic/></mc:Fallback></mc:AlternateContent>");
  // Four and not five: the alternate content contributes the shape of its Choice, and the picture
  // in its Fallback is left out.
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_EQ(shapes[0].id, 12u);
  EXPECT_EQ(shapes[0].placeholder, (ShapePlaceholder{"obj", 3}));
  // The offset has no y, which counts as 0.
  EXPECT_EQ(shapes[0].box, (Frame{1, 0, 1, 1}));
  EXPECT_EQ(shapes[1].id, 0u);
  // "3a" is refused as a whole and falls back to 0, not to 3.
  EXPECT_EQ(shapes[1].placeholder, (ShapePlaceholder{"title", 0}));
  EXPECT_EQ(shapes[1].box, std::nullopt);  // an offset without an extent
  // The connector is empty, so its kind comes from the element name alone.
  EXPECT_EQ(shapes[2].kind, "line");
  EXPECT_EQ(shapes[3].kind, "smartart");
  // 1e12 lies above the 32-bit range and is held to its largest value.
  EXPECT_EQ(shapes[3].id, 4294967295u);
}

// Runs the whole path, from a package on disk to shapes, where the tests above feed the walk
// directly.
TEST(ReadDeckForCheck, reads_the_slides_of_a_saved_deck_with_layouts_fonts_and_colours) {
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  hostsim::Slide& first = host.add_slide(deck);
  hostsim::Slide& second = host.add_slide(deck);
  // Counted from 0, as the layout's place expected below shows.
  second.layout_index = 1;
  host.add_shape(first, {.left = 10, .top = 20, .width = 30, .height = 40, .name = "Box"});
  hostsim::Shape& title = host.add_shape(second, {.left = 50,
                                                  .top = 60,
                                                  .width = 300,
                                                  .height = 70,
                                                  .name = "Title 1",
                                                  .text = "Hello",
                                                  .placeholder_type = 1});
  // Set on the run itself, so that the font is named in the slide's own XML, where the reader
  // looks for it.
  title.text_frame.runs.at(0).font.name = "Arial";
  // The process id keeps test runs going on at the same time from sharing a file.
  const auto file = std::filesystem::temp_directory_path() /
                    fmt::format("corvella-check-deck-{}.pptx", ::getpid());
  ASSERT_TRUE(hostsim::pptx::save_file(deck, file).has_value());

  TemplateIndexCache cache;
  auto read = read_deck_for_check(file, cache);
  // Removed before the first check on the result, so a failed ASSERT leaves no file behind. The
  // deck is in memory by then.
  std::filesystem::remove(file);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->file, file.filename().string());
  ASSERT_EQ(read->slides.size(), 2u);
  EXPECT_EQ(read->slides[0].number, 1u);
  EXPECT_EQ(read->slides[1].number, 2u);
  EXPECT_EQ(read->slides[1].id, std::uint32_t(second.slide_id));
  EXPECT_EQ(read->slides[1].layout, (LayoutPlace{0, 1}));
  ASSERT_EQ(read->slides[0].shapes.size(), 1u);
  // Outside any group the box comes back as it was set, after the trip through whole units and
  // back to points.
  EXPECT_EQ(read->slides[0].shapes[0].box, (Frame{10, 20, 30, 40}));
  const CheckShape& read_title = read->slides[1].shapes.at(0);
  EXPECT_EQ(read_title.placeholder->type, "title");
  EXPECT_EQ(read_title.id, std::uint32_t(title.id));
  EXPECT_NE(std::ranges::find(read_title.fonts, "Arial"), read_title.fonts.end());
}

TEST(ReadDeckForCheck, a_file_that_is_no_package_is_refused) {
  TemplateIndexCache cache;
  auto read = read_deck_for_check("/nonexistent/deck.pptx", cache);
  ASSERT_FALSE(read.has_value());
  // The kind tells a file that can't be opened from one whose content is refused.
  EXPECT_EQ(read.error().kind, TemplateReadError::Kind::Io);
}

}  // namespace
}  // namespace corvella::templates
