// Helpers shared by the chart model tests: read-then-write outcomes for tables of texts, and
// records with every field set.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "chart/model.h"
#include "chart/model_json.h"

namespace chart::testing {

// An input text and what comes of it: the canonical text written back, or the reader's error.
struct Case {
  // Both members are views and own no characters, so a case must be built from literals or from
  // text that outlives the table.
  std::string_view input;
  std::string_view expected;
};

// Reads one value with `parse` (the whole text must be that value) and writes it back with
// `write`; gives the written text, or the reader's error text with its position.
template <class Parse, class Write>
std::string outcome(std::string_view text, Parse parse, Write write) {
  json::Reader reader(text, model_read_options());
  auto value = parse(reader);
  if (!value) return value.error().text();
  // A good value followed by more text still counts as a failure: finish() supplies the error and
  // the parsed value is dropped unwritten.
  if (auto end = reader.finish(); !end) return end.error().text();
  std::string out;
  write(out, *value);
  return out;
}

// write_tag hands back its text directly, so an error text here can come only from parse_tag.
inline std::string tag_outcome(std::string_view text) {
  auto tag = parse_tag(text);
  return tag ? write_tag(*tag) : tag.error().text();
}

inline std::string part_outcome(std::string_view text) {
  auto part = parse_part_tag(text);
  if (!part) return part.error().text();
  // Writing can fail as well as reading. Both errors come back as plain text, so the result alone
  // does not say which step refused.
  auto written = write_part_tag(*part);
  return written ? *written : written.error().text();
}

// Feeds both populated_tag and populated_part_tag, so a value changed here changes both records.
inline Format populated_format() {
  Format format;
  format.fill = Paint{5, 2};
  format.line = Line{Paint{1, 0}, 1.5f, Dash::dot};
  // The quotes inside the name must be escaped in JSON text. The paint is the fill's pair
  // reversed, 2 and 5 against 5 and 2, so mixing up the two shows in a comparison.
  format.font = Font{"Segoe UI \"Light\"", 10.5f, true, false, Paint{2, 5}};
  format.label_box = Paint{-3, 255};
  format.fill_style = FillStyle::hatched;
  format.rule = Rule{false, -0.25, Paint{10, 1}};
  format.turned = false;
  format.content = LabelContent::value_and_share;
  // The last text ends in a line break, a control character that a JSON string can carry only as
  // an escape.
  format.signs = Signs{true, Negatives::brackets, "$", " m\n"};
  return format;
}

// A stored chart record with every field of every record away from its default.
inline Tag populated_tag() {
  using A = Annotation;
  Tag tag;
  tag.v = 7;
  tag.kind = ChartKind::bubble;
  tag.data = "0123456789abcdef";
  Style& s = tag.style;
  // The empty entry holds a position: dropping it would move the two paints from positions 1 and 2
  // to 0 and 1.
  s.colors = {std::nullopt, Paint{5, 2}, Paint{10, 0}};
  s.labels = false;
  s.decimals = 2;
  s.decimals_chosen = true;
  s.magnitude = Magnitude::millions;
  s.gap = -20;
  s.legend = LegendPlace::beside;
  // Order matters here, because a typed text below refers to an annotation by its position. The
  // 1e21 is beyond the range of a 64-bit integer, so it cannot pass through one on its way to
  // text.
  s.annotations = {
      {A::Totals{}},
      {A::Cagr{0, 4, 2}},
      {A::Difference{1, 3, DifferenceMode::percent_back, 1}},
      {A::Level{4, 1}},
      {A::Value{12.5, 3}},
      {A::Average{2}},
      {A::LevelDifference{0, 2, 1, 3, DifferenceMode::percent}},
      {A::SeriesConnector{1}},
      {A::Connector{0, 1, Corner::right, 1, 2, Corner::left}},
      {A::SeriesCagr{1, 5}},
      {A::Hundred{}},
      {A::Break{}},
      {A::Gap{3}},
      {A::Partition{{0.5, 0.0}, {2.5, 100.0}, Shade::left}},
      {A::SizeLegend{1e21}},
      {A::Names{}},
  };
  s.axis = NumberPair{-5.0, 0.1};
  // 0.05f and 0.1f have no exact binary form. Widened to double, 0.1f is about 0.10000000149, so
  // its digits depend on the precision it is written with.
  s.moved = {MovedLabel{0, 3, {0.05f, -0.125f}, 42.0, false},
             MovedLabel{1, 0, {0.0f, 0.1f}, -3.5, true}};
  s.separator = false;
  s.value_axis = true;
  s.axes = Axes{true,
                TickMarks::inside,
                "Revenue \xe2\x82\xac",
                {1},
                NumberPair{0.0, 50.0},
                Break{100.0, 900.0, 0.2},
                25.0,
                CategorySort::largest,
                {0, 2},
                true,
                {3},
                DateAxis{true, DateFormat::month_year, DateStep{3, DateUnit::months}}};
  // One element carries the full format, some a single field and others none, so the list covers
  // entries whose format is empty but whose element must still be kept.
  s.formats = {{Element{Element::Chart{}}, Format{}},
               {Element{Element::Series{0}}, populated_format()},
               {Element{Element::Point{1, 2}}, Format{.turned = true}},
               {Element{Element::Labels{7}}, Format{.content = LabelContent::category}},
               {Element{Element::Axis{AxisKind::value}}, Format{.fill_style = FillStyle::solid}},
               {Element{Element::Gridlines{}}, Format{.line = Line{}}},
               {Element{Element::Connectors{}}, Format{.font = Font{}}},
               {Element{Element::Trendline{}}, Format{}},
               {Element{Element::LeaderLines{}}, Format{}},
               {Element{Element::Annotation{AnnotationKind::connector}}, Format{}}};
  s.layout = Layout{Margins{36.0, 12.5, 18.0, 30.0}, true};
  s.pie = Pie{90, 60, {0, 2}, "Total"};
  s.scatter = Scatter{{Marker::circle, Marker::dash},
                      {LabelColumn::size, std::nullopt},
                      true,
                      150,
                      {Trend{}, Trend{2}},
                      NumberPair{0.0, 10.0}};
  s.other = 3;
  // Annotation{1} counts from zero and means the Cagr entry above. The last text holds a quote and
  // a backslash, which both need escapes in JSON.
  s.typed = {TypedText{TextAt{TextAt::Label{0, 2}}, "typed", "generated"},
             TypedText{TextAt{TextAt::Annotation{1}}, "", "a\"b\\c"}};
  tag.totals = {{0, 1}, {2, 1}};
  tag.cut = Squeeze{10.0, 20.0, 5.0};
  tag.names = {"Jan 2024", "Feb 2024"};
  tag.scale = NumberPair{0.0, 100.0};
  return tag;
}

inline PartTag populated_part_tag() {
  return PartTag{Annotation{Annotation::Connector{0, 1, Corner::right, 1, 2, Corner::left}}, 4,
                 "gapb", populated_format()};
}

}  // namespace chart::testing
