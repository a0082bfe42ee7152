/*
 * Checks how text typed into a chart's edit fields becomes a ChartCommand, and how values are
 * turned back into field text. Table-driven cases feed text and an EditTarget to
 * text_field_command, where an empty optional means the input was refused and no command is
 * issued. The number parser, number formatter, sample reader and writer, and stepper are also
 * tested directly. The tests share only two constant targets, so they can run in any order.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "chart/text_fields.h"

namespace chart {
namespace {

const EditTarget font_target{EditTarget::TextSize{Element{Element::Labels{1}}}};
const EditTarget weight_target{EditTarget::LineWeight{Element{Element::Series{0}}}};

// Returns the font size carried by the resulting command, or nullopt when the text was refused, so
// one table can list accepted and rejected input side by side.
std::optional<float> typed_font_size(std::string_view text) {
  const auto command = text_field_command(font_target, text);
  if (!command) return std::nullopt;
  // std::get throws if the command holds another alternative, so a wrong command kind fails the
  // test instead of being read as a size.
  const auto& format = std::get<ChartCommand::Format>(command->command);
  EXPECT_EQ(format.element, (Element{Element::Labels{1}}));
  // A size edit must leave the line, fill and signs settings unset, so that applying it can't
  // carry changes to them.
  EXPECT_FALSE(format.format.line || format.format.fill || format.format.signs);
  return format.format.font->size;
}

std::optional<float> typed_weight(std::string_view text) {
  const auto command = text_field_command(weight_target, text);
  if (!command) return std::nullopt;
  return std::get<ChartCommand::Format>(command->command).format.line->weight;
}

TEST(TypedValues, ParseDecimal) {
  // Comma and point both work as the decimal separator, but only once, and surrounding whitespace
  // is dropped, including multi-byte spaces. Trailing units, doubled signs, infinities, NaN and
  // values too large for a double are refused. The literal before 7 is split because a hex escape
  // would otherwise swallow the digit.
  const struct {
    std::string_view text;
    std::optional<double> value;
  } cases[] = {
      {"1.5", 1.5},
      {" 1,5 ", 1.5},
      {"\t-2\n", -2},
      {"+3", 3},
      {"1e3", 1000},
      {".5", 0.5},
      {"\xC2\xA0"
       "7\xE3\x80\x80",
       7},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"abc", std::nullopt},
      {"1.5pt", std::nullopt},
      {"1,5,5", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
      {"+-1", std::nullopt},
      {"++1", std::nullopt},
      {"- 1", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

TEST(TypedValues, ShortNumberText) {
  // Output has at most three decimals with trailing zeros removed, so 2.5 stays "2.5" and 0.1234
  // becomes "0.123". A negative that rounds to zero must lose its sign: -0.0004 gives "0", not
  // "-0".
  const struct {
    double value;
    std::string_view text;
  } cases[] = {{2.5, "2.5"},         {3, "3"},       {0.1234, "0.123"}, {1234.5678, "1234.568"},
               {0.0004, "0"},        {-0.0004, "0"}, {-1.25, "-1.25"},  {10, "10"},
               {100.0005, "100.001"}};
  for (const auto& c : cases)
    EXPECT_EQ(short_number_text(c.value), c.text) << c.value;
}

TEST(TypedValues, FontSizesToTheHalfPoint) {
  // Sizes from 1 to 400 are accepted and rounded to the nearest half: 12.3 doubled is 24.6, which
  // rounds to 25 and gives 12.5. The tie at 10.75 goes up to 11. The range applies before
  // rounding, since 400.1 is refused although it would round to 400.
  const struct {
    std::string_view text;
    std::optional<float> size;
  } cases[] = {{"1", 1.0F},           {"400", 400.0F},       {"0,5", std::nullopt},
               {"0.5", std::nullopt}, {"401", std::nullopt}, {"400.1", std::nullopt},
               {"12,3", 12.5F},       {"12.2", 12.0F},       {"10.75", 11.0F},
               {" 14 ", 14.0F},       {"big", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(typed_font_size(c.text), c.size) << c.text;
}

TEST(TypedValues, LineWeightsToTheQuarterPoint) {
  // Zero is a valid weight here, unlike a font size. Rounding is to quarters: 1.13 times 4 is
  // 4.52, which rounds to 5 and gives 1.25. As with sizes, limits are checked on the typed value,
  // so 20.01 is refused.
  const struct {
    std::string_view text;
    std::optional<float> weight;
  } cases[] = {{"0", 0.0F},   {"1.13", 1.25F},        {"1.1", 1.0F},          {"20", 20.0F},
               {"2,6", 2.5F}, {"-0.1", std::nullopt}, {"20.01", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(typed_weight(c.text), c.weight) << c.text;
}

TEST(TypedValues, TitlesAndTypedTextsAreTrimmed) {
  EXPECT_EQ(text_field_command(EditTarget{EditTarget::AxisTitle{AxisKind::value}}, "  Sales "),
            (ChartCommand{ChartCommand::AxisTitle{"Sales"}}));
  // Blank text still produces a command with an empty title, whereas a blank numeric field
  // produces none.
  EXPECT_EQ(text_field_command(EditTarget{EditTarget::CentreTitle{}}, " \t"),
            (ChartCommand{ChartCommand::CentreTitle{""}}));
  const TextAt at{TextAt::Label{2, 3}};
  // Only the outer spaces go; markup-like characters stay as literal text.
  EXPECT_EQ(text_field_command(EditTarget{EditTarget::TypedText{at}}, " <b>x</b> "),
            (ChartCommand{ChartCommand::TypeText{at, "<b>x</b>", ""}}));
}

TEST(TypedValues, RuleValueTakesTheMultiplier) {
  const EditTarget rule{EditTarget::RuleValue{2, true, Paint{6, 1}, 1000}};
  Format format;
  // The typed 1.5 is multiplied by the target's 1000 to store 1500, while the target's flag and
  // paint are carried over unchanged.
  format.rule = Rule{true, 1500, Paint{6, 1}};
  EXPECT_EQ(text_field_command(rule, "1,5"),
            (ChartCommand{ChartCommand::Format{Element{Element::Series{2}}, format}}));
  EXPECT_FALSE(text_field_command(rule, "x"));
  // A number that reads but overflows once multiplied cannot be stored.
  EXPECT_FALSE(text_field_command(rule, "1e306"));
}

TEST(TypedValues, NumberSamples) {
  // The digit 1 stands for the number, and the zeros after its point give the decimals, capped at
  // three. Text around it becomes prefix and suffix. Brackets count only as a pair, so "(1" keeps
  // "(" as a prefix, and a point with no zeros after it falls into the suffix.
  const struct {
    std::string_view text;
    Signs signs;
    std::uint8_t decimals;
  } cases[] = {
      {"$1.00", {false, Negatives::minus, "$", ""}, 2},
      {"+1.0%", {true, Negatives::minus, "", "%"}, 1},
      {"+1%", {true, Negatives::minus, "", "%"}, 0},
      {"(1.0)", {false, Negatives::brackets, "", ""}, 1},
      {"(1)", {false, Negatives::brackets, "", ""}, 0},
      {"(1", {false, Negatives::minus, "(", ""}, 0},
      {"\xE2\x80\x93"
       "1",
       {false, Negatives::en_dash, "", ""},
       0},
      {"\xE2\x88\x92"
       "1.0 m",
       {false, Negatives::en_dash, "", " m"},
       1},
      {"-1", {false, Negatives::minus, "", ""}, 0},
      {"1", {false, Negatives::minus, "", ""}, 0},
      {"1.0000", {false, Negatives::minus, "", ""}, 3},
      {"1.", {false, Negatives::minus, "", "."}, 0},
      {"EUR +(1.00) bn", {true, Negatives::brackets, "EUR ", " bn"}, 2},
  };
  for (const auto& c : cases) {
    const auto read = parse_number_sample(c.text);
    // ASSERT leaves the test here on failure, before the empty optional would be dereferenced
    // below.
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->signs, c.signs) << c.text;
    EXPECT_EQ(read->decimals, c.decimals) << c.text;
  }
  // A sample built on any digit other than 1 is refused, both by the parser and through the
  // command path.
  EXPECT_FALSE(parse_number_sample("$2.00"));
  EXPECT_FALSE(text_field_command(EditTarget{EditTarget::NumberSample{}}, "(2)"));
}

TEST(TypedValues, NumberSampleCommandsByScope) {
  using Scope = EditTarget::NumberSample::Scope;
  Format signs_only;
  signs_only.signs = Signs{false, Negatives::minus, "$", ""};
  // Decimals carries no element, so the same command is expected for every scope; only the signs
  // command varies.
  const ChartCommand decimals{ChartCommand::Decimals{2}};
  const struct {
    Scope scope;
    ChartCommand first;
  } cases[] = {
      {Scope::chart, ChartCommand{ChartCommand::ChartSigns{*signs_only.signs}}},
      {Scope::labels, ChartCommand{ChartCommand::Format{Element{Element::Labels{3}}, signs_only}}},
      {Scope::totals, ChartCommand{ChartCommand::Format{
                          Element{Element::Annotation{AnnotationKind::totals}}, signs_only}}},
  };
  for (const auto& c : cases) {
    const auto command =
        text_field_command(EditTarget{EditTarget::NumberSample{c.scope, 3}}, "$1.00");
    ASSERT_TRUE(command);
    // Each compares its list in order, so signs must come before decimals. The index 3 passed to
    // the target shows up only in the labels case.
    EXPECT_EQ(*command, (ChartCommand{ChartCommand::Each{{c.first, decimals}}}));
  }
}

TEST(TypedValues, SignSamples) {
  const struct {
    Signs signs;
    std::uint8_t decimals;
    std::string_view text;
  } cases[] = {
      {{false, Negatives::minus, "", ""}, 0, "1"},
      {{true, Negatives::minus, "", ""}, 2, "+1.00"},
      {{false, Negatives::brackets, "$", " m"}, 1, "$(1.0) m"},
      {{false, Negatives::en_dash, "", ""},
       3,
       "\xE2\x80\x93"
       "1.000"},
      {{true, Negatives::brackets, "", ""}, 0, "+(1)"},
      {{true, Negatives::minus, "", "%"}, 0, "+1%"},
  };
  for (const auto& c : cases) {
    // The plus goes outside the brackets and the prefix before both, the same layout the parser
    // accepts.
    const std::string text = signs_sample_text(c.signs, c.decimals);
    EXPECT_EQ(text, c.text);
    // What a sample shows reads back as the same setting.
    const auto read = parse_number_sample(text);
    ASSERT_TRUE(read);
    // Only the signs are compared on the way back, not the decimals.
    EXPECT_EQ(read->signs, c.signs) << text;
  }
  // Writing has no three-decimal cap: "1", the point and 255 zeros make 257 characters.
  EXPECT_EQ(signs_sample_text({}, 255).size(), 257U);
}

TEST(TypedValues, SteppersKeepOneStep) {
  // Results land on multiples of the step and never drop below one step: 1.3 up by 0.25 gives 1.5,
  // while -5 down by 1 gives 1. Unreadable text steps up to a single step, and a zero step leaves
  // 7 unchanged.
  const struct {
    std::string_view text;
    double step;
    bool up;
    std::string_view result;
  } cases[] = {
      {"12", 1, true, "13"},      {"12", 1, false, "11"},  {"1", 1, false, "1"},
      {"0", 0.25, false, "0.25"}, {"x", 0.5, true, "0.5"}, {"1.3", 0.25, true, "1.5"},
      {"-5", 1, false, "1"},      {"10.4", 2, true, "12"}, {"7", 0, true, "7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stepped_field_text(c.text, c.step, c.up), c.result) << c.text << " " << c.up;
  }
}

TEST(TypedValues, FieldKinds) {
  const EditField size = make_edit_field(font_target, "12", "pt", 1);
  EXPECT_TRUE(size.number_valid);
  EXPECT_EQ(size.kind, FieldKind::font_size);
  EXPECT_EQ(size.step, 1);
  // A text field ignores the step passed in: 1 is given, but 0 is stored and the field isn't
  // marked as a valid number.
  const EditField title = make_edit_field(EditTarget{EditTarget::CentreTitle{}}, "Total", "", 1);
  EXPECT_FALSE(title.number_valid);
  EXPECT_EQ(title.kind, FieldKind::centre_title);
  EXPECT_EQ(title.step, 0);
  EXPECT_EQ(field_kind_of(EditTarget{EditTarget::NumberSample{}}), FieldKind::number_sample);
  EXPECT_EQ(field_kind_of(weight_target), FieldKind::line_weight);
}

}  // namespace
}  // namespace chart
