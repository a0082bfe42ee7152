// The handle model and its drags over small fixture charts, and the toolbar's slots over the
// in-memory host.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "chart/command_text.h"
#include "chart/facts.h"
#include "chart/family.h"
#include "chart/handles.h"
#include "chart/metrics.h"
#include "chart/testing/fake_host.h"
#include "chart/toolbar_controller.h"

namespace chart::handles_tests {
namespace {

using testing::FakeHost;

ChartData columns(ChartKind kind, std::size_t series, std::size_t categories) {
  ChartData data;
  data.kind = kind;
  for (std::size_t k = 0; k < categories; ++k)
    data.categories.push_back("C" + std::to_string(k));
  for (std::size_t s = 0; s < series; ++s) {
    ChartSeries row{"S" + std::to_string(s), {}};
    for (std::size_t k = 0; k < categories; ++k)
      row.values.push_back(10.0 + static_cast<double>(s * 7 + k * 3));
    data.series.push_back(row);
  }
  return data;
}

LoadedChart loaded(const ChartData& data, Style style) {
  Tag tag = chart_facts(data, std::move(style));
  return build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr);
}

// A plot 400 by 200 points at (100, 50) over `categories` slots from 0 to `max`.
PlotFrame plain_frame(std::uint64_t categories, double max) {
  PlotFrame frame;
  frame.left = 100;
  frame.top = 50;
  frame.width = 400;
  frame.height = 200;
  frame.value_min = 0;
  frame.value_max = max;
  frame.category_count = categories;
  return frame;
}

std::string command_text(const std::optional<DragOutcome>& outcome) {
  if (!outcome) return "no outcome";
  return outcome->command ? command_log_text(*outcome->command) : "-";
}

GripId held(std::uint8_t kind, std::uint64_t first = 0) {
  GripId id;
  id.kind = kind;
  id.first = first;
  return id;
}

TEST(PlotPosition, a_break_squeezes_the_values_it_covers_and_reads_back) {
  PlotFrame frame = plain_frame(1, 300);
  frame.top = 0;
  frame.height = 300;
  frame.value_break = ValueBreak{100, 900, 50};
  EXPECT_DOUBLE_EQ(plot_position(frame, 1, 500).second, 300 - 125);
  EXPECT_DOUBLE_EQ(plot_position(frame, 1, 1000).second, 300 - 250);
  for (double value : {50.0, 500.0, 1000.0}) {
    const auto [x, y] = plot_position(frame, 1, value);
    EXPECT_NEAR(axis_position(frame, x, y).second, value, 1e-9) << value;
  }
}

TEST(GapDrag, the_gap_follows_the_pointers_distance_to_the_category_centre) {
  // Three clustered series over four slots of 100 points: category 1's centre is at x 150.
  Style style;
  style.gap = 200;
  auto model = build_handle_model(loaded(columns(ChartKind::clustered, 3, 4), style),
                                  plain_frame(4, 100), 0.75);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->gap, 200);
  struct Case {
    double x;
    std::string caption;
    std::string command;
  };
  for (const Case& c : {Case{175, "Gap 300%", "Gap(300)"}, Case{200, "Gap 0%", "Gap(0)"},
                        Case{151, "Gap 300%", "Gap(300)"}, Case{115, "Gap 130%", "Gap(130)"},
                        Case{180, "Gap 200%", "-"}}) {
    const auto outcome = grip_drag_outcome(*model, held(grip::gap), c.x, 120);
    ASSERT_TRUE(outcome) << c.x;
    EXPECT_EQ(outcome->caption, c.caption) << c.x;
    EXPECT_EQ(command_text(outcome), c.command) << c.x;
    EXPECT_EQ(outcome->anchor, std::make_pair(c.x, 120.0));
    EXPECT_EQ(outcome->highlight_boxes.size(), 4u);
  }
  // Boxes are the new column groups: at 0 % a group spans its whole slot.
  const auto wide = grip_drag_outcome(*model, held(grip::gap), 200, 120);
  EXPECT_NEAR(wide->highlight_boxes[0].left, 100, 1e-9);
  EXPECT_NEAR(wide->highlight_boxes[0].right, 200, 1e-9);
  // A stacked chart counts one column per category; a category past the last gives nothing.
  auto stacked =
      build_handle_model(loaded(columns(ChartKind::stacked, 3, 4), {}), plain_frame(4, 100), 0.75);
  ASSERT_TRUE(stacked);
  EXPECT_EQ(grip_drag_outcome(*stacked, held(grip::gap), 175, 120)->caption, "Gap 100%");
  EXPECT_FALSE(grip_drag_outcome(*model, held(grip::gap, 4), 175, 120));
}

// A column chart whose value axis leaves out 100 to 900 in 50 units: the frame runs 0 to 300
// (the data to 1050), one point per unit, plot bottom at y 300.
HandleModel break_model(double frame_max, double share) {
  Style style;
  style.axes.cut = Break{100, 900, share};
  PlotFrame frame = plain_frame(4, frame_max);
  frame.top = 0;
  frame.height = frame_max;
  frame.value_break = ValueBreak{100, 900, 50};
  auto model = build_handle_model(loaded(columns(ChartKind::clustered, 1, 4), style), frame, 1);
  EXPECT_TRUE(model);
  return *model;
}

TEST(BreakDrag, shares_of_the_axis_with_a_floor_and_the_break_removed) {
  const HandleModel model = break_model(300, 0.2);
  struct Case {
    double frame_value;
    std::string caption;
    std::string command;
  };
  for (const Case& c :
       {Case{150, "Break 100 – 900",
             "Break(Some(Break { from: 100.0, to: 900.0, share: "
             "0.16666666666666666 }))"},
        Case{105, "Break 100 – 900", "Break(Some(Break { from: 100.0, to: 900.0, share: 0.06 }))"},
        Case{950, "Remove break", "Break(None)"}}) {
    const auto outcome = grip_drag_outcome(model, held(grip::axis_break), 200, 300 - c.frame_value);
    ASSERT_TRUE(outcome) << c.frame_value;
    EXPECT_EQ(outcome->caption, c.caption);
    EXPECT_EQ(command_text(outcome), c.command);
    EXPECT_EQ(outcome->flags[2], 1);
    ASSERT_EQ(outcome->guide.size(), 2u);
  }
  // The stored share within 0.0001 asks for nothing.
  const HandleModel same = break_model(300, 1.0 / 6);
  EXPECT_EQ(command_text(grip_drag_outcome(same, held(grip::axis_break), 200, 150)), "-");
}

TEST(BreakDrag, a_break_covering_the_whole_range_read_back_keeps_the_break) {
  // The frame ends inside the break: what is read back is shorter than the break itself, so
  // the share's divisor is not positive.
  const HandleModel model = break_model(140, 0.2);
  for (double frame_value : {100.0, 110.0}) {
    const auto outcome = grip_drag_outcome(model, held(grip::axis_break), 200, 140 - frame_value);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->caption, "Break 100 – 900");
    EXPECT_FALSE(outcome->command) << command_text(outcome);
  }
}

HandleModel pie_model(ChartKind kind, std::uint16_t angle, std::uint8_t hole) {
  Style style;
  style.pie.angle = angle;
  style.pie.hole = hole;
  PlotFrame frame = plain_frame(4, 1);
  frame.left = 100;
  frame.top = 100;
  frame.width = 200;
  frame.height = 200;
  auto model = build_handle_model(loaded(columns(kind, 1, 4), style), frame, 1);
  EXPECT_TRUE(model);
  return *model;
}

TEST(PieDrags, the_angle_snaps_to_quarters_and_the_hole_is_clamped) {
  // Centre (200, 200), radius 100.
  const auto at = [](double degrees, double distance) {
    const double t = degrees / 57.29577951308232;
    return std::make_pair(200 + distance * std::sin(t), 200 - distance * std::cos(t));
  };
  const HandleModel pie = pie_model(ChartKind::pie, 0, 0);
  struct Angle {
    double degrees;
    std::string caption;
    std::string command;
  };
  for (const Angle& c : {Angle{95, "Rotate 90°", "90"}, Angle{99, "Rotate 99°", "99"},
                         Angle{359.6, "Rotate 0°", "-"}, Angle{-7, "Rotate 0°", "-"}}) {
    const auto [x, y] = at(c.degrees, 50);
    const auto outcome = grip_drag_outcome(pie, held(grip::pie_angle), x, y);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->caption, c.caption) << c.degrees;
    const std::string text = command_text(outcome);
    EXPECT_TRUE(c.command == "-" ? text == "-"
                                 : text.find("angle: " + c.command) != std::string::npos)
        << text;
  }
  struct Hole {
    ChartKind kind;
    std::uint8_t stored;
    double distance;
    std::string caption;
    std::string command;
  };
  for (const Hole& c :
       {Hole{ChartKind::doughnut, 50, 9, "Pie", "Hole(0)"}, Hole{ChartKind::pie, 0, 9, "Pie", "-"},
        Hole{ChartKind::doughnut, 0, 55, "Hole 55%", "-"},
        Hole{ChartKind::doughnut, 0, 97, "Hole 90%", "Hole(90)"},
        Hole{ChartKind::pie, 0, 40, "Hole 40%", "Hole(40)"}}) {
    const HandleModel model = pie_model(c.kind, 0, c.stored);
    const auto [x, y] = at(30, c.distance);
    const auto outcome = grip_drag_outcome(model, held(grip::hole), x, y);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->caption, c.caption);
    EXPECT_EQ(command_text(outcome), c.command) << c.caption;
  }
  // Pie grips on a column chart give nothing.
  auto bars =
      build_handle_model(loaded(columns(ChartKind::clustered, 1, 4), {}), plain_frame(4, 100), 1);
  EXPECT_FALSE(grip_drag_outcome(*bars, held(grip::pie_angle), 150, 100));
  EXPECT_FALSE(grip_drag_outcome(*bars, held(grip::hole), 150, 100));
}

TEST(BubbleDrag, scales_the_bubbles_by_the_pointers_distance) {
  const ChartData data = family_of(ChartKind::bubble).sample_sheet();
  struct Case {
    std::uint16_t stored;
    double radii;  // the pointer's distance from the largest bubble's centre, in its radii
    std::string caption;
    std::string scale;  // the stored scale asked for; "-" for no command
  };
  for (const Case& c : {Case{0, 1, "Bubbles 100%", "-"}, Case{0, 2, "Bubbles 200%", "200"},
                        Case{0, 0.01, "Bubbles 10%", "10"}, Case{200, 0.5, "Bubbles 100%", "0"},
                        Case{0, 9, "Bubbles 300%", "300"}}) {
    Style style;
    style.scatter.scale = c.stored;
    PlotFrame frame = plain_frame(data.categories.size(), 100);
    frame.x_range = NumberPair{0, 100};
    auto model = build_handle_model(loaded(data, style), frame, 1);
    ASSERT_TRUE(model);
    const auto largest = largest_bubble(model->marks, ChartKind::bubble);
    ASSERT_TRUE(largest);
    const auto outcome = grip_drag_outcome(*model, held(grip::bubble_size),
                                           largest->x + c.radii * largest->radius, largest->y);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->caption, c.caption);
    const std::string text = command_text(outcome);
    EXPECT_TRUE(c.scale == "-" ? text == "-"
                               : text.find("scale: " + c.scale + ",") != std::string::npos)
        << text;
    EXPECT_EQ(outcome->guide.size(), 61u);
  }
}

TEST(HandleModel, grips_of_a_clustered_chart_and_the_hit_test) {
  auto model = build_handle_model(loaded(columns(ChartKind::clustered, 2, 3), {}),
                                  plain_frame(3, 100), 0.75);
  ASSERT_TRUE(model);
  model->shape_box = TextBox{60, 20, 540, 290};
  collect_grips(*model);
  std::vector<std::uint8_t> kinds;
  for (const Grip& g : model->grips)
    kinds.push_back(g.kind);
  ASSERT_GE(kinds.size(), 15u);
  EXPECT_EQ(kinds[0], grip::gap);
  EXPECT_EQ(kinds[1], grip::scale);
  const Grip gap = model->grips[0];
  EXPECT_EQ(hit_grip(*model, gap.x + 5, gap.y).kind, grip::gap);        // 5 points: 6.7 px
  EXPECT_EQ(hit_grip(*model, gap.x + 5.5, gap.y).kind, grip::nothing);  // 7.3 px
  // The frame's corner wins within 9.8 px (7.35 points).
  EXPECT_EQ(hit_grip(*model, 65, 25).kind, grip::frame);
  EXPECT_EQ(hit_grip(*model, 65, 25).detail, (std::array<std::uint8_t, 4>{1, 1, 0, 0}));
  model->labels.push_back({"12", 1, 2, 300, 200, 20, 10});
  const GripId label = hit_grip(*model, 299, 200);
  EXPECT_EQ(label.kind, grip::label);
  EXPECT_EQ(label.first, 1u);
  EXPECT_EQ(label.second, 2u);
  // A model whose frame disagrees with the data is not built.
  EXPECT_FALSE(build_handle_model(loaded(columns(ChartKind::clustered, 2, 3), {}),
                                  plain_frame(4, 100), 0.75));
  PlotFrame flat = plain_frame(3, 100);
  flat.width = 0;
  EXPECT_FALSE(build_handle_model(loaded(columns(ChartKind::clustered, 2, 3), {}), flat, 0.75));
}

TEST(ScaleDrag, snaps_to_the_automatic_maximum_and_rounds_to_the_drag_grid) {
  // 2 points per unit at 0.75 points per pixel: the snap is 2.25 units, the grid 5 units; the
  // data reach 33.
  auto model = build_handle_model(loaded(columns(ChartKind::clustered, 3, 4), {}),
                                  plain_frame(4, 100), 0.75);
  ASSERT_TRUE(model);
  ASSERT_TRUE(model->primary.present);
  EXPECT_EQ(model->primary.automatic_max, 100);
  EXPECT_EQ(model->primary.lowest_max, 33);
  struct Case {
    double pixels_below_max;
    std::string caption;
    std::string command;
  };
  for (const Case& c : {Case{5, "Automatic scale", "Scale(None)"},
                        Case{7, "Scale to 95", "Scale(Some((0.0, 95.0)))"},
                        Case{-4000, "Scale to 1,000", "Scale(Some((0.0, 1000.0)))"},
                        Case{250, "Scale to 33", "Scale(Some((0.0, 33.0)))"}}) {
    const double y = 50 + c.pixels_below_max * 0.75;
    const auto outcome = grip_drag_outcome(*model, held(grip::scale), 100, y);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->caption, c.caption) << c.pixels_below_max;
    EXPECT_EQ(command_text(outcome), c.command);
  }
  // No second axis: its grip gives nothing.
  EXPECT_FALSE(grip_drag_outcome(*model, held(grip::second_scale), 100, 60));
}

TEST(ScaleFacts, a_fixed_scale_takes_the_automatic_maximum_of_its_data) {
  struct Case {
    double low;
    double high;
    double automatic;
  };
  for (const Case& c : {Case{0, 0, 1}, Case{-20, 80, 100}, Case{-30, -5, 0}}) {
    ChartData data = columns(ChartKind::clustered, 1, 2);
    data.series[0].values = {c.low, c.high};
    Style style;
    style.axis = NumberPair{-50, 200};
    auto model = build_handle_model(loaded(data, style), plain_frame(2, 200), 1);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->primary.automatic_max, c.automatic) << c.low << " " << c.high;
  }
}

TEST(TickSpacingDrag, whole_steps_and_the_automatic_spacing_below_a_25th) {
  struct Case {
    std::optional<double> fixed;
    double value;
    std::string caption;
    std::string command;
  };
  for (const Case& c : {Case{std::nullopt, 3, "Automatic tick spacing", "-"},
                        Case{40.0, 3, "Automatic tick spacing", "TickSpacing(None)"},
                        Case{std::nullopt, 37, "Tick spacing 40", "TickSpacing(Some(40.0))"},
                        Case{40.0, 41, "Tick spacing 40", "-"}}) {
    Style style;
    style.axes.spacing = c.fixed;
    auto model = build_handle_model(loaded(columns(ChartKind::clustered, 2, 4), style),
                                    plain_frame(4, 100), 1);
    ASSERT_TRUE(model);
    const auto outcome =
        grip_drag_outcome(*model, held(grip::tick_spacing), 150, 250 - 2 * c.value);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->caption, c.caption);
    EXPECT_EQ(command_text(outcome), c.command) << c.value;
  }
}

TEST(TickSpacingDrag, a_plot_tall_enough_for_it_steps_by_two_digits) {
  // Spacing 20 over 0 to 100 on 200 points: a fine step of 1 spans 2 points, 8 px at 0.25
  // points per pixel, so from that scale on the drag keeps 37 rather than rounding to 40.
  struct Case {
    double scale;
    bool fine;
    std::string command;
  };
  for (const Case& c :
       {Case{1, false, "TickSpacing(Some(40.0))"}, Case{0.25, true, "TickSpacing(Some(37.0))"}}) {
    auto model = build_handle_model(loaded(columns(ChartKind::clustered, 2, 4), {}),
                                    plain_frame(4, 100), c.scale);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->fine_steps, c.fine) << c.scale;
    EXPECT_EQ(command_text(grip_drag_outcome(*model, held(grip::tick_spacing), 150, 250 - 2 * 37)),
              c.command);
  }
}

TEST(PointBaseDrag, picks_the_nearest_series_boundary) {
  // Four stacked series with the last two folded into "Other": category 1 stacks 0-10, 10-27
  // and "Other" 27-82; the boundaries are series 1 at 10, series 2 at 27 and series 3 at 54.5.
  Style style;
  style.other = 2;
  auto model =
      build_handle_model(loaded(columns(ChartKind::stacked, 4, 3), style), plain_frame(3, 100), 1);
  ASSERT_TRUE(model);
  struct Case {
    double value;
    std::string caption;
    std::string command;
  };
  for (const Case& c :
       {Case{12, "Other: 3 series", "Other(Some(1))"}, Case{30, "Other: 2 series", "-"},
        Case{60, "Other: 1 series", "Other(Some(3))"}}) {
    const auto outcome = grip_drag_outcome(*model, held(grip::point_base), 160, 250 - 2 * c.value);
    ASSERT_TRUE(outcome) << c.value;
    EXPECT_EQ(outcome->caption, c.caption);
    EXPECT_EQ(command_text(outcome), c.command);
  }
  EXPECT_FALSE(
      grip_drag_outcome(*build_handle_model(loaded(columns(ChartKind::clustered, 4, 3), style),
                                            plain_frame(3, 100), 1),
                        held(grip::point_base), 160, 150));
}

TEST(AnnotationHandles, a_level_line_gives_a_grip_at_its_far_end_and_a_segment) {
  Style style;
  style.annotations = {Annotation{Annotation::Level{1, 0}}};
  auto model = build_handle_model(loaded(columns(ChartKind::clustered, 2, 4), style),
                                  plain_frame(4, 100), 1);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->items.size(), 1u);
  const PointList points = annotation_handles(*model, model->items[0]);
  ASSERT_EQ(points.size(), 2u);
  ASSERT_EQ(model->segments.size(), 1u);
  EXPECT_EQ(model->segments[0].x1, points[1].first);
  const auto line = std::find_if(model->grips.begin(), model->grips.end(),
                                 [](const Grip& g) { return g.kind == grip::annotation_line; });
  ASSERT_NE(line, model->grips.end());
  EXPECT_EQ(std::make_pair(line->x, line->y), points[1]);
  // Along the line, away from its grips, the hit test names the annotation's line.
  const double mx = (points[0].first + points[1].first) / 2;
  const double my = (points[0].second + points[1].second) / 2 + 4;
  const GripId hit = hit_grip(*model, mx, my);
  EXPECT_EQ(hit.kind, grip::annotation_line);
  EXPECT_EQ(hit.first, 0u);
  // An item whose anchors outnumber its values gives one point per pair.
  AnnotationItem item;
  item.annotation = Annotation{Annotation::Value{5, 0}};
  item.xs = {1, 2, 3};
  item.ys = {10, 20};
  EXPECT_EQ(annotation_handles(*model, item).size(), 2u);
}

TEST(AnnotationHandles, growth_rates_and_differences_give_grips_at_their_ends) {
  using A = Annotation;
  struct Case {
    Annotation annotation;
    std::uint8_t kind;
    std::array<std::uint8_t, 2> ends;
  };
  for (const Case& c :
       {Case{{A::Cagr{0, 3, 0}}, grip::annotation_end, {0, 1}},
        Case{{A::Cagr{3, 0, 0}}, grip::annotation_end, {1, 0}},
        Case{{A::Difference{1, 2, DifferenceMode::absolute, 0}}, grip::annotation_end, {0, 1}},
        Case{{A::LevelDifference{0, 2, 0, 1, DifferenceMode::absolute}},
             grip::connector_end,
             {0, 1}}}) {
    Style style;
    style.annotations = {A{A::Level{0, 0}}, c.annotation};
    auto model = build_handle_model(loaded(columns(ChartKind::clustered, 2, 4), style),
                                    plain_frame(4, 100), 1);
    ASSERT_TRUE(model);
    std::vector<Grip> grips;
    for (const Grip& g : model->grips)
      if (g.kind <= grip::connector_end) grips.push_back(g);
    ASSERT_EQ(grips.size(), 2u) << annotation_log_text(c.annotation);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(grips[i].kind, c.kind);
      EXPECT_EQ(grips[i].end[0], c.ends[i]);
      EXPECT_EQ(grips[i].annotation, 1u);  // its place in the stored list
    }
  }
}

TEST(AnnotationEdit, previews_the_edited_annotation_and_replaces_it_on_release) {
  Style style;
  style.annotations = {Annotation{Annotation::Level{1, 0}}};
  auto model = build_handle_model(loaded(columns(ChartKind::clustered, 2, 4), style),
                                  plain_frame(4, 100), 1);
  ASSERT_TRUE(model);
  const Annotation moved{Annotation::Level{2, 0}};
  auto outcome = annotation_edit_outcome(*model, 0, moved, "", {});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->guide.size(), 2u);
  EXPECT_EQ(outcome->caption, outcome->ghost_text);
  EXPECT_EQ(outcome->edited_annotation, moved);
  EXPECT_EQ(command_text(outcome), "Replace(0, Level { at: 2, series: 0 })");
  EXPECT_EQ(command_text(annotation_edit_outcome(*model, 0, style.annotations[0], "x", {})), "-");
  EXPECT_FALSE(annotation_edit_outcome(*model, 1, moved, "", {}));
}

TEST(AnnotationTextBox, placed_against_its_anchor_by_side_and_orientation) {
  struct Case {
    std::uint8_t side;
    bool horizontal;
    TextBox box;
  };
  // A text 20 points wide at size 10 is a box of 26 by 15.
  for (const Case& c :
       {Case{2, true, {87, 52, 113, 67}}, Case{0, false, {87, 33, 113, 48}},
        Case{0, true, {102, 42.5, 128, 57.5}}, Case{1, false, {87, 42.5, 113, 57.5}},
        Case{3, false, {72, 42.5, 98, 57.5}}, Case{3, true, {87, 33, 113, 48}}}) {
    EXPECT_EQ(annotation_text_box(100, 50, 20, 10, c.side, c.horizontal), c.box)
        << int(c.side) << c.horizontal;
  }
}

TEST(FrameDrag, resizes_the_frame_keeping_the_plots_insets_and_snaps_to_guides) {
  // The frame (60, 20)-(540, 290) around the plot (100, 50)-(500, 250): insets 40, 30, 40, 40.
  auto model = build_handle_model(loaded(columns(ChartKind::clustered, 2, 3), {}),
                                  plain_frame(3, 100), 0.75);
  ASSERT_TRUE(model);
  model->shape_box = TextBox{60, 20, 540, 290};
  GripId corner = held(grip::frame);
  corner.detail = {0, 0, 1, 1};
  const auto wider = grip_drag_outcome(*model, corner, 560, 300);
  ASSERT_TRUE(wider);
  EXPECT_EQ(wider->new_frame, (TextBox{60, 20, 560, 300}));
  EXPECT_EQ(wider->new_plot_box, (TextBox{100, 50, 520, 260}));
  EXPECT_EQ(wider->caption, "17.6 × 9.9 cm");
  EXPECT_EQ(command_text(wider),
            "Resize { frame: Rect { left: 60.0, top: 20.0, width: 500.0, height: 280.0 }, layout: "
            "Layout { plot: None, keep_plot_width: false } }");
  // Where it started: the preview without a command.
  EXPECT_EQ(command_text(grip_drag_outcome(*model, corner, 540, 290)), "-");
  // The left edge dragged past the right one stops at the insets plus 24 points.
  GripId left = held(grip::frame);
  left.detail = {1, 0, 0, 0};
  EXPECT_EQ(grip_drag_outcome(*model, left, 900, 155)->new_frame, (TextBox{436, 20, 540, 290}));
  // A guide within 6 px (4.5 points) takes the edge, and its line is drawn.
  model->guides.push_back({true, 563, 0, 540, 0});
  const auto snapped = grip_drag_outcome(*model, corner, 560, 300);
  EXPECT_EQ(snapped->new_frame->right, 563);
  ASSERT_EQ(snapped->snap_lines.size(), 1u);
  EXPECT_EQ(snapped->snap_lines[0], (DragOutcome::Line{563, 0, 563, 540}));
  EXPECT_EQ(grip_drag_outcome(*model, corner, 557, 300)->new_frame->right, 557);
  // Without the shape's box there is no frame to resize.
  model->shape_box.reset();
  EXPECT_FALSE(grip_drag_outcome(*model, corner, 560, 300));
}

// ---- slots ----

TEST(ToolbarSlot, a_chart_the_engine_cannot_lay_out_takes_the_native_plot_area) {
  FakeHost host;
  const ChartData data = columns(ChartKind::clustered, 2, 3);
  host.add_chart(7, data, {100, 80, 480, 300}, std::string("{\"stale\":"));
  host.add_chart(8, data, {100, 80, 480, 300});  // no tag at all
  PlotFrame native = plain_frame(3, 100);
  host.plot_areas[7] = native;
  host.native_labels[7] = NativeLabels{true, {1, 2, 3, 4}, {{0, 1, "13", 5, 6, 7, 8}}, 400, 250};
  ToolbarController toolbar;
  const LoadedChart chart = loaded(data, {});
  open_chart_overlay(toolbar, host, 7, chart, true, {100, 80, 480, 300});
  open_chart_overlay(toolbar, host, 8, chart, true, {100, 80, 480, 300});
  ASSERT_EQ(toolbar.deferred_notes.size(), 2u);
  EXPECT_EQ(toolbar.deferred_notes[0],
            "shape 7 not laid out (the chart isn't ours); read from PowerPoint");
  const ToolbarSlot& slot = toolbar.slots.chart_slots.at(7);
  ASSERT_TRUE(slot.frame);
  EXPECT_EQ(*slot.frame, native);
  ASSERT_EQ(slot.labels.size(), 1u);
  EXPECT_EQ(slot.labels[0], (LabelHandle{"13", 0, 1, 5, 6, 7, 8}));
  EXPECT_EQ(slot.legend_box, (TextBox{1, 2, 3, 4}));
  EXPECT_EQ(slot.area, (std::array<double, 2>{400, 250}));
  ASSERT_TRUE(slot.layout);  // the native frame's categories are the data's
  EXPECT_EQ(slot.layout->frame.left, native.left);
  EXPECT_FALSE(toolbar.slots.chart_slots.at(8).frame);  // the fake has no plot area for it
  EXPECT_FALSE(toolbar.slots.chart_slots.at(8).layout);

  // A native plot area that reports 4 categories for 3 gives a slot without a layout.
  host.plot_areas[7].category_count = 4;
  open_chart_overlay(toolbar, host, 7, chart, true, {100, 80, 480, 300});
  EXPECT_TRUE(toolbar.slots.chart_slots.at(7).frame);
  EXPECT_FALSE(toolbar.slots.chart_slots.at(7).layout);

  // A chart that is not the program's: nothing is logged and nothing laid out.
  open_chart_overlay(toolbar, host, 8, chart, false, {0, 0, 6, 6});
  EXPECT_EQ(toolbar.deferred_notes.size(), 3u);
  EXPECT_EQ(toolbar.slots.chart_slots.size(), 2u);
  EXPECT_FALSE(toolbar.slots.chart_slots.at(8).frame);
}

TEST(ToolbarSlot, the_programs_chart_gets_a_layout_and_a_gap_grip) {
  reset_theme_font_cache_for_testing();
  FakeHost host;
  const ChartData data = family_of(ChartKind::clustered).sample_sheet();
  const Tag tag = chart_facts(data, Style{});
  host.add_chart(3, data, {100, 80, 480, 300}, write_tag(tag));
  ToolbarController toolbar;
  toolbar.slots.chart_slots[3].shape = 99;  // replaced
  const LoadedChart chart = build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr);
  open_chart_overlay(toolbar, host, 3, chart, true, {100, 80, 480, 300});
  EXPECT_TRUE(toolbar.deferred_notes.empty()) << toolbar.deferred_notes[0];
  const ToolbarSlot& slot = toolbar.slots.chart_slots.at(3);
  EXPECT_EQ(slot.shape, 3u);
  EXPECT_EQ(slot.area, (std::array<double, 2>{472, 292}));
  ASSERT_TRUE(slot.layout);
  auto model = slot_handle_model(slot, 0.75);
  ASSERT_TRUE(model);
  const auto gap = std::find_if(model->grips.begin(), model->grips.end(),
                                [](const Grip& g) { return g.kind == grip::gap; });
  ASSERT_NE(gap, model->grips.end());
  const auto outcome = grip_drag_outcome(*model, held(grip::gap), gap->x + 20, gap->y);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->caption.rfind("Gap ", 0), 0u);
}

TEST(ToolbarSlot, nudged_labels_keep_their_automatic_offsets_for_the_drag) {
  // An area chart nudges its first and last labels inwards; the moved first label keeps the
  // nudge it would have without its own entry, so its "Automatic" spot is that nudged place.
  reset_theme_font_cache_for_testing();
  FakeHost host;
  const ChartData data = family_of(ChartKind::area).sample_sheet();
  Style style;
  style.moved = {MovedLabel{0, 0, {0.1F, 0.05F}, 0, false}};
  const Tag tag = chart_facts(data, std::move(style));
  host.add_chart(3, data, {100, 80, 480, 300}, write_tag(tag));
  ToolbarController toolbar;
  const LoadedChart chart = build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr);
  open_chart_overlay(toolbar, host, 3, chart, true, {100, 80, 480, 300});
  const ToolbarSlot& slot = toolbar.slots.chart_slots.at(3);
  const std::uint64_t last = data.categories.size() - 1;
  const auto offset_of = [&](std::uint64_t point) -> std::optional<std::array<float, 2>> {
    for (const MovedLabel& m : slot.label_offsets)
      if (m.series == 0 && m.category == point) return m.offset;
    return std::nullopt;
  };
  ASSERT_TRUE(offset_of(0));
  ASSERT_TRUE(offset_of(last));
  EXPECT_GT((*offset_of(0))[0], 0);
  EXPECT_LT((*offset_of(last))[0], 0);
  auto model = slot_handle_model(slot, 1);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->label_offsets, slot.label_offsets);
  EXPECT_EQ(model->area, slot.area);
  // The last label dropped 10 points right of its centre: its new offset is its nudge plus
  // those 10 points, not 10 points from its nudged place taken as the base.
  const auto label =
      std::find_if(model->labels.begin(), model->labels.end(),
                   [&](const LabelHandle& l) { return l.series == 0 && l.point == last; });
  ASSERT_NE(label, model->labels.end());
  GripId id = held(grip::label, 0);
  id.second = last;
  const double cx = label->left + label->width / 2 + 40;
  const double cy = label->top + label->height / 2;
  const auto outcome = grip_drag_outcome(*model, id, cx, cy);
  ASSERT_TRUE(outcome && outcome->command);
  const auto* move = std::get_if<ChartCommand::MoveLabel>(&outcome->command->command);
  ASSERT_TRUE(move && move->offset);
  EXPECT_NEAR((*move->offset)[0], (*offset_of(last))[0] + 40 / slot.area[0], 1e-6);
}

}  // namespace
}  // namespace chart::handles_tests
