// One shape as the agents read it: the members in their order, what each kind of shape shows,
// colours, paragraphs and the cut of long texts, and groups drawn by a component.
#include "agent/tools/snapshot.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/json.h"

namespace corvella::agent {
namespace {

using windows::NoColor;
using windows::ShapeDescription;
using windows::ThemeBrightness;

// The slide id and the shape id make up the ref: slide 268 and shape 7 give "s268:7". The flag
// asks for that ref; the placeholder test passes false and expects none.
std::string snapshot_text(const ShapeDescription& shape, std::int32_t slide_id = 268) {
  return json::write(slide_snapshot(shape, true, slide_id));
}

ShapeDescription text_box() {
  ShapeDescription shape;
  shape.id = 7;
  shape.name = "TextBox 6";
  shape.type = 17;
  // 20.25 is exact in binary, so it is a true tie between two tenths and shows that a tie goes up
  // to 20.3; 40.04 goes down to 40.0.
  shape.box = core::ShapeBox{10, 20.25f, 300, 40.04f};
  shape.text = "Goals\rGrow\rHire";
  // One level for each paragraph: level 1 gets no tab and level 2 gets one.
  shape.levels = {1, 2, 2};
  shape.font = windows::RunFont{"Calibri", 18, true};
  shape.line = NoColor{};
  return shape;
}

TEST(SlideSnapshot, a_text_box_writes_its_members_in_order_with_rounded_points) {
  EXPECT_EQ(snapshot_text(text_box()),
            R"({"id":7,"ref":"s268:7","name":"TextBox 6","kind":"text box","left":10.0,)"
            R"("top":20.3,"width":300.0,"height":40.0,"text":"Goals\n\tGrow\n\tHire",)"
            R"("font":{"name":"Calibri","size":18.0,"bold":true},"outline":"none"})");
  ShapeDescription odd = text_box();
  // JSON has no infinity, so the left edge is written as null, while the finite zeros beside it
  // stay 0.0.
  odd.box = core::ShapeBox{std::numeric_limits<float>::infinity(), 0, 0, 0};
  odd.font = windows::RunFont{};
  odd.text.reset();
  EXPECT_EQ(snapshot_text(odd),
            R"({"id":7,"ref":"s268:7","name":"TextBox 6","kind":"text box","left":null,)"
            R"("top":0.0,"width":0.0,"height":0.0,"outline":"none"})")
      << "no text: no font either";
}

TEST(SlideSnapshot, placeholders_name_their_role_and_what_they_contain) {
  struct Case {
    std::int32_t contained;
    std::string expected;
  } cases[] = {
      {3,
       R"({"id":2,"name":"Title 1","kind":"placeholder","role":"title","layout_placeholder":"T","contains":"chart"})"},
      {1,
       R"({"id":2,"name":"Title 1","kind":"placeholder","role":"title","layout_placeholder":"T"})"},
      {17,
       R"({"id":2,"name":"Title 1","kind":"placeholder","role":"title","layout_placeholder":"T"})"},
      {14,
       R"({"id":2,"name":"Title 1","kind":"placeholder","role":"title","layout_placeholder":"T"})"},
  };
  // Of these contained types only the chart (3) adds "contains"; with a shape (1), a text box (17)
  // or a placeholder (14) the member is left out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contained);
    ShapeDescription shape;
    shape.id = 2;
    shape.name = "Title 1";
    shape.type = 14;
    shape.placeholder_type = 3;
    shape.contained_type = c.contained;
    shape.layout_placeholder = "T";
    // Set so that the expected texts also show that a placeholder leaves its fill out.
    shape.fill = NoColor{};
    EXPECT_EQ(json::write(slide_snapshot(shape, false, 268)), c.expected);
  }
  EXPECT_EQ(placeholder_type_role(13), "slide number");
  // 19 and 31 have no name of their own and come back as "other" instead of failing.
  EXPECT_EQ(placeholder_type_role(19), "other");
  EXPECT_EQ(shape_type_name(30), "3d model");
  EXPECT_EQ(shape_type_name(31), "other");
}

TEST(SlideSnapshot, fill_and_outline_show_on_shapes_freeforms_and_text_boxes_only) {
  ShapeDescription shape;
  shape.id = 3;
  shape.fill = ThemeBrightness{5, 0.4f};
  // Each channel takes two hex digits, so the 0 must be padded: 255, 0, 128 give #FF0080.
  shape.line = core::Rgb{255, 0, 128};
  for (std::int32_t type : {1, 5, 17}) {
    shape.type = type;
    json::Value out = slide_snapshot(shape, true, 1);
    EXPECT_EQ(out["fill"], "Accent 1, lighter 40%") << type;
    EXPECT_EQ(out["outline"], "#FF0080") << type;
  }
  // Both colours are still set from above, so their absence here comes from the type alone.
  shape.type = 13;
  EXPECT_FALSE(slide_snapshot(shape, true, 1).contains("fill"));
  EXPECT_FALSE(slide_snapshot(shape, true, 1).contains("outline"));
  EXPECT_EQ(color_text(ThemeBrightness{0, 0}), "theme color");
  EXPECT_EQ(color_text(ThemeBrightness{14, -0.25f}), "Light 1, darker 25%");
  EXPECT_EQ(color_text(core::Rgb{31, 78, 121}), "#1F4E79");
  EXPECT_EQ(color_text(NoColor{}), "none");
}

TEST(SlideSnapshot, paragraphs_split_at_returns_and_line_feeds_with_tabs_per_level) {
  // Three levels for four paragraphs: the return at the end opens an empty fourth one, which has
  // no level and gets no tabs. Level 3 gives two tabs, and the vertical tab stays inside its
  // paragraph.
  const std::int32_t levels[] = {1, 3, 2};
  EXPECT_EQ(paragraph_lines("a\rb\nc\vd\r", levels),
            (std::vector<std::string>{"a", "\t\tb", "\tc\vd", ""}));
  EXPECT_EQ(paragraph_lines("", {}), (std::vector<std::string>{""}));
}

TEST(SlideSnapshot, texts_beyond_1000_characters_are_cut_with_an_ellipsis) {
  std::string thousand;
  for (int i = 0; i < 1000; ++i)
    thousand += "\u00e9";  // two bytes each: the limit counts characters
  EXPECT_EQ(cut_shape_text(thousand), thousand);
  // The 1001st character is dropped and the ellipsis follows the 1000 kept, so the result is again
  // 1001 characters long.
  EXPECT_EQ(cut_shape_text(thousand + "x"), thousand + "\u2026");
  std::string ascii(1000, 'a');
  EXPECT_EQ(cut_shape_text(ascii), ascii);
  ascii += 'a';
  EXPECT_EQ(cut_shape_text(ascii), ascii.substr(0, 1000) + "\u2026");
}

ShapeDescription item(std::int32_t id, std::string name, std::optional<std::string> text = {},
                      std::optional<std::string> look = {}) {
  ShapeDescription shape;
  shape.id = id;
  shape.name = std::move(name);
  shape.type = 1;
  shape.text = std::move(text);
  shape.look_tag = std::move(look);
  // Gives a fully written item a "fill":"none", so that its absence, like that of "kind", tells
  // the short form apart.
  shape.fill = NoColor{};
  return shape;
}

TEST(SlideSnapshot, a_drawn_group_lists_what_the_component_drew_in_short_form) {
  ShapeDescription group;
  group.id = 10;
  group.name = "Process";
  group.type = 6;
  // The tag lists A, B and C, while the group holds A, B and D. So D counts as added by hand and
  // keeps its full form, C is reported as deleted by its name, as it has no shape to refer to, and
  // A and B are shortened.
  group.call_tag = R"({"component":"process","inputs":{"steps":["Plan"]},"shapes":["A","B","C"]})";
  group.items = {item(11, "A", "Plan", R"({"said":"Plan"})"), item(12, "B"), item(13, "D")};
  EXPECT_EQ(snapshot_text(group),
            R"({"id":10,"ref":"s268:10","name":"Process","kind":"group",)"
            R"("component":{"name":"process","inputs":{"steps":["Plan"]},)"
            R"("added_by_hand":["s268:13"],"deleted":["C"]},)"
            R"("shapes":[{"id":11,"ref":"s268:11","name":"A","text":"Plan"},)"
            R"({"id":12,"ref":"s268:12","name":"B"},)"
            R"({"id":13,"ref":"s268:13","name":"D","kind":"shape","fill":"none"}]})");

  // A tag that does not read as a component leaves a plain group: no "component" member, and A and
  // B are written in full like D.
  group.call_tag = "not a component";
  EXPECT_EQ(snapshot_text(group),
            R"({"id":10,"ref":"s268:10","name":"Process","kind":"group","shapes":[)"
            R"({"id":11,"ref":"s268:11","name":"A","kind":"shape","text":"Plan","fill":"none"},)"
            R"({"id":12,"ref":"s268:12","name":"B","kind":"shape","fill":"none"},)"
            R"({"id":13,"ref":"s268:13","name":"D","kind":"shape","fill":"none"}]})");
}

}  // namespace
}  // namespace corvella::agent
