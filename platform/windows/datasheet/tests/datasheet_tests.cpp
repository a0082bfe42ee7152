// The data sheet's write-back against the simulator: an edited sheet rebuilds its chart in one
// undo entry, and the sheet closes only when its chart has definitely gone from its own slide.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/model.h>
#include <chart/package.h>
#include <desktop/desktop.h>
#include <hostsim/frame_windows.h>
#include <hostsim/host.h>

#include "../../clipboard/tests/log_capture.h"
#include "datasheet/datasheet.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace corvella::windows {
namespace {

// A failed write is reported here and gives empty bytes, so the helper always returns and the
// paste that follows gets to fail by itself.
chart::Bytes package_of(const chart::ChartData& data) {
  const chart::LayoutSizes sizes{480, 300, 14};
  const core::ThemePalette theme{};
  auto bytes = chart::write_chart_package(
      data, chart::layout_with_default_style(data, theme, sizes), sizes.width, sizes.height);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? chart::Bytes(bytes->begin(), bytes->end()) : chart::Bytes{};
}

// Sets up a simulated PowerPoint with a chart on the first of two slides, and a state like that of
// a sheet opened on it. There is no window, so the tests call the functions directly with null.
// The state holds neither slide nor presentation, so the chart is looked up by slide id in the
// active presentation.
class DataSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The desktop goes in before anything else and comes out last in `TearDown`, so the calls in
    // between all meet the simulated one.
    desktop::install(&desk_);
    clear_dispid_cache();
    // Readings kept from an earlier test would belong to another host, so they are dropped before
    // and after each test.
    forget_chart_reads();
    deck_ = &host_.new_presentation("Deck.pptx");
    first_ = &host_.add_slide(*deck_);
    // The second slide is there for the test that shows another slide than the chart's.
    host_.add_slide(*deck_);
    app_ = host_.application();
    set_ui_application(app_.get());
    const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
    chart::Tag tag;
    auto id = paste_chart(app_.get(), nullptr, package_of(data), {40, 50, 480, 300},
                          chart::write_tag(tag), std::nullopt);
    ASSERT_TRUE(id) << id.error();
    state_.application = app_;
    state_.slide_id = first_->slide_id;
    state_.shape_id = *id;
    state_.series_shown = data.series.size();
    // Made with the default separators, the same as `state_` holds until a test changes them.
    sheet_ = chart::chart_data_to_sheet(data);
  }
  void TearDown() override {
    set_ui_application(nullptr);
    forget_chart_reads();
    chart_undo_guard();
    clear_dispid_cache();
    desktop::install(nullptr);
  }
  void pend(chart::SheetRows sheet) { *state_.pending.write() = std::move(sheet); }
  bool pending() { return state_.pending.write()->has_value(); }
  // Compares only the start of a line, so a test can leave out parts that vary, such as the
  // milliseconds.
  bool logged(std::string_view start) const {
    for (const std::string& line : log_.lines()) {
      if (line.starts_with(start)) return true;
    }
    return false;
  }

  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  hostsim::Host host_;
  hostsim::Presentation* deck_ = nullptr;
  hostsim::Slide* first_ = nullptr;
  // Declared after `host_`, as is `state_`, so both release their objects before the host is
  // destroyed.
  ComPtr<IDispatch> app_;
  DataSheetState state_;
  chart::SheetRows sheet_;
};

TEST_F(DataSheetTest, an_edited_sheet_is_written_back_as_one_undo_entry) {
  const std::int32_t before_id = state_.shape_id;
  chart::SheetRows edited = sheet_;
  // Row 0 holds the series names and column 0 the categories, so cell [2][1] is the second
  // category of the first series, `values[1]` of `series[0]` below.
  edited[2][1] = "42";
  pend(edited);
  // Counted just before the write, so that the entries made by the set-up don't matter.
  const std::size_t entries = host_.undo_entry_count();
  apply_datasheet(state_, nullptr);
  EXPECT_FALSE(pending());
  EXPECT_EQ(host_.undo_entry_count(), entries + 1);
  // The chart is rebuilt as a new shape, and the state has to follow it for the next write to find
  // its chart.
  EXPECT_NE(state_.shape_id, before_id);
  // One row fewer than the sheet has, as the header row is no category.
  EXPECT_TRUE(logged("datasheet: wrote " + std::to_string(edited.size() - 1) + "x"));
  EXPECT_TRUE(
      logged("datasheet: its chart was written anew as shape " + std::to_string(state_.shape_id)));
  forget_chart_reads();
  auto data = read_chart_data(app_.get(), nullptr, state_.shape_id);
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->series[0].values[1], 42);

  // Nothing pending: nothing happens.
  const std::size_t lines = log_.lines().size();
  // The unchanged number of log lines shows that the call returned before it did any work.
  apply_datasheet(state_, nullptr);
  EXPECT_EQ(log_.lines().size(), lines);
}

// A number typed into the sheet reads with the separators of the user's locale, which the
// system answers from LC_ALL here, and in that locale's form only (the sheet's check refuses
// what the write-back would not read as the same number); the sheet shows the chart's numbers
// with the same separators.
TEST_F(DataSheetTest, typed_numbers_read_with_the_users_separators) {
  struct Case {
    const char* locale;
    const char* text;
    std::optional<double> value;  // none: no number, the cell holds the text
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "3,5", 3.5},
      {"de_DE.UTF-8", "1.234,5", 1234.5},
      {"de_DE.UTF-8", "1,234.5", std::nullopt},  // another locale's form
      {"de_DE.UTF-8", "1.5", std::nullopt},      // "." groups three digits here
      {"de_DE.UTF-8", "12", 12},
      {"en_US.UTF-8", "3,5", std::nullopt},      // "," groups three digits here
      {"en_US.UTF-8", "1.234,5", std::nullopt},  // fits neither the user's nor the invariant form
      {"en_US.UTF-8", "1,234.5", 1234.5},
      {"en_US.UTF-8", "12", 12},
      {"C", "3,5", std::nullopt},
      {"hi_IN.UTF-8", "12,34,567.5", 1234567.5},  // lakh groups
      {"hi_IN.UTF-8", "1,234,567", std::nullopt},
      {"C", "1,234.5", 1234.5},
  };
  // Copied into a string, because the pointer from `getenv` may no longer hold once `setenv` has
  // run.
  std::optional<std::string> old;
  if (const char* value = std::getenv("LC_ALL")) old = value;
  // The cases share one chart, each rewriting what the one before left; `state_.shape_id` follows
  // it from shape to shape.
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    // Has to follow `setenv`, since the separators are read from the locale at the time of the
    // call.
    state_.separators = user_number_separators();
    forget_chart_reads();
    auto shown = read_chart_data(app_.get(), nullptr, state_.shape_id);
    ASSERT_TRUE(shown) << shown.error();
    // The first category of the second series, which is cell [1][2] of the sheet. It goes through
    // every write untouched, to show that the displayed form reads back as the same number.
    shown->series[1].values[0] = 2.25;  // shown as the locale writes it, read back unchanged
    chart::SheetRows edited = chart::chart_data_to_sheet(*shown, state_.separators);
    EXPECT_EQ(edited[1][2], std::string_view(c.locale).starts_with("de") ? "2,25" : "2.25");
    edited[2][1] = c.text;
    pend(edited);
    apply_datasheet(state_, nullptr);
    forget_chart_reads();
    auto data = read_chart_data(app_.get(), nullptr, state_.shape_id);
    ASSERT_TRUE(data) << data.error();
    // Where no number is expected, the value must be absent; a 0 would fail the comparison.
    EXPECT_EQ(data->series[0].values[1], c.value) << c.locale << " " << c.text;
    EXPECT_EQ(data->series[1].values[0], 2.25) << c.locale << " " << c.text;
  }
  if (old) {
    setenv("LC_ALL", old->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

TEST_F(DataSheetTest, a_new_series_brings_the_colours_along) {
  chart::SheetRows edited = sheet_;
  edited[0].push_back("Added");
  // Only the first category gets a value; the rows after it stay one cell shorter than the header.
  edited[1].push_back("7");
  pend(edited);
  apply_datasheet(state_, nullptr);
  // The header row has a corner cell besides one cell per series, so its old length equals the new
  // number of series.
  EXPECT_EQ(state_.series_shown, sheet_[0].size());
  EXPECT_EQ(state_.series_colors.size(), sheet_[0].size());
}

TEST_F(DataSheetTest, a_sheet_without_categories_is_not_written) {
  const std::int32_t id = state_.shape_id;
  // The header row alone: series names without a single category.
  pend(chart::SheetRows{sheet_[0]});
  apply_datasheet(state_, nullptr);
  EXPECT_TRUE(logged("datasheet: not written: a chart needs at least one category and one series"));
  // The sheet shows the refusal, until a sheet is written.
  EXPECT_EQ(state_.refusal, "a chart needs at least one category and one series");
  // A refused sheet leaves the chart in place under its old id.
  EXPECT_EQ(state_.shape_id, id);
  EXPECT_TRUE(first_->find(id));
  pend(sheet_);
  // Writing the unchanged sheet succeeds, which is what empties the refusal.
  apply_datasheet(state_, nullptr);
  EXPECT_EQ(state_.refusal, "");
}

TEST_F(DataSheetTest, deleting_the_chart_closes_the_sheet_without_writing) {
  // Rows are left waiting on purpose, to show that closing drops them.
  pend(sheet_);
  auto shape = find_shape_by_id(app_.get(), nullptr, state_.shape_id);
  ASSERT_TRUE(shape) << shape.error();
  ASSERT_TRUE(dispatch_call(shape->get(), "Delete", DISPATCH_METHOD));
  // Counted after the deletion, so that an entry made by the deletion itself isn't taken for a
  // write.
  const std::size_t entries = host_.undo_entry_count();
  EXPECT_TRUE(close_datasheet_if_gone(state_, nullptr));
  EXPECT_TRUE(logged("datasheet: its chart is gone"));
  EXPECT_FALSE(pending());
  // With the waiting rows dropped, a late call has nothing to write and adds no undo entry.
  apply_datasheet(state_, nullptr);
  EXPECT_FALSE(logged("datasheet: wrote"));
  EXPECT_EQ(host_.undo_entry_count(), entries);
}

TEST_F(DataSheetTest, showing_another_slide_keeps_the_sheet_and_its_edits) {
  pend(sheet_);
  // The view moves to slide 2 while the chart stays on slide 1. The look-up goes by the slide's id
  // and not by the slide in view, so the chart is still found.
  host_.go_to_slide(*deck_, 2);
  EXPECT_FALSE(close_datasheet_if_gone(state_, nullptr));
  EXPECT_TRUE(pending());
  EXPECT_FALSE(logged("datasheet: its chart is gone"));
}

TEST_F(DataSheetTest, a_failed_look_up_keeps_the_sheet_and_is_logged) {
  pend(sheet_);
  hostsim::FaultRule rule;
  // `HasChart` is the last thing the check reads: slide and shape are already found, and only the
  // final answer fails.
  rule.member = "HasChart";
  host_.add_fault(rule);
  EXPECT_FALSE(close_datasheet_if_gone(state_, nullptr));
  host_.clear_faults();
  EXPECT_TRUE(pending());
  EXPECT_TRUE(
      logged("datasheet: its chart could not be looked up; the sheet stays open: "
             "PowerPoint: "));
  EXPECT_FALSE(logged("datasheet: its chart is gone"));
}

TEST_F(DataSheetTest, the_presentation_window_is_the_frame_in_front) {
  const hostsim::FrameWindows windows = hostsim::frame_windows(host_, *deck_);
  ASSERT_NE(windows.frame, nullptr);
  // The focus is put in a pane inside the frame, so the function has to climb from it to the
  // frame.
  SetFocus(windows.slide_pane);
  EXPECT_EQ(presentation_window(app_.get()), windows.frame);
  // Nothing in front and no readable `HWND`: no window.
  SetFocus(nullptr);
  EXPECT_EQ(presentation_window(app_.get()), nullptr);
}

}  // namespace
}  // namespace corvella::windows
