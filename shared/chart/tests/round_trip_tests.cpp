// Written records read back equal, and no record the writers can produce is refused by the
// readers, numbers that are not finite included.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "support.h"

namespace chart::round_trip_tests {
namespace {

// Writes records to JSON text, parses the text and compares both the records and a second writing
// of them. The first tests use fixed records and pin the exact text, including the positional form
// that is read but not written. The NonFinite tests then set NaN and infinity in different places
// and check what is dropped with them. Since NaN never equals itself, those tests compare with an
// expected record or with text instead of the record they started from. The last test does the
// same for random records from RandomTags, whose finite() tells whether full equality can be asked
// for.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(RoundTrip, default_style_of_every_kind) {
  for (std::size_t i = 0; i < chart_kind_count; ++i) {
    Tag tag;
    // The cast relies on the kinds being numbered from 0 without gaps up to chart_kind_count.
    tag.kind = static_cast<ChartKind>(i);
    tag.data = "cbf29ce484222325";
    const std::string text = write_tag(tag);
    // Fixes the key order and the four style keys that are written even at their defaults.
    // Everything else in a default style must leave no trace in the text.
    EXPECT_EQ(text, R"({"v":1,"kind":")" + std::string(json_name(tag.kind)) +
                        R"(","data":"cbf29ce484222325","style":{"labels":true,"decimals":0,)"
                        R"("magnitude":"one","separator":true}})");
    auto read = parse_tag(text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, tag) << text;
  }
}

TEST(RoundTrip, populated_records_read_back_equal_and_write_the_same_text) {
  const Tag tag = testing::populated_tag();
  const std::string text = write_tag(tag);
  auto read = parse_tag(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, tag);
  // Comparing the text as well catches what record equality cannot see, such as 0.0 coming back as
  // -0.0.
  EXPECT_EQ(write_tag(*read), text);

  const PartTag part = testing::populated_part_tag();
  auto part_text = write_part_tag(part);
  ASSERT_TRUE(part_text);
  auto part_read = parse_part_tag(*part_text);
  ASSERT_TRUE(part_read) << part_read.error().text();
  EXPECT_EQ(*part_read, part);

  // Every annotation kind also travels alone as a part's annotation.
  for (const auto& annotation : tag.style.annotations) {
    // The annotation is written without the list it came from, so each kind must be readable
    // without its neighbours.
    auto alone = write_part_tag(PartTag{annotation, 9, "line", Format{}});
    ASSERT_TRUE(alone);
    auto back = parse_part_tag(*alone);
    ASSERT_TRUE(back) << *alone;
    EXPECT_EQ(back->annotation, annotation) << *alone;
  }
}

// Arrays may stand in for objects, with values in field order and null holding the place of an
// unset field. In the format of the point element six nulls put true on the seventh field, turned.
// Fields after the last one given may be left off, and both forms may be mixed, as in
// {"content":"category"}. Reordering the fields of a record therefore changes what positional text
// means.
TEST(RoundTrip, positional_forms_read_like_objects) {
  const std::string text = write_tag(testing::populated_tag());
  // The positional text of the same record, written by hand in field order.
  const std::string positional =
      R"([7,"bubble","0123456789abcdef",)"
      R"([[null,[5,2],[10,0]],false,2,true,"millions",-20,"beside",)"
      R"([["totals"],["cagr",0,4,2],["difference",1,3,"percent_back",1],["level",4,1],)"
      R"(["value",12.5,3],["average",2],["level_difference",0,2,1,3,"percent"],)"
      R"(["series_connector",1],["connector",0,1,"right",1,2,"left"],["series_cagr",1,5],)"
      R"(["hundred"],["break"],["gap",3],["partition",[0.5,0],[2.5,100],"left"],)"
      R"(["size_legend",1e21],["names"]],)"
      R"([-5,0.1],[[0,3,[0.05,-0.125],42],[1,0,[0,0.1],-3.5,true]],false,true,)"
      R"([true,"inside","Revenue )"
      "\xe2\x82\xac"
      R"(",[1],[0,50],[100,900,0.2],25,"largest",[0,2],true,[3],[true,"month_year",[3,"months"]]],)"
      R"([[["chart"],[]],[["series",0],[[5,2],[[1,0],1.5,"dot"],["Segoe UI \"Light\"",10.5,true,false,[2,5]],)"
      R"([-3,255],"hatched",[false,-0.25,[10,1]],false,"value_and_share",[true,"brackets","$"," m\n"]]],)"
      R"([["point",1,2],[null,null,null,null,null,null,true]],[["labels",7],{"content":"category"}],)"
      R"([["axis","value"],[null,null,null,null,"solid"]],[["gridlines"],[null,[]]],)"
      R"([["connectors"],[null,null,[]]],[["trendline"],{}],[["leader_lines"],{}],)"
      R"([["annotation","connector"],{}]],)"
      R"([[36,12.5,18,30],true],[90,60,[0,2],"Total"],)"
      R"([["circle","dash"],["size",null],true,150,["all",{"group":2}],[0,10]],3,)"
      R"([[{"label":[0,2]},"typed","generated"],[{"annotation":1},"","a\"b\\c"]]],)"
      R"([[0,1],[2,1]],[10,20,5],["Jan 2024","Feb 2024"],[0,100]])";
  auto read = parse_tag(positional);
  ASSERT_TRUE(read) << read.error().text();
  // Writing gives the object form again, so equal text shows that every positional value reached
  // its proper field.
  EXPECT_EQ(write_tag(*read), text);
}

// ---- numbers that are not finite ----

TEST(NonFinite, optional_numbers_are_left_out_and_read_as_not_set) {
  Format format;
  // The width is optional within a line, so only the width is dropped while the paint and dash
  // stay.
  format.line = Line{Paint{1, 0}, std::numeric_limits<float>::infinity(), Dash::dash};
  // The font was set but has nothing left to write. It stays as an empty object, so that it reads
  // back as a font with no choices and not as no font.
  format.font = Font{.size = std::numeric_limits<float>::quiet_NaN()};
  Tag tag;
  tag.style.axes.spacing = nan;
  tag.style.axes.title = "t";
  tag.style.formats = {{Element{Element::Chart{}}, format}};
  const std::string text = write_tag(tag);
  // Once the axes are written at all because of the title, their ticks are written too, even at
  // the default.
  EXPECT_NE(text.find(R"("axes":{"ticks":"outside","title":"t"})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"({"line":{"paint":{"theme":1,"row":0},"dash":"dash"},"font":{}})"),
            std::string::npos)
      << text;
  auto read = parse_tag(text);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->style.axes, Axes{.title = "t"});
  const Format& back = read->style.formats[0].second;
  EXPECT_EQ(back.line, (Line{Paint{1, 0}, std::nullopt, Dash::dash}));
  EXPECT_EQ(back.font, Font{});
  EXPECT_EQ(write_tag(*read), text);
}

// A record whose only choice was a number left out is left out itself, so that the text reads
// back to a record that writes the same text (a second write used to differ from the first).
TEST(NonFinite, records_left_empty_by_dropping_are_left_out) {
  Tag tag;
  // Spacing is the only choice in these axes. Writing them with just their default ticks would
  // read back as default axes, which the next writing leaves out, and the two texts would differ.
  tag.style.axes.spacing = nan;
  tag.style.scatter.x_axis = NumberPair{inf, 0.0};
  const std::string defaults = R"({"labels":true,"decimals":0,"magnitude":"one","separator":true})";
  EXPECT_EQ(write_tag(tag), R"({"v":1,"kind":"clustered","data":"","style":)" + defaults + "}");
  tag.style.axes = Axes{};
  // A break needs all three numbers and a scale both of its ends, so one bad number drops the
  // whole of it, and the axes with it.
  tag.style.axes.cut = Break{0.0, nan, 0.5};
  tag.style.axes.second_scale = NumberPair{nan, 1.0};
  EXPECT_EQ(write_tag(tag), R"({"v":1,"kind":"clustered","data":"","style":)" + defaults + "}");

  // The rule is the only field of this format, so once it is dropped the "f" key goes as well.
  PartTag part{Annotation{Annotation::Names{}}, 1, "label",
               Format{.rule = Rule{true, nan, Paint{2, 2}}}};
  EXPECT_EQ(*write_part_tag(part), R"({"a":{"type":"names"},"n":1,"p":"label"})");
}

TEST(NonFinite, holders_of_required_numbers_are_left_out_and_typed_texts_follow) {
  using A = Annotation;
  Tag tag;
  tag.kind = ChartKind::scatter;
  tag.data = "x";
  tag.cut = Squeeze{1.0, inf, 0.5};
  tag.scale = NumberPair{0.0, nan};
  Style& s = tag.style;
  s.axis = NumberPair{-inf, 1.0};
  // Entries 0, 2 and 4 hold a number that is not finite and are dropped. The remaining 1, 3 and 5
  // move up to 0, 1 and 2.
  s.annotations = {{A::Value{nan, 0}},
                   {A::Cagr{0, 1, 0}},
                   {A::SizeLegend{inf}},
                   {A::Totals{}},
                   {A::Partition{{0, nan}, {1, 1}, Shade::none}},
                   {A::Value{2.0, 1}}};
  // Typed texts refer to annotations by index, so the writer must renumber them: "cagr" goes from
  // 1 to 0, "totals" from 3 to 1 and "value" from 5 to 2. The text on the dropped annotation 0
  // goes with it; otherwise it would end up on the Cagr. Label texts point at data and keep their
  // indexes.
  s.typed = {TypedText{TextAt{TextAt::Annotation{0}}, "on a dropped one", ""},
             TypedText{TextAt{TextAt::Annotation{1}}, "cagr", ""},
             TypedText{TextAt{TextAt::Annotation{3}}, "totals", ""},
             TypedText{TextAt{TextAt::Annotation{5}}, "value", ""},
             TypedText{TextAt{TextAt::Label{0, 1}}, "label", ""}};
  // One bad number is enough to drop a moved label, whether it is in the offset or in the value
  // after it.
  s.moved = {MovedLabel{0, 0, {std::numeric_limits<float>::quiet_NaN(), 0.0f}, 1.0, false},
             MovedLabel{0, 1, {0.5f, 0.5f}, inf, false}};
  s.axes.second_scale = NumberPair{nan, nan};
  s.axes.cut = Break{0.0, 1.0, nan};
  s.layout.plot = Margins{1.0, 2.0, inf, 4.0};
  s.scatter.x_axis = NumberPair{0.0, -inf};
  s.formats = {{Element{Element::Chart{}}, Format{.rule = Rule{true, nan, Paint{5, 0}}}}};

  const std::string text = write_tag(tag);
  // Guards against a number written as null inside a list where its holder should have been left
  // out.
  EXPECT_EQ(text.find("null,"), std::string::npos) << text;
  auto read = parse_tag(text);
  ASSERT_TRUE(read) << read.error().text() << "\n" << text;

  Tag expected;
  expected.kind = ChartKind::scatter;
  expected.data = "x";
  expected.style.annotations = {{A::Cagr{0, 1, 0}}, {A::Totals{}}, {A::Value{2.0, 1}}};
  expected.style.typed = {TypedText{TextAt{TextAt::Annotation{0}}, "cagr", ""},
                          TypedText{TextAt{TextAt::Annotation{1}}, "totals", ""},
                          TypedText{TextAt{TextAt::Annotation{2}}, "value", ""},
                          TypedText{TextAt{TextAt::Label{0, 1}}, "label", ""}};
  // The entry for the chart element stays with an empty format, unlike a part tag, which leaves
  // its empty format out.
  expected.style.formats = {{Element{Element::Chart{}}, Format{}}};
  EXPECT_EQ(*read, expected) << text;
}

TEST(NonFinite, lists_emptied_by_dropping_leave_their_keys_out) {
  Style style;
  style.annotations = {{Annotation::Value{nan, 0}}};
  // This text has nothing wrong itself but points at the dropped annotation, so its list ends up
  // empty too.
  style.typed = {TypedText{TextAt{TextAt::Annotation{0}}, "t", "o"}};
  style.moved = {MovedLabel{0, 0, {0, 0}, nan, false}};
  style.layout.plot = Margins{nan, 0, 0, 0};
  std::string out;
  write_style(out, style);
  EXPECT_EQ(out, R"({"labels":true,"decimals":0,"magnitude":"one","separator":true})");
}

TEST(NonFinite, part_tags_refuse_annotations_they_cannot_name) {
  // A part tag is about its one annotation and cannot do without it, so the writer returns an
  // error here where a style would just drop the entry.
  PartTag part{Annotation{Annotation::SizeLegend{nan}}, 1, "label", Format{}};
  auto refused = write_part_tag(part);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "part annotation holds a number that is not finite");

  // A bad number in the format is no reason to refuse: the rule is dropped, and the fill keeps the
  // "f" key in the text.
  PartTag rule{Annotation{Annotation::Names{}}, 1, "label",
               Format{.fill = Paint{1, 1}, .rule = Rule{true, inf, Paint{2, 2}}}};
  auto text = write_part_tag(rule);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"a":{"type":"names"},"n":1,"p":"label","f":{"fill":{"theme":1,"row":1}}})");
}

// Random records drawn from small pools that hold non-finite numbers now and then: every text
// the writer produces must read, and a record without such numbers must read back equal.
class RandomTags {
 public:
  explicit RandomTags(std::uint64_t seed) : rng_(seed) {}

  Tag next() {
    // Starts each record as finite; number() and f32() clear the flag when they hand out a bad
    // number, so finite() describes only the latest record.
    finite_ = true;
    Tag tag;
    // One record in three carries the largest 32-bit unsigned version.
    tag.v = pick(3) == 0 ? 4294967295u : 1;
    tag.kind = static_cast<ChartKind>(pick(chart_kind_count));
    tag.data = text();
    Style& s = tag.style;
    for (std::size_t i = pick(3); i > 0; --i) {
      // An unset colour still takes up a place in the list, and the ones after it must not move.
      s.colors.push_back(pick(2) ? std::optional<Paint>(paint()) : std::nullopt);
    }
    s.labels = pick(2);
    s.decimals = static_cast<std::uint8_t>(pick(256));
    s.decimals_chosen = pick(2);
    // The argument of pick is the count of values drawn: 5 gives 0 to 4. Literal counts like this
    // one do not follow the enum, so an enumerator added later is not drawn until the number is
    // raised.
    s.magnitude = static_cast<Magnitude>(pick(5));
    if (pick(2)) s.gap = static_cast<std::int32_t>(pick(400)) - 200;
    if (pick(2)) s.legend = static_cast<LegendPlace>(pick(3));
    for (std::size_t i = pick(4); i > 0; --i)
      s.annotations.push_back(annotation());
    if (pick(2)) s.axis = pair();
    for (std::size_t i = pick(3); i > 0; --i) {
      s.moved.push_back(MovedLabel{index(), index(), {f32(), f32()}, number(), pick(2) == 1});
    }
    s.separator = pick(2);
    s.value_axis = pick(2);
    // Half of the records keep default axes, which exercises leaving the key out as well as
    // writing it.
    if (pick(2)) {
      s.axes.right = pick(2);
      s.axes.ticks = static_cast<TickMarks>(pick(4));
      s.axes.title = text();
      if (pick(2)) s.axes.second = {index()};
      if (pick(2)) s.axes.second_scale = pair();
      if (pick(2)) s.axes.cut = Break{number(), number(), number()};
      if (pick(2)) s.axes.spacing = number();
      s.axes.order = static_cast<CategorySort>(pick(4));
      if (pick(2)) s.axes.gaps = {index(), index()};
      s.axes.date.off = pick(2);
      if (pick(2)) s.axes.date.format = static_cast<DateFormat>(pick(8));
      if (pick(2))
        s.axes.date.every =
            DateStep{static_cast<std::uint32_t>(pick(13)), static_cast<DateUnit>(pick(4))};
    }
    for (std::size_t i = pick(3); i > 0; --i)
      s.formats.emplace_back(element(), format());
    if (pick(2)) s.layout.plot = Margins{number(), number(), number(), number()};
    s.layout.keep_plot_width = pick(2);
    if (pick(2))
      s.pie = Pie{static_cast<std::uint16_t>(pick(65536)),
                  static_cast<std::uint8_t>(pick(256)),
                  {index()},
                  text()};
    if (pick(2)) {
      s.scatter.markers = {static_cast<Marker>(pick(7))};
      if (pick(2)) s.scatter.labels = {std::nullopt, static_cast<LabelColumn>(pick(5))};
      s.scatter.diameter = pick(2);
      s.scatter.scale = static_cast<std::uint16_t>(pick(65536));
      s.scatter.trends = {Trend{}, Trend{index()}};
      if (pick(2)) s.scatter.x_axis = pair();
    }
    if (pick(2)) s.other = index();
    for (std::size_t i = pick(3); i > 0; --i) {
      // A record has at most three annotations but the index goes up to 4, so some texts point
      // past the list. In a finite record these must come back unchanged too.
      TextAt at =
          pick(2) ? TextAt{TextAt::Label{index(), index()}} : TextAt{TextAt::Annotation{pick(5)}};
      s.typed.push_back(TypedText{at, text(), text()});
    }
    if (pick(2)) tag.totals = {{index(), index()}};
    if (pick(2)) tag.cut = Squeeze{number(), number(), number()};
    if (pick(2)) tag.names = {text(), text()};
    if (pick(2)) tag.scale = pair();
    return tag;
  }

  // Whether the last record came out with finite numbers only.
  bool finite() const { return finite_; }

 private:
  // The standard fixes the output of mt19937_64 for a given seed, while the library's
  // distributions may differ between platforms, so the remainder is taken directly. n must not be
  // 0.
  std::uint64_t pick(std::uint64_t n) { return rng_() % n; }

  double number() {
    // Covers the ends of the range: negative zero, 5e-324 as the smallest positive double and the
    // largest finite one, plus 0.1, which has no exact binary form.
    static constexpr double pool[] = {0.0,  -0.0, 0.1,    2.0,
                                      -3.5, 1e21, 5e-324, 1.7976931348623157e308};
    // About one number in twenty is bad. Raising that share would leave few finite records, since
    // a record can hold many numbers.
    if (pick(20) == 0) {
      finite_ = false;
      return pick(2) ? nan : -inf;
    }
    return pool[pick(std::size(pool))];
  }
  float f32() {
    // The float limits need their own pool: 1e-45f is the smallest positive float, and 0.1f must
    // read back as the same float.
    static constexpr float pool[] = {0.0f, 0.1f, -0.125f, 3.4028235e38f, 1e-45f};
    if (pick(20) == 0) {
      finite_ = false;
      return std::numeric_limits<float>::infinity();
    }
    return pool[pick(std::size(pool))];
  }
  NumberPair pair() { return {number(), number()}; }
  // Half of the indexes are 2^64 - 1 or 2^64 - 2. Both would round to 2^64 as a double, so they
  // survive only if written and read as integers.
  std::uint64_t index() { return pick(2) ? pick(10) : 18446744073709551615u - pick(2); }
  std::string text() {
    // Quotes, a backslash, a newline and the control character 1 need escaping in JSON, and the
    // two bytes before the newline form one UTF-8 character.
    static constexpr std::string_view pool[] = {"", "a", "\"q\"\\", "\xc3\xa9\n\x01", "Jan 2024"};
    return std::string(pool[pick(std::size(pool))]);
  }
  Paint paint() {
    return Paint{static_cast<std::int32_t>(pick(40)) - 20, static_cast<std::uint8_t>(pick(256))};
  }

  Annotation annotation() {
    using A = Annotation;
    // Numbers past 14 fall to the default and give Names, so a new kind raises the count but is
    // not drawn until it gets a case of its own.
    switch (pick(annotation_kind_count)) {
      case 0:
        return {A::Totals{}};
      case 1:
        return {A::Cagr{index(), index(), index()}};
      case 2:
        return {A::Difference{index(), index(), static_cast<DifferenceMode>(pick(3)), index()}};
      case 3:
        return {A::Level{index(), index()}};
      case 4:
        return {A::Value{number(), index()}};
      case 5:
        return {A::Average{index()}};
      case 6:
        return {A::LevelDifference{index(), index(), index(), index(),
                                   static_cast<DifferenceMode>(pick(3))}};
      case 7:
        return {A::SeriesConnector{index()}};
      case 8:
        return {A::Connector{index(), index(), static_cast<Corner>(pick(3)), index(), index(),
                             static_cast<Corner>(pick(3))}};
      case 9:
        return {A::SeriesCagr{index(), index()}};
      case 10:
        return {A::Hundred{}};
      case 11:
        return {A::Break{}};
      case 12:
        return {A::Gap{index()}};
      case 13:
        // A partition takes four numbers, any of which can make the annotation one that the writer
        // drops.
        return {A::Partition{pair(), pair(), static_cast<Shade>(pick(3))}};
      case 14:
        return {A::SizeLegend{number()}};
      default:
        return {A::Names{}};
    }
  }

  Element element() {
    switch (pick(10)) {
      case 0:
        return {Element::Chart{}};
      case 1:
        return {Element::Series{index()}};
      case 2:
        return {Element::Point{index(), index()}};
      case 3:
        return {Element::Labels{index()}};
      case 4:
        return {Element::Axis{static_cast<AxisKind>(pick(2))}};
      case 5:
        return {Element::Gridlines{}};
      case 6:
        return {Element::Connectors{}};
      case 7:
        return {Element::Trendline{}};
      case 8:
        return {Element::LeaderLines{}};
      default:
        return {Element::Annotation{static_cast<AnnotationKind>(pick(7))}};
    }
  }

  Format format() {
    // Each of the eight fields below is set half of the time, so about one format in 256 comes out
    // empty.
    Format f;
    if (pick(2)) f.fill = paint();
    if (pick(2))
      f.line = Line{pick(2) ? std::optional<Paint>(paint()) : std::nullopt, f32(),
                    static_cast<Dash>(pick(3))};
    if (pick(2)) f.font = Font{text(), f32(), pick(2) == 1, std::nullopt, paint()};
    if (pick(2)) f.fill_style = static_cast<FillStyle>(pick(3));
    if (pick(2)) f.rule = Rule{pick(2) == 1, number(), paint()};
    if (pick(2)) f.turned = pick(2) == 1;
    if (pick(2)) f.content = static_cast<LabelContent>(pick(5));
    if (pick(2)) f.signs = Signs{pick(2) == 1, static_cast<Negatives>(pick(3)), text(), text()};
    return f;
  }

  std::mt19937_64 rng_;
  bool finite_ = true;
};

TEST(NonFinite, every_written_tag_reads_and_finite_ones_read_back_equal) {
  // A fixed seed lets a failing run be repeated.
  RandomTags tags(20240601);
  int finite_count = 0;
  for (int i = 0; i < 3000; ++i) {
    const Tag tag = tags.next();
    const std::string text = write_tag(tag);
    auto read = parse_tag(text);
    // Stops at the first refused record and prints its text, which can be pasted into a test of
    // its own.
    ASSERT_TRUE(read) << read.error().text() << "\n" << text;
    // Holds for all records, including those that lost numbers: what was dropped the first time
    // must leave nothing for the second writing to drop.
    EXPECT_EQ(write_tag(*read), text);
    // Records with bad numbers cannot equal what is read back, because those numbers were left out
    // of the text.
    if (!tags.finite()) continue;
    ++finite_count;
    ASSERT_EQ(*read, tag) << text;
    ASSERT_EQ(write_tag(*read), text);
  }
  // Makes sure the equality check above really ran; if the pools made nearly every record
  // non-finite, the loop would pass without testing it.
  EXPECT_GT(finite_count, 100);
}

}  // namespace
}  // namespace chart::round_trip_tests
