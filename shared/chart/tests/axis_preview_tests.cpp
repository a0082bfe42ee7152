// The value-axis mapping of the handles and the preview at a proposed axis maximum.
#include <gtest/gtest.h>

#include "chart/axis_preview.h"
#include "chart/command_text.h"
#include "chart/facts.h"

namespace chart {
namespace {

// Two series over three categories, values 10 to 40, a plot 300 by 200 points at (100, 50).
HandleModel preview_model(Style style, double max = 50) {
  // The chart goes from data and style through its facts and the loaded chart into the handle
  // model. The frame's maximum is set apart from the style, so a model can have an automatic axis
  // and still show 0 to 50. At 50 one unit is 200 / 50 = 4 points high.
  ChartData data;
  data.kind = ChartKind::clustered;
  data.categories = {"A", "B", "C"};
  data.series = {ChartSeries{"S0", {10.0, 20.0, 30.0}}, ChartSeries{"S1", {15.0, 25.0, 40.0}}};
  Tag tag = chart_facts(data, std::move(style));
  PlotFrame f;
  f.left = 100;
  f.top = 50;
  f.width = 300;
  f.height = 200;
  f.value_max = max;
  f.category_count = 3;
  std::optional<HandleModel> model =
      build_handle_model(build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr), f, 1);
  EXPECT_TRUE(model);
  return *model;
}

std::string preview_command(const HandlePreview& p) {
  return p.command ? command_log_text(*p.command) : "-";
}

TEST(AxisHandleLabels, captions_and_commands) {
  Style fixed;
  fixed.axis = NumberPair{0, 50};
  // The first field picks the chart's present style, the next two are the proposal. An empty
  // command means that accepting the proposal would change nothing.
  struct Case {
    bool fixed_scale;
    double maximum;
    bool automatic;
    std::string caption;
    std::optional<ChartCommand> command;
  };
  // What counts is the kind of scale as well as its maximum. Going from an automatic axis that
  // ends at 50 to a fixed 50 is still a command, while a fixed 50 on a scale already fixed at 50
  // is none.
  const Case cases[] = {
      {false, 50, true, "Automatic scale", std::nullopt},
      {true, 50, true, "Automatic scale", ChartCommand{ChartCommand::Scale{std::nullopt}}},
      {true, 50, false, "Scale to 50", std::nullopt},
      {true, 80, false, "Scale to 80", ChartCommand{ChartCommand::Scale{NumberPair{0, 80}}}},
      {false, 50, false, "Scale to 50", ChartCommand{ChartCommand::Scale{NumberPair{0, 50}}}},
  };
  for (const Case& c : cases) {
    const HandlePreview p = axis_handle_labels(preview_model(c.fixed_scale ? fixed : Style{}), 0,
                                               c.maximum, c.automatic);
    EXPECT_EQ(p.caption, c.caption);
    EXPECT_EQ(p.command, c.command) << preview_command(p);
  }
  HandleModel shared = preview_model(fixed);
  // The count of charts sharing the scale belongs to the primary axis; the caption of the second
  // axis goes without it.
  shared.primary.sharing = 3;
  EXPECT_EQ(axis_handle_labels(shared, 0, 80, false).caption, "Scale to 80 · 3 charts");
  EXPECT_EQ(axis_handle_labels(shared, 1, 80, true).caption, "Automatic second scale");
}

TEST(AxisHandleLabels, group_boxes_free_bands_and_the_scale_line_at_the_new_maximum) {
  const HandleModel model = preview_model(Style{});
  ASSERT_EQ(model.drawn.bars.size(), 3u);
  // The frame still ends at 50, but the boxes are worked out for 100, where one unit is 2 points,
  // so 40 becomes 80 points.
  HandlePreview p = axis_handle_labels(model, 0, 100, false);
  ASSERT_EQ(p.group_boxes.size(), 3u);
  // The last group rises to 40 of 100: its top at 250 − 80.
  EXPECT_DOUBLE_EQ(p.group_boxes[2].top, 170);
  EXPECT_DOUBLE_EQ(p.group_boxes[2].bottom, 250);
  ASSERT_EQ(p.free_bands.size(), 3u);
  // The band is as wide as its group and fills the space from the plot's top at 50 down to the
  // group's top at 170.
  EXPECT_EQ(p.free_bands[2], (TextBox{p.group_boxes[2].left, 50, p.group_boxes[2].right, 170}));
  EXPECT_EQ(p.scale_line[0], (std::pair<double, double>{100, 50}));
  EXPECT_EQ(p.scale_line[1], (std::pair<double, double>{400, 50}));
  // At a maximum of 40 the last group reaches the plot's top and has no band.
  p = axis_handle_labels(model, 0, 40, false);
  // The groups' highest values are 15, 25 and 40, with tops at 175, 125 and 50. The last leaves a
  // band of no height, which is dropped.
  EXPECT_EQ(p.free_bands.size(), 2u);
  // The second axis's preview has neither.
  p = axis_handle_labels(model, 1, 40, false);
  EXPECT_TRUE(p.group_boxes.empty());
  EXPECT_TRUE(p.free_bands.empty());
}

TEST(AxisMapping, primary_and_secondary_and_the_break) {
  HandleModel model = preview_model(Style{});
  // No mapping exists for a second axis that the frame does not have.
  EXPECT_FALSE(axis_mapping(model, true));
  std::optional<AxisMapping> m = axis_mapping(model, false);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->secondary_present);
  EXPECT_TRUE(m->category_positions.empty());
  EXPECT_EQ(m->range, (NumberPair{0, 50}));
  // 150 is halfway between the plot's top at 50 and its bottom at 250, hence half of 50.
  EXPECT_DOUBLE_EQ(mapped_axis_value(*m, 200, 150), 25);
  // The break of the value 500 drawn at 125 for a break from 100 to 900 with room 50.
  model.frame.top = 0;
  // With a height of 300 and a maximum of 300 one point is one unit, so the arguments below read
  // as 300 less the drawn height.
  model.frame.height = 300;
  model.frame.value_max = 300;
  model.frame.value_break = ValueBreak{100, 900, 50};
  model.frame.second_axis = true;
  model.frame.second_range = {0, 10};
  model.frame.category_positions = {1, 2, 3};
  m = axis_mapping(model, false);
  EXPECT_TRUE(m->break_present);
  // The break squeezes 800 units into 50 points, from 100 to 150. Height 125 is half of that, so
  // the value is 100 + 400 = 500.
  EXPECT_DOUBLE_EQ(mapped_axis_value(*m, 200, 300 - 125), 500);
  EXPECT_DOUBLE_EQ(mapped_axis_value(*m, 200, 300 - 75), 75);
  // Above the break the value gains the 800 units skipped, less the 50 points drawn for them: 925.
  EXPECT_DOUBLE_EQ(mapped_axis_value(*m, 200, 300 - 175), 175 + 800 - 50);
  EXPECT_EQ(m->category_positions, (std::vector<double>{1, 2, 3}));
  m = axis_mapping(model, true);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->secondary_present);
  EXPECT_FALSE(m->break_present);
  // The break applies to the primary axis alone, so half the height is simply half of 0 to 10.
  EXPECT_DOUBLE_EQ(mapped_axis_value(*m, 200, 150), 5);
}

}  // namespace
}  // namespace chart
