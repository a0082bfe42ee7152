// The template looks: the fingerprint that names a template's styles file, the saved settings
// read back, the settings fitted to the colour picker, the layout a component goes on and the
// template's own look as the runner describes it.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library/looks.h"
#include "library/workers.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using templates::LookKind;
using templates::LookRole;
using templates::ShadowLevel;

templates::TemplateIndex office_template() {
  templates::TemplateIndex index;
  index.slide_size = {959.6f, 540.4f};
  templates::Master master;
  master.name = "Office Theme";
  master.theme.name = "Office";
  master.theme.heading_font = "Calibri Light";
  master.theme.body_font = "Calibri";
  master.theme.colors = {{"dk1", "#000000"}, {"lt1", "#FFFFFF"},     {"dk2", "#44546A"},
                         {"lt2", "#E7E6E6"}, {"accent1", "#808080"}, {"accent2", "#ED7D31"}};
  for (const char* name : {"Title Slide", "Title Only", "Blank"}) {
    templates::Layout layout;
    layout.name = name;
    master.layouts.push_back(layout);
  }
  index.masters.push_back(master);
  return index;
}

TEST(TemplateFingerprint, covers_size_names_and_fonts_but_not_colours) {
  const templates::TemplateIndex base = office_template();
  const std::uint64_t fingerprint = template_fingerprint(base);

  templates::TemplateIndex rounded = base;
  rounded.slide_size = {960, 540};
  EXPECT_EQ(template_fingerprint(rounded), fingerprint);
  templates::TemplateIndex recoloured = base;
  recoloured.masters[0].theme.colors[4].rgb = "#FF0000";
  EXPECT_EQ(template_fingerprint(recoloured), fingerprint);

  const struct {
    const char* change;
    void (*apply)(templates::TemplateIndex&);
  } changes[] = {
      {"layout name",
       [](templates::TemplateIndex& t) { t.masters[0].layouts[1].name = "Title only"; }},
      {"master name", [](templates::TemplateIndex& t) { t.masters[0].name = "Other"; }},
      {"theme name", [](templates::TemplateIndex& t) { t.masters[0].theme.name = "Other"; }},
      {"heading font",
       [](templates::TemplateIndex& t) { t.masters[0].theme.heading_font = "Arial"; }},
      {"body font", [](templates::TemplateIndex& t) { t.masters[0].theme.body_font = "Arial"; }},
      {"slide width", [](templates::TemplateIndex& t) { t.slide_size.width = 720; }},
      // A layout moved to a master of its own is another template.
      {"masters",
       [](templates::TemplateIndex& t) {
         t.masters.push_back(t.masters[0]);
         t.masters[0].layouts.pop_back();
         t.masters[1].layouts.erase(t.masters[1].layouts.begin(), t.masters[1].layouts.end() - 1);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    templates::TemplateIndex changed = base;
    c.apply(changed);
    EXPECT_NE(template_fingerprint(changed), fingerprint);
  }
  // Without masters only the size counts: FNV-1a over the two floats' bytes.
  std::uint64_t expected = 0xcbf29ce484222325ull;
  for (std::uint8_t byte : {0x00, 0x00, 0x70, 0x44, 0x00, 0x00, 0x07, 0x44}) {
    expected ^= byte;
    expected *= 0x100000001b3ull;
  }
  EXPECT_EQ(template_fingerprint(templates::TemplateIndex{.slide_size = {960, 540}}), expected);
  EXPECT_EQ(styles_file_name(31), "styles-000000000000001f.json");
}

TEST(ParseLookRoles, reads_saved_settings_and_takes_a_bad_file_as_none) {
  const fs::path folder =
      fs::temp_directory_path() / ("library-looks-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  templates::Styles radius_only;
  radius_only.radius = 8;
  templates::Styles array_form;
  array_form.radius = 4.5f;
  array_form.shadow = ShadowLevel::sm;
  templates::Styles full;
  full.look = LookKind::filled;
  full.roles = {{LookRole::primary, "Accent 2"}, {LookRole::text, "Dark 1"}};
  const struct {
    const char* text;  // null: no file
    templates::Styles expected;
  } cases[] = {
      {nullptr, {}},
      {R"({"radius": 8, "other": [1, {"x": 2}]})", radius_only},
      {R"({"shadow": "xl"})", {}},
      {R"({"roles": {"accent": "Accent 1"}})", {}},
      {R"({"look": "light", "look": "filled"})", {}},
      {R"([4.5, "sm"])", array_form},
      {" {\"look\": \"filled\", \"roles\": {\"text\": \"Dark 1\", \"primary\": \"Accent 2\"}}\n",
       full},
      {R"({"radius": 8} x)", {}},
      {R"({"radius": "8"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "no file");
    const fs::path file = folder / styles_file_name(7);
    fs::remove(file);
    if (c.text != nullptr) std::ofstream(file) << c.text;
    EXPECT_EQ(parse_look_roles(folder, 7), c.expected);
  }
  fs::remove_all(folder);
}

// A styles file that is a link to an endless device or far too large is refused at once with its
// notice, never read into memory; one at the limit is still read.
TEST(ReadStylesFile, refuses_a_device_link_and_a_huge_file_at_once) {
  const fs::path folder =
      fs::temp_directory_path() / ("library-styles-limit-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path file = folder / styles_file_name(7);
  const struct {
    const char* name;
    std::function<void()> make;
    std::expected<templates::Styles, std::string> expected;
  } cases[] = {
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); },
       std::unexpected(std::string(styles_file_irregular_text))},
      {"200 MB",
       [&] {
         std::ofstream(file) << "{}";
         fs::resize_file(file, 200'000'000);
       },
       std::unexpected(std::string(styles_file_too_large_text))},
      {"64 KiB of spaces around a radius",
       [&] {
         std::string text = R"({"radius": 8})";
         text.resize(styles_file_limit, ' ');
         std::ofstream(file) << text;
       },
       templates::Styles{.radius = 8}},
      // What the file holds is no styles record: the saved choices are dropped, and said so.
      {"a radius of NaN", [&] { std::ofstream(file) << R"({"radius": NaN})"; },
       std::unexpected(std::string(styles_file_invalid_text))},
      {"a radius as text", [&] { std::ofstream(file) << R"({"radius": "8"})"; },
       std::unexpected(std::string(styles_file_invalid_text))},
      {"a shadow out of its words", [&] { std::ofstream(file) << R"({"shadow": "xl"})"; },
       std::unexpected(std::string(styles_file_invalid_text))},
      {"random bytes",
       [&] {
         std::string bytes;
         std::uint32_t state = 0x9E3779B9u;
         for (int i = 0; i < 300; ++i) {
           state = state * 1664525u + 1013904223u;
           bytes.push_back(static_cast<char>(state >> 24));
         }
         std::ofstream(file, std::ios::binary) << bytes;
       },
       std::unexpected(std::string(styles_file_invalid_text))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    c.make();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_styles_file(folder, 7), c.expected);
    // The link and the huge file are refused before a byte is read. The others are read whole
    // (up to the limit) and are not timed: under the sanitizers on a loaded machine reading and
    // parsing 64 KiB took 17 ms.
    if (!c.expected && (c.expected.error() == styles_file_irregular_text ||
                        c.expected.error() == styles_file_too_large_text)) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    }
  }
  fs::remove_all(folder);
}

TEST(CheckPickerColors, keeps_what_the_picker_shows_in_its_own_words) {
  const templates::TemplateIndex index =
      office_template();  // Dark 1 black, Accent 1 mid-grey, 6 colours
  const struct {
    const char* role;
    const char* kept;  // null: removed
  } cases[] = {
      {"Accent 1, lighter 60%", "Accent 1, lighter 60%"},
      {"Accent 1, lighter 50%", nullptr},
      {"Accent 1, darker 25%", "Accent 1, darker 25%"},
      {"accent 1,  Darker 25%", "Accent 1, darker 25%"},
      {"Accent 1, lighter 39.8%", "Accent 1, lighter 40%"},
      {"Accent 1, lighter 0.3%", "Accent 1, lighter 0%"},
      {"text 1", "Text 1"},
      {"Dark 1, lighter 50%", "Dark 1, lighter 50%"},
      {"Dark 1, darker 10%", nullptr},
      {"Accent 2", "Accent 2"},
      {"Accent 6", nullptr},  // the theme lists six colours only
      {"Hyperlink", nullptr},
      {"Followed hyperlink", nullptr},
      {"#FF0000", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    templates::Styles settings;
    settings.roles[LookRole::secondary] = c.role;
    templates::Styles vetted = check_picker_colors(index.masters, settings);
    if (c.kept == nullptr) {
      EXPECT_TRUE(vetted.roles.empty());
    } else {
      EXPECT_EQ(vetted.roles, (std::map<LookRole, std::string>{{LookRole::secondary, c.kept}}));
    }
  }
  const struct {
    float radius;
    bool kept;
  } radii[] = {{-1, false},
               {48.5f, false},
               {0, true},
               {48, true},
               {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const auto& r : radii) {
    SCOPED_TRACE(r.radius);
    templates::Styles settings;
    settings.radius = r.radius;
    EXPECT_EQ(check_picker_colors(index.masters, settings).radius.has_value(), r.kept);
  }
  // Without masters nothing is tested.
  templates::Styles wide;
  wide.radius = 100;
  wide.roles[LookRole::primary] = "Hyperlink";
  EXPECT_EQ(check_picker_colors({}, wide), wide);
}

templates::Layout layout_of(std::string name, std::optional<std::string> kind,
                            std::vector<std::string> placeholder_types) {
  templates::Layout layout;
  layout.name = std::move(name);
  layout.kind = std::move(kind);
  layout.part = "ppt/slideLayouts/" + layout.name + ".xml";
  for (std::string& type : placeholder_types)
    layout.placeholders.push_back({.kind = std::move(type)});
  return layout;
}

// The layout with the content area the index gives it.
templates::Layout with_area(templates::Layout layout, float width, float height) {
  layout.content_area = templates::Fact<templates::Frame>{{56, 113, width, height}};
  return layout;
}

// A title and content layout whose content placeholder has the given size.
templates::Layout content_layout(std::string name, std::string content_kind, float width,
                                 float height) {
  templates::Layout layout = layout_of(std::move(name), "obj", {"title", "dt", "sldNum"});
  layout.placeholders.push_back({.kind = std::move(content_kind),
                                 .index = 1,
                                 .frame = templates::Frame{60, 140, width, height}});
  return layout;
}

TEST(ChooseComponentLayout,
     takes_the_roomiest_title_only_then_the_roomiest_title_and_content_then_blank) {
  auto master = [](std::vector<templates::Layout> layouts) {
    templates::Master m;
    m.layouts = std::move(layouts);
    return m;
  };
  auto with_decorations = [](templates::Master m, std::vector<templates::Frame> frames) {
    for (const templates::Frame& frame : frames)
      m.decorations.push_back({.kind = "picture", .frame = frame});
    return m;
  };
  templates::Layout low_area = layout_of("Title Only", "titleOnly", {"title"});
  low_area.content_area = templates::Fact<templates::Frame>{{14, 430, 693, 300}};
  templates::Layout title_in_middle = with_area(layout_of("Title Only", "titleOnly", {}), 698, 345);
  title_in_middle.placeholders.push_back(
      {.kind = "title", .frame = templates::Frame{40, 249, 714, 99}});
  const struct {
    const char* name;
    templates::TemplateIndex index;
    const char* chosen;  // null: the failure
    bool add_title = false;
  } cases[] = {
      {"title only of the first master",
       {.masters = {master({layout_of("Blank", "blank", {}),
                            layout_of("TITLE ONLY", std::nullopt, {})}),
                    master({layout_of("Title Only", "titleOnly", {"title"})})}},
       "TITLE ONLY"},
      // A title master first, whose title-only layout leaves a small area between its shapes.
      {"the title-only layout of the largest content area, the first of equals",
       {.masters = {master({with_area(layout_of("Title Only", "titleOnly", {"title"}), 198, 142)}),
                    master(
                        {with_area(layout_of("Headline", "titleOnly", {"title"}), 680, 283),
                         with_area(layout_of("Headline 2", "titleOnly", {"title"}), 680, 283)})}},
       "Headline"},
      // A master's picture over the content area, its full-slide background not counting.
      {"the title-only layout of the most room clear of the masters' shapes",
       {.slide_size = {793, 446},
        .masters = {with_decorations(master({with_area(
                                         layout_of("Pictured", "titleOnly", {"title"}), 680, 283)}),
                                     {{0, 0, 793, 446}, {131, 174, 300, 200}}),
                    with_decorations(
                        master({with_area(layout_of("Clear", "titleOnly", {"title"}), 600, 283)}),
                        {{0, 0, 793, 446}})}},
       "Clear"},
      // A deck of only its title master: the title-only layout's area is its master's body
      // between its shapes, the title and content layout's placeholder has the room below the
      // title; a title-only layout about as roomy stays first.
      {"title and content when the only title-only layout's area is far smaller",
       {.masters = {master({with_area(layout_of("Title Only", "titleOnly", {"title"}), 198, 142),
                            content_layout("Title, Content", "obj", 680, 283)})}},
       "Title, Content"},
      // A title-only layout whose title stands in the middle of its master's body area leaves
      // the component the half below it.
      {"title and content when the title-only layout's title halves its area",
       {.masters = {master({title_in_middle, content_layout("Title, Content", "obj", 698, 345)})}},
       "Title, Content"},
      {"title only when the title and content layout is about as roomy",
       {.masters = {master({with_area(layout_of("Title Only", "titleOnly", {"title"}), 680, 240),
                            content_layout("Title, Content", "obj", 680, 283)})}},
       "Title Only"},
      {"by type",
       {.masters = {master({layout_of("Headline", "titleOnly", {"title"}),
                            layout_of("Title Only", std::nullopt, {})})}},
       "Headline"},
      // The sample deck's: a title slide's centre title would push the graphic down.
      {"title and content before a title slide and blank",
       {.masters = {master({layout_of("Title Slide", "title", {"ctrTitle", "subTitle"}),
                            content_layout("Title and Content", "obj", 825, 351),
                            layout_of("Blank", "blank", {})})}},
       "Title and Content"},
      {"the largest content placeholder, the earlier on a tie",
       {.masters = {master({content_layout("Small", "obj", 400, 200),
                            content_layout("Large", "body", 800, 350),
                            content_layout("Large too", "obj", 800, 350)})}},
       "Large"},
      {"two contents or a picture are no title and content",
       {.masters = {master({layout_of("Two Content", "twoObj", {"title", "obj", "obj"}),
                            layout_of("Picture", "picTx", {"title", "pic", "body"}),
                            layout_of("Empty", "blank", {"dt", "ftr", "sldNum"})})}},
       "Empty",
       true},
      {"else the first with a title and the fewest",
       {.masters = {master({layout_of("Four", "obj", {"title", "obj", "obj", "dt"}),
                            layout_of("TwoA", "title", {"ctrTitle", "subTitle"})}),
                    master({layout_of("TwoB", "obj", {"title", "pic"})})}},
       "TwoA"},
      {"no title anywhere",
       {.masters = {master({}), master({layout_of("Picture", "pic", {"pic"}),
                                        layout_of("Chart", "chart", {"chart"})})}},
       "Picture"},
      {"no layouts", {.masters = {master({})}}, nullptr},
      // A title master's body area runs on past the slide's bottom: only its part on the slide
      // is room, and the second master's title and content layout has far more.
      {"the title-only area judged on the slide, cut at its edge",
       {.slide_size = {720, 540},
        .masters = {master({low_area}),
                    master({content_layout("Title, Content", "obj", 698, 259)})}},
       "Title, Content"},
      // A grey band of the master over the title-only layout's area leaves it a strip.
      {"the title-only area judged clear of its master's band",
       {.slide_size = {720, 540},
        .masters = {with_decorations(
                        master(
                            {with_area(layout_of("Title Only", "titleOnly", {"title"}), 693, 300)}),
                        {{0, 100, 720, 180}}),
                    master({content_layout("Title, Content", "obj", 698, 259)})}},
       "Title, Content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto chosen = choose_component_layout(c.index);
    if (c.chosen == nullptr) {
      EXPECT_EQ(chosen.error(), "the template has no layouts");
    } else {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->layout->name, c.chosen);
      EXPECT_EQ(chosen->add_title, c.add_title);
      EXPECT_EQ(component_build_code(*chosen, "draw()\n"),
                c.add_title ? std::string(add_title_code) + "draw()\n" : "draw()\n");
    }
  }
}

// Where the component would not fit at its floors on any title-only or title and content
// layout, it goes on the blank layout with a title added; without one, on the roomiest there is.
TEST(ChooseComponentLayout, falls_back_to_blank_where_the_component_fits_nowhere_else) {
  templates::Master master;
  master.layouts = {with_area(layout_of("Title Only", "titleOnly", {"title"}), 693, 60),
                    content_layout("Title, Content", "obj", 698, 80),
                    layout_of("Blank", "blank", {"dt"})};
  templates::TemplateIndex index{.slide_size = {720, 540}, .masters = {master}};
  const ComponentFloor floor = component_floor(index.slide_size);
  EXPECT_FLOAT_EQ(floor.width, 240);
  EXPECT_FLOAT_EQ(floor.height, 135);
  auto chosen = choose_component_layout(index, floor);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->layout->name, "Blank");
  EXPECT_TRUE(chosen->add_title);
  // The title and content layout roomy enough: that one.
  index.masters[0].layouts[1].placeholders.back().frame->height = 200;
  chosen = choose_component_layout(index, floor);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->layout->name, "Title, Content");
  // No blank layout, nothing fits: the roomiest.
  index.masters[0].layouts[1].placeholders.back().frame->height = 80;
  index.masters[0].layouts.pop_back();
  chosen = choose_component_layout(index, floor);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->layout->name, "Title Only");
  EXPECT_FALSE(chosen->add_title);
}

// The layouts the runner tries a component on, in order: the choice first, then each roomier
// one either way, the roomiest last (a blank layout on equal room, with a title added).
TEST(ChooseComponentLayout, tries_the_choice_then_each_roomier_layout_then_the_roomiest) {
  auto names = [](const std::vector<ComponentLayout>& tries) {
    std::vector<std::string> out;
    for (const ComponentLayout& t : tries)
      out.push_back(t.layout->name + (t.add_title ? " +title" : ""));
    return out;
  };
  auto blank_with_area = [](std::string name, float width, float height) {
    templates::Layout layout = layout_of(std::move(name), "blank", {"dt"});
    layout.content_area = templates::Fact<templates::Frame>{{40, 120, width, height}};
    return layout;
  };
  templates::Master title_master;
  title_master.placeholders.push_back(
      {.kind = "title", .frame = templates::Frame{40, 20, 640, 80}});
  const struct {
    const char* name;
    std::vector<templates::Layout> layouts;
    std::vector<std::string> tries;
  } cases[] = {
      // The title-only layout roomy enough at the rough floor comes first; the title and content
      // layout is taller, the blank layout's body area the roomiest of all.
      {"title only, then the taller title and content, then blank",
       {with_area(layout_of("Title Only", "titleOnly", {"title"}), 600, 240),
        content_layout("Title, Content", "obj", 600, 300), blank_with_area("Blank", 640, 380)},
       {"Title Only", "Title, Content", "Blank +title"}},
      // A layout no larger either way than one tried before is never tried: the component that
      // did not fit there fits in none of its size.
      {"no layout smaller both ways than one before it",
       {content_layout("Title, Content", "obj", 640, 380),
        with_area(layout_of("Title Only", "titleOnly", {"title"}), 600, 140),
        blank_with_area("Blank", 500, 200)},
       {"Title, Content"}},
      // Wider but lower: tried after the choice, and the choice (the roomiest) again last.
      {"a wider strip is tried, and the roomiest again last",
       {content_layout("Title, Content", "obj", 500, 300),
        with_area(layout_of("Title Only", "titleOnly", {"title"}), 640, 150),
        blank_with_area("Blank", 300, 200)},
       {"Title, Content", "Title Only", "Title, Content"}},
      // Nothing fits at the rough floor: the choice is blank, so every room is tried first, the
      // roomiest first, and blank goes last.
      {"below the rough floor everywhere: each room, then blank",
       {with_area(layout_of("Title Only", "titleOnly", {"title"}), 693, 60),
        content_layout("Title, Content", "obj", 500, 90), blank_with_area("Blank", 693, 120)},
       {"Title, Content", "Title Only", "Blank +title"}},
      // A blank layout of as much room as the roomiest tried goes last in its place.
      {"blank on equal room",
       {content_layout("Title, Content", "obj", 640, 300), blank_with_area("Blank", 640, 300)},
       {"Title, Content", "Blank +title"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    templates::Master master = title_master;
    master.layouts = c.layouts;
    // The blank layouts' rooms here are given as they are below the master's title.
    master.placeholders.front().frame = templates::Frame{40, 20, 640, 60};
    templates::TemplateIndex index{.slide_size = {720, 540}, .masters = {master}};
    auto tries = component_layout_tries(index, component_floor(index.slide_size));
    ASSERT_TRUE(tries);
    EXPECT_EQ(names(*tries), c.tries);
    // The runner's list names each try by its part, in order.
    json::Value listed = layout_tries_json(*tries);
    ASSERT_EQ(listed.size(), tries->size());
    for (std::size_t at = 0; at < tries->size(); ++at) {
      EXPECT_EQ(listed[at]["layout"], (*tries)[at].layout->part);
      EXPECT_EQ(listed[at]["title"], (*tries)[at].add_title);
    }
  }
  // At most `most_layout_tries` before the last: rooms each wider than the one before.
  templates::Master many = title_master;
  for (int at = 0; at < 7; ++at)
    many.layouts.push_back(content_layout(fmt::format("Wider {}", at), "obj",
                                          300.0f + 50.0f * static_cast<float>(at),
                                          300.0f - 10.0f * static_cast<float>(at)));
  templates::TemplateIndex index{.slide_size = {720, 540}, .masters = {many}};
  auto tries = component_layout_tries(index, component_floor(index.slide_size));
  ASSERT_TRUE(tries);
  EXPECT_EQ(tries->size(), most_layout_tries + 1);
  EXPECT_EQ(tries->front().layout->name, "Wider 6");
  EXPECT_FALSE(component_layout_tries(templates::TemplateIndex{}, {}));
}

// The agent's own drawing: the layout it asked for first, as asked, then the library's tries
// without that layout again as asked (a blank layout asked for is tried again with a title).
TEST(ChooseComponentLayout, tries_the_asked_layout_first_then_the_librarys_tries) {
  auto names = [](const std::vector<ComponentLayout>& tries) {
    std::vector<std::string> out;
    for (const ComponentLayout& t : tries)
      out.push_back(t.layout->name + (t.add_title ? " +title" : ""));
    return out;
  };
  templates::Master master;
  master.placeholders.push_back({.kind = "title", .frame = templates::Frame{40, 20, 640, 60}});
  templates::Layout blank = layout_of("Blank", "blank", {"dt"});
  blank.content_area = templates::Fact<templates::Frame>{{40, 120, 640, 380}};
  master.layouts = {with_area(layout_of("Title Only", "titleOnly", {"title"}), 600, 240),
                    content_layout("Title, Content", "obj", 600, 300), blank,
                    layout_of("Title Slide", "title", {"ctrTitle", "subTitle"})};
  templates::TemplateIndex index{.slide_size = {720, 540}, .masters = {master}};
  const auto& layouts = index.masters[0].layouts;
  const struct {
    std::size_t asked;
    std::vector<std::string> tries;
  } cases[] = {
      {0, {"Title Only", "Title, Content", "Blank +title"}},
      {1, {"Title, Content", "Title Only", "Blank +title"}},
      {2, {"Blank", "Title Only", "Title, Content", "Blank +title"}},
      {3, {"Title Slide", "Title Only", "Title, Content", "Blank +title"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(layouts[c.asked].name);
    EXPECT_EQ(names(asked_layout_tries(index, layouts[c.asked])), c.tries);
  }
  // A template the library finds no try in: the layout asked for alone.
  templates::TemplateIndex bare{.slide_size = {720, 540}, .masters = {templates::Master{}}};
  bare.masters[0].layouts = {layout_of("Only", "obj", {"title", "body", "body"})};
  EXPECT_EQ(names(asked_layout_tries(bare, bare.masters[0].layouts[0])),
            (std::vector<std::string>{"Only"}));
}

// The runner names the layout it kept; the build takes that try, the first when it names none
// or one not tried.
TEST(ChooseComponentLayout, takes_the_layout_the_runner_built_on) {
  templates::Layout a = content_layout("A", "obj", 600, 300);
  templates::Layout b = layout_of("B", "blank", {});
  const std::vector<ComponentLayout> tries{{&a, false}, {&b, true}};
  json::Value result = json::Value::object();
  EXPECT_EQ(built_on(tries, result), &tries[0]);
  result["layout"] = b.part;
  EXPECT_EQ(built_on(tries, result), &tries[1]);
  result["layout"] = "ppt/slideLayouts/none.xml";
  EXPECT_EQ(built_on(tries, result), &tries[0]);
  result["layout"] = 3;
  EXPECT_EQ(built_on(tries, result), &tries[0]);
  EXPECT_EQ(built_on(tries, json::Value("text")), &tries[0]);
  EXPECT_EQ(built_on({}, result), nullptr);
}

// The content area as the runner places a component: cut 6 pt inside the slide's edges, then
// below the title that reaches into it.
TEST(AreaBelowTitle, cuts_the_area_at_the_slides_edge_then_below_its_title) {
  templates::Layout layout = layout_of("Title Only", "titleOnly", {});
  layout.content_area = templates::Fact<templates::Frame>{{-10, 60, 740, 600}};
  layout.placeholders.push_back({.kind = "title", .frame = templates::Frame{40, 20, 640, 80}});
  auto area = area_below_title(layout, {720, 540});
  ASSERT_TRUE(area);
  EXPECT_EQ(*area, (templates::Frame{6, 112, 708, 422}));
  EXPECT_FALSE(area_below_title(layout_of("Blank", "blank", {}), {720, 540}));
}

TEST(DecodeTemplateLook, reads_the_described_look_and_names_what_is_wrong) {
  TemplateLook three_roles;
  three_roles.radius = 6;
  three_roles.shadow = ShadowLevel::md;
  three_roles.look = LookKind::light;
  three_roles.roles = {{LookRole::primary, "Accent 1", {0x44, 0x72, 0xC4}},
                       {LookRole::secondary, "Accent 2, darker 25%", {0xC5, 0x5A, 0x11}},
                       {LookRole::text, "Dark 1", {0, 0, 0}}};
  TemplateLook none;
  const struct {
    const char* printed;
    StylesOutcome expected;
  } cases[] = {
      {"  {\"radius\": 6, \"shadow\": \"md\", \"look\": \"light\", \"roles\": {"
       "\"primary\": {\"name\": \"Accent 1\", \"rgb\": \"#4472C4\"},"
       "\"secondary\": {\"name\": \"Accent 2, darker 25%\", \"rgb\": \"#c55a11\"},"
       "\"tertiary\": {\"name\": \"Accent 3\", \"rgb\": \"A5A5A5\"},"
       "\"text\": {\"name\": \"Dark 1\", \"rgb\": \"#000000\"}}}\n",
       three_roles},
      {"[1, 2]", none},
      {R"({"radius": "6", "shadow": null})", none},
      {"not json", std::unexpected(std::string("reading the template's look: "))},
      {R"({"shadow": "xl"})", std::unexpected(std::string("the template's shadow: "))},
      {R"({"look": 3})", std::unexpected(std::string("the template's look: "))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    StylesOutcome decoded = decode_template_look(c.printed);
    if (c.expected) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, *c.expected);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_TRUE(decoded.error().starts_with(c.expected.error())) << decoded.error();
    }
  }
}

}  // namespace
}  // namespace corvella::windows
