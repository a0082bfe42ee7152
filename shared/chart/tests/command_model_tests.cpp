/*
 * Applies commands to styles and compares the whole resulting Style with one built by hand, so an
 * unwanted side effect on another compared field fails as well. The table in cases() pairs a
 * command with the edit expected on a default style and the edit expected on worked_style(). The
 * main test runs both, with quarters() as the data from which label values, decimals and the
 * number of series are taken. The remaining tests cover sequences of commands, the folding of
 * series into "Other" and the conversion of scatter points to series.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chart/apply.h"
#include "chart/command_text.h"

namespace chart::command_model_tests {
namespace {

using C = ChartCommand;

// The three paints differ from one another in both numbers, so a test notices when only one of the
// two is carried over.
constexpr Paint accent1{5, 1};
constexpr Paint accent3{7, 0};
constexpr Paint accent6{10, 2};

// A stacked column chart: three series over four quarters, one empty cell in the last series.
ChartData quarters() {
  ChartData data;
  data.kind = ChartKind::stacked;
  data.categories = {"Q1", "Q2", "Q3", "Q4"};
  // Cases rely on single cells: series 1 has 1500 at category 1 and 2000 at category 2, and series
  // 2 is empty at category 2, which makes a label there impossible to move. Changing a value means
  // changing the expectations that quote it.
  data.series = {{"A", {1000, 2500, 3000, std::nullopt}},
                 {"B", {500, 1500, 2000, 2500}},
                 {"C", {100, 200, std::nullopt, 300}}};
  return data;
}

Format fill_of(Paint paint) {
  Format format;
  format.fill = paint;
  return format;
}

Format font_size(float size) {
  Format format;
  // The font is optional and must exist before its size can be set; writing through the empty
  // optional would be undefined behaviour.
  format.font = Font{};
  format.font->size = size;
  return format;
}

Annotation cagr() {
  return Annotation{Annotation::Cagr{0, 3, 0}};
}
// The 2 is a series, the last one of quarters(). Folding from series 2 therefore removes this
// annotation, while the other two of the worked style survive.
Annotation connector() {
  return Annotation{Annotation::Connector{0, 2, Corner::middle, 1, 0, Corner::middle}};
}
Annotation level() {
  return Annotation{Annotation::Level{1, 0}};
}

// The last field, "old", is the text being covered. It takes part in the comparison, so commands
// that only renumber typed texts must carry it along.
TypedText typed_on_annotation(std::uint64_t index, std::string text) {
  return TypedText{TextAt{TextAt::Annotation{index}}, std::move(text), "old"};
}
TypedText typed_on_label(std::uint64_t series, std::uint64_t category, std::string text) {
  return TypedText{TextAt{TextAt::Label{series, category}}, std::move(text), "old"};
}

// A style a user has worked on: colours, chosen decimals, annotations with typed texts, a moved
// label, formats (one left empty by an older tag), secondary axis, gaps and a break.
Style worked_style() {
  Style style;
  style.colors = {accent1, std::nullopt, accent3};
  // Already off, so a command that switches labels off must leave this style as it was.
  style.labels = false;
  // Two decimals differ from the 0 that recomputing gives for these whole numbers. That lets the
  // table tell a kept choice (magnitude leaves 2) from a recomputed one (adopt gives 0).
  style.decimals = 2;
  style.decimals_chosen = true;
  style.gap = 120;
  style.legend = LegendPlace::beside;
  style.annotations = {cagr(), connector(), level()};
  style.moved = {MovedLabel{0, 1, {0.1f, 0.1f}, 2500, true}};
  // The gridlines entry sets nothing. It shows which commands clean the list: those that do must
  // drop it, and the others must leave it in place.
  style.formats = {{Element{Element::Series{0}}, fill_of(accent1)},
                   {Element{Element::Axis{AxisKind::value}}, font_size(12)},
                   {Element{Element::Gridlines{}}, Format{}}};
  // Series 1 is missing between 0 and 2, just as 2 is missing from the gaps 1 and 3 below. Adding
  // the missing number shows that it is inserted in order and not appended.
  style.axes.second = {0, 2};
  style.axes.second_scale = NumberPair{0, 50};
  style.axes.gaps = {1, 3};
  style.axes.cut = Break{4000, 5000, 0.1};
  // The texts stand on annotations 0 and 2, none on 1. When annotation 0 goes, "z" must go with it
  // and "x" must move from 2 to 1, while the text on the label keeps its place.
  style.typed = {typed_on_annotation(0, "z"), typed_on_annotation(2, "x"),
                 typed_on_label(0, 1, "y")};
  return style;
}

using Change = std::function<void(Style&)>;

// The two edits describe the expected result, not what the command is told to do. They are applied
// to a copy of the starting style, so a field they don't touch is expected to stay unchanged.
struct CommandCase {
  const char* name;
  ChartCommand command;
  Change on_default;  // empty: nothing changes
  Change on_worked;   // empty: nothing changes
};

// Returns its argument unchanged and fills only the table slot it stands in. A case that wraps its
// first edit with it still needs an own entry for the worked style.
Change both(Change change) {
  return change;
}

// A new command variant needs at least one entry here, because the test counts the distinct
// variants it has seen. Edits that use the locals above the table capture them by copy, since they
// run after this function has returned.
std::vector<CommandCase> cases() {
  Layout margins;
  margins.plot = Margins{10, 20, 30, 40};
  Pie pie;
  pie.angle = 90;
  pie.out = {1};
  Scatter scatter;
  scatter.diameter = true;
  DateAxis date;
  date.off = true;
  Format line_only;
  line_only.line = Line{accent6, 2.0f, Dash::dot};
  Signs plus;
  plus.plus = true;
  // Repeats on the expected style what commands that write formats do to the real one: entries
  // that set nothing disappear and the rest keep their order.
  const auto drop_empty = [](Style& s) {
    std::erase_if(s.formats, [](auto& e) { return e.second == Format{}; });
  };
  const Change labels_off = [](Style& s) { s.labels = false; };

  return {
      {"kind is prepared elsewhere", {C::Kind{ChartKind::pie}}, {}, {}},
      {"colour past the list grows it with unset entries",
       {C::Color{5, accent6}},
       [](Style& s) {
         // Position 5 needs six entries, so five unset ones come first. Growth has a limit: the
         // case with position 2^40 further down expects the command to be ignored instead of a
         // huge list being allocated.
         s.colors = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, accent6};
       },
       [](Style& s) {
         s.colors = {accent1, std::nullopt, accent3, std::nullopt, std::nullopt, accent6};
       }},
      {"colour inside the list replaces that entry",
       {C::Color{1, accent6}},
       [](Style& s) {
         // The default list is empty, so even position 1 grows it here; only the worked style has
         // an entry to replace.
         s.colors = {std::nullopt, accent6};
       },
       [](Style& s) { s.colors[1] = accent6; }},
      {"colour position far past any series", {C::Color{std::uint64_t{1} << 40, accent6}}, {}, {}},
      {"labels", {C::Labels{false}}, labels_off, {}},
      {"decimals are limited to three and chosen",
       {C::Decimals{7}},
       both([](Style& s) {
         s.decimals = 3;
         s.decimals_chosen = true;
       }),
       [](Style& s) { s.decimals = 3; }},
      {"magnitude recomputes decimals unless chosen",
       {C::Magnitude{Magnitude::thousands}},
       [](Style& s) {
         s.magnitude = Magnitude::thousands;
         // In thousands the values include 2.5 and 0.1, which need one decimal. The worked style
         // keeps its 2 because its decimals were chosen.
         s.decimals = 1;
       },
       [](Style& s) { s.magnitude = Magnitude::thousands; }},
      {"adopt recomputes decimals", {C::Adopt{}}, {}, [](Style& s) { s.decimals = 0; }},
      {"gap below zero", {C::Gap{-5}}, [](Style& s) { s.gap = 0; }, [](Style& s) { s.gap = 0; }},
      {"gap above 300",
       {C::Gap{1000}},
       [](Style& s) { s.gap = 300; },
       [](Style& s) { s.gap = 300; }},
      {"legend",
       {C::Legend{LegendPlace::hidden}},
       [](Style& s) { s.legend = LegendPlace::hidden; },
       [](Style& s) { s.legend = LegendPlace::hidden; }},
      {"category order is prepared elsewhere", {C::CategoryOrder{CategorySort::largest}}, {}, {}},
      {"annotate appends",
       {C::Annotate{Annotation{Annotation::Average{1}}}},
       [](Style& s) { s.annotations = {Annotation{Annotation::Average{1}}}; },
       [](Style& s) { s.annotations.push_back(Annotation{Annotation::Average{1}}); }},
      {"annotate an equal one",
       {C::Annotate{cagr()}},
       [](Style& s) { s.annotations = {cagr()}; },
       {}},
      {"remove annotation moves typed texts down",
       {C::RemoveAnnotation{0}},
       {},
       [](Style& s) {
         // Removing position 0 drops the text typed on it, and the text on annotation 2 now
         // belongs to position 1. Without renumbering it would point past the end of the list.
         s.annotations = {connector(), level()};
         s.typed = {typed_on_annotation(1, "x"), typed_on_label(0, 1, "y")};
       }},
      {"annotate with a number that is not finite",
       {C::Annotate{Annotation{Annotation::Value{std::numeric_limits<double>::quiet_NaN(), 0}}}},
       {},
       {}},
      {"replace with a number that is not finite",
       {C::Replace{Annotation{Annotation::SizeLegend{std::numeric_limits<double>::infinity()}}, 0}},
       {},
       {}},
      {"remove annotation out of range", {C::RemoveAnnotation{3}}, {}, {}},
      {"replace with a copy of another removes instead",
       {C::Replace{level(), 0}},
       {},
       [](Style& s) {
         // level() already stands at position 2, so writing it to position 0 as well would give
         // two equal annotations. The result is the same as removing position 0.
         s.annotations = {connector(), level()};
         s.typed = {typed_on_annotation(1, "x"), typed_on_label(0, 1, "y")};
       }},
      {"replace overwrites and keeps typed texts",
       {C::Replace{Annotation{Annotation::Average{2}}, 2}},
       {},
       [](Style& s) { s.annotations[2] = Annotation{Annotation::Average{2}}; }},
      {"scale",
       {C::Scale{NumberPair{0, 100}}},
       [](Style& s) {
         s.axis = NumberPair{0, 100};
       },
       [](Style& s) {
         s.axis = NumberPair{0, 100};
       }},
      {"scale with a bound that is not finite",
       {C::Scale{NumberPair{0, std::numeric_limits<double>::infinity()}}},
       {},
       {}},
      {"scale with reversed bounds", {C::Scale{NumberPair{100, 0}}}, {}, {}},
      {"scale with equal bounds", {C::Scale{NumberPair{5, 5}}}, {}, {}},
      {"second scale with reversed bounds", {C::SecondScale{NumberPair{10, 1}}}, {}, {}},
      {"move label keeps the point's value",
       {C::MoveLabel{1, 1, std::array{0.2f, 0.3f}, true}},
       [](Style& s) {
         // The command carries no value; 1500 is read from the data at series 1, category 1. This
         // is why an empty cell or a missing series makes the command do nothing.
         s.moved = {MovedLabel{1, 1, {0.2f, 0.3f}, 1500, true}};
       },
       [](Style& s) {
         s.moved.push_back(MovedLabel{1, 1, {0.2f, 0.3f}, 1500, true});
       }},
      {"move label without offset puts it back",
       {C::MoveLabel{0, 1, std::nullopt, false}},
       {},
       [](Style& s) { s.moved.clear(); }},
      {"move label on an empty cell", {C::MoveLabel{2, 2, std::array{0.2f, 0.3f}, true}}, {}, {}},
      {"move label on a missing series",
       {C::MoveLabel{9, 0, std::array{0.2f, 0.3f}, true}},
       {},
       {}},
      {"separator",
       {C::Separator{false}},
       [](Style& s) { s.separator = false; },
       [](Style& s) { s.separator = false; }},
      {"value axis",
       {C::ValueAxis{true}},
       [](Style& s) { s.value_axis = true; },
       [](Style& s) { s.value_axis = true; }},
      {"axis right",
       {C::AxisRight{true}},
       [](Style& s) { s.axes.right = true; },
       [](Style& s) { s.axes.right = true; }},
      {"ticks",
       {C::Ticks{TickMarks::cross}},
       [](Style& s) { s.axes.ticks = TickMarks::cross; },
       [](Style& s) { s.axes.ticks = TickMarks::cross; }},
      {"axis title is trimmed of Unicode white space",
       {C::AxisTitle{" \tRevenue\xC2\xA0"}},
       [](Style& s) { s.axes.title = "Revenue"; },
       [](Style& s) { s.axes.title = "Revenue"; }},
      {"second axis keeps its list in order",
       {C::SecondAxis{1, true}},
       [](Style& s) {
         s.axes.second = {1};
         // Putting a series on the second axis also switches the value axis on, in both styles.
         s.value_axis = true;
       },
       [](Style& s) {
         s.axes.second = {0, 1, 2};
         s.value_axis = true;
       }},
      {"second axis emptied clears its scale",
       {C::Each{{C{C::SecondAxis{0, false}}, C{C::SecondAxis{2, false}}}}},
       {},
       [](Style& s) {
         // The scale goes only once the last series has left the second axis. On the default style
         // nothing changes, since neither series was in the list.
         s.axes.second.clear();
         s.axes.second_scale.reset();
       }},
      {"second scale",
       {C::SecondScale{NumberPair{1, 2}}},
       [](Style& s) {
         // The scale is stored even though this style has no series on the second axis.
         s.axes.second_scale = NumberPair{1, 2};
       },
       [](Style& s) {
         s.axes.second_scale = NumberPair{1, 2};
       }},
      {"break with a bound that is not finite",
       {C::Break{chart::Break{std::numeric_limits<double>::quiet_NaN(), 10, 0.1}}},
       {},
       {}},
      {"move label by a distance that is not a number",
       {C::MoveLabel{1, 1, std::array{std::numeric_limits<float>::quiet_NaN(), 0.3f}, true}},
       {},
       {}},
      {"tick spacing that is infinite is automatic",
       {C::TickSpacing{std::numeric_limits<double>::infinity()}},
       {},
       {}},
      {"break removed", {C::Break{std::nullopt}}, {}, [](Style& s) { s.axes.cut.reset(); }},
      {"tick spacing",
       {C::TickSpacing{5.0}},
       [](Style& s) { s.axes.spacing = 5.0; },
       [](Style& s) { s.axes.spacing = 5.0; }},
      {"tick spacing of zero is automatic", {C::TickSpacing{0.0}}, {}, {}},
      {"upright",
       {C::Upright{true}},
       [](Style& s) { s.axes.upright = true; },
       [](Style& s) { s.axes.upright = true; }},
      {"category break added in order",
       {C::CategoryBreak{2, true}},
       [](Style& s) { s.axes.gaps = {2}; },
       [](Style& s) {
         s.axes.gaps = {1, 2, 3};
       }},
      {"category break removed",
       {C::CategoryBreak{3, false}},
       {},
       [](Style& s) { s.axes.gaps = {1}; }},
      {"date axis",
       {C::DateAxis{date}},
       [=](Style& s) { s.axes.date = date; },
       [=](Style& s) { s.axes.date = date; }},
      {"swap is prepared elsewhere", {C::Swap{}}, {}, {}},
      {"order is prepared elsewhere", {C::Order{1, true}}, {}, {}},
      {"format merges into the element's entry and drops empty ones",
       {C::Format{Element{Element::Series{0}}, line_only}},
       [=](Style& s) {
         s.formats = {{Element{Element::Series{0}}, line_only}};
       },
       [=](Style& s) {
         // Only the line is written, so the fill that the entry already had must survive. On the
         // default style the same command creates the entry.
         s.formats[0].second.line = line_only.line;
         drop_empty(s);
       }},
      {"format of another axis is an entry of its own",
       {C::Format{Element{Element::Axis{AxisKind::category}}, font_size(9)}},
       [](Style& s) {
         s.formats = {{Element{Element::Axis{AxisKind::category}}, font_size(9)}};
       },
       [=](Style& s) {
         // The entry of the value axis stays as it was, because the kind of axis is part of the
         // element. The new entry comes last, after the empty gridlines entry has been dropped.
         drop_empty(s);
         s.formats.push_back({Element{Element::Axis{AxisKind::category}}, font_size(9)});
       }},
      {"format that sets nothing",
       {C::Format{Element{Element::Series{2}}, Format{}}},
       {},
       drop_empty},
      {"clear format",
       {C::ClearFormat{Element{Element::Series{0}}}},
       {},
       [](Style& s) { s.formats.erase(s.formats.begin()); }},
      {"unset the only setting removes the entry",
       {C::Unset{Element{Element::Series{0}}, FormatField::fill}},
       {},
       [](Style& s) {
         // The fill was all that the entry of series 0 had, so the entry goes, and the empty
         // gridlines entry is cleaned away too. Clearing a format, in the case above, removes just
         // the one entry and leaves the gridlines.
         s.formats = {{Element{Element::Axis{AxisKind::value}}, font_size(12)}};
       }},
      {"unset without an entry",
       {C::Unset{Element{Element::Point{0, 2}}, FormatField::fill}},
       {},
       {}},
      {"colors",
       {C::Colors{{std::nullopt, accent6}}},
       [](Style& s) {
         s.colors = {std::nullopt, accent6};
       },
       [](Style& s) {
         // The list is replaced as a whole and not merged: accent3 at position 2 is gone, and the
         // unset first entry overrides accent1.
         s.colors = {std::nullopt, accent6};
       }},
      {"each in order",
       {C::Each{{C{C::Gap{40}}, C{C::Gap{60}}, C{C::Labels{false}}}}},
       [](Style& s) {
         // Both gaps are applied one after the other, so 60 wins over 40; a reversed order would
         // leave 40.
         s.gap = 60;
         s.labels = false;
       },
       [](Style& s) { s.gap = 60; }},
      {"resize keeps the layout, not the frame",
       {C::Resize{margins, FrameBox{1, 2, 300, 200}}},
       [=](Style& s) { s.layout = margins; },
       [=](Style& s) { s.layout = margins; }},
      {"layout",
       {C::Layout{margins}},
       [=](Style& s) { s.layout = margins; },
       [=](Style& s) { s.layout = margins; }},
      {"pie", {C::Pie{pie}}, [=](Style& s) { s.pie = pie; }, [=](Style& s) { s.pie = pie; }},
      {"scatter",
       {C::Scatter{scatter}},
       [=](Style& s) { s.scatter = scatter; },
       [=](Style& s) { s.scatter = scatter; }},
      {"hole below ten", {C::Hole{5}}, {}, {}},
      {"hole above ninety",
       {C::Hole{95}},
       [](Style& s) { s.pie.hole = 90; },
       [](Style& s) { s.pie.hole = 90; }},
      {"centre title",
       {C::CentreTitle{"Total"}},
       [](Style& s) { s.pie.title = "Total"; },
       [](Style& s) { s.pie.title = "Total"; }},
      {"chart signs go to the chart's entry",
       {C::ChartSigns{plus}},
       [=](Style& s) {
         // The signs of the chart have no field of their own in the style. They are stored as a
         // format entry whose element is the chart itself.
         Format format;
         format.signs = plus;
         s.formats = {{Element{Element::Chart{}}, format}};
       },
       [=](Style& s) {
         drop_empty(s);
         Format format;
         format.signs = plus;
         s.formats.push_back({Element{Element::Chart{}}, format});
       }},
      {"typed text",
       {C::TypeText{TextAt{TextAt::Label{1, 2}}, " Typed ", "was"}},
       [](Style& s) {
         // The typed text keeps its outer blanks, unlike the axis title, which is trimmed. A text
         // of blanks alone counts as none and removes the typed one, as the next case shows.
         s.typed = {TypedText{TextAt{TextAt::Label{1, 2}}, " Typed ", "was"}};
       },
       [](Style& s) {
         s.typed.push_back(TypedText{TextAt{TextAt::Label{1, 2}}, " Typed ", "was"});
       }},
      {"blank typed text removes the typed one",
       {C::TypeText{TextAt{TextAt::Label{0, 1}}, "  ", ""}},
       {},
       [](Style& s) { s.typed.pop_back(); }},
      {"other folds the last series",
       {C::Other{2}},
       [](Style& s) { s.other = 2; },
       [](Style& s) {
         s.other = 2;
         // Series 2 becomes "Other" and doesn't inherit accent3. Positions 1 and 2 are then both
         // unset, and unset entries at the end are cut off, which leaves one colour.
         s.colors = {accent1};
         s.annotations = {cagr(), level()};  // the connector stood on series 2
         // With the connector gone, level() moves from position 2 to 1 and takes its typed text
         // "x" with it.
         s.typed = {typed_on_annotation(0, "z"), typed_on_annotation(1, "x"),
                    typed_on_label(0, 1, "y")};
         s.axes.cut.reset();
       }},
      {"other of every series is no other", {C::Other{3}}, {}, {}},
      {"move to other is prepared elsewhere", {C::MoveToOther{{1}}}, {}, {}},
  };
}

TEST(ApplyCommandToModel, EveryCommandOnADefaultAndAWorkedStyle) {
  const ChartData data = quarters();
  std::set<std::size_t> variants;
  for (const CommandCase& one : cases()) {
    SCOPED_TRACE(one.name);
    SCOPED_TRACE(command_log_text(one.command));
    // Records which alternative of the command variant the case uses, for the count after the
    // loop.
    variants.insert(one.command.command.index());
    for (const bool worked : {false, true}) {
      SCOPED_TRACE(worked ? "worked style" : "default style");
      const Style before = worked ? worked_style() : Style{};
      Style want = before;
      // An empty function converts to false, so want stays a copy of the starting style and the
      // command is expected to change nothing.
      if (const Change& change = worked ? one.on_worked : one.on_default) change(want);
      Style got = before;
      apply_command_to_model(data, got, one.command);
      EXPECT_EQ(got, want);
      // Looks at the real result for empty entries in addition to the comparison, so a wrong
      // expectation in the table can't hide one.
      for (const auto& [element, format] : got.formats) {
        if (format == Format{}) {
          // Only an empty entry the style already held, and only past a command that does not
          // clean the list, may remain.
          EXPECT_TRUE(std::holds_alternative<Element::Gridlines>(element.kind));
        }
      }
    }
  }
  // Fails when a variant has no case in the table, which forces a new command to be added there.
  EXPECT_EQ(variants.size(), chart_command_count);
}

// The steps build on one style. The 7 is limited to 3 and marked as chosen, the magnitude then
// leaves it alone, and adopting recomputes it but keeps the mark.
TEST(ApplyCommandToModel, DecimalsChosenSurviveMagnitudeButNotAdopt) {
  const ChartData data = quarters();
  Style style;
  apply_command_to_model(data, style, {C::Decimals{7}});
  apply_command_to_model(data, style, {C::Magnitude{Magnitude::thousands}});
  EXPECT_EQ(style.decimals, 3);
  apply_command_to_model(data, style, {C::Adopt{}});
  EXPECT_EQ(style.decimals, 1);  // 2.5 thousand needs one decimal
  EXPECT_TRUE(style.decimals_chosen);
}

TEST(ApplyCommandToModel, TypedTextRemembersTheTextItCovers) {
  const ChartData data = quarters();
  Style style;
  // The covered text is passed empty, so it is filled in from the label itself: series 1 at
  // category 2 is 2000, written with a thousands separator.
  apply_command_to_model(data, style, {C::TypeText{TextAt{TextAt::Label{1, 2}}, "Peak", ""}});
  ASSERT_EQ(style.typed.size(), 1u);
  EXPECT_EQ(style.typed[0].text, "Peak");
  EXPECT_EQ(style.typed[0].over, "2,000");
}

TEST(ApplyCommandToModel, ChartSignsThatCarryNothingLeaveNoEntry) {
  Style style;
  Format signs;
  signs.signs = Signs{true, Negatives::brackets, "$", ""};
  // The signs sit on the labels of a series, not on the chart. Setting signs for the whole chart
  // clears them there too, and neither that emptied entry nor one for the chart may remain.
  style.formats = {{Element{Element::Labels{0}}, signs}};
  apply_command_to_model(quarters(), style, {C::ChartSigns{Signs{}}});
  EXPECT_TRUE(style.formats.empty());
}

// Six stacked series, "Other" from series 4: everything tied to a series follows the fold.
TEST(ApplyCommandToModel, OtherMovesWhatIsTiedToTheFoldedSeries) {
  ChartData data;
  data.kind = ChartKind::stacked;
  data.categories = {"a", "b"};
  for (int s = 0; s < 6; ++s)
    data.series.push_back({std::string(1, char('A' + s)), {1.0, 2.0}});
  // Builds a new style for each of the three parts below, so that one command can't affect the
  // next part. Since "Other" starts at 4, position 4 in the lists stands for the folded series
  // itself.
  const auto folded = [] {
    Style style;
    style.other = 4;
    for (int s = 0; s < 6; ++s)
      style.colors.push_back(Paint{5 + s, 0});
    // The three entries meet different fates when the fold starts at 3: the one on 4 moves to 3,
    // the one on 5 is dropped and the one on series 1 stays.
    style.formats = {{Element{Element::Series{4}}, fill_of(accent6)},
                     {Element{Element::Labels{5}}, font_size(9)},
                     {Element{Element::Point{1, 0}}, fill_of(accent3)}};
    style.moved = {MovedLabel{4, 1, {0.1f, 0.2f}, 2, true},
                   MovedLabel{3, 0, {0.1f, 0.2f}, 1, true}};
    style.annotations = {Annotation{Annotation::SeriesConnector{3}},
                         Annotation{Annotation::SeriesConnector{4}}};
    style.typed = {typed_on_annotation(1, "four"), typed_on_label(4, 0, "other")};
    style.axes.cut = Break{1, 2, 0.1};
    return style;
  };

  Style moved = folded();
  apply_command_to_model(data, moved, {C::Other{3}});
  EXPECT_EQ(moved.other, 3u);
  // Series 0 to 2 keep themes 5, 6 and 7. Theme 8 belonged to series 3, which is now folded, and
  // theme 9 was the colour of "Other" and moves with it from position 4 to 3.
  EXPECT_EQ(moved.colors, (std::vector<std::optional<Paint>>{Paint{5, 0}, Paint{6, 0}, Paint{7, 0},
                                                             Paint{9, 0}}));
  EXPECT_EQ(moved.formats, (Formats{{Element{Element::Series{3}}, fill_of(accent6)},
                                    {Element{Element::Point{1, 0}}, fill_of(accent3)}}));
  // The label of "Other" moves from 4 to 3, while the one of the old series 3 is dropped. Keeping
  // both would put two different series under the same number.
  EXPECT_EQ(moved.moved, (std::vector<MovedLabel>{MovedLabel{3, 1, {0.1f, 0.2f}, 2, true}}));
  EXPECT_EQ(moved.annotations,
            (std::vector<Annotation>{Annotation{Annotation::SeriesConnector{3}}}));
  // The first connector was removed, so the text "four" follows its annotation from position 1 to
  // 0, and the text on the label follows the series from 4 to 3.
  EXPECT_EQ(moved.typed, (std::vector<TypedText>{typed_on_annotation(0, "four"),
                                                 typed_on_label(3, 0, "other")}));
  EXPECT_FALSE(moved.axes.cut);

  Style unfolded = folded();
  apply_command_to_model(data, unfolded, {C::Other{std::nullopt}});
  EXPECT_FALSE(unfolded.other);
  // Themes 5 to 8 of the four real series remain. The colour of "Other" is dropped and not handed
  // to the series that now takes position 4.
  EXPECT_EQ(unfolded.colors.size(), 4u);
  EXPECT_EQ(unfolded.formats.size(), 1u);
  EXPECT_TRUE(unfolded.typed.empty());
  EXPECT_TRUE(unfolded.axes.cut);  // the break stays when nothing is folded any more

  Style clustered = folded();
  // Changes the shared data, so this part has to come last; the two before it need the stacked
  // kind. A clustered chart folds nothing: the stored fold is cleared and everything tied to a
  // series stays where it was.
  data.kind = ChartKind::clustered;
  apply_command_to_model(data, clustered, {C::Other{3}});
  Style want = folded();
  want.other.reset();
  EXPECT_EQ(clustered, want);
}

TEST(ScatterDataFromPoints, GroupsBecomeSeries) {
  // A point lists x, y, size, name, label and group. The third has no y, and the last names group
  // 9 although only two groups exist.
  const std::vector<ScatterPoint> points{{1.0, 10.0, 5.0, "p", "", 0},
                                         {2.0, 20.0, std::nullopt, "q", "", 1},
                                         {3.0, std::nullopt, 7.0, "r", "", 0},
                                         {4.0, 40.0, 1.0, "s", "", 9}};
  const ChartData bubble = scatter_data_from_points(ChartKind::bubble, points, {"A", "B"});
  EXPECT_EQ(bubble.kind, ChartKind::bubble);
  EXPECT_EQ(bubble.categories, (std::vector<std::string>{"p", "q", "r", "s"}));
  ASSERT_EQ(bubble.series.size(), 2u);
  // A series has one cell for each point and is empty where the point belongs to another group.
  // "r" is empty for lack of a y value, and "s" appears in neither series because of its group.
  EXPECT_EQ(bubble.series[0], (ChartSeries{"A", {10.0, std::nullopt, std::nullopt, std::nullopt}}));
  EXPECT_EQ(bubble.series[1], (ChartSeries{"B", {std::nullopt, 20.0, std::nullopt, std::nullopt}}));
  ASSERT_TRUE(bubble.scatter);
  EXPECT_EQ(bubble.scatter->x_values, (std::vector<std::optional<double>>{1.0, 2.0, 3.0, 4.0}));
  EXPECT_EQ(bubble.scatter->sizes,
            (std::vector<std::optional<double>>{5.0, std::nullopt, 7.0, 1.0}));
  // The group numbers are kept as given, so the 9 survives here although no series stands for it.
  EXPECT_EQ(bubble.scatter->groups, (std::vector<std::uint64_t>{0, 1, 0, 9}));
  EXPECT_TRUE(bubble.scatter->labels.empty());
  EXPECT_TRUE(bubble.totals.empty());

  std::vector<ScatterPoint> labelled = points;
  // One label is enough for the list to be written at full length, with empty strings for the
  // other points. Without a single label the list stays empty, as checked above.
  labelled[1].label = "second";
  const ChartData scatter = scatter_data_from_points(ChartKind::scatter, labelled, {"A", "B"});
  // The points still carry sizes, but only the bubble kind keeps them.
  EXPECT_TRUE(scatter.scatter->sizes.empty());
  EXPECT_EQ(scatter.scatter->labels, (std::vector<std::string>{"", "second", "", ""}));

  const ChartData none = scatter_data_from_points(ChartKind::scatter, {}, {});
  // The scatter block exists even without points.
  EXPECT_TRUE(none.scatter);
  EXPECT_TRUE(none.categories.empty());
}

}  // namespace
}  // namespace chart::command_model_tests
