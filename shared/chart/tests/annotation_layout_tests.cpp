// Annotation shapes in slide points: the coordinate and text-box rules, spreading along an axis,
// and whole layouts of small charts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "chart/annotation_layout.h"
#include "chart/family.h"

namespace chart::annotation_layout_tests {
namespace {

// Names as many categories as the longest series has values, so shorter series leave their last
// categories without a value.
ChartData make(ChartKind kind, std::vector<ChartSeries> series) {
  ChartData data;
  data.kind = kind;
  data.series = std::move(series);
  std::size_t count = 0;
  for (const auto& s : data.series)
    count = std::max(count, s.values.size());
  for (std::size_t i = 0; i < count; ++i)
    data.categories.push_back("C" + std::to_string(i));
  return data;
}

// With the plot's corner at (0, 0) and the minimum at 0, expected positions are plain proportions
// of width and height. The y axis points down, so a larger value has a smaller y.
PlotGeometry plot(double width, double height, std::uint64_t categories, double max) {
  PlotGeometry g;
  g.left = 0;
  g.top = 0;
  g.width = width;
  g.height = height;
  g.category_count = categories;
  g.value_min = 0;
  g.value_max = max;
  return g;
}

// Selects by the start of the id and keeps the drawing order. The pointers refer into the given
// vector, so it must stay alive and unchanged while they are used. A prefix can also match longer
// ids: "cut" finds "cuta" as well.
std::vector<const AnnotationShape*> with_id(const std::vector<AnnotationShape>& shapes,
                                            std::string_view prefix) {
  std::vector<const AnnotationShape*> out;
  for (const auto& s : shapes)
    if (s.id.starts_with(prefix)) out.push_back(&s);
  return out;
}

// std::get throws when the shape is not a text, so a wrong kind of shape fails the test at this
// point.
const ShapeBody::Text& text_of(const AnnotationShape& s) {
  return std::get<ShapeBody::Text>(s.body.body);
}

TEST(AnnotationCoordinates, map_data_points_onto_the_plot) {
  const PlotGeometry g = plot(300, 200, 3, 100);
  // Each of three slots is 100 wide, and a category stands in the middle of its slot: (2 - 0.5) *
  // 100 = 150. The value 50 is half of 100, so y is 100.
  EXPECT_EQ(plot_point(g, false, 2, 50), (std::pair<double, double>{150, 100}));
  // Bars swap the axes: categories run down, values run right.
  EXPECT_EQ(plot_point(g, true, 2, 50), (std::pair<double, double>{150, 100}));
  // For bars the slots divide the height: the first is 200 / 3 high, so its middle is at 100 / 3.
  EXPECT_EQ(plot_point(g, true, 1, 0), (std::pair<double, double>{0, 100.0 / 3}));

  PlotGeometry edges = plot(300, 200, 1, 100);
  edges.categories_on_edges = true;
  // On edges, the first category stands on the plot's left side rather than in mid-slot. With a
  // single category there is no interval to divide the width by, and the position must still be 0.
  EXPECT_EQ(plot_point(edges, false, 1, 0).first, 0);

  PlotGeometry broken = plot(300, 200, 3, 100);
  broken.value_break = ValueBreak{20, 80, 10};
  // The break's end maps to from + room; beyond it values shift down by the cut-out span.
  EXPECT_DOUBLE_EQ(plot_point(broken, false, 1, 80).second, 200 - 30 * 2.0);
  EXPECT_DOUBLE_EQ(plot_point(broken, false, 1, 90).second, 200 - 40 * 2.0);
  // Inside the break values are compressed: 50 is halfway from 20 to 80, so it is drawn halfway
  // through the room of 10, at 20 + 5 = 25.
  EXPECT_DOUBLE_EQ(plot_point(broken, false, 1, 50).second, 200 - 25 * 2.0);

  // Date positions set the slot count by their last position.
  PlotGeometry dated = plot(300, 200, 2, 100);
  // Positions 1 and 6 make six slots of 50 points although there are only two categories, so the
  // last one stands at 5.5 * 50 = 275.
  dated.category_positions = {1, 6};
  EXPECT_DOUBLE_EQ(plot_point(dated, false, 6, 0).first, 275);
}

TEST(AnnotationCoordinates, text_boxes_by_placement_and_orientation) {
  struct Row {
    std::uint8_t placement;
    bool horizontal;
    TextBox box;
  };
  // The line height is 1.2 times the font size plus 3, computed in float. Widened to double it is
  // not exactly 19.8, and the check below pins that digit pattern.
  const float h14 = 1.2F * 14 + 3;
  EXPECT_DOUBLE_EQ(static_cast<double>(h14), 19.80000114440918);
  // A text 40 wide at size 10 gets a box of 46 by 15, with 3 points of padding on each side.
  // Placement 0 is above the point, 1 centred, 2 right and 3 left, with 2 points of clearance
  // unless centred. Horizontal charts turn the sides: 0 goes right, 2 below and 3 above.
  for (const Row& row : std::vector<Row>{
           {0, false, {77, 183, 123, 198}},
           {1, false, {77, 192.5, 123, 207.5}},
           {2, false, {102, 192.5, 148, 207.5}},
           {3, false, {52, 192.5, 98, 207.5}},
           {0, true, {102, 192.5, 148, 207.5}},
           {2, true, {77, 202, 123, 217}},
           {3, true, {77, 183, 123, 198}},
       }) {
    EXPECT_EQ(text_box_of(100, 200, 40, 10, row.placement, row.horizontal), row.box)
        << int(row.placement) << " " << row.horizontal;
  }
}

TEST(AnnotationCoordinates, spread_along_axis_keeps_half_a_point_and_the_bounds) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> sizes{10, 10, 10};
  // Centres of equal boxes of 10 end up 10.5 apart. Where there is room the first stays put and
  // the others move up the axis.
  EXPECT_EQ(spread_along_axis({50, 50, 50}, sizes, {{-inf, inf}, {-inf, inf}, {-inf, inf}}),
            (std::vector<double>{50, 60.5, 71}));
  // Each pair limits a centre, not a box edge. With 60 as the upper limit the last centre stops
  // there and pushes the others back to 49.5 and 39.
  EXPECT_EQ(spread_along_axis({50, 50, 50}, sizes, {{-inf, 60}, {-inf, 60}, {-inf, 60}}),
            (std::vector<double>{39, 49.5, 60}));
  // Input order is kept whatever the order of the centres.
  EXPECT_EQ(spread_along_axis({80, 20}, {10, 10}, {{-inf, inf}, {-inf, inf}}),
            (std::vector<double>{80, 20}));
  EXPECT_TRUE(spread_along_axis({}, {}, {}).empty());
}

TEST(AnnotationLayout, series_names_only_where_the_legend_stands_beside) {
  const PlotGeometry g = plot(300, 200, 2, 10);
  // A clustered chart in the default style gets no names beside it, whereas the same series
  // stacked do.
  const ChartData clustered = make(ChartKind::clustered, {{"A", {1.0, 2.0}}, {"B", {3.0, 4.0}}});
  EXPECT_TRUE(layout_annotations(clustered, Style{}, g, 10, {}).empty());

  ChartData stacked = clustered;
  stacked.kind = ChartKind::stacked;
  // The style lists no annotation: the names come from the legend's place alone, but still carry
  // the Names annotation on their shapes.
  const auto names = layout_annotations(stacked, Style{}, g, 10, {});
  ASSERT_EQ(names.size(), 2U);
  EXPECT_EQ(names[0].id, "name0");
  EXPECT_EQ(names[1].id, "name1");
  EXPECT_EQ(text_of(names[1]).text, "B");
  EXPECT_EQ(text_of(names[0]).placement, 2);
  // The names stand beside the last column, each at the middle of its own band.
  EXPECT_GT(text_of(names[0]).y, text_of(names[1]).y);
  EXPECT_TRUE(std::holds_alternative<Annotation::Names>(names[0].annotation.kind));

  // One stacked series needs no telling apart, so it gets a name only when the legend is
  // explicitly set beside. Hiding the legend removes the names even from several series.
  ChartData single = make(ChartKind::stacked, {{"A", {1.0, 2.0}}});
  EXPECT_TRUE(layout_annotations(single, Style{}, g, 10, {}).empty());
  Style beside;
  beside.legend = LegendPlace::beside;
  EXPECT_EQ(layout_annotations(single, beside, g, 10, {}).size(), 1U);
  beside.legend = LegendPlace::hidden;
  EXPECT_TRUE(layout_annotations(stacked, beside, g, 10, {}).empty());
}

TEST(AnnotationLayout, names_of_close_series_are_spread_within_the_plot) {
  const PlotGeometry g = plot(300, 200, 2, 100);
  // At 2 points per unit the last values 50 and 50.5 are 1 point apart, far less than a text box
  // of 15, so the names have to be moved.
  const ChartData lines = make(ChartKind::line, {{"North", {10.0, 50.0}}, {"South", {10.0, 50.5}}});
  const auto names = layout_annotations(lines, Style{}, g, 10, {});
  ASSERT_EQ(names.size(), 2U);
  // Only the top and bottom edges are compared, so the text width can be given as 0.
  const TextBox a = text_box_of(text_of(names[0]).x, text_of(names[0]).y, 0, 10, 2, false);
  const TextBox b = text_box_of(text_of(names[1]).x, text_of(names[1]).y, 0, 10, 2, false);
  // The lower box's top minus the upper box's bottom, whichever name is on top. A negative result
  // would mean that the boxes overlap.
  const double gap = std::max(a.top, b.top) - std::min(a.bottom, b.bottom);
  EXPECT_GE(gap, 0.5 - 1e-9);
  for (const TextBox& box : {a, b}) {
    EXPECT_GE(box.top, g.top - 1e-9);
    EXPECT_LE(box.bottom, g.top + g.height + 1e-9);
  }
}

TEST(AnnotationLayout, totals_stand_above_each_stack) {
  const PlotGeometry g = plot(300, 200, 3, 20);
  const ChartData data = make(ChartKind::stacked, {{"A", {1.0, 2.0, 3.0}}, {"B", {4.0, 5.0, 6.0}}});
  Style style;
  // Stacked series would otherwise bring their names along by default.
  style.legend = LegendPlace::hidden;
  style.annotations = {Annotation{Annotation::Totals{}}};
  const auto shapes = layout_annotations(data, style, g, 10, {});
  const auto totals = with_id(shapes, "total");
  ASSERT_EQ(totals.size(), 3U);
  const char* texts[] = {"5", "7", "9"};
  // With 20 units on 200 points, a total of 5 stands at 200 - 5 * 10 = 150. The columns are
  // centred at 50, 150 and 250, and placement 0 puts each text above its stack.
  const double tops[] = {5, 7, 9};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(totals[i]->id, "total" + std::to_string(i));
    EXPECT_EQ(text_of(*totals[i]).text, texts[i]);
    EXPECT_EQ(text_of(*totals[i]).placement, 0);
    EXPECT_DOUBLE_EQ(text_of(*totals[i]).x, 50 + 100.0 * static_cast<double>(i));
    EXPECT_DOUBLE_EQ(text_of(*totals[i]).y, 200 - tops[i] * 10);
  }
}

TEST(AnnotationLayout, brackets_keep_apart_and_clear_of_labels) {
  const PlotGeometry g = plot(400, 200, 4, 40);
  const ChartData data = make(ChartKind::clustered, {{"A", {10.0, 12.0, 14.0, 16.0}}});
  Style style;
  // The spans 0 to 2 and 1 to 3 both cover categories 1 and 2, so the brackets cannot share a
  // height.
  style.annotations = {Annotation{Annotation::Cagr{0, 2, 0}},
                       Annotation{Annotation::Cagr{1, 3, 0}}};
  const auto shapes = layout_annotations(data, style, g, 10, {});
  const auto lines = with_id(shapes, "line");
  const auto labels = with_id(shapes, "label");
  ASSERT_EQ(lines.size(), 2U);
  ASSERT_EQ(labels.size(), 2U);
  // Rebuilds the label's box from its anchor with an assumed text width of 30, because the shape
  // is read here for its point and placement only.
  const TextBox first = text_box_of(text_of(*labels[0]).x, text_of(*labels[0]).y, 30, 10,
                                    text_of(*labels[0]).placement, false);
  const TextBox second = text_box_of(text_of(*labels[1]).x, text_of(*labels[1]).y, 30, 10,
                                     text_of(*labels[1]).placement, false);
  // The overlapping spans share columns: the second bracket runs above the first.
  auto top_of = [](const AnnotationShape* s) {
    // Higher on the slide means a smaller y, so the top is the minimum. The start value only has
    // to exceed any y in the plot.
    double top = 1e9;
    for (const auto& p : std::get<ShapeBody::Line>(s->body.body).points)
      top = std::min(top, p.second);
    return top;
  };
  EXPECT_LT(top_of(lines[1]), top_of(lines[0]));
  // Two boxes overlap only when all four comparisons hold; one that fails is enough to separate
  // them.
  EXPECT_FALSE(second.bottom > first.top && second.top < first.bottom &&
               second.right > first.left && second.left < first.right);

  // A label box in the bracket's way pushes it further up.
  Style one;
  one.annotations = {style.annotations[0]};
  // A first layout without obstacles shows where the bracket would run on its own. The label box
  // is then placed across exactly that height, so the second layout has to react to it.
  const auto free = layout_annotations(data, one, g, 10, {});
  const double free_top = top_of(with_id(free, "line")[0]);
  const TextBox label{100, free_top - 30, 200, free_top + 5};
  const auto pushed = layout_annotations(data, one, g, 10, {label});
  // The whole bracket must end up at least 2 points above the label's top edge, not merely beside
  // its old place.
  EXPECT_LE(top_of(with_id(pushed, "line")[0]), label.top - 2);
}

TEST(AnnotationLayout, level_label_right_of_the_axis_numbers_and_typed_texts) {
  const PlotGeometry g = plot(300, 200, 3, 100);
  const ChartData data = make(ChartKind::clustered, {{"A", {10.0, 50.0, 30.0}}});
  Style style;
  style.annotations = {Annotation{Annotation::Value{40, 0}}};
  const auto plain = layout_annotations(data, style, g, 10, {});
  const auto label = with_id(plain, "label");
  ASSERT_EQ(label.size(), 1U);
  // Kept as the reference: this is where the label stands while no axis numbers are in its way.
  const double x = text_of(*label[0]).x;
  EXPECT_EQ(std::get<ShapeBody::Line>(with_id(plain, "line")[0]->body.body).level, true);

  style.value_axis = true;
  style.axes.right = true;
  const auto right = layout_annotations(data, style, g, 10, {});
  // The numbers of a right-hand axis start at the plot's edge, x 300. The label has to move past
  // them, so more than 6 points beyond both the edge and its old position.
  EXPECT_GT(text_of(*with_id(right, "label")[0]).x, std::max(x, 300.0) + 6);

  // A typed text replaces the generated one and is tied to the annotation by its position in the
  // list.
  style.typed = {TypedText{TextAt{TextAt::Annotation{0}}, "Target", ""}};
  // The temporary vector lives until the end of this full expression, so the pointers from with_id
  // are still valid here.
  EXPECT_EQ(text_of(*with_id(layout_annotations(data, style, g, 10, {}), "label")[0]).text,
            "Target");
}

TEST(AnnotationLayout, partition_shade_and_line_and_the_size_legend_circle) {
  PlotGeometry g = plot(100, 100, 0, 10);
  // With no categories in the geometry, horizontal positions come from this range: 10 points per
  // unit.
  g.x_range = NumberPair{0, 10};
  ChartData scatter;
  scatter.kind = ChartKind::scatter;
  scatter.categories = {"a", "b"};
  scatter.series = {{"Y", {1.0, 2.0}}};
  scatter.scatter = ScatterData{{1.0, 2.0}, {}, {}, {}};
  Style style;
  style.annotations = {Annotation{Annotation::Partition{{0, 0}, {10, 10}, Shade::left}}};
  const auto shapes = layout_annotations(scatter, style, g, 10, {});
  ASSERT_EQ(shapes.size(), 2U);
  // The shade comes before its line, so the line is drawn on top of it.
  EXPECT_EQ(shapes[0].id, "shade");
  // Above the diagonal (y up): the corners (0,0), (10,10) and (0,10) on the slide.
  EXPECT_EQ(std::get<ShapeBody::Shade>(shapes[0].body.body).points,
            (PointList{{0, 100}, {100, 0}, {0, 0}}));
  EXPECT_EQ(shapes[1].id, "line");
  EXPECT_EQ(std::get<ShapeBody::Line>(shapes[1].body.body).points, (PointList{{0, 100}, {100, 0}}));

  // A segment wholly outside the plot draws no line.
  style.annotations = {Annotation{Annotation::Partition{{20, 0}, {30, 10}, Shade::none}}};
  EXPECT_TRUE(layout_annotations(scatter, style, g, 10, {}).empty());

  ChartData bubble = scatter;
  bubble.kind = ChartKind::bubble;
  // The legend's size 16 is also the largest bubble, so its circle gets the full diameter of a
  // quarter of 100 points, which is 25.
  bubble.scatter->sizes = {4.0, 16.0};
  style.annotations = {Annotation{Annotation::SizeLegend{16}}};
  const auto legend = layout_annotations(bubble, style, g, 10, {});
  ASSERT_EQ(legend.size(), 2U);
  const auto& circle = std::get<ShapeBody::Line>(legend[0].body.body).points;
  ASSERT_EQ(circle.size(), 61U);
  // The circle's extent is taken from its points, starting from values outside the plot on both
  // sides.
  double top = 1e9, bottom = -1e9;
  for (const auto& p : circle) {
    top = std::min(top, p.second);
    bottom = std::max(bottom, p.second);
  }
  EXPECT_NEAR(bottom - top, 25, 1e-9);  // a quarter of the smaller plot side
  EXPECT_NEAR(bottom, 100, 1e-9);       // standing on the plot's bottom edge
  EXPECT_EQ(legend[1].id, "label");
  EXPECT_EQ(text_of(legend[1]).text, "16");
  // The label is anchored on the circle's highest point, not at its centre.
  EXPECT_NEAR(text_of(legend[1]).y, top, 1e-9);
}

TEST(AnnotationLayout, break_marks_cross_the_columns_over_the_break_and_the_axis) {
  PlotGeometry g = plot(300, 200, 1, 300);
  // The axis is squeezed: 100 to 900 takes only 22 units, so 300 units reach the real value 900 +
  // (300 - 122) = 1078.
  g.value_break = ValueBreak{100, 900, 22};
  const ChartData data = make(ChartKind::clustered, {{"A", {50.0}}, {"B", {950.0}}});
  Style style;
  // The line chart test further down sets the break in the geometry only and gets its marks too,
  // so they do not depend on this style entry.
  style.axes.cut = Break{100, 900, 0.1};
  auto shapes = layout_annotations(data, style, g, 10, {});
  // One band and two strokes: only B's 950 reaches across the break, while A ends at 50 and is not
  // cut.
  ASSERT_EQ(shapes.size(), 3U);
  const double gap = static_cast<double>(*family_of(ChartKind::clustered).default_gap()) / 100;
  const double w = 1 / (1 + gap) / 2;
  // The number in the id is a hundred times a horizontal position, rounded, here 1 + w / 2. It
  // keeps the marks of different columns distinguishable.
  EXPECT_EQ(shapes[0].id,
            "cut" + std::to_string(static_cast<long long>(std::round(100 * (1 + w / 2)))));
  EXPECT_EQ(shapes[1].id, shapes[0].id + "a");
  EXPECT_EQ(shapes[2].id, shapes[0].id + "b");
  EXPECT_TRUE(std::holds_alternative<Annotation::Break>(shapes[0].annotation.kind));
  // The band runs along both strokes and closes on its first point.
  const auto& band = std::get<ShapeBody::Band>(shapes[0].body.body).points;
  ASSERT_EQ(band.size(), 5U);
  EXPECT_EQ(band.front(), band.back());
  // The strokes sit at the middle of the break on the squeezed axis, 3 points apart.
  const auto& a = std::get<ShapeBody::Line>(shapes[1].body.body).points;
  const auto& b = std::get<ShapeBody::Line>(shapes[2].body.body).points;
  // The middle of the break is 100 + 22 / 2 = 111 on the squeezed axis, or y 200 - 74 = 126. The
  // strokes lie 1.5 below and above it; averaging the two ends cancels their slant.
  EXPECT_NEAR((a[0].second + a[1].second) / 2, 200 - 111 * 200.0 / 300 + 1.5, 1e-9);
  EXPECT_NEAR((a[0].second + a[1].second) / 2 - (b[0].second + b[1].second) / 2, 3, 1e-9);

  style.value_axis = true;
  shapes = layout_annotations(data, style, g, 10, {});
  // The axis mark, then a tick and a number for each of 0, 50, 100, 900, 950, 1000 and 1050:
  // the squeezed span of 300 on 200 points with 20 points between ticks takes a step of 50.
  ASSERT_EQ(shapes.size(), 6U + 2 * 7);
  EXPECT_EQ(shapes[3].id, "axiscut");
  EXPECT_DOUBLE_EQ((std::get<ShapeBody::Line>(shapes[4].body.body).points[0].first +
                    std::get<ShapeBody::Line>(shapes[4].body.body).points[1].first) /
                       2,
                   0);
  std::vector<std::string> numbers;
  for (const auto* shape : with_id(shapes, "number"))
    numbers.push_back(text_of(*shape).text);
  // Values inside the break get no number, so the step of 50 jumps from 100 to 900. The last is
  // 1,050, since 1,100 would lie above the top of 1078.
  EXPECT_EQ(numbers, (std::vector<std::string>{"0", "50", "100", "900", "950", "1,000", "1,050"}));
  // The three shapes of the column's mark and the three of the axis mark come first, which puts
  // the first tick at index 6. The tick reaches 4 points to the left of the axis at x 0.
  ASSERT_EQ(shapes[6].id, "tick0");
  EXPECT_EQ(std::get<ShapeBody::Line>(shapes[6].body.body).points,
            (PointList{{-4, 200}, {0, 200}}));
  // 950 stands 50 above the break's end, drawn at 100 + 22 + 50 on the squeezed axis.
  const auto& n4 = text_of(*with_id(shapes, "number4")[0]);
  EXPECT_NEAR(n4.y, 200 - 172 * 200.0 / 300, 1e-9);
  EXPECT_EQ(n4.x, -4);
  EXPECT_EQ(n4.placement, 3);
}

TEST(AnnotationLayout, break_across_a_line_chart_and_the_redrawn_axis_on_the_right) {
  PlotGeometry g = plot(240, 200, 3, 300);
  g.categories_on_edges = true;
  g.value_break = ValueBreak{100, 900, 22};
  // A fixed spacing takes the place of the step that the layout would otherwise choose from the
  // room available.
  g.tick_spacing = 100;
  const ChartData data = make(ChartKind::line, {{"A", {50.0, 950.0, 80.0}}});
  Style style;
  style.value_axis = true;
  style.axes.right = true;
  style.axes.ticks = TickMarks::cross;
  // The presence of a gridlines entry is what turns on the redrawn lines; its format is left at
  // the defaults.
  style.formats.push_back({Element{Element::Gridlines{}}, Format{}});
  const auto shapes = layout_annotations(data, style, g, 10, {});

  // One zigzag from 6 points before the plot to 6 points after it: 252 points, 63 steps.
  ASSERT_GE(shapes.size(), 3U);
  EXPECT_EQ(shapes[0].id, "cut");
  EXPECT_EQ(shapes[1].id, "cuta");
  EXPECT_EQ(shapes[2].id, "cutb");
  const auto& a = std::get<ShapeBody::Line>(shapes[1].body.body).points;
  const auto& b = std::get<ShapeBody::Line>(shapes[2].body.body).points;
  // 252 points in 63 steps are 4 points each, and 63 steps need 64 points.
  ASSERT_EQ(a.size(), 64U);
  EXPECT_DOUBLE_EQ(a.front().first, -6);
  EXPECT_DOUBLE_EQ(a.back().first, 246);
  const double middle = 200 - 111 * 200.0 / 300;
  EXPECT_NEAR(a.front().second, middle + 1.5, 1e-9);
  EXPECT_NEAR(b.front().second, middle - 1.5, 1e-9);
  // The zigzag is a sine of amplitude 2 and period 24. One step of 4 is a sixth of the period, so
  // the second point lies 2 * 0.866 = 1.73 higher than the first.
  EXPECT_NEAR(a[1].second, middle + 1.5 - 2 * std::sin(2 * std::numbers::pi * 4 / 24), 1e-9);
  // The zigzag already extends past both plot edges and so crosses the axis; a separate mark would
  // double it.
  EXPECT_TRUE(with_id(shapes, "axiscut").empty());

  // Ticks 0 and 100, then 900 and 1000 (the unsqueezed top is 1078): the fixed step of 100 holds.
  // Cross ticks reach 4 points either side of the right edge; numbers stand after them.
  const auto ticks = with_id(shapes, "tick");
  ASSERT_EQ(ticks.size(), 4U);
  EXPECT_EQ(std::get<ShapeBody::Line>(ticks[0]->body.body).points,
            (PointList{{244, 200}, {236, 200}}));
  const auto numbers = with_id(shapes, "number");
  ASSERT_EQ(numbers.size(), 4U);
  // The third number is the first one after the break, and placement 2 sets it to the right of its
  // tick.
  EXPECT_EQ(text_of(*numbers[2]).text, "900");
  EXPECT_EQ(text_of(*numbers[2]).placement, 2);
  const auto grid = with_id(shapes, "grid");
  ASSERT_EQ(grid.size(), 4U);
  // The value 100 is at the break's lower edge and not squeezed: 200 - 100 * 200 / 300 = 133.33.
  // The line spans the full plot width.
  EXPECT_EQ(std::get<ShapeBody::Line>(grid[1]->body.body).points,
            (PointList{{0, 200 - 100 * 200.0 / 300}, {240, 200 - 100 * 200.0 / 300}}));
  // The redrawn ticks, numbers and gridlines carry the Break annotation as well, so the whole
  // group can be recognised by it.
  EXPECT_TRUE(std::all_of(shapes.begin(), shapes.end(), [](const AnnotationShape& s) {
    return std::holds_alternative<Annotation::Break>(s.annotation.kind);
  }));

  // With the value axis hidden, only the zigzag.
  style.value_axis = false;
  EXPECT_EQ(layout_annotations(data, style, g, 10, {}).size(), 3U);
}

TEST(AnnotationLayout, gap_marks_between_categories_at_zero) {
  PlotGeometry g = plot(300, 200, 3, 100);
  // The range now runs from -100 to 100, which puts the value 0 at mid-height and shows that the
  // mark follows zero and not the bottom edge.
  g.value_min = -100;
  const ChartData data = make(ChartKind::clustered, {{"A", {10.0, 20.0, 30.0}}});
  Style style;
  // An entry names the category before the gap. With three categories 0 is valid, 2 has no
  // neighbour after it and 5 does not exist.
  style.axes.gaps = {0, 2, 5};  // after the last category or past it: no mark
  const auto shapes = layout_annotations(data, style, g, 10, {});
  ASSERT_EQ(shapes.size(), 3U);
  EXPECT_EQ(shapes[0].id, "gap");
  EXPECT_EQ(shapes[1].id, "gapa");
  EXPECT_EQ(shapes[2].id, "gapb");
  EXPECT_EQ(shapes[0].annotation, (Annotation{Annotation::Gap{0}}));
  // Midway between categories 1 and 2 (x 100), at the value 0 (y 100).
  EXPECT_EQ(std::get<ShapeBody::Band>(shapes[0].body.body).points,
            (PointList{{96.5, 104}, {99.5, 104}, {103.5, 96}, {100.5, 96}}));
  EXPECT_EQ(std::get<ShapeBody::Line>(shapes[1].body.body).points,
            (PointList{{96.5, 104}, {100.5, 96}}));

  // Bars: the mark lies across, and a value axis above 0 puts it on the minimum.
  PlotGeometry bars = plot(300, 200, 3, 100);
  bars.value_min = 20;
  // The gap list is reused from above, so again only the entry 0 leaves a mark.
  const ChartData across = make(ChartKind::bar_clustered, {{"A", {30.0, 40.0, 50.0}}});
  const auto marks = layout_annotations(across, style, bars, 10, {});
  ASSERT_EQ(marks.size(), 3U);
  // The boundary between the first two slots is at y 200 / 3. Zero lies below the minimum of 20,
  // so the mark is centred on x 0, where the axis begins, and reaches 4 points to either side.
  EXPECT_EQ(std::get<ShapeBody::Line>(marks[2].body.body).points,
            (PointList{{-4, 200.0 / 3 - 0.5}, {4, 200.0 / 3 + 3.5}}));
}

}  // namespace
}  // namespace chart::annotation_layout_tests
