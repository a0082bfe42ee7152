// Committing typed overlay texts into chart commands.
#include <limits>

#include <gtest/gtest.h>

#include "chart/facts.h"
#include "chart/overlay_edit.h"
#include "chart/sheet.h"

namespace chart {
namespace {

// Drives commit_overlay_edit with typed texts and checks which chart command comes out, if any.
// overlay_with builds a small loaded chart whose callbacks write into an EditRun, typed fills the
// open edit, and the test commits it and reads the record. An accepted text clears the edit and
// reports focus, sync and action in that order; a refused one stays open, marked invalid, with a
// sync alone. The callbacks hold the EditRun by reference, so it has to outlive the overlay.
struct EditRun {
  std::vector<std::string> seen;  // "focus", "sync", "action"
  std::vector<ChartCommand> commands;
};

// The data holds two series over two categories with 25 as its largest value, which the axis tests
// rely on as the lowest maximum.
OverlayModel overlay_with(Style style, EditRun& run) {
  ChartData data;
  data.kind = ChartKind::clustered;
  data.categories = {"A", "B"};
  data.series = {ChartSeries{"S0", {10.0, 20.0}}, ChartSeries{"S1", {15.0, 25.0}}};
  // Copied before the style is moved into chart_facts; afterwards the list could no longer be read
  // from it.
  const std::vector<Annotation> annotations = style.annotations;
  Tag tag = chart_facts(data, std::move(style));
  PlotFrame f;
  f.left = 100;
  f.top = 50;
  f.width = 300;
  f.height = 200;
  f.value_max = 30;
  f.category_count = 2;
  OverlayModel overlay;
  overlay.layout =
      build_handle_model(build_loaded_chart(data, tag, ThemePalette{}, 14, nullptr), f, 1);
  EXPECT_TRUE(overlay.layout);
  // The list as the edit's positions count it, whatever the loader keeps of it.
  overlay.layout->chart.style.annotations = annotations;
  // std::get throws on an event or action of another kind, so an unexpected one fails the test
  // instead of going unrecorded.
  overlay.events = [&run](const OverlayEvent& e) {
    if (const auto* a = std::get_if<OverlayEvent::Action>(&e.event)) {
      run.seen.push_back("action");
      run.commands.push_back(std::get<MenuAction::Edit>(a->action.action).command);
    } else {
      // Plain "focus" means that focus was given up; taking it would show as "focus on" and break
      // the expected sequences.
      run.seen.push_back(std::get<OverlayEvent::Focus>(e.event).focused ? "focus on" : "focus");
    }
  };
  overlay.sync_ui = [&run] { run.seen.push_back("sync"); };
  return overlay;
}

// What the key means depends on the kind: a line value uses its first number as the position in
// the annotation list, and a wording uses both as the label's place. An axis maximum ignores the
// key and goes by axis.
OverlayEdit typed(std::uint8_t kind, std::string text, std::array<std::uint64_t, 2> key = {},
                  std::uint8_t axis = 0) {
  OverlayEdit edit;
  edit.text = std::move(text);
  edit.kind = kind;
  edit.key = key;
  edit.axis = axis;
  return edit;
}

// The typed number is read in the unit the chart shows: "12" in thousands is 12000 and "25" in
// percent is 0.25. Blanks around it do not matter, and brackets make it negative. Whatever kind of
// line was edited, it is replaced by a fixed Value on the same series.
TEST(CommitOverlayEdit, line_values_in_the_charts_magnitude) {
  struct Case {
    Magnitude magnitude;
    Annotation line;
    std::string text;
    double value;
  };
  const Case cases[] = {
      {Magnitude::thousands, {Annotation::Level{1, 1}}, "12", 12000},
      {Magnitude::percent, {Annotation::Value{0.5, 0}}, " 25 ", 0.25},
      {Magnitude::one, {Annotation::Average{1}}, "(3)", -3},
  };
  for (const Case& c : cases) {
    Style style;
    style.magnitude = c.magnitude;
    // The growth annotation fills position 0, so key 1 shows that positions count the whole list
    // and not the value lines alone.
    style.annotations = {Annotation{Annotation::Cagr{0, 1, 0}}, c.line};
    EditRun run;
    OverlayModel overlay = overlay_with(style, run);
    overlay.edit = typed(edit_kind::line_value, c.text, {1, 0});
    commit_overlay_edit(overlay);
    EXPECT_FALSE(overlay.edit);
    // The order matters as well as the content: focus is released and the interface synced before
    // the command goes out.
    EXPECT_EQ(run.seen, (std::vector<std::string>{"focus", "sync", "action"}));
    // Works out the expected series from the variant index, so it depends on the order of the
    // alternatives in Annotation and must be adapted if they are reordered.
    const std::uint64_t series = c.line.kind.index() == 3 ? 1 : c.line.kind.index() == 4 ? 0 : 1;
    ASSERT_EQ(run.commands.size(), 1u);
    EXPECT_EQ(
        run.commands[0],
        (ChartCommand{ChartCommand::Replace{Annotation{Annotation::Value{c.value, series}}, 1}}));
  }
}

// A value line and an axis maximum read the typed number in the user's format, as the data
// sheet reads a value: "1,5" is 1.5 under de and fr (it was 15), "1.5" is no number under de.
TEST(CommitOverlayEdit, numbers_read_in_the_users_format) {
  const NumberSeparators en;
  const NumberSeparators de{",", "."};
  const NumberSeparators fr{",", "\u202F"};
  struct Case {
    const NumberSeparators* separators;
    std::string text;
    std::optional<double> value;  // none: refused, the edit kept open
  };
  // A grouping mark counts only where it splits off three digits: "1.234,5" is 1234.5 under de,
  // but "1.5" there and "1,5" under en are refused rather than read as 15.
  const Case cases[] = {
      {&de, "1,5", 1.5},          {&fr, "0,5", 0.5},          {&fr, "1 234,5", 1234.5},
      {&de, "1.5", std::nullopt}, {&en, "1,5", std::nullopt}, {&en, "1.5", 1.5},
      {&de, "1.234,5", 1234.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Style style;
    style.annotations = {Annotation{Annotation::Level{0, 0}}};
    EditRun run;
    OverlayModel overlay = overlay_with(style, run);
    overlay.edit = typed(edit_kind::line_value, c.text, {0, 0});
    // typed leaves the separators at their default, so they have to be set before the commit.
    overlay.edit->separators = *c.separators;
    commit_overlay_edit(overlay);
    EXPECT_EQ(overlay.edit.has_value(), !c.value);
    if (c.value) {
      ASSERT_EQ(run.commands.size(), 1u);
      EXPECT_EQ(
          run.commands[0],
          (ChartCommand{ChartCommand::Replace{Annotation{Annotation::Value{*c.value, 0}}, 0}}));
    }
  }
  // An axis maximum likewise.
  EditRun run;
  // The scale is automatic here, and typing a maximum fixes it, with 0 as the lower end.
  OverlayModel overlay = overlay_with(Style{}, run);
  overlay.edit = typed(edit_kind::axis_maximum, "40,5");
  overlay.edit->separators = de;
  commit_overlay_edit(overlay);
  EXPECT_FALSE(overlay.edit);
  ASSERT_EQ(run.commands.size(), 1u);
  EXPECT_EQ(run.commands[0], (ChartCommand{ChartCommand::Scale{NumberPair{0, 40.5}}}));
}

TEST(CommitOverlayEdit, refused_and_empty_texts) {
  Style style;
  // Position 0 cannot take a number and position 1 can, so the rows below can tell a wrong target
  // from a wrong text.
  style.annotations = {Annotation{Annotation::Cagr{0, 1, 0}}, Annotation{Annotation::Level{0, 0}}};
  struct Case {
    std::uint64_t index;
    std::string text;
    bool kept_open;
  };
  // A refusal keeps the text so that the user can correct it. Blanks are not an error: the edit
  // closes and releases focus, and the line stays as it was.
  const Case cases[] = {
      {1, "abc", true},   // no number
      {0, "12", true},    // not a line
      {5, "12", true},    // gone
      {1, "   ", false},  // only blanks: abandoned
  };
  for (const Case& c : cases) {
    EditRun run;
    OverlayModel overlay = overlay_with(style, run);
    overlay.edit = typed(edit_kind::line_value, c.text, {c.index, 0});
    commit_overlay_edit(overlay);
    EXPECT_EQ(overlay.edit.has_value(), c.kept_open) << c.text;
    if (c.kept_open) {
      EXPECT_TRUE(overlay.edit->invalid);
      EXPECT_EQ(overlay.edit->text, c.text);
      EXPECT_EQ(run.seen, (std::vector<std::string>{"sync"}));
    } else {
      EXPECT_EQ(run.seen, (std::vector<std::string>{"focus", "sync"}));
    }
  }
  // No chart loaded: invalid as well.
  EditRun run;
  OverlayModel none = overlay_with(style, run);
  none.layout.reset();
  none.edit = typed(edit_kind::axis_maximum, "40");
  commit_overlay_edit(none);
  EXPECT_TRUE(none.edit && none.edit->invalid);
}

// An empty text returns a fixed scale to automatic; on an automatic scale there is nothing to
// undo, so the edit closes without a command. A number below the largest value is raised, not
// refused: "5" becomes 25.
TEST(CommitOverlayEdit, axis_maxima) {
  Style fixed;
  fixed.axis = NumberPair{0, 30};
  struct Case {
    bool fixed_scale;
    std::string text;
    std::optional<ChartCommand> command;
  };
  const Case cases[] = {
      {true, "", ChartCommand{ChartCommand::Scale{std::nullopt}}},
      {false, "", std::nullopt},
      {true, "40", ChartCommand{ChartCommand::Scale{NumberPair{0, 40}}}},
      // Below the lowest maximum (the largest value, 25): raised to it.
      {true, "5", ChartCommand{ChartCommand::Scale{NumberPair{0, 25}}}},
  };
  for (const Case& c : cases) {
    EditRun run;
    OverlayModel overlay = overlay_with(c.fixed_scale ? fixed : Style{}, run);
    // Guards the premise of the "5" row; with another lowest maximum, its expected 25 would mean
    // nothing.
    ASSERT_DOUBLE_EQ(overlay.layout->primary.lowest_max, 25);
    overlay.edit = typed(edit_kind::axis_maximum, c.text);
    commit_overlay_edit(overlay);
    EXPECT_FALSE(overlay.edit) << c.text;
    if (c.command) {
      ASSERT_EQ(run.commands.size(), 1u) << c.text;
      EXPECT_EQ(run.commands[0], *c.command) << c.text;
    } else {
      EXPECT_TRUE(run.commands.empty());
    }
  }
  // An axis without a scale handle refuses the text.
  EditRun run;
  OverlayModel overlay = overlay_with(fixed, run);
  // Axis 1 has no scale handle in this layout, so even a good number has nowhere to go.
  overlay.edit = typed(edit_kind::axis_maximum, "40", {}, 1);
  commit_overlay_edit(overlay);
  EXPECT_TRUE(overlay.edit && overlay.edit->invalid);
}

TEST(CommitOverlayEdit, an_axis_maximum_at_or_below_the_minimum_is_refused) {
  Style fixed;
  fixed.axis = NumberPair{0, 30};
  for (const char* text : {"0", "-5"}) {
    EditRun run;
    OverlayModel overlay = overlay_with(fixed, run);
    // With the usual lowest maximum of 25, both "0" and "-5" would be raised to 25 and accepted.
    // NaN disables that step, so the texts reach the comparison with the minimum of 0.
    overlay.layout->primary.lowest_max = std::numeric_limits<double>::quiet_NaN();
    overlay.edit = typed(edit_kind::axis_maximum, text);
    commit_overlay_edit(overlay);
    EXPECT_TRUE(overlay.edit && overlay.edit->invalid) << text;
    EXPECT_TRUE(run.commands.empty()) << text;
  }
}

// The text is compared as typed with the stored wording, or with the shown text if none is stored,
// and an equal text sends nothing. "Sales " differs from "Sales" by its blank, so a command goes
// out although the trimmed text is the same.
TEST(CommitOverlayEdit, wordings_compare_untrimmed_and_send_the_trimmed_text) {
  const TextAt title{TextAt::Label{4, 2}};
  struct Case {
    bool stored;
    std::string text;
    bool command;
  };
  const Case cases[] = {
      {true, "Sales", false},   // as stored
      {true, "Sales ", true},   // a trailing blank counts, the command carries "Sales"
      {false, "Shown", false},  // as shown
      {false, "Other", true},
  };
  for (const Case& c : cases) {
    EditRun run;
    OverlayModel overlay = overlay_with(Style{}, run);
    if (c.stored) overlay.wordings = {{title, "Sales"}};
    // Present in the stored cases too, so "Sales" sending nothing shows that the stored wording is
    // the one compared.
    overlay.shown = {{"Shown", {4, 2}, {}}};
    overlay.edit = typed(edit_kind::wording, c.text, {4, 2});
    commit_overlay_edit(overlay);
    // The edit closes whether or not a command was sent; an unchanged wording is not a refusal.
    EXPECT_FALSE(overlay.edit);
    EXPECT_EQ(run.commands.size(), c.command ? 1u : 0u) << c.text;
    if (c.command) {
      EXPECT_EQ(
          run.commands[0],
          (ChartCommand{ChartCommand::TypeText{title, std::string(trimmed_cell(c.text)), ""}}));
    }
  }
}

// Each step series draws two plotted rows, starting at row 2, so the series is (row - 2) / 2
// rounded down: row 5 gives 1. Row 6 lies beyond the two series' segments and is passed on
// unchanged.
TEST(CommitOverlayEdit, a_waterfall_label_is_typed_for_the_step_series_its_segment_draws) {
  // Two step series: the plotted rows 2 and 3 draw the first's segments, 4 and 5 the second's.
  for (const auto& [row, series] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 6}}) {
    EditRun run;
    OverlayModel overlay = overlay_with(Style{}, run);
    // The layout was built as a clustered chart; only the kind is switched here, which is enough
    // to turn on the row mapping.
    overlay.layout->chart.kind = ChartKind::waterfall;
    overlay.edit = typed(edit_kind::wording, "Peak", {row, 1});
    commit_overlay_edit(overlay);
    ASSERT_EQ(run.commands.size(), 1u) << row;
    EXPECT_EQ(run.commands[0],
              (ChartCommand{ChartCommand::TypeText{TextAt{TextAt::Label{series, 1}}, "Peak", ""}}))
        << row;
  }
}

}  // namespace
}  // namespace chart
