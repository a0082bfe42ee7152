// The toolbar's table of the program's charts: what each cause discards, the re-reading of the
// slide, the hit test under a screen point, the outcome of the program's own commands and the
// slot look-ups of a pressed chart.
#include <gtest/gtest.h>

#include <limits>

#include "chart/facts.h"
#include "chart/family.h"
#include "chart/model_json.h"
#include "chart/testing/fake_host.h"
#include "chart/toolbar_controller.h"

namespace chart {
namespace {

using testing::FakeHost;
using testing::HostSlot;

constexpr std::uint32_t code(ToolbarCause cause) {
  return static_cast<std::uint32_t>(cause);
}

// A table with a transform, two places, two slots, a locked id and a handed list.
SlotTable full_table() {
  SlotTable table;
  table.view_transform = ViewTransform{10, 20, 2, 2, 1};
  table.locked_ids = {5};
  table.chart_places = std::vector<ChartPlace>{{4, {0, 0, 10, 10}}, {5, {20, 0, 10, 10}}};
  table.handed_ids = std::vector<ChartId>{4};
  table.in_front[4] = {{1, 1, 2, 2}};
  table.chart_slots[4].shape = 4;
  table.chart_slots[5].shape = 5;
  return table;
}

TEST(ApplySlotUpdate, every_cause_discards_what_it_makes_stale) {
  struct Row {
    std::uint32_t cause;
    std::uint32_t value;
    bool transform_kept;
    std::vector<std::uint32_t> slots_kept;
    bool handed_kept;
    bool places_kept;
  };
  using C = ToolbarCause;
  const Row rows[] = {
      {code(C::Selection), 0, true, {4, 5}, false, false},
      {code(C::Slide), 0, false, {}, false, false},
      {code(C::Window), 0, false, {}, false, false},
      {code(C::ShapeSize), 0, true, {}, true, false},
      {code(C::Undo), 0, true, {}, false, false},
      {code(C::Wheel), 0, false, {4, 5}, true, true},
      {code(C::Resized), 0, false, {4, 5}, true, true},
      {code(C::Released), 0, false, {4, 5}, true, false},
      {code(C::Command), 0, false, {}, false, false},
      {code(C::Nudged), 0, true, {4, 5}, true, false},
      {code(C::Edited), 5, true, {4}, false, false},
      {77, 0, false, {}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "cause " << row.cause);
    SlotTable table = full_table();
    apply_slot_update(table, row.cause, row.value);
    EXPECT_EQ(table.view_transform.has_value(), row.transform_kept);
    std::vector<std::uint32_t> kept;
    for (std::uint32_t id : {4u, 5u})
      if (table.chart_slots.contains(id)) kept.push_back(id);
    EXPECT_EQ(kept, row.slots_kept);
    EXPECT_EQ(table.handed_ids.has_value(), row.handed_kept);
    EXPECT_EQ(table.chart_places.has_value(), row.places_kept);
    EXPECT_EQ(table.in_front.empty(), !row.places_kept);
    EXPECT_EQ(table.locked_ids.empty(), !row.places_kept);
  }
}

TEST(ApplySlotUpdate, pending_causes_are_taken_in_order) {
  ToolbarController controller;
  controller.slots = full_table();
  controller.causes = {{code(ToolbarCause::Edited), 4}, {code(ToolbarCause::Nudged), 0}};
  apply_pending_slot_updates(controller);
  EXPECT_TRUE(controller.causes.empty());
  EXPECT_FALSE(controller.slots.chart_slots.contains(4));
  EXPECT_TRUE(controller.slots.chart_slots.contains(5));
  EXPECT_EQ(cause_list_text(std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                {0, 0}, {10, 7}, {8, 0}, {42, 1}}),
            "[Selection, Edited(7), Command, 42]");
}

TEST(ChartAtPoint, the_front_chart_the_margin_and_shapes_in_front) {
  SlotTable table;
  table.view_transform = ViewTransform{0, 0, 1, 1, 1};
  // Chart 1 at 0..100, chart 2 overlapping it at 50..150, later in the shape order; chart 3 far
  // off at 300..400 with a text box in front of its left half.
  table.chart_places = std::vector<ChartPlace>{
      {1, {0, 0, 100, 100}}, {2, {50, 0, 100, 100}}, {3, {300, 0, 100, 100}}};
  table.in_front[3] = {{300, 0, 50, 100}};
  struct Case {
    std::int32_t x, y;
    double dpi;
    ChartHit hit;
  };
  const Case cases[] = {
      {60, 50, 1, {true, 2}},     // inside both: the later one
      {20, 50, 1, {true, 1}},     // only the first
      {-5, 50, 1, {true, 1}},     // 5 pixels beside it, within the 7-pixel margin
      {-8, 50, 1, {false, 0}},    // 8 pixels beside it: nothing
      {-11, 50, 1.5, {true, 1}},  // 150 %: round(10.5) = 11 pixels
      {-12, 50, 1.5, {false, 0}}, {320, 50, 1, {false, 3}},  // on the text box in front of chart 3
      {380, 50, 1, {true, 3}},                               // on chart 3 itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " at " << c.dpi);
    table.view_transform->dpi_factor = c.dpi;
    EXPECT_EQ(chart_at_point(table, c.x, c.y), c.hit);
  }
  // A text box in front of a chart stops the walk: the chart behind is not tried.
  table.in_front[2] = {{60, 40, 20, 20}};
  EXPECT_EQ(chart_at_point(table, 65, 45), (ChartHit{false, 2}));
  // No transform, or no places: no hit.
  table.view_transform.reset();
  EXPECT_EQ(chart_at_point(table, 20, 50), ChartHit{});
}

ChartData small_data() {
  return family_of(ChartKind::clustered).sample_sheet();
}

TEST(SyncToolbarChart, places_in_front_and_locked_and_a_moved_chart_loses_its_slot) {
  FakeHost host;
  const std::string tag = write_tag(chart_facts(small_data(), Style{}));
  host.add_chart(1, small_data(), {10, 10, 100, 100}, tag);
  host.add_chart(2, small_data(), {200, 10, 100, 100}, tag).locked = true;
  host.add_chart(3, small_data(), {400, 10, 100, 100});  // a native chart without our tag
  ToolbarController controller;
  controller.slots.chart_slots[1].shape_box = {10, 10, 100, 100};
  controller.slots.chart_slots[2].shape_box = {200, 10, 100, 101};  // built at another size
  sync_toolbar_chart(controller, host);
  const SlotTable& table = controller.slots;
  ASSERT_TRUE(table.chart_places);
  EXPECT_EQ(*table.chart_places,
            (std::vector<ChartPlace>{{1, {10, 10, 100, 100}}, {2, {200, 10, 100, 100}}}));
  EXPECT_TRUE(table.chart_slots.contains(1));
  EXPECT_FALSE(table.chart_slots.contains(2));
  EXPECT_EQ(table.locked_ids, std::vector<ChartId>{2});
  EXPECT_EQ(table.in_front.at(1).size(), 2u);
  EXPECT_TRUE(table.in_front.at(3).empty());

  // Present places are not read again; once discarded, a chart moved by a point loses its slot.
  const std::size_t reads = host.call_count(HostSlot::slide_shape_list);
  sync_toolbar_chart(controller, host);
  EXPECT_EQ(host.call_count(HostSlot::slide_shape_list), reads);
  host.find(1)->box.left = 11;
  controller.causes = {{code(ToolbarCause::Nudged), 0}};
  sync_toolbar_chart(controller, host);
  EXPECT_FALSE(controller.slots.chart_slots.contains(1));

  // A slide whose shapes cannot be listed holds none of our charts until the next cause.
  controller.slots.chart_slots[1].shape_box = {11, 10, 100, 100};
  controller.causes = {{code(ToolbarCause::Selection), 0}};
  host.fail(HostSlot::slide_shape_list);
  sync_toolbar_chart(controller, host);
  ASSERT_TRUE(controller.slots.chart_places);
  EXPECT_TRUE(controller.slots.chart_places->empty());
  EXPECT_TRUE(controller.slots.chart_slots.empty());
}

TEST(ApplyCommandOutcome, each_outcome_code) {
  const auto fresh = [] {
    ToolbarController controller;
    controller.slots = full_table();
    controller.selected_ids = std::vector<std::int32_t>{4};
    controller.current_chart = CurrentChart{4, {}, {}};
    controller.slots.toolbar_model = LoadedChart{};
    return controller;
  };
  ToolbarController c0 = fresh();
  apply_command_outcome(c0, 0, {9});
  EXPECT_FALSE(c0.selected_ids);
  EXPECT_FALSE(c0.slots.handed_ids);
  EXPECT_TRUE(c0.current_chart);

  ToolbarController c1 = fresh();
  apply_command_outcome(c1, 1, {9});
  EXPECT_EQ(c1.selected_ids, std::vector<std::int32_t>{4});
  EXPECT_TRUE(c1.slots.handed_ids);

  ToolbarController c3 = fresh();
  apply_command_outcome(c3, 3, {8, 9});
  EXPECT_EQ(c3.selected_ids, (std::vector<std::int32_t>{8, 9}));
  EXPECT_FALSE(c3.current_chart);
  EXPECT_FALSE(c3.slots.toolbar_model);
  EXPECT_FALSE(c3.slots.handed_ids);

  ToolbarController c3_empty = fresh();
  apply_command_outcome(c3_empty, 3, {});
  EXPECT_EQ(c3_empty.selected_ids, std::vector<std::int32_t>{4});
  EXPECT_TRUE(c3_empty.current_chart);
  EXPECT_TRUE(c3_empty.slots.chart_places);

  ToolbarController c7 = fresh();
  apply_command_outcome(c7, 7, {});
  EXPECT_TRUE(c7.slots.handed_ids);  // counts as nudged
  EXPECT_FALSE(c7.slots.chart_places);
  EXPECT_EQ(c7.slots.chart_slots.size(), 2u);

  ToolbarSteps steps;
  close_toolbar_charts(c0, steps);
  EXPECT_FALSE(c0.current_chart);
  close_toolbar_charts(c0, steps);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].kind, ToolbarStep::Kind::Hide);
  EXPECT_EQ(steps[1].kind, ToolbarStep::Kind::HideIfVisible);
}

TEST(SlotLookups, screen_rect_saturates_and_uses_the_first_place) {
  SlotTable table;
  table.view_transform = ViewTransform{0.5, 0, 1, 1, 1};
  table.chart_places =
      std::vector<ChartPlace>{{7, {0, 0, 3e9F, 10}}, {8, {1, 1, 2, 2}}, {8, {50, 50, 2, 2}}};
  EXPECT_EQ(chart_screen_rect(table, 7), (ScreenRect{1, 0, 2147483647, 10}));
  EXPECT_EQ(chart_screen_rect(table, 8), (ScreenRect{2, 1, 4, 3}));
  EXPECT_FALSE(chart_screen_rect(table, 9));
  table.view_transform.reset();
  EXPECT_FALSE(chart_screen_rect(table, 8));

  std::vector<std::int32_t> many(40);
  for (std::size_t i = 0; i < many.size(); ++i)
    many[i] = static_cast<std::int32_t>(i * 3);
  EXPECT_TRUE(contains_id(many, 0));
  EXPECT_TRUE(contains_id(many, 117));  // the last, past the blocks of sixteen
  EXPECT_TRUE(contains_id(many, 45));
  EXPECT_FALSE(contains_id(many, 46));
  EXPECT_FALSE(contains_id({}, 1));
}

TEST(SlotLookups, a_slot_with_a_handle_model_gives_exactly_that_model) {
  SlotTable table;
  ToolbarSlot& slot = table.chart_slots[3];
  EXPECT_EQ(slot_entry(table, 3), &slot);
  EXPECT_EQ(slot_place_entry(table, 3), nullptr);  // no handle part yet
  EXPECT_EQ(slot_entry(table, 4), nullptr);
  HandleModel model;
  model.scale = 42;
  slot.handles = model;
  EXPECT_EQ(slot_place_entry(table, 3), &slot);
  const std::optional<HandleModel> pressed =
      handle_model_for_press(slot, {1, 2, 3, 4}, ViewTransform{0, 0, 2, 2, 1.5});
  ASSERT_TRUE(pressed);
  EXPECT_EQ(pressed->scale, 42);
  // Without a model or a layout nothing can be laid out.
  slot.handles.reset();
  EXPECT_FALSE(handle_model_for_press(slot, {1, 2, 3, 4}, ViewTransform{}));

  ToolbarController controller;
  controller.current_chart = CurrentChart{3, {3, 4}, {}};
  controller.slots.toolbar_model = LoadedChart{};
  clear_current_chart(controller);
  EXPECT_FALSE(controller.current_chart);
  EXPECT_FALSE(controller.slots.toolbar_model);
}

}  // namespace
}  // namespace chart
