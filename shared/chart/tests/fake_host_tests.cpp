// The in-memory host the engine tests run against: slide shapes, tags, frames, canned answers
// and failure switches.
#include <gtest/gtest.h>

#include "chart/testing/fake_host.h"

namespace chart::testing {
namespace {

// Runs the in-memory host through its own contract, since the engine tests rely on its answers.
// The first test takes one chart from bare shape to tagged, framed group with a label part, each
// step building on the state the previous one left. The second switches single operations to
// failure and back, and checks that repeated questions get stable answers.
TEST(FakeHost, keeps_chart_tags_frames_and_group_parts) {
  FakeHost host;
  ChartData data;
  data.categories = {"a"};
  host.add_chart(7, data);
  EXPECT_EQ(*host.read_chart_data(7), data);
  // A chart without a tag is a success holding nullopt; only an unknown shape id is an error.
  EXPECT_EQ(*host.read_chart_tag(7), std::nullopt);
  ASSERT_TRUE(host.write_chart_tag(7, R"({"v":1})"));
  EXPECT_EQ(*host.read_chart_tag(7), std::optional<std::string>(R"({"v":1})"));
  EXPECT_EQ(host.read_chart_tag(99).error(), shape_not_found(99));

  EXPECT_EQ(host.ensure_chart_frame(7), true);
  EXPECT_EQ(host.ensure_chart_frame(7), false);
  EXPECT_EQ(host.log.back(), "chart: shape 7 grouped with its frame in 0 ms");

  FakeShape label;
  label.id = 20;
  // The group is read after ensure_chart_frame, which is what groups shape 7.
  label.group = host.find(7)->group;
  label.tags["CORVELLA.PART"] = R"({"a":{"k":"totals"},"n":0,"p":"label"})";
  label.box = ShapeBox{2, 3, 1, 1};
  label.text = GroupText{"Totals", 2, 3, 1, 1};
  host.shapes.push_back(label);
  const auto items = host.group_item_texts(7);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);  // the frame is left out
  EXPECT_EQ((*items)[0].shape_id, 20);

  ASSERT_TRUE(host.group_item_frames(7, ShapeBox{1, 2, 3, 4}));
  EXPECT_EQ(*host.group_items_of(7), (ShapeBox{1, 2, 3, 4}));
  // The label pushed into host.shapes is not listed, only the chart.
  EXPECT_EQ(*host.slide_shape_list(), (std::vector<ChartId>{7}));
}

TEST(FakeHost, fails_a_switched_operation_and_counts_calls) {
  FakeHost host;
  host.add_chart(1, ChartData{});
  host.fail(HostSlot::host_shape_by_id, "PowerPoint: no box");
  EXPECT_EQ(host.host_shape_by_id(1).error(), "PowerPoint: no box");
  host.fail(HostSlot::host_shape_by_id, std::nullopt);
  EXPECT_TRUE(host.host_shape_by_id(1));
  // The failed call counts too: one failure and one success make 2.
  EXPECT_EQ(host.call_count(HostSlot::host_shape_by_id), 2u);

  host.fail(HostSlot::chart_locked);
  EXPECT_FALSE(host.chart_locked(1));
  const auto fonts = host.theme_fonts();
  EXPECT_EQ(host.theme_fonts(), fonts);  // the same record while the fonts stay
  host.major_font = "Other";
  EXPECT_NE(host.theme_fonts(), fonts);
  host.moved_points = {{0, 2}};
  // {0, 1} is not in moved_points and gives 0; {0, 2} is and gives 1.
  EXPECT_EQ(*host.native_chart_value(1, {{0, 1}, {0, 2}}), (std::vector<std::uint8_t>{0, 1}));
}

}  // namespace
}  // namespace chart::testing
