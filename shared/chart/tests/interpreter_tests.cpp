// The command interpreter over the in-memory host: which commands change nothing, redraw the
// annotation shapes or rebuild the chart, what the package builder is told, and the chart record
// that comes back.
#include "chart/interpreter.h"

#include <gtest/gtest.h>

#include "chart/annotation_layout.h"
#include "chart/facts.h"
#include "chart/family.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/package.h"
#include "chart/scale_tools.h"
#include "chart/testing/fake_host.h"

namespace chart::interpreter_tests {
namespace {

using testing::FakeHost;
using testing::FakeShape;
using testing::HostSlot;
using testing::part_tag_name;

// The id the tests hand to the interpreter. A rebuild comes back under another shape id, so
// comparing the returned shape with this one tells a rebuild from a redraw.
constexpr std::uint32_t chart_id = 7;
constexpr std::int32_t group_id = 70;

// The view borrows the bytes it is given, so the package must outlive whatever reads it.
std::string_view text_of(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Takes the last paste only, and needs at least one to have happened. An unreadable package
// records a failure and gives an empty string, so the searches a test then makes in the part fail
// too instead of crashing.
std::string pasted_part(const FakeHost& host) {
  auto copied = read_copied_package(text_of(host.pasted.back()));
  EXPECT_TRUE(copied.has_value()) << (copied ? "" : copied.error());
  return copied ? copied->chart_xml : std::string();
}

// The categories add up to 15, 18, 21 and 26, so the 0 to 100 scale used below holds every stack
// with room to spare.
ChartData stacked_data() {
  ChartData data;
  data.kind = ChartKind::stacked;
  data.categories = {"2021", "2022", "2023", "2024"};
  data.series = {{"A", {10.0, 12.0, 14.0, 18.0}}, {"B", {5.0, 6.0, 7.0, 8.0}}};
  return data;
}

// One chart on a fake slide, with a tag or without. The tag text is written from the data in the
// constructor, so a test that changes `data` afterwards has to clear the shapes and add the chart
// again, as the kind-change test does.
struct Slide {
  FakeHost host;
  ChartData data = stacked_data();
  // Part ids start at 100 to stay apart from the chart's own id, 7.
  std::int32_t next_part = 100;

  explicit Slide(const Style& style = Style{}, bool ours = true) {
    // Clears the cached theme fonts first, so a slide does not start with those an earlier test
    // left behind.
    reset_theme_font_cache_for_testing();
    // Without a tag the host holds a plain native chart, which is how a chart that is not the
    // program's looks to the interpreter.
    host.add_chart(static_cast<ChartId>(chart_id), data, {100, 80, 480, 300},
                   ours
                       ? std::optional<std::string>(write_tag(chart_facts(data, copy_style(style))))
                       : std::nullopt)
        .group = group_id;
    // A style with annotations needs their shapes on the slide as well as their entry in the tag.
    // The order matters: building the parts records the edits in `host.drawn`, and draw_parts then
    // reads the last record.
    if (!style.annotations.empty()) {
      EXPECT_TRUE(build_annotation_parts(host, static_cast<ChartId>(chart_id), data, style));
      draw_parts();
    }
  }

  // Carries out the last part edits on the fake slide, as the presentation would.
  void draw_parts() {
    // Handles additions only and skips the other kinds of edit. Each added shape gets the chart's
    // group and the part's tag text, which tie it to the chart. `host.drawn` must hold at least
    // one record.
    for (const PartEdit& edit : host.drawn.back().second) {
      if (const auto* add = std::get_if<PartEdit::Add>(&edit.edit)) {
        FakeShape shape;
        shape.id = next_part++;
        shape.group = group_id;
        shape.tags[std::string(part_tag_name)] = add->tag_text;
        host.shapes.push_back(std::move(shape));
      }
    }
  }

  // The command is moved into the call, so a caller that wants to keep its own passes a copy. The
  // decision may be null when a test has no use for it.
  HostResult<AppliedChart> run(ChartCommand command, ChartDecision* decision) {
    return apply_chart_command(host, chart_id, std::move(command), decision);
  }
};

struct DecisionCase {
  const char* name;
  Style style;
  bool ours;
  ChartCommand command;
  ChartDecision decision;
};

// Equality with the stored style is no shortcut for every command: labels already on do nothing,
// but a gap of 60 set to 60 still rebuilds and an equal annotation is still redrawn. A command
// wrapped in Each rebuilds like a direct one.
TEST(ChartInterpreter, decides_between_nothing_a_redraw_and_a_rebuild) {
  Style gapped;
  gapped.gap = 60;
  Style totals;
  totals.annotations = {Annotation{Annotation::Totals{}}};
  const Annotation cagr{Annotation::Cagr{0, 3, 0}};
  const std::vector<DecisionCase> cases = {
      {"labels already on", Style{}, true, {ChartCommand::Labels{true}}, ChartDecision::nothing},
      {"gap already set", gapped, true, {ChartCommand::Gap{60}}, ChartDecision::rebuild},
      {"an equal annotation",
       totals,
       true,
       {ChartCommand::Annotate{totals.annotations[0]}},
       ChartDecision::redraw},
      {"an annotation that needs room",
       Style{},
       true,
       {ChartCommand::Annotate{cagr}},
       ChartDecision::rebuild},
      {"an adopted native chart",
       Style{},
       false,
       {ChartCommand::Labels{true}},
       ChartDecision::rebuild},
      {"each of one colour",
       Style{},
       true,
       {ChartCommand::Each{{ChartCommand{ChartCommand::Color{5, Paint{}}}}}},
       ChartDecision::rebuild},
  };
  // Each case gets a slide of its own, since the paste and call counts below are totals for the
  // host.
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Slide slide(c.style, c.ours);
    ChartDecision decision{};
    auto applied = slide.run(c.command, &decision);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(decision, c.decision);
    const bool rebuilt = c.decision == ChartDecision::rebuild;
    // The id changes exactly when the chart is rebuilt; a redraw replaces the annotation shapes
    // around the same chart.
    EXPECT_EQ(applied->shape != chart_id, rebuilt);
    EXPECT_EQ(slide.host.pasted.size(), rebuilt ? 1u : 0u);
    // Holds for the untagged chart too: adopting it gives it a tag.
    EXPECT_EQ(applied->chart.has_tag, true);
    // Every rebuild reads the chart's own package: an adopted chart has no old chart to merge
    // with, its part is written anew, but its workbook is the one it had, edited in place.
    EXPECT_EQ(slide.host.call_count(HostSlot::host_copied_chart) > 0, rebuilt);
  }
}

// A break cuts a value axis: a pie or a doughnut has none, and is left as it was.
TEST(ChartInterpreter, a_break_is_refused_on_a_chart_without_a_value_axis) {
  // The clustered chart is the control. It takes the same break, which shows that the pie and the
  // doughnut are refused for their kind and not for the numbers of the break.
  for (ChartKind kind : {ChartKind::pie, ChartKind::doughnut, ChartKind::clustered}) {
    SCOPED_TRACE(static_cast<int>(kind));
    testing::FakeHost host;
    const ChartData data = family_of(kind).sample_sheet();
    host.add_chart(static_cast<ChartId>(chart_id), data, {100, 80, 480, 300},
                   write_tag(chart_facts(data, Style{})));
    auto done = apply_chart_command(host, chart_id, {ChartCommand::Break{Break{10, 20, 0.06}}});
    if (kind == ChartKind::clustered) {
      EXPECT_TRUE(done) << done.error();
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), no_value_axis_break_text);
    // The refusal comes before any paste, so the chart on the slide is untouched.
    EXPECT_TRUE(host.pasted.empty());
  }
}

// The style test looks inside Each at any depth; here the colour command sits two levels down.
TEST(ChartInterpreter, each_holding_a_style_command_counts_as_one) {
  const ChartCommand color{ChartCommand::Color{0, Paint{}}};
  EXPECT_TRUE(counts_as_style(color));
  EXPECT_TRUE(counts_as_style({ChartCommand::Each{{ChartCommand{ChartCommand::Each{{color}}}}}}));
  EXPECT_FALSE(counts_as_style({ChartCommand::Labels{false}}));
  EXPECT_FALSE(counts_as_style({ChartCommand::Resize{}}));
  // An Each counts as an annotation command when nothing in it is something else, so an empty one
  // does. The colour beside RemoveAnnotation below is enough to make the answer no.
  EXPECT_TRUE(counts_as_annotation({ChartCommand::Each{}}));
  EXPECT_FALSE(counts_as_annotation(
      {ChartCommand::Each{{ChartCommand{ChartCommand::RemoveAnnotation{0}}, color}}}));
}

// Turning on labels that are already on draws nothing, as the decision test shows, yet the
// returned record must still carry a size worked out from the master.
TEST(ChartInterpreter, the_label_font_size_comes_from_the_master_sizes) {
  const std::vector<std::pair<std::vector<float>, float>> cases = {
      {{0, 18, 24}, 14.0f}, {{8, 12}, 9.0f}, {{}, 14.0f}};
  for (const auto& [sizes, expected] : cases) {
    Slide slide;
    // The sizes have to be in place before the command runs, because the size is read during the
    // call.
    slide.host.master_sizes = sizes;
    auto applied = slide.run({ChartCommand::Labels{true}}, nullptr);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(applied->chart.label_font_size, expected);
  }
  // A failed read of the master's sizes is not passed on as an error. It ends in the same 14
  // points as an empty list, unlike the frame and paste failures tested below.
  Slide failing;
  failing.host.fail(HostSlot::master_text_styles);
  auto applied = failing.run({ChartCommand::Labels{true}}, nullptr);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->chart.label_font_size, 14.0f);
}

// The rebuild mode of a command is not where the change came from: a kind change lets the
// program's grouping win and keeps the colour the user gave a series in the stored part.
TEST(ChartInterpreter, a_kind_change_keeps_a_recolour_made_in_the_stored_part) {
  // The constructor has already added a stacked chart under this id. It is cleared so that the
  // clustered one, with its own tag, is the only chart the interpreter can find.
  Slide slide;
  slide.data.kind = ChartKind::clustered;
  slide.host.shapes.clear();
  const Tag tag = chart_facts(slide.data, Style{});
  slide.host.add_chart(static_cast<ChartId>(chart_id), slide.data, {100, 80, 480, 300},
                       write_tag(tag));
  const ChartMetrics sizes = chart_metrics(slide.host, 480, 300);
  // Writes the part as the program draws this chart, so that the two replacements below are the
  // only differences a user could have made.
  auto written = write_chart_package(
      slide.data, layout_with_other(slide.data, slide.host.colors, Style{}, sizes), 480, 300);
  ASSERT_TRUE(written);
  auto copied = read_copied_package(*written);
  ASSERT_TRUE(copied);
  const std::string accent = R"(<a:schemeClr val="accent2"/>)";
  const auto at = copied->chart_xml.find(accent);
  // Must stop the test here: replacing at npos would throw.
  ASSERT_NE(at, std::string::npos);
  copied->chart_xml.replace(at, accent.size(), R"(<a:srgbClr val="FF0000"/>)");
  // The user also let the columns overlap, which the stacked kind sets its own way.
  const std::string overlap = R"(<c:overlap val="0"/>)";
  const auto over = copied->chart_xml.find(overlap);
  ASSERT_NE(over, std::string::npos);
  // The value 30 is written by neither kind, clustered setting 0 and stacked 100. Finding 100 at
  // the end therefore proves the new kind set it.
  copied->chart_xml.replace(over, overlap.size(), R"(<c:overlap val="30"/>)");
  auto patched = write_patched_package(*copied, 480, 300);
  ASSERT_TRUE(patched);
  // This is the package the host hands out when the interpreter copies the chart, so it has to be
  // stored before the command runs.
  slide.host.copied_packages[static_cast<ChartId>(chart_id)] =
      Bytes(patched->begin(), patched->end());

  auto applied = slide.run({ChartCommand::Kind{ChartKind::stacked}}, nullptr);
  ASSERT_TRUE(applied) << applied.error();
  const std::string part = pasted_part(slide.host);
  // The literal red survives the merge, while grouping and overlap, which belong to the kind, are
  // taken from the new chart.
  EXPECT_NE(part.find(R"(<a:srgbClr val="FF0000"/>)"), std::string::npos);
  EXPECT_NE(part.find(R"(<c:grouping val="stacked"/>)"), std::string::npos);
  EXPECT_NE(part.find(R"(<c:overlap val="100"/>)"), std::string::npos) << part;
  EXPECT_EQ(applied->chart.kind, ChartKind::stacked);
}

TEST(ChartInterpreter, failures_pass_the_hosts_text_through) {
  {
    Slide slide;
    // A gap change always gets as far as a rebuild here, so it needs both the frame and the paste.
    // Each block fails one of them on a slide of its own.
    slide.host.fail(HostSlot::ensure_chart_frame, "PowerPoint: no frame");
    auto applied = slide.run({ChartCommand::Gap{10}}, nullptr);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "PowerPoint: no frame");
  }
  {
    Slide slide;
    slide.host.fail(HostSlot::paste_chart, "PowerPoint: the paste failed");
    auto applied = slide.run({ChartCommand::Gap{10}}, nullptr);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "PowerPoint: the paste failed");
  }
  {
    // A scale on a chart that is not the program's finds no chart to scale.
    Slide slide(Style{}, false);
    // Unlike the labels command, which adopts an untagged chart and rebuilds it, a scale is
    // refused on one.
    auto applied = slide.run({ChartCommand::Scale{NumberPair{0, 100}}}, nullptr);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "only Corvella's charts (not 100% ones) take a scale");
  }
}

TEST(ChartInterpreter, a_swap_the_kind_cannot_take_is_refused_with_its_reason) {
  for (const ChartKind kind : {ChartKind::pie, ChartKind::doughnut}) {
    SCOPED_TRACE(static_cast<int>(kind));
    FakeHost host;
    ChartData data = stacked_data();
    data.kind = kind;
    data.series.resize(1);
    host.add_chart(static_cast<ChartId>(chart_id), data, {100, 80, 480, 300},
                   write_tag(chart_facts(data, Style{})))
        .group = group_id;
    // Starts at the opposite value, so finding `nothing` below proves that a refused command still
    // reports its decision.
    ChartDecision decision = ChartDecision::rebuild;
    auto applied = apply_chart_command(host, chart_id, {ChartCommand::Swap{}}, &decision);
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().find("can't be swapped"), std::string::npos) << applied.error();
    EXPECT_EQ(decision, ChartDecision::nothing);
    EXPECT_TRUE(host.pasted.empty());
  }
}

TEST(ChartInterpreter, a_scale_rebuilds_the_chart_with_its_bounds) {
  Slide slide;
  ChartDecision decision{};
  auto applied = slide.run({ChartCommand::Scale{NumberPair{0, 100}}}, &decision);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(decision, ChartDecision::rebuild);
  // The old id no longer names the chart, so a caller has to go on with the returned shape.
  EXPECT_NE(applied->shape, chart_id);
  EXPECT_EQ(applied->chart.style.axis, (NumberPair{0, 100}));
}

TEST(ChartInterpreter, a_break_compresses_the_range_it_cuts) {
  const auto cut = std::optional<Break>(Break{10, 90, 0.1});
  // The cut takes 80 of 100 units and leaves 20. Those 20 fill 0.9 of the axis, the break the
  // other 0.1, so the break is worth 20 * 0.1 / 0.9, about 2.22 units, and the range shrinks to
  // about 22.22.
  const NumberPair compressed = compress_break_range(cut, 0, 100);
  EXPECT_EQ(compressed[0], 0);
  EXPECT_NEAR(compressed[1], 100 - 80 + 20 * 0.1 / 0.9, 1e-9);
  EXPECT_EQ(compress_break_range(std::nullopt, 0, 100), (NumberPair{0, 100}));
  // A share of 1 leaves nothing for the values and would divide by zero, so the range comes back
  // as it was.
  EXPECT_EQ(compress_break_range(Break{10, 90, 1.0}, 0, 100), (NumberPair{0, 100}));
}

}  // namespace
}  // namespace chart::interpreter_tests

namespace chart::interpreter_tests {
namespace {

// The first check is for a failed read, the second for a chart without a tag. Both, and a tag that
// can't be parsed, come back as nullopt.
std::optional<Tag> stored_tag(FakeHost& host, ChartId id) {
  auto text = host.read_chart_tag(id);
  if (!text || !*text) return std::nullopt;
  auto tag = parse_tag(**text);
  return tag ? std::optional<Tag>(std::move(*tag)) : std::nullopt;
}

TEST(ScaleGroup, a_scale_carries_over_to_charts_at_the_same_value_per_point) {
  reset_theme_font_cache_for_testing();
  FakeHost host;
  const ChartData data = stacked_data();
  // All charts get the same 480 by 300 box, so their value per point differs only through the span
  // of their axis. The tops lie 320 apart, which keeps the boxes from overlapping.
  auto add = [&](ChartId id, float top, NumberPair axis) {
    Style style;
    style.axis = axis;
    host.add_chart(id, data, {100, top, 480, 300}, write_tag(chart_facts(data, std::move(style))));
  };
  add(1, 0, {0, 100});
  add(2, 320, {10, 110});   // the same value per point: joins
  add(3, 640, {0, 1000});   // ten times as much: stays out
  host.add_chart(4, data);  // not the program's: stays out

  auto group = charts_sharing_scale(host, 1, UnlistedSlide::error);
  ASSERT_TRUE(group) << group.error();
  // The chart asked about is itself in the group, ahead of the one that joins it.
  ASSERT_EQ(group->size(), 2u);
  EXPECT_EQ((*group)[1].shape_id, 2u);

  auto applied = apply_chart_command(host, 1, {ChartCommand::Scale{NumberPair{0, 50}}});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->chart.style.axis, (NumberPair{0, 50}));
  // Each rebuilt chart is replaced by a shape with a new id, so the old id finds nothing.
  EXPECT_EQ(host.find(2), nullptr);  // rebuilt
  ASSERT_NE(host.find(3), nullptr);  // left alone
  ASSERT_EQ(host.pasted.size(), 2u);
  // The group is rebuilt in order, chart 1 first, so the last shape on the slide is the
  // replacement of chart 2.
  const ChartId second = host.shapes.back().id;
  const std::optional<Tag> tag = stored_tag(host, second);
  ASSERT_TRUE(tag);
  // What carries over is the span, not the bounds: chart 2 keeps its minimum of 10 and takes the
  // new span of 50, ending at 60.
  EXPECT_EQ(tag->style.axis, (NumberPair{10, 60}));
}

TEST(ScaleGroup, a_slide_that_cannot_be_listed_fails_the_scale_rather_than_split_the_group) {
  reset_theme_font_cache_for_testing();
  FakeHost host;
  const ChartData data = stacked_data();
  Style style;
  style.axis = NumberPair{0, 100};
  // The style is used twice, so the first chart takes a copy and only the second may move it.
  host.add_chart(1, data, {100, 0, 480, 300}, write_tag(chart_facts(data, copy_style(style))));
  host.add_chart(2, data, {100, 320, 480, 300}, write_tag(chart_facts(data, std::move(style))));
  host.fail(HostSlot::slide_shape_list, "no shapes");
  auto applied = apply_chart_command(host, 1, {ChartCommand::Scale{NumberPair{0, 50}}});
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "no shapes");
  // The listing comes before the first paste. Otherwise chart 1 would already be on the new scale
  // when the error turned up, with chart 2 still on the old one.
  EXPECT_TRUE(host.pasted.empty());
}

TEST(ScaleGroup, automatic_bounds_are_rounded_to_one_value_per_point) {
  // Each entry is a minimum, a maximum and an axis length in points. The raw ranges need 37 / 100
  // = 0.37 and 17 / 50 = 0.34 per point; both are widened to 0.5, which gives 50 over 100 points
  // and 25 over 50, with the bounds on round steps around the data.
  const std::vector<NumberPair> ranges = nice_axis_steps({{0, 37, 100}, {-5, 12, 50}});
  EXPECT_EQ(ranges, (std::vector<NumberPair>{{0, 50}, {-10, 15}}));
  // An empty range at zero becomes 0 to 1, so the axis never has a span of nothing.
  EXPECT_EQ(nice_axis_steps({{0, 0, 10}}), (std::vector<NumberPair>{{0, 1}}));
  // Axes of one length get the very bounds the steps give, not a rounding away from them.
  for (const double length : {11.0, 151.0, 287.3, 351.0})
    EXPECT_EQ(nice_axis_steps({{0, 90, length}, {0, 90, length}}),
              (std::vector<NumberPair>{{0, 100}, {0, 100}}))
        << length;
}

}  // namespace
}  // namespace chart::interpreter_tests
