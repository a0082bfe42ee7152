/*
 * Parses a theme and a master's text styles from fixed text and checks the records read from them,
 * including the gaps left in the input. The theme is read first because the text styles depend on
 * it: typeface references resolve to its fonts, and scheme colours go through the colour map to
 * its slots. The same theme text also drives the palette checks, so a change to one of its colours
 * shifts expectations in several tests.
 */
#include <gtest/gtest.h>

#include "template/readers.h"

namespace {

using namespace corvella::templates;

// Parses any fragment, not just themes: the master and the tiny documents below go through it too.
// On a parse failure the test is marked failed and continues with an empty element.
XmlElement theme_xml(std::string_view text) {
  auto root = read_package_xml(text);
  EXPECT_TRUE(root.has_value()) << root.error();
  return root ? std::move(*root) : XmlElement{};
}

// The gaps are part of the test: accent2 opens with a colour that has no value, accent6 and
// folHlink are missing, and one custom colour has no colour in it.
constexpr std::string_view office_theme = R"(<a:theme xmlns:a="a" name="Office Theme">
  <a:themeElements>
    <a:clrScheme name="Office">
      <a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>
      <a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>
      <a:dk2><a:srgbClr val="44546a"/></a:dk2>
      <a:lt2><a:srgbClr val="F2F2F2"/></a:lt2>
      <a:accent1><a:srgbClr val="4472C4"/></a:accent1>
      <a:accent2><a:srgbClr/><a:sysClr val="x" lastClr="123456"/></a:accent2>
      <a:accent3><a:srgbClr val="A5A5A5"/></a:accent3>
      <a:accent4><a:srgbClr val="FFC000"/></a:accent4>
      <a:accent5><a:srgbClr val="5B9BD5"/></a:accent5>
      <a:hlink><a:srgbClr val="0563C1"/></a:hlink>
    </a:clrScheme>
    <a:fontScheme name="Office">
      <a:majorFont><a:latin typeface="Calibri Light"/></a:majorFont>
      <a:minorFont><a:latin typeface="Calibri"/></a:minorFont>
    </a:fontScheme>
  </a:themeElements>
  <a:custClrLst>
    <a:custClr name="Brand"><a:srgbClr val="ff0000"/></a:custClr>
    <a:custClr name="Nothing"/>
    <a:custClr><a:srgbClr val="00FF00"/></a:custClr>
  </a:custClrLst>
</a:theme>)";

TEST(TemplateTheme, scheme_colours_fonts_and_custom_colours) {
  const Theme theme = read_template_theme(theme_xml(office_theme));
  EXPECT_EQ(theme.name, "Office Theme");
  EXPECT_EQ(theme.color_scheme, "Office");
  // System colours give their lastClr, and hexadecimal digits come out in upper case with "#". For
  // accent2 the first colour element decides, so the sysClr after it is not used. Missing slots
  // keep their place with an empty colour, which keeps the positions fixed.
  const std::vector<NamedColor> expected = {
      {"dk1", "#000000"},     {"lt1", "#FFFFFF"}, {"dk2", "#44546A"},     {"lt2", "#F2F2F2"},
      {"accent1", "#4472C4"}, {"accent2", ""},    {"accent3", "#A5A5A5"}, {"accent4", "#FFC000"},
      {"accent5", "#5B9BD5"}, {"accent6", ""},    {"hlink", "#0563C1"},   {"folHlink", ""}};
  EXPECT_EQ(theme.colors, expected);
  // A custom colour without a colour is dropped, but one without a name stays, with an empty name.
  EXPECT_EQ(theme.custom_colors, (std::vector<NamedColor>{{"Brand", "#FF0000"}, {"", "#00FF00"}}));
  EXPECT_EQ(theme.heading_font, "Calibri Light");
  EXPECT_EQ(theme.body_font, "Calibri");
}

TEST(TemplateTheme, palette_columns_and_their_variants) {
  const Theme theme = read_template_theme(theme_xml(office_theme));
  const Palette& palette = theme.palette.value;
  // One column for each of the first ten slots; the hyperlink slots have none. Each column holds
  // the base colour and five variants.
  ASSERT_EQ(palette.size(), 10u);
  for (const auto& column : palette)
    ASSERT_EQ(column.size(), 6u);
  // Lightening black by 50% gives 127.5, rounded to 128 or 80 in hexadecimal; 35% gives 89.25, so
  // 59, and 5% gives 12.75, so 0D.
  EXPECT_EQ(palette[0], (std::vector<std::string>{"#000000", "#808080", "#595959", "#404040",
                                                  "#262626", "#0D0D0D"}));
  EXPECT_EQ(palette[4][0], "#4472C4");
  EXPECT_EQ(palette[5][0], "#000000");  // a slot without a colour counts as black
  EXPECT_EQ(theme.palette.origin, FactOrigin::Computed);
  // The sets follow column order and depend on the base colour: black is only lightened, white
  // only darkened, the very light lt2 darkened in larger steps, and the others get three lighter
  // and two darker variants. The sixth and tenth columns have no colour and so take the set for
  // black.
  EXPECT_EQ(theme.palette.note,
            "Each theme color with the variants PowerPoint's color picker offers for it: "
            "lighter 50%/lighter 35%/lighter 25%/lighter 15%/lighter 5%; "
            "darker 5%/darker 15%/darker 25%/darker 35%/darker 50%; "
            "lighter 80%/lighter 60%/lighter 40%/darker 25%/darker 50%; "
            "darker 10%/darker 25%/darker 50%/darker 75%/darker 90%; "
            "lighter 80%/lighter 60%/lighter 40%/darker 25%/darker 50%; "
            "lighter 50%/lighter 35%/lighter 25%/lighter 15%/lighter 5%; "
            "lighter 80%/lighter 60%/lighter 40%/darker 25%/darker 50%; "
            "lighter 80%/lighter 60%/lighter 40%/darker 25%/darker 50%; "
            "lighter 80%/lighter 60%/lighter 40%/darker 25%/darker 50%; "
            "lighter 50%/lighter 35%/lighter 25%/lighter 15%/lighter 5%");
}

// Even a bare theme element gives all twelve named slots and a full palette, so callers can index
// both without checking for gaps.
TEST(TemplateTheme, a_theme_without_elements_is_empty_and_black) {
  const Theme theme = read_template_theme(theme_xml("<a:theme/>"));
  ASSERT_EQ(theme.colors.size(), 12u);
  for (const NamedColor& c : theme.colors)
    EXPECT_EQ(c.rgb, "") << c.name;
  EXPECT_EQ(theme.colors[11].name, "folHlink");
  EXPECT_EQ(theme.color_scheme, "");
  EXPECT_EQ(theme.heading_font, "");
  EXPECT_EQ(theme.body_font, "");
  for (const auto& column : theme.palette.value)
    EXPECT_EQ(column, theme.palette.value[0]);
  EXPECT_EQ(theme.palette.value[0][1], "#808080");
}

// Font and fill appear in either order within defRPr, the second level has an unreadable size, and
// the third level is missing.
constexpr std::string_view master_styles = R"(<p:sldMaster xmlns:p="p" xmlns:a="a">
  <p:txStyles>
    <p:titleStyle><a:lvl1pPr><a:defRPr sz="4400" b="0">
      <a:solidFill><a:schemeClr val="tx1"/></a:solidFill>
      <a:latin typeface="+mj-lt"/></a:defRPr></a:lvl1pPr></p:titleStyle>
    <p:bodyStyle>
      <a:lvl1pPr><a:defRPr sz="2800"><a:latin typeface="+mn-lt"/>
        <a:solidFill><a:srgbClr val="1f497d"/></a:solidFill></a:defRPr></a:lvl1pPr>
      <a:lvl2pPr><a:defRPr sz="big" b="1"><a:latin typeface="Georgia"/></a:defRPr></a:lvl2pPr>
      <a:lvl4pPr><a:defRPr sz="2000"/></a:lvl4pPr>
    </p:bodyStyle>
  </p:txStyles>
</p:sldMaster>)";

TEST(TemplateTextStyles, levels_fonts_colours_sizes_and_bold) {
  const Theme theme = read_template_theme(theme_xml(office_theme));
  const ColorMap map = {{"bg1", "lt1"}, {"tx1", "dk1"}};
  const XmlElement master = theme_xml(master_styles);
  const TextStyles styles = read_text_styles(master.children, theme, &map);
  ASSERT_TRUE(styles.title.has_value());
  // Sizes are in hundredths of a point, so 4400 is 44. "+mj-lt" stands for the theme's heading
  // font and "+mn-lt" for its body font. The colour keeps the name as written, while the rgb
  // follows tx1 to dk1 through the map. b="0" is an explicit false, not unset.
  EXPECT_EQ(*styles.title, (TextLevel{44.0f, false, "Calibri Light", "tx1", "#000000"}));
  // Levels 1, 2 and 4: the list stops before the missing level 3.
  ASSERT_EQ(styles.body.size(), 2u);
  EXPECT_EQ(styles.body[0], (TextLevel{28.0f, std::nullopt, "Calibri", "#1F497D", "#1F497D"}));
  // A size that is not a number is left unset and does not spoil the rest of the level.
  EXPECT_EQ(styles.body[1], (TextLevel{std::nullopt, true, "Georgia", std::nullopt, std::nullopt}));

  // Without a colour map tx1 is looked up among the theme's slots and not found; a theme
  // without fonts gives empty typefaces, not none.
  const TextStyles bare =
      read_text_styles(master.children, read_template_theme(theme_xml("<t/>")), nullptr);
  EXPECT_EQ(bare.title->color, "tx1");
  EXPECT_EQ(bare.title->rgb, std::nullopt);
  EXPECT_EQ(bare.title->font, "");
  EXPECT_EQ(bare.body[0].font, "");

  EXPECT_EQ(read_text_styles(theme_xml("<m/>").children, theme, &map), TextStyles{});
}

// The names carry no prefixes here, so elements must be matched by local name. Level 5 has
// sz="500", which is 5 points; levels 6 to 9 are cut off.
TEST(TemplateTextStyles, at_most_five_body_levels) {
  std::string text = "<m><txStyles><bodyStyle>";
  for (int level = 1; level <= 9; ++level)
    text += "<lvl" + std::to_string(level) + "pPr><defRPr sz=\"" + std::to_string(level * 100) +
            "\"/></lvl" + std::to_string(level) + "pPr>";
  text += "</bodyStyle></txStyles></m>";
  const TextStyles styles = read_text_styles(theme_xml(text).children, Theme{}, nullptr);
  ASSERT_EQ(styles.body.size(), 5u);
  EXPECT_EQ(styles.body[4].size, 5.0f);
  EXPECT_EQ(styles.title, std::nullopt);
}

}  // namespace
