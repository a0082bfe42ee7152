// Routed commands on a chart's group in the simulated host: undo steps on the desktop's clock,
// and the data sheet woken after Delete and Cut only.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/package.h>
#include <chart_toolbar/controller.h>
#include <desktop/desktop.h>
#include <hostsim/host.h>
#include <slide_chart/chart_reads.h>
#include <slide_chart/paste.h>

#include "../../clipboard/tests/log_capture.h"
#include "chart_toolbar/controller.h"
#include "hooks/command_hooks.h"
#include "hooks/deck_commands.h"
#include "hooks/toolbar_window.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

// The waker is a plain function with no fixture to write to, so its count lives at namespace scope
// and SetUp zeroes it.
int sheet_wakes = 0;
void count_sheet_wake() {
  ++sheet_wakes;
}

// Gives each test its own simulated desktop and a one-slide deck holding one pasted chart. Members
// are destroyed in reverse order, so app_ and host_ go before desk_, which is declared first.
class GroupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk_);
    // The dispid cache, chart reads and last nudge are reached through free functions and can
    // outlive a fixture. Without these resets a test could start from what an earlier one left
    // behind.
    clear_dispid_cache();
    forget_chart_reads();
    forget_last_nudge();
    sheet_wakes = 0;
    set_data_sheet_waker(count_sheet_wake);
    deck_ = &host_.new_presentation("Deck.pptx");
    host_.add_slide(*deck_);
    app_ = host_.application();
    set_ui_application(app_.get());
    const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
    const chart::LayoutSizes sizes{480, 300, 14};
    auto bytes = chart::write_chart_package(
        data, chart::layout_with_default_style(data, core::ThemePalette{}, sizes), sizes.width,
        sizes.height);
    ASSERT_TRUE(bytes);
    chart::Tag tag;
    auto id = paste_chart(app_.get(), nullptr, chart::Bytes(bytes->begin(), bytes->end()),
                          {40, 50, 480, 300}, chart::write_tag(tag), std::nullopt);
    ASSERT_TRUE(id) << id.error();
    chart_id_ = *id;
  }
  void TearDown() override {
    set_data_sheet_waker(nullptr);
    set_ui_application(nullptr);
    forget_chart_reads();
    chart_undo_guard();
    clear_dispid_cache();
    desktop::install(nullptr);
  }
  void run(const GroupCommand& command) {
    const std::int32_t ids[] = {chart_id_};
    run_mso_command(ids, command);
  }

  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  hostsim::Host host_;
  hostsim::Presentation* deck_ = nullptr;
  ComPtr<IDispatch> app_;
  std::int32_t chart_id_ = 0;
};

using Tag = GroupCommand::Tag;

// On the simulated clock the first three nudges fall at 0, 200 and 400 ms and make one entry. The
// fourth comes 1000 ms later and makes the second.
TEST_F(GroupCommandsTest, quick_nudges_share_one_undo_step_and_a_copy_between_them_ends_the_run) {
  const std::size_t before = host_.undo_entry_count();
  const GroupCommand nudge{Tag::nudge, 0, 2, 0};
  run(nudge);
  desk_.advance(200);
  run(nudge);
  desk_.advance(200);
  run(nudge);
  EXPECT_EQ(host_.undo_entry_count(), before + 1);
  desk_.advance(1000);
  run(nudge);
  EXPECT_EQ(host_.undo_entry_count(), before + 2);
  run(GroupCommand{Tag::copy});
  // A gap of 100 ms would join the earlier step if the nudges had followed each other directly, so
  // the third entry comes from the copy in between.
  desk_.advance(100);
  run(nudge);
  EXPECT_EQ(host_.undo_entry_count(), before + 3);
  EXPECT_EQ(sheet_wakes, 0);
}

TEST_F(GroupCommandsTest,
       a_nudge_599_ms_after_the_last_joins_its_step_and_one_600_ms_after_starts_one) {
  const GroupCommand nudge{Tag::nudge, 0, 0, 1};
  // At 599 ms the two nudges add one entry and at 600 ms they add two, so the limit itself already
  // belongs to a new step.
  for (const auto& [gap, entries] : {std::pair{599u, 1u}, std::pair{600u, 2u}}) {
    SCOPED_TRACE(gap);
    // A round must begin with a nudge that opens its own step, or the count would be one short.
    // This call and the 1000 ms at the end of the round both see to that.
    forget_last_nudge();
    const std::size_t before = host_.undo_entry_count();
    run(nudge);
    desk_.advance(gap);
    run(nudge);
    EXPECT_EQ(host_.undo_entry_count(), before + entries);
    desk_.advance(1000);
  }
}

TEST_F(GroupCommandsTest, only_delete_and_cut_wake_the_data_sheet) {
  struct Case {
    GroupCommand command;
    int wakes;
  };
  // Cut stands last because it takes the chart off the slide, and the other two commands need it
  // there.
  const Case cases[] = {{{Tag::align, 0}, 0}, {{Tag::order, 1}, 0}, {{Tag::cut}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(group_command_text(c.command));
    sheet_wakes = 0;
    run(c.command);
    EXPECT_EQ(sheet_wakes, c.wakes);
  }
}

TEST_F(GroupCommandsTest, a_failed_command_is_logged_with_its_ids) {
  const std::int32_t ids[] = {9999};
  run_mso_command(ids, GroupCommand{Tag::remove});
  bool found = false;
  for (const std::string& line : log_.lines())
    found |= line.starts_with("chart toolbar: Delete on [9999] failed: ");
  EXPECT_TRUE(found);
  // The wake depends on the outcome as well as on the command: a Delete that failed does not cause
  // one.
  EXPECT_EQ(sheet_wakes, 0);
}

TEST_F(GroupCommandsTest, the_toolbar_takes_the_outcome_and_its_deferred_messages_are_posted) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"GroupCommandsToolbar";
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, u"GroupCommandsToolbar", u"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                nullptr, nullptr, nullptr);
  thread_state() = chart::ToolbarController{};
  toolbar_window() = window;
  // Bit n of this mask stands for the message WM_APP + n, so bit 3 comes out below as WM_APP + 3.
  deferred_toolbar_messages() = 1u << 3;
  thread_state().slots.handed_ids = std::vector<std::int32_t>{1};
  thread_state().slots.chart_places = std::vector<chart::ChartPlace>{};

  // Align: the charts count as nudged (their places are read again, the served set stays).
  run(GroupCommand{Tag::align, 1});
  EXPECT_TRUE(thread_state().slots.handed_ids);
  EXPECT_FALSE(thread_state().slots.chart_places);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP + 3);
  EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(deferred_toolbar_messages(), 0u);

  // While the toolbar's controller is in use the command still runs but it is left alone.
  {
    // Holding a ToolbarUse keeps the controller from the nested run, which then notes that in the
    // log and leaves the state as it is.
    ToolbarUse outer;
    run(GroupCommand{Tag::order, 3});
  }
  bool noted = false;
  for (const std::string& line : log_.lines())
    noted |= line == "chart toolbar: Order(backward) ran, but the toolbar's state is in use";
  EXPECT_TRUE(noted);
  toolbar_window() = nullptr;
  thread_state() = chart::ToolbarController{};
  DestroyWindow(window);
}

TEST_F(GroupCommandsTest, a_served_chart_cut_makes_the_toolbar_read_the_selection_again) {
  thread_state() = chart::ToolbarController{};
  thread_state().selected_ids = std::vector<std::int32_t>{chart_id_};
  thread_state().slots.handed_ids = std::vector<std::int32_t>{chart_id_};
  // The align above kept handed_ids. A cut of the chart that is both selected and served empties
  // both optionals, so neither list can go on naming a chart that has left the slide.
  run(GroupCommand{Tag::cut});
  EXPECT_FALSE(thread_state().selected_ids);
  EXPECT_FALSE(thread_state().slots.handed_ids);
  thread_state() = chart::ToolbarController{};
}

// The routed Cut reaches the program's clipboard: the chart's package is there for other
// programs, and the program's own Paste brings the chart back with its part.
TEST_F(GroupCommandsTest, a_cut_chart_is_on_the_programs_clipboard_and_its_paste_brings_it_back) {
  hostsim::Slide& slide = *deck_->slides[0];
  const std::size_t before = slide.shapes.size();
  ASSERT_GT(before, 0u);
  run(GroupCommand{Tag::cut});
  EXPECT_EQ(slide.shapes.size(), 0u);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_NE(GetClipboardData(RegisterClipboardFormatW(u"Art::GVML ClipFormat")), nullptr);
  CloseClipboard();
  auto shapes = dispatch_get_object(host_.dispatch_for(slide).get(), "Shapes");
  ASSERT_TRUE(shapes);
  ASSERT_TRUE(dispatch_call(shapes->get(), "Paste", invoke_method));
  ASSERT_EQ(slide.shapes.size(), before);
  bool chart_back = false;
  // The lambda calls itself for the items of a group, which needs a named std::function captured
  // by reference. A shape counts, at whatever depth, when it has a chart, still has its part and
  // carries an id other than chart_id_.
  std::function<void(const hostsim::Shape&)> look = [&](const hostsim::Shape& s) {
    chart_back |= s.has_chart && s.part != nullptr && s.id != chart_id_;
    for (const auto& item : s.group_items)
      look(*item);
  };
  for (const auto& s : slide.shapes)
    look(*s);
  EXPECT_TRUE(chart_back);
}

// The second value is a code read by order and align: 0 is "to front" for an order, while 4 and 7
// are "middle" and "distribute vertically" for an align. A nudge uses the last two values, and 2
// prints without decimals.
TEST(GroupCommandText, names_each_command_as_the_log_writes_it) {
  EXPECT_EQ(group_command_text({Tag::nudge, 0, 2, -1.5}), "Nudge{dx: 2, dy: -1.5}");
  EXPECT_EQ(group_command_text({Tag::order, 0}), "Order(to front)");
  EXPECT_EQ(group_command_text({Tag::align, 7}), "Align(distribute vertically)");
  EXPECT_EQ(group_command_text({Tag::duplicate}), "Duplicate");
  EXPECT_EQ(group_command_text({Tag::remove}), "Delete");
  EXPECT_EQ(group_command_text({Tag::copy}), "Copy");
  EXPECT_EQ(group_command_text({Tag::cut}), "Cut");
  EXPECT_EQ(group_command_text({Tag::align, 4}), "Align(middle)");
}

TEST_F(GroupCommandsTest, deck_copies_are_private_unpredictable_and_gone_after_use) {
  auto presentation = dispatch_get_object(app_.get(), "ActivePresentation");
  ASSERT_TRUE(presentation);
  std::string first_path;
  {
    // Two copies with the same prefix exist at once, so their differing paths show that the prefix
    // alone does not name the file. Both are dropped at the end of this scope, which the exists
    // check after it relies on.
    auto first = current_deck_file(presentation->get(), "check");
    auto second = current_deck_file(presentation->get(), "check");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(first->temporary_copy());
    first_path = first->path();
    const std::filesystem::path file(first_path);
    EXPECT_TRUE(file.filename().string().starts_with("check-"));
    EXPECT_EQ(file.extension(), ".pptx");
    EXPECT_NE(first->path(), second->path());
    // The folder is the process's own: nobody else may enter it.
    const auto folder = std::filesystem::status(file.parent_path()).permissions();
    // The mask keeps the nine permission bits and drops the set-id and sticky ones, so the result
    // must be 0700.
    EXPECT_EQ(folder & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
  }
  EXPECT_FALSE(std::filesystem::exists(first_path));

  // A deck saved as it stands in a presentation file is read where it is.
  const std::filesystem::path own = log_.root() / "Saved.PPTX";
  const Variant args[] = {Variant::text(own.string())};
  ASSERT_TRUE(dispatch_call(presentation->get(), "SaveAs", invoke_method, args));
  auto file = current_deck_file(presentation->get(), "template");
  ASSERT_TRUE(file);
  // The upper-case .PPTX still counts as a presentation file, so the answer is the saved path
  // itself and no copy is made.
  EXPECT_FALSE(file->temporary_copy());
  EXPECT_EQ(file->path(), own.string());
}

TEST(HoverView, a_charts_box_in_pixels_is_rounded_away_from_zero_and_clamped) {
  struct Case {
    std::string name;
    SlotBox box;
    ViewTransform view;
    ScreenBox pixels;
  };
  // A box is left, top, width, height, and a view is origin then scale. In the first case left is
  // 0.5 + 10.25 * 2 = 21, right is 0.5 + 40.25 * 2 = 81, and top is -0.5 + 20 = 19.5, rounded to
  // 20. In the second, -20.5 goes to -21. In the third, 1e10 is clamped to 2147483647. In the
  // last, both edges computed from NaN become 0.
  const Case cases[] = {
      {"halves", {10.25f, 20, 30, 40}, {0.5, -0.5, 2, 1}, {21, 20, 81, 60}},
      {"negative halves", {-10.25f, -20.5f, 0, 0}, {0, 0, 2, 1}, {-21, -21, -21, -21}},
      {"beyond 32 bits", {1e9f, 0, 1e9f, 10}, {0, 0, 10, 1}, {2147483647, 0, 2147483647, 10}},
      {"not a number", {NAN, 0, 10, 10}, {0, 0, 1, 1}, {0, 0, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(slot_screen_box(c.box, c.view), c.pixels);
  }
}

}  // namespace
}  // namespace corvella::windows
