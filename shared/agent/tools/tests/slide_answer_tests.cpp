// The get_slide answer: placeholders matched with their layout's on a small template, the
// answer's members in order, and the picture that goes with it.
#include "agent/tools/slide_answer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/tools/template_facts.h"

namespace corvella::agent {
namespace {

using templates::Layout;
using templates::Master;
using templates::Placeholder;
using windows::ShapeDescription;
using windows::SlideFacts;

// One master with a two-content layout: a title, two content placeholders side by side and the
// slide furniture.
std::vector<Master> two_content_template() {
  // The numbers place the two content placeholders at the same height, 460 points apart, so the
  // tests can steer a match by the left edge alone.
  Layout layout;
  layout.name = "Two Content";
  layout.kind = "twoObj";
  layout.placeholders = {
      {"title", 0, "Title 1", templates::Frame{40, 30, 880, 60}},
      {"obj", 1, "Content Placeholder 2", templates::Frame{40, 120, 420, 300}},
      {"obj", 2, "Content Placeholder 3", templates::Frame{500, 120, 420, 300}},
      {"ftr", 11, "Footer Placeholder 4", templates::Frame{320, 500, 320, 30}},
      {"dt", 10, "Date Placeholder 5", std::nullopt},
  };
  layout.content_area = templates::Fact<templates::Frame>{.value = {40, 120, 880, 300}};
  layout.guides = {{templates::Orientation::Vertical, 480}};
  Layout blank;
  blank.name = "Blank";
  // The first master has no "Two Content" layout, and both masters have a "Blank", so a search has
  // to look past the first master for one name and choose between masters for the other.
  return {Master{.name = "Other", .layouts = {blank}},
          Master{.name = "Office Theme", .layouts = {blank, layout}}};
}

// A placeholder shape as it is read from a slide, with no layout placeholder matched yet.
ShapeDescription placeholder(std::int32_t id, std::int32_t type,
                             std::optional<core::ShapeBox> box) {
  ShapeDescription shape;
  shape.id = id;
  shape.name = "Placeholder " + std::to_string(id);
  shape.type = 14;
  shape.placeholder_type = type;
  shape.box = box;
  return shape;
}

// The matched names in the order of the shapes, with no value for a shape without a match.
std::vector<std::optional<std::string>> matched(const SlideFacts& slide) {
  std::vector<std::optional<std::string>> names;
  for (const ShapeDescription& shape : slide.shapes)
    names.push_back(shape.layout_placeholder);
  return names;
}

// Shapes choose in slide order, not by the best fit overall. Shape 3 is 5 points off Content
// Placeholder 3 and takes it, shape 4 takes the other one, and shape 5, which sits exactly on
// Content Placeholder 3, finds none left. Shapes 6 and 7 get no match, even though shape 6 lies
// right on the footer's frame.
TEST(SlideAnswer, placeholders_take_the_nearest_unused_layout_placeholder_of_their_kind) {
  SlideFacts slide;
  slide.design_name = "office THEME";
  slide.layout_name = "TWO CONTENT";
  slide.shapes = {
      placeholder(2, 1, core::ShapeBox{40, 30, 880, 60}),
      placeholder(3, 7, core::ShapeBox{505, 118, 420, 300}),
      placeholder(4, 7, core::ShapeBox{38, 122, 420, 300}),
      placeholder(5, 7, core::ShapeBox{500, 120, 420, 300}),
      placeholder(6, 15, core::ShapeBox{320, 500, 320, 30}),
      placeholder(7, 16, std::nullopt),
  };
  // Two names are set beforehand to show both outcomes: a new match overwrites "stale", while a
  // shape left without a match keeps "as read".
  slide.shapes[1].layout_placeholder = "stale";
  slide.shapes[3].layout_placeholder = "as read";
  match_layout_placeholders(slide, two_content_template());
  EXPECT_EQ(matched(slide), (std::vector<std::optional<std::string>>{
                                "Title 1", "Content Placeholder 3", "Content Placeholder 2",
                                "as read", std::nullopt, std::nullopt}));
  // The layout's facts are filled in by the same call that matches the placeholders.
  EXPECT_EQ(json::write(slide.layout_facts),
            R"({"content_area":{"left":40.0,"top":120.0,"width":880.0,"height":300.0},)"
            R"("guides":["Vertical 480.0"],"decorations":[]})");
}

// The left edge 270 is 230 points from both 40 and 500, so the order of the layout decides. The
// shape without a box can't be measured and takes what is left, Content Placeholder 3.
TEST(SlideAnswer, ties_keep_the_earlier_placeholder_and_unknown_frames_are_farthest) {
  SlideFacts slide;
  slide.design_name = "Office Theme";
  slide.layout_name = "Two Content";
  // Equally far from both content placeholders: the earlier one in layout order wins.
  slide.shapes = {placeholder(3, 7, core::ShapeBox{270, 120, 420, 300}),
                  placeholder(4, 7, std::nullopt)};
  match_layout_placeholders(slide, two_content_template());
  EXPECT_EQ(matched(slide), (std::vector<std::optional<std::string>>{"Content Placeholder 2",
                                                                     "Content Placeholder 3"}));
}

TEST(SlideAnswer, layouts_are_found_by_ascii_folded_names_else_the_slide_is_left_alone) {
  struct Case {
    std::string master;
    std::string layout;
    bool found;
  } cases[] = {
      {"OFFICE theme", "two content", true},
      {"No Such Master", "Two Content", true},  // any master's layout of that name
      {"Office Theme", "Two Contents", false},
      {"Office Theme", "TWO CONTENT\u00c9", false},
  };
  std::vector<Master> masters = two_content_template();
  // The accent tests the limit of the folding: é and É differ outside ASCII, so "TWO CONTENT" with
  // a capital É must not find this layout.
  masters[1].layouts[1].name = "Two Content\u00e9";
  // A second "Office Theme", with the plain layout name. The first case is found only here, so the
  // search must go on after a master of the right name that lacks the layout.
  masters.push_back(two_content_template()[1]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master + " / " + c.layout);
    SlideFacts slide;
    slide.design_name = c.master;
    slide.layout_name = c.layout;
    // No box is needed for the title, as the layout has only one placeholder of that kind.
    slide.shapes = {placeholder(2, 1, std::nullopt)};
    match_layout_placeholders(slide, masters);
    EXPECT_EQ(slide.shapes[0].layout_placeholder.has_value(), c.found);
    EXPECT_EQ(slide.layout_facts.empty(), !c.found);
  }
  // "Other" has a "Blank" as well and comes first, but the layout of the named master is
  // preferred.
  EXPECT_EQ(find_layout(masters, "blank", std::string_view("office theme")),
            &masters[1].layouts[0]);
}

// Masters of one name (every master of some decks is "Office Theme"): the slide's own master,
// by its place among the deck's, gives its layout, not the first master with a layout of that
// name; a place out of range or a master of another name falls back to the names.
TEST(SlideAnswer, a_slide_takes_the_layout_of_its_own_master_among_masters_of_one_name) {
  std::vector<Master> masters = two_content_template();
  masters[0].name = "Office Theme";
  // Both masters now have the same name and the same layout name; only the content area set next
  // tells the two layouts apart.
  masters[0].layouts.push_back(masters[1].layouts[1]);
  masters[0].layouts[1].content_area =
      templates::Fact<templates::Frame>{.value = {411, 104, 343, 259}};
  // The place counts from 1: place 2 is masters[1]. Places 0 and 3 are out of range and fall back
  // to the first master of that name. "Other" at 2 meets a master with another name, and as no
  // master is called "Other" any longer, the first layout of that name is taken. The expected
  // pointers lead into masters, so it must not be changed after this line.
  struct Case {
    std::string master;
    std::int32_t place;
    const Layout* expected;
  } cases[] = {
      {"Office Theme", 2, &masters[1].layouts[1]}, {"Office Theme", 1, &masters[0].layouts[1]},
      {"Office Theme", 0, &masters[0].layouts[1]}, {"Office Theme", 3, &masters[0].layouts[1]},
      {"Other", 2, &masters[0].layouts[1]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {}", c.master, c.place));
    EXPECT_EQ(find_layout(masters, "Two Content", std::string_view(c.master), c.place), c.expected);
    SlideFacts slide;
    slide.design_name = c.master;
    slide.design_index = c.place;
    slide.layout_name = "Two Content";
    match_layout_placeholders(slide, masters);
    // Checks the choice a second time through the slide's own path, where the place comes from
    // design_index.
    EXPECT_EQ(slide.layout_facts, layout_facts(*c.expected));
  }
}

TEST(SlideAnswer, the_answer_writes_its_members_in_order_with_layout_facts_before_the_shapes) {
  SlideFacts slide;
  slide.number = 2;
  slide.slide_id = 268;
  slide.slide_count = 5;
  slide.design_name = "Office Theme";
  slide.layout_name = "Blank";
  slide.width = 960;
  slide.height = 540;
  // Without layout facts their three members are left out, whereas an empty list of shapes is
  // still written.
  EXPECT_EQ(json::write(get_slide_result(slide)),
            R"({"slide":2,"id":"s268","slides":5,"master":"Office Theme","layout":"Blank",)"
            R"("size":{"width":960.0,"height":540.0},"shapes":[]})");

  // The "Blank" layout has nothing set, yet its facts aren't empty: they are written as null and
  // empty lists.
  slide.layout_facts = layout_facts(two_content_template()[1].layouts[0]);
  slide.shapes = {placeholder(2, 1, std::nullopt)};
  EXPECT_EQ(json::write(get_slide_result(slide)),
            R"({"slide":2,"id":"s268","slides":5,"master":"Office Theme","layout":"Blank",)"
            R"("size":{"width":960.0,"height":540.0},"content_area":null,"guides":[],)"
            R"("decorations":[],"shapes":[{"id":2,"ref":"s268:2","name":"Placeholder 2",)"
            R"("kind":"placeholder","role":"title"}]})");
}

// The length comes from the view, so zero bytes inside the text are copied too.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A signature has to be complete: seven of the eight PNG bytes or two of the three JPEG bytes give
// no type. The RIFF literal without a length ends at its first zero byte, so only "RIFF" arrives;
// with the length 12 the zeros and "WEBP" are kept and the type is found.
TEST(SlideAnswer, picture_media_types_come_from_their_first_bytes) {
  struct Case {
    std::string bytes;
    std::optional<std::string_view> type;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\x89PNG\r\n\x1a", std::nullopt},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"\xFF\xD8", std::nullopt},
      {"GIF89a", "image/gif"},
      {"GIF87a...", "image/gif"},
      {"GIF88a", std::nullopt},
      {"RIFF\0\0\0\0WEBP", std::nullopt},
      {std::string("RIFF\0\0\0\0WEBP", 12), "image/webp"},
      {std::string("RIFF\0\0\0\0WEB", 11), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(image_media_type(bytes_of(c.bytes)), c.type);
  }
}

// The text comes first and the picture second; without a picture the text stands alone. The three
// samples also cover the base64 endings: 8 bytes end in one =, 7 bytes in two, and 3 bytes need
// none.
TEST(SlideAnswer, the_tool_result_carries_the_text_and_the_picture_in_base64) {
  constexpr auto base64 = ImageItem::Source::base64;
  EXPECT_EQ(tool_result_with_picture("{}", std::nullopt),
            (std::vector<ContentItem>{TextItem{"{}"}}));
  EXPECT_EQ(
      tool_result_with_picture("{}", bytes_of("\x89PNG\r\n\x1a\n")),
      (std::vector<ContentItem>{TextItem{"{}"}, ImageItem{base64, "iVBORw0KGgo=", "image/png"}}));
  EXPECT_EQ(
      tool_result_with_picture("a", bytes_of("GIF89a!")),
      (std::vector<ContentItem>{TextItem{"a"}, ImageItem{base64, "R0lGODlhIQ==", "image/gif"}}));
  EXPECT_EQ(tool_result_with_picture("a", bytes_of("odd")),
            (std::vector<ContentItem>{TextItem{"a"}, ImageItem{base64, "b2Rk", "image/png"}}))
      << "bytes of no known kind go as PNG";
}

TEST(SlideAnswer, a_missing_picture_is_noted_in_the_log) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const auto root =
      std::filesystem::temp_directory_path() / ("agent-slide-answer-" + std::to_string(::getpid()));
  // A folder left by an earlier process with the same id would put an old line first in the log,
  // and the first line is the one read below.
  std::filesystem::remove_all(root);
  ::setenv("LOCALAPPDATA", root.c_str(), 1);
  // The environment variable has to be set before this call, as the log is looked for under it.
  // The test makes no folder itself, so the call has to create it.
  note_no_slide_picture("slide_picture is not available yet");
  std::ifstream log(root / "Corvella" / "addin.log");
  std::string line;
  std::getline(log, line);
  // Only the end of the line is compared, since what stands before the bracket isn't fixed by this
  // test.
  EXPECT_TRUE(line.ends_with("] chat: no slide picture: slide_picture is not available yet"))
      << line;
  ::unsetenv("LOCALAPPDATA");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace corvella::agent
