/*
 * Builds small slide-part fragments as text, parses them and checks the shape, placeholder, layout
 * and guide readers against exact expected lists. Shapes pass through `tree_of` into entries, from
 * which decorations and placeholders are drawn separately. The layout tests feed a parsed layout
 * together with a shared list of master placeholders, so that inherited frames and the content
 * area can be checked as one result. Frames are in points throughout, while the XML holds EMU, and
 * guides use a unit of their own.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "template/readers.h"

namespace {

using namespace corvella::templates;

// A parse failure is recorded but not thrown; the test goes on with an empty element, so later
// mismatches may only follow from the first one. The fragments use prefixes such as p: and a:
// without declaring them, which the reader has to accept.
XmlElement shapes_xml(std::string_view text) {
  auto root = read_package_xml(text);
  EXPECT_TRUE(root.has_value()) << root.error();
  return root ? std::move(*root) : XmlElement{};
}

// A placeholder shape; `box` is left, top, width, height in points, or empty for none.
std::string ph_shape(std::string_view name, std::string_view ph_attributes,
                     std::optional<Frame> box) {
  std::string transform;
  // Without a box no transform is written at all, which is how a placeholder comes to have no
  // frame of its own. With one, a left of 10 points is written as x="127000".
  if (box)
    transform =
        fmt::format(R"(<a:xfrm><a:off x="{}" y="{}"/><a:ext cx="{}" cy="{}"/></a:xfrm>)",
                    box->left * 12700, box->top * 12700, box->width * 12700, box->height * 12700);
  return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="{}"/><p:cNvSpPr/>)"
                     R"(<p:nvPr><p:ph {}/></p:nvPr></p:nvSpPr><p:spPr>{}</p:spPr></p:sp>)",
                     name, ph_attributes, transform);
}

// The two group property elements stand first, as in a real shape tree; they must not turn into
// entries, or every expected list here would gain items.
std::vector<ShapeEntry> tree_of(const std::string& shapes) {
  return read_shape_tree(
      shapes_xml("<p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" + shapes + "</p:spTree>"));
}

TEST(TemplateShapes, kinds_names_frames_and_wrappers) {
  // The wrappers cover three cases. A Choice holding a shape wins, so the first Fallback picture
  // never shows. A Choice holding only an extLst gives way to its Fallback, whose connector and
  // nested wrapper yield a line and a shape. A Choice that is empty with no Fallback yields
  // nothing, and neither does contentPart.
  const std::vector<ShapeEntry> entries = tree_of(
      R"(<p:pic><p:nvPicPr><p:cNvPr name="Logo"/></p:nvPicPr>)"
      R"(<p:spPr><a:xfrm><a:off x="914400" y="457200"/><a:ext cx="1828800" cy="914400"/>)"
      R"(</a:xfrm></p:spPr></p:pic>)"
      R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr name="T"/></p:nvGraphicFramePr>)"
      R"(<p:xfrm><a:off x="12701" y="0"/><a:ext cx="x" cy="-12700"/></p:xfrm>)"
      R"(<a:graphic><a:graphicData uri="http://x/table"/></a:graphic></p:graphicFrame>)"
      R"(<p:graphicFrame><a:graphic><a:graphicData uri="http://x/2014/chartex"/></a:graphic>)"
      R"(</p:graphicFrame>)"
      R"(<p:graphicFrame><a:graphic><a:graphicData uri="http://x/ole"/></a:graphic>)"
      R"(</p:graphicFrame>)"
      R"(<p:graphicFrame/>)"
      R"(<mc:AlternateContent><mc:Choice Requires="x"><p:sp/></mc:Choice>)"
      R"(<mc:Fallback><p:pic/></mc:Fallback></mc:AlternateContent>)"
      R"(<mc:AlternateContent><mc:Choice><p:extLst/></mc:Choice><mc:Fallback><p:cxnSp/>)"
      R"(<mc:AlternateContent><mc:Choice><p:sp/></mc:Choice></mc:AlternateContent>)"
      R"(</mc:Fallback></mc:AlternateContent>)"
      R"(<mc:AlternateContent><mc:Choice/></mc:AlternateContent>)"
      R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr name="G"/></p:nvGrpSpPr><p:sp/></p:grpSp>)"
      R"(<p:contentPart/>)");
  // 914400 / 12700 = 72 gives the picture's left edge. In the table's frame 12701 EMU matches 1
  // point, the unreadable cx="x" counts as 0 and the negative height is kept as -1. A graphic
  // frame with an unknown or missing graphic is an embedded object, and a group is one entry, its
  // inner shape not listed.
  const std::vector<Decoration> expected = {
      {"picture", "Logo", Frame{72, 36, 144, 72}},
      {"table", "T", Frame{1, 0, 0, -1}},
      {"chart", "", std::nullopt},
      {"embedded object", "", std::nullopt},
      {"embedded object", "", std::nullopt},
      {"shape", "", std::nullopt},
      {"line", "", std::nullopt},
      {"shape", "", std::nullopt},
      {"group", "G", std::nullopt},
  };
  EXPECT_EQ(decorations_of(entries), expected);
  EXPECT_TRUE(placeholders_of(entries).empty());
}

TEST(TemplateShapes, placeholder_types_and_indexes) {
  // The indexes probe the limits of an unsigned 32-bit number: -1 and 4294967296 do not fit and
  // become 0, 4294967295 is the largest that is kept, and a leading plus sign is accepted, so "+7"
  // is 7. A missing type reads as "obj" and a missing idx as 0.
  const std::vector<ShapeEntry> entries =
      tree_of(ph_shape("A", "", std::nullopt) + ph_shape("B", R"(type="title" idx="-1")", {}) +
              ph_shape("C", R"(type="body" idx="4294967296")", {}) +
              ph_shape("D", R"(idx="+7")", Frame{1, 2, 3, 4}) +
              ph_shape("E", R"(idx="4294967295" type="dt")", {}));
  const std::vector<Placeholder> expected = {
      {"obj", 0, "A", std::nullopt, false},          {"title", 0, "B", std::nullopt, false},
      {"body", 0, "C", std::nullopt, false},         {"obj", 7, "D", Frame{1, 2, 3, 4}, false},
      {"dt", 4294967295u, "E", std::nullopt, false},
  };
  EXPECT_EQ(placeholders_of(entries), expected);
}

// Body 10 stands before Body 1, so a match by index (top 120) and a fallback to the first of the
// class (top 300) give different frames. The header has index 0, the index a footer without idx
// gets, and there is no date. Reordering or renumbering this list changes what the layout tests
// prove.
const std::vector<Placeholder> master_placeholders_ = {
    {"title", 0, "Title", Frame{40, 20, 880, 80}, false},
    {"body", 10, "Body 10", Frame{40, 300, 880, 180}, false},
    {"body", 1, "Body 1", Frame{40, 120, 880, 360}, false},
    {"hdr", 0, "Header", Frame{0, 0, 300, 20}, false},
    {"ftr", 11, "Footer", Frame{320, 500, 320, 30}, false},
    {"sldNum", 12, "Number", Frame{700, 500, 200, 30}, false},
};

TEST(TemplateLayouts, placeholders_inherit_frames_from_the_master_by_class_and_index) {
  const XmlElement layout = shapes_xml(
      R"(<p:sldLayout type="obj" showMasterSp="1"><p:cSld name="Title and Content"><p:spTree>)" +
      ph_shape("t", R"(type="title")", {}) + ph_shape("b", R"(type="body" idx="1")", {}) +
      ph_shape("s", R"(type="subTitle" idx="3")", {}) + ph_shape("f", R"(type="ftr")", {}) +
      ph_shape("d", R"(type="dt" idx="11")", {}) +
      ph_shape("own", R"(idx="10")", Frame{10, 10, 20, 20}) + "</p:spTree></p:cSld></p:sldLayout>");
  const Layout read = template_layout_shapes(layout, "ppt/slideLayouts/slideLayout2.xml",
                                             master_placeholders_, 960, 540);
  EXPECT_EQ(read.part, "ppt/slideLayouts/slideLayout2.xml");
  EXPECT_EQ(read.name, "Title and Content");
  EXPECT_EQ(read.kind, std::optional<std::string>("obj"));
  EXPECT_TRUE(read.shows_master_shapes);
  // The last field is true where the frame came from the master. The date has the master footer's
  // index 11 and still gets no frame, so an index alone is not enough. The box named "own" keeps
  // its frame although its index matches Body 10.
  const std::vector<Placeholder> expected = {
      {"title", 0, "t", Frame{40, 20, 880, 80}, true},
      {"body", 1, "b", Frame{40, 120, 880, 360}, true},
      // No body placeholder with idx 3: the first of the class.
      {"subTitle", 3, "s", Frame{40, 300, 880, 180}, true},
      // A footer takes the footer's frame, never the header's; a date finds no date.
      {"ftr", 0, "f", Frame{320, 500, 320, 30}, true},
      {"dt", 11, "d", std::nullopt, false},
      {"obj", 10, "own", Frame{10, 10, 20, 20}, false},
  };
  EXPECT_EQ(read.placeholders, expected);
  // Content area: the body (inherited) alone; the subtitle and the small own box are left out.
  ASSERT_TRUE(read.content_area.has_value());
  // The floor is 5% of 960 x 540 = 518400, so 25920 square points. The own box covers 20 x 20 =
  // 400 and drops out; the body covers 880 x 360 = 316800.
  EXPECT_EQ(read.content_area->value, (Frame{40, 120, 880, 360}));
  EXPECT_EQ(read.content_area->note,
            "The space the layout's content placeholders cover, leaving out titles, subtitles, "
            "footers, dates, slide numbers, pictures and placeholders under 5% of the slide.");
}

TEST(TemplateLayouts, the_content_area_rule) {
  // On 960 x 540 a 100 x 100 body (under 5%) is left out, a 300 x 200 one counts; boxes widen.
  EXPECT_EQ(layout_content_area({{"body", 1, "", Frame{0, 0, 100, 100}, false}}, 960, 540),
            std::nullopt);
  // The two large boxes span left 10 to right 700.333 and top 20 to bottom 300, hence a width of
  // 690.33 and a height of 280. The picture is left out by its type even though it fills the
  // slide, and the chart has no frame to add.
  EXPECT_EQ(layout_content_area({{"body", 1, "", Frame{10, 20, 300, 200}, false},
                                 {"body", 2, "", Frame{0, 0, 100, 100}, false},
                                 {"obj", 3, "", Frame{400.333f, 100, 300, 200}, false},
                                 {"pic", 4, "", Frame{0, 0, 960, 540}, false},
                                 {"chart", 5, "", std::nullopt, false}},
                                960, 540),
            (Frame{10, 20, 690.33f, 280}));
  // Placeholders running past the slide's edges: the part on the slide; none of it on it, the box.
  struct Edge {
    Frame body, area;
  };
  // In the first case the body ends at 300 + 340 = 640, so it is cut at 540 and 240 remains. In
  // the second both sides stick out and the whole slide is left. In the third the right edge 1100
  // is cut to 960, leaving 360. The last starts at 600, below the slide, and comes back uncut.
  for (const Edge& e : {Edge{{40, 300, 880, 340}, {40, 300, 880, 240}},
                        Edge{{-20, -10, 1000, 600}, {0, 0, 960, 540}},
                        Edge{{600, 100, 500, 200}, {600, 100, 360, 200}},
                        Edge{{40, 600, 880, 100}, {40, 600, 880, 100}}}) {
    EXPECT_EQ(layout_content_area({{"body", 1, "", e.body, false}}, 960, 540), e.area)
        << e.body.left << "," << e.body.top;
  }

  // Only a title and a date: the master's body area, with the master's note.
  const XmlElement title_only = shapes_xml(
      "<p:sldLayout showMasterSp=\"0\"><p:cSld><p:spTree>" + ph_shape("t", R"(type="title")", {}) +
      ph_shape("d", R"(type="dt")", {}) + "</p:spTree></p:cSld></p:sldLayout>");
  // Both master bodies count and both end at 480, so their union is Body 1's frame.
  const Layout read = template_layout_shapes(title_only, "l.xml", master_placeholders_, 960, 540);
  EXPECT_FALSE(read.shows_master_shapes);
  EXPECT_EQ(read.kind, std::nullopt);
  ASSERT_TRUE(read.content_area.has_value());
  EXPECT_EQ(read.content_area->value, (Frame{40, 120, 880, 360}));
  EXPECT_EQ(read.content_area->note,
            "The layout has no content placeholders, so this is the master's body area (leaving "
            "out titles, subtitles, footers, dates, slide numbers, pictures and placeholders "
            "under 5% of the slide).");
  // A master_placeholders_ without qualifying placeholders leaves it absent.
  EXPECT_EQ(
      template_layout_shapes(title_only, "l.xml", {master_placeholders_[0]}, 960, 540).content_area,
      std::nullopt);
}

TEST(TemplateGuides, orientation_position_and_the_first_list) {
  const XmlElement presentation = shapes_xml(
      R"(<p:presentation><p:sldSz cx="1"/><p:extLst><p:ext uri="x"><p15:sldGuideLst>)"
      R"(<p15:guide id="1" orient="horz" pos="1620"/><p15:guide pos="2880"/><p15:other/>)"
      R"(<p15:guide pos="wide" orient="vert"/></p15:sldGuideLst></p:ext></p:extLst>)"
      R"(<p15:sldGuideLst><p15:guide pos="8"/></p15:sldGuideLst></p:presentation>)");
  // Positions are in eighths of a point: 1620 / 8 = 202.5 and 2880 / 8 = 360. A guide without
  // orient is vertical, and an unreadable position gives 0 instead of dropping the guide. The list
  // after the extension is ignored, as a first one was already found.
  const std::vector<Guide> expected = {{Orientation::Horizontal, 202.5f},
                                       {Orientation::Vertical, 360.0f},
                                       {Orientation::Vertical, 0.0f}};
  EXPECT_EQ(read_guides(presentation.children), expected);
  // Wrapping the whole presentation as a single node puts the list one level deeper; the search
  // must still reach it.
  EXPECT_EQ(read_guides({XmlNode(presentation)}), expected);
  EXPECT_TRUE(read_guides(shapes_xml("<p:sldLayout><p:cSld/></p:sldLayout>").children).empty());
}

}  // namespace
