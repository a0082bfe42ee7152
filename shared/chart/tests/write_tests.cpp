// Writing the stored chart model: exact texts, key order, number forms and omissions.
#include <gtest/gtest.h>

#include <limits>

#include "support.h"

namespace chart {
namespace {

// Turns a writer that appends to a string into one that returns its text, so each table row can be
// compared in a single expression. The output starts empty, so nothing but the writer's own text
// is compared.
template <class Record, class Write>
std::string written(const Record& record, Write write) {
  std::string out;
  write(out, record);
  return out;
}

TEST(TagWrite, default_style_tag_is_the_canonical_text) {
  Tag tag;
  tag.data = "0123456789abcdef";
  // The whole text is compared, so an added space or a moved key fails the test. Four style keys
  // are written even at their defaults; the other style fields leave no trace.
  EXPECT_EQ(write_tag(tag),
            R"({"v":1,"kind":"clustered","data":"0123456789abcdef",)"
            R"("style":{"labels":true,"decimals":0,"magnitude":"one","separator":true}})");
}

// This pins the key order across the whole model, so moving a key in any writer shows up here.
// Real numbers keep a fraction, as in 0.0 and 42.0, while counts and indices are bare integers. An
// element's empty format still appears as {}, because each entry is a pair and needs its second
// half.
TEST(TagWrite, populated_tag_keeps_declaration_order_and_number_forms) {
  // The euro sign stands in an ordinary literal between the raw ones, because a raw literal would
  // keep the backslashes as text instead of producing the three UTF-8 bytes.
  EXPECT_EQ(
      write_tag(testing::populated_tag()),
      R"({"v":7,"kind":"bubble","data":"0123456789abcdef","style":{)"
      R"("colors":[null,{"theme":5,"row":2},{"theme":10,"row":0}],"labels":false,"decimals":2,)"
      R"("decimals_chosen":true,"magnitude":"millions","gap":-20,"legend":"beside",)"
      R"("annotations":[{"type":"totals"},{"type":"cagr","from":0,"to":4,"series":2},)"
      R"({"type":"difference","from":1,"to":3,"mode":"percent_back","series":1},)"
      R"({"type":"level","at":4,"series":1},{"type":"value","value":12.5,"series":3},)"
      R"({"type":"average","series":2},)"
      R"({"type":"level_difference","from":0,"to":2,"from_series":1,"to_series":3,"mode":"percent"},)"
      R"({"type":"series_connector","series":1},)"
      R"({"type":"connector","from":0,"from_series":1,"from_corner":"right","to":1,"to_series":2,"to_corner":"left"},)"
      R"({"type":"series_cagr","from":1,"to":5},{"type":"hundred"},{"type":"break"},)"
      R"({"type":"gap","after":3},)"
      R"({"type":"partition","from":[0.5,0.0],"to":[2.5,100.0],"shade":"left"},)"
      R"({"type":"size_legend","value":1e21},{"type":"names"}],)"
      R"("axis":[-5.0,0.1],"moved":[{"series":0,"category":3,"offset":[0.05,-0.125],"value":42.0},)"
      R"({"series":1,"category":0,"offset":[0.0,0.1],"value":-3.5,"on":true}],)"
      R"("separator":false,"value_axis":true,)"
      R"("axes":{"right":true,"ticks":"inside","title":"Revenue )"
      "\xe2\x82\xac"
      R"(","second":[1],"second_scale":[0.0,50.0],)"
      R"("cut":{"from":100.0,"to":900.0,"share":0.2},"spacing":25.0,"order":"largest",)"
      R"("rows":[0,2],"upright":true,"gaps":[3],)"
      R"("date":{"off":true,"format":"month_year","every":[3,"months"]}},)"
      R"("formats":[[{"e":"chart"},{}],[{"e":"series","series":0},{"fill":{"theme":5,"row":2},)"
      R"("line":{"paint":{"theme":1,"row":0},"weight":1.5,"dash":"dot"},)"
      R"("font":{"family":"Segoe UI \"Light\"","size":10.5,"bold":true,"italic":false,"color":{"theme":2,"row":5}},)"
      R"("label_box":{"theme":-3,"row":255},"fill_style":"hatched",)"
      R"("rule":{"over":false,"value":-0.25,"paint":{"theme":10,"row":1}},"turned":false,)"
      R"("content":"value_and_share","signs":{"plus":true,"negatives":"brackets","prefix":"$","suffix":" m\n"}}],)"
      R"([{"e":"point","series":1,"category":2},{"turned":true}],)"
      R"([{"e":"labels","series":7},{"content":"category"}],)"
      R"([{"e":"axis","axis":"value"},{"fill_style":"solid"}],)"
      R"([{"e":"gridlines"},{"line":{}}],[{"e":"connectors"},{"font":{}}],)"
      R"([{"e":"trendline"},{}],[{"e":"leader_lines"},{}],)"
      R"([{"e":"annotation","kind":"connector"},{}]],)"
      R"("layout":{"plot":{"left":36.0,"top":12.5,"right":18.0,"bottom":30.0},"keep_plot_width":true},)"
      R"("pie":{"angle":90,"hole":60,"out":[0,2],"title":"Total"},)"
      R"("scatter":{"markers":["circle","dash"],"labels":["size",null],"diameter":true,"scale":150,)"
      R"("trends":["all",{"group":2}],"x_axis":[0.0,10.0]},"other":3,)"
      R"("typed":[{"at":{"label":{"series":0,"category":2}},"text":"typed","over":"generated"},)"
      R"({"at":{"annotation":1},"text":"","over":"a\"b\\c"}]},)"
      R"("totals":[[0,1],[2,1]],"cut":{"from":10.0,"to":20.0,"room":5.0},)"
      R"("names":["Jan 2024","Feb 2024"],"scale":[0.0,100.0]})");
}

TEST(TagWrite, strings_and_numbers_use_the_stored_forms) {
  Tag tag;
  tag.data = "line\nquote\" \xc3\xa9 \x01 tab\t back\\";
  // A whole number must keep its .0 so that it still reads as a real number, and a very large one
  // uses an exponent without a plus sign.
  tag.scale = NumberPair{3.0, 1e21};
  // The sign of negative zero has to survive writing.
  tag.style.axis = NumberPair{0.1, -0.0};
  // The offset holds floats and the value a double, so both forms of 0.1 meet in one record.
  // Widened to a double, 0.1f would print as 0.10000000149011612.
  tag.style.moved = {MovedLabel{0, 0, {0.1f, 3.0f}, 0.1, false}};
  const std::string text = write_tag(tag);
  // The search covers just the field in question, so other keys do not matter here; the full text
  // is streamed into the failure message to show what was written instead.
  EXPECT_NE(text.find(R"("data":"line\nquote\" )"
                      "\xc3\xa9"
                      R"( \u0001 tab\t back\\")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("scale":[3.0,1e21])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("axis":[0.1,-0.0])"), std::string::npos) << text;
  // 32-bit floats in their own shortest form, not the digits of the 64-bit widening.
  EXPECT_NE(text.find(R"("offset":[0.1,3.0],"value":0.1)"), std::string::npos) << text;
}

TEST(StyleWrite, fields_at_their_defaults_are_left_out) {
  // The brace is left open so that each row can add its extra keys and close the object. Rows that
  // need a key before or between these four must spell out the whole text.
  const std::string head = R"({"labels":true,"decimals":0,"magnitude":"one","separator":true)";
  // The expected text is an owning string because rows build it at run time from the shared head.
  // A string_view would be left pointing at a destroyed temporary.
  struct Row {
    Style style;
    std::string expected;
  };
  Style hole_only;
  // Only the hole is written: the zero angle, the empty list and the empty title are left out of
  // the pie object.
  hole_only.pie = Pie{0, 50, {}, ""};
  Style hidden_legend;
  hidden_legend.legend = LegendPlace::hidden;
  // The unset first colour is written as null, not skipped, so that the second colour keeps its
  // position.
  hidden_legend.colors = {std::nullopt, Paint{5, 2}};
  Style upright;
  // One changed field brings in the axes object, and the tick setting then appears with it even at
  // its default.
  upright.axes.upright = true;
  Style sheet_order;
  sheet_order.axes.order = CategorySort::sheet;
  // A date axis that is present but holds only defaults counts as nothing to write, so the whole
  // axes object disappears.
  sheet_order.axes.date = DateAxis{};
  Style keep_width;
  keep_width.layout.keep_plot_width = true;
  Style no_labels;
  // Two empty label columns are not the default, so they must be written out. The default pair, as
  // set further down, has the label column first and then nothing.
  no_labels.scatter.labels = {std::nullopt, std::nullopt};
  Style one_chart_format;
  // The list is judged by whether it has entries, not by what they hold, so an element with an
  // empty format is kept.
  one_chart_format.formats = {{Element{Element::Chart{}}, Format{}}};
  Style default_scatter;
  default_scatter.scatter.scale = 0;
  default_scatter.scatter.labels = {LabelColumn::label, std::nullopt};

  const Row rows[] = {
      {Style{}, head + "}"},
      {sheet_order, head + "}"},
      {default_scatter, head + "}"},
      {hole_only, head + R"(,"pie":{"hole":50}})"},
      {hidden_legend, R"({"colors":[null,{"theme":5,"row":2}],"labels":true,"decimals":0,)"
                      R"("magnitude":"one","legend":"hidden","separator":true})"},
      {upright, head + R"(,"axes":{"ticks":"outside","upright":true}})"},
      {keep_width, head + R"(,"layout":{"keep_plot_width":true}})"},
      {no_labels, head + R"(,"scatter":{"labels":[null,null]}})"},
      {one_chart_format, head + R"(,"formats":[[{"e":"chart"},{}]]})"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(written(row.style, write_style), row.expected);
}

TEST(FormatWrite, set_fields_only_with_signs_and_rule_rules) {
  struct Row {
    Format format;
    std::string_view expected;
  };
  // A field is written when it is set, whatever its value: false and an empty font family both
  // appear. A line with nothing set still gives an empty object. Signs always bring their
  // negatives style, and a rule writes all three of its parts, zero included.
  const Row rows[] = {
      {Format{}, "{}"},
      {Format{.turned = false}, R"({"turned":false})"},
      {Format{.line = Line{}}, R"({"line":{}})"},
      {Format{.line = Line{.dash = Dash::solid}}, R"({"line":{"dash":"solid"}})"},
      {Format{.font = Font{.family = ""}}, R"({"font":{"family":""}})"},
      {Format{.signs = Signs{}}, R"({"signs":{"negatives":"minus"}})"},
      {Format{.rule = Rule{false, 0, Paint{5, 0}}},
       R"({"rule":{"over":false,"value":0.0,"paint":{"theme":5,"row":0}}})"},
      {Format{.fill = Paint{5, 0},
              .line = Line{.weight = 1.5f, .dash = Dash::dot},
              .font = Font{.bold = true},
              .content = LabelContent::value_and_share,
              .signs = Signs{.negatives = Negatives::brackets}},
       R"({"fill":{"theme":5,"row":0},"line":{"weight":1.5,"dash":"dot"},"font":{"bold":true},)"
       R"("content":"value_and_share","signs":{"negatives":"brackets"}})"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(written(row.format, write_format), row.expected);
}

TEST(AnnotationWrite, type_first_and_defaults_left_out) {
  using A = Annotation;
  struct Row {
    Annotation annotation;
    std::string_view expected;
  };
  // Positions such as from and to are written even at 0, while series 0, the absolute mode and no
  // shading are left out. In the level difference only to_series appears, since from_series is 0.
  // A connector always names both corners, even when both are in the middle.
  const Row rows[] = {
      {{A::Totals{}}, R"({"type":"totals"})"},
      {{A::Cagr{0, 4, 0}}, R"({"type":"cagr","from":0,"to":4})"},
      {{A::Cagr{0, 4, 2}}, R"({"type":"cagr","from":0,"to":4,"series":2})"},
      {{A::Difference{1, 3, DifferenceMode::percent, 0}},
       R"({"type":"difference","from":1,"to":3,"mode":"percent"})"},
      {{A::Difference{1, 3, DifferenceMode::absolute, 0}},
       R"({"type":"difference","from":1,"to":3})"},
      {{A::LevelDifference{0, 2, 0, 1, DifferenceMode::absolute}},
       R"({"type":"level_difference","from":0,"to":2,"to_series":1})"},
      {{A::Connector{0, 0, Corner::right, 1, 0, Corner::left}},
       R"({"type":"connector","from":0,"from_corner":"right","to":1,"to_corner":"left"})"},
      {{A::Connector{0, 0, Corner::middle, 1, 0, Corner::middle}},
       R"({"type":"connector","from":0,"from_corner":"middle","to":1,"to_corner":"middle"})"},
      {{A::Gap{3}}, R"({"type":"gap","after":3})"},
      {{A::Partition{{0.5, 0.0}, {2.5, 100.0}, Shade::left}},
       R"({"type":"partition","from":[0.5,0.0],"to":[2.5,100.0],"shade":"left"})"},
      {{A::Partition{{0, 0}, {1, 1}, Shade::none}},
       R"({"type":"partition","from":[0.0,0.0],"to":[1.0,1.0]})"},
      {{A::Value{12.5, 0}}, R"({"type":"value","value":12.5})"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(written(row.annotation, write_annotation), row.expected);
}

TEST(ElementWrite, every_kind_by_its_table) {
  struct Row {
    Element element;
    std::string_view expected;
  };
  // The point's category is the largest 64-bit unsigned value. Passing it through a signed integer
  // would print -1, and passing it through a double would lose its last digits.
  const Row rows[] = {
      {{Element::Chart{}}, R"({"e":"chart"})"},
      {{Element::Series{3}}, R"({"e":"series","series":3})"},
      {{Element::Point{1, 18446744073709551615u}},
       R"({"e":"point","series":1,"category":18446744073709551615})"},
      {{Element::Labels{2}}, R"({"e":"labels","series":2})"},
      {{Element::Axis{AxisKind::category}}, R"({"e":"axis","axis":"category"})"},
      {{Element::Gridlines{}}, R"({"e":"gridlines"})"},
      {{Element::Connectors{}}, R"({"e":"connectors"})"},
      {{Element::Trendline{}}, R"({"e":"trendline"})"},
      {{Element::LeaderLines{}}, R"({"e":"leader_lines"})"},
      {{Element::Annotation{AnnotationKind::names}}, R"({"e":"annotation","kind":"names"})"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(written(row.element, write_element), row.expected);
}

TEST(PartTagWrite, format_only_when_it_differs_from_the_empty_format) {
  // An empty format leaves out the "f" key altogether, so the tag ends after the part name.
  PartTag cagr{Annotation{Annotation::Cagr{0, 4, 0}}, 2, "label", Format{}};
  EXPECT_EQ(*write_part_tag(cagr), R"({"a":{"type":"cagr","from":0,"to":4},"n":2,"p":"label"})");
  // The part number is written even when it is 0, unlike the optional series index inside an
  // annotation.
  PartTag gap{Annotation{Annotation::Gap{1}}, 0, "gapa", Format{.fill = Paint{5, 0}}};
  EXPECT_EQ(*write_part_tag(gap),
            R"({"a":{"type":"gap","after":1},"n":0,"p":"gapa","f":{"fill":{"theme":5,"row":0}}})");
  // Setting just the prefix makes the format differ from the empty one, and the negatives style is
  // then written beside it at its default.
  PartTag prefix{Annotation{Annotation::Hundred{}}, 1, "label",
                 Format{.signs = Signs{.prefix = "+"}}};
  EXPECT_EQ(
      *write_part_tag(prefix),
      R"({"a":{"type":"hundred"},"n":1,"p":"label","f":{"signs":{"negatives":"minus","prefix":"+"}}})");
}

TEST(EnumNames, kinds_magnitudes_and_legend_places_convert_both_ways) {
  // The names stand in enum order, because the loop turns each index directly into a kind.
  // Inserting or reordering a kind requires the same change here.
  constexpr std::string_view kinds[] = {
      "clustered", "stacked",   "stacked100", "bar_clustered", "bar_stacked", "bar_stacked100",
      "line",      "waterfall", "area",       "area100",       "pie",         "doughnut",
      "scatter",   "bubble"};
  // A new kind without a name in this list stops the build, so the loop can neither skip a kind
  // nor read past the end.
  static_assert(std::size(kinds) == chart_kind_count);
  for (std::size_t i = 0; i < chart_kind_count; ++i) {
    auto kind = static_cast<ChartKind>(i);
    EXPECT_EQ(json_name(kind), kinds[i]);
    EXPECT_EQ(match_chart_kind(kinds[i]), kind);
  }
  // Matching is exact in case: "pie" is a kind, "Pie" is not. The same holds for magnitudes and
  // legend places below.
  EXPECT_EQ(match_chart_kind("Pie"), std::nullopt);
  EXPECT_EQ(json_name(Magnitude::billions), "billions");
  EXPECT_EQ(match_magnitude("percent"), Magnitude::percent);
  EXPECT_EQ(match_magnitude("Thousands"), std::nullopt);
  EXPECT_EQ(json_name(LegendPlace::beside), "beside");
  EXPECT_EQ(match_legend_place("hidden"), LegendPlace::hidden);
  EXPECT_EQ(match_legend_place("Top"), std::nullopt);
}

}  // namespace
}  // namespace chart
