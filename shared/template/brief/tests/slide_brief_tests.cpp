/*
 * Checks the lookup of layouts by query and the JSON answer built from a match. The lookup tests
 * name masters and layouts as the agent would and compare where they land. The answer tests fill
 * in layouts of the shared two-master template and compare the written JSON. The last test takes
 * the placeholder walk alone, without a template around it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "brief_fixture.h"
#include "template/brief.h"

namespace corvella::templates {
namespace {

using testing::brand_master;
using testing::layout_named;
using testing::two_master_template;

// The kind is the raw type word of the file format, which the code under test turns into a role.
Placeholder placeholder(std::string kind, std::string name, std::optional<Frame> frame) {
  Placeholder p;
  p.kind = std::move(kind);
  p.name = std::move(name);
  p.frame = frame;
  return p;
}

// Where a query lands: "master / layout", or "" for none.
std::string found_at(const TemplateIndex& index, std::string_view query) {
  const std::optional<LayoutMatch> found = find_layout(index.masters, query);
  return found ? found->master->name + " / " + found->layout->name : "";
}

TEST(FindLayout, queries_land_on_their_layouts) {
  TemplateIndex index = two_master_template();
  // This layout holds the separator in its own name and sits on the second master, so it is
  // reached both as a whole name and behind its master's name.
  index.masters[1].layouts.push_back(layout_named("Quote / Photo"));
  index.masters[1].layouts.push_back(layout_named("\xC3\x89tude"));
  struct Case {
    const char* query;
    const char* found;
  };
  // A bare "Title Slide" is on both masters and lands on the first. "Brand Dark / Quote / Photo"
  // fails as a whole name and is then split at the first separator, leaving "Quote / Photo" as the
  // layout. Case is ignored for ASCII letters only: É with TUDE finds Étude, but a small é has
  // other bytes and finds nothing.
  const Case cases[] = {
      {"  title slide \n", "Brand Master / Title Slide"},
      {"Title Slide", "Brand Master / Title Slide"},
      {"brand dark / title slide", "Brand Dark / Title Slide"},
      {" BRAND DARK  /  blank", "Brand Dark / Blank"},
      {"Other Master / Title Slide", ""},
      {"Quote / Photo", "Brand Dark / Quote / Photo"},
      {"Brand Dark / Quote / Photo", "Brand Dark / Quote / Photo"},
      {"\xC3\xA9tude", ""},
      {"\xC3\x89TUDE", "Brand Dark / \xC3\x89tude"},
      {"Two Content", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(found_at(index, c.query), c.found) << c.query;
  // With no masters the search ends without a match.
  EXPECT_EQ(found_at(TemplateIndex{}, "Title Slide"), "");
}

TEST(FindLayout, a_master_name_goes_on_to_the_next_master_of_that_name) {
  std::vector<Master> masters = {brand_master("Twin"), brand_master("Twin")};
  masters[0].layouts = {layout_named("Blank")};
  masters[1].layouts = {layout_named("Blank"), layout_named("Closing")};
  // The label of the first master is its plain name, so "twin" only filters by name. The first
  // Twin has no Closing, and the search goes on to the second.
  const auto found = find_layout_in_master(masters, "closing", "twin");
  ASSERT_TRUE(found);
  // Addresses are compared because the names of the two masters are equal.
  EXPECT_EQ(found->master, &masters[1]);
  EXPECT_EQ(found->layout, &masters[1].layouts[1]);
  EXPECT_FALSE(find_layout_in_master(masters, "closing", "Other"));
  // With no master given, the first master that has the layout wins, though both have a Blank.
  EXPECT_EQ(find_layout_in_master(masters, "blank", std::nullopt)->master, &masters[0]);
}

TEST(SlideBrief, the_answer_of_a_layout_lists_its_shapes_with_their_roles) {
  TemplateIndex index = two_master_template();
  Layout& layout = index.masters[0].layouts[1];
  // The values show rounding to one decimal in the answer: 0.04 becomes 0.0 and 360.25 becomes
  // 360.3.
  layout.content_area = Fact<Frame>{{0.04f, 126, 864, 360.25f}, FactOrigin::Computed, "note"};
  layout.guides = {{Orientation::Horizontal, 36.25f}, {Orientation::Vertical, 480}};
  Decoration logo;
  logo.kind = "picture";
  logo.name = "Logo";
  layout.decorations = {logo};
  // Date, footer, slide number and header are furniture and drop out, so eight placeholders give
  // four shapes. The date has a frame, which shows that the role and not a missing frame decides.
  // An unknown word is kept, with the role "other".
  layout.placeholders = {
      placeholder("title", "Title 1", Frame{48, 30, 864, 60}),
      placeholder("obj", "Content 2", Frame{48, 126, 864, 360}),
      placeholder("dt", "Date 3", Frame{48, 500, 200, 30}),
      placeholder("ftr", "Footer 4", std::nullopt),
      placeholder("sldNum", "Number 5", std::nullopt),
      placeholder("hdr", "Header 6", std::nullopt),
      placeholder("pic", "Picture 7", std::nullopt),
      placeholder("weird", "Other 8", Frame{1, 2, 3, 4}),
  };
  const auto brief = slide_brief(index, "title and content");
  ASSERT_TRUE(brief);
  // Comparing the written text also fixes the order of the keys. Picture 7 has no frame and so no
  // position keys.
  EXPECT_EQ(json::write(*brief),
            R"({"master":"Brand Master","layout":"Title and Content",)"
            R"("size":{"width":960.0,"height":540.0},)"
            R"("content_area":{"left":0.0,"top":126.0,"width":864.0,"height":360.3},)"
            R"("guides":["Horizontal 36.3","Vertical 480.0"],"decorations":["Logo"],)"
            R"("shapes":[{"name":"Title 1","kind":"placeholder","role":"title",)"
            R"("left":48.0,"top":30.0,"width":864.0,"height":60.0},)"
            R"({"name":"Content 2","kind":"placeholder","role":"content",)"
            R"("left":48.0,"top":126.0,"width":864.0,"height":360.0},)"
            R"({"name":"Picture 7","kind":"placeholder","role":"picture"},)"
            R"({"name":"Other 8","kind":"placeholder","role":"other",)"
            R"("left":1.0,"top":2.0,"width":3.0,"height":4.0}]})");
}

TEST(SlideBrief, a_bare_layout_and_a_frame_that_is_not_finite) {
  TemplateIndex index = two_master_template();
  // JSON has no infinity or NaN, so those two edges must come out as null while the finite ones
  // keep their numbers. The shape itself stays in the list.
  index.masters[0].layouts[2].placeholders = {
      placeholder("body", "Text",
                  Frame{std::numeric_limits<float>::infinity(), 1, 2,
                        std::numeric_limits<float>::quiet_NaN()})};
  const auto brief = slide_brief(index, "Blank");
  ASSERT_TRUE(brief);
  // A layout without a content area still has the key, with null, and its empty lists are written
  // as [] and not left out.
  EXPECT_EQ(json::write((*brief)["content_area"]), "null");
  EXPECT_EQ(json::write((*brief)["guides"]), "[]");
  EXPECT_EQ(json::write((*brief)["decorations"]), "[]");
  EXPECT_EQ(json::write((*brief)["shapes"]),
            R"([{"name":"Text","kind":"placeholder","role":"text",)"
            R"("left":null,"top":1.0,"width":2.0,"height":null}])");
  EXPECT_FALSE(slide_brief(index, "Missing"));
}

TEST(PlaceholderRoles, every_type_word_gives_its_role) {
  // Type words are matched with their case: "title" is a title, but "Title" falls to "other".
  const std::pair<const char*, const char*> cases[] = {
      {"title", "title"}, {"ctrTitle", "title"}, {"subTitle", "subtitle"}, {"body", "text"},
      {"obj", "content"}, {"", "content"},       {"pic", "picture"},       {"clipArt", "picture"},
      {"chart", "chart"}, {"tbl", "table"},      {"dgm", "smartart"},      {"media", "media"},
      {"Title", "other"}, {"unknown", "other"},
  };
  for (const auto& [kind, role] : cases) {
    const std::vector<Placeholder> list = {placeholder(kind, "P", std::nullopt)};
    PlaceholderRoles roles = placeholder_roles(list);
    const auto object = roles.next();
    ASSERT_TRUE(object) << kind;
    EXPECT_EQ((*object)["role"], role) << kind;
    // The list has one entry, so a second call must report the end.
    EXPECT_FALSE(roles.next());
  }
  const std::vector<Placeholder> furniture = {
      placeholder("dt", "D", std::nullopt), placeholder("ftr", "F", std::nullopt),
      placeholder("sldNum", "N", std::nullopt), placeholder("hdr", "H", std::nullopt)};
  // The first call walks past all four furniture entries and finds nothing to return.
  EXPECT_FALSE(placeholder_roles(furniture).next());
}

}  // namespace
}  // namespace corvella::templates
