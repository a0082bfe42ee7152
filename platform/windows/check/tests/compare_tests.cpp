// The comparison's edges on small decks made in memory, and the scripted findings' form.
#include <gtest/gtest.h>

#include "check/template_check.h"

namespace corvella::windows {
namespace {

using templates::CheckShape;
using templates::CheckSlide;
using templates::Frame;

// `theme_colors` may be at most 12, the length of the colour array below, since the loop reads
// `colors[i]` without a check. The one master has one layout, so `LayoutPlace{0, 0}` is the only
// place in this index.
templates::TemplateIndex small_template(std::size_t theme_colors = 12) {
  templates::Master master;
  master.theme.heading_font = "Calibri Light";
  master.theme.body_font = "Calibri";
  const char* colors[] = {"#000000", "#FFFFFF", "#44546A", "#E7E6E6", "#4472C4", "#ED7D31",
                          "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47", "#0563C1", "#954F72"};
  for (std::size_t i = 0; i < theme_colors; ++i)
    master.theme.colors.push_back({"c", colors[i]});
  templates::Layout layout;
  layout.name = "Title Only";
  layout.placeholders.push_back({.kind = "title", .frame = std::nullopt});  // passed over
  // The title cases below measure from this frame: left 50, top 40, 800 wide and 80 high. The
  // title placeholder before it has no frame, so there is nothing in it to compare a position
  // with.
  layout.placeholders.push_back({.kind = "title", .frame = Frame{50, 40, 800, 80}});
  master.layouts.push_back(layout);
  templates::TemplateIndex index;
  index.slide_size = {960, 540};
  index.masters.push_back(master);
  return index;
}

// Has no placeholder, so its position is judged against the slide's edges and not against the
// layout.
CheckShape box_shape(Frame box) {
  return CheckShape{.kind = "shape", .name = "Box", .id = 4, .box = box};
}

CheckShape title_shape(Frame box, std::string type = "title") {
  return CheckShape{.kind = "shape",
                    .name = "Title 1",
                    .id = 2,
                    .placeholder = templates::ShapePlaceholder{std::move(type), 0},
                    .box = box};
}

// Runs the check on a deck of one slide, whose id is fixed at 256. `slide_id` is only what is
// asked for, so a test can pass an id that the deck doesn't have.
std::vector<std::string> messages(const templates::TemplateIndex& index, CheckShape shape,
                                  bool one_slide = false, std::uint32_t slide_id = 256) {
  const CheckSlide slides[] = {{.number = 1,
                                .id = 256,
                                .layout = templates::LayoutPlace{0, 0},
                                .shapes = {std::move(shape)}}};
  std::vector<std::string> out;
  for (const CheckFinding& f : check_shape_positions(index, slides, one_slide, slide_id))
    out.push_back(f.message);
  return out;
}

TEST(CheckShapePositions, each_edge_case_gives_its_finding_or_none) {
  const templates::TemplateIndex index = small_template();
  struct Case {
    const char* name;
    CheckShape shape;
    std::vector<std::string> expected;
  };
  // Both tolerances are pinned from each side. On the slide 960 wide, 860.4 + 100 ends at 960.4
  // and passes, while 860.6 + 100 ends at 960.6 and is reported. A title at 50.5 is exactly 0.5
  // from the layout's 50, a value a float holds exactly, so 0.5 itself still passes and 0.51
  // doesn't. A shape that only touches an edge from outside, with its left at 960 or its bottom at
  // -10 + 10 = 0, counts as entirely off.
  const std::vector<Case> cases = {
      {"0.4 past the right edge", box_shape({860.4f, 0, 100, 10}), {}},
      {"0.6 past the right edge", box_shape({860.6f, 0, 100, 10}), {"Partly off the slide."}},
      {"left at the slide width",
       box_shape({960, 0, 10, 10}),
       {"Entirely off the slide, so it never shows."}},
      {"bottom at 0", box_shape({0, -10, 10, 10}), {"Entirely off the slide, so it never shows."}},
      {"title moved by 0.5", title_shape({50.5f, 40, 800, 80}), {}},
      {"title moved by 0.51",
       title_shape({50.51f, 40, 800, 80}),
       {"The title has been moved from its place on the \"Title Only\" layout."}},
      {"title moved and wider",
       title_shape({60, 40, 801, 80}),
       {"The title has been moved and resized from its place on the \"Title Only\" layout."}},
      {"a centred title against a title placeholder",
       title_shape({50, 40, 700, 80}, "ctrTitle"),
       {"The title has been resized from its place on the \"Title Only\" layout."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messages(index, c.shape), c.expected);
  }
}

TEST(CheckShapePositions, fonts_and_colours_pass_by_lower_case_and_closeness) {
  const templates::TemplateIndex index = small_template();
  // Lies well inside the slide, so the findings below can come only from fonts and colours.
  CheckShape shape = box_shape({0, 0, 10, 10});
  // "calibri" differs from the theme's body font in case alone and must pass; Arial is in neither
  // theme font.
  shape.fonts = {"calibri", "Arial"};
  // #FFFFFE is one step of blue away from the theme's #FFFFFF and passes as close enough. Text
  // that isn't a colour gives no finding, which leaves the outline as the only colour reported.
  shape.colors = {{core::ColorTarget::fill, "#FFFFFE"},
                  {core::ColorTarget::line, "#FF00FF"},
                  {core::ColorTarget::text, "nonsense"}};
  // The slide names no layout, and its fonts and colours are still checked. Its id is 300 while
  // the call below passes 0, so the id doesn't filter when `one_slide` is false.
  const CheckSlide slides[] = {{.number = 3, .id = 300, .shapes = {shape}}};
  const std::vector<CheckFinding> found = check_shape_positions(index, slides, false, 0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].message,
            "Uses Arial, which isn't a template font; the template's body font is Calibri.");
  EXPECT_EQ(found[0].fix, CheckFix(FontFix{"Arial", true}));
  EXPECT_EQ(found[0].slide_number, 3u);
  EXPECT_EQ(found[1].kind, CheckKind::color);
  // Only the start of the message is compared, so the name of the nearest colour is left open
  // here.
  EXPECT_TRUE(
      found[1].message.starts_with("Outline #FF00FF isn't a template color; the nearest is "))
      << found[1].message;
  ASSERT_TRUE(std::holds_alternative<ColorFix>(found[1].fix));
  EXPECT_EQ(std::get<ColorFix>(found[1].fix).part, core::ColorTarget::line);
}

TEST(CheckShapePositions, a_theme_of_eight_colours_names_the_nearest_against_black) {
  const templates::TemplateIndex index = small_template(8);
  CheckShape shape = box_shape({0, 0, 10, 10});
  // In squared RGB distance #123456 is 10424 from #000000 but 3924 from #44546A, the third colour
  // of the theme. Expecting Dark 1 therefore pins a result that plain RGB distance to the listed
  // colours wouldn't give.
  shape.colors = {{core::ColorTarget::fill, "#123456"}};
  const std::vector<std::string> found = messages(index, shape);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].find("the nearest is Dark 1") != std::string::npos) << found[0];
}

TEST(CheckShapePositions, one_slide_with_an_unknown_id_and_a_master_out_of_range_give_nothing) {
  templates::TemplateIndex index = small_template();
  // The box starts at 2000 on a slide 960 wide, so it would be reported if its slide were looked
  // at. The empty result shows that no slide matched 999.
  EXPECT_TRUE(messages(index, box_shape({2000, 0, 10, 10}), true, 999).empty());
  // The index holds one master, so place 5 is out of range. The slide then gives no findings at
  // all, not even the one for the slide's edge.
  const CheckSlide slides[] = {{.number = 1,
                                .id = 256,
                                .layout = templates::LayoutPlace{5, 0},
                                .shapes = {box_shape({2000, 0, 10, 10})}}};
  EXPECT_TRUE(check_shape_positions(index, slides, false, 0).empty());
  // Now even master 0, which `messages` names, is out of range.
  index.masters.clear();
  EXPECT_TRUE(messages(index, box_shape({2000, 0, 10, 10})).empty());
}

TEST(ScriptedFindings, a_script_is_read_strictly) {
  struct Case {
    const char* text;
    const char* failure;  // empty: read
  };
  // The second case carries only `kind`, `slide` and `shape`, so the other fields may be left out.
  // 4294967296 is 2^32, one more than a 32-bit id can hold. The last text breaks off inside the
  // list.
  const Case cases[] = {
      {R"({"findings": []})", ""},
      {R"({"findings": [{"kind": "title_position", "slide": 256, "shape": 1}]})", ""},
      {R"([])", "expected an object with a `findings` list"},
      {R"({"findings": [{"slide": 256, "shape": 1}]})", "finding 0: missing field `kind`"},
      {R"({"findings": [{"kind": "size", "slide": 256, "shape": 1}]})",
       "finding 0: unknown variant `size`"},
      {R"({"findings": [{"kind": "font", "slide": 256, "shape": 1, "fixed": true}]})",
       "finding 0: unknown field `fixed`"},
      {R"({"findings": [{"kind": "font", "slide": 4294967296, "shape": 1}]})",
       "finding 0: invalid value"},
      {R"({"findings": [{"kind": "font", "slide": 256, "shape": 1, "fixable": 1}]})",
       "finding 0: invalid type"},
      {R"({"findings": [)", "EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_scripted_findings(c.text);
    if (*c.failure == '\0') {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      // A part of the error text is enough, so the reader may add words such as a position around
      // it.
      EXPECT_NE(read.error().find(c.failure), std::string::npos) << read.error();
    }
  }
  auto read = read_scripted_findings(
      R"({"findings": [{"kind": "color", "explanation": "a", "shape_name": "b", "slide": 257,
          "shape": 7, "fixable": true}, {"kind": "off_slide", "slide": 1, "shape": 2,
          "fixable": true}]})");
  ASSERT_TRUE(read.has_value());
  // The whole struct is compared, so fields the script doesn't set must keep their defaults.
  // `fixable` on a colour finding becomes a default `ColorFix`.
  EXPECT_EQ((*read)[0], (CheckFinding{.shape_name = "b",
                                      .message = "a",
                                      .fix = ColorFix{},
                                      .slide_id = 257,
                                      .shape_id = 7,
                                      .kind = CheckKind::color}));
  EXPECT_FALSE(has_fix((*read)[1].fix));  // nothing fixes a shape off the slide
}

}  // namespace
}  // namespace corvella::windows
