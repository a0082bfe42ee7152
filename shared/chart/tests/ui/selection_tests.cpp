// The toolbar update that follows the selection: what the toolbar shows for one chart and for
// several, the memory of the last selection, and the refit of a chart the user resized.
#include <gtest/gtest.h>

#include "chart/facts.h"
#include "chart/family.h"
#include "chart/model_json.h"
#include "chart/testing/fake_host.h"
#include "chart/toolbar_controller.h"

namespace chart::selection_tests {
namespace {

using testing::FakeHost;
using testing::HostSlot;
using Kind = ToolbarStep::Kind;

ChartData sample(ChartKind kind) {
  return family_of(kind).sample_sheet();
}

std::string tag_of(ChartKind kind, std::optional<NumberPair> axis = std::nullopt) {
  Style style;
  style.axis = axis;
  return write_tag(chart_facts(sample(kind), std::move(style)));
}

std::vector<Kind> kinds(const ToolbarSteps& steps) {
  std::vector<Kind> out;
  for (const ToolbarStep& step : steps)
    out.push_back(step.kind);
  return out;
}

struct Tracking {
  FakeHost host;
  ToolbarController controller;
  RefreshContext context;
  int undo_entries = 0;

  Tracking() {
    controller.slots.view_transform = ViewTransform{0, 0, 1, 1, 1};
    context.start_undo_entry = [this] { ++undo_entries; };
  }
  ToolbarSteps track(std::vector<ChartId> ids) {
    ToolbarSteps steps;
    track_chart_selection(controller, host, context, std::move(ids), steps);
    return steps;
  }
  // What the presentation's own resize of a shape tells the toolbar.
  void resize(ChartId id, float width) {
    host.find(id)->box.width = width;
    controller.causes.emplace_back(static_cast<std::uint32_t>(ToolbarCause::ShapeSize), 0);
  }
};

TEST(TrackChartSelection, one_chart_is_shown_with_its_record_once) {
  Tracking t;
  t.host.add_chart(1, sample(ChartKind::clustered), {100, 80, 480, 300},
                   tag_of(ChartKind::clustered));
  ToolbarSteps steps = t.track({1});
  ASSERT_EQ(kinds(steps), (std::vector<Kind>{Kind::ApplyModel, Kind::Paint}));
  EXPECT_TRUE(steps[0].model);
  EXPECT_TRUE(steps[0].refresh);  // a new chart: the toolbar's selection starts afresh
  EXPECT_EQ(steps[0].chart_id, 1);
  EXPECT_EQ(t.controller.current_chart, (CurrentChart{1, {}, {100, 80, 480, 300}}));
  EXPECT_EQ(t.controller.remembered_selection, std::vector<ChartId>{});
  EXPECT_TRUE(t.controller.slots.chart_slots.at(1).handles);
  EXPECT_TRUE(t.controller.repaint_all);

  // The same chart again, unchanged: no record, no new selection; moved only: no refit.
  t.host.find(1)->box.left = 120;
  t.controller.causes.emplace_back(static_cast<std::uint32_t>(ToolbarCause::Nudged), 0);
  steps = t.track({1});
  ASSERT_EQ(kinds(steps), (std::vector<Kind>{Kind::ApplyModel, Kind::Paint}));
  EXPECT_FALSE(steps[0].model);
  EXPECT_FALSE(steps[0].refresh);
  EXPECT_EQ(t.undo_entries, 0);
  EXPECT_TRUE(t.host.drawn.empty());
}

TEST(TrackChartSelection, a_resized_chart_with_a_fixed_scale_gets_its_annotations_redrawn) {
  Tracking t;
  t.host.add_chart(1, sample(ChartKind::clustered), {100, 80, 480, 300},
                   tag_of(ChartKind::clustered, NumberPair{0, 100}));
  t.track({1});
  t.resize(1, 400);
  const ToolbarSteps steps = t.track({1});
  EXPECT_EQ(t.undo_entries, 1);
  EXPECT_EQ(t.host.call_count(HostSlot::paste_chart), 0u);  // the chart keeps its shape
  ASSERT_EQ(kinds(steps), (std::vector<Kind>{Kind::ApplyModel, Kind::Paint}));
  EXPECT_FALSE(steps[0].refresh);
  EXPECT_EQ(t.controller.remembered_size, (std::array<float, 2>{400, 300}));
  // The new size is remembered: the next sync refits nothing.
  t.track({1});
  EXPECT_EQ(t.undo_entries, 1);
}

TEST(TrackChartSelection, a_press_pending_or_a_suspended_refit_leaves_the_size_alone) {
  Tracking t;
  t.host.add_chart(1, sample(ChartKind::clustered), {100, 80, 480, 300},
                   tag_of(ChartKind::clustered, NumberPair{0, 100}));
  t.track({1});
  t.resize(1, 400);
  t.context.press_pending = 1;
  t.track({1});
  EXPECT_EQ(t.undo_entries, 0);
}

TEST(TrackChartSelection, a_line_chart_whose_scale_no_longer_fits_is_rebuilt) {
  Tracking t;
  t.host.add_chart(1, sample(ChartKind::line), {100, 80, 480, 300}, tag_of(ChartKind::line));
  // The native chart's scale is left automatic, while the program draws a fixed one.
  t.host.axis_settings[1] = NativeAxisSettings{};
  t.track({1});
  t.resize(1, 400);
  EXPECT_EQ(refit_resized_chart(t.host, 1).kind, RefitOutcome::Kind::repasted);
  // Rebuilt in place (the host kept the shape): the chart is shown on as before.
  const ToolbarSteps steps = t.track({1});
  EXPECT_EQ(t.undo_entries, 1);
  EXPECT_EQ(kinds(steps), (std::vector<Kind>{Kind::ApplyModel, Kind::Paint}));
}

TEST(TrackChartSelection, a_chart_without_a_value_axis_has_only_its_parts_laid_out_again) {
  Tracking t;
  t.host.add_chart(1, sample(ChartKind::stacked), {100, 80, 480, 300}, tag_of(ChartKind::stacked));
  // The native chart hides its value axis: nothing of it can be read.
  NativeAxisSettings hidden;
  hidden.value_axis = false;
  t.host.axis_settings[1] = hidden;
  t.track({1});
  t.resize(1, 400);
  EXPECT_EQ(refit_resized_chart(t.host, 1).kind, RefitOutcome::Kind::nothing);
  const ToolbarSteps steps = t.track({1});
  EXPECT_TRUE(t.controller.deferred_notes.empty());
  EXPECT_EQ(t.undo_entries, 1);
  EXPECT_EQ(kinds(steps), (std::vector<Kind>{Kind::ApplyModel, Kind::Paint}));
}

TEST(TrackChartSelection, a_pie_pasted_anew_hands_its_new_id_to_the_data_sheet) {
  Tracking t;
  t.host.add_chart(1, sample(ChartKind::pie), {100, 80, 480, 300}, tag_of(ChartKind::pie));
  PlotGeometry far_off;
  far_off.left = 0;
  far_off.top = 0;
  far_off.width = 10;
  far_off.height = 10;
  t.host.plot_areas[1] = far_off;
  t.track({1});
  t.resize(1, 400);
  const ToolbarSteps steps = t.track({1});
  EXPECT_EQ(t.undo_entries, 1);
  ASSERT_EQ(kinds(steps), (std::vector<Kind>{Kind::ReplaceDataSheetId, Kind::Paint}));
  EXPECT_EQ(steps[0].old_id, 1);
  EXPECT_NE(steps[0].new_id, 1);
  EXPECT_FALSE(t.controller.remembered_selection);
  EXPECT_FALSE(t.controller.loaded_chart);
}

TEST(TrackChartSelection, a_failed_refit_is_noted_and_the_chart_still_shown) {
  Tracking t;
  t.host.add_chart(1, sample(ChartKind::line), {100, 80, 480, 300}, tag_of(ChartKind::line));
  t.track({1});
  t.resize(1, 400);  // no native axis settings in the fake: that read fails
  const ToolbarSteps steps = t.track({1});
  ASSERT_EQ(t.controller.deferred_notes.size(), 1u);
  EXPECT_EQ(t.controller.deferred_notes[0].rfind("annotations of shape 1 not put in line: ", 0),
            0u);
  EXPECT_EQ(kinds(steps), (std::vector<Kind>{Kind::ApplyModel, Kind::Paint}));
}

TEST(TrackChartSelection, several_charts_get_the_tools_once_and_all_percent_charts_hide) {
  Tracking t;
  t.host.add_chart(1, sample(ChartKind::stacked), {0, 0, 200, 100}, tag_of(ChartKind::stacked));
  t.host.add_chart(2, sample(ChartKind::pie), {300, 0, 200, 100}, tag_of(ChartKind::pie));
  t.host.add_chart(3, sample(ChartKind::clustered), {0, 200, 200, 100},
                   tag_of(ChartKind::clustered, NumberPair{0, 10}));
  ToolbarSteps steps = t.track({1, 2});
  ASSERT_EQ(kinds(steps), (std::vector<Kind>{Kind::ShowChartTools, Kind::Paint}));
  EXPECT_EQ(steps[0].chart_count, 2u);
  EXPECT_EQ(steps[0].first_count, 1u);   // scalable
  EXPECT_EQ(steps[0].second_count, 2u);  // charts
  EXPECT_FALSE(steps[0].flag);
  EXPECT_EQ(t.controller.current_chart, (CurrentChart{1, {1, 2}, {0, 0, 200, 100}}));
  EXPECT_TRUE(t.controller.slots.chart_slots.contains(1));
  EXPECT_TRUE(t.controller.slots.chart_slots.contains(2));

  // The same charts in the same order: the tools stay as they are.
  EXPECT_EQ(kinds(t.track({1, 2})), std::vector<Kind>{Kind::Paint});
  // Another order is read again.
  EXPECT_EQ(kinds(t.track({2, 1})), (std::vector<Kind>{Kind::ShowChartTools, Kind::Paint}));

  FakeHost& host = t.host;
  host.add_chart(4, sample(ChartKind::stacked100), {0, 400, 200, 100},
                 tag_of(ChartKind::stacked100));
  host.add_chart(5, sample(ChartKind::stacked100), {300, 400, 200, 100},
                 tag_of(ChartKind::stacked100));
  t.controller.causes.emplace_back(static_cast<std::uint32_t>(ToolbarCause::Selection), 0);
  EXPECT_EQ(kinds(t.track({4, 5})), std::vector<Kind>{Kind::Hide});
  EXPECT_FALSE(t.controller.remembered_selection);
}

TEST(TrackChartSelection, without_a_view_or_a_chart_the_toolbar_hides) {
  Tracking t;
  t.host.add_chart(1, sample(ChartKind::clustered), {100, 80, 480, 300},
                   tag_of(ChartKind::clustered));
  t.controller.remembered_selection = std::vector<ChartId>{};
  t.controller.slots.view_transform.reset();
  EXPECT_EQ(kinds(t.track({1})), std::vector<Kind>{Kind::Hide});
  EXPECT_FALSE(t.controller.remembered_selection);
  t.controller.slots.view_transform = ViewTransform{};
  EXPECT_EQ(kinds(t.track({9})), std::vector<Kind>{Kind::Hide});  // no such shape
  // A pending end of a drag is asked for first.
  t.controller.end_drag = 1;
  EXPECT_EQ(kinds(t.track({1})),
            (std::vector<Kind>{Kind::HideOverlay, Kind::ApplyModel, Kind::Paint}));
  EXPECT_EQ(t.controller.end_drag, 0u);
}

TEST(RefitResizedChart, pies_within_three_points_stay_and_others_are_left_alone) {
  FakeHost host;
  host.add_chart(1, sample(ChartKind::area), {100, 80, 480, 300}, tag_of(ChartKind::area));
  EXPECT_EQ(refit_resized_chart(host, 1).kind, RefitOutcome::Kind::nothing);
  host.add_chart(2, sample(ChartKind::clustered), {100, 80, 480, 300});  // no tag
  EXPECT_EQ(refit_resized_chart(host, 2).kind, RefitOutcome::Kind::nothing);
  host.add_chart(3, sample(ChartKind::pie), {100, 80, 480, 300}, tag_of(ChartKind::pie));
  // No native plot area to compare with: nothing done, quietly.
  EXPECT_EQ(refit_resized_chart(host, 3).kind, RefitOutcome::Kind::nothing);
  host.fail(HostSlot::host_shape_by_id, "gone");
  EXPECT_EQ(refit_resized_chart(host, 3), (RefitOutcome{RefitOutcome::Kind::failed, 0, "gone"}));
}

}  // namespace
}  // namespace chart::selection_tests
