// The fonts and exact colours of a shape's slide XML: where colours count as fill, line or text,
// what is not looked into, and repeats.
#include "agent/tools/shape_xml.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "template/package.h"

namespace corvella::agent {
namespace {

// Walks one shape with the chart parser's tree. The walk starts in the fill context, so a colour
// outside lines and text counts as fill. XML that doesn't parse fails the test and gives empty
// lists.
ShapeFontsAndColors walked(std::string_view xml) {
  auto element = chart::parse_element_tree(xml);
  EXPECT_TRUE(element) << element.error();
  ShapeFontsAndColors found;
  if (element) walk_shape_tree(*element, ColorContext::fill, found);
  return found;
}

// Red is listed three times because a repeat is one only within the same context: fill, line and
// text each keep their own. The entries stand in document order, and "ff0000" is written in
// capitals.
TEST(ShapeXml, gathers_direct_typefaces_and_rgb_colours_by_where_they_are_used) {
  // Much of this shape must leave no trace: the colour among the non-visual properties, the
  // gradient stop, the theme colour, the style reference, the list styles, the end-of-paragraph
  // properties and an srgbClr without a value. What counts is the fill, the outline, paragraph and
  // run colours, and the border of a table cell.
  const ShapeFontsAndColors found = walked(
      R"(<p:sp xmlns:p="p" xmlns:a="a">)"
      R"(<p:nvSpPr><p:cNvPr id="2" name="x"/><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></p:nvSpPr>)"
      R"(<p:spPr><a:solidFill><a:srgbClr val="ff0000"/></a:solidFill>)"
      R"(<a:ln><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln>)"
      R"(<a:gradFill><a:gsLst><a:gs pos="0"><a:srgbClr val="0000FF"/></a:gs></a:gsLst></a:gradFill>)"
      R"(<a:solidFill><a:schemeClr val="accent1"/></a:solidFill></p:spPr>)"
      R"(<p:style><a:fillRef idx="1"><a:srgbClr val="123456"/></a:fillRef></p:style>)"
      R"(<p:txBody><a:lstStyle><a:lvl1pPr><a:defRPr><a:latin typeface="Lst"/><a:solidFill>)"
      R"(<a:srgbClr val="ABCDEF"/></a:solidFill></a:defRPr></a:lvl1pPr></a:lstStyle>)"
      R"(<a:p><a:pPr><a:defRPr><a:solidFill><a:srgbClr val="00AA00"/></a:solidFill></a:defRPr></a:pPr>)"
      R"(<a:r><a:rPr><a:latin typeface="+mn-lt"/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:rPr><a:t>x</a:t></a:r>)"
      R"(<a:r><a:rPr><a:latin typeface="Arial"/><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:rPr></a:r>)"
      R"(<a:r><a:rPr><a:latin typeface="Arial"/><a:latin typeface="Georgia"/><a:latin/></a:rPr></a:r>)"
      R"(<a:r><a:rPr><a:solidFill><a:srgbClr/></a:solidFill></a:rPr></a:r>)"
      R"(<a:endParaRPr><a:latin typeface="End"/><a:solidFill><a:srgbClr val="999999"/></a:solidFill></a:endParaRPr>)"
      R"(</a:p></p:txBody>)"
      R"(<a:tbl><a:tc><a:tcPr><a:lnB><a:solidFill><a:srgbClr val="0A0B0C"/></a:solidFill></a:lnB></a:tcPr></a:tc></a:tbl>)"
      R"(</p:sp>)");
  // "+mn-lt" refers to a theme font and isn't listed. Arial is used by two runs but listed once,
  // and the second latin element of a run, Georgia, isn't taken.
  EXPECT_EQ(found.fonts, (std::vector<std::string>{"Arial"}));
  using Entry = std::pair<ColorContext, std::string>;
  EXPECT_EQ(found.colors, (std::vector<Entry>{{ColorContext::fill, "#FF0000"},
                                              {ColorContext::line, "#FF0000"},
                                              {ColorContext::text, "#00AA00"},
                                              {ColorContext::text, "#FF0000"},
                                              {ColorContext::line, "#0A0B0C"}}));
}

// A colour with luminance or saturation steps counts as the colour it shows (what the program's
// colour format holds and a fix of the finding compares), not as its base.
TEST(ShapeXml, a_stepped_rgb_colour_is_the_colour_it_shows) {
  struct Case {
    const char* steps;
    const char* shown;
  };
  // The steps work on hue, saturation and luminance. 2E9E5B has luminance 0.4: lumMod 50000 halves
  // it to 0.2, giving 174F2E, while 60000 with lumOff 40000 gives 0.4 × 0.6 + 0.4 = 0.64, which is
  // 71D699. With saturation 0 only the luminance is left, a grey of 0.4 × 255 = 102, or 66 in hex.
  // Transparency and a step that isn't a number change nothing.
  const Case cases[] = {
      {"", "#2E9E5B"},
      {R"(<a:lumMod val="50000"/>)", "#174F2E"},
      {R"(<a:lumMod val="60000"/><a:lumOff val="40000"/>)", "#71D699"},
      {R"(<a:satMod val="0"/>)", "#666666"},
      {R"(<a:alpha val="50000"/>)", "#2E9E5B"},
      {R"(<a:lumMod val="x"/>)", "#2E9E5B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const ShapeFontsAndColors found = walked(fmt::format(
        R"(<p:sp xmlns:p="p" xmlns:a="a"><p:txBody><a:p><a:r><a:rPr><a:solidFill>)"
        R"(<a:srgbClr val="2E9E5B">{}</a:srgbClr></a:solidFill></a:rPr></a:r></a:p></p:txBody></p:sp>)",
        c.steps));
    // Stops when there is no entry, since the next line reads the first one.
    ASSERT_EQ(found.colors.size(), 1u);
    EXPECT_EQ(found.colors[0].second, c.shown);
  }
}

// The walk adds to the lists it is given instead of clearing them, so one record can gather the
// fonts and colours of many shapes.
TEST(ShapeXml, lists_carry_over_from_shape_to_shape_without_repeats) {
  ShapeFontsAndColors found;
  for (int i = 0; i < 2; ++i) {
    // The names carry no namespace prefix here and are still recognised, so the walk goes by local
    // names.
    auto element = chart::parse_element_tree(
        R"(<sp><spPr><solidFill><srgbClr val="1f4e79"/></solidFill></spPr>)"
        R"(<txBody><p><r><rPr><latin typeface="Arial"/></rPr></r></p></txBody></sp>)");
    ASSERT_TRUE(element);
    walk_shape_tree(*element, ColorContext::fill, found);
  }
  EXPECT_EQ(found.fonts, (std::vector<std::string>{"Arial"}));
  EXPECT_EQ(found.colors.size(), 1u);
  EXPECT_EQ(found.colors[0].second, "#1F4E79");
}

// The template package reader's trees (local names, elements only) are the same record and walk
// the same way as the chart parser's.
TEST(ShapeXml, a_package_reader_tree_walks_like_a_chart_parser_tree) {
  constexpr std::string_view shape =
      R"(<p:sp xmlns:p="p" xmlns:a="a"><p:spPr><a:ln><a:solidFill><a:srgbClr val="0a0b0c"/>)"
      R"(</a:solidFill></a:ln></p:spPr><p:txBody><a:p><a:r><a:rPr><a:latin typeface="Georgia"/>)"
      R"(<a:solidFill><a:srgbClr val="112233"/></a:solidFill></a:rPr><a:t>x</a:t></a:r></a:p>)"
      R"(</p:txBody></p:sp>)";
  // This reader strips the prefixes and drops the text between elements, so its tree differs from
  // the source more than the names in the XML suggest.
  auto tree = templates::read_package_xml(shape);
  ASSERT_TRUE(tree) << tree.error();
  ShapeFontsAndColors found;
  walk_shape_tree(*tree, ColorContext::fill, found);
  // Both trees have to give the same record; the two checks after it make sure that the records
  // aren't equal merely because both are empty.
  EXPECT_EQ(found, walked(shape));
  EXPECT_EQ(found.fonts, (std::vector<std::string>{"Georgia"}));
  EXPECT_EQ(found.colors.size(), 2u);
}

}  // namespace
}  // namespace corvella::agent
