// The overlay's input on a laid-out column chart (a plot 400 by 200 points at (100, 50), shown
// at 1.5 pixels per point with its origin 10 px left of and above the slide's): keys on the
// selection, hit tests, grip and chart drags, clicks that select, and typing into the editor.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "chart/facts.h"
#include "chart/overlay_input.h"
#include "chart/overlay_view.h"

namespace chart {
namespace {

// What the overlay raised, in order, and how often it asked to be redrawn.
struct InputRun {
  // Tests read this in two ways: front() and back() check the order of events, while commands()
  // and count() filter it. An event raised twice or out of turn therefore shows up.
  std::vector<OverlayEvent> events;
  int redraws = 0;
  // The overlay's clock callback returns this value, so a test sets the time between two inputs by
  // adding to it and never has to wait. The start of 100 matters only to tests that compare a
  // recorded time.
  double now = 100;

  // Flattens the three event kinds that carry a menu action into the edit commands inside them, in
  // the order raised. Events of other kinds and actions that are not edits are skipped, so an
  // empty result does not mean that nothing was raised. A test that cares which kind carried the
  // command has to use count() as well.
  std::vector<ChartCommand> commands() const {
    std::vector<ChartCommand> out;
    for (const OverlayEvent& e : events) {
      // An event holds one alternative, so at most one of the three lookups sets the pointer. It
      // stays null for selections, moves, focus changes and the like.
      const MenuAction* action = nullptr;
      if (const auto* a = std::get_if<OverlayEvent::Action>(&e.event)) action = &a->action;
      if (const auto* a = std::get_if<OverlayEvent::ModelAction>(&e.event)) action = &a->action;
      if (const auto* a = std::get_if<OverlayEvent::FlaggedAction>(&e.event)) action = &a->action;
      if (action)
        if (const auto* edit = std::get_if<MenuAction::Edit>(&action->action))
          out.push_back(edit->command);
    }
    return out;
  }
  template <typename Kind>
  std::size_t count() const {
    // Kind must be one of the alternatives of the event's variant, otherwise holds_alternative
    // does not compile.
    std::size_t n = 0;
    for (const OverlayEvent& e : events)
      n += std::holds_alternative<Kind>(e.event) ? 1 : 0;
    return n;
  }
};

// Values are 10 + 7 * series + 3 * category, so neighbours differ and the tests can tell them
// apart: series 1 in category 2 has 10 + 7 + 6 = 23. With the default two series and four
// categories the largest is 26, well below the axis maximum of 50 that input_overlay sets.
ChartData input_data(std::size_t series, std::size_t categories) {
  ChartData data;
  data.kind = ChartKind::clustered;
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

// Builds the handle model from the same data and style a chart would have, then derives the
// hit-test geometry from it and connects the callbacks to the run. The callbacks hold the run by
// reference, so the run has to be declared before the overlay and outlive it.
OverlayModel input_overlay(InputRun& run, Style style = {}, std::size_t series = 2,
                           std::size_t categories = 4) {
  const ChartData data = input_data(series, categories);
  // Copied before the style is moved into chart_facts below, because afterwards its lists can no
  // longer be relied on. The copies are written into the finished model, so that a test finds
  // exactly the annotations and formats it asked for.
  const std::vector<Annotation> annotations = style.annotations;
  const Formats formats = style.formats;
  Tag tag = chart_facts(data, std::move(style));
  // The numbers the tests compute with come from here. Each of four categories is 400 / 4 = 100
  // points wide, and the value axis takes 200 / 50 = 4 points per unit, counted up from y = 250.
  // The value 20 therefore lies at 250 - 80 = 170.
  PlotFrame frame;
  frame.left = 100;
  frame.top = 50;
  frame.width = 400;
  frame.height = 200;
  frame.value_max = 50;
  frame.category_count = categories;
  // The last argument is the size of one pixel in points, the inverse of the 1.5 scale given to
  // the view below. The two have to change together, or pixel distances in the layout and in the
  // view would disagree.
  std::optional<HandleModel> model = build_handle_model(
      build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr), frame, 1 / 1.5);
  EXPECT_TRUE(model.has_value());
  model->chart.style.annotations = annotations;
  model->chart.style.formats = formats;
  model->shape_box = TextBox{60, 20, 540, 290};
  // Runs after the annotations, formats and shape box are in place, so the grips are gathered from
  // the completed model and not from a half-filled one.
  collect_grips(*model);
  OverlayModel overlay;
  overlay.view = {-10, -10, 1.5, 1.5};
  // Has to come before the layout is moved into the overlay further down, since it still reads the
  // local model.
  overlay.geometry = overlay_chart_of(*model, TextBox{50, 10, 550, 300});
  overlay.chart_frame = TextBox{50, 10, 550, 300};
  overlay.layout = std::move(model);
  overlay.events = [&run](const OverlayEvent& e) { run.events.push_back(e); };
  overlay.sync_ui = [&run] { ++run.redraws; };
  overlay.clock = [&run] { return run.now; };
  return overlay;
}

// Tests state positions in slide points and convert them here, because the pointer functions take
// pixels. Offsets that are meant in pixels, such as the 12 px of a frame grip, are added after the
// conversion.
PixelPoint pixel_of(const OverlayModel& overlay, double x, double y) {
  return overlay.view.map(x, y);
}

// Returns the first grip of the kind, or null if there is none. The pointer refers into the
// model's own list, so the tests copy the grip before they send input that may change the layout.
const Grip* grip_of_kind(const HandleModel& model, std::uint8_t kind) {
  for (const Grip& g : model.grips)
    if (g.kind == kind) return &g;
  return nullptr;
}

HitTarget series_target(std::uint64_t s) {
  return {HitTarget::Series{s}};
}
HitTarget point_target(std::uint64_t s, std::uint64_t k) {
  return {HitTarget::Point{s, k}};
}
HitTarget label_target(std::uint64_t s, std::uint64_t k) {
  return {HitTarget::Label{s, k}};
}
HitTarget annotation_target(std::uint64_t i) {
  return {HitTarget::Annotation{i}};
}

// Labels for every point of two series in four categories, where the chart would put them.
void add_point_labels(OverlayModel& overlay) {
  // A label is given as series, category, left, top, width and height. Series 1 in category 2 gets
  // its left edge at 110 + 200 + 40 = 350, so labels of the two series stand 40 points apart and
  // do not overlap.
  for (std::uint64_t s = 0; s < 2; ++s)
    for (std::uint64_t k = 0; k < 4; ++k)
      overlay.geometry->labels.push_back({s, k, 110.0 + k * 100 + s * 40, 30.0, 20.0, 10.0});
}

// ---- keys ----

TEST(OverlayKeys, tab_shift_tab_ctrl_a_and_escape_move_the_selection) {
  struct Case {
    const char* name;
    std::vector<HitTarget> selection;
    std::uint32_t key;
    std::vector<HitTarget> expected;
  };
  // Listed series by series, as the selection is expected to be. The checks compare whole vectors,
  // so the order counts and not just the set of targets.
  const std::vector<HitTarget> all_labels = {
      label_target(0, 0), label_target(0, 1), label_target(0, 2), label_target(0, 3),
      label_target(1, 0), label_target(1, 1), label_target(1, 2), label_target(1, 3)};
  // The widest step of Ctrl+A: the labels first, then the category axis and the legend. The value
  // axis is not part of it on this chart.
  std::vector<HitTarget> everything = all_labels;
  everything.push_back({HitTarget::Axis{AxisKind::category}});
  everything.push_back({HitTarget::Legend{}});  // two series show a legend
  // The Ctrl+A cases form a ladder in which the result of one is the start of the next: one label,
  // its series' labels, all labels, everything. Points have a ladder of their own that leads to
  // their series. Tab counts from the last selected target, so with points (0, 3) and (1, 0)
  // selected it goes on to (1, 1).
  const Case cases[] = {
      {"tab wraps to the first series", {series_target(1)}, overlay_key::tab, {series_target(0)}},
      {"shift tab wraps to the last",
       {series_target(0)},
       overlay_key::shift_tab,
       {series_target(1)}},
      {"tab steps from the last selected",
       {point_target(0, 3), point_target(1, 0)},
       overlay_key::tab,
       {point_target(1, 1)}},
      {"ctrl a: one label gives its series' labels",
       {label_target(1, 2)},
       overlay_key::select_all,
       {label_target(1, 0), label_target(1, 1), label_target(1, 2), label_target(1, 3)}},
      {"ctrl a: a series' labels give all labels",
       {label_target(1, 0), label_target(1, 1), label_target(1, 2), label_target(1, 3)},
       overlay_key::select_all,
       all_labels},
      {"ctrl a: all labels give everything", all_labels, overlay_key::select_all, everything},
      {"ctrl a: points of two series give all series",
       {point_target(0, 1), point_target(1, 2)},
       overlay_key::select_all,
       {series_target(0), series_target(1)}},
      {"ctrl a: points of one series give that series",
       {point_target(1, 1), point_target(1, 3)},
       overlay_key::select_all,
       {series_target(1)}},
      {"escape: a point steps back to its series",
       {point_target(1, 2)},
       overlay_key::escape,
       {series_target(1)}},
      {"escape: a series steps back to the chart", {series_target(1)}, overlay_key::escape, {}},
      {"escape: several keep the first",
       {series_target(1), series_target(0)},
       overlay_key::escape,
       {series_target(1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run and overlay for each case, so that the count of selection events below starts at
    // zero.
    InputRun run;
    OverlayModel overlay = input_overlay(run);
    add_point_labels(overlay);
    overlay.selection = c.selection;
    EXPECT_TRUE(overlay_key_command(overlay, c.key));
    EXPECT_EQ(overlay.selection, c.expected);
    // One key press must announce the new selection once, with the same targets as the overlay
    // holds. The ASSERT protects the access to back() below when nothing was raised.
    ASSERT_EQ(run.count<OverlayEvent::Selection>(), 1u);
    EXPECT_EQ(std::get<OverlayEvent::Selection>(run.events.back().event).targets, c.expected);
  }
}

TEST(OverlayKeys, keys_do_nothing_without_a_selection_or_handles) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  // The result tells the caller whether the key was used. Here the chart is laid out but nothing
  // is selected.
  EXPECT_FALSE(overlay_key_command(overlay, overlay_key::tab));
  overlay.selection = {series_target(0)};
  // Now the other half is missing: a selection exists, but without a layout there is nothing to
  // step through.
  overlay.layout.reset();
  EXPECT_FALSE(overlay_key_command(overlay, overlay_key::tab));
  EXPECT_TRUE(run.events.empty());
}

TEST(OverlayKeys, delete_removes_annotations_highest_first_then_the_break_and_gaps) {
  Style style;
  style.annotations = {Annotation{Annotation::Totals{}}, Annotation{Annotation::Value{20, 0}},
                       Annotation{Annotation::Gap{1}}, Annotation{Annotation::Value{30, 1}}};
  InputRun run;
  OverlayModel overlay = input_overlay(run, style);
  // The order is deliberately mixed and annotation 1 appears twice, to show that the commands
  // follow neither the selection's order nor its duplicates.
  overlay.selection = {annotation_target(1), {HitTarget::Gap{2}},  annotation_target(3),
                       {HitTarget::Break{}}, annotation_target(1), {HitTarget::Gap{0}}};
  EXPECT_TRUE(overlay_key_command(overlay, overlay_key::remove));
  // Annotations are addressed by index, and each removal shifts the ones behind it. Were 1 removed
  // first, the former 3 would become 2 and the next command would miss it, so 3 goes first and the
  // repeated 1 is sent once. The gaps name a category and are only switched off, so they can keep
  // the order of the selection, 2 before 0.
  EXPECT_EQ(run.commands(), (std::vector<ChartCommand>{
                                {ChartCommand::RemoveAnnotation{3}},
                                {ChartCommand::RemoveAnnotation{1}},
                                {ChartCommand::Break{std::nullopt}},
                                {ChartCommand::CategoryBreak{2, false}},
                                {ChartCommand::CategoryBreak{0, false}},
                            }));
  EXPECT_EQ(run.count<OverlayEvent::ModelAction>(), 5u);
  EXPECT_TRUE(overlay.selection.empty());

  // A label cannot be deleted: the key goes on to the program.
  InputRun label_run;
  OverlayModel labelled = input_overlay(label_run);
  labelled.selection = {label_target(0, 1)};
  EXPECT_FALSE(overlay_key_command(labelled, overlay_key::remove));
  EXPECT_TRUE(label_run.events.empty());
  EXPECT_EQ(labelled.selection, (std::vector<HitTarget>{label_target(0, 1)}));
}

// The value each nudge asked for and whether it continued the undo entry before.
std::vector<std::pair<double, bool>> nudges_of(const InputRun& run) {
  // Expects each flagged action to be an edit that replaces a value line. With anything else
  // std::get throws and the test fails, so an unexpected command cannot slip through unnoticed.
  std::vector<std::pair<double, bool>> out;
  for (const OverlayEvent& e : run.events)
    if (const auto* f = std::get_if<OverlayEvent::FlaggedAction>(&e.event)) {
      const auto& command = std::get<MenuAction::Edit>(f->action.action).command;
      const auto& replace = std::get<ChartCommand::Replace>(command.command);
      out.emplace_back(std::get<Annotation::Value>(replace.annotation.kind).value, f->flag);
    }
  return out;
}

TEST(OverlayKeys, arrows_nudge_a_value_line_in_one_undo_entry_while_quick) {
  Style style;
  // The value line stands at index 1 on purpose: the replace command must carry that index, and a
  // wrong one would hit the totals at 0.
  style.annotations = {Annotation{Annotation::Totals{}}, Annotation{Annotation::Value{20, 1}}};
  InputRun run;
  OverlayModel overlay = input_overlay(run, style);
  if (overlay.layout->segments.empty())  // the line as the layout draws it
    overlay.layout->segments.push_back({100, 170, 500, 170, 1});
  overlay.selection = {annotation_target(1)};
  // The presses come at 100, 100.3 and 100.6, and the clock is at 100.9 when the loop ends. The
  // first has no entry to continue, so its flag is false.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(overlay_key_command(overlay, overlay_key::up));
    run.now += 0.3;
  }
  // The chart was not rebuilt yet: each press continues from the value asked for before.
  EXPECT_EQ(nudges_of(run),
            (std::vector<std::pair<double, bool>>{{21, false}, {22, true}, {23, true}}));
  // Two seconds later the chart's own value is the base again, in a new undo entry.
  run.now += 2;
  EXPECT_TRUE(overlay_key_command(overlay, overlay_key::down));
  EXPECT_EQ(nudges_of(run).back(), (std::pair<double, bool>{19, false}));
  const std::vector<ChartCommand> sent = run.commands();
  const auto& replace = std::get<ChartCommand::Replace>(sent.back().command);
  EXPECT_EQ(replace.index, 1u);
  EXPECT_EQ(std::get<Annotation::Value>(replace.annotation.kind).series, 1u);

  // A rebuilt chart ends the undo entry even when quick.
  overlay.chart_version += 1;
  run.now += 0.1;
  EXPECT_TRUE(overlay_key_command(overlay, overlay_key::down));
  EXPECT_EQ(nudges_of(run).back(), (std::pair<double, bool>{18, false}));

  // Not a value line: the key goes on.
  overlay.selection = {annotation_target(0)};
  EXPECT_FALSE(overlay_key_command(overlay, overlay_key::up));
}

TEST(OverlayKeys, the_nudge_step_is_one_unit_of_the_last_shown_decimal) {
  struct Case {
    Magnitude magnitude;
    std::uint8_t decimals;
    double step;
  };
  // The step is the magnitude divided by ten for each decimal: millions with one decimal give
  // 1000000 / 10 = 100000, and whole percents give 0.01. The thousands case shows a limit, since
  // 1000 / 10^5 would be 0.01 but the step stays at 1.
  const Case cases[] = {{Magnitude::millions, 1, 100000},
                        {Magnitude::percent, 0, 0.01},
                        {Magnitude::one, 2, 0.01},
                        {Magnitude::thousands, 5, 1},
                        {Magnitude::billions, 0, 1e9}};
  for (const Case& c : cases) {
    Style style;
    style.magnitude = c.magnitude;
    style.decimals = c.decimals;
    EXPECT_DOUBLE_EQ(nudge_step(style), c.step);
  }
}

TEST(OverlayKeys, ctrl_shift_angle_brackets_step_the_text_size_along_the_ladder) {
  struct Case {
    const char* name;
    float size;
    bool grow;
    std::optional<float> expected;
  };
  // A size between two rungs moves to the next rung in the direction asked for and is not rounded
  // first: 10.6 shrinks to 10.5, and 13 grows to 14. At either end of the ladder there is no
  // further rung, so no size is expected.
  const Case cases[] = {
      {"11 grows to 12", 11, true, 12},
      {"48 grows no more", 48, true, std::nullopt},
      {"10.6 shrinks to 10.5", 10.6f, false, 10.5f},
      {"7 shrinks no more", 7, false, std::nullopt},
      {"13 grows to 14", 13, true, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Style style;
    Format format;
    format.font = Font{};
    format.font->size = c.size;
    // The size belongs to the labels of series 1, while the selection below is a point of that
    // series. The case thus also checks that a point's text is found under its series' labels.
    style.formats = {{Element{Element::Labels{1}}, format}};
    InputRun run;
    OverlayModel overlay = input_overlay(run, style);
    overlay.selection = {point_target(1, 2)};
    // At the end of the ladder the function returns false and raises nothing, so no command
    // without effect reaches the undo list.
    EXPECT_EQ(overlay_step_text_size(overlay, c.grow), c.expected.has_value());
    if (!c.expected) {
      EXPECT_TRUE(run.events.empty());
      continue;
    }
    // The command's format has only the font size filled in by this test, and the comparison
    // covers the whole format. A command that also carried other settings would not be equal.
    Format sized;
    sized.font = Font{};
    sized.font->size = *c.expected;
    EXPECT_EQ(
        run.commands(),
        (std::vector<ChartCommand>{{ChartCommand::Format{Element{Element::Labels{1}}, sized}}}));
  }
}

TEST(OverlayKeys, several_elements_step_together_and_unsized_ones_from_the_chart_size) {
  Style style;
  Format chart_wide;
  chart_wide.font = Font{};
  chart_wide.font->size = 10;
  style.formats = {{Element{Element::Chart{}}, chart_wide}};
  InputRun run;
  OverlayModel overlay = input_overlay(run, style);
  // Series 0 and its label (0, 1) both lead to the labels of series 0, which must be stepped once
  // and not twice. The value axis is a second element, so two formats are expected for three
  // targets.
  overlay.selection = {series_target(0), label_target(0, 1), {HitTarget::Axis{AxisKind::value}}};
  EXPECT_TRUE(overlay_step_text_size(overlay, true));
  Format sized;
  sized.font = Font{};
  // Neither element has a size of its own, so both start from the chart's 10 and go up one rung to
  // 10.5. The two formats travel inside one Each command, not as two separate commands.
  sized.font->size = 10.5f;
  EXPECT_EQ(run.commands(),
            (std::vector<ChartCommand>{{ChartCommand::Each{{
                {ChartCommand::Format{Element{Element::Labels{0}}, sized}},
                {ChartCommand::Format{Element{Element::Axis{AxisKind::value}}, sized}},
            }}}}));
}

// ---- hit tests ----

TEST(OverlayHits, elements_under_slide_points) {
  struct Case {
    const char* name;
    double x;
    double y;
    std::optional<HitTarget> expected;
  };
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  OverlayChart& chart = *overlay.geometry;
  // The parts are placed by hand so that each sits clear of the others. The annotation's line at y
  // = 100 corresponds to the value 37.5 and runs above the bars, whose largest value of 26 ends at
  // y = 146.
  chart.labels = {{1, 2, 300, 20, 30, 12}};
  chart.legend_entries = {TextBox{400, 15, 440, 25}};
  chart.annotation_boxes = {{3, TextBox{150, 20, 190, 30}}};
  chart.annotation_lines = {{3, {{100, 100}, {500, 100}}}};
  chart.value_axis = true;
  chart.value_label_boxes = {TextBox{50, 50, 100, 250}};
  // The bar's place is asked from the same geometry the hit test uses, so the case keeps working
  // if bar widths or gaps change.
  const auto bar = bar_rect(chart.outline, 1, 2);
  ASSERT_TRUE(bar);
  // The tolerance passed below is 2 points: 101.5 is 1.5 away from the annotation's line at 100,
  // and 250.5 is half a point from the axis at 250. Box edges count as inside, as for the label,
  // which ends at 20 + 12 = 32. Below the plot the category follows from x: (250 - 100) / 100 =
  // 1.5 gives index 1, and 499 gives index 3.
  const Case cases[] = {
      {"a label box, on its edge", 300, 32, label_target(1, 2)},
      {"a legend entry", 420, 20, HitTarget{HitTarget::Legend{}}},
      {"an annotation's text", 160, 25, annotation_target(3)},
      {"near an annotation's line", 250, 101.5, annotation_target(3)},
      {"a bar", (bar->x0 + bar->x1) / 2, bar->y1 - 1, point_target(1, 2)},
      {"the category axis line", 120, 250.5, HitTarget{HitTarget::Axis{AxisKind::category}}},
      {"the plot beside the bars", 101, 60, HitTarget{HitTarget::Plot{}}},
      {"the category labels, second category", 250, 270, HitTarget{HitTarget::Category{1}}},
      {"the category labels, last category", 499, 280, HitTarget{HitTarget::Category{3}}},
      {"the value labels", 70, 150, HitTarget{HitTarget::Axis{AxisKind::value}}},
      {"the chart's empty corner", 520, 290, HitTarget{HitTarget::Chart{}}},
      {"outside the chart", 600, 400, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hit_test(chart, c.x, c.y, 2), c.expected);
  }
}

TEST(OverlayHits, plot_points_map_to_category_and_value) {
  InputRun run;
  const OverlayModel overlay = input_overlay(run);
  const PlotFrame& f = overlay.layout->frame;
  // Four categories across 400 points: the second category's middle is at 250.
  const auto [category, value] = axis_position(f, 250, 150);
  // Categories are centred on whole numbers that start at 1, so the position is (250 - 100) / 100
  // + 0.5 = 2. The value counts up from the bottom: (250 - 150) / 200 * 50 = 25.
  EXPECT_DOUBLE_EQ(category, 2);
  EXPECT_DOUBLE_EQ(value, 25);
  EXPECT_DOUBLE_EQ(axis_position(f, 100, 250).second, 0);
  // The plot's left edge is half a category before the first centre, hence 0.5 and not 0 or 1.
  EXPECT_DOUBLE_EQ(axis_position(f, 100, 250).first, 0.5);
}

TEST(OverlayHits, frame_grips_stand_12_px_outside_with_a_square_zone) {
  InputRun run;
  const OverlayModel overlay = input_overlay(run);
  const PixelPoint top_left = pixel_of(overlay, 50, 10);
  const PixelPoint bottom_right = pixel_of(overlay, 550, 300);
  struct Case {
    const char* name;
    PixelPoint at;
    // One flag per edge that the grip moves, in the order left, top, right, bottom. A corner sets
    // two flags, the middle of a side one, and a miss gives no array at all.
    std::optional<std::array<std::uint8_t, 4>> edges;
  };
  // The second case is 8.45 px off in both directions, almost 12 px along the diagonal, and still
  // hits. A round zone that ends before 8.5 px, as the third case requires, would refuse it.
  const Case cases[] = {
      {"top left", {top_left.x - 12, top_left.y - 12}, std::array<std::uint8_t, 4>{1, 1, 0, 0}},
      {"8.45 px off both lines",
       {top_left.x - 12 + 8.45f, top_left.y - 12 - 8.45f},
       std::array<std::uint8_t, 4>{1, 1, 0, 0}},
      {"8.5 px off", {top_left.x - 12 + 8.5f, top_left.y - 12}, std::nullopt},
      {"bottom right",
       {bottom_right.x + 12, bottom_right.y + 12},
       std::array<std::uint8_t, 4>{0, 0, 1, 1}},
      {"right middle",
       {bottom_right.x + 12, (top_left.y + bottom_right.y) / 2},
       std::array<std::uint8_t, 4>{0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_handle_at(overlay, c.at), c.edges);
  }
}

TEST(OverlayHits, the_overlay_claims_grips_and_elements_and_lets_the_rest_through) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  const Grip gap = *grip_of_kind(*overlay.layout, grip::gap);
  EXPECT_EQ(handle_at_point(overlay, pixel_of(overlay, gap.x, gap.y)).kind, grip::gap);
  EXPECT_TRUE(overlay_claims_point(overlay, pixel_of(overlay, gap.x, gap.y), false));
  EXPECT_TRUE(overlay_claims_point(overlay, pixel_of(overlay, 300, 150), false));
  // x = 700 lies right of the chart frame, which ends at 550, so the press is left to whatever is
  // there.
  EXPECT_FALSE(overlay_claims_point(overlay, pixel_of(overlay, 700, 150), false));
  // With Shift and nothing selected only the frame grips count; a shape in front takes its
  // spot.
  const PixelPoint corner = pixel_of(overlay, 50, 10);
  EXPECT_FALSE(overlay_claims_point(overlay, pixel_of(overlay, 300, 150), true));
  EXPECT_FALSE(overlay_claims_point(overlay, pixel_of(overlay, gap.x, gap.y), true));
  EXPECT_TRUE(overlay_claims_point(overlay, {corner.x - 12, corner.y - 12}, true));
  overlay.selection = {series_target(0)};
  // The same grip with the same Shift key: one selected element is enough to make it count again.
  EXPECT_TRUE(overlay_claims_point(overlay, pixel_of(overlay, gap.x, gap.y), true));
  overlay.selection.clear();
  // The box covers (300, 150), the point that was claimed above without it.
  overlay.pass_through = {TextBox{280, 130, 320, 170}};
  EXPECT_FALSE(overlay_claims_point(overlay, pixel_of(overlay, 300, 150), false));
  // A press, drag or edit in progress keeps every press.
  overlay.edit = OverlayEdit{};
  // The shape in front and the Shift key are both still in effect, and either one alone refused
  // this point above. The open edit outranks them.
  EXPECT_TRUE(overlay_claims_point(overlay, pixel_of(overlay, 300, 150), true));
}

TEST(OverlayHits, date_step_captions) {
  struct Case {
    std::uint8_t unit;
    std::uint64_t count;
    const char* caption;
  };
  // The captions show the units as 0 for days, 1 for weeks, 2 for months and 3 for years. The
  // unknown unit 7 is treated as days. Three months have a wording of their own, while six are
  // simply counted.
  const Case cases[] = {{2, 3, "Each quarter"}, {1, 2, "Every 2 weeks"},  {7, 1, "Each day"},
                        {3, 1, "Each year"},    {2, 6, "Every 6 months"}, {0, 10, "Every 10 days"}};
  for (const Case& c : cases)
    EXPECT_EQ(date_step_caption(c.unit, c.count), c.caption);
}

// ---- pointer ----

TEST(OverlayPointer, a_gap_grip_pressed_moved_and_released_raises_one_gap_command) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  // A copy, so the grip's position stays usable after the drag has worked on the overlay.
  const Grip gap = *grip_of_kind(*overlay.layout, grip::gap);
  const PixelPoint press = pixel_of(overlay, gap.x, gap.y);
  EXPECT_TRUE(overlay_pointer_down(overlay, press, false));
  ASSERT_TRUE(overlay.pressed);
  EXPECT_EQ(overlay.pressed->grip.kind, grip::gap);
  EXPECT_FALSE(overlay.pressed->preview);  // pressed, not yet dragged
  // 3 px is still within the 4 px that count as a click, so no preview may appear yet. The move to
  // 30 px then passes the limit.
  overlay_track_pointer(overlay, {press.x + 3, press.y});
  EXPECT_FALSE(overlay.pressed->preview);
  overlay_track_pointer(overlay, {press.x + 30, press.y});
  ASSERT_TRUE(overlay.pressed->preview);
  EXPECT_FALSE(overlay.pressed->preview->caption.empty());
  overlay_pointer_up(overlay, {press.x + 30, press.y});
  EXPECT_FALSE(overlay.pressed);
  const std::vector<ChartCommand> commands = run.commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ChartCommand::Gap>(commands[0].command));
  // The drag's command comes as a plain Action. Since commands() merges three event kinds, the
  // kind has to be checked separately.
  EXPECT_EQ(run.count<OverlayEvent::Action>(), 1u);
  ASSERT_TRUE(overlay.drag_shown);  // the drag's picture stays until the chart is rebuilt
  EXPECT_EQ(overlay.drag_shown->command, commands[0]);
  EXPECT_TRUE(overlay.selection.empty());
}

TEST(OverlayPointer, a_release_within_4_px_is_a_click) {
  // No move is sent between press and release, so the distance at the release alone decides.
  // Exactly 4 px is still a click, and 4.01 px is already a drag.
  for (const float dx : {4.0f, 4.01f}) {
    InputRun run;
    OverlayModel overlay = input_overlay(run);
    const Grip gap = *grip_of_kind(*overlay.layout, grip::gap);
    const PixelPoint press = pixel_of(overlay, gap.x, gap.y);
    overlay_pointer_down(overlay, press, false);
    overlay_pointer_up(overlay, {press.x + dx, press.y});
    EXPECT_EQ(run.count<OverlayEvent::Action>(), dx > 4 ? 1u : 0u) << dx;
  }
}

TEST(OverlayPointer, a_mirrored_gap_drag_raises_mirror_events_and_selects_nothing) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  overlay.mirrored_drags = true;
  const Grip gap = *grip_of_kind(*overlay.layout, grip::gap);
  const PixelPoint press = pixel_of(overlay, gap.x, gap.y);
  overlay_pointer_down(overlay, press, false);
  overlay_track_pointer(overlay, {press.x + 10, press.y});
  overlay_track_pointer(overlay, {press.x + 20, press.y});
  overlay_pointer_up(overlay, {press.x + 20, press.y});
  std::vector<bool> finals;
  for (const OverlayEvent& e : run.events)
    if (const auto* m = std::get_if<OverlayEvent::Mirror>(&e.event)) finals.push_back(m->final);
  // Each move reports an intermediate state and the release reports the final one. The order
  // matters to a receiver that applies the change only on the final event.
  EXPECT_EQ(finals, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(run.count<OverlayEvent::Action>(), 0u);
  EXPECT_EQ(run.count<OverlayEvent::Selection>(), 0u);
}

TEST(OverlayPointer, the_chart_dragged_by_its_body_moves_once_by_the_distance) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  const PixelPoint press = pixel_of(overlay, 120, 60);  // the plot, beside the bars
  // False means that no grip or label was hit. The caller then offers the same press to
  // overlay_press_on_chart, which takes it for the body of the chart.
  EXPECT_FALSE(overlay_pointer_down(overlay, press, false));
  EXPECT_TRUE(overlay_press_on_chart(overlay, press, false));
  EXPECT_EQ(overlay.press, ChartPress::pressed);
  overlay_track_pointer(overlay, {press.x + 15, press.y + 30});
  EXPECT_EQ(overlay.press, ChartPress::dragging);
  // Raised once the drag begins, while the distance itself is sent only at the release.
  EXPECT_EQ(run.count<OverlayEvent::Reposition>(), 1u);
  overlay_pointer_up(overlay, {press.x + 15, press.y + 30});
  ASSERT_EQ(run.count<OverlayEvent::Move>(), 1u);
  const auto& move = std::get<OverlayEvent::Move>(run.events.back().event);
  // The event is in slide points: 15 px / 1.5 = 10 and 30 px / 1.5 = 20.
  EXPECT_DOUBLE_EQ(move.dx, 10);
  EXPECT_DOUBLE_EQ(move.dy, 20);
  EXPECT_EQ(overlay.press, ChartPress::none);
}

TEST(OverlayPointer, the_left_frame_grip_stops_10_points_before_the_right_edge) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  // The middle of the left side: (10 + 300) / 2 = 155. The grip itself stands 12 px further left.
  const PixelPoint grip = pixel_of(overlay, 50, 155);
  const PixelPoint press{grip.x - 12, grip.y};
  EXPECT_TRUE(overlay_pointer_down(overlay, press, false));
  ASSERT_TRUE(overlay.frame_drag);
  overlay_track_pointer(overlay, pixel_of(overlay, 900, 155));
  // The pointer is far past the right edge at 550, but the box keeps a width of 10, so its left
  // edge stops at 540 and the box never turns over.
  EXPECT_DOUBLE_EQ(overlay.frame_drag->box.left, 540);
  overlay_track_pointer(overlay, pixel_of(overlay, 100, 155));
  overlay_pointer_up(overlay, pixel_of(overlay, 100, 155));
  ASSERT_EQ(run.count<OverlayEvent::Resize>(), 1u);
  const auto& resize = std::get<OverlayEvent::Resize>(run.events.back().event);
  // The old box is the one from before the press and not the one from the drag's intermediate step
  // at 540.
  EXPECT_EQ(resize.old_box, (TextBox{50, 10, 550, 300}));
  EXPECT_DOUBLE_EQ(resize.new_box.left, 108);  // the edge follows its grip 12 px (8 pt) inside
  EXPECT_EQ(overlay.chart_frame, resize.new_box);
}

TEST(OverlayPointer, clicks_select_extend_and_keep_a_multiple_selection) {
  struct Case {
    const char* name;
    std::vector<HitTarget> before;
    HitTarget clicked;
    bool extend;
    std::vector<HitTarget> after;
  };
  // Points and series do not mix: a Shift click on a point drops a selected series and does not
  // join it. A plain press on one of several selected elements keeps them all, while a plain press
  // elsewhere replaces them. A default HitTarget stands for the chart itself.
  const Case cases[] = {
      {"shift click on a selected series removes it",
       {series_target(0), series_target(1)},
       series_target(0),
       true,
       {series_target(1)}},
      {"shift click on a point beside series keeps only points",
       {series_target(0)},
       point_target(1, 2),
       true,
       {point_target(1, 2)}},
      {"shift click adds a point",
       {point_target(0, 1)},
       point_target(1, 2),
       true,
       {point_target(0, 1), point_target(1, 2)}},
      {"a plain press on a selected element keeps the selection",
       {point_target(0, 1), point_target(1, 2)},
       point_target(1, 2),
       false,
       {point_target(0, 1), point_target(1, 2)}},
      {"a plain click selects one",
       {point_target(0, 1)},
       series_target(1),
       false,
       {series_target(1)}},
      {"a click on the chart clears", {point_target(0, 1)}, HitTarget{}, false, {}},
      {"a shift click on the chart keeps",
       {point_target(0, 1)},
       HitTarget{},
       true,
       {point_target(0, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputRun run;
    OverlayModel overlay = input_overlay(run);
    overlay.selection = c.before;
    overlay_select_element(overlay, c.clicked, c.extend);
    EXPECT_EQ(overlay.selection, c.after);
  }
}

TEST(OverlayPointer, a_click_on_a_label_selects_it_and_a_shift_click_adds_it) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  // These labels go into the layout, which the press reads, and not into the geometry that the hit
  // tests above fill. Each is 20 by 10 points, so the presses at (310, 35) and (410, 35) hit the
  // centres.
  overlay.layout->labels = {{"17", 1, 2, 300, 30, 20, 10}, {"24", 0, 3, 400, 30, 20, 10}};
  const PixelPoint first = pixel_of(overlay, 310, 35);
  EXPECT_TRUE(overlay_pointer_down(overlay, first, false));
  EXPECT_EQ(overlay.pressed->grip.kind, grip::label);
  overlay_pointer_up(overlay, first);
  EXPECT_EQ(overlay.selection, (std::vector<HitTarget>{label_target(1, 2)}));
  const PixelPoint second = pixel_of(overlay, 410, 35);
  overlay_pointer_down(overlay, second, true);
  overlay_pointer_up(overlay, second);
  // The added label comes last, which matters because Tab continues from the last selected target.
  EXPECT_EQ(overlay.selection, (std::vector<HitTarget>{label_target(1, 2), label_target(0, 3)}));
  EXPECT_EQ(run.count<OverlayEvent::Action>(), 0u);
}

TEST(OverlayPointer, select_at_skips_shapes_in_front_and_slot_charts) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  const auto bar = bar_rect(overlay.geometry->outline, 0, 1);
  ASSERT_TRUE(bar);
  const double x = (bar->x0 + bar->x1) / 2;
  const double y = bar->y1 - 2;
  // The same spot on the bar is tried three times. The last try selects the point, which proves
  // that the first two were stopped by slot mode and by the shape in front, and not by a miss.
  overlay.slot_mode = true;
  overlay_select_at(overlay, pixel_of(overlay, x, y));
  EXPECT_TRUE(overlay.selection.empty());
  overlay.slot_mode = false;
  overlay.pass_through = {TextBox{x - 1, y - 1, x + 1, y + 1}};
  overlay_select_at(overlay, pixel_of(overlay, x, y));
  EXPECT_TRUE(overlay.selection.empty());
  overlay.pass_through.clear();
  overlay_select_at(overlay, pixel_of(overlay, x, y));
  EXPECT_EQ(overlay.selection, (std::vector<HitTarget>{point_target(0, 1)}));
}

TEST(OverlayPointer, a_new_frame_rect_is_kept_unless_a_grip_is_dragged) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  overlay.hover = series_target(0);
  const int redraws = run.redraws;
  overlay_set_frame_rect(overlay, TextBox{50, 10, 550, 300});  // the same: nothing
  EXPECT_EQ(run.redraws, redraws);
  overlay_set_frame_rect(overlay, TextBox{60, 10, 550, 300});
  EXPECT_EQ(overlay.chart_frame, (TextBox{60, 10, 550, 300}));
  // The hovered element was found under the old frame, so it is dropped along with it.
  EXPECT_FALSE(overlay.hover);
  EXPECT_EQ(run.redraws, redraws + 1);
  // NaN does not equal itself, so even two identical calls count as changes: one redraw from the
  // real change above and two from these give three.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  overlay_set_frame_rect(overlay, TextBox{nan, 10, 550, 300});  // never equal
  overlay_set_frame_rect(overlay, TextBox{nan, 10, 550, 300});
  EXPECT_EQ(run.redraws, redraws + 3);
  // While a grip is held, a new frame must not pull the chart away from under the drag. Even the
  // removal of the frame is ignored, and the old one stays.
  overlay.pressed = PressedTarget{};
  overlay_set_frame_rect(overlay, std::nullopt);
  EXPECT_TRUE(overlay.chart_frame);
}

TEST(OverlayPointer, a_press_on_a_bar_selects_its_point) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  const auto bar = bar_rect(overlay.geometry->outline, 1, 2);
  ASSERT_TRUE(bar);
  const PixelPoint at = pixel_of(overlay, (bar->x0 + bar->x1) / 2, bar->y1 - 2);
  EXPECT_FALSE(overlay_pointer_down(overlay, at, false));
  EXPECT_TRUE(overlay_press_on_chart(overlay, at, false));
  // Checked before the release on purpose: the point is selected on the press already. A release
  // at the same place then must not move the chart.
  EXPECT_EQ(overlay.selection, (std::vector<HitTarget>{point_target(1, 2)}));
  overlay_pointer_up(overlay, at);
  EXPECT_EQ(run.count<OverlayEvent::Move>(), 0u);
}

TEST(OverlayPointer, hovering_names_the_element_and_a_repeat_move_does_nothing) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  const PixelPoint at = pixel_of(overlay, 101, 60);
  overlay_track_pointer(overlay, at);
  EXPECT_EQ(overlay.hover, (HitTarget{HitTarget::Plot{}}));
  ASSERT_TRUE(overlay.hover_start);
  EXPECT_DOUBLE_EQ(overlay.hover_start->time, 100);
  // Taken after the first move, so the check below counts only what the repeated moves cause,
  // which must be nothing.
  const int redraws = run.redraws;
  overlay_track_pointer(overlay, at);
  run.now += 1;
  overlay_track_pointer(overlay, {at.x + 1, at.y});  // within 3 px: the rest goes on
  EXPECT_EQ(run.redraws, redraws);
  // The clock has reached 101, but a shift of 1 px does not restart the rest. The time hovered
  // still counts from 100.
  EXPECT_DOUBLE_EQ(overlay.hover_start->time, 100);
}

// ---- typing ----

TEST(OverlayTyping, the_editor_takes_what_its_kind_allows) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    std::string text;
    bool all_selected;
    std::u32string typed;
    std::string expected;
  };
  // Texts are UTF-8 while keys arrive as whole code points. The accented letter takes two bytes,
  // and backspace has to remove both, or a broken sequence would remain. In the number case the
  // letter is refused but the 5 after it is still taken.
  const Case cases[] = {
      {"the first key replaces the whole text", edit_kind::wording, "Sales", true, U"Q", "Q"},
      {"a letter is refused in a number", edit_kind::line_value, "12", false, U"a5", "125"},
      {"a letter is taken in a text", edit_kind::wording, "", false, U"a\u00e9", "a\u00e9"},
      {"control characters never", edit_kind::wording, "", false, U"\u0085x", "x"},
      {"a 19th character is dropped in a number", edit_kind::line_value, "123456789012345678",
       false, U"9", "123456789012345678"},
      {"backspace removes a whole character", edit_kind::wording, "n\u00e9", false,
       std::u32string(1, key_backspace), "n"},
      {"backspace on the selected text empties it", edit_kind::wording, "Sales", true,
       std::u32string(1, key_backspace), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputRun run;
    OverlayModel overlay = input_overlay(run);
    overlay.edit = OverlayEdit{c.text, c.kind, 0, {4, 2}, c.all_selected, true};
    // Backspace and Escape pass through the same function as letters, as reserved key codes, so
    // one string can describe a whole input.
    for (const char32_t k : c.typed)
      overlay_type_char(overlay, k);
    ASSERT_TRUE(overlay.edit);
    EXPECT_EQ(overlay.edit->text, c.expected);
    // Holds for each case, including those in which the key was refused or dropped.
    EXPECT_FALSE(overlay.edit->invalid);
  }
}

TEST(OverlayTyping, a_label_retyped_in_place_is_committed_when_the_focus_leaves) {
  InputRun run;
  OverlayModel overlay = input_overlay(run);
  const TextAt title{TextAt::Label{4, 2}};
  // The wording shown now, filed under the same label {4, 2} that the edit names.
  overlay.wordings = {{title, "Sales"}};
  overlay.edit = OverlayEdit{"Sales", edit_kind::wording, 0, {4, 2}, true, false};
  // The whole text is selected at first, so the R replaces Sales and the other letters are
  // appended.
  for (const char32_t k : std::u32string(U"Revenue"))
    overlay_type_char(overlay, k);
  // The window input commits the open edit when the focus leaves it.
  commit_overlay_edit(overlay);
  EXPECT_FALSE(overlay.edit);
  EXPECT_EQ(run.commands(),
            (std::vector<ChartCommand>{{ChartCommand::TypeText{title, "Revenue", ""}}}));
  ASSERT_GE(run.events.size(), 2u);
  // The editor gives up the focus before the command goes out, so the focus event must be the
  // first of at least two.
  EXPECT_EQ(std::get<OverlayEvent::Focus>(run.events.front().event).focused, false);

  // Escape ends an edit without a command.
  InputRun escaped;
  OverlayModel other = input_overlay(escaped);
  other.edit = OverlayEdit{"Sales", edit_kind::wording, 0, {4, 2}, true, false};
  // The edit is changed before Escape, so that there is something to discard. An untouched edit
  // might stay silent for another reason.
  overlay_type_char(other, 'X');
  overlay_type_char(other, key_escape);
  EXPECT_FALSE(other.edit);
  EXPECT_TRUE(escaped.commands().empty());
}

}  // namespace
}  // namespace chart
