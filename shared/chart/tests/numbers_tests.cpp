// Label number texts, format codes, sign settings, date units, text sizes and chart metrics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chart/measure.h"
#include "chart/metrics.h"
#include "chart/numbers.h"
#include "chart/testing/fake_host.h"

namespace chart {
namespace {

// Checks how chart numbers become label texts and format codes, and how signs, formats, date
// units, text sizes and theme fonts are resolved. Most tests walk a table of rows, each pairing an
// input with its exact result, and build those inputs with style_of and signs_of. The text
// measurer and the theme font cache outlive a single test. chart_metrics fills that cache from a
// host, and measure_text and resolve_theme_font read it afterwards. A test that installs a
// measurer or calls chart_metrics therefore has to put the state back before it ends.
const std::string dash = "\xE2\x80\x93";

// Decimals are passed on unclamped, so rows can hand 5 or 200 to the code under test and see its
// own limit of three at work.
Style style_of(std::uint8_t decimals, Magnitude magnitude, bool separator = true) {
  Style style;
  style.decimals = decimals;
  style.magnitude = magnitude;
  style.separator = separator;
  return style;
}

// Takes the negatives first because nearly every row sets them, while Signs itself is filled with
// the plus flag first.
Signs signs_of(Negatives negatives, bool plus = false, std::string prefix = "",
               std::string suffix = "") {
  return Signs{plus, negatives, std::move(prefix), std::move(suffix)};
}

// Scaling comes before rounding, and ties go to the even digit: 2500000 in millions is 2.5 and
// reads "2", while 3.5 reads "4". The minus is decided after rounding, so -400 in thousands is
// -0.4 and reads "0", never "-0". Both infinities read "inf" without a sign.
TEST(FormatNumber, rounds_to_even_groups_and_signs) {
  struct Row {
    double value;
    std::uint8_t decimals;
    Magnitude magnitude;
    std::string expected;
  };
  const Row rows[] = {
      {2.5, 0, Magnitude::one, "2"},
      {3.5, 0, Magnitude::one, "4"},
      {1.23456, 5, Magnitude::one, "1.235"},  // more than three decimals act as three
      {0.125, 1, Magnitude::percent, "12.5%"},
      {1234567.891, 2, Magnitude::one, "1,234,567.89"},
      {123, 0, Magnitude::one, "123"},
      {-1234, 0, Magnitude::thousands, "-1"},
      {-400, 0, Magnitude::thousands, "0"},
      {-0.001, 0, Magnitude::one, "0"},
      {-0.0, 0, Magnitude::one, "0"},
      {5e9, 1, Magnitude::billions, "5.0"},
      {2500000, 0, Magnitude::millions, "2"},
      {1e21, 0, Magnitude::one, "1,000,000,000,000,000,000,000"},
      {std::numeric_limits<double>::infinity(), 0, Magnitude::one, "inf"},
      {-std::numeric_limits<double>::infinity(), 0, Magnitude::one, "inf"},
      {std::nan(""), 0, Magnitude::one, "NaN"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(format_number(row.value, row.decimals, row.magnitude), row.expected) << row.value;
}

// The sign follows the rounded text, not the raw value: 0.4 with no decimals is "0" and gets no
// plus, and -400 in thousands gets no brackets. Prefix and suffix stay outside the sign, as in
// "$(1,234)".
TEST(FormatValueLabel, writes_signs_prefix_and_suffix_around_the_number) {
  struct Row {
    double value;
    Style style;
    Signs signs;
    std::string expected;
  };
  const Row rows[] = {
      {-1234, style_of(0, Magnitude::thousands), signs_of(Negatives::brackets), "(1)"},
      {-1234, style_of(0, Magnitude::thousands), signs_of(Negatives::en_dash), dash + "1"},
      {-400, style_of(0, Magnitude::thousands), signs_of(Negatives::brackets), "0"},
      {0, style_of(0, Magnitude::one), signs_of(Negatives::minus, true), "0"},
      {0.4, style_of(0, Magnitude::one), signs_of(Negatives::minus, true), "0"},
      {7, style_of(0, Magnitude::one), signs_of(Negatives::minus, true), "+7"},
      {-1234, style_of(0, Magnitude::one), signs_of(Negatives::brackets, false, "$"), "$(1,234)"},
      {-1234, style_of(0, Magnitude::one, false), signs_of(Negatives::minus, false, "", " m"),
       "-1234 m"},
      {1234567.891, style_of(2, Magnitude::one, false), Signs{}, "1234567.89"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(format_value_label(row.style, row.signs, row.value), row.expected) << row.value;
}

// In a format code each trailing comma divides by a thousand and "%" multiplies by a hundred, so
// billions need three commas and percent needs none. Decimals above three are cut to three here
// too, which keeps codes and label texts in step.
TEST(NumberFormatCode, builds_digits_decimals_and_magnitude) {
  struct Row {
    Style style;
    std::string expected;
  };
  const Row rows[] = {
      {style_of(1, Magnitude::thousands), "#,##0.0,"},
      {style_of(0, Magnitude::percent, false), "0%"},
      {style_of(5, Magnitude::one), "#,##0.000"},
      {style_of(200, Magnitude::one), "#,##0.000"},
      {style_of(2, Magnitude::billions, false), "0.00,,,"},
      {style_of(2, Magnitude::millions), "#,##0.00,,"},
      {style_of(1, Magnitude::percent, false), "0.0%"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(number_format_code(row.style), row.expected);
}

// Sections come in the order positive, negative, zero, and the zero section has no sign even when
// plus is set. Affixes are written as quoted literals with the sign between prefix and digits. A
// quote mark inside an affix would end the literal early, so it is dropped: a"b" becomes "ab".
TEST(NumberFormatCode, three_sections_carry_the_signs) {
  const Style style = style_of(1, Magnitude::one);
  struct Row {
    Signs signs;
    NumberSections expected;
  };
  const Row rows[] = {
      {signs_of(Negatives::minus, true), {"\\+#,##0.0", "\\-#,##0.0", "#,##0.0"}},
      {signs_of(Negatives::en_dash, false, "", "m"),
       {"#,##0.0\"m\"", "\"" + dash + "\"#,##0.0\"m\"", "#,##0.0\"m\""}},
      {signs_of(Negatives::brackets, false, "\xE2\x82\xAC"),
       {"\"\xE2\x82\xAC\"#,##0.0", "\"\xE2\x82\xAC\"\\(#,##0.0\\)", "\"\xE2\x82\xAC\"#,##0.0"}},
      {signs_of(Negatives::minus, false, "a\"b\""),
       {"\"ab\"#,##0.0", "\"ab\"\\-#,##0.0", "\"ab\"#,##0.0"}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(number_format_sections(style, row.signs), row.expected);

  // Default signs need one section only; other signs join the three sections with semicolons.
  EXPECT_EQ(label_format_code(style, Signs{}), "#,##0.0");
  EXPECT_EQ(label_format_code(style, signs_of(Negatives::brackets)),
            "#,##0.0;\\(#,##0.0\\);#,##0.0");
}

TEST(LabelTextForValue, follows_the_code_the_presentation_holds) {
  Style style = style_of(0, Magnitude::one);
  // The "%" is a plain suffix here, as the magnitude is one: 5 reads "5%", not "500%".
  style.formats = {
      {Element{Element::Labels{0}}, Format{.signs = signs_of(Negatives::minus, false, "", "%")}}};
  // The signs come from the same style that label_text_for_value receives, so the code built from
  // them is recognised as our own and -0.01 rounds to an unsigned "0%".
  const Signs signs = label_number_format(style, SignsScope::series(0));
  // Our own code gives our own text.
  EXPECT_EQ(label_text_for_value(style, 0, label_format_code(style, signs), -0.01), "0%");
  struct Row {
    std::string_view code;
    double value;
    std::string expected;
  };
  // The code decides only how the sign looks; the "%" suffix still comes from the style, as no
  // code here contains it. The second section governs negatives: "0;0" shows -5 without a sign,
  // and "0;\(0\)" puts it in brackets with the suffix outside.
  const Row rows[] = {
      {"", 5, "5%"},
      {"", -0.01, "-0%"},  // a foreign code signs even a zero text
      {"0;\\(0\\)", -5, "(5)%"},
      {"0;\"\xE2\x80\x93\"0", -5, dash + "5%"},
      {"\\+0;-0", 5, "+5%"},
      {"0;0", -5, "5%"},
      {"0;\\-0;0", -5, "-5%"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(label_text_for_value(style, 0, row.code, row.value), row.expected) << row.code;
}

// A series takes its own label signs first, then those of the chart, then the default Signs{}. A
// scope over all series uses the totals format if there is one, then the signs its series agree
// on, then the chart's.
TEST(LabelNumberFormat, resolves_series_chart_and_totals_scopes) {
  const Signs chart_signs = signs_of(Negatives::brackets);
  const Signs a = signs_of(Negatives::minus, false, "", "x");
  const Signs b = signs_of(Negatives::minus, false, "", "y");
  Style style;
  EXPECT_EQ(label_number_format(style, SignsScope::all_series(0)), Signs{});
  // The first entry for an element wins. The last entry repeats Labels{0} with other signs, so
  // series 0 giving a proves that the search stops at the first match.
  style.formats = {{Element{Element::Labels{0}}, Format{.signs = a}},
                   {Element{Element::Labels{1}}, Format{.signs = b}},
                   {Element{Element::Chart{}}, Format{.signs = chart_signs}},
                   {Element{Element::Labels{0}}, Format{.signs = b}}};  // never seen
  EXPECT_EQ(label_number_format(style, SignsScope::series(0)), a);
  EXPECT_EQ(label_number_format(style, SignsScope::series(2)), chart_signs);
  EXPECT_EQ(label_number_format(style, SignsScope::whole_chart()), chart_signs);
  // Series 0 holds a and series 1 holds b; as they disagree, the chart's signs apply. With one
  // series there is nothing to disagree with, and a is returned.
  EXPECT_EQ(label_number_format(style, SignsScope::all_series(2)), chart_signs);
  EXPECT_EQ(label_number_format(style, SignsScope::all_series(1)), a);
  // Added last because it changes the answer for the same scope: all_series(2) gave the chart's
  // signs just above and gives b from here on.
  style.formats.push_back(
      {Element{Element::Annotation{AnnotationKind::totals}}, Format{.signs = b}});
  EXPECT_EQ(label_number_format(style, SignsScope::all_series(2)), b);
}

// A field set in the upper format wins, and an unset one lets the base show through. Font and line
// are merged member by member, not replaced whole: the line keeps red and 2.0 and gains the dots,
// and the font keeps "Body" while its size goes from 10 to 12.
TEST(MergeFormats, overlays_fields_and_merges_font_and_line) {
  const Paint red{6, 0};
  const Paint blue{5, 2};
  Format base{.fill = red,
              .line = Line{red, 2.0f, std::nullopt},
              .font = Font{"Body", 10.0f, true, std::nullopt, std::nullopt}};
  Format over{.line = Line{std::nullopt, std::nullopt, Dash::dot},
              .font = Font{std::nullopt, 12.0f, std::nullopt, true, blue},
              .turned = true};
  const Format merged = merge_formats(base, over);
  EXPECT_EQ(merged.fill, red);
  EXPECT_EQ(merged.line, (Line{red, 2.0f, Dash::dot}));
  EXPECT_EQ(merged.font, (Font{"Body", 12.0f, true, true, blue}));
  EXPECT_EQ(merged.turned, true);
  EXPECT_EQ(merge_formats(Format{}, over), over);
}

TEST(DateUnitsBetween, counts_whole_units_between_serial_days) {
  // 31 January 2024 is day 45322.
  EXPECT_EQ(date_units_between(45322, 45323, DateUnit::months), 1);
  // Months and years follow the calendar, not elapsed days. One day from 31 January to 1 February
  // enters a new month, but the year stays the same.
  EXPECT_EQ(date_units_between(45322, 45323, DateUnit::years), 0);
  // Six days back is less than a week and gives 0, not -1, while the seven days from -1 to 6 give
  // 1.
  EXPECT_EQ(date_units_between(6, 0, DateUnit::weeks), 0);
  EXPECT_EQ(date_units_between(-1, 6, DateUnit::weeks), 1);
  EXPECT_EQ(date_units_between(10, 3, DateUnit::days), -7);
  EXPECT_EQ(date_units_between(25569, 45292, DateUnit::years), 54);  // 1970 to 2024
  // Serial day 0 is 30 December 1899, so -30 is 30 November; days before the start of the count
  // must work as well.
  EXPECT_EQ(date_units_between(-30, 0, DateUnit::months), 1);        // November to December 1899
}

// A measurer with simple arithmetic, so expected sizes can be worked out by hand: "abcd" at size
// 10 is 4 * 10 / 2 = 20 wide. The family "Missing" returns a default Measured, which stands for a
// failed measurement.
class FixedMeasure final : public TextMeasure {
 public:
  Measured font_text_width(std::string_view text, std::string_view family, float size,
                           bool) const override {
    if (family == "Missing") return {};
    return {true, static_cast<float>(text.size()) * size / 2};
  }
  // "Tall" differs from the other families so that a height shows which family was resolved.
  // "Missing" still gets a height, so a failed width alone must be enough to cause the fallback.
  Measured font_line_height(std::string_view family, float size, bool) const override {
    return {true, family == "Tall" ? size * 1.5f : size * 1.2f};
  }
};

// The width is a fixed 3 plus a share of the font size for each character: the shares add up to
// 3.84, so size 10 gives 3 + 38.4. The two bytes of the accented capital count as one character.
// Bold widens the digit by 6 percent, from 5.5 to 5.83.
TEST(MeasureText, estimates_by_character_class) {
  const TextLook look{std::nullopt, 10, false};
  EXPECT_FLOAT_EQ(estimate_text("", look).width, 3.0f);
  EXPECT_FLOAT_EQ(estimate_text("", look).height, 14.4f);
  // 0.28 + 0.34 + 0.85 + 0.55 + 0.65 + 0.52 + 0.65 (an accented capital)
  EXPECT_NEAR(estimate_text(" (%1Ab\xC3\x89", look).width, 3 + 38.4, 1e-4);
  EXPECT_NEAR(estimate_text("1", TextLook{std::nullopt, 10, true}).width, 3 + 5.83, 1e-4);
}

TEST(MeasureText, uses_the_installed_measurer_when_it_can_measure) {
  reset_theme_font_cache_for_testing();
  testing::FakeHost host;
  host.minor_font = "Body";
  host.major_font = "Tall";
  // Called for its side effect: it loads the host's fonts into the cache. Without it neither the
  // unset family nor "+mj-lt" would resolve to the names FixedMeasure knows.
  chart_metrics(host, 100, 100);
  const FixedMeasure fixed;
  // The measurer is held by pointer and fixed is a local, so the previous one must be put back
  // before this test returns.
  const TextMeasure* previous = replace_text_measure_for_testing(&fixed);

  const TextSize body = measure_text("abcd", TextLook{std::nullopt, 10, false});
  EXPECT_FLOAT_EQ(body.width, 4.3f + 20);
  EXPECT_FLOAT_EQ(body.height, 14.4f);
  const TextSize heading = measure_text("abcd", TextLook{"+mj-lt", 10, false});
  // "Body" has a line height of 12 and yields 14.4, so the 15 of "Tall" must yield 3 more, 17.4.
  EXPECT_FLOAT_EQ(heading.height, 14.4f + 15 - 12);
  // A family the measurer cannot measure falls back to the estimate.
  EXPECT_EQ(measure_text("ab", TextLook{"Missing", 10, false}),
            estimate_text("ab", TextLook{"Missing", 10, false}));

  replace_text_measure_for_testing(previous);
  reset_theme_font_cache_for_testing();
}

// The smallest usable size is taken first and then held within 9 to 14: 18 drops to 14 and 8 rises
// to 9. NaN and -3 are passed over, or the last row would not give 11. With no sizes the result is
// 14.
TEST(ChartMetrics, takes_the_smallest_master_size_within_nine_to_fourteen) {
  struct Row {
    std::vector<float> sizes;
    float expected;
  };
  const Row rows[] = {
      {{18, 24, 32}, 14},
      {{0, 8, 12}, 9},
      {{10.5f, 20}, 10.5f},
      {{}, 14},
      {{std::nanf(""), -3, 11}, 11},
  };
  for (const auto& row : rows)
    EXPECT_EQ(base_font_size(row.sizes), row.expected);

  testing::FakeHost host;
  host.master_sizes = {10.5f, 20};
  EXPECT_EQ(chart_metrics(host, 400, 300), (ChartMetrics{400, 300, 10.5f}));
  // A host that cannot deliver the master sizes is treated like one with none: the metrics are
  // still returned, with size 14.
  host.fail(testing::HostSlot::master_text_styles);
  EXPECT_EQ(chart_metrics(host, 400, 300).font_size, 14);
  reset_theme_font_cache_for_testing();
}

TEST(ThemeFontCache, resolves_references_with_the_theme_last_seen) {
  // Earlier tests may have left fonts behind, and the next two checks need an empty cache.
  reset_theme_font_cache_for_testing();
  EXPECT_EQ(resolve_theme_font("+mj-lt"), std::nullopt);
  EXPECT_EQ(resolve_theme_font(std::nullopt), std::nullopt);
  testing::FakeHost host;
  host.major_font = "Heading A";
  host.minor_font = "Body A";
  chart_metrics(host, 1, 1);
  EXPECT_EQ(resolve_theme_font("+mj-lt"), "Heading A");
  EXPECT_EQ(resolve_theme_font("+mn-lt"), "Body A");
  EXPECT_EQ(resolve_theme_font(std::nullopt), "Body A");
  // An unset family means the theme's body font, but an empty name is not the same as unset and
  // resolves to nothing.
  EXPECT_EQ(resolve_theme_font(""), std::nullopt);
  EXPECT_EQ(resolve_theme_font("Serif"), "Serif");
  host.major_font = "Heading B";
  // An empty theme font counts as none. It must also displace "Body A": each chart_metrics call
  // replaces both fonts, so no font of the former theme lingers.
  host.minor_font = "";
  chart_metrics(host, 1, 1);
  EXPECT_EQ(resolve_theme_font("+mj-lt"), "Heading B");
  EXPECT_EQ(resolve_theme_font(std::nullopt), std::nullopt);
  reset_theme_font_cache_for_testing();
}

}  // namespace
}  // namespace chart
