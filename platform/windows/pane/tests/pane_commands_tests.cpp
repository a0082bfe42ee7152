// The pane's command drain and the commands the add-in carries out itself, on a plain window (the
// interface-side effects are covered with the pane window's tests).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <fmt/format.h>

#include <desktop/desktop.h>
#include <desktop/shell.h>
#include <desktop/win32.h>

#include "../src/recent_colors_file.h"
#include "bridge/application.h"
#include "pane/pane_commands.h"
#include "pane/pane_window.h"
#include "pane/settings_commands.h"
#include "slide_tools/neighbours.h"
#include "testing/scripted_dispatch.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using namespace pane_ui::command;
using pane_ui::PaneCommand;

std::vector<UINT>* seen_messages = nullptr;

// Notes only messages from WM_APP up, so the window's ordinary traffic stays out of the
// expectations.
LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message >= WM_APP && seen_messages != nullptr) seen_messages->push_back(message);
  // Clearing the flag on delivery lets a later command post again; while it is set, further
  // requests add no second message.
  if (message == pane_ui::WM_PANE_REFRESH) pane_ui::pane_thread_values().refresh_posted = false;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class PaneCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep the folders of tests running side by side apart.
    root_ = fs::temp_directory_path() /
            ("corvella-pane-commands-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
    // The desktop goes in before the class is registered and the window created, since both calls
    // are answered by it.
    desktop::install(&desktop_);
    seen_messages = &messages_;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = recording_proc;
    window_class.lpszClassName = u"PaneCommandsTest";
    RegisterClassExW(&window_class);
    window_ = CreateWindowExW(0, u"PaneCommandsTest", u"", WS_VISIBLE, 0, 0, 400, 800, nullptr,
                              nullptr, nullptr, nullptr);
    // Refresh requests find their target through these values, so they must name this test's
    // window and start with no refresh pending.
    auto& values = pane_ui::pane_thread_values();
    values.pane_window = window_;
    values.refresh_posted = false;
    pane_subsystems_stand_in().commands.clear();
    // DrainOrderTest leaves a hook here that captures its own fixture, so it has to go before a
    // command of this test can run it.
    pane_subsystems_stand_in().on_command = nullptr;
  }
  void TearDown() override {
    set_task_pane_object(nullptr);
    // Nothing may still name the window once it is destroyed, so the thread's values are reset
    // first; the desktop is uninstalled only after that, while the member it points to is still
    // alive.
    pane_ui::pane_thread_values() = {};
    DestroyWindow(window_);
    seen_messages = nullptr;
    desktop::install(nullptr);
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("APPDATA");
    fs::remove_all(root_);
  }
  // Answers the log's lines without their prefix, which ends at the first "] ", so that tests
  // compare the text alone. A log never written gives an empty list.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(root_ / "local" / "Corvella" / "addin.log");
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
  }
  // Runs the command handler directly, with no message sent to ask for it, so a test decides
  // exactly when the queue is taken.
  void drain() { handle_pane_command(state_, window_); }
  std::vector<PaneCommand>& recorded() { return pane_subsystems_stand_in().commands; }

  fs::path root_;
  desktop::SimDesktop desktop_;
  HWND window_ = nullptr;
  std::vector<UINT> messages_;
  pane_ui::PaneState state_;
};

// The drain's order is watched on two kinds of command: the stand-in records OpenAccountPage,
// the settings' refresh hook RefreshModels; both tell `seen` and run `on_command`.
class DrainOrderTest : public PaneCommandsTest {
 protected:
  void SetUp() override {
    PaneCommandsTest::SetUp();
    pane_subsystems_stand_in().on_command = [this] { observe("OpenAccountPage"); };
    // Works on a local copy of the current operations and replaces one hook, leaving the others as
    // they were.
    SettingsOperations operations = settings_operations();
    operations.refresh_model_lists = [this](const fs::path&) { observe("RefreshModels"); };
    set_settings_operations(std::move(operations));
  }
  void TearDown() override {
    // The installed hook captures this fixture, so it is taken out before the base part is torn
    // down.
    reset_settings_operations();
    PaneCommandsTest::TearDown();
  }
  void observe(std::string name) {
    // The name is noted before the callback runs, so commands drained from inside the callback are
    // listed after the one that caused them.
    seen.push_back(std::move(name));
    if (on_command) on_command();
  }
  std::vector<std::string> seen;
  std::function<void()> on_command;
};

TEST_F(DrainOrderTest, drains_in_order_with_commands_queued_meanwhile_last) {
  state_.queue->push(OpenAccountPage{});
  state_.queue->push(RefreshModels{});
  state_.queue->push(OpenAccountPage{});
  bool queued = false;
  on_command = [&] {
    // The exchange lets only the first command push another; without it each command would queue
    // one more and the drain would never end. The extra RefreshModels lands behind the two still
    // waiting, hence fourth.
    if (!std::exchange(queued, true)) state_.queue->push(RefreshModels{});
  };
  drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"OpenAccountPage", "RefreshModels", "OpenAccountPage",
                                            "RefreshModels"}));
  EXPECT_TRUE(state_.queue->empty());
  drain();  // an empty queue: nothing at all
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(DrainOrderTest, a_drain_entered_again_takes_the_next_commands_itself) {
  state_.queue->push(RefreshModels{});
  state_.queue->push(OpenAccountPage{});
  state_.queue->push(RefreshModels{});
  // The depth at which each command ran: 0 for the outer drain, 1 for the one entered from inside
  // a command.
  std::vector<std::size_t> depth_at;
  int depth = 0;
  on_command = [&] {
    depth_at.push_back(static_cast<std::size_t>(depth));
    // Only the first command enters the drain again. That inner drain runs the remaining two at
    // depth 1, and the outer one then finds the queue empty. No command runs twice, so each must
    // leave the queue before it is carried out.
    if (depth == 0 && depth_at.size() == 1) {
      ++depth;
      drain();  // as a message let through by a modal loop would
      --depth;
    }
  };
  drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"RefreshModels", "OpenAccountPage", "RefreshModels"}));
  EXPECT_EQ(depth_at, (std::vector<std::size_t>{0, 1, 1}));
}

TEST_F(PaneCommandsTest, presentation_commands_post_one_refresh) {
  // No application: the tool runs nothing but the refresh is still asked for, once.
  state_.queue->push(RunTool{"cvStackV"});
  state_.queue->push(RunTool{"cvStackH"});
  state_.queue->push(RunCheckAction{pane_ui::check_action::Run{true}});
  drain();
  // Three commands asked for a refresh, but the flag set by the first post holds back the others.
  EXPECT_EQ(desktop_.queued_messages(), 1u);
  // Pumping delivers the message to recording_proc, which clears the flag for the second half of
  // the test.
  desktop_.pump();
  EXPECT_EQ(messages_, std::vector<UINT>{0x8001});
  const auto lines = log_lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"pane command cvStackV", "pane command cvStackH"}));
  // The check commands go to the template check, not to the stand-in.
  EXPECT_TRUE(recorded().empty());

  // A refused post leaves the flag clear, so the next command posts again.
  desktop_.set_posts_fail(true);
  state_.queue->push(RunTool{"cvStackV"});
  drain();
  EXPECT_FALSE(pane_ui::pane_thread_values().refresh_posted);
  desktop_.set_posts_fail(false);
  state_.queue->push(RunTool{"cvStackV"});
  drain();
  // The post went through and has not been pumped, so the flag is still set.
  EXPECT_TRUE(pane_ui::pane_thread_values().refresh_posted);
}

TEST_F(PaneCommandsTest, run_tool_and_refresh_answers_only_its_own_notice) {
  // Knows no names and fails each call, so the tool has nothing to work with and raises no notice
  // of its own.
  auto application = testing::ScriptedDispatch::create(
      std::vector<std::u16string>{}, [](DISPID, VARIANT*) { return DISP_E_MEMBERNOTFOUND; });
  show_notice("an older notice");
  ToolRunAndNotice run = run_tool_and_refresh(application.get(), "cvNoSuchTool");
  // The older notice is still there, but it must not be reported as this run's answer.
  EXPECT_FALSE(run.notice.has_value());
  run_tool_and_refresh(application.get(), "cvNoSuchTool");
  EXPECT_EQ(desktop_.queued_messages(), 1u);  // two runs, one refresh waiting

  // With no pane window there is nowhere to post, so the count stays at the one message already
  // waiting.
  pane_ui::pane_thread_values().pane_window = nullptr;
  run_tool_and_refresh(application.get(), "cvNoSuchTool");
  EXPECT_EQ(desktop_.queued_messages(), 1u);

  EXPECT_TRUE(post_app_wake(window_).has_value());
  desktop_.set_posts_fail(true);
  EXPECT_FALSE(post_app_wake(window_).has_value());
  desktop_.set_posts_fail(false);
}

TEST_F(PaneCommandsTest, resize_pane_steps_by_74_pixels_a_96th) {
  struct Case {
    UINT dpi;
    bool wider;
    std::int32_t width;
  };
  // The pane starts 400 wide. At 96 dpi the step is 74, giving 474 or 326; at 144 dpi it is 74 *
  // 144 / 96 = 111, giving 511 or 289.
  const Case cases[] = {{96, true, 474}, {96, false, 326}, {144, true, 511}, {144, false, 289}};
  for (const Case& c : cases) {
    desktop_.set_system_dpi(c.dpi);
    std::vector<std::int32_t> put;
    auto pane = testing::ScriptedDispatch::create(std::vector<std::u16string>{u"Width"},
                                                  [](DISPID, VARIANT* result) {
                                                    // The result pointer is null when the width is
                                                    // written, so the scripted 400 is given only to a
                                                    // caller that wants a value.
                                                    if (result != nullptr) {
                                                      result->vt = VT_I4;
                                                      result->lVal = 400;
                                                    }
                                                    return S_OK;
                                                  });
    set_task_pane_object(pane.get());
    state_.queue->push(ResizePane{c.wider});
    drain();
    // One call reads the width and the second writes it; the checks below look at the write.
    ASSERT_EQ(pane->invokes.size(), 2u);
    EXPECT_EQ(pane->invokes[1].flags, DISPATCH_PROPERTYPUT);
    ASSERT_EQ(pane->invokes[1].args.size(), 1u);
    EXPECT_EQ(pane->invokes[1].args[0].get()->lVal, c.width) << c.dpi << " " << c.wider;
  }
  // Failing reads are logged; without the task pane nothing happens.
  auto failing = testing::ScriptedDispatch::create(std::vector<std::u16string>{u"Width"},
                                                   [](DISPID, VARIANT*) { return E_FAIL; });
  set_task_pane_object(failing.get());
  state_.queue->push(ResizePane{true});
  drain();
  EXPECT_TRUE(log_lines().back().starts_with("resizing the pane failed: "));
  set_task_pane_object(nullptr);
  state_.queue->push(ResizePane{true});
  drain();
  // The single call is the failed read: no write followed it, and the later command, with no task
  // pane set, did not reach the object.
  EXPECT_EQ(failing->invokes.size(), 1u);
}

TEST_F(PaneCommandsTest, recent_colors_are_written_whole_as_hex_lines) {
  state_.queue->push(SaveRecentColors{{{255, 0, 0}, {1, 2, 3}}});
  drain();
  const fs::path file = root_ / "roaming" / "Corvella" / "recent-colors.txt";
  // Opened as binary so that the line ends are compared exactly as written.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "FF0000\n010203\n");
  EXPECT_EQ(read_recent_colors(file), (std::vector<QColor>{QColor(255, 0, 0), QColor(1, 2, 3)}));

  state_.queue->push(SaveRecentColors{{}});
  drain();
  // An empty list leaves an empty file in place rather than removing it.
  EXPECT_EQ(fs::file_size(file), 0u);
  // Only the file itself is in the folder: the temporary one was renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);

  // A folder where the file should be: the failure is logged, the old list is not touched.
  EXPECT_FALSE(write_recent_colors(root_ / "roaming", {{1, 2, 3}}).has_value());
  ::unsetenv("APPDATA");
  state_.queue->push(SaveRecentColors{{{1, 1, 1}}});
  drain();  // no folder variable: nothing written, nothing logged
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(PaneCommandsTest, reading_recent_colors_keeps_ten_and_skips_bad_lines) {
  const fs::path file = root_ / "colors.txt";
  fs::create_directories(root_);
  {
    std::ofstream out(file, std::ios::binary);
    // The first line shows that a leading # and a carriage return are accepted; the second is
    // skipped and takes none of the ten places.
    out << "#010101\r\nnot a colour\n";
    // Adds eleven good lines to the one above, twelve in all, so the limit of ten is really
    // reached. Index 0 is 010101, index 1 is 020000, and index 9 is 0A0000, which is red 10.
    for (int i = 2; i <= 12; ++i)
      out << fmt::format("{:02X}0000\n", i);
  }
  std::vector<QColor> colors = read_recent_colors(file);
  ASSERT_EQ(colors.size(), 10u);
  EXPECT_EQ(colors[0], QColor(1, 1, 1));
  EXPECT_EQ(colors[9], QColor(10, 0, 0));
  EXPECT_TRUE(read_recent_colors(root_ / "missing.txt").empty());
}

TEST_F(PaneCommandsTest, files_and_links_open_through_the_shell) {
  desktop::shell_requests().clear();
  fs::create_directories(root_);
  const fs::path there = root_ / "report.pdf";
  std::ofstream(there) << "x";
  state_.queue->push(OpenFile{there.string()});
  // Neither the folder nor the file exists, so the shell answers 2. Shell answers above 32 mean
  // success, which is why only this request is logged.
  state_.queue->push(OpenFile{(root_ / "moved" / "old.pdf").string()});
  state_.queue->push(OpenLink{"https://example.com/"});
  drain();
  ASSERT_EQ(desktop::shell_requests().size(), 3u);
  EXPECT_EQ(desktop::shell_requests()[0].answer, 42);
  EXPECT_EQ(desktop::shell_requests()[0].operation, u"open");
  EXPECT_EQ(desktop::shell_requests()[0].window, window_);
  EXPECT_EQ(desktop::shell_requests()[1].answer, 2);
  EXPECT_EQ(desktop::shell_requests()[2].answer, 42);
  EXPECT_EQ(log_lines(), std::vector<std::string>{fmt::format(
                             "opening {} failed (2)", (root_ / "moved" / "old.pdf").string())});
}

// A link opens through the shell only when it is a web or mail address: the shell would as
// readily run a program, open a file or a share, or start any registered protocol.
TEST_F(PaneCommandsTest, only_web_and_mail_links_open) {
  struct Case {
    const char* address;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", true},
      {"HTTP://EXAMPLE.COM/", true},
      {"mailto:someone@example.com", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"\\\\server\\share\\deck.pptx", false},
      {"javascript:alert(1)", false},
      {"ms-settings:privacy", false},
      {"search-ms:query=x", false},
      {" https://example.com/", false},
      {"https://example.com/ x.exe", false},
      {"http:example.com", false},
      {"https://", false},
      {"mailto:", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Emptied for each address, so the count and index 0 below belong to the current case alone.
    desktop::shell_requests().clear();
    state_.queue->push(OpenLink{c.address});
    drain();
    ASSERT_EQ(desktop::shell_requests().size(), c.opens ? 1u : 0u) << c.address;
    if (c.opens) {
      // The address is handed on unchanged, capitals included.
      EXPECT_EQ(desktop::shell_requests()[0].file, oleauto::to_utf16(c.address));
    }
  }
  // Twelve of the fifteen addresses are refused, each leaving one line; the three that open leave
  // none.
  EXPECT_EQ(log_lines().size(), 12u);
}

TEST_F(PaneCommandsTest, the_file_dialog_is_set_up_and_its_failures_logged) {
  desktop::shown_file_dialogs().clear();
  // The scripted answer is the code Windows gives when the user cancels; the empty last field
  // means no step is made to fail.
  desktop::script_file_dialog({{}, static_cast<HRESULT>(0x800704C7), ""});
  state_.queue->push(AttachFiles{});
  drain();
  ASSERT_EQ(desktop::shown_file_dialogs().size(), 1u);
  const desktop::ShownFileDialog& shown = desktop::shown_file_dialogs()[0];
  EXPECT_EQ(shown.owner, window_);
  // Masked, so the test demands these option bits but allows others beside them.
  EXPECT_EQ(shown.options & 0x1240u, 0x1240u);
  EXPECT_EQ(shown.title, u"Attach files");
  ASSERT_EQ(shown.file_types.size(), 2u);
  EXPECT_EQ(shown.file_types[0].first, u"Documents and pictures");
  EXPECT_EQ(shown.file_types[1].second, u"*.*");
  EXPECT_TRUE(log_lines().empty());  // a cancel logs nothing

  for (const char* step : {"create", "options", "title", "types", "show", "results"}) {
    // The dialog itself would succeed with a file chosen, so the failure logged comes from the one
    // step named here, whether before, during or after showing it.
    desktop::script_file_dialog({{u"/tmp/a.txt"}, S_OK, step});
    state_.queue->push(AttachFiles{});
    drain();
    EXPECT_TRUE(log_lines().back().starts_with("the file dialog failed: ")) << step;
  }
}

}  // namespace
}  // namespace corvella::windows
