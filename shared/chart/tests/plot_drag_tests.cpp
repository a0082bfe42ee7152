// The frame and plot-side drags over a small column chart: a plot 400 by 200 points at
// (100, 50) inside a frame from (50, 20) to (550, 300).
#include <limits>

#include <gtest/gtest.h>

#include "chart/command_text.h"
#include "chart/facts.h"
#include "chart/plot_drag.h"
#include "chart/testing/fake_host.h"

namespace chart {
namespace {

ChartData plot_drag_data(ChartKind kind) {
  ChartData data;
  data.kind = kind;
  data.categories = {"A", "B", "C", "D"};
  data.series.push_back(ChartSeries{"S", {10.0, 20.0, 30.0, 40.0}});
  return data;
}

HandleModel plot_drag_model(ChartKind kind = ChartKind::clustered, Layout layout = {},
                            TextBox frame = {50, 20, 550, 300}) {
  const ChartData data = plot_drag_data(kind);
  Style style;
  style.layout = layout;
  Tag tag = chart_facts(data, std::move(style));
  PlotFrame f;
  f.left = 100;
  f.top = 50;
  f.width = 400;
  f.height = 200;
  f.value_max = 50;
  f.category_count = 4;
  std::optional<HandleModel> model =
      build_handle_model(build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr), f, 1);
  EXPECT_TRUE(model.has_value());
  model->shape_box = frame;
  collect_grips(*model);
  return *model;
}

std::string outcome_command(const std::optional<DragOutcome>& outcome) {
  if (!outcome) return "no outcome";
  return outcome->command ? command_log_text(*outcome->command) : "-";
}

GripId held_side(std::uint8_t side) {
  GripId id;
  id.kind = grip::plot_side;
  id.detail = {side, 0, 0, 0};
  return id;
}

TEST(PlotSideDrag, moves_one_side_inside_the_frame_and_keeps_24_points) {
  const HandleModel model = plot_drag_model();
  struct Case {
    std::uint8_t side;
    double x, y;
    TextBox plot;
    std::string caption;
  };
  const Case cases[] = {
      // 20 points inwards: the left margin grows from 50 to 70.
      {0, 120, 150, {120, 50, 500, 250}, "Plot 13.4 × 7.1 cm"},
      // Beyond the frame: stops on it.
      {0, 10, 150, {50, 50, 500, 250}, "Plot 15.9 × 7.1 cm"},
      // The right side onto the left one: 24 points stay.
      {2, 90, 150, {100, 50, 124, 250}, "Plot 0.8 × 7.1 cm"},
      {1, 300, 0, {100, 20, 500, 250}, "Plot 14.1 × 8.1 cm"},
      {3, 300, 240, {100, 50, 500, 240}, "Plot 14.1 × 6.7 cm"},
  };
  for (const Case& c : cases) {
    const std::optional<DragOutcome> out = grip_drag_outcome(model, held_side(c.side), c.x, c.y);
    ASSERT_TRUE(out) << int(c.side);
    EXPECT_EQ(out->new_plot_box, c.plot) << int(c.side);
    EXPECT_EQ(out->new_frame, (TextBox{50, 20, 550, 300}));
    EXPECT_EQ(out->caption, c.caption);
    const Margins m{c.plot.left - 50, c.plot.top - 20, 550 - c.plot.right, 300 - c.plot.bottom};
    EXPECT_EQ(out->command, (ChartCommand{ChartCommand::Layout{Layout{m, false}}}))
        << outcome_command(out);
  }
  EXPECT_EQ(outcome_command(grip_drag_outcome(model, held_side(0), 120, 150)),
            command_log_text(ChartCommand{ChartCommand::Layout{Layout{Margins{70, 30, 50, 50}}}}));
}

TEST(PlotSideDrag, snaps_within_6_px_and_shows_the_guide) {
  HandleModel model = plot_drag_model();
  const SnapLines lines{{{123, 0, 400, true}, {140, 0, 10, false}}, {}};
  std::optional<DragOutcome> out = plot_side_drag(model, 0, 118, 150, lines);
  ASSERT_TRUE(out);
  EXPECT_DOUBLE_EQ(out->new_plot_box->left, 123);
  ASSERT_EQ(out->snap_lines.size(), 1u);
  EXPECT_EQ(out->snap_lines[0], (DragOutcome::Line{123, 26, 123, 274}));
  // The held grip snaps to the model's guides: a slide guide has an odd marker.
  model.guides = {{true, 123, 0, 400, 1}};
  EXPECT_EQ(plot_snap_lines(model).vertical.at(0), (SnapLine{123, 0, 400, true}));
  out = grip_drag_outcome(model, held_side(0), 118, 150);
  EXPECT_DOUBLE_EQ(out->new_plot_box->left, 123);
  // At 144 DPI a pixel is 0.75 points: 5 points is past the 4.5-point tolerance.
  model.scale = 0.75;
  out = plot_side_drag(model, 0, 118, 150, lines);
  EXPECT_DOUBLE_EQ(out->new_plot_box->left, 118);
  EXPECT_TRUE(out->snap_lines.empty());
  // Another shape's edge: the segment runs from the plot to that shape.
  out = plot_side_drag(model, 0, 137, 150, lines);
  EXPECT_DOUBLE_EQ(out->new_plot_box->left, 140);
  EXPECT_EQ(out->snap_lines.at(0), (DragOutcome::Line{140, 0, 140, 250}));
}

TEST(PlotSideDrag, a_side_with_nothing_to_give_changes_nothing) {
  // The frame's right edge lies 10 points from the plot's left side: the right side has no room
  // between the 24-point minimum and the frame.
  const HandleModel model = plot_drag_model(ChartKind::clustered, {}, {50, 20, 110, 300});
  const std::optional<DragOutcome> out = grip_drag_outcome(model, held_side(2), 300, 150);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->command);
  EXPECT_EQ(out->new_plot_box, (TextBox{100, 50, 500, 250}));
  EXPECT_EQ(out->caption, "Plot 14.1 × 7.1 cm");
  // Hand margins that leave a plot of 10 points: a drag only ever widens it to 24.
  const HandleModel tight =
      plot_drag_model(ChartKind::clustered, Layout{Margins{250, 30, 240, 50}}, {50, 20, 550, 300});
  for (std::uint8_t side : {0, 2})
    for (double x : {0.0, 290.0, 305.0, 320.0, 600.0}) {
      const std::optional<DragOutcome> o = plot_side_drag(tight, side, x, 150);
      ASSERT_TRUE(o);
      EXPECT_GE(o->new_plot_box->right - o->new_plot_box->left, 24) << int(side) << " " << x;
    }
}

TEST(PlotSideDrag, a_pie_keeps_its_plot_square_about_its_centre) {
  const HandleModel model = plot_drag_model(ChartKind::pie);
  // The square is 200 points wide around (300, 150); its left side dragged to 240 halves
  // the distance to the centre.
  std::optional<DragOutcome> out = plot_side_drag(model, 0, 240, 150);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->new_plot_box, (TextBox{240, 90, 360, 210}));
  // No larger than the room to the nearest frame edge (130 points up, at y 20).
  out = plot_side_drag(model, 0, 60, 150);
  EXPECT_EQ(out->new_plot_box, (TextBox{170, 20, 430, 280}));
  // And never smaller than 24 points.
  out = plot_side_drag(model, 0, 299, 150);
  EXPECT_EQ(out->new_plot_box, (TextBox{288, 138, 312, 162}));
}

TEST(PlotFrameDrag, resizes_the_frame_around_the_plot_and_captions_in_cm) {
  const HandleModel model = plot_drag_model();
  GripId corner;
  corner.kind = grip::frame;
  corner.detail = {0, 0, 1, 1};  // the bottom right corner, at (550, 300)
  std::optional<DragOutcome> out = plot_frame_drag(model, corner.detail, 550, 300, 622, 336);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->new_frame, (TextBox{50, 20, 622, 336}));
  EXPECT_EQ(out->new_plot_box, (TextBox{100, 50, 572, 286}));
  EXPECT_EQ(out->caption, "20.2 × 11.1 cm");
  EXPECT_EQ(out->command,
            (ChartCommand{ChartCommand::Resize{Layout{}, FrameBox{50, 20, 572, 316}}}));
  // Dragged far left and up the frame keeps the margins and 24 points of plot.
  out = plot_frame_drag(model, corner.detail, 550, 300, -500, -500);
  EXPECT_EQ(out->new_frame, (TextBox{50, 20, 174, 124}));
  // Back on its place: nothing to apply.
  out = plot_frame_drag(model, corner.detail, 550, 300, 550.02, 300);
  EXPECT_FALSE(out->command);
}

TEST(PlotFrameDrag, frame_edges_snap_to_any_line_and_plot_edges_to_slide_guides_only) {
  // The corner dragged to (600, 330) leaves the frame (50, 20)-(600, 330) around the plot
  // (100, 50)-(550, 280).
  const HandleModel plain = plot_drag_model();
  const std::array<std::uint8_t, 4> corner{0, 0, 1, 1};
  const PlotLayout moved =
      plot_box_drag({50, 20, 550, 300}, {100, 50, 500, 250}, {}, corner, 50, 30);
  EXPECT_EQ(
      resize_snap_edges(moved, corner),
      (std::vector<SnapEdge>{{true, 600, 0}, {false, 330, 0}, {true, 550, 1}, {false, 280, 1}}));
  constexpr double endless = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<SnapGuide> guides;
    TextBox frame;
    std::vector<DragOutcome::Line> lines;
  };
  for (const Case& c : {
           // A slide guide 3 points right of the plot takes the plot's edge, the frame follows;
           // another chart's edge 3 points below the frame takes the frame's bottom.
           Case{{{true, 553, -endless, endless, 1}, {false, 333, 600, 700, 0}},
                {50, 20, 603, 333},
                {{553, -4, 553, 357}, {50, 333, 700, 333}}},
           // Another chart's edge beside the plot is no line for the plot's edge.
           Case{{{true, 553, 0, 40, 0}}, {50, 20, 600, 330}, {}},
       }) {
    HandleModel model = plain;
    model.guides = c.guides;
    const std::optional<DragOutcome> out = plot_frame_drag(model, corner, 550, 300, 600, 330);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->new_frame, c.frame);
    EXPECT_EQ(out->snap_lines, c.lines);
  }
}

TEST(PlotFrameDrag, the_snap_lines_are_the_other_charts_edges_and_the_slides_guides) {
  testing::FakeHost host;
  const ChartData data = plot_drag_data(ChartKind::clustered);
  host.add_chart(1, data, {10, 20, 100, 50});
  host.add_chart(2, data, {200, 300, 40, 30});
  host.guides = {{true, 480}};
  constexpr double endless = std::numeric_limits<double>::infinity();
  EXPECT_EQ(slide_snap_guides(host, 1),
            (std::vector<SnapGuide>{{true, 200, 300, 330, 0},
                                    {true, 240, 300, 330, 0},
                                    {false, 300, 200, 240, 0},
                                    {false, 330, 200, 240, 0},
                                    {true, 480, -endless, endless, 1}}));
  host.fail(testing::HostSlot::slide_shape_frames);
  EXPECT_EQ(slide_snap_guides(host, 1).size(), 1u);
}

TEST(PlotFrameDrag, a_kept_plot_width_moves_into_the_dragged_sides_margin) {
  const Layout kept{Margins{50, 30, 50, 50}, true};
  const PlotLayout r =
      plot_box_drag({50, 20, 550, 300}, {100, 50, 500, 250}, kept, {0, 0, 1, 0}, 30, 0);
  EXPECT_EQ(r.frame, (TextBox{50, 20, 580, 300}));
  EXPECT_EQ(r.plot, (TextBox{100, 50, 500, 250}));
  EXPECT_EQ(r.layout, (Layout{Margins{50, 30, 80, 50}, true}));
  // The left edge dragged right stops where the right margin and the plot width still fit.
  const PlotLayout l =
      plot_box_drag({50, 20, 550, 300}, {100, 50, 500, 250}, kept, {1, 0, 0, 0}, 300, 0);
  EXPECT_EQ(l.frame.left, 100);
  EXPECT_EQ(l.layout.plot->left, 0);
}

TEST(PlotDragItem, captions_and_the_command_for_a_frame_back_on_its_place) {
  PlotLayout r;
  r.frame = {0, 0, 400, 300};
  r.plot = {10, 10, 293.46, 180.08};
  EXPECT_EQ(plot_drag_item({}, r, r.frame, 1).caption, "Plot 10.0 × 6.0 cm");
  EXPECT_EQ(plot_drag_item({}, r, r.frame, 0).caption, "14.1 × 10.6 cm");
  // Within 0.05 points of its place: a layout only when the hand layout changes.
  const TextBox near{0.04, 0, 400, 300};
  EXPECT_FALSE(plot_drag_item({}, r, near, 0).command);
  r.layout.plot = Margins{10, 10, 106.54, 119.92};
  EXPECT_EQ(plot_drag_item({}, r, near, 0).command, (ChartCommand{ChartCommand::Layout{r.layout}}));
  EXPECT_FALSE(plot_drag_item(r.layout, r, near, 0).command);
}

TEST(PlotGrips, frame_grips_win_over_plot_sides_and_sides_reach_7_px) {
  // A frame 10 points beside the plot: a point between its left edge grip and the plot's left
  // side is taken by the frame grip within 9.8 px.
  const HandleModel model = plot_drag_model(ChartKind::clustered, {}, {90, 20, 550, 300});
  EXPECT_EQ(hit_grip(model, 96, 160).kind, grip::frame);
  EXPECT_EQ(hit_grip(model, 106.5, 150).kind, grip::plot_side);
  EXPECT_EQ(hit_grip(model, 300, 56).detail[0], 1);
  EXPECT_EQ(hit_grip(model, 300, 58).kind, grip::nothing);
}

}  // namespace
}  // namespace chart
