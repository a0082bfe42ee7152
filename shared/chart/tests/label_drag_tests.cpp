// Label drags over small fixture charts: the named places a label snaps to, and what its
// release asks for.
#include <cmath>

#include <gtest/gtest.h>

#include "chart/facts.h"
#include "chart/label_drag.h"

namespace chart::label_drag_tests {
namespace {

// One or two series over four categories, each value 10 + 7 s + 3 k.
ChartData label_fixture(ChartKind kind, std::size_t series) {
  // The later tests rely on two of these values: point 1 of the first series is 13 and point 2 is
  // 16.
  ChartData data;
  data.kind = kind;
  for (std::size_t k = 0; k < 4; ++k)
    data.categories.push_back("C" + std::to_string(k));
  for (std::size_t s = 0; s < series; ++s) {
    ChartSeries row{"S" + std::to_string(s), {}};
    for (std::size_t k = 0; k < 4; ++k)
      row.values.push_back(10.0 + static_cast<double>(s * 7 + k * 3));
    data.series.push_back(row);
  }
  return data;
}

// A plot 400 by 200 points at (100, 50), values 0 to 100 (or -50 to 100 when `negative`).
HandleModel label_model(const ChartData& data, Style style, bool horizontal = false,
                        bool negative = false) {
  // In an upright plot 100 units share 200 points, so one unit is 2 points and the column of 13 is
  // 26 points high. Each of the four categories has 100 points of width.
  PlotFrame frame;
  frame.left = 100;
  frame.top = 50;
  frame.width = 400;
  frame.height = 200;
  frame.value_min = negative ? -50 : 0;
  frame.value_max = 100;
  frame.category_count = 4;
  frame.horizontal = horizontal;
  Tag tag = chart_facts(data, std::move(style));
  auto model =
      build_handle_model(build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr), frame, 1);
  EXPECT_TRUE(model);
  // The area is the shape's box less 8 points each way. Label offsets are stored as fractions of
  // it, so 30 points down is 30 / 300 = 0.1.
  model->shape_box = TextBox{0, 0, 608, 308};  // an area of 600 by 300
  return *model;
}

// Puts a 20 by 10 label of (series, point) centred at (x, y).
void put_label(HandleModel& model, std::uint64_t series, std::uint64_t point, double x, double y) {
  // The coordinates are turned from a centre into a left and top corner, which is why half the
  // size, 10 and 5, returns in the expected places below. The text is the value of point 1; labels
  // of other points carry it too, as their tests look only at places.
  model.labels.push_back({"13", series, point, x - 10, y - 5, 20, 10});
}

GripId label_grip(std::uint64_t series, std::uint64_t point) {
  GripId id;
  id.kind = grip::label;
  id.first = series;
  id.second = point;
  return id;
}

std::vector<std::string> captions(const std::vector<LabelSpot>& spots) {
  std::vector<std::string> out;
  for (const auto& spot : spots)
    out.push_back(spot.caption);
  return out;
}

// Null stands for three outcomes alike: no drag result, a result without a command, and a command
// of another kind. The pointer leads into the outcome, which must therefore stay alive while it is
// used.
const ChartCommand::MoveLabel* move_of(const std::optional<DragOutcome>& outcome) {
  if (!outcome || !outcome->command) return nullptr;
  return std::get_if<ChartCommand::MoveLabel>(&outcome->command->command);
}

TEST(LabelDrag, a_positive_column_offers_its_five_places_in_order) {
  HandleModel model = label_model(label_fixture(ChartKind::clustered, 1), {});
  const auto bar = point_box(model.drawn, model.chart.kind, model.frame, 0, 1);
  ASSERT_TRUE(bar);
  const double mx = (bar->left + bar->right) / 2;
  // "Automatic" is wherever the label stands now. At 20 points above the column it is 12 away from
  // "Beyond the end", far enough for both to be offered.
  put_label(model, 0, 1, mx, bar->top - 20);
  const auto spots = label_spots(model, label_places_of(model), 0, 1);
  EXPECT_EQ(captions(spots),
            (std::vector<std::string>{"Automatic", "Centred", "Beyond the end",
                                      "Left of the column", "Right of the column"}));
  EXPECT_EQ(spots[0], (LabelSpot{mx, bar->top - 20, "Automatic"}));
  // A place leaves 3 points between column and label, and the spot is the label's centre, so half
  // the height is added here and half the width at the sides.
  EXPECT_DOUBLE_EQ(spots[2].y, bar->top - 3 - 5);
  EXPECT_DOUBLE_EQ(spots[3].x, bar->left - 3 - 10);
  EXPECT_DOUBLE_EQ(spots[4].x, bar->right + 3 + 10);
}

TEST(LabelDrag, a_negative_bar_ends_to_the_left_and_a_spot_on_automatic_is_dropped) {
  ChartData data = label_fixture(ChartKind::bar_clustered, 1);
  // The negative value makes the bar run left from zero, so its end is its left edge and "Beyond
  // the end" lies further left.
  data.series[0].values[1] = -30;
  HandleModel model = label_model(data, {}, true, true);
  const auto bar = point_box(model.drawn, model.chart.kind, model.frame, 0, 1);
  ASSERT_TRUE(bar);
  // Automatic at the bar's middle: "Centred" falls within a point of it.
  put_label(model, 0, 1, (bar->left + bar->right) / 2 + 0.5, (bar->top + bar->bottom) / 2);
  const auto spots = label_spots(model, label_places_of(model), 0, 1);
  // Four captions are left of the five: the 0.5 point between "Automatic" and the bar's middle is
  // under the limit of one point, and "Automatic" is the one kept.
  EXPECT_EQ(captions(spots), (std::vector<std::string>{"Automatic", "Beyond the end",
                                                       "Above the bar", "Below the bar"}));
  EXPECT_DOUBLE_EQ(spots[1].x, bar->left - 3 - 10);
}

TEST(LabelDrag, a_line_point_offers_the_four_sides_and_an_unplaced_point_only_automatic) {
  HandleModel model = label_model(label_fixture(ChartKind::line, 1), {});
  ASSERT_FALSE(model.drawn.lines.empty());
  // The position counts categories from 1, so point index 2 is at 3; its value is 10 + 2 * 3 = 16.
  const auto [px, py] = plot_position(model.frame, 3, 16);
  put_label(model, 0, 2, px, py - 12);
  const auto spots = label_spots(model, label_places_of(model), 0, 2);
  EXPECT_EQ(captions(spots),
            (std::vector<std::string>{"Automatic", "Above", "Below", "Left", "Right"}));
  // This spot lies 8 points above the point and the label 12, so the two are 4 apart and neither
  // is dropped.
  EXPECT_DOUBLE_EQ(spots[1].y, py - 3 - 5);
  EXPECT_DOUBLE_EQ(spots[4].x, px + 3 + 10);

  // Without drawn lines the point has no position to build sides from, but the label itself is
  // still there and can be dragged.
  model.drawn.lines.clear();
  EXPECT_EQ(captions(label_spots(model, label_places_of(model), 0, 2)),
            (std::vector<std::string>{"Automatic"}));
  const auto free =
      label_drag_outcome(model, label_places_of(model), label_grip(0, 2), px + 50, py + 50);
  ASSERT_TRUE(free);
  // The release is 50 points right of the point and 62 below the label's place, too far to snap.
  // No place is chosen, the caption stays empty and the anchor is the pointer itself.
  EXPECT_EQ(free->chosen_position, std::nullopt);
  EXPECT_EQ(free->caption, "");
  EXPECT_EQ(free->anchor, std::make_pair(px + 50, py + 50));
}

TEST(LabelDrag, releases_ask_for_automatic_an_offset_or_nothing) {
  HandleModel model = label_model(label_fixture(ChartKind::clustered, 1), {});
  const auto bar = point_box(model.drawn, model.chart.kind, model.frame, 0, 1);
  const double mx = (bar->left + bar->right) / 2;
  const double ay = bar->top - 20;
  put_label(model, 0, 1, mx, ay);
  const LabelDragPlaces places = label_places_of(model);
  // 608 by 308 less 8 each way. The offsets below are divided by these lengths.
  EXPECT_EQ(places.area, (std::array<double, 2>{600, 300}));

  // At its automatic place without a stored offset: nothing to ask.
  const auto still = grip_drag_outcome(model, label_grip(0, 1), mx + 0.4, ay);
  ASSERT_TRUE(still);
  // A pointer 0.4 points away still snaps to the automatic place, which has index 0.
  EXPECT_EQ(still->caption, "Automatic");
  EXPECT_EQ(still->chosen_position, 0u);
  // The label has no stored offset to remove, so a release here would change nothing and no
  // command is made.
  EXPECT_FALSE(still->command);
  EXPECT_EQ(still->ghost_text, "13");
  EXPECT_EQ(still->flags[3], 1);
  EXPECT_EQ(still->position_boxes.size(), 5u);

  // Into the bar's middle: an offset from the base point, inside the bar, the bar highlighted.
  const double my = (bar->top + bar->bottom) / 2;
  // The pointer is 4 points off the middle each way and snaps, so the offset is measured from the
  // place and not from the pointer.
  const auto centred = grip_drag_outcome(model, label_grip(0, 1), mx + 4, my - 4);
  const auto* move = move_of(centred);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(centred->caption, "Centred");
  EXPECT_TRUE(move->on);
  ASSERT_TRUE(move->offset);
  EXPECT_FLOAT_EQ((*move->offset)[0], 0);
  // With a column 26 points high the middle lies 13 below its top and the label 20 above it, so
  // the offset is 33 / 300 = 0.11.
  EXPECT_FLOAT_EQ((*move->offset)[1], static_cast<float>((my - ay) / 300));
  EXPECT_EQ(centred->highlight_boxes, (std::vector<TextBox>{*bar}));

  // A label with a stored offset: "Automatic" puts it back.
  model.chart.style.moved.push_back({0, 1, {0, -0.1F}, 13, false});
  // The stored offset of -0.1 means the label stands 0.1 * 300 = 30 points above its automatic
  // place. That place is therefore at `ay + 30`, and releasing there snaps to it.
  const auto back = grip_drag_outcome(model, label_grip(0, 1), mx, ay + 30);
  move = move_of(back);
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(back->caption, "Automatic");
  // A command without an offset clears the stored one. In the first release there was none to
  // clear, so no command was made at all.
  EXPECT_EQ(move->offset, std::nullopt);

  // Only point 1 was given a label, so a grip on point 3 has nothing to drag.
  EXPECT_FALSE(grip_drag_outcome(model, label_grip(0, 3), mx, ay));
}

}  // namespace
}  // namespace chart::label_drag_tests
