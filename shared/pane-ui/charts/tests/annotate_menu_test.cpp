// The annotate menu: its choice rows, notes and captions by grouping and span, the equality of
// annotations, the preview's geometry, opacities, zones, paths and labels, and the markup of the
// card (measure row, "On the chart" rows, paths, the card's place, label clamping, ticks,
// separators of the second group).
#include <gtest/gtest.h>

#include <QQuickItem>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/tests/snapshot_compare.h"
#include "chart/annotation_names.h"
#include "chart/family.h"
#include "pane_ui/annotate_menu.h"
#include "toolbar_fixture.h"

namespace toolbar_tests {
namespace {

using chart::Annotation;
using pane_ui::AnnotationMenuState;

// Tests the annotate menu at two levels. The model tests build a chart and a picker state with the
// helpers below, call the pane_ui functions directly and compare the returned view, so they need
// no window. The card tests set properties on a toolbar from a fixture, let a frame pass and then
// measure the items that appeared. The last group joins both: a model fills the toolbar, handlers
// or clicks drive it, and the result is compared as a picture or as the action sent.
std::shared_ptr<const pane_ui::ToolbarChart> annotated_chart(chart::ChartData data,
                                                             std::vector<Annotation> stored = {}) {
  // The converted chart is copied into a mutable object so that stored annotations can be added
  // before it is shared as const. The conversion's result is dereferenced unchecked, so the data
  // passed in must be convertible.
  auto made = std::make_shared<pane_ui::ToolbarChart>(
      *pane_ui::toolbar_chart_from_data(data, test_theme()));
  made->loaded.style.annotations = std::move(stored);
  made->loaded.has_tag = true;
  return made;
}

// Only the kind differs from column_data(), so the same categories serve each case: index 0 reads
// 2020, index 2 reads 2022.
chart::ChartData kind_data(chart::ChartKind kind, int series = 3, int categories = 6) {
  chart::ChartData data = column_data(series, categories);
  data.kind = kind;
  return data;
}

// The picker over a chart, its span the whole chart, as a refresh leaves it.
AnnotationMenuState picker(std::shared_ptr<const pane_ui::ToolbarChart> chart) {
  AnnotationMenuState state;
  // Counted here because the chart is moved into the state further down; after that move the
  // parameter is empty and must not be read.
  const std::uint64_t categories = chart->loaded.data.categories.size();
  state.choices =
      pane_ui::annotation_choices_for(chart::family_of(chart->loaded.kind).value_layout());
  // The last category is inclusive, so six categories give 5. The count is unsigned, and without
  // the zero case an empty chart would wrap to a huge index.
  state.last_category = categories == 0 ? 0 : categories - 1;
  state.chart = std::move(chart);
  return state;
}

std::vector<std::string> labels_of(const pane_ui::AnnotateMenuView& view) {
  std::vector<std::string> labels;
  for (const auto& row : view.rows)
    labels.push_back(row.label);
  return labels;
}

// Used below to count path commands: the number of "M " is the number of separate strokes, the
// number of "L " the number of segments drawn.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(AnnotateMenuModel, the_choices_follow_the_grouping_with_its_bar_or_column_wording) {
  using Labels = std::vector<std::string>;
  // The labels are compared as a whole list, so their order counts as well as their presence.
  struct Case {
    chart::ChartKind kind;
    Labels labels;
  };
  // "Line at 2020" carries the name of the category the span starts at, which is index 0 in a
  // fresh picker. The two 100% cases differ just in "Totals above columns" against "Totals beside
  // bars".
  const Case cases[] = {
      {chart::ChartKind::clustered,
       {"CAGR", "Difference", "Difference in %", "Level difference", "Line at 2020", "Average line",
        "Series connectors"}},
      {chart::ChartKind::stacked,
       {"CAGR", "Difference", "Difference in %", "Level difference", "Series CAGRs", "Line at 2020",
        "Totals above columns", "Average line", "Series connectors"}},
      {chart::ChartKind::stacked100,
       {"CAGR", "Difference", "Difference in %", "Totals above columns", "100% indicator",
        "Series connectors"}},
      {chart::ChartKind::line,
       {"CAGR", "Difference", "Difference in %", "Level difference", "Line at 2020",
        "Average line"}},
      {chart::ChartKind::waterfall,
       {"CAGR", "Difference", "Difference in %", "Level difference", "Line at 2020",
        "Totals above columns"}},
      {chart::ChartKind::bar_stacked100,
       {"CAGR", "Difference", "Difference in %", "Totals beside bars", "100% indicator",
        "Series connectors"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const auto view = pane_ui::annotate_menu_view(picker(annotated_chart(kind_data(c.kind))));
    EXPECT_EQ(labels_of(view), c.labels);
    // The toggles are told by their label: the totals, the average line, the 100% indicator and
    // the series connectors. "Series CAGRs" must stay a plain choice although it also starts with
    // "Series".
    for (const auto& row : view.rows)
      EXPECT_EQ(row.toggle, row.label.starts_with("Totals") || row.label == "Average line" ||
                                row.label == "100% indicator" || row.label == "Series connectors")
          << row.label;
  }
}

TEST(AnnotateMenuModel, notes_and_captions_follow_the_span_being_picked) {
  struct Case {
    const char* name;
    chart::ChartKind kind;
    std::uint64_t first, last;
    bool started;
    const char* caption;
    const char* hint;
    const char* span_note;
  };
  // The same span 2 to 2 reads differently by the started flag: "2022" when at rest, "From 2022"
  // while a second click is awaited. In the last case index 9 lies beyond the six categories,
  // which gives an empty caption while the hint and the note remain.
  const Case cases[] = {
      {"one column", chart::ChartKind::clustered, 2, 2, false, "2022",
       "Click a second column for a span", "Click a second column for the span"},
      {"first click", chart::ChartKind::clustered, 2, 2, true, "From 2022",
       "Now click the last column", "Click a second column for the span"},
      {"a span", chart::ChartKind::clustered, 1, 3, false, "2021 to 2023",
       "Click two columns to change", ""},
      {"one bar", chart::ChartKind::bar_clustered, 4, 4, false, "2024",
       "Click a second bar for a span", "Click a second bar for the span"},
      {"past the end", chart::ChartKind::clustered, 9, 9, false, "",
       "Click a second column for a span", "Click a second column for the span"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnnotationMenuState state = picker(annotated_chart(kind_data(c.kind)));
    state.first_category = c.first;
    state.last_category = c.last;
    state.range_started = c.started;
    const auto view = pane_ui::annotate_menu_view(state);
    EXPECT_EQ(view.span_caption, c.caption);
    EXPECT_EQ(view.span_hint, c.hint);
    // Rows and state.choices run in parallel, so index r serves both. The value in choices is the
    // choice's own number, not its row; the span note is expected on the choices numbered 0 to 4.
    for (std::size_t r = 0; r < view.rows.size(); ++r)
      if (state.choices[r] <= 4) {
        EXPECT_EQ(view.rows[r].note, c.span_note) << view.rows[r].label;
      }
  }
}

TEST(AnnotateMenuModel, a_stored_choice_is_disabled_and_a_stored_toggle_takes_itself_off) {
  // The fields are first category, last category and series. 0, 5, 0 equals what a fresh picker
  // over six categories would add, and that equality is what makes the row count as on the chart.
  const Annotation cagr{Annotation::Cagr{0, 5, 0}};
  const Annotation average{Annotation::Average{0}};
  AnnotationMenuState state = picker(annotated_chart(column_data(), {cagr, average}));
  const auto view = pane_ui::annotate_menu_view(state);
  ASSERT_EQ(view.rows[0].label, "CAGR");
  EXPECT_TRUE(view.rows[0].on_chart);
  EXPECT_FALSE(view.rows[0].enabled);
  EXPECT_EQ(view.rows[0].note, "It's on the chart");
  EXPECT_FALSE(view.rows[0].value.empty());
  // Row 5 is choice 7: this kind of chart doesn't offer every choice, so row and choice number
  // drift apart.
  ASSERT_EQ(view.rows[5].label, "Average line");
  EXPECT_TRUE(view.rows[5].on_chart);
  // A toggle stays enabled while it is stored, because pressing it again is how it is removed.
  EXPECT_TRUE(view.rows[5].enabled);
  EXPECT_TRUE(view.rows[1].enabled);
  EXPECT_FALSE(view.rows[1].on_chart);

  // Choosing them: nothing for the growth rate, the average's removal.
  EXPECT_EQ(pane_ui::annotation_for_choice(state, 0), pane_ui::AnnotationOutcome{});
  // The 1 is the average's place in the stored list, after the growth rate at 0; the empty second
  // part means that nothing is added in exchange.
  EXPECT_EQ(pane_ui::annotation_for_choice(state, 7), (pane_ui::AnnotationOutcome{1, {}}));
  // The difference isn't stored, so choosing it adds one over the picker's whole span, 0 to 5, for
  // series 0.
  EXPECT_EQ(pane_ui::annotation_for_choice(state, 1).add,
            (Annotation{Annotation::Difference{0, 5, chart::DifferenceMode::absolute, 0}}));

  // These rows follow the order of the stored annotations, not that of the choices.
  ASSERT_EQ(view.chart_rows.size(), 2U);
  EXPECT_EQ(view.chart_rows[0].icon, "annotate-cagr");
  EXPECT_EQ(view.chart_rows[0].label, chart::annotation_label(cagr, state.chart->loaded.data));
  // The choice row and the chart row describe the same annotation, so their values must agree.
  EXPECT_EQ(view.chart_rows[0].value, view.rows[0].value);
  EXPECT_EQ(view.chart_rows[1].icon, "annotate-average");
}

TEST(AnnotateMenuModel, annotations_are_equal_by_variant_and_fields_and_never_with_a_nan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Annotation a, b;
    bool equal;
  };
  // A NaN differs from itself, so a line at NaN isn't equal even to an identical one. Totals and
  // Hundred have no fields to compare, and the variant alone must tell them apart.
  const Case cases[] = {
      {"the same value line", Annotation{Annotation::Value{1.5, 0}},
       Annotation{Annotation::Value{1.5, 0}}, true},
      {"a NaN value", Annotation{Annotation::Value{nan, 0}}, Annotation{Annotation::Value{nan, 0}},
       false},
      {"field-less", Annotation{Annotation::Totals{}}, Annotation{Annotation::Totals{}}, true},
      {"another series", Annotation{Annotation::Cagr{0, 2, 0}},
       Annotation{Annotation::Cagr{0, 2, 1}}, false},
      {"another variant", Annotation{Annotation::Totals{}}, Annotation{Annotation::Hundred{}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pane_ui::annotation_eq(c.a, c.b), c.equal);
  }
}

TEST(AnnotateMenuModel, a_chosen_annotation_that_is_stored_previews_nothing) {
  AnnotationMenuState state = picker(annotated_chart(column_data()));
  // Choice 0 is the growth rate. Nothing is stored yet, so it is previewed and drawn in the
  // highlighted strokes.
  state.chosen = 0;
  ASSERT_TRUE(pane_ui::preview_annotation(state));
  EXPECT_FALSE(pane_ui::annotate_menu_view(state).preview.highlight_strokes.empty());

  // The stored growth rate has the same span and series as the one choice 0 would make, so a
  // preview would draw it twice.
  state = picker(annotated_chart(column_data(), {Annotation{Annotation::Cagr{0, 5, 0}}}));
  state.chosen = 0;
  EXPECT_FALSE(pane_ui::preview_annotation(state));
  const auto preview = pane_ui::annotate_menu_view(state).preview;
  EXPECT_TRUE(preview.highlight_strokes.empty());
  EXPECT_TRUE(preview.labels.empty());
  // The stored annotation itself is still drawn, among the ordinary strokes.
  EXPECT_FALSE(preview.strokes.empty());
}

// One series of 4 and 8 over two categories: the scale runs from 0 to a top of 10.
chart::ChartData two_columns(chart::ChartKind kind) {
  chart::ChartData data;
  data.kind = kind;
  data.categories = {"A", "B"};
  data.series = {chart::ChartSeries{"S", {4.0, 8.0}}};
  return data;
}

TEST(AnnotateMenuPreview, columns_and_bars_are_mapped_into_the_preview_area) {
  for (const chart::ChartKind kind :
       {chart::ChartKind::clustered, chart::ChartKind::bar_clustered}) {
    const bool bars = kind == chart::ChartKind::bar_clustered;
    SCOPED_TRACE(bars ? "bars" : "columns");
    const auto chart = annotated_chart(two_columns(kind));
    const auto geometry = chart::series_geometry(chart->loaded.data, chart->loaded.style, {});
    // There is a single series, so the first index is the category and the second the series: this
    // is the bar of value 8 in "B".
    const chart::GeometryBar& tall = geometry.bars[1][0];
    const auto preview = pane_ui::annotate_menu_view(picker(chart)).preview;
    EXPECT_EQ(preview.horizontal, bars);
    ASSERT_EQ(preview.bars.size(), 2U);
    const pane_ui::PreviewBar& bar = preview.bars[1];
    if (bars) {
      // Bars grow to the right from x = 6 over a length of 232, so the value 8 on a scale to 10
      // gives 185.6.
      EXPECT_NEAR(bar.x, 6, 1e-9);
      EXPECT_NEAR(bar.width, 8.0 / 10 * 232, 1e-9);
      // Categories are centred on 1 and 2, so the two of them reach from 0.5 to 2.5. Taking off
      // 0.5 and dividing by 2 gives the share of the 108 high area.
      EXPECT_NEAR(bar.y, (std::min(tall.x0, tall.x1) - 0.5) / 2 * 108, 1e-9);
      EXPECT_NEAR(bar.height, std::abs(tall.x1 - tall.x0) / 2 * 108, 1e-9);
    } else {
      EXPECT_NEAR(bar.y, 33.2, 1e-9);  // (10 − 8) ÷ 10 × 86 + 16
      // Zero lies at 16 + 86 = 102, so the column is 68.8 high, which is 8 ÷ 10 × 86.
      EXPECT_NEAR(bar.height, 102 - 33.2, 1e-9);
      EXPECT_NEAR(bar.x, (std::min(tall.x0, tall.x1) - 0.5) / 2 * 268, 1e-9);
      EXPECT_NEAR(bar.width, std::abs(tall.x1 - tall.x0) / 2 * 268, 1e-9);
    }
    ASSERT_EQ(preview.slot_rows.size(), 2U);
    const pane_ui::PreviewSlot& second = preview.slot_rows[1];
    EXPECT_EQ(second.name, "B");
    // The slots divide the full 268 by 108 area without the margins kept for the bars: two bars
    // get 54 of the height each, two columns 134 of the width each.
    if (bars) {
      EXPECT_EQ((std::vector<double>{second.x, second.y, second.width, second.height}),
                (std::vector<double>{0, 54, 268, 54}));
    } else {
      EXPECT_EQ((std::vector<double>{second.x, second.y, second.width, second.height}),
                (std::vector<double>{134, 0, 134, 108}));
    }
  }
}

TEST(AnnotateMenuPreview, opacities_follow_the_span_and_the_measured_series) {
  AnnotationMenuState state = picker(annotated_chart(column_data(2, 3)));
  // The span is category 1 alone, with a second click still awaited.
  state.first_category = 1;
  state.last_category = 1;
  state.range_started = true;
  auto preview = pane_ui::annotate_menu_view(state).preview;
  ASSERT_EQ(preview.bars.size(), 6U);
  // Bars per category, series 0 then series 1; the other series at 0.4 of the rest.
  const std::vector<double> started{0.35, 0.14, 1.0, 0.4, 0.35, 0.14};
  for (std::size_t i = 0; i < started.size(); ++i)
    EXPECT_NEAR(preview.bars[i].opacity, started[i], 1e-9) << i;
  EXPECT_EQ(preview.slot_rows[0].selected, false);
  EXPECT_EQ(preview.slot_rows[1].selected, true);
  EXPECT_EQ(preview.slot_rows[2].selected, false);

  // The span now covers all three categories, which leaves the series factor alone: series 1 is
  // measured, so the odd places are at full opacity and the even ones at 0.4.
  state.first_category = 0;
  state.last_category = 2;
  state.range_started = false;
  state.series = 1;
  preview = pane_ui::annotate_menu_view(state).preview;
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_NEAR(preview.bars[i].opacity, i % 2 == 1 ? 1.0 : 0.4, 1e-9) << i;
  // Selected marks the two ends of the span, so the category between them isn't selected although
  // its bars are at full opacity.
  EXPECT_TRUE(preview.slot_rows[0].selected);
  EXPECT_FALSE(preview.slot_rows[1].selected);
  EXPECT_TRUE(preview.slot_rows[2].selected);

  state.chosen = 7;  // a toggle: every category at full opacity
  preview = pane_ui::annotate_menu_view(state).preview;
  EXPECT_NEAR(preview.bars[1].opacity, 1.0, 1e-9);
  // The other series stays dimmed: a toggle lifts the span's factor, not the one for the series.
  EXPECT_NEAR(preview.bars[0].opacity, 0.4, 1e-9);
}

chart::AnnotationItem line_item(std::vector<double> xs, std::vector<double> ys,
                                chart::ItemLine line) {
  chart::AnnotationItem item;
  // The annotation serves as the item's identity. A test that passes it as the last argument of
  // annotation_preview() gets the item highlighted; with nullopt it is drawn as an ordinary one.
  item.annotation = Annotation{Annotation::Cagr{0, 1, 0}};
  item.xs = std::move(xs);
  item.ys = std::move(ys);
  item.line = line;
  return item;
}

TEST(AnnotateMenuPreview, strokes_dashes_and_arrowheads_are_written_as_path_commands) {
  // Each command is written with one decimal and ends with a space, so commands can be joined
  // without a separator.
  EXPECT_EQ(pane_ui::path_command('M', 12, 40.5) + pane_ui::path_command('L', 30, 40.5),
            "M 12.0 40.5 L 30.0 40.5 ");
  const auto chart = annotated_chart(two_columns(chart::ChartKind::clustered));
  const AnnotationMenuState state = picker(chart);
  // (1, 5) and (2, 5) map to (67, 59) and (201, 59): 134 long.
  const auto draw = [&](chart::AnnotationItem item) {
    return pane_ui::annotation_preview(state, *chart, {std::move(item)}, std::nullopt);
  };
  const auto dashed = draw(line_item({1, 2}, {5, 5}, {chart::ItemLine::Level{}}));
  // A dash of 4 and a gap of 3 repeat every 7; over a length of 134 the last start is 133, which
  // makes 20 dashes.
  EXPECT_EQ(count_of(dashed.strokes, "M "), 20U);  // d = 0, 7, … 133
  EXPECT_TRUE(dashed.strokes.starts_with("M 67.0 59.0 L 71.0 59.0 M 74.0 59.0 "));
  // The last dash starts at 67 + 133 = 200 and is cut at the line's end, 201, rather than running
  // on to 204.
  EXPECT_TRUE(dashed.strokes.ends_with("M 200.0 59.0 L 201.0 59.0 "));
  EXPECT_TRUE(dashed.arrows.empty());

  const auto arrow = draw(line_item({1, 2}, {5, 5}, {chart::ItemLine::Arrows{false, true}}));
  EXPECT_EQ(arrow.strokes, "M 67.0 59.0 L 201.0 59.0 ");
  // Only the second flag is set, so there is one head, at the end: its tip is on the last point,
  // its base 6 back and 3.2 to either side.
  EXPECT_EQ(arrow.arrows, "M 201.0 59.0 L 195.0 62.2 L 195.0 55.8 Z ");

  // One point gives no direction, so no head is drawn although both flags are set, and the stroke
  // is a lone move.
  const auto single = draw(line_item({1}, {5}, {chart::ItemLine::Arrows{true, true}}));
  EXPECT_EQ(single.strokes, "M 67.0 59.0 ");
  EXPECT_TRUE(single.arrows.empty());
  EXPECT_TRUE(single.highlight_strokes.empty());
}

TEST(AnnotateMenuPreview, labels_are_drawn_for_highlighted_items_and_per_point_up_to_eight) {
  for (const int categories : {8, 9}) {
    SCOPED_TRACE(categories);
    const auto chart = annotated_chart(column_data(1, categories));
    const AnnotationMenuState state = picker(chart);
    chart::AnnotationItem item = line_item({}, {}, {chart::ItemLine::None{}});
    chart::ItemLabel::PerCategory texts;
    for (int c = 0; c < categories; ++c) {
      item.xs.push_back(c + 1);
      item.ys.push_back(10);
      texts.texts.push_back(std::to_string(c));
    }
    item.label.label = texts;
    const auto preview = pane_ui::annotation_preview(state, *chart, {item}, item.annotation);
    // At nine points the labels are dropped altogether, not cut down to the first eight.
    EXPECT_EQ(preview.labels.size(), categories <= 8 ? 8U : 0U);
    // The same item without the highlight gets no labels, whatever their number.
    const auto unlit = pane_ui::annotation_preview(state, *chart, {item}, std::nullopt);
    EXPECT_TRUE(unlit.labels.empty());
  }
  // A single label centred on its point: on_point, at the mapped point itself.
  const auto chart = annotated_chart(two_columns(chart::ChartKind::clustered));
  chart::AnnotationItem item = line_item({1, 2}, {5, 5}, {chart::ItemLine::None{}});
  item.text = "+100%";
  item.label.label = chart::ItemLabel::AtPoint{1, 1};
  const auto preview = pane_ui::annotation_preview(picker(chart), *chart, {item}, item.annotation);
  ASSERT_EQ(preview.labels.size(), 1U);
  // The label sits on the second point, (2, 5): x is (2 − 0.5) ÷ 2 × 268 = 201 and y is (10 − 5) ÷
  // 10 × 86 + 16 = 59.
  EXPECT_EQ(preview.labels[0], (pane_ui::PreviewLabel{"+100%", 201, 59, true}));
}

TEST(AnnotateMenuPreview, the_measured_line_series_is_drawn_alone_in_its_colour) {
  AnnotationMenuState state = picker(annotated_chart(kind_data(chart::ChartKind::line, 3, 4)));
  state.series = 1;
  auto preview = pane_ui::annotate_menu_view(state).preview;
  // Four categories make one move and three segments for the measured series; the two other series
  // share one path, with a move for each.
  EXPECT_EQ(count_of(preview.series_path, "M "), 1U);
  EXPECT_EQ(count_of(preview.series_path, "L "), 3U);
  EXPECT_EQ(count_of(preview.other_series_path, "M "), 2U);
  EXPECT_EQ(preview.series_color, state.chart->loaded.series[1].color);

  // Index 5 is beyond the three series. Nothing is then singled out: the three lines go into the
  // other path and the colour falls back to black.
  state.series = 5;
  preview = pane_ui::annotate_menu_view(state).preview;
  EXPECT_TRUE(preview.series_path.empty());
  EXPECT_EQ(preview.series_color, (corvella::core::Rgb{0, 0, 0}));
  EXPECT_EQ(count_of(preview.other_series_path, "M "), 3U);
}

// ---- the markup ----

class AnnotateCardTest : public ToolbarFixture {
 protected:
  // Sets the panel directly because open_annotate_menu() also changes where the card is placed, as
  // the window test below shows. The frame must pass before items are looked up.
  void open() {
    toolbar->set_open_panel(4);
    frame();
  }
  QQuickItem* menu() const { return instance("annotate_menu_place"); }
  // Dereferences menu(), so the menu must be open and laid out first.
  double menu_height() const { return menu()->property("preferred_height").toDouble(); }
  pane_ui::ToolbarMenuEntry choice(const char* label, bool toggle = false) const {
    pane_ui::ToolbarMenuEntry entry;
    entry.label = QString::fromLatin1(label);
    entry.enabled = true;
    // Alternate is what puts an entry among the toggles, on which the separator test relies.
    entry.alternate = toggle;
    return entry;
  }
};

TEST_F(AnnotateCardTest, the_measure_row_shows_for_two_series_between_heading_and_choices) {
  toolbar->set_annotate_choices({choice("CAGR")});
  // With a single series there is nothing to choose between, so no measure row is made.
  toolbar->set_measure_choices({{QColor(10, 20, 30), QStringLiteral("Europe")}});
  open();
  ASSERT_NE(menu(), nullptr);
  EXPECT_EQ(instance("annotate_measure_place"), nullptr);
  const double without = menu_height();
  toolbar->set_measure_choices(
      {{QColor(10, 20, 30), QStringLiteral("Europe")}, {QColor(1, 2, 3), QStringLiteral("Asia")}});
  frame();
  QQuickItem* row = instance("annotate_measure_place");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(parts("measure_chip").size(), 2);
  // The row adds its own height of 28 and one more gap of 2.
  EXPECT_DOUBLE_EQ(menu_height(), without + 28 + 2);
  EXPECT_LT(rect(part("annotate_heading_row")).bottom(), rect(row).top());
  EXPECT_LT(rect(row).bottom(), rect(part("choice_button")).top());
}

TEST_F(AnnotateCardTest, an_annotation_on_the_chart_brings_the_separator_the_heading_and_its_row) {
  toolbar->set_annotate_choices({choice("CAGR")});
  toolbar->set_annotations_on_chart({});
  open();
  EXPECT_EQ(instance("annotate_separator_place"), nullptr);
  EXPECT_EQ(instance("annotate_on_chart_heading_place"), nullptr);
  const double without = menu_height();
  const double card = number("annotate_card_height");
  toolbar->set_annotations_on_chart(
      {{QStringLiteral("annotate-cagr"), QStringLiteral("CAGR"), QStringLiteral("+5%")}});
  frame();
  EXPECT_NE(instance("annotate_separator_place"), nullptr);
  EXPECT_NE(instance("annotate_on_chart_heading_place"), nullptr);
  ASSERT_EQ(parts("annotate_on_chart_row").size(), 1);
  // The separator takes 9, the heading 20 and the row 28, each with a gap of 2: 63 more in total.
  // The card must grow by the same amount as the menu.
  EXPECT_DOUBLE_EQ(menu_height(), without + 9 + 20 + 28 + 3 * 2);
  EXPECT_DOUBLE_EQ(number("annotate_card_height"), card + 9 + 20 + 28 + 3 * 2);
  EXPECT_DOUBLE_EQ(rect(parts("annotate_on_chart_row")[0]).height(), 28);
}

TEST_F(AnnotateCardTest, an_empty_path_text_removes_only_its_own_path) {
  for (int layer = 1; layer <= 6; ++layer)
    toolbar->set_preview_path(layer, QStringLiteral("M 0.0 0.0 L 268.0 108.0 "));
  open();
  // Emptied after opening, so this tests that an existing path goes away while the other five
  // remain.
  toolbar->set_preview_path(3, QString());
  frame();
  for (int layer = 1; layer <= 6; ++layer) {
    const std::string name = "preview_path_" + std::to_string(layer);
    EXPECT_EQ(instance(name.c_str()) != nullptr, layer != 3) << name;
  }
}

TEST_F(AnnotateCardTest, the_card_lines_up_with_the_button_and_stays_inside_the_window) {
  toolbar->set_open_button_x(200);
  open();
  frame_at(400, 700);
  // With the button at 200 the card would start at 212 and, being 300 wide, end at 512. In a
  // window of 400 it is pushed left to 96, which keeps 4 free at the right edge.
  EXPECT_DOUBLE_EQ(instance("annotate_card")->x(), 400 - 304);
  frame_at(800, 700);
  // At 800 there is room, so the card starts 12 to the right of the button's x.
  EXPECT_DOUBLE_EQ(instance("annotate_card")->x(), 212);
  toolbar->open_annotate_menu();
  frame_at(800, 700);
  // Opening through open_annotate_menu() no longer counts the 200 set above, which leaves just the
  // 12.
  EXPECT_DOUBLE_EQ(instance("annotate_card")->x(), 12);
  EXPECT_DOUBLE_EQ(instance("annotate_card")->width(), 300);
}

TEST_F(AnnotateCardTest, labels_are_centred_and_kept_inside_the_area_width) {
  // The area is 268 wide, so these centres try the left edge, a place near the right edge and the
  // right edge itself; the third is also close to the top.
  toolbar->set_preview_labels({{QStringLiteral("+12%"), 0, 50, false},
                               {QStringLiteral("+12%"), 260, 50, true},
                               {QStringLiteral("+12%"), 268, 3, false}});
  open();
  const auto pills = parts("preview_label");
  ASSERT_EQ(pills.size(), 3);
  const double text = face_width(QStringLiteral("+12%"), 11, 600);
  EXPECT_DOUBLE_EQ(pills[0]->x(), 0);
  // A plain label is 2 wider than its text; one placed on its point is 10 wider and 2 higher.
  EXPECT_DOUBLE_EQ(pills[0]->width(), text + 2);
  EXPECT_DOUBLE_EQ(pills[1]->width(), text + 10);
  // The centred place is used unless it would run past 268; then the label ends exactly at the
  // edge.
  EXPECT_DOUBLE_EQ(pills[1]->x(), std::min(260 - (text + 10) / 2, 268 - (text + 10)));
  EXPECT_DOUBLE_EQ(pills[2]->x(), 268 - (text + 2));
  EXPECT_DOUBLE_EQ(pills[2]->y(), 0);
  EXPECT_DOUBLE_EQ(pills[1]->height(), pills[0]->height() + 2);
}

TEST_F(AnnotateCardTest, ticks_mark_the_picked_zones_at_the_bottom_or_the_left) {
  toolbar->set_preview_bars({{QStringLiteral("a"), 0, 0, 67, 108, false},
                             {QStringLiteral("b"), 67, 0, 67, 108, true},
                             {QStringLiteral("c"), 134, 0, 67, 108, false},
                             {QStringLiteral("d"), 201, 0, 67, 108, true}});
  open();
  auto marks = parts("preview_mark");
  ASSERT_EQ(marks.size(), 4);
  EXPECT_EQ(parts("preview_zone").size(), 4);
  // Each zone has a mark whether picked or not; clipping is what tells them apart, on for the
  // unpicked and off for the picked.
  EXPECT_TRUE(marks[0]->clip());
  EXPECT_FALSE(marks[1]->clip());
  // The tick of 14 is centred in the zone: 67 + (67 − 14) ÷ 2 = 93.5. It is 2 thick and lies at
  // the bottom of the 108 high area, hence 106.
  EXPECT_EQ(marks[1]->position(), QPointF(93.5, 106));
  EXPECT_EQ(marks[3]->position(), QPointF(227.5, 106));
  EXPECT_DOUBLE_EQ(part("preview_tick", marks[1])->width(), 14);

  toolbar->set_preview_bars_horizontal(true);
  toolbar->set_preview_bars({{QStringLiteral("a"), 0, 0, 268, 36, true},
                             {QStringLiteral("b"), 0, 36, 268, 36, false},
                             {QStringLiteral("c"), 0, 72, 268, 36, false}});
  frame();
  // Looked up again because the zones were replaced, three instead of four.
  marks = parts("preview_mark");
  ASSERT_EQ(marks.size(), 3);
  EXPECT_FALSE(marks[0]->clip());
  // For bars the tick is turned: it stands at the left edge, centred in the zone's height at (36 −
  // 14) ÷ 2 = 11.
  EXPECT_EQ(marks[0]->position(), QPointF(0, 11));
  EXPECT_DOUBLE_EQ(part("preview_tick", marks[0])->width(), 2);
  EXPECT_DOUBLE_EQ(part("preview_tick", marks[0])->height(), 14);
  EXPECT_TRUE(marks[1]->clip());
}

TEST_F(AnnotateCardTest, a_run_of_toggles_after_plain_rows_shows_one_separator) {
  toolbar->set_annotate_choices({choice("Average line", true), choice("CAGR"), choice("Difference"),
                                 choice("Totals", true), choice("Series connectors", true)});
  open();
  const auto rows = parts("annotate_choice_row");
  ASSERT_EQ(rows.size(), 5);
  // The separator adds 9 to the row it precedes. Row 0 is a toggle with nothing before it and row
  // 4 follows another toggle, so only row 3, the first toggle after a plain row, gets one.
  const std::vector<double> heights{30, 30, 30, 39, 30};
  for (int r = 0; r < 5; ++r)
    EXPECT_DOUBLE_EQ(rows[r]->height(), heights[r]) << r;
  EXPECT_EQ(parts("rule").size(), 1);
}

TEST_F(AnnotateCardTest, a_disabled_choice_is_dimmed_reports_hover_and_ignores_presses) {
  pane_ui::ToolbarMenuEntry disabled = choice("CAGR");
  disabled.enabled = false;
  disabled.reason = QStringLiteral("It's on the chart");
  toolbar->set_annotate_choices({disabled, choice("Difference")});
  std::vector<int> hovered;
  std::vector<int> clicked;
  toolbar->handlers().annotate_choice_hovered = [&](int row) { hovered.push_back(row); };
  toolbar->handlers().annotate_choice_clicked = [&](int row) { clicked.push_back(row); };
  open();
  const auto buttons = parts("choice_button");
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_DOUBLE_EQ(part("layer", buttons[0])->opacity(), 0.4);
  click(rect(buttons[0]).center());
  click(rect(buttons[1]).center());
  // The press on the disabled row 0 is not reported; the one on row 1 is.
  EXPECT_EQ(clicked, (std::vector<int>{1}));
  // Moving from the first button to the second reports −1 for leaving before the new row; the
  // disabled row reports its hover as well, which is how its reason can be shown.
  EXPECT_EQ(hovered, (std::vector<int>{0, -1, 1}));
}

// ---- pictures (CORVELLA_UPDATE_SNAPSHOTS=1 writes them anew, only after a person looked) ----

class AnnotateCardSnapshotTest : public ToolbarModelFixture {
 protected:
  void open_card(std::shared_ptr<const pane_ui::ToolbarChart> chart) {
    // The order matters: the chart goes into the model first, the menu is opened next, and the
    // annotation state is applied to the open toolbar. The frame comes last, so pictures and
    // lookups see the result.
    pane_ui::refresh_toolbar_model(*model, std::move(chart));
    pane_ui::set_button_groups(*model);
    toolbar->open_annotate_menu();
    pane_ui::annotate_menu_model(model->annotation, *toolbar);
    frame();
  }
  void expect_picture(const char* name) {
    // The name serves both the stored picture and the output, so two tests must not share one.
    const QString file = QString::fromLatin1(name);
    pane_snapshot::expect_matches(
        picture(1.0), QStringLiteral(PANE_CHART_TOOLBAR_SNAPSHOT_DIR "/") + file + ".png",
        QStringLiteral(PANE_CHART_TOOLBAR_SNAPSHOT_OUT_DIR), file);
  }
};

TEST_F(AnnotateCardSnapshotTest, a_column_chart_with_a_growth_rate_hovered_over_a_picked_span) {
  open_card(annotated_chart(column_data(3, 6), {Annotation{Annotation::Average{0}},
                                                Annotation{Annotation::Difference{
                                                    0, 5, chart::DifferenceMode::absolute, 0}}}));
  pane_ui::ToolbarWindowHandlers& on = toolbar->handlers();
  // The handlers are called directly, without pointer events. The two clicks pick the span 1 to 4,
  // and hovering choice 0 then previews a growth rate, which isn't among the stored annotations.
  on.preview_bar_clicked(1);
  on.preview_bar_clicked(4);
  on.annotate_choice_hovered(0);
  expect_picture("annotate-growth-rate");
}

TEST_F(AnnotateCardSnapshotTest, a_bar_chart_marks_its_picked_span_at_the_left) {
  open_card(annotated_chart(kind_data(chart::ChartKind::bar_clustered, 2, 4)));
  pane_ui::ToolbarWindowHandlers& on = toolbar->handlers();
  // Picks bars 1 and 2 of four, so one unpicked bar is left on either side.
  on.preview_bar_clicked(1);
  on.preview_bar_clicked(2);
  expect_picture("annotate-bars");
}
TEST_F(AnnotateCardSnapshotTest, two_zone_clicks_and_a_choice_send_the_annotation_over_that_span) {
  open_card(annotated_chart(column_data(3, 6)));
  const auto zones = parts("preview_zone");
  ASSERT_EQ(zones.size(), 6);
  // The later category is clicked first on purpose: the span must come out in order, as 1 to 3,
  // whichever end was picked first.
  click(rect(zones[3]).center());
  click(rect(zones[1]).center());
  EXPECT_EQ(toolbar->text("annotate_title"), QStringLiteral("2021 to 2023"));
  EXPECT_TRUE(toolbar->preview_bars()[1].picked);
  EXPECT_TRUE(toolbar->preview_bars()[3].picked);
  // Counted just before the press, so that exactly one action can be put down to it.
  const std::size_t before = sink.sent().size();
  click(rect(parts("choice_button")[0]).center());
  ASSERT_EQ(sink.sent().size(), before + 1);
  // The action carries the picked span, 1 to 3, and series 0, not the whole chart's 0 to 5.
  EXPECT_EQ(sink.sent().back(),
            (pane_ui::ToolbarAction{chart::MenuAction{chart::MenuAction::Edit{chart::ChartCommand{
                chart::ChartCommand::Annotate{Annotation{Annotation::Cagr{1, 3, 0}}}}}}}));
  // Resting on the choice previews it: its strokes are the highlighted ones.
  EXPECT_FALSE(toolbar->text("preview_path_5").isEmpty());
}

}  // namespace
}  // namespace toolbar_tests
