/*
 * Pins the text form of chart commands in both directions. Exact strings fix the single-line and
 * multi-line forms and the texts of related records. Then one command of each variant is written
 * in both forms, read back and compared with the original. The last tests cover what the reader
 * accepts from hand-written text, the message and byte offset it gives when it refuses, and the
 * line that is logged for a running command.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "chart/command_text.h"
#include "chart/testing/fake_host.h"

namespace chart {
namespace {

using C = ChartCommand;

// The notation has the shape of Rust's Debug output: an optional is written as Some(...) or None,
// whole floating-point numbers keep ".0", and quotes, backslashes and control characters are
// escaped.
TEST(CommandText, ExactTexts) {
  struct Case {
    ChartCommand command;
    const char* text;
  };
  // Some texts differ from the C++ side. Replace writes the position before the annotation
  // although the struct takes it last, Ticks(None) is a value of the enum and not an unset
  // optional, and TypeText leaves out an empty covered text.
  const std::vector<Case> cases{
      {{C::Each{{C{C::Kind{ChartKind::pie}}, C{C::Labels{false}}}}},
       "Each([Kind(Pie), Labels(false)])"},
      {{C::Scale{std::nullopt}}, "Scale(None)"},
      {{C::Scale{NumberPair{0, 100}}}, "Scale(Some((0.0, 100.0)))"},
      {{C::AxisTitle{"Sales \"net\" \\ gross\n"}}, R"(AxisTitle("Sales \"net\" \\ gross\n"))"},
      {{C::MoveLabel{0, 3, std::nullopt, false}},
       "MoveLabel { series: 0, category: 3, offset: None, on: false }"},
      {{C::Order{2, true}}, "Order(2, true)"},
      {{C::Color{0, Paint{5, 2}}}, "Color(0, Paint { theme: 5, row: 2 })"},
      {{C::SecondAxis{1, true}}, "SecondAxis { series: 1, on: true }"},
      {{C::Annotate{Annotation{Annotation::Difference{0, 3, DifferenceMode::percent, 0}}}},
       "Annotate(Difference { from: 0, to: 3, mode: Percent, series: 0 })"},
      {{C::Replace{Annotation{Annotation::Gap{2}}, 1}}, "Replace(1, Gap { after: 2 })"},
      {{C::Adopt{}}, "Adopt"},
      {{C::Gap{-20}}, "Gap(-20)"},
      {{C::TickSpacing{0.25}}, "TickSpacing(Some(0.25))"},
      {{C::Ticks{TickMarks::none}}, "Ticks(None)"},
      {{C::Unset{Element{Element::Axis{AxisKind::value}}, FormatField::label_box}},
       "Unset(Axis { axis: Value }, LabelBox)"},
      {{C::Colors{{std::nullopt, Paint{6, 1}}}},
       "Colors([None, Some(Paint { theme: 6, row: 1 })])"},
      {{C::TypeText{TextAt{TextAt::Label{1, 2}}, "Peak", ""}},
       R"(TypeText { at: Label { series: 1, category: 2 }, text: "Peak" })"},
      {{C::MoveToOther{{3, 4}}}, "MoveToOther([3, 4])"},
      {{C::CentreTitle{"tab\there\x01"}}, R"(CentreTitle("tab\there\u{1}"))"},
  };
  for (const Case& one : cases) {
    EXPECT_EQ(command_log_text(one.command), one.text);
  }
}

TEST(CommandText, MultiLineForm) {
  EXPECT_EQ(
      command_log_text(C{C::MoveLabel{0, 3, std::array{0.5f, 1.0f}, true}}, TextForm::multi_line),
      "MoveLabel {\n"
      "    series: 0,\n"
      "    category: 3,\n"
      "    offset: Some(\n"
      "        (\n"
      "            0.5,\n"
      "            1.0,\n"
      "        ),\n"
      "    ),\n"
      "    on: true,\n"
      "}");
  // An empty list stays "[]" on one line, while the brackets around it still break and the
  // trailing comma is still written.
  EXPECT_EQ(command_log_text(C{C::MoveToOther{}}, TextForm::multi_line),
            "MoveToOther(\n    [],\n)");
}

TEST(CommandText, RecordsAndSelectionTargets) {
  EXPECT_EQ(float_log_text(1.0f), "1.0");
  // The value must be written with the shortest digits for a float. Widened to double first, 0.1f
  // would come out as 0.10000000149011612.
  EXPECT_EQ(float_log_text(0.1f), "0.1");
  // The sign of a negative zero is kept in the text; comparing the values after reading back would
  // not reveal its loss, since 0 equals -0.
  EXPECT_EQ(float_log_text(-0.0), "-0.0");
  EXPECT_EQ(float_log_text(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(hit_target_log_text(HitTarget{HitTarget::Point{1, 4}}), "Point(1, 4)");
  EXPECT_EQ(hit_target_log_text(HitTarget{HitTarget::Axis{AxisKind::category}}), "Axis(Category)");
  EXPECT_EQ(hit_target_log_text(HitTarget{HitTarget::Legend{}}), "Legend");
  EXPECT_EQ(element_log_text(Element{Element::Annotation{AnnotationKind::line}}),
            "Annotation(Line)");
  EXPECT_EQ(annotation_log_text(Annotation{Annotation::Totals{}}), "Totals");
  // Fields that are not set are still written, as None, so a new field in the record changes this
  // text.
  Format format;
  format.fill = Paint{5, 0};
  EXPECT_EQ(format_log_text(format),
            "Format { fill: Some(Paint { theme: 5, row: 0 }), line: None, font: None, label_box: "
            "None, fill_style: None, rule: None, turned: None, content: None, signs: None }");
}

// One command of every variant, each with fields away from their defaults.
std::vector<ChartCommand> every_variant() {
  Format format;
  format.fill = Paint{5, 1};
  format.line = Line{Paint{6, 0}, 0.75f, Dash::dot};
  // Quotes inside the name test the escaping within a nested record, and the unset fourth field
  // tests an optional between set ones.
  format.font = Font{"Aptos \"Narrow\"", 10.5f, true, std::nullopt, Paint{1, 0}};
  format.label_box = Paint{2, 3};
  format.fill_style = FillStyle::hatched;
  format.rule = Rule{true, -2.5, Paint{9, 4}};
  format.turned = false;
  format.content = LabelContent::value_and_share;
  format.signs = Signs{true, Negatives::en_dash, "$", " m"};
  Layout layout;
  layout.plot = Margins{1.5, 2, 3, 4.25};
  layout.keep_plot_width = true;
  Pie pie{270, 50, {0, 2}, "Total"};
  Scatter scatter;
  scatter.markers = {Marker::x, Marker::diamond};
  scatter.labels = {std::nullopt, LabelColumn::size};
  scatter.diameter = true;
  scatter.scale = 150;
  scatter.trends = {Trend{}, Trend{3}};
  scatter.x_axis = NumberPair{-1e300, 1e-7};
  DateAxis date{true, DateFormat::month_long_year, DateStep{3, DateUnit::months}};
  // Many values sit at the edge of their type, such as the largest 64-bit position and the largest
  // float. The smallest gap is written as a subtraction because 2147483648 doesn't fit an int
  // literal. The bounds in the two scale commands must keep the minimum below the maximum, or the
  // reader refuses them, and a NaN would never compare equal after reading.
  return {
      {C::Kind{ChartKind::bar_stacked100}},
      {C::Color{7, Paint{-3, 200}}},
      {C::Labels{true}},
      {C::Decimals{255}},
      {C::Magnitude{Magnitude::billions}},
      {C::Gap{-2147483647 - 1}},
      {C::Legend{LegendPlace::beside}},
      {C::CategoryOrder{CategorySort::smallest}},
      {C::Adopt{}},
      {C::Annotate{Annotation{Annotation::Connector{1, 2, Corner::left, 3, 4, Corner::right}}}},
      {C::RemoveAnnotation{18446744073709551615u}},
      {C::Replace{Annotation{Annotation::Partition{{0.5, -1}, {2, 3e10}, Shade::left}}, 2}},
      {C::Scale{NumberPair{-0.0, 0.1}}},
      {C::MoveLabel{2, 5, std::array{-0.125f, 3.4028235e38f}, true}},
      {C::Separator{false}},
      {C::ValueAxis{true}},
      {C::AxisRight{true}},
      {C::Ticks{TickMarks::inside}},
      {C::AxisTitle{"Umsatz \u20ac \"netto\"\t\\"}},
      {C::SecondAxis{9, false}},
      {C::SecondScale{NumberPair{1, 1e21}}},
      {C::Break{chart::Break{100, 900, 0.2}}},
      {C::TickSpacing{std::nullopt}},
      {C::Upright{true}},
      {C::CategoryBreak{4, true}},
      {C::DateAxis{date}},
      {C::Swap{}},
      {C::Order{0, false}},
      {C::Format{Element{Element::Point{1, 2}}, format}},
      {C::ClearFormat{Element{Element::LeaderLines{}}}},
      {C::Unset{Element{Element::Labels{3}}, FormatField::signs}},
      {C::Colors{{Paint{5, 0}, std::nullopt}}},
      {C::Each{{C{C::Gap{5}}, C{C::Each{{C{C::Swap{}}}}},
                C{C::Annotate{Annotation{Annotation::Value{1.5, 2}}}}}}},
      {C::Resize{layout, FrameBox{10, 20.5f, 300, 200}}},
      {C::Layout{layout}},
      {C::Pie{pie}},
      {C::Scatter{scatter}},
      {C::Hole{75}},
      {C::CentreTitle{"\xe2\x80\x94 line\nbreak"}},
      {C::ChartSigns{Signs{false, Negatives::brackets, "", "%"}}},
      {C::TypeText{TextAt{TextAt::Annotation{1}}, "typed", "covered"}},
      {C::Other{4}},
      {C::MoveToOther{{1, 5}}},
  };
}

TEST(CommandText, EveryVariantReadsBack) {
  std::set<std::size_t> variants;
  for (const ChartCommand& command : every_variant()) {
    variants.insert(command.command.index());
    const std::string text = command_log_text(command);
    SCOPED_TRACE(text);
    const auto read = read_command_text(text);
    // Stops the test before the result is dereferenced below, and shows the reader's message for
    // the text in the trace.
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, command);
    // The reader isn't told which form it gets; line breaks, indentation and trailing commas must
    // be accepted by the same function.
    const auto from_multi_line = read_command_text(command_log_text(command, TextForm::multi_line));
    ASSERT_TRUE(from_multi_line) << from_multi_line.error().message;
    EXPECT_EQ(*from_multi_line, command);
  }
  // Fails when a variant is missing from the list above, so a new command can't be added without
  // testing that it reads back.
  EXPECT_EQ(variants.size(), chart_command_count);
}

TEST(CommandText, WrittenByHand) {
  // Blanks may be added or left out around brackets and commas, a comma may follow the last item,
  // and a final line break is ignored.
  const auto read = read_command_text("  Each( [ Gap(150) ,Kind(Pie), ] )\n");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (C{C::Each{{C{C::Gap{150}}, C{C::Kind{ChartKind::pie}}}}}));
}

TEST(CommandText, BadTextsAreRefusedWithWhere) {
  struct Case {
    const char* text;
    const char* message;
    std::size_t offset;
  };
  std::string deep;
  // Twenty levels of six bytes each. Sixteen fit in the first 96 bytes, and the seventeenth is
  // refused right after its name, at 96 + 4 = 100, which is the offset expected below.
  for (int i = 0; i < 20; ++i)
    deep += "Each([";
  // Offsets count bytes from 0 and point at the part that is wrong. In "Gap(1.5)" that is 4, the
  // start of the number; for reversed bounds it is the bracket that opens the pair; for a text
  // that ends early it is the length. Named fields must come in their fixed order, so a MoveLabel
  // that starts with its category is refused.
  const std::vector<Case> cases{
      {"", "expected a name or a number at the end of the text", 0},
      {"Round(3)", "unknown command \"Round\" at byte 0", 0},
      {"Gap", "expected \"(\" at the end of the text", 3},
      {"Gap(1.5)", "expected a whole number that fits its field at byte 4", 4},
      {"Gap(3000000000)", "expected a whole number that fits its field at byte 4", 4},
      {"Decimals(-1)", "expected a whole number that fits its field at byte 9", 9},
      {"Kind(Round)", "unknown chart kind \"Round\" at byte 5", 5},
      {"Labels(yes)", "expected true or false at byte 7", 7},
      {"Labels(true) Gap(1)", "text follows the command at byte 13", 13},
      {"AxisTitle(\"open", "the text ends inside a quoted text", 15},
      {"AxisTitle(\"\\q\")", "unknown escape in a quoted text at byte 12", 12},
      {"MoveLabel { category: 3, series: 0, offset: None, on: false }",
       "expected series at byte 12", 12},
      {"Scale(Some((1.0)))", "expected \",\" at byte 15", 15},
      {"Scale(Some((100.0, 0.0)))", "expected a minimum below the maximum at byte 11", 11},
      {"Scale(Some((5.0, 5.0)))", "expected a minimum below the maximum at byte 11", 11},
      {"SecondScale(Some((2.0, -1.0)))", "expected a minimum below the maximum at byte 17", 17},
      {deep.c_str(), "commands nested too deeply", 100},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.text);
    const auto read = read_command_text(one.text);
    // Leaves the whole test at the first text that is wrongly accepted, since there would be no
    // error to read below.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, one.message);
    EXPECT_EQ(read.error().offset, one.offset);
  }
}

TEST(CommandText, RunningCommandIsLogged) {
  testing::FakeHost host;
  log_chart_command(host, 7, C{C::Gap{150}});
  // Compares the whole log, so the command must produce exactly one line, in the single-line form
  // and with the chart's number.
  EXPECT_EQ(host.log, (std::vector<std::string>{"chart: command on chart 7: Gap(150)"}));
}

}  // namespace
}  // namespace chart
