// The scale tools and a slot's handle model over the in-memory host.
#include <gtest/gtest.h>

#include "chart/facts.h"
#include "chart/family.h"
#include "chart/scale_tools.h"
#include "chart/testing/fake_host.h"
#include "chart/toolbar_controller.h"

namespace chart {
namespace {

using testing::FakeHost;
using testing::HostSlot;

TEST(CommonScaleRanges, every_chart_shows_the_value_per_point_of_the_neediest) {
  struct Case {
    std::vector<ScaleInput> inputs;
    std::vector<NumberPair> ranges;
  };
  const Case cases[] = {
      // Nice maxima 60 and 50: 0.3 and 0.5 per point; the second sets the pace.
      {{{0, 50, 200}, {0, 40, 100}}, {{0, 100}, {0, 50}}},
      {{{-7, 3, 100}}, {{-8, 4}}},
      // Three charts: the short negative one sets the pace and keeps its minimum.
      {{{0, 50, 200}, {0, 40, 100}, {-7, 3, 20}}, {{0, 120}, {0, 60}, {-8, 4}}},
      // Nothing to scale: (0, 1).
      {{{0, 0, 100}}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    const std::vector<NumberPair> got = common_scale_ranges(c.inputs);
    ASSERT_EQ(got.size(), c.ranges.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i][0], c.ranges[i][0]) << i;
      EXPECT_DOUBLE_EQ(got[i][1], c.ranges[i][1]) << i;
    }
  }
}

ChartData scale_tool_data(ChartKind kind, double top) {
  ChartData data;
  data.kind = kind;
  data.categories = {"A", "B"};
  data.series.push_back(ChartSeries{"S", {top / 2, top}});
  return data;
}

// A chart shape on the fake slide, with a fixed scale when `axis` is given.
void add_scaled_chart(FakeHost& host, ChartId id, ChartKind kind, double top,
                      std::optional<NumberPair> axis, ShapeBox box = {100, 80, 480, 300}) {
  const ChartData data = scale_tool_data(kind, top);
  Style style;
  style.axis = axis;
  host.add_chart(id, data, box, write_tag(chart_facts(data, std::move(style))));
}

float axis_length_of(FakeHost& host, ChartId id) {
  auto loaded = load_handles_chart(host, id);
  EXPECT_TRUE(loaded && *loaded);
  return (loaded && *loaded) ? (*loaded)->axis_length : 1;
}

TEST(ChartsSharingScale, charts_at_the_same_value_per_point_within_a_thousandth) {
  FakeHost host;
  add_scaled_chart(host, 1, ChartKind::clustered, 40, NumberPair{0, 100});
  const float h = axis_length_of(host, 1);
  add_scaled_chart(host, 2, ChartKind::clustered, 40, NumberPair{0, 100});
  add_scaled_chart(host, 3, ChartKind::clustered, 40, NumberPair{0, 101});  // 1 % off
  add_scaled_chart(host, 4, ChartKind::clustered, 40, std::nullopt);
  add_scaled_chart(host, 5, ChartKind::clustered, 40, NumberPair{0, 100.05});
  auto shared = charts_sharing_scale(host, 2);
  ASSERT_TRUE(shared) << shared.error();
  std::vector<std::uint32_t> ids;
  for (const HandlesChart& c : *shared)
    ids.push_back(c.shape_id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 1, 5})) << h;
  // An automatic scale stands alone; so does every chart when the slide cannot be listed.
  EXPECT_EQ(charts_sharing_scale(host, 4)->size(), 1u);
  host.fail(HostSlot::slide_shape_list);
  EXPECT_EQ(charts_sharing_scale(host, 2)->size(), 1u);
  // A scale command must not leave the group behind: for it the listing's error passes on.
  EXPECT_FALSE(charts_sharing_scale(host, 2, UnlistedSlide::error));
  // A shape that is no chart of ours gives none; a failing read passes its error on.
  host.fail(HostSlot::slide_shape_list, std::nullopt);
  EXPECT_TRUE(charts_sharing_scale(host, 77)->empty());
  host.fail(HostSlot::read_chart_data);
  EXPECT_FALSE(charts_sharing_scale(host, 2));
}

TEST(SameScaleTool, three_charts_get_one_scale_and_new_identities) {
  FakeHost host;
  add_scaled_chart(host, 1, ChartKind::clustered, 50, std::nullopt);
  add_scaled_chart(host, 2, ChartKind::clustered, 40, std::nullopt);
  add_scaled_chart(host, 3, ChartKind::stacked100, 40, std::nullopt);
  add_scaled_chart(host, 4, ChartKind::clustered, 7, std::nullopt);
  auto out = same_scale_tool(true, host, {1, 3, 2, 4, 1});
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), 5u);
  EXPECT_EQ((*out)[1], 3u);  // the 100 % chart keeps its own scale and identity
  EXPECT_EQ((*out)[0], (*out)[4]);
  for (std::size_t i : {0u, 2u, 3u})
    EXPECT_FALSE((*out)[i] == 1 || (*out)[i] == 2 || (*out)[i] == 4) << i;
  EXPECT_EQ(host.pasted.size(), 3u);
  EXPECT_EQ(host.call_count(HostSlot::ensure_chart_frame), 3u);
  // Every rebuilt chart now shares one scale with the other two.
  auto shared = charts_sharing_scale(host, (*out)[0]);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->size(), 3u);
  // Back to automatic scales: no chart shares any more.
  auto back = same_scale_tool(false, host, *out);
  ASSERT_TRUE(back);
  EXPECT_EQ(charts_sharing_scale(host, (*back)[0])->size(), 1u);
}

TEST(SameScaleTool, fewer_than_two_charts_and_errors) {
  FakeHost host;
  add_scaled_chart(host, 1, ChartKind::clustered, 50, std::nullopt);
  add_scaled_chart(host, 3, ChartKind::stacked100, 40, std::nullopt);
  auto one = same_scale_tool(true, host, {1, 3, 9});
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(),
            "select two or more of Corvella's charts (not 100% ones) to give them one scale");
  EXPECT_TRUE(host.pasted.empty());
  EXPECT_EQ(same_scale_tool(false, host, {}), (std::vector<std::uint32_t>{}));
  add_scaled_chart(host, 2, ChartKind::clustered, 40, std::nullopt);
  host.fail(HostSlot::ensure_chart_frame, "no frame");
  auto framed = same_scale_tool(true, host, {1, 2});
  ASSERT_FALSE(framed);
  EXPECT_EQ(framed.error(), "no frame");
}

PlotFrame slot_frame() {
  PlotFrame frame;
  frame.left = 120;
  frame.top = 100;
  frame.width = 400;
  frame.height = 200;
  frame.value_max = 60;
  frame.category_count = 2;
  return frame;
}

TEST(HandlesForSlot, builds_the_model_once_with_the_frame_part_and_the_scale_group) {
  FakeHost host;
  add_scaled_chart(host, 1, ChartKind::clustered, 40, NumberPair{0, 100});
  add_scaled_chart(host, 2, ChartKind::clustered, 80, NumberPair{0, 100});
  const ChartData data = scale_tool_data(ChartKind::clustered, 40);
  Style style;
  style.axis = NumberPair{0, 100};
  const LoadedChart chart =
      build_loaded_chart(data, chart_facts(data, std::move(style)), ThemePalette{}, 14, nullptr);
  ToolbarController toolbar;
  toolbar.slots.chart_slots[1].shape = 1;
  toolbar.slots.chart_slots[1].labels = {{"20", 0, 1, 10, 10, 20, 10}};
  const ShapeBox box{100, 80, 480, 300};
  EXPECT_FALSE(handles_for_slot(toolbar, host, 1, chart, false, box));
  // No stored frame: the slot gets no model, and the call counts.
  EXPECT_TRUE(handles_for_slot(toolbar, host, 1, chart, true, box));
  EXPECT_FALSE(toolbar.slots.chart_slots[1].handles);
  toolbar.slots.chart_slots[1].frame = slot_frame();
  EXPECT_TRUE(handles_for_slot(toolbar, host, 1, chart, true, box, std::array<double, 2>{3, 4}));
  ASSERT_TRUE(toolbar.slots.chart_slots[1].handles);
  const HandleModel& model = *toolbar.slots.chart_slots[1].handles;
  EXPECT_DOUBLE_EQ(model.scale, 0.75);
  EXPECT_EQ(model.labels, toolbar.slots.chart_slots[1].labels);
  EXPECT_EQ(model.shape_box, (TextBox{100, 80, 580, 380}));
  EXPECT_TRUE(model.frame_box);
  EXPECT_EQ(model.primary.sharing, 2u);
  // The second chart's data need 80 over its length from 0: the lowest maximum of the first.
  const float h = axis_length_of(host, 2);
  EXPECT_NEAR(model.primary.lowest_max, std::max<double>(axis_length_of(host, 1), 1) * 80 / h,
              1e-9);
  // A slot with a model is left alone; an unknown shape's model is dropped.
  EXPECT_FALSE(handles_for_slot(toolbar, host, 1, chart, true, box));
  EXPECT_TRUE(handles_for_slot(toolbar, host, 42, chart, true, box));
  EXPECT_FALSE(toolbar.slots.chart_slots.contains(42));
}

TEST(HandlesForSlot, queued_events_come_first_and_the_model_takes_the_slides_snap_lines) {
  FakeHost host;
  add_scaled_chart(host, 1, ChartKind::clustered, 40, std::nullopt);
  add_scaled_chart(host, 2, ChartKind::clustered, 40, std::nullopt);
  host.guides = {{false, 270}};
  const ChartData data = scale_tool_data(ChartKind::clustered, 40);
  const LoadedChart chart =
      build_loaded_chart(data, chart_facts(data, Style{}), ThemePalette{}, 14, nullptr);
  ToolbarController toolbar;
  toolbar.slots.chart_slots[1].shape = 1;
  toolbar.slots.chart_slots[1].frame = slot_frame();
  const ShapeBox box{100, 80, 480, 300};
  ASSERT_TRUE(handles_for_slot(toolbar, host, 1, chart, true, box));
  ASSERT_TRUE(toolbar.slots.chart_slots[1].handles);
  const std::vector<SnapGuide>& guides = toolbar.slots.chart_slots[1].handles->guides;
  ASSERT_EQ(guides.size(), 5u);  // the other chart's four edges, then the slide's guide
  EXPECT_EQ(guides[4].marker, 1);
  EXPECT_EQ(guides[4].position, 270);
  // The shape changed meanwhile: its slot goes first (its frame may have changed), so nothing
  // is stored until the slot is built again; a cause the slots have no part in only leaves the
  // list.
  toolbar.causes = {{static_cast<std::uint32_t>(ToolbarCause::Edited), 1},
                    {static_cast<std::uint32_t>(ToolbarCause::Nudged), 0}};
  EXPECT_TRUE(handles_for_slot(toolbar, host, 1, chart, true, box));
  EXPECT_FALSE(toolbar.slots.chart_slots.contains(1));
  EXPECT_TRUE(toolbar.causes.empty());
  // Causes for another slot are applied even when this one is left alone.
  toolbar.slots.chart_slots[1].shape = 1;
  toolbar.slots.chart_slots[1].handles = HandleModel{};
  toolbar.slots.chart_slots[2].handles = HandleModel{};
  toolbar.causes = {{static_cast<std::uint32_t>(ToolbarCause::Edited), 2}};
  EXPECT_FALSE(handles_for_slot(toolbar, host, 1, chart, true, box));
  EXPECT_FALSE(toolbar.slots.chart_slots.contains(2));
}

}  // namespace
}  // namespace chart
