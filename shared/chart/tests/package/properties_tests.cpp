/*
 * Checks the XML written for a chart's colours, lines, fills, points, trendlines and text, either
 * as whole strings or as the fragment that a rule decides. A theme colour reference with a
 * brightness is the common input: it becomes a scheme colour, and that colour turns up again
 * inside the line, fill, marker and text output. The tests share one palette of mid-tones and
 * change single slots of their own copy where the shade rule depends on the slot's colour. Text
 * properties are written first and then serve as the template from which rich text, fields and
 * turned text are derived. Each test builds its own looks and formats, so the tests can run in any
 * order.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chart/chart_props.h"

namespace chart::xml {
namespace {

using Kind = ThemeColorRef::Kind;

// Slot 1 is black, slot 2 white and the rest a mid-tone, so that a shade test sees the middle rule
// unless it overwrites a slot itself.
ThemePalette mid_palette() {
  ThemePalette theme{};
  theme.fill(Rgb{90, 120, 160});
  theme[0] = Rgb{0, 0, 0};
  theme[1] = Rgb{255, 255, 255};
  return theme;
}

TEST(ChartSchemeColor, NamesAndBrightness) {
  struct Case {
    ThemeColorRef colour;
    float brightness;
    std::string xml;
  };
  // A positive brightness b gives lumMod 1 - b and lumOff b in thousandths of a percent, so 0.4
  // becomes 60000 and 40000. A negative one gives only lumMod 1 + b, so -0.25 becomes 75000. Zero
  // and NaN write no modifier. Numbers out of range are clamped: accent 0 becomes accent1, accent
  // 9 and slot 14 become accent6.
  const std::vector<Case> cases{
      {{Kind::accent, 2},
       0.4F,
       R"(<a:solidFill><a:schemeClr val="accent2"><a:lumMod val="60000"/><a:lumOff val="40000"/></a:schemeClr></a:solidFill>)"},
      {{Kind::accent, 2},
       -0.25F,
       R"(<a:solidFill><a:schemeClr val="accent2"><a:lumMod val="75000"/></a:schemeClr></a:solidFill>)"},
      {{Kind::accent, 0}, 0, R"(<a:solidFill><a:schemeClr val="accent1"/></a:solidFill>)"},
      {{Kind::accent, 9}, NAN, R"(<a:solidFill><a:schemeClr val="accent6"/></a:solidFill>)"},
      {{Kind::slot, 0}, 0, R"(<a:solidFill><a:schemeClr val="tx1"/></a:solidFill>)"},
      {{Kind::slot, 14}, 0, R"(<a:solidFill><a:schemeClr val="accent6"/></a:solidFill>)"},
      {{Kind::slot, 4}, 0, R"(<a:solidFill><a:schemeClr val="bg2"/></a:solidFill>)"},
      {{Kind::background, 1},
       1,
       R"(<a:solidFill><a:schemeClr val="bg1"><a:lumMod val="0"/><a:lumOff val="100000"/></a:schemeClr></a:solidFill>)"},
      {{Kind::text, 1},
       -1,
       R"(<a:solidFill><a:schemeClr val="tx1"><a:lumMod val="0"/></a:schemeClr></a:solidFill>)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(write_scheme_color(c.colour, c.brightness), c.xml);
}

// The brightness for a shade row depends on how dark the slot's colour is. Row 2 lightens a
// mid-tone by 0.6 but darkens white by 0.15, so the palette has to be at hand when a paint is
// resolved.
TEST(ChartSchemeColor, PaintShadeRule) {
  ThemePalette theme = mid_palette();
  const ShadedColour mid = paint_color(Paint{7, 2}, theme);
  EXPECT_EQ(mid.colour, (ThemeColorRef{Kind::accent, 3}));
  EXPECT_FLOAT_EQ(mid.brightness, 0.6F);
  // Paint columns count from 1 and the palette from 0, so index 6 is the slot that Paint{7, 2}
  // names.
  theme[6] = Rgb{255, 255, 255};
  EXPECT_FLOAT_EQ(paint_color(Paint{7, 2}, theme).brightness, -0.15F);
  EXPECT_FLOAT_EQ(paint_color(Paint{1, 1}, theme).brightness, 0.5F);  // black slot 1
  // Column 0 is clamped to slot 1.
  EXPECT_EQ(paint_color(Paint{0, 9}, theme).colour, (ThemeColorRef{Kind::slot, 1}));
  EXPECT_FLOAT_EQ(paint_color(Paint{1, 9}, theme).brightness, 0.05F);  // rows above 5 take 5
  // Nearly black is not treated as black: row 1 gives 0.9 here, against 0.5 for the pure black
  // slot above.
  theme[2] = Rgb{20, 20, 30};
  EXPECT_FLOAT_EQ(paint_color(Paint{3, 1}, theme).brightness, 0.9F);
  theme[3] = Rgb{230, 230, 240};
  EXPECT_FLOAT_EQ(paint_color(Paint{4, 3}, theme).brightness, -0.5F);
}

// Widths are in points and written in EMU at 12700 to the point, so 0.75 gives 9525 and 2.25 gives
// 28575. A width of 0 means no line, even when a paint and a dash are set. A line without a paint
// takes the colour passed in.
TEST(ChartLines, WeightsColoursAndDashes) {
  const ThemePalette theme = mid_palette();
  const ShadedColour tx1{{Kind::text, 1}, 0};
  EXPECT_EQ(write_line_properties(theme, Line{Paint{5, 0}, 0.0F, Dash::dash}, tx1, 1), no_line);
  EXPECT_EQ(write_line_properties(theme, Line{}, tx1, 0), no_line);
  EXPECT_EQ(write_line_properties(theme, Line{std::nullopt, 0.75F, std::nullopt}, tx1, 1),
            R"(<a:ln w="9525"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:ln>)");
  EXPECT_EQ(
      write_line_properties(theme, Line{Paint{5, 0}, 2.25F, Dash::dot}, tx1, 1),
      R"(<a:ln w="28575"><a:solidFill><a:schemeClr val="accent1"/></a:solidFill><a:prstDash val="sysDot"/></a:ln>)");
}

TEST(ChartFills, ByFillStyle) {
  const ThemePalette theme = mid_palette();
  const ShadedColour accent{{Kind::accent, 2}, 0.4F};
  const std::string colour =
      R"(<a:schemeClr val="accent2"><a:lumMod val="60000"/><a:lumOff val="40000"/></a:schemeClr>)";
  EXPECT_EQ(write_fill_xml(theme, accent, Format{}),
            "<a:solidFill>" + colour + "</a:solidFill>" + std::string(no_line));
  Format weighted;
  weighted.line = Line{std::nullopt, 1.0F, std::nullopt};
  EXPECT_NE(write_fill_xml(theme, accent, weighted)
                .find(R"(<a:ln w="12700"><a:solidFill><a:schemeClr val="tx1"/>)"),
            std::string::npos);
  Format outlined;
  outlined.fill_style = FillStyle::outlined;
  EXPECT_EQ(write_fill_xml(theme, accent, outlined),
            R"(<a:noFill/><a:ln w="12700"><a:solidFill>)" + colour + "</a:solidFill></a:ln>");
  // A line without a paint takes tx1 around a solid fill, but on an outlined format it keeps the
  // series colour, since with no fill the outline is the only place left to show it.
  outlined.line = weighted.line;
  EXPECT_NE(write_fill_xml(theme, accent, outlined).find("accent2"), std::string::npos);
  // A hatch draws the series colour over bg1 and gets a half-point outline, 6350 EMU, in the same
  // colour.
  Format hatched;
  hatched.fill_style = FillStyle::hatched;
  EXPECT_EQ(
      write_fill_xml(theme, accent, hatched),
      R"(<a:pattFill prst="wdUpDiag"><a:fgClr>)" + colour +
          R"(</a:fgClr><a:bgClr><a:schemeClr val="bg1"/></a:bgClr></a:pattFill><a:ln w="6350"><a:solidFill>)" +
          colour + "</a:solidFill></a:ln>");
}

TEST(ChartPoints, CategoryPointOverrides) {
  CategorySeriesLook look;
  look.theme = mid_palette();
  look.colour = ShadedColour{{Kind::accent, 1}, 0};
  // The look keeps a pointer to this list, so the list has to outlive the look.
  const std::vector<std::uint64_t> out{2};
  look.pie = true;
  look.pulled_out = &out;
  EXPECT_NE(write_category_data_point(look, 2, Format{}).find(R"(<c:explosion val="12"/>)"),
            std::string::npos);
  EXPECT_EQ(write_category_data_point(look, 1, Format{}).find("explosion"), std::string::npos);
  // Point 2 is still in the list, but only a pie pulls its points out.
  look.pie = false;
  const std::string column = write_category_data_point(look, 2, Format{});
  EXPECT_EQ(column.find("explosion"), std::string::npos);
  // With a start position of 0, rfind can match only at the very beginning, so this tests for a
  // prefix.
  EXPECT_EQ(column.rfind(
                R"(<c:dPt><c:idx val="2"/><c:invertIfNegative val="0"/><c:bubble3D val="0"/>)", 0),
            0U);
  // A line-drawn series ignores the point's fill.
  look.line_width = 2.0F;
  Format fill;
  // Slot 5 is accent1, so column 6 is accent2, which differs from the series' accent1 and shows
  // whose colour was used.
  fill.fill = Paint{6, 0};
  EXPECT_EQ(
      write_category_data_point(look, 0, fill),
      R"(<c:dPt><c:idx val="0"/><c:invertIfNegative val="0"/><c:bubble3D val="0"/><c:spPr><a:ln><a:noFill/></a:ln></c:spPr></c:dPt>)");
  // A point colour over a hatched series stays hatched.
  look.line_width.reset();
  Format hatched;
  hatched.fill_style = FillStyle::hatched;
  look.format = hatched;
  const std::string point = write_category_data_point(look, 0, fill);
  EXPECT_NE(point.find(R"(<a:fgClr><a:schemeClr val="accent2"/>)"), std::string::npos);
}

// An unfilled scatter series carries its colour in a c:marker, outlined in that same colour; a
// filled one carries it in its own c:spPr and takes the replacement line when the format gives no
// line.
TEST(ChartPoints, ScatterMarkersAndBubbles) {
  ScatterSeriesLook look;
  look.theme = mid_palette();
  look.colour = ShadedColour{{Kind::accent, 1}, 0};
  look.replacement_line =
      R"(<a:ln w="9525"><a:solidFill><a:schemeClr val="bg1"/></a:solidFill></a:ln>)";
  EXPECT_EQ(
      write_series_fill_or_marker(look, look.colour, Format{}),
      R"(<c:marker><c:symbol val="circle"/><c:size val="7"/><c:spPr><a:solidFill><a:schemeClr val="accent1"/></a:solidFill><a:ln w="9525"><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:ln></c:spPr></c:marker>)");
  // The series' line sets a width but no paint, so at a point it follows the point's fill: column
  // 8 is accent4, at 1 point or 12700 EMU.
  Format line_no_paint;
  line_no_paint.line = Line{std::nullopt, 1.0F, std::nullopt};
  Format point;
  point.fill = Paint{8, 0};
  look.format = line_no_paint;
  EXPECT_NE(write_scatter_data_point(look, 3, point)
                .find(R"(<a:ln w="12700"><a:solidFill><a:schemeClr val="accent4"/>)"),
            std::string::npos);
  look.filled = true;
  look.format.reset();
  EXPECT_EQ(
      write_series_fill_or_marker(look, look.colour, Format{}),
      R"(<c:spPr><a:solidFill><a:schemeClr val="accent1"/></a:solidFill><a:ln w="9525"><a:solidFill><a:schemeClr val="bg1"/></a:solidFill></a:ln></c:spPr>)");
  // The outline of an outlined format wins over the replacement line, so the width is 12700 and
  // not 9525.
  Format outlined;
  outlined.fill_style = FillStyle::outlined;
  EXPECT_NE(write_series_fill_or_marker(look, look.colour, outlined).find(R"(<a:ln w="12700">)"),
            std::string::npos);
}

TEST(ChartLines, TrendlineAndLeaderLines) {
  const ThemePalette theme = mid_palette();
  EXPECT_EQ(
      write_trendline({}, theme),
      R"(<c:trendline><c:spPr><a:ln w="12700" cap="rnd"><a:solidFill><a:schemeClr val="tx1"><a:lumMod val="75000"/><a:lumOff val="25000"/></a:schemeClr></a:solidFill><a:prstDash val="dash"/></a:ln></c:spPr><c:trendlineType val="linear"/><c:dispRSqr val="0"/><c:dispEq val="0"/></c:trendline>)");
  // Unlike other lines, a trendline of width 0 is still written with w="0" and its round cap
  // instead of turning into no line.
  Formats zero;
  Format f;
  f.line = Line{std::nullopt, 0.0F, Dash::dot};
  zero.emplace_back(Element{Element::Trendline{}}, f);
  EXPECT_NE(write_trendline(zero, theme).find(R"(w="0" cap="rnd")"), std::string::npos);
  EXPECT_EQ(
      leader_line({}, theme),
      R"(<a:ln w="6350"><a:solidFill><a:schemeClr val="tx1"><a:lumMod val="50000"/><a:lumOff val="50000"/></a:schemeClr></a:solidFill></a:ln>)");
  EXPECT_NE(write_label_leader_lines({}, theme, true)
                .find(R"(<c15:showDataLabelsRange val="1"/><c15:showLeaderLines val="1"/>)"),
            std::string::npos);
  EXPECT_EQ(write_label_leader_lines({}, theme, false).find("showDataLabelsRange"),
            std::string::npos);
}

// Sizes are written in hundredths of a point and rounded: 10.5 gives 1050, and 9.995 gives 1000
// where truncation would give 999. The font name is escaped, and an empty name writes no latin
// element.
TEST(ChartText, TextPropertiesTemplate) {
  Font font;
  font.size = 10.5F;
  font.bold = true;
  EXPECT_EQ(
      write_text_properties(10, ShadedColour{{Kind::accent, 1}, 0}, font),
      R"(<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="1050" b="1"><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr>)");
  Font odd;
  odd.size = 9.995F;
  odd.family = "Tom & Jerry's";
  const std::string text = write_text_properties(10, ShadedColour{}, odd);
  EXPECT_NE(text.find(R"(sz="1000")"), std::string::npos);
  EXPECT_NE(text.find(R"(<a:latin typeface="Tom &amp; Jerry's"/>)"), std::string::npos);
  odd.family = "";
  odd.size = 0;
  EXPECT_EQ(write_text_properties(10, ShadedColour{}, odd).find("latin"), std::string::npos);
}

// Bold has three states. An explicit false beats the chart font's true, an unset one inherits it,
// and with no font anywhere it stays unset.
TEST(ChartText, EffectiveFontMergesOverTheChartFont) {
  Formats formats;
  Format chart;
  chart.font = Font{};
  chart.font->bold = true;
  formats.emplace_back(Element{Element::Chart{}}, chart);
  Font off;
  off.bold = false;
  EXPECT_EQ(effective_font(formats, off).bold, false);
  EXPECT_EQ(effective_font(formats, Font{}).bold, true);
  EXPECT_FALSE(effective_font({}, std::nullopt).bold.has_value());
}

TEST(ChartText, RichTextsFromTheTemplate) {
  const std::string props = write_text_properties(10, ShadedColour{{Kind::text, 1}, 0}, Font{});
  EXPECT_EQ(
      rich_text_with_run(props, "a<b>"),
      R"(<c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="1000"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:defRPr></a:pPr><a:r><a:rPr lang="en-US" sz="1000"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill></a:rPr><a:t>a&lt;b&gt;</a:t></a:r></a:p></c:rich></c:tx>)");
  // The number ends up in the field's id as hexadecimal: 2003 is 7D3, so distinct numbers give
  // distinct ids.
  const std::string field = rich_text_with_cell_range(props, 2003);
  EXPECT_NE(
      field.find(
          R"(<a:fld id="{6F1C2A4B-3D5E-4F60-8A7B-0000000007D3}" type="CELLRANGE"><a:rPr lang="en-US" sz="1000">)"),
      std::string::npos);
  EXPECT_NE(field.find("<a:pPr><a:defRPr/></a:pPr><a:t>[CELLRANGE]</a:t></a:fld></a:p>"),
            std::string::npos);
  // A template without default run properties still yields a run element that carries the
  // language.
  EXPECT_EQ(run_properties_from("<c:txPr/>"), R"(<a:rPr lang="en-US"></a:rPr>)");
  // The angle is in 60000ths of a degree, so -5400000 is a quarter turn anticlockwise. A find
  // result of 0 means the text starts with it.
  EXPECT_EQ(turn_text_properties(props).find(R"(<c:txPr><a:bodyPr rot="-5400000" vert="horz"/>)"),
            0U);
}

}  // namespace
}  // namespace chart::xml
