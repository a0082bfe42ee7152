/*
 * Checks the template's text brief, once whole against a stored file and otherwise line by line.
 * Most tests start from the shared two-master template, change one thing and look for the text it
 * should give. The last two also cover brief_name and master_labels, which the lookup of layouts
 * shares, so a change to either shows up here as well.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "brief_fixture.h"
#include "template/brief.h"

namespace corvella::templates {
namespace {

using testing::brand_master;
using testing::two_master_template;

// Binary mode keeps the line ends byte for byte. A file that can't be opened gives empty text, so
// the comparison fails instead of the read.
std::string golden(const char* name) {
  std::ifstream in(std::string(TEMPLATE_BRIEF_GOLDEN) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TemplateBrief, a_two_master_template_reads_as_its_golden_text) {
  EXPECT_EQ(template_brief(two_master_template()), golden("two-masters.txt"));
}

TEST(TemplateBrief, one_master_without_guides_has_no_guides_line) {
  TemplateIndex index = two_master_template();
  index.guides.clear();
  // Keeps the first master and drops the second.
  index.masters.resize(1);
  const std::string text = template_brief(index);
  // The blank line before the master follows straight after the size line, so nothing stands where
  // the guides would be.
  EXPECT_TRUE(text.starts_with(
      "Slides are 960 x 540 pt. The template has 1 master(s).\n\nMaster \"Brand Master\":\n"))
      << text;
  EXPECT_EQ(text.find("Guides"), std::string::npos);
}

// Each case changes the first master of a one-master template and names the line it gives.
TEST(TemplateBrief, lines_of_one_master) {
  struct Case {
    const char* name;
    void (*change)(Master&);
    const char* line;
  };
  // Some expected texts run over a line break on purpose: "Titles" followed at once by "Layouts"
  // proves that the body line is gone, which a search for one line couldn't show.
  const Case cases[] = {
      {"body sizes only at levels 1 and 3", [](Master& m) { m.text_styles.body[1].size.reset(); },
       "  Body text by list level: 28 / 10.5 pt.\n"},
      {"no body size at all",
       [](Master& m) {
         for (auto& level : m.text_styles.body)
           level.size.reset();
       },
       "  Titles: 44 pt, #0E2841.\n  Layouts:"},
      {"title colour without a size", [](Master& m) { m.text_styles.title->size.reset(); },
       "  Titles:, #0E2841.\n"},
      {"title size without a colour", [](Master& m) { m.text_styles.title->rgb.reset(); },
       "  Titles: 44 pt.\n"},
      {"no title level", [](Master& m) { m.text_styles.title.reset(); },
       "  Fonts: headings Aptos Display, body Aptos.\n  Body text"},
      {"a colour name outside the labels",
       [](Master& m) {
         // brandInk is in no label table and is printed as it stands, while accent6 becomes Accent
         // 6.
         m.theme.colors = {{"brandInk", "#112233"}, {"accent6", "#4EA72E"}};
       },
       "  Theme colors: brandInk #112233, Accent 6 #4EA72E.\n"},
      {"no theme colours", [](Master& m) { m.theme.colors.clear(); }, "  Theme colors: .\n"},
      {"no custom colours", [](Master& m) { m.theme.custom_colors.clear(); },
       "Followed hyperlink #96607D.\n  Fonts:"},
      {"layouts joined by semicolons", [](Master&) {},
       "  Layouts: Title Slide; Title and Content; Blank.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since the change alters the master.
    TemplateIndex index;
    index.slide_size = {720, 405.5f};
    index.masters = {brand_master("Solo")};
    c.change(index.masters[0]);
    const std::string text = template_brief(index);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

TEST(TemplateBrief, a_later_master_repeats_only_what_differs) {
  TemplateIndex index = two_master_template();
  Master third = brand_master("Other Fonts");
  // One differing font is enough to make the theme count as different, though all the colors are
  // equal.
  third.theme.body_font = "Georgia";
  third.layouts.clear();
  Master fourth = brand_master("No Layouts Either");
  fourth.layouts.clear();
  index.masters.push_back(third);
  index.masters.push_back(fourth);
  const std::string text = template_brief(index);
  // A different font gives the whole colours and fonts again; no layouts is its own line.
  EXPECT_NE(text.find("Master \"Other Fonts\":\n  Theme colors: Dark 1 #000000,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  Fonts: headings Aptos Display, body Georgia.\n"), std::string::npos);
  // Other Fonts is the first master without layouts, so its list is written out, empty. No Layouts
  // Either has the unchanged theme and refers to Brand Master, the first of the two masters that
  // share it.
  EXPECT_NE(text.find("  Layouts: .\n\nMaster \"No Layouts Either\":\n"
                      "  Colors and fonts: same as \"Brand Master\".\n"),
            std::string::npos)
      << text;
  // The layouts are compared apart from the theme: this master takes them from Other Fonts but its
  // colors from Brand Master. With no layout to show as an example, the "name them as" part is
  // left out.
  EXPECT_TRUE(text.ends_with("  Layouts: the same 0 as \"Other Fonts\".\n")) << text;
}

TEST(TemplateBrief, theme_colour_labels) {
  // The last three come back unchanged: 7 is past the last accent, DK1 differs in case and
  // "accent" has no digit.
  const std::pair<const char*, const char*> cases[] = {
      {"dk1", "Dark 1"},       {"lt2", "Light 2"},     {"accent1", "Accent 1"},
      {"accent6", "Accent 6"}, {"hlink", "Hyperlink"}, {"folHlink", "Followed hyperlink"},
      {"accent7", "accent7"},  {"DK1", "DK1"},         {"accent", "accent"},
  };
  for (const auto& [name, label] : cases)
    EXPECT_EQ(theme_color_label(name), label) << name;
}

}  // namespace
}  // namespace corvella::templates

namespace corvella::templates {
namespace {

TEST(TemplateBrief, control_characters_in_names_cannot_forge_lines_of_the_brief) {
  TemplateIndex index = testing::two_master_template();
  // A layout name that would end the list and open a master of its own.
  index.masters[0].layouts.push_back(
      testing::layout_named("Blank.\n\nMaster \"Forged\":\n  Layouts: Evil"));
  // Four controls: a carriage return, an escape, U+0085 and the line separator U+2028. The last
  // two take several bytes in UTF-8, so they are found only by decoding.
  index.masters[0].theme.body_font = "Aptos\r\x1B[2J\xC2\x85\xE2\x80\xA8";
  const std::string text = template_brief(index);
  EXPECT_EQ(text.find("\nMaster \"Forged\""), std::string::npos) << text;
  // Each control becomes one replacement character, so the two line breaks in a row give two. The
  // other characters stay, and the whole name remains on the layouts line.
  EXPECT_NE(
      text.find("Blank.\xEF\xBF\xBD\xEF\xBF\xBDMaster \"Forged\":\xEF\xBF\xBD  Layouts: Evil"),
      std::string::npos)
      << text;
  // The printable "[2J" after the escape is kept between the two pairs of replacement characters.
  EXPECT_NE(text.find("body Aptos\xEF\xBF\xBD\xEF\xBF\xBD[2J\xEF\xBF\xBD\xEF\xBF\xBD.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(brief_name("Title\tSlide\x7F"), "Title\xEF\xBF\xBDSlide\xEF\xBF\xBD");
  // The second byte of É, 89, lies in the range of the C1 controls, but the decoded character
  // doesn't, so the name is kept.
  EXPECT_EQ(brief_name("\xC3\x89tude"), "\xC3\x89tude");
}

TEST(TemplateBrief, two_masters_of_one_name_are_told_apart_in_the_brief_and_in_get_layout) {
  TemplateIndex index = testing::two_master_template();
  index.masters[0].name = "Office Theme";
  index.masters[1].name = "Office Theme";
  // The extra layout makes the two lists differ, so the second master's layouts are written out.
  index.masters[1].layouts.push_back(testing::layout_named("Closing"));
  EXPECT_EQ(master_labels(index.masters),
            (std::vector<std::string>{"Office Theme", "Office Theme (2)"}));
  const std::string text = template_brief(index);
  EXPECT_NE(text.find("\nMaster \"Office Theme\":\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMaster \"Office Theme (2)\":\n"), std::string::npos) << text;

  // The numbered label finds the second master's layouts alone; the plain name the first's.
  auto second = slide_brief(index, "office theme (2) / Title Slide");
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["master"], "Office Theme (2)");
  EXPECT_EQ(find_layout(index.masters, "Office Theme (2) / Title Slide")->master,
            &index.masters[1]);
  EXPECT_EQ(find_layout(index.masters, "Office Theme / Title Slide")->master, &index.masters[0]);
  EXPECT_EQ((*slide_brief(index, "Office Theme / Title Slide"))["master"], "Office Theme");
  // A numbered label means one master, so a layout it lacks isn't looked for elsewhere.
  EXPECT_FALSE(find_layout_in_master(index.masters, "Missing", "Office Theme (2)"));
  // A master really named with a number keeps it, and the twin gets the next free one.
  std::vector<Master> masters = {testing::brand_master("Twin (2)"), testing::brand_master("Twin"),
                                 testing::brand_master("twin")};
  // "twin" equals "Twin" once case is folded and needs a number. 2 would repeat the first master's
  // real name, so it gets 3 and keeps its own small t.
  EXPECT_EQ(master_labels(masters), (std::vector<std::string>{"Twin (2)", "Twin", "twin (3)"}));
}

}  // namespace
}  // namespace corvella::templates
