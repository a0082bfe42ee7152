// "SameSize", "AlignPlots" and the batch runner over the in-memory host.
#include <gtest/gtest.h>

#include "chart/facts.h"
#include "chart/family.h"
#include "chart/interpreter.h"
#include "chart/metrics.h"
#include "chart/testing/fake_host.h"

namespace chart::align_tests {
namespace {

using testing::FakeHost;

// Each chart starts from the same clustered sample sheet, so the tests differ only in boxes and
// margins. The margins travel inside the written tag; nullopt stores a tag without fixed plot
// margins.
void add(FakeHost& host, ChartId id, ShapeBox box, std::optional<Margins> margins) {
  const ChartData data = family_of(ChartKind::clustered).sample_sheet();
  Style style;
  style.layout.plot = margins;
  host.add_chart(id, data, box, write_tag(chart_facts(data, std::move(style))));
}

// Collapses three outcomes into nullopt: the host read failed, the chart carries no tag, or its
// text does not parse.
std::optional<Tag> tag_of(FakeHost& host, ChartId id) {
  auto text = host.read_chart_tag(id);
  if (!text || !*text) return std::nullopt;
  auto tag = parse_tag(**text);
  return tag ? std::optional<Tag>(std::move(*tag)) : std::nullopt;
}

TEST(AlignChartPlots, same_size_gives_every_chart_the_first_ones_size) {
  reset_theme_font_cache_for_testing();
  FakeHost host;
  add(host, 1, {0, 0, 300, 200}, Margins{30, 10, 10, 30});
  add(host, 2, {400, 40, 400, 250}, Margins{30, 10, 10, 30});
  add(host, 3, {0, 300, 100, 100}, Margins{150, 10, 140, 30});  // margins wider than 300
  host.shapes.push_back({9, {0, 0, 10, 10}});                   // not a chart: skipped
  auto ids = align_chart_plots(host, {1, 2, 9, 3}, false);
  ASSERT_TRUE(ids) << ids.error();
  ASSERT_EQ(ids->size(), 4u);
  EXPECT_EQ((*ids)[0], 1u);  // the reference keeps its size: no command
  EXPECT_EQ((*ids)[2], 9u);
  // A resized chart comes back under a new id, so later lookups go through the returned list,
  // whose slots follow the order of the ids passed in.
  ASSERT_NE((*ids)[1], 2u);
  EXPECT_EQ(host.find(static_cast<ChartId>((*ids)[1]))->box, (ShapeBox{400, 40, 300, 200}));
  // The side margins take 150 + 140 = 290 points, so the reference width of 300 would leave only
  // 10 for the plot. The width becomes 290 + 24 = 314 instead, while the height still matches and
  // the position stays.
  EXPECT_EQ(host.find(static_cast<ChartId>((*ids)[3]))->box, (ShapeBox{0, 300, 314, 200}));
  EXPECT_EQ(host.pasted.size(), 2u);
}

TEST(AlignChartPlots, align_plots_lines_up_charts_side_by_side) {
  reset_theme_font_cache_for_testing();
  FakeHost host;
  add(host, 1, {0, 0, 300, 200}, Margins{30, 20, 10, 30});
  add(host, 2, {320, 0, 300, 200}, Margins{30, 10, 10, 30});
  auto ids = align_chart_plots(host, {1, 2}, true);
  ASSERT_TRUE(ids) << ids.error();
  const ChartId second = static_cast<ChartId>((*ids)[1]);
  EXPECT_EQ(host.find(second)->box, (ShapeBox{320, 0, 300, 200}));
  const std::optional<Tag> tag = tag_of(host, second);
  ASSERT_TRUE(tag);
  // The boxes matched already; only the second margin changes, from 10 to the first chart's 20.
  EXPECT_EQ(tag->style.layout.plot, (Margins{30, 20, 10, 30}));
}

TEST(AlignChartPlots, needs_two_of_the_programs_charts) {
  FakeHost host;
  add(host, 1, {0, 0, 300, 200}, std::nullopt);
  // Without a tag this chart does not count, which leaves one usable chart in both modes.
  host.add_chart(2, family_of(ChartKind::clustered).sample_sheet());  // no stored model
  for (bool align : {false, true}) {
    auto ids = align_chart_plots(host, {1, 2}, align);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error(), "select two or more of Corvella's charts");
  }
}

TEST(RunChartCommands, applies_in_order_and_stops_at_the_first_failure) {
  reset_theme_font_cache_for_testing();
  FakeHost host;
  add(host, 1, {0, 0, 300, 200}, std::nullopt);
  add(host, 2, {320, 0, 300, 200}, std::nullopt);
  auto ids =
      run_chart_commands(host, {{1, {ChartCommand::Gap{30}}}, {2, {ChartCommand::Labels{true}}}});
  ASSERT_TRUE(ids) << ids.error();
  ASSERT_EQ(ids->size(), 2u);
  EXPECT_NE((*ids)[0], 1u);  // a style command rebuilds
  EXPECT_EQ((*ids)[1], 2u);  // labels were on already
  // Id 2 is still valid here because the labels command above changed nothing. The unknown id 77
  // turns the whole result into an error, even though an entry precedes it.
  auto failed =
      run_chart_commands(host, {{2, {ChartCommand::Gap{30}}}, {77, {ChartCommand::Gap{1}}}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), testing::shape_not_found(77));
}

}  // namespace
}  // namespace chart::align_tests
