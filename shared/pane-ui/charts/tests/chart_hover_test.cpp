// The hover label over a laid-out chart (a plot 400 by 200 points at (100, 50), one overlay pixel
// a point): when it shows, and what it says over bars, line points and the chart's parts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "chart/facts.h"
#include "chart/overlay_input.h"
#include "pane_ui/chart_hover.h"

namespace pane_ui {
namespace {

// Tests the label that appears when the pointer rests over a chart. This helper turns plain series
// into the overlay that the tests point at: data and style give the chart facts, these give a
// loaded chart, and that gives a handle model in a fixed plot frame. Tests then compute a position
// from the drawn bars, points or slices, or give one outright, and compare the label with the
// data. Time is passed in as a number of seconds, so a rest needs no real waiting.
chart::OverlayModel hover_overlay(chart::ChartKind kind, std::vector<chart::ChartSeries> series,
                                  std::vector<std::string> categories, chart::Style style = {},
                                  std::vector<chart::TotalPair> totals = {}) {
  chart::ChartData data;
  data.kind = kind;
  data.totals = std::move(totals);
  data.categories = std::move(categories);
  data.series = std::move(series);
  chart::Tag tag = chart::chart_facts(data, std::move(style));
  chart::PlotFrame frame;
  frame.left = 100;
  frame.top = 50;
  frame.width = 400;
  frame.height = 200;
  // With the lowest value at 0, 50 units share 200 points, so one unit is 4 points high.
  frame.value_max = 50;
  frame.category_count = data.categories.size();
  auto model = chart::build_handle_model(
      chart::build_loaded_chart(data, tag, chart::ThemePalette{}, 14, nullptr), frame, 1);
  // The model is dereferenced below, so it must exist. gtest's ASSERT macros work only in
  // functions that return void, hence EXPECT.
  EXPECT_TRUE(model.has_value());
  chart::OverlayModel overlay;
  // The geometry is read from the model before the model is moved into the layout; the other way
  // round it would be built from a moved-from object.
  overlay.geometry = chart::overlay_chart_of(*model, chart::TextBox{50, 10, 550, 300});
  overlay.layout = std::move(model);
  return overlay;
}

// All six values differ, so a label's value alone tells which bar was hit.
chart::OverlayModel column_overlay() {
  return hover_overlay(chart::ChartKind::clustered,
                       {{"North", {10.0, 20.0, 30.0}}, {"South", {15.0, 25.0, 35.0}}},
                       {"Q1", "Q2", "Q3"});
}

// The label after the pointer rested at (x, y) for `rest` seconds.
std::optional<HoverLabel> rested_label(const chart::OverlayModel& overlay, double x, double y,
                                       double rest = 0.4) {
  ChartHoverState hover;
  hover.shown = true;
  // The position is in chart points, and view.map turns it into overlay pixels. The move is
  // stamped with time 10.
  note_pointer_move(hover, overlay.view.map(x, y), 10);
  // The label is decided here and not by the move. The default rest of 0.4 s is past the 350 ms
  // limit, so callers pass a smaller rest to test the time before it.
  chart_hover_label(hover, overlay, 10 + rest);
  return hover.hover_label;
}

TEST(ChartHoverLabel, a_rest_of_350_ms_over_a_bar_names_category_series_and_value) {
  const chart::OverlayModel overlay = column_overlay();
  // The plot starts at (100, 50), so (0, 0) is outside it and can meet no bar.
  const auto bar = bar_under_point(*overlay.layout, 0, 0);
  EXPECT_FALSE(bar);
  const auto& drawn = overlay.layout->drawn.bars;
  ASSERT_GE(drawn.size(), 2u);
  const chart::GeometryBar* south = nullptr;
  // drawn[1] holds the bars of Q2. The bar of South is found by its series field, not by its place
  // in the group, so the draw order does not matter.
  for (const chart::GeometryBar& b : drawn[1])
    if (b.series == 1) south = &b;
  ASSERT_NE(south, nullptr);
  // Bars are stored in plot units, so the middle of the bar has to be mapped to chart points
  // before it can be hit.
  const auto [x, y] = chart::plot_position(overlay.layout->frame, (south->x0 + south->x1) / 2,
                                           (south->low + south->high) / 2);
  EXPECT_EQ(bar_under_point(*overlay.layout, x, y),
            (chart::HitTarget{chart::HitTarget::Point{1, 1}}));

  const std::optional<HoverLabel> label = rested_label(overlay, x, y);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->context, "Q2");
  EXPECT_EQ(label->name, "South");
  EXPECT_EQ(label->value, "25");
  EXPECT_EQ(label->swatch, south->color);
  EXPECT_FALSE(rested_label(overlay, x, y, 0.3));

  // The overlay's tip shows it.
  const chart::HoverTip tip = hover_tip_of(*label);
  EXPECT_EQ(tip.first, "Q2");
  EXPECT_EQ(tip.second, "South");
  EXPECT_EQ(tip.third, "25");
  EXPECT_EQ(tip.color, south->color);
  EXPECT_TRUE(tip.flag);
}

TEST(ChartHoverLabel, a_moving_pointer_never_shows_a_label_and_a_rest_sends_one_notice) {
  const chart::OverlayModel overlay = column_overlay();
  ChartHoverState hover;
  hover.shown = true;
  int notices = 0;
  double now = 10;
  // Each move starts the rest anew and the question comes 50 ms later, so the rest never grows
  // long enough, although a whole second goes by.
  for (int step = 0; step < 20; ++step) {
    note_pointer_move(hover, {float(120 + step), 150}, now);
    now += 0.05;
    notices += chart_hover_label(hover, overlay, now).rested;
    EXPECT_FALSE(hover.hover_label);
  }
  EXPECT_EQ(notices, 0);
  // The last move was 50 ms ago, so this makes 150 ms. The rest notice is therefore due well
  // before the label, which needs 350 ms.
  now += 0.1;
  EXPECT_TRUE(chart_hover_label(hover, overlay, now).rested);
  // The pointer has not moved since the notice, and one rest gives one notice, so asking again 10
  // ms later gives none.
  EXPECT_FALSE(chart_hover_label(hover, overlay, now + 0.01).rested);
  // A drag under way makes no label.
  chart::OverlayModel dragging = column_overlay();
  dragging.press = chart::ChartPress::dragging;
  ChartHoverState busy;
  busy.shown = true;
  note_pointer_move(busy, {300, 150}, 10);
  // At 11 the pointer has rested a full second, far past the limit, so only the drag can be
  // holding the label back.
  EXPECT_FALSE(chart_hover_label(busy, dragging, 11).label_changed);
  EXPECT_FALSE(busy.hover_label);
}

TEST(ChartHoverLabel, a_slice_is_named_as_a_press_there_selects_it) {
  for (const chart::ChartKind kind : {chart::ChartKind::pie, chart::ChartKind::doughnut}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::vector<std::string> categories{"A", "B", "C", "D", "E"};
    const std::vector<std::string> values{"30", "25", "20", "15", "10"};
    const chart::OverlayModel overlay =
        hover_overlay(kind, {{"Revenue", {30.0, 25.0, 20.0, 15.0, 10.0}}}, categories);
    ASSERT_TRUE(overlay.geometry);
    const chart::PlotFrame& f = overlay.geometry->outline.frame;
    const double cx = f.left + f.width / 2, cy = f.top + f.height / 2;
    // At 80 percent of the radius the point lies in the coloured ring of a doughnut as well;
    // nearer the centre it could fall into the hole.
    const double r = std::min(f.width, f.height) / 2 * 0.8;
    ASSERT_EQ(overlay.geometry->pie.slices.size(), categories.size());
    for (std::uint64_t k = 0; k < categories.size(); ++k) {
      SCOPED_TRACE(k);
      const auto [start, end] = overlay.geometry->pie.slices[k];
      const double a = (start + end) / 2 * std::numbers::pi / 180;
      // Slice angles are degrees clockwise from the top, hence sine for x and minus cosine for y.
      // An angle of 90 gives (cx + r, cy), straight to the right.
      const double x = cx + r * std::sin(a), y = cy - r * std::cos(a);
      // A Point names the series first and then the category. A pie has the one series 0, and
      // slice k stands for category k.
      EXPECT_EQ(chart::hit_test(*overlay.geometry, x, y, 4),
                (chart::HitTarget{chart::HitTarget::Point{0, k}}));
      const std::optional<HoverLabel> label = rested_label(overlay, x, y);
      ASSERT_TRUE(label);
      EXPECT_EQ(label->context, categories[k]);
      EXPECT_EQ(label->name, "Revenue");
      EXPECT_EQ(label->value, values[k]);
    }
  }
}

TEST(ChartHoverLabel, chart_parts_are_named_and_the_plot_or_nothing_give_none) {
  const chart::OverlayModel overlay = column_overlay();
  struct Case {
    const char* name;
    double x;
    double y;
    std::optional<std::pair<std::string, std::string>> texts;  // name, value
  };
  // The plot spans x 100 to 500 and y 50 to 250. So 250.5 is just under its lower edge, on the
  // axis, and x 300 is the middle of the second of three categories. At (101, 60) the height
  // stands for a value of 47.5, above the tallest bar of 35, so only the bare plot is there.
  const Case cases[] = {
      {"the category axis", 120, 250.5, std::pair{"Category axis", ""}},
      {"a category's labels", 300, 270, std::pair{"Q2", ""}},
      {"the plot", 101, 60, std::nullopt},
      {"outside the chart", 700, 400, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HoverLabel> label = rested_label(overlay, c.x, c.y);
    // Presence is compared first, so a label where none is expected fails here, and the texts are
    // read only when both sides have one.
    ASSERT_EQ(label.has_value(), c.texts.has_value());
    if (!label) continue;
    EXPECT_EQ(label->name, c.texts->first);
    EXPECT_EQ(label->value, c.texts->second);
    // A chart part has no series colour of its own, so the named parts share this fixed one.
    EXPECT_EQ(label->swatch, (corvella::core::Rgb{15, 107, 102}));
  }
}

TEST(ChartHoverLabel, a_line_point_is_labelled_within_9_8_px) {
  const chart::OverlayModel overlay =
      hover_overlay(chart::ChartKind::line, {{"Sales", {10.0, 20.0, 30.0}}}, {"Jan", "Feb", "Mar"});
  ASSERT_FALSE(overlay.layout->drawn.lines.empty());
  const auto& point = overlay.layout->drawn.lines[0].points[1];
  const auto [x, y] = chart::plot_position(overlay.layout->frame, point.first, point.second);
  // 9 is inside the limit of 9.8, so the pointer need not be right on the point.
  const std::optional<HoverLabel> near = rested_label(overlay, x + 9, y);
  ASSERT_TRUE(near);
  EXPECT_EQ(near->name, "Sales");
  EXPECT_EQ(near->context, "Feb");
  EXPECT_EQ(near->value, "20");
  // 10 is just outside. Something else there may still be named, so the test only rules out the
  // label of Feb.
  const std::optional<HoverLabel> far = rested_label(overlay, x, y - 10);
  EXPECT_TRUE(!far || far->context != "Feb");
}

TEST(ChartHoverLabel, a_waterfall_step_shows_its_sign_and_a_total_its_plain_value) {
  const chart::OverlayModel overlay =
      hover_overlay(chart::ChartKind::waterfall, {{"Cash", {10.0, 5.0, std::nullopt}}},
                    {"Start", "Step", "Total"}, {}, {{2, 0}});
  struct Case {
    std::uint64_t category;
    const char* value;
  };
  // Category 2 is marked as a total and has no value of its own: 10 + 5 gives 15. A step is a
  // change and gets its sign, a total does not.
  for (const Case c : {Case{1, "+5"}, Case{2, "15"}}) {
    SCOPED_TRACE(c.category);
    const auto& bars = overlay.layout->drawn.bars;
    ASSERT_GT(bars.size(), c.category);
    std::optional<HoverLabel> label;
    for (const chart::GeometryBar& bar : bars[c.category]) {
      // A bar without height has no area to point at, so its middle would prove nothing.
      if (std::abs(bar.high - bar.low) < 1e-9) continue;
      const auto [x, y] = chart::plot_position(overlay.layout->frame, (bar.x0 + bar.x1) / 2,
                                               (bar.low + bar.high) / 2);
      label = rested_label(overlay, x, y);
      // A category can hold several bars. The search stops at the first one with the expected
      // value; otherwise the last label found is left for the checks below to report.
      if (label && label->value == c.value) break;
    }
    ASSERT_TRUE(label);
    EXPECT_EQ(label->name, "Value");
    EXPECT_EQ(label->value, c.value);
  }
}

TEST(ChartHoverLabel, category_range_suffixes) {
  chart::ChartData data;
  data.categories = {"A", "B", "C", "D", "E", "F"};
  // Both ends are zero-based and included, so 2 to 5 covers C, D, E and F.
  EXPECT_EQ(category_range_suffix(data, 2, 5), " (C\u2013F)");
  EXPECT_EQ(category_range_suffix(data, 3, 3), " (D)");
  data.kind = chart::ChartKind::waterfall;
  EXPECT_EQ(category_range_suffix(data, 2, 5), "");
  data.kind = chart::ChartKind::clustered;
  data.categories = {"A"};
  // With a single category the range is the whole chart, so naming it would add nothing.
  EXPECT_EQ(category_range_suffix(data, 0, 0), "");
}

TEST(ChartHoverLabel, a_percent_chart_shows_the_share_beside_the_value) {
  const chart::OverlayModel overlay = hover_overlay(
      chart::ChartKind::stacked100, {{"A", {1.0, 3.0}}, {"B", {3.0, 1.0}}}, {"X", "Y"});
  // The arguments are series 0, category 1 and the share. In Y, series A has 3 of 3 + 1, which is
  // 0.75.
  const auto [name, value] = point_value_text(*overlay.layout, 0, 1, 0.75);
  EXPECT_EQ(name, "A");
  EXPECT_EQ(value, "3 \u00b7 75%");
}

}  // namespace
}  // namespace pane_ui
