// The program's own commands handed to the toolbar while one of our charts is selected, run on
// WM_APP+7 over the simulated presentation program: each kind of shape command, Bold on the
// chart and on the text boxes selected beside it in one undo entry, a text box that refuses it,
// and nothing run while the toolbar serves no chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/facts.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/model_json.h>
#include <chart/package.h>
#include <desktop/desktop.h>
#include <hostsim/host.h>
#include <hostsim/testing.h>

#include "../../clipboard/tests/log_capture.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/shape_commands.h"
#include "chart_toolbar/window_record.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace corvella::windows {
namespace shape_command_tests {

using Command = ToolbarShapeCommand;
using Tag = chart::ShapeCommand::Tag;

// Packs the data with the default style into the bytes that SetUp pastes. A failed write is
// recorded as a test failure and returns empty bytes, so the result is not dereferenced when it
// holds nothing.
chart::Bytes sample_package(const chart::ChartData& data) {
  // The 320 and 200 are the same numbers SetUp gives as the last two of the paste rectangle;
  // change both places together.
  const chart::LayoutSizes sizes{320, 200, 14};
  auto bytes = chart::write_chart_package(
      data, chart::layout_with_default_style(data, core::ThemePalette{}, sizes), sizes.width,
      sizes.height);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? chart::Bytes(bytes->begin(), bytes->end()) : chart::Bytes{};
}

// Searches depth first through nested groups and returns the first shape with this id, or null. A
// group is compared before its own items. The pointer does not own the shape, which stays with the
// list's shared pointers.
hostsim::Shape* live_shape(std::vector<std::shared_ptr<hostsim::Shape>>& shapes, std::int32_t id) {
  for (auto& shape : shapes) {
    // Comes before both other checks, so a deleted group also hides the shapes inside it.
    if (shape->deleted) continue;
    if (shape->id == id) return shape.get();
    if (hostsim::Shape* inner = live_shape(shape->group_items, id)) return inner;
  }
  return nullptr;
}

// Whether the chart's stored style makes the element's text bold (the whole chart's by default).
bool chart_text_bold(const chart::ToolbarController& controller,
                     const chart::Element& element = chart::Element{chart::Element::Chart{}}) {
  if (!controller.loaded_chart) return false;
  for (const auto& [owner, format] : controller.loaded_chart->style.formats) {
    // An entry for the element without a font is passed over and the search goes on. A font whose
    // bold is unset counts as not bold, so false can mean turned off, never set or no chart
    // loaded.
    if (owner == element && format.font) return format.font->bold.value_or(false);
  }
  return false;
}

// Gives each test a new deck with one slide and one pasted chart. The two command hooks record
// what they are handed instead of running it, so tests compare ran_ and executed_ with what they
// expect.
class ShapeCommandQueue : public ::testing::Test {
 protected:
  // The toolbar, overlay and queue state lives outside the fixture and outlasts a test, so it is
  // reset here as well as in TearDown.
  void SetUp() override {
    desktop::install(&desk_);
    clear_dispid_cache();
    forget_chart_reads();
    slide_ = &host_.add_slide(host_.new_presentation("Deck.pptx"));
    app_ = host_.application();
    set_ui_application(app_.get());
    const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
    auto id = paste_chart(app_.get(), nullptr, sample_package(data), {40, 50, 320, 200},
                          chart::write_tag(chart::chart_facts(data, chart::Style{})), std::nullopt);
    // On failure SetUp ends here and the test body is skipped, but TearDown still runs, so it must
    // cope with hooks that were not installed.
    ASSERT_TRUE(id) << id.error();
    chart_ = *id;
    thread_state() = chart::ToolbarController{};
    chart_overlays() = ChartOverlaysStandIn{};
    refresh_neighbours() = RefreshNeighbours{};
    set_mso_command_runner(
        [this](std::span<const std::int32_t> ids, const chart::ShapeCommand& command) {
          // The ids arrive as a span, which owns nothing, so they are copied into a vector that
          // can be read after the call.
          ran_.push_back({std::vector<std::int32_t>(ids.begin(), ids.end()), command});
        });
    set_mso_command_executor([this](std::string_view id_mso) { executed_.emplace_back(id_mso); });
  }
  void TearDown() override {
    // Both hooks capture this fixture by pointer and must be gone before it is destroyed.
    set_mso_command_runner(nullptr);
    set_mso_command_executor(nullptr);
    // Drops commands that a failed test left queued, so the next test does not run them.
    shape_commands().clear();
    set_ui_application(nullptr);
    thread_state() = chart::ToolbarController{};
    chart_overlays() = ChartOverlaysStandIn{};
    forget_chart_reads();
    chart_undo_guard();
    clear_dispid_cache();
    // desk_ is a member, so the installed pointer would dangle once the fixture is destroyed.
    desktop::install(nullptr);
  }
  // The returned reference is to a shape the host holds, so a test can read its text again after a
  // command has run. Only the top varies: boxes share the left edge at 420.
  hostsim::Shape& text_box(float top, std::string text) {
    hostsim::ShapeSpec spec;
    spec.type = 17;
    spec.left = 420;
    spec.top = top;
    spec.text = std::move(text);
    return host_.add_shape(*slide_, spec);
  }
  // The user selects the chart's group (and the shapes given): the toolbar serves the chart and
  // leaves the others in the program's selection.
  void select_chart_with(std::vector<hostsim::Shape*> beside) {
    // chart_ must be the id of a live shape, so a test that has run a chart command refreshes
    // chart_ before selecting again.
    hostsim::Shape* chart = live_shape(slide_->shapes, chart_);
    auto group = chart->parent_group.lock();
    // The group goes in front, so the chart leads the selection and the other shapes keep the
    // order the caller gave.
    beside.insert(beside.begin(), group ? group.get() : chart);
    host_.select_shapes(beside);
    // The cause is queued by hand before the sync, which is then called directly.
    thread_state().causes.emplace_back(static_cast<std::uint32_t>(chart::ToolbarCause::Selection),
                                       0u);
    sync_toolbar_with_selection(record_, nullptr);
    // Exactly one id is expected: the text boxes selected beside the chart must not be served.
    ASSERT_EQ(thread_state().selected_ids, std::vector<std::int32_t>{chart_});
    ASSERT_TRUE(record_.chart_state->chart) << "the toolbar shows the chart's record";
  }
  // Queues the command and runs the queue in the same call, so the effects can be checked as soon
  // as this returns.
  void run(Command command) {
    shape_commands().push_back(std::move(command));
    run_shape_commands(record_, nullptr, {});
  }

  // The defaulted comparison lets a whole list of runs be checked at once, with the ids and their
  // order as well as the command.
  struct Ran {
    std::vector<std::int32_t> ids;
    chart::ShapeCommand command;
    bool operator==(const Ran&) const = default;
  };

  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  // Declared before app_, so the application pointer is released before the host is destroyed.
  hostsim::Host host_;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
  // Not constant: a chart command replaces the chart, and the new one has to be looked up by its
  // new id.
  std::int32_t chart_ = 0;
  ToolbarWindowRecord record_;
  std::vector<Ran> ran_;
  std::vector<std::string> executed_;
};

TEST_F(ShapeCommandQueue, each_kind_goes_to_the_charts_the_program_or_the_overlay) {
  struct Case {
    const char* name;
    Command command;
    std::vector<chart::ShapeCommand> on_groups;  // the group commands run on our chart
    std::vector<std::string> executed;           // the program's own commands run by name
    std::size_t undo_entries;                    // added by a chart command
    std::vector<bool> text_steps;                // the overlay's text size steps
  };
  // Rows run in order on one deck, so a later row sees what earlier ones changed. The two rows
  // with an undo entry are those whose menu entry acts on the chart; ShowValues also goes on to
  // the program, while Bold does not.
  const std::vector<Case> cases = {
      {"a group command on the served chart",
       Command{Command::Application{{Tag::order, 1}}},
       {chart::ShapeCommand{Tag::order, 1}},
       {},
       0,
       {}},
      {"Bold on the chart's text, nothing left to the program",
       Command{Command::Named{"font_bold", "Bold"}},
       {},
       {},
       1,
       {}},
      {"a menu entry that is no text format: the chart and the program",
       Command{Command::Named{"values", "ShowValues"}},
       {},
       {"ShowValues"},
       1,
       {}},
      {"a disabled entry builds nothing: the program alone",
       Command{Command::Named{"decimals_less", "DecimalsLess"}},
       {},
       {"DecimalsLess"},
       0,
       {}},
      {"a name the menu lacks: the program alone",
       Command{Command::Named{"font_underline", "Underline"}},
       {},
       {"Underline"},
       0,
       {}},
      {"a text size step: the overlay's text, then the program's",
       Command{Command::TextSizeStep{true, "FontSizeIncrease"}},
       {},
       {"FontSizeIncrease"},
       0,
       {true}},
      {"nothing", Command{Command::Nothing{}}, {}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Selecting comes before the recorders and the overlay are reset, so only this row's command
    // is counted.
    select_chart_with({});
    ran_.clear();
    executed_.clear();
    chart_overlays() = ChartOverlaysStandIn{};
    auto& overlay = chart_overlays().main.emplace();
    overlay.shown = true;
    overlay.interactive = true;
    // The deck keeps its undo entries from row to row, so each row is checked by the difference.
    // Bold, for instance, must raise the count by 1 and the order command by 0.
    const std::size_t entries = host_.undo_entry_count();
    run(c.command);
    // chart_ still holds the id from before the run here, which is the one the group command was
    // given. The order row thus expects one run with {chart_} and {Tag::order, 1}.
    std::vector<Ran> expected;
    for (const chart::ShapeCommand& command : c.on_groups)
      expected.push_back({{chart_}, command});
    EXPECT_EQ(ran_, expected);
    EXPECT_EQ(executed_, c.executed);
    EXPECT_EQ(host_.undo_entry_count(), entries + c.undo_entries);
    EXPECT_EQ(chart_overlays().text_steps, c.text_steps);
    EXPECT_TRUE(shape_commands().empty());
    // A chart command replaced the chart: the toolbar follows the new one.
    if (thread_state().selected_ids) chart_ = thread_state().selected_ids->front();
  }
}

TEST_F(ShapeCommandQueue, bold_changes_the_chart_and_the_text_box_beside_it_in_one_undo_entry) {
  hostsim::Shape& note = text_box(300, "Note");
  select_chart_with({&note});
  // Cleared after selecting, so the journal holds only the calls made by the command.
  host_.journal().clear();
  const std::size_t entries = host_.undo_entry_count();
  run(Command{Command::Named{"font_bold", "Bold"}});
  EXPECT_EQ(host_.undo_entry_count(), entries + 1);
  // True is written to the program as -1, sent as a 32-bit integer.
  EXPECT_TRUE(hostsim::holds(
      host_.journal().writes_in_order({{"*TextFrame2.TextRange.Font", "Bold", "-1", VT_I4}})));
  EXPECT_TRUE(host_.journal().calls_of("Italic", hostsim::Access::put).empty())
      << "an unchanged setting is not put";
  EXPECT_TRUE(note.text_frame.runs.at(0).font.bold);
  EXPECT_TRUE(chart_text_bold(thread_state()));
  EXPECT_TRUE(executed_.empty()) << "the program's own Bold does not run as well";
}

TEST_F(ShapeCommandQueue, bold_goes_to_the_overlays_element_only_when_it_shows_the_toolbars_chart) {
  const chart::Element category_axis{chart::Element::Axis{chart::AxisKind::category}};
  // A single category name is selected, yet the format is looked for on the whole category axis.
  const std::vector<chart::HitTarget> names{chart::HitTarget{chart::HitTarget::Category{1}}};
  // The overlay shows the toolbar's chart with its category names selected: those.
  select_chart_with({});
  auto& here = chart_overlays().main.emplace();
  here.shown = true;
  // The matching key is what ties the overlay's selection to the toolbar's chart.
  here.chart_key = chart_;
  here.selection = names;
  run(Command{Command::Named{"font_bold", "Bold"}});
  EXPECT_TRUE(chart_text_bold(thread_state(), category_axis));
  EXPECT_FALSE(chart_text_bold(thread_state()));

  // The overlay shows another chart: the chart's text as a whole.
  chart_ = thread_state().selected_ids.value_or(std::vector<std::int32_t>{0}).front();
  select_chart_with({});
  // Emplacing again discards the first overlay with all its settings. The same names are selected
  // as before, so the key alone makes the difference.
  auto& elsewhere = chart_overlays().main.emplace();
  elsewhere.shown = true;
  elsewhere.chart_key = chart_ + 1000;
  elsewhere.selection = names;
  run(Command{Command::Named{"font_bold", "Bold"}});
  // This was false after the first Bold, so the second one must have set it.
  EXPECT_TRUE(chart_text_bold(thread_state()));
}

TEST_F(ShapeCommandQueue, a_text_box_that_refuses_bold_is_logged_and_the_others_still_change) {
  hostsim::Shape& refusing = text_box(300, "Refuses");
  hostsim::Shape& taking = text_box(360, "Takes");
  select_chart_with({&refusing, &taking});
  // The fault strikes only the first put of Bold. The refusing box was selected ahead of the
  // other, so it is the one hit; swapping them in the selection would swap the results.
  host_.add_fault(hostsim::FaultRule{.member = "Bold",
                                     .access = hostsim::Access::put,
                                     .occurrence = hostsim::Occurrence::once,
                                     .description = "The text is locked."});
  const std::size_t entries = host_.undo_entry_count();
  run(Command{Command::Named{"font_bold", "Bold"}});
  const std::vector<std::string> lines = log_.lines();
  // The whole line must match, including the fault's description and the error code that follows
  // it.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "chart toolbar: a shape beside ours not set bold or italic: The text is "
                      "locked. (0x80004005)"),
            lines.end());
  EXPECT_FALSE(refusing.text_frame.runs.at(0).font.bold);
  EXPECT_TRUE(taking.text_frame.runs.at(0).font.bold);
  EXPECT_TRUE(chart_text_bold(thread_state()));
  // The refusal neither splits nor cancels the entry: the chart and the second box still share
  // one.
  EXPECT_EQ(host_.undo_entry_count(), entries + 1);
}

TEST_F(ShapeCommandQueue, without_a_served_chart_nothing_runs) {
  hostsim::Shape& note = text_box(300, "Note");
  select_chart_with({&note});
  // Only the toolbar's list is emptied. The chart's group and the note stay selected in the
  // program, so there are still shapes a command could wrongly reach.
  thread_state().selected_ids = std::vector<std::int32_t>{};
  // With an overlay shown, the empty text_steps below cannot be put down to there being none.
  chart_overlays().main.emplace().shown = true;
  const std::size_t entries = host_.undo_entry_count();
  for (const Command& command :
       {Command{Command::Application{{Tag::cut}}}, Command{Command::Named{"font_bold", "Bold"}},
        Command{Command::TextSizeStep{false, "FontSizeDecrease"}}}) {
    run(command);
  }
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(executed_.empty());
  EXPECT_TRUE(chart_overlays().text_steps.empty());
  EXPECT_EQ(host_.undo_entry_count(), entries);
  EXPECT_FALSE(note.text_frame.runs.at(0).font.bold);
}

TEST_F(ShapeCommandQueue, a_group_command_reaches_a_locked_chart_left_in_the_programs_selection) {
  // A locked chart stays the program's, yet the program was kept from cutting it: the routed cut
  // still runs on it, and the text commands do nothing.
  hostsim::Shape* chart = live_shape(slide_->shapes, chart_);
  auto group = chart->parent_group.lock();
  // The lock and the selection go on the outermost shape, the group if there is one, as a user's
  // click would select it.
  hostsim::Shape* whole = group ? group.get() : chart;
  whole->locked = true;
  host_.select_shapes({whole});
  thread_state().causes.emplace_back(static_cast<std::uint32_t>(chart::ToolbarCause::Selection),
                                     0u);
  sync_toolbar_with_selection(record_, nullptr);
  // Accepts both no list and an empty one; either means the toolbar serves no chart.
  ASSERT_FALSE(thread_state().selected_ids && !thread_state().selected_ids->empty());
  run(Command{Command::Application{{Tag::cut}}});
  run(Command{Command::Named{"font_bold", "Bold"}});
  // One run proves both halves: the cut arrived with the chart's own id though its group was
  // selected, and Bold added nothing. In the test above the chart was not locked, and the same cut
  // ran on nothing.
  EXPECT_EQ(ran_, (std::vector<Ran>{{{chart_}, chart::ShapeCommand{Tag::cut}}}));
  EXPECT_TRUE(executed_.empty());
}

}  // namespace shape_command_tests
}  // namespace corvella::windows
