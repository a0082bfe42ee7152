// Annotation end and line drags over a small fixture chart: categories, anchors and levels the
// dragged end or line snaps to, and the annotation its release stores.
#include <gtest/gtest.h>

#include "chart/annotation_drag.h"
#include "chart/facts.h"
#include "chart/family.h"

namespace chart {
namespace {

// Six categories C0..C5 in slots of 100 points from x 0; values 0 to 100 over 200 points.
HandleModel six_slot_model(std::vector<std::vector<double>> rows, std::vector<Annotation> list) {
  ChartData data;
  data.kind = ChartKind::clustered;
  for (std::size_t k = 0; k < 6; ++k)
    data.categories.push_back("C" + std::to_string(k));
  for (std::size_t s = 0; s < rows.size(); ++s) {
    ChartSeries row{"S" + std::to_string(s), {}};
    for (double v : rows[s])
      row.values.push_back(v);
    data.series.push_back(row);
  }
  // The frame gives 100 points per category and 2 points per unit of value. The drag positions
  // below rely on these scales, as does y_of.
  PlotFrame frame;
  frame.width = 600;
  frame.height = 200;
  frame.value_max = 100;
  frame.category_count = 6;
  Style style;
  style.annotations = std::move(list);
  // The annotations reach the model through the tag, so a grip's position refers to their order in
  // this list.
  Tag tag = chart_facts(data, std::move(style));
  auto model =
      build_handle_model(build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr), frame, 1);
  // The ASSERT macros return from a void function only, so a helper that returns a value has to
  // use EXPECT.
  EXPECT_TRUE(model);
  return *model;
}

// The last value drops to 40, and the mean is 290 / 6 = 48.33, close to but distinct from the 50
// of C2.
const std::vector<double> rising{10, 30, 50, 70, 90, 40};

// Identifies a grip by its kind, the annotation's position in the style's list, and the end: 0 for
// the first, 1 for the second.
GripId annotation_grip(std::uint8_t kind, std::uint64_t position, std::uint8_t end) {
  GripId id;
  id.kind = kind;
  id.first = position;
  id.detail[0] = end;
  return id;
}

// Inverts the frame's scale for a wanted value. Points run downwards, so 0 lies at 200 and 100 at
// 0.
double y_of(double value) {
  return 200 - 2 * value;
}

TEST(AnnotationDrag, growth_rate_ends_snap_to_categories_and_keep_their_order) {
  const HandleModel model = six_slot_model(
      {rising}, {Annotation{Annotation::Cagr{1, 3, 0}}, Annotation{Annotation::Difference{1, 3}}});
  // Pointer x 560 falls in the slot of C5. The dragged first end passes the fixed end at 3, and
  // the growth rate is stored in ascending order as 3 to 5.
  const auto past = grip_drag_outcome(model, annotation_grip(grip::annotation_end, 0, 0), 560, 90);
  ASSERT_TRUE(past);
  EXPECT_EQ(past->edited_annotation, (Annotation{Annotation::Cagr{3, 5, 0}}));
  EXPECT_EQ(past->caption, "C3 to C5");
  EXPECT_TRUE(past->command);
  EXPECT_EQ(past->highlight_boxes.size(), 2u);
  // At x 350 the dragged end would land on the fixed end's category. A span of zero is not
  // offered, so there is no outcome.
  EXPECT_FALSE(grip_drag_outcome(model, annotation_grip(grip::annotation_end, 0, 0), 350, 90));

  const auto swapped =
      grip_drag_outcome(model, annotation_grip(grip::annotation_end, 1, 0), 560, 90);
  ASSERT_TRUE(swapped);
  // A difference keeps the dragged end first, because its direction decides the sign. Only the
  // caption lists the categories in ascending order.
  EXPECT_EQ(swapped->edited_annotation, (Annotation{Annotation::Difference{5, 3}}));
  EXPECT_EQ(swapped->caption, "C3 to C5");
  // Position 2 is past the two stored annotations, so the grip matches nothing.
  EXPECT_FALSE(grip_drag_outcome(model, annotation_grip(grip::annotation_end, 2, 0), 560, 90));
}

TEST(AnnotationDrag, a_level_line_snaps_to_levels_the_average_or_a_free_value) {
  const HandleModel model = six_slot_model({rising}, {Annotation{Annotation::Level{1, 0}}});
  const GripId line = annotation_grip(grip::annotation_line, 0, 0);
  struct Case {
    double value;
    Annotation stored;
    std::string caption;
  };
  // At 2 points per unit, 52.5 lies 5 points from the level 50 and snaps to it. 47.5 is also 5
  // points from 50 but under 2 from the mean, so the nearest target wins. 53.5 is 7 points from
  // 50, too far to snap, and becomes a rounded free value.
  const Case cases[] = {
      {52.5, Annotation{Annotation::Level{2, 0}}, "At C2"},
      {47.5, Annotation{Annotation::Average{0}}, "Average"},  // the mean is 48.33
      {53.5, Annotation{Annotation::Value{54, 0}}, ""},       // 3 px is 1.5: a step of 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto outcome = grip_drag_outcome(model, line, 250, y_of(c.value));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->edited_annotation, c.stored);
    // An empty caption in the table means that the text is left unchecked for that row.
    if (!c.caption.empty()) {
      EXPECT_EQ(outcome->caption, c.caption);
    }
    EXPECT_TRUE(outcome->command);
  }
  // At its own level nothing changes.
  EXPECT_FALSE(grip_drag_outcome(model, line, 150, y_of(30))->command);
}

TEST(AnnotationDrag, a_level_difference_end_takes_the_nearest_anchor_and_names_its_series) {
  const HandleModel model = six_slot_model(
      {rising, {20, 20, 80, 20, 20, 20}},
      {Annotation{Annotation::LevelDifference{0, 1, 0, 0, DifferenceMode::absolute}}});
  // The pointer is at the height of 80 in the slot of C2, where S1 has its top; S0 ends at 50
  // there, 60 points lower. The end therefore changes both its category and its series.
  const auto outcome =
      grip_drag_outcome(model, annotation_grip(grip::connector_end, 0, 1), 270, y_of(80));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->edited_annotation,
            (Annotation{Annotation::LevelDifference{0, 2, 0, 1, DifferenceMode::absolute}}));
  // With two series the category alone would be ambiguous, so the caption names the series too.
  EXPECT_EQ(outcome->caption, "S1 C2");
  EXPECT_EQ(outcome->highlight_boxes.size(), 1u);
}

TEST(AnnotationDrag, a_connector_end_takes_the_anchor_byte_of_the_nearest_anchor) {
  const HandleModel model = six_slot_model(
      {rising}, {Annotation{Annotation::Connector{0, 0, Corner::middle, 1, 0, Corner::middle}}});
  const GripId end = annotation_grip(grip::connector_end, 0, 1);
  for (const auto& [side, corner] :
       {std::pair{std::uint8_t{0}, Corner::left}, std::pair{std::uint8_t{1}, Corner::middle},
        std::pair{std::uint8_t{2}, Corner::right}}) {
    SCOPED_TRACE(int{side});
    // Taking the pointer position from the anchor itself puts the drag at distance zero from it,
    // so the test does not depend on the column width.
    const auto anchor = annotation_anchor(model.drawn, model.chart.data, 3, 0, side);
    ASSERT_TRUE(anchor);
    const auto [x, y] = plot_position(model.frame, anchor->first, anchor->second);
    const auto outcome = grip_drag_outcome(model, end, x, y);
    ASSERT_TRUE(outcome);
    // The annotation is read through get_if so that a result of another type stops the test
    // instead of throwing.
    const auto* moved = std::get_if<Annotation::Connector>(&outcome->edited_annotation->kind);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->to, 3u);
    EXPECT_EQ(moved->to_corner, corner);
    EXPECT_EQ(outcome->caption, "C3");  // one series: the category alone
  }
}

// A scatter chart whose x runs 0 to 100 over 600 points and y 0 to 100 over 200 points.
HandleModel scatter_model(std::vector<Annotation> list) {
  const ChartData data = family_of(ChartKind::scatter).sample_sheet();
  PlotFrame frame;
  frame.width = 600;
  frame.height = 200;
  frame.value_max = 100;
  frame.category_count = data.categories.size();
  // A scatter chart places x by this range, not by category slots: 6 points per unit across the
  // 600.
  frame.x_range = NumberPair{0, 100};
  Style style;
  style.annotations = std::move(list);
  Tag tag = chart_facts(data, std::move(style));
  auto model =
      build_handle_model(build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr), frame, 1);
  EXPECT_TRUE(model);
  return *model;
}

TEST(AnnotationDrag, partitions_move_sideways_or_by_one_end) {
  // Both lines are vertical. The first lies within the x range of 0 to 100, the second at 200 lies
  // outside it.
  const Annotation::Partition vertical{{20, 0}, {20, 100}, Shade::left};
  const Annotation::Partition outside{{200, 0}, {200, 100}, Shade::none};
  const HandleModel model = scatter_model({Annotation{vertical}, Annotation{outside}});

  // Dragged diagonally, a vertical line only moves sideways.
  const auto line =
      grip_drag_outcome(model, annotation_grip(grip::annotation_line, 0, 0), 300, 100);
  ASSERT_TRUE(line);
  // 300 / 600 of the range is x 50 for both ends; the pointer's y is ignored. The guide shows the
  // same line in plot points, with the y axis pointing down.
  EXPECT_EQ(line->edited_annotation,
            (Annotation{Annotation::Partition{{50, 0}, {50, 100}, Shade::left}}));
  EXPECT_EQ(line->caption, "(50, 0) to (50, 100)");
  EXPECT_EQ(line->guide, (PointList{{300, 200}, {300, 0}}));
  EXPECT_TRUE(line->command);

  // The second end follows the pointer; the first stays where the line enters the data.
  const auto end = grip_drag_outcome(model, annotation_grip(grip::annotation_end, 0, 1), 420, 40);
  ASSERT_TRUE(end);
  // Pointer (420, 40) is 420 / 6 = 70 across and (200 - 40) / 2 = 80 up.
  EXPECT_EQ(end->edited_annotation,
            (Annotation{Annotation::Partition{{20, 0}, {70, 80}, Shade::left}}));

  // This line never enters the plot, so it has no end to drag.
  EXPECT_FALSE(grip_drag_outcome(model, annotation_grip(grip::annotation_end, 1, 0), 420, 40));
  // Within 6 px of the range's end the point lands on it.
  EXPECT_EQ(scatter_point_under(model, 597, 4), (std::pair<double, double>{100, 100}));
}

TEST(AnnotationDrag, nice_steps_round_values) {
  struct Case {
    double value, raw, rounded;
  };
  // The raw step is raised to 1, 2 or 5 times a power of ten, and the value goes to its nearest
  // multiple. For 0.123 a raw 0.03 becomes 0.05, and 2.46 steps round to 2, giving 0.1. For 123,
  // 40 becomes 50 and gives 100. A raw step of zero or below falls back to whole numbers.
  for (const Case& c : {Case{53.5, 1.5, 54}, Case{0.123, 0.03, 0.1}, Case{7, -1, 7},
                        Case{7.4, 0, 7}, Case{123, 40, 100}, Case{0.126, 0.02, 0.12}}) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(round_to_nice_step(c.value, c.raw), c.rounded);
  }
}

}  // namespace
}  // namespace chart
