// The selection tracking over the simulated presentation program: which of our charts the
// toolbar serves after each cause, what stays in the program's selection, and the refresh's
// published selection.
#include <gtest/gtest.h>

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
#include <desktop/input.h>
#include <hostsim/host.h>

#include "../../clipboard/tests/log_capture.h"
#include "base/spans.h"
#include "chart_toolbar/commands.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/toolbar_paint.h"
#include "chart_toolbar/toolbar_pointer.h"
#include "chart_toolbar/toolbar_window_proc.h"
#include "chart_toolbar/window_record.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace corvella::windows {
namespace {

// Lays the data out with the default style and writes it as a package. If writing fails, the test
// is marked as failed but goes on with an empty package, which the paste then gets.
chart::Bytes package_of(const chart::ChartData& data) {
  const chart::LayoutSizes sizes{320, 200, 14};
  auto bytes = chart::write_chart_package(
      data, chart::layout_with_default_style(data, core::ThemePalette{}, sizes), sizes.width,
      sizes.height);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? chart::Bytes(bytes->begin(), bytes->end()) : chart::Bytes{};
}

// Searches the shapes in order and goes into groups. A deleted shape is skipped together with
// everything inside it, so a chart whose group is deleted counts as gone even if its own flag is
// not set. The pointer belongs to the slide's shape list; null means not found.
hostsim::Shape* find_in(std::vector<std::shared_ptr<hostsim::Shape>>& shapes, std::int32_t id) {
  for (auto& shape : shapes) {
    if (shape->deleted) continue;
    if (shape->id == id) return shape.get();
    if (hostsim::Shape* inner = find_in(shape->group_items, id)) return inner;
  }
  return nullptr;
}

// Runs the selection code against a simulated program with two slides, two of our charts and a
// text box. A test changes the simulated program, queues a cause and calls sync(). Until then the
// toolbar's state doesn't follow, because the causes are only collected. The tests then compare
// two sides: what the toolbar serves, and what is left in the program's own selection.
class SelectionTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk_);
    clear_dispid_cache();
    forget_chart_reads();
    deck_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*deck_);
    // A second, empty slide for the test that leaves the first one.
    host_.add_slide(*deck_);
    app_ = host_.application();
    set_ui_application(app_.get());
    chart_a_ = ours({40, 50, 320, 200});
    chart_b_ = ours({400, 50, 320, 200});
    hostsim::ShapeSpec text;
    text.type = 17;  // a text box
    text.left = 40;
    text.top = 300;
    text.text = "Note";
    text_ = &host_.add_shape(*slide_, text);
    thread_state() = chart::ToolbarController{};
    chart_overlays() = ChartOverlaysStandIn{};
    refresh_neighbours() = RefreshNeighbours{};
    published_selection() = PublishedSelection{};
    charts_selected() = false;
  }
  // Takes the shared pointers to this fixture's objects back before the members are destroyed: the
  // application first, and the desktop last, so that the steps between still find one installed.
  void TearDown() override {
    set_ui_application(nullptr);
    thread_state() = chart::ToolbarController{};
    forget_chart_reads();
    chart_undo_guard();
    clear_dispid_cache();
    desktop::install(nullptr);
  }
  // Pastes a sample chart by the real paste code, with the tag that makes it one of ours. The box
  // is left, top, width and height. A failed paste marks the test as failed and returns 0.
  std::int32_t ours(chart::ShapeBox box) {
    const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
    auto id = paste_chart(app_.get(), nullptr, package_of(data), box,
                          chart::write_tag(chart::chart_facts(data, chart::Style{})), std::nullopt);
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }
  // Looks on the first slide only, and gives null for a shape that is missing or deleted.
  hostsim::Shape* shape(std::int32_t id) { return find_in(slide_->shapes, id); }
  // What the user selects: the chart's group, as the program selects a group's member.
  hostsim::Shape* group_of(std::int32_t id) {
    // The id must still be on the slide, as the shape is read without a check. The link to the
    // parent is weak, so it is locked to read it; a shape without a group stands for itself.
    hostsim::Shape* s = shape(id);
    auto parent = s->parent_group.lock();
    return parent ? parent.get() : s;
  }
  // Does both halves of a user's click: the program's selection changes, and the cause that
  // reports it is queued. A test that wants the change without the report calls the host directly.
  void select(std::vector<hostsim::Shape*> shapes) {
    host_.select_shapes(shapes);
    cause(chart::ToolbarCause::Selection);
  }
  void cause(chart::ToolbarCause c, std::uint32_t value = 0) {
    // Causes are kept as a number and a value; the value stays 0 for those that carry none.
    thread_state().causes.emplace_back(static_cast<std::uint32_t>(c), value);
  }
  void sync() { sync_toolbar_with_selection(record_, nullptr); }
  // No value means the toolbar serves nothing. The tests check for that, not for an empty list.
  std::optional<std::vector<std::int32_t>> served() { return thread_state().selected_ids; }
  // Gives the ids of the selected shapes themselves. For a grouped chart that is the group's id,
  // which differs from the chart id that served() reports.
  std::vector<std::int32_t> program_selection() {
    std::vector<std::int32_t> ids;
    for (hostsim::Shape* s : host_.selected_shapes())
      ids.push_back(s->id);
    return ids;
  }

  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  hostsim::Host host_;
  hostsim::Presentation* deck_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  // Declared after host_, so it is released while the host still exists. The plain pointers around
  // it refer to objects that the host owns.
  ComPtr<IDispatch> app_;
  std::int32_t chart_a_ = 0;
  std::int32_t chart_b_ = 0;
  hostsim::Shape* text_ = nullptr;
  ToolbarWindowRecord record_;
};

TEST_F(SelectionTracking, a_selected_chart_of_ours_leaves_the_programs_selection) {
  // The group is selected, but the toolbar must find the chart inside it and serve that one's id.
  select({group_of(chart_a_)});
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
  EXPECT_TRUE(program_selection().empty());
  EXPECT_TRUE(thread_state().shown_changed);
  ASSERT_TRUE(thread_state().current_chart);
  EXPECT_EQ(thread_state().current_chart->chart_id, chart_a_);
  EXPECT_EQ(thread_state().slots.handed_ids, std::vector<std::int32_t>{chart_a_});
  // The slots are keyed by an unsigned id, the selection uses signed ones, hence the cast.
  EXPECT_TRUE(thread_state().slots.chart_slots.contains(static_cast<std::uint32_t>(chart_a_)));
  EXPECT_TRUE(record_.host.has_value());
  ASSERT_TRUE(record_.chart_state->chart);  // the toolbar shows the chart's record
  EXPECT_GE(toolbar_painting().paints, 1);
}

TEST_F(SelectionTracking, beside_a_text_box_the_text_box_stays_selected) {
  select({group_of(chart_a_), text_});
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
  // This flag is what makes the second half differ from a text box selected alone, which closes
  // the toolbar.
  EXPECT_TRUE(thread_state().mixed_selection);
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{text_->id});
  // The selection changes again with only the text box: the mixed selection keeps the chart.
  select({text_});
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
}

TEST_F(SelectionTracking, locked_native_and_text_stay_the_programs) {
  // A text box alone: nothing served, the toolbar closes.
  select({text_});
  sync();
  EXPECT_FALSE(served());
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{text_->id});

  // A locked chart of ours.
  group_of(chart_b_)->locked = true;
  select({group_of(chart_b_)});
  sync();
  EXPECT_FALSE(served());
  // The two ids differ on purpose: the program keeps the group selected, while the slots name the
  // chart inside it.
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{group_of(chart_b_)->id});
  // Shown as the program's own chart, not served.
  EXPECT_EQ(thread_state().slots.handed_ids, std::vector<std::int32_t>{chart_b_});

  // A native chart without our tag.
  hostsim::ShapeSpec native;
  native.has_chart = true;
  native.left = 500;
  native.top = 300;
  // This shape is in no group, so the selected id and the handed id are the same here.
  hostsim::Shape& plain = host_.add_shape(*slide_, native);
  select({&plain});
  sync();
  EXPECT_FALSE(served());
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{plain.id});
  EXPECT_EQ(thread_state().slots.handed_ids, std::vector<std::int32_t>{plain.id});
}

TEST_F(SelectionTracking, shift_adds_a_chart_and_a_second_shift_takes_it_away) {
  select({group_of(chart_a_)});
  sync();
  // Stands for the mark that a press with Shift held leaves on the controller. It is set again
  // before each further selection, so each one counts as a Shift press.
  thread_state().modifier_press = true;
  select({group_of(chart_b_)});
  sync();
  // Served charts leave the program's selection, so each new selection names only the chart just
  // clicked. The toolbar itself has to join it to its list: A, then A and B, and after A is
  // clicked again only B.
  EXPECT_EQ(served(), (std::vector<std::int32_t>{chart_a_, chart_b_}));
  ASSERT_TRUE(thread_state().current_chart);
  EXPECT_EQ(thread_state().current_chart->chart_ids,
            (std::vector<std::int32_t>{chart_a_, chart_b_}));
  thread_state().modifier_press = true;
  select({group_of(chart_a_)});
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_b_});
  EXPECT_TRUE(program_selection().empty());
}

TEST_F(SelectionTracking, another_slide_undo_and_the_wheel) {
  select({group_of(chart_a_)});
  sync();
  // The wheel: the view moved, nothing else changed; the selection is not read again.
  cause(chart::ToolbarCause::Wheel);
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
  EXPECT_TRUE(thread_state().slots.view_transform);
  // Undo: the slots go, the chart is still there and still served.
  cause(chart::ToolbarCause::Undo);
  sync();
  EXPECT_EQ(served(), std::vector<std::int32_t>{chart_a_});
  // The chart's slot must be there again after the undo, built anew by the same refresh.
  EXPECT_TRUE(thread_state().slots.chart_slots.contains(static_cast<std::uint32_t>(chart_a_)));
  // Another slide: nothing of ours is served and the toolbar hides.
  host_.go_to_slide(*deck_, 2);
  cause(chart::ToolbarCause::Slide);
  sync();
  // The chart still exists on the first slide; it is the change of slide that ends its being
  // served.
  EXPECT_FALSE(served());
  EXPECT_FALSE(thread_state().current_chart);
}

TEST_F(SelectionTracking, a_served_chart_deleted_closes_the_toolbar) {
  select({group_of(chart_a_)});
  sync();
  // The flag is set on the group, and the chart inside goes with it.
  group_of(chart_a_)->deleted = true;
  // The simulated selection is emptied by hand, so that it doesn't go on naming the deleted group.
  host_.clear_selection();
  cause(chart::ToolbarCause::Selection);
  sync();
  EXPECT_FALSE(served());
  EXPECT_FALSE(thread_state().current_chart);
  EXPECT_EQ(thread_state().slots.handed_ids, std::vector<std::int32_t>{});
}

TEST_F(SelectionTracking, a_press_beside_the_served_charts_reads_the_selection_again) {
  select({group_of(chart_a_)});
  sync();
  // The host is called directly, so no selection cause is queued. The press on the next line is
  // then the only reason to read the selection again.
  host_.select_shapes({text_});
  // A position far from any chart: a press there can't be one on the chart being served.
  thread_state().pending_press = {true, -5000, -5000};
  sync();
  EXPECT_FALSE(served());
  EXPECT_EQ(program_selection(), std::vector<std::int32_t>{text_->id});
}

TEST_F(SelectionTracking, the_refresh_publishes_the_selection_and_invalidates_the_commands_once) {
  std::vector<std::u16string> invalidated;
  int pane_posts = 0;
  // The id comes as a view and is copied into a string, so the list owns its text after the call
  // has ended.
  refresh_neighbours().invalidate_control = [&](std::u16string_view id) {
    invalidated.emplace_back(id);
  };
  HWND pane =
      CreateWindowExW(0, u"STATIC", u"pane", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The counter goes up whenever the refresh asks for the pane's window. The second refresh must
  // therefore not even ask.
  refresh_neighbours().pane_window = [&] {
    ++pane_posts;
    return pane;
  };
  select({group_of(chart_a_)});
  // The refresh does the work that sync() does and then publishes the result, so one call is
  // enough here.
  refresh_toolbar(record_, nullptr);
  EXPECT_TRUE(charts_selected());
  ASSERT_EQ(invalidated.size(), 27u);
  EXPECT_EQ(invalidated.front(), u"Cut");
  EXPECT_EQ(invalidated.back(), u"FontSize");
  EXPECT_EQ(published_selection(), (PublishedSelection{{chart_a_}, true}));
  EXPECT_EQ(pane_posts, 1);
  // The same state again: nothing invalidated, nothing posted.
  refresh_toolbar(record_, nullptr);
  EXPECT_EQ(invalidated.size(), 27u);
  EXPECT_EQ(pane_posts, 1);
  // Both refreshes are counted, also the one that found nothing to publish.
  EXPECT_EQ(span_table().at("span: refresh").count, 2u);
  DestroyWindow(pane);
}

// ---- actions ----

bool logged(const testing::LogFolder& log, std::string_view start) {
  // Compares only the start of a line, because some lines go on with a running time. It searches
  // the whole log of the test, so each step should be looked for by a start of its own.
  for (const std::string& line : log.lines())
    if (line.starts_with(start)) return true;
  return false;
}

TEST_F(SelectionTracking, a_kind_change_is_one_undo_entry_and_everything_follows_the_new_id) {
  select({group_of(chart_a_)});
  sync();
  // Taken after the setup, whose pastes may have added entries of their own. The tests check the
  // difference, not the total.
  const std::size_t entries = host_.undo_entry_count();
  const chart::ChartCommand to_line{chart::ChartCommand::Kind{chart::ChartKind::line}};
  run_toolbar_button(record_, nullptr, chart_a_, ChartAction{ChartAction::Edit{to_line}});
  EXPECT_EQ(host_.undo_entry_count(), entries + 1);
  ASSERT_TRUE(thread_state().current_chart);
  // The kind change puts a new chart in the old one's place, so the id changes. Whatever
  // remembered the old id, such as the served list and the current chart, has to name the new one.
  const std::int32_t now = thread_state().current_chart->chart_id;
  EXPECT_NE(now, chart_a_);
  EXPECT_EQ(served(), std::vector<std::int32_t>{now});
  EXPECT_TRUE(logged(log_, "chart toolbar: Kind"));
  ASSERT_TRUE(thread_state().loaded_chart);
  EXPECT_EQ(thread_state().loaded_chart->kind, chart::ChartKind::line);
  // A command on a chart that is gone fails: logged, the drags cancelled, nothing else.
  const int cancelled = chart_overlays().drags_cancelled;
  // No shape has this id, so the command fails before there is a new chart to follow.
  run_toolbar_button(record_, nullptr, 9999, ChartAction{ChartAction::Edit{to_line}});
  EXPECT_TRUE(logged(log_, "chart toolbar: Kind"));
  EXPECT_EQ(chart_overlays().drags_cancelled, cancelled + 1);
}

TEST_F(SelectionTracking, a_colour_pick_changes_the_chart_in_one_undo_entry) {
  select({group_of(chart_a_)});
  sync();
  ASSERT_TRUE(thread_state().loaded_chart);
  // Copied by value, because the edit replaces the loaded chart that the colour is read from.
  const core::Rgb before = thread_state().loaded_chart->series.at(0).color;
  const std::size_t entries = host_.undo_entry_count();
  chart::Paint red;
  red.theme = 9;  // the sixth accent, which no series has yet
  run_toolbar_button(
      record_, nullptr, chart_a_,
      ChartAction{ChartAction::Edit{chart::ChartCommand{chart::ChartCommand::Color{0, red}}}});
  EXPECT_EQ(host_.undo_entry_count(), entries + 1);
  ASSERT_TRUE(thread_state().loaded_chart);
  EXPECT_NE(thread_state().loaded_chart->series.at(0).color, before);
}

TEST_F(SelectionTracking, data_excel_and_the_programs_own_commands) {
  select({group_of(chart_a_)});
  sync();
  std::vector<std::uint32_t> sheets;
  std::vector<std::int32_t> excel;
  // Fails on purpose, so that the error text can be found in the log. The Excel link below
  // succeeds and only records its id.
  toolbar_data_links().open_data_sheet = [&](std::uint32_t id) -> std::expected<void, std::string> {
    sheets.push_back(id);
    return std::unexpected(std::string("no window"));
  };
  toolbar_data_links().open_chart_data = [&](IDispatch*, IDispatch*,
                                             std::int32_t id) -> std::expected<void, std::string> {
    excel.push_back(id);
    return {};
  };
  std::vector<std::vector<std::int32_t>> routed;
  // The ids arrive as a span over memory owned by the caller, so they are copied into a list.
  set_mso_command_runner([&](std::span<const std::int32_t> ids, const chart::ShapeCommand&) {
    routed.emplace_back(ids.begin(), ids.end());
  });
  // Giving the optional a list switches the trace on, and reset() switches it off again.
  toolbar_trace() = std::vector<std::string>{};
  run_toolbar_button(record_, nullptr, chart_a_, ChartAction{ChartAction::Data{}});
  run_toolbar_button(record_, nullptr, chart_a_, ChartAction{ChartAction::OpenInExcel{}});
  // 77 is no chart on the slide. If the command went by the id it was given, the runner would
  // record 77 instead of the toolbar's chart.
  run_toolbar_button(
      record_, nullptr, 77,
      ChartAction{ChartAction::Shape{chart::ShapeCommand{chart::ShapeCommand::Tag::cut}}});
  EXPECT_EQ(sheets, std::vector<std::uint32_t>{static_cast<std::uint32_t>(chart_a_)});
  EXPECT_TRUE(logged(log_, "chart toolbar: the data didn't open: no window"));
  EXPECT_EQ(excel, std::vector<std::int32_t>{chart_a_});
  // The routed command acts on the toolbar's chart, not on the id it was given.
  EXPECT_EQ(routed, std::vector<std::vector<std::int32_t>>{{chart_a_}});
  EXPECT_EQ(*toolbar_trace(), (std::vector<std::string>{"Data", "OpenInExcel", "Shape(Cut)"}));
  // TearDown leaves the trace, the links and the runner alone. The callbacks also hold references
  // to this function's local lists, so they must be gone before it returns.
  toolbar_trace().reset();
  toolbar_data_links() = ToolbarDataLinks{};
  set_mso_command_runner(nullptr);
}

TEST_F(SelectionTracking, refitting_stops_at_the_first_chart_that_fails) {
  // The text box has no tag and stands in the middle: the chart before it is resized and stays so,
  // and the chart after it is never reached and keeps its width of 320.
  const std::vector<core::ChartFrame> frames{
      {chart_a_, {40, 50, 300, 180}}, {text_->id, {0, 0, 5, 5}}, {chart_b_, {400, 50, 300, 180}}};
  auto done = run_toolbar_command(frames);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "the chart has no tag");
  EXPECT_TRUE(logged(
      log_, "chart toolbar: chart " + std::to_string(chart_a_) + " resized with the selection"));
  EXPECT_NE(shape(chart_b_), nullptr);  // untouched
  EXPECT_EQ(shape(chart_b_)->width, 320);
}

TEST_F(SelectionTracking, align_plots_on_three_charts_selects_the_new_ones) {
  // Pasted on the slide but not selected, so it isn't served until it is added by a Shift press.
  const std::int32_t chart_c = ours({40, 300, 320, 200});
  select({group_of(chart_a_)});
  sync();
  // With one chart served nothing happens.
  reselect_charts(record_, nullptr, "SameSize",
                  [](chart::ChartHost&, const std::vector<std::uint32_t>&) {
                    // The tool must not be called at all for a single chart, so a call by itself
                    // fails the test.
                    ADD_FAILURE() << "ran on one chart";
                    return chart::HostResult<std::vector<std::uint32_t>>{};
                  });
  EXPECT_FALSE(logged(log_, "chart toolbar: SameSize"));
  thread_state().modifier_press = true;
  select({group_of(chart_b_)});
  sync();
  thread_state().modifier_press = true;
  select({group_of(chart_c)});
  sync();
  ASSERT_EQ(served(), (std::vector<std::int32_t>{chart_a_, chart_b_, chart_c}));
  const std::size_t entries = host_.undo_entry_count();
  run_toolbar_action(record_, nullptr,
                     pane_ui::ToolbarAction{pane_ui::ToolbarAction::AlignPlots{}});
  EXPECT_TRUE(logged(log_, "chart toolbar: AlignPlots on 3 charts in "));
  // At least one entry is asked for, not exactly one, unlike in the tests for a single edit.
  EXPECT_GE(host_.undo_entry_count(), entries + 1);
  // Read again after the action, because the charts may have been replaced and the ids from before
  // may be gone.
  const std::vector<std::int32_t> now = served().value_or(std::vector<std::int32_t>{});
  ASSERT_EQ(now.size(), 3u);
  for (std::int32_t id : now)
    EXPECT_NE(shape(id), nullptr) << id;
  // A failing tool: one line, nothing else.
  reselect_charts(record_, nullptr, "SameScale(true)",
                  [](chart::ChartHost&, const std::vector<std::uint32_t>&) {
                    return chart::HostResult<std::vector<std::uint32_t>>{
                        std::unexpected(std::string("no scale"))};
                  });
  EXPECT_TRUE(logged(log_, "chart toolbar: SameScale(true) failed: no scale"));
}

TEST_F(SelectionTracking, the_annotate_card_places_and_paints_the_toolbar_again) {
  select({group_of(chart_a_)});
  sync();
  // Set by hand, so that the check below can tell a toolbar waiting to be placed again from one
  // that never was placed.
  record_.placed = true;
  const int paints = toolbar_painting().paints;
  run_toolbar_button(record_, nullptr, chart_a_, ChartAction{ChartAction::Annotate{}});
  EXPECT_FALSE(record_.placed);
  EXPECT_EQ(toolbar_painting().paints, paints + 1);
}

TEST_F(SelectionTracking, a_chart_resized_by_hand_is_refitted_in_at_most_one_undo_entry) {
  select({group_of(chart_a_)});
  sync();
  const std::size_t entries = host_.undo_entry_count();
  hostsim::Shape* resized = group_of(chart_a_);
  // Group and chart are both changed, from 320 by 200 to 250 by 160, so that the two agree as they
  // would after a resize by hand.
  resized->width = 250;
  resized->height = 160;
  shape(chart_a_)->width = 250;
  shape(chart_a_)->height = 160;
  cause(chart::ToolbarCause::ShapeSize);
  sync();
  // A refit may add one entry or none, but never a second one.
  EXPECT_LE(host_.undo_entry_count(), entries + 1);
  // The chart (or the one pasted in its place) is still the one the toolbar serves.
  const std::vector<std::int32_t> now = served().value_or(std::vector<std::int32_t>{});
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(shape(now[0]), nullptr);
  // The new size is remembered: a second refresh refits nothing.
  const std::size_t after = host_.undo_entry_count();
  cause(chart::ToolbarCause::ShapeSize);
  sync();
  // The count must stay exactly the same this time. A refit on each refresh would fill the undo
  // list without the user doing anything.
  EXPECT_EQ(host_.undo_entry_count(), after);
}

TEST_F(SelectionTracking, same_scale_on_and_off_and_same_size_keep_the_charts_served) {
  const std::int32_t chart_c = ours({40, 300, 200, 120});
  select({group_of(chart_a_)});
  sync();
  // The charts are added one at a time, each as a Shift press, because a plain selection would
  // replace the served one.
  for (std::int32_t id : {chart_b_, chart_c}) {
    thread_state().modifier_press = true;
    select({group_of(id)});
    sync();
  }
  ASSERT_EQ(served()->size(), 3u);
  using A = pane_ui::ToolbarAction;
  // SameScale holds a number that the log shows as true for 1 and false for 0. The actions run one
  // after the other on the same charts, so each round starts from the ids the last one left
  // served.
  for (const auto& [action, line] :
       {std::pair{A{A::SameScale{1}}, "chart toolbar: SameScale(true) on 3 charts in "},
        std::pair{A{A::SameScale{0}}, "chart toolbar: SameScale(false) on 3 charts in "},
        std::pair{A{A::SameSize{}}, "chart toolbar: SameSize on 3 charts in "}}) {
    SCOPED_TRACE(line);
    run_toolbar_action(record_, nullptr, action);
    EXPECT_TRUE(logged(log_, line));
    const std::vector<std::int32_t> now = served().value_or(std::vector<std::int32_t>{});
    ASSERT_EQ(now.size(), 3u);
    for (std::int32_t id : now)
      EXPECT_NE(shape(id), nullptr) << id;
  }
  // Same size: every chart takes the first one's size.
  const std::vector<std::int32_t> now = *served();
  // The third chart was pasted 200 wide and the first 320, so equal widths show that the size was
  // really taken over. The served list keeps its order, which is why the positions can be
  // compared.
  EXPECT_EQ(shape(now[2])->width, shape(now[0])->width);
}

// A window of our toolbar's class for the handler's messages; its posts are not looked at.
HWND plain_toolbar_window() {
  // Later calls in the same process find the class already registered. Registering then fails
  // without harm, since the class is the same and CreateWindowExW uses the first one.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  };
  wc.lpszClassName = u"CorvellaTestToolbar";
  RegisterClassExW(&wc);
  return CreateWindowExW(WS_EX_LAYERED, u"CorvellaTestToolbar", u"", WS_POPUP, 0, 0, 10, 10,
                         nullptr, nullptr, nullptr, nullptr);
}

TEST_F(SelectionTracking, the_overlay_follow_up_repeats_its_commands_on_every_selected_chart) {
  select({group_of(chart_a_)});
  sync();
  thread_state().modifier_press = true;
  select({group_of(chart_b_)});
  sync();
  ASSERT_EQ(served()->size(), 2u);
  HWND window = plain_toolbar_window();
  const std::size_t entries = host_.undo_entry_count();
  chart::Paint accent;
  accent.theme = 9;
  // The command is written for one chart; the handler has to run it on each chart that is served.
  overlay_requests().selection_commands = {
      chart::ChartCommand{chart::ChartCommand::Color{0, accent}}};
  overlay_requests().asked = true;
  // The message is given straight to the toolbar's procedure. The window's own procedure only
  // passes messages to the default handling and would do nothing with it.
  toolbar_window_proc(record_, window, WM_APP + 3, 0, 0);
  EXPECT_FALSE(overlay_requests().asked);
  EXPECT_TRUE(overlay_requests().selection_commands.empty());
  EXPECT_TRUE(logged(log_,
                     "chart toolbar: Color(0, Paint { theme: 9, row: 0 }) on the selection on 2 "
                     "charts in "));
  // Two charts are rebuilt, yet the user must be able to undo the change in a single step.
  EXPECT_EQ(host_.undo_entry_count(), entries + 1);
  // Both charts were rebuilt and are the ones served now.
  const std::vector<std::int32_t> now = served().value_or(std::vector<std::int32_t>{});
  ASSERT_EQ(now.size(), 2u);
  for (std::int32_t id : now) {
    EXPECT_NE(id, chart_a_);
    EXPECT_NE(id, chart_b_);
    EXPECT_NE(shape(id), nullptr) << id;
  }
  // With several charts there is no toolbar chart to rebuild items for.
  EXPECT_TRUE(chart_overlays().items_rebuilt.empty());
  DestroyWindow(window);
}

TEST_F(SelectionTracking, the_overlay_follow_up_runs_the_returned_actions_and_shows_its_selection) {
  HWND window = plain_toolbar_window();
  // Without a chart on the toolbar: the pending selection goes, nothing is rebuilt.
  overlay_requests().toolbar_selection = std::vector<chart::HitTarget>{};
  toolbar_window_proc(record_, window, WM_APP + 3, 0, 0);
  EXPECT_TRUE(chart_overlays().items_rebuilt.empty());
  // The request is used up even though there was no chart for it, so it can't be applied later to
  // a chart it wasn't meant for.
  EXPECT_FALSE(overlay_requests().toolbar_selection);

  select({group_of(chart_a_)});
  sync();
  const std::size_t entries = host_.undo_entry_count();
  chart::Paint accent;
  accent.theme = 9;
  chart_overlays().returned_actions = {
      {ChartAction{ChartAction::Edit{chart::ChartCommand{chart::ChartCommand::Color{0, accent}}}},
       false}};
  const std::vector<chart::HitTarget> targets{chart::HitTarget{chart::HitTarget::Series{1}}};
  overlay_requests().toolbar_selection = targets;
  overlay_requests().redraw_chart_windows = true;
  // A main overlay has to exist for the chart windows to be drawn again, which is counted below.
  chart_overlays().main.emplace();
  record_.placed = true;
  const int paints = toolbar_painting().paints;
  toolbar_window_proc(record_, window, WM_APP + 3, 0, 0);
  // The id recorded is the one from before the edit. A colour edit gives the chart a new id, so
  // the items are rebuilt before the returned edit runs.
  EXPECT_EQ(chart_overlays().items_rebuilt, std::vector<std::int32_t>{chart_a_});
  EXPECT_EQ(host_.undo_entry_count(), entries + 1) << "the returned edit ran";
  EXPECT_EQ(record_.chart_state->targets, targets);
  EXPECT_FALSE(record_.placed);
  EXPECT_GT(toolbar_painting().paints, paints);
  EXPECT_EQ(chart_overlays().chart_windows_rendered, 1);
  DestroyWindow(window);
}

TEST_F(SelectionTracking, a_right_click_on_our_chart_opens_the_chart_menu_once_it_is_the_toolbars) {
  select({group_of(chart_a_)});
  sync();
  HWND window = plain_toolbar_window();
  // The main overlay is not shown: the chart is the toolbar's, but no menu.
  thread_state().right_press_note = RightPressNote{chart_a_, true};
  // The note says which chart was clicked and the press says where; the handler needs both to open
  // the menu.
  right_press() = RightPress{window, 120, 90};
  toolbar_window_proc(record_, window, WM_APP + 4, 0, 0);
  EXPECT_TRUE(chart_menu().opened.empty());

  // Shown, and a right click on the other chart: it becomes the toolbar's, then its menu opens.
  chart_overlays().main.emplace().shown = true;
  thread_state().right_press_note = RightPressNote{chart_b_, true};
  right_press() = RightPress{window, 450, 90};
  // The note names chart B while the toolbar still shows chart A, so the handler must change the
  // toolbar's chart before it opens the menu.
  toolbar_window_proc(record_, window, WM_APP + 4, 0, 0);
  ASSERT_TRUE(thread_state().current_chart);
  EXPECT_EQ(thread_state().current_chart->chart_id, chart_b_);
  ASSERT_EQ(chart_menu().opened.size(), 1u);
  EXPECT_EQ(chart_menu().opened[0].chart_id, chart_b_);
  // The menu opens at the point of the second press, (450, 90), not at the first one's.
  EXPECT_EQ(chart_menu().opened[0].x, 450);
  EXPECT_EQ(chart_menu().opened[0].y, 90);
  chart_menu() = ChartMenuStandIn{};
  DestroyWindow(window);
}

TEST_F(SelectionTracking, an_edit_with_the_chart_menu_open_keeps_the_menu_on_the_new_chart) {
  select({group_of(chart_a_)});
  sync();
  HWND menu = plain_toolbar_window();
  HWND elsewhere = plain_toolbar_window();
  ShowWindow(menu, SW_SHOWNOACTIVATE);
  ShowWindow(elsewhere, SW_SHOWNOACTIVATE);
  // Moves the focus away from the menu, so that finding the menu active at the end shows that the
  // edit activated it.
  SetFocus(elsewhere);
  chart_menu_window() = menu;
  // Set by hand, as no menu was really opened. It names the chart that the edit is about to
  // replace.
  chart_menu().chart_id = chart_a_;
  const chart::ChartCommand to_line{chart::ChartCommand::Kind{chart::ChartKind::line}};
  run_toolbar_button(record_, nullptr, chart_a_, ChartAction{ChartAction::Edit{to_line}});
  ASSERT_TRUE(thread_state().current_chart);
  const std::int32_t now = thread_state().current_chart->chart_id;
  ASSERT_NE(now, chart_a_);
  EXPECT_EQ(chart_menu().chart_id, now);
  ASSERT_TRUE(chart_menu().chart);
  EXPECT_EQ(chart_menu().chart->kind, chart::ChartKind::line);
  // The running state must have ended with the edit.
  EXPECT_FALSE(chart_menu().command_running);
  EXPECT_EQ(GetActiveWindow(), menu) << "the menu is active again after the repaste";
  // Set to null before the window is destroyed, so the shared handle never names a dead window.
  chart_menu_window() = nullptr;
  chart_menu() = ChartMenuStandIn{};
  DestroyWindow(menu);
  DestroyWindow(elsewhere);
}

// Uses no fixture, so it resets the shared overlays itself at both ends.
TEST(ToolbarElementTop, the_highest_element_box_of_a_loaded_chart_raises_the_top) {
  chart::SlotTable table;
  chart_overlays() = ChartOverlaysStandIn{};
  // A box is an id, then left, top, right and bottom. The tops are 30 and 20.4, and the smaller
  // one is the higher on the slide: it gives 10 + 2 x 20.4 = 50.8, so 51, while the other would
  // give 70.
  chart_overlays().element_boxes[7] = {{1, 10, 30, 50, 40}, {2, 10, 20.4, 50, 25}};
  EXPECT_EQ(chart_element_top(table, 7), std::nullopt) << "no transform";
  table.view_transform = chart::ViewTransform{0, 10, 1, 2, 1};
  EXPECT_EQ(chart_element_top(table, 7), std::nullopt) << "no slot";
  table.chart_slots[7] = chart::ToolbarSlot{};
  EXPECT_EQ(chart_element_top(table, 7), 51) << "10 + 2 x 20.4, rounded";
  // Chart 8 gets a slot but no boxes: a slot and a transform alone give no top.
  table.chart_slots[8] = chart::ToolbarSlot{};
  EXPECT_EQ(chart_element_top(table, 8), std::nullopt) << "no boxes";
  chart_overlays() = ChartOverlaysStandIn{};
}

// Checks when an action built for one target is repeated for all selected ones. With series 1 and
// 3 selected, a command for series 1 becomes a group of two commands. A command that takes a list
// of series gets one merged list instead: series 2, a point of series 0 and series 2 again give 0
// and 2. Mixed kinds of targets and actions that are no edits leave the action unchanged.
TEST(SpreadOverSelection, widens_a_command_over_the_selected_targets) {
  using C = chart::ChartCommand;
  using T = chart::HitTarget;
  const pane_ui::ToolbarChart shown;
  // Wraps a command in the layers a toolbar button gives it, so that whole actions can be
  // compared.
  const auto edit = [](C command) {
    return pane_ui::ToolbarAction{ChartAction{ChartAction::Edit{std::move(command)}}};
  };
  const pane_ui::ToolbarAction second_axis = edit(C{C::SecondAxis{1, true}});
  // One target: exactly the action as built.
  EXPECT_EQ(spread_over_selection(second_axis, {T{T::Series{1}}}, shown), second_axis);
  // Series 1 and 3: the command for each.
  EXPECT_EQ(spread_over_selection(second_axis, {T{T::Series{1}}, T{T::Series{3}}}, shown),
            edit(C{C::Each{{C{C::SecondAxis{1, true}}, C{C::SecondAxis{3, true}}}}}));
  // The series list of all selected series and points, sorted, without repeats.
  EXPECT_EQ(spread_over_selection(edit(C{C::MoveToOther{{2}}}),
                                  {T{T::Series{2}}, T{T::Point{0, 4}}, T{T::Series{2}}}, shown),
            edit(C{C::MoveToOther{{0, 2}}}));
  // Targets of two kinds with a command other than a format: as built.
  EXPECT_EQ(spread_over_selection(second_axis, {T{T::Series{1}}, T{T::Legend{}}}, shown),
            second_axis);
  // Actions other than edits pass as they are.
  const pane_ui::ToolbarAction data{ChartAction{ChartAction::Data{}}};
  EXPECT_EQ(spread_over_selection(data, {T{T::Series{1}}, T{T::Series{2}}}, shown), data);

  // The callback queues through the shared state: without a chart model, as built.
  ToolbarWindowRecord record;
  // The callback is made before the targets and the chart are set. It has to look them up when it
  // is called, so the changes below take effect without making a new one.
  pane_ui::ToolbarEventSender send = toolbar_action_callback(record);
  record.chart_state->targets = {T{T::Series{1}}, T{T::Series{3}}};
  send(second_axis);
  // From here on there is a chart model, so the same action with the same two targets is now
  // widened.
  record.chart_state->chart = std::make_shared<pane_ui::ToolbarChart>();
  send(second_axis);
  send(pane_ui::ToolbarAction{pane_ui::ToolbarAction::SameSize{}});
  // Each send queues exactly one action, in the order sent. A widened action stays one entry, too.
  ASSERT_EQ(record.actions->size(), 3u);
  EXPECT_EQ((*record.actions)[0], second_axis);
  EXPECT_NE((*record.actions)[1], second_axis);
  EXPECT_EQ((*record.actions)[2], pane_ui::ToolbarAction{pane_ui::ToolbarAction::SameSize{}});
}

}  // namespace
}  // namespace corvella::windows
