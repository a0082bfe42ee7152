// The task pane window procedure on the simulated desktop, and the pane globals' handlers.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/desktop.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/globals.hpp"
#include "pane_ui/pane_globals.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"

namespace pane_ui {
namespace {

using corvella::agent::ChatUpdate;

ChatUpdate words_update(const char* text) {
  return ChatUpdate{ChatUpdate::Words{text}};
}

class FakeHost final : public PaneHost, public PaneDeckReader {
 public:
  void handle_pane_commands(PaneState& state, HWND) override {
    ++drains;
    if (throw_once) {
      throw_once = false;
      throw std::runtime_error("broken command");
    }
    if (!keep_commands) {
      while (std::optional<PaneCommand> command = state.queue->pop())
        ran.push_back(*command);
    }
  }
  std::optional<PaneSelection> read_selection() override {
    ++reads;
    return selection;
  }
  void preview_circle_arrangement(PaneState&, HWND) override { ++previews; }
  void revoke_drop_target(HWND) override { ++revokes; }
  std::optional<QColor> pixel_under_cursor() override { return under_cursor; }

  int drains = 0;
  int reads = 0;
  int previews = 0;
  int revokes = 0;
  bool throw_once = false;
  bool keep_commands = false;
  std::vector<PaneCommand> ran;
  std::optional<PaneSelection> selection;
  std::optional<QColor> under_cursor;
};

class RecordingSender final : public PaneCommandSender {
 public:
  void send(PaneCommand command) override { sent.push_back(std::move(command)); }
  std::vector<PaneCommand> sent;
};

class PaneWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk);
    desk.clock().set(1000);
    install_pane_platform();
    set_pane_log([this](std::string_view line) { log.emplace_back(line); });
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = pane_wnd_proc;
    wc.lpszClassName = u"CorvellaPaneTest";
    RegisterClassExW(&wc);
    auto* created = new PaneState();
    created->surface.window =
        std::shared_ptr<UiWindow>(UiWindow::create(QStringLiteral("TaskPaneWindow")));
    created->host = host;
    state = created;
    hwnd = CreateWindowExW(0, u"CorvellaPaneTest", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 800,
                           nullptr, nullptr, nullptr, created);
    ASSERT_NE(hwnd, nullptr);
    pane_thread_values().pane_window = hwnd;
    shared_pane_window().store(hwnd);
    desk.pump();
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    set_pane_log(nullptr);
    pane_thread_values() = PaneThreadValues{};
    pane_flags() = PaneFlags{};
    // The background sync's neighbours live for the thread: each test starts them afresh.
    scripted_chat_host() = ScriptedChatHost{};
    set_pane_chat_host(nullptr);
    take_background_results();
    for (auto& changed : harness_changed())
      changed.store(false);
    // A reader a test installed holds that test's locals: it must not outlive the test.
    set_harness_change_reader(nullptr);
    desktop::install(nullptr);
  }
  TaskPaneRoot& root() { return *qobject_cast<TaskPaneRoot*>(state->surface.window->root()); }
  ColorTools& tools() { return *state->surface.window->globals().color_tools(); }
  LRESULT send(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) {
    return SendMessageW(hwnd, msg, wparam, lparam);
  }

  desktop::SimDesktop desk;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  PaneState* state = nullptr;
  HWND hwnd = nullptr;
  std::vector<std::string> log;
};

TEST_F(PaneWindowTest, rejected_characters_deliver_nothing_but_the_queue_still_drains) {
  for (WPARAM code : {WPARAM{0x7F}, WPARAM{0x85}, WPARAM{0xDC00}}) {
    state->queue->push(command::NewChat{});
    const int drains = host->drains;
    send(WM_CHAR, code);
    EXPECT_EQ(host->drains, drains + 1) << code;
    EXPECT_TRUE(state->queue->empty()) << code;
  }
}

TEST_F(PaneWindowTest, a_refused_character_drains_even_while_the_guard_is_held) {
  state->in_use = 1;
  state->queue->push(command::NewChat{});
  send(WM_CHAR, 0x7F);
  EXPECT_TRUE(state->queue->empty());
  state->queue->push(command::NewChat{});
  send(WM_CHAR, 'a');  // accepted but not deliverable: passed on, the queue waits
  EXPECT_FALSE(state->queue->empty());
  state->in_use = 0;
}

TEST_F(PaneWindowTest, the_circle_preview_shows_at_once_and_once_more_after_250_ms) {
  send(WM_PANE_PREVIEW);
  EXPECT_EQ(host->previews, 0);  // no preview open: nothing
  state->circle_preview_query = "r=100";
  pane_flags().preview_posted = true;
  send(WM_PANE_PREVIEW);
  EXPECT_FALSE(pane_flags().preview_posted);
  EXPECT_EQ(host->previews, 1);
  desk.advance(250);
  desk.pump();
  EXPECT_EQ(host->previews, 2);
  desk.advance(1000);
  desk.pump();
  EXPECT_EQ(host->previews, 2);  // the preview timer fired once
}

TEST_F(PaneWindowTest, updates_after_a_skipped_poll_ask_for_another_sync) {
  desk.pump();
  pane_flags().poll_skipped = true;
  pump_posted().store(false);
  scripted_chat_host().script({words_update("a")});
  scripted_chat_host().script({words_update("b")});
  send(WM_PANE_PUMP);
  EXPECT_FALSE(pane_flags().poll_skipped);
  EXPECT_TRUE(pump_posted().load());
  desk.pump();  // the posted sync takes the second update
  ASSERT_TRUE(last_chat_view_input());
  EXPECT_EQ(last_chat_view_input()->updates, std::vector<ChatUpdate>{words_update("b")});
  EXPECT_FALSE(pump_posted().load());
}

TEST_F(PaneWindowTest, showing_the_window_posts_one_refresh) {
  ShowWindow(hwnd, SW_HIDE);
  desk.pump();
  host->selection = PaneSelection{true, 0, "", false, false, std::nullopt};
  const int reads = host->reads;
  send(WM_SHOWWINDOW, 1);
  send(WM_SHOWWINDOW, 1);
  EXPECT_TRUE(pane_thread_values().refresh_posted);
  ShowWindow(hwnd, SW_SHOW);
  desk.pump();
  EXPECT_EQ(host->reads, reads + 1);
  EXPECT_FALSE(pane_thread_values().refresh_posted);
}

TEST_F(PaneWindowTest, selection_refresh_reads_when_visible_or_forced_and_writes_the_facts) {
  PaneSelection three;
  three.has_window = true;
  three.shape_count = 3;
  three.last_shape_name = "Rectangle 3";
  three.theme_colors = corvella::core::ThemePalette{};
  (*three.theme_colors)[4] = corvella::core::Rgb{0x0F, 0x6C, 0xBD};
  host->selection = three;
  send(WM_PANE_REFRESH);
  EXPECT_EQ(root().status_text(), QStringLiteral("3 shapes selected · reference: Rectangle 3"));
  EXPECT_EQ(root().selected_count(), 3);
  ASSERT_EQ(tools().theme_colors().size(), 60);
  EXPECT_EQ(tools().theme_colors()[4], QColor(0x0F, 0x6C, 0xBD));
  EXPECT_EQ(tools().theme_color_labels()[0], "Dark 1");
  EXPECT_EQ(tools().theme_color_labels()[14], "Accent 1, lighter 80%");

  // Same colours: the palette is not rebuilt.
  QSignalSpy palette(&tools(), &ColorTools::theme_colors_changed);
  send(WM_PANE_REFRESH);
  EXPECT_EQ(palette.count(), 0);

  // Hidden: nothing is read unless the refresh was forced.
  ShowWindow(hwnd, SW_HIDE);
  const int reads = host->reads;
  send(WM_PANE_REFRESH);
  EXPECT_EQ(host->reads, reads);
  pane_flags().refresh_forced = true;
  host->selection->shape_count = 1;
  send(WM_PANE_REFRESH);
  EXPECT_EQ(host->reads, reads + 1);
  EXPECT_EQ(root().status_text(), QStringLiteral("Rectangle 3 selected"));
  EXPECT_FALSE(pane_flags().refresh_forced);
}

TEST(SelectionSummaryTest, texts) {
  EXPECT_EQ(selection_summary(std::nullopt), "No presentation open");
  PaneSelection none;
  EXPECT_EQ(selection_summary(none), "No presentation open");
  none.has_window = true;
  EXPECT_EQ(selection_summary(none), "No shapes selected");
  // Charts the chart toolbar serves have left the presentation's selection: they are named.
  PaneSelection served = none;
  served.served_chart_count = 1;
  served.served_chart_name = "Revenue chart";
  EXPECT_EQ(selection_summary(served), "Revenue chart selected");
  served.served_chart_count = 2;
  EXPECT_EQ(selection_summary(served), "2 shapes selected · reference: Revenue chart");
  served.shape_count = 1;
  served.last_shape_name = "Rectangle 3";
  EXPECT_EQ(selection_summary(served), "Rectangle 3 selected");
}

// A name that could turn the line around stands isolated in it; others stand as they are.
TEST(SelectionSummaryTest, a_right_to_left_name_stands_isolated_in_the_line) {
  const QString fsi(QChar(0x2068));
  const QString pdi(QChar(0x2069));
  struct Case {
    QString name;
    bool isolated;
  };
  for (const Case& c : {Case{QStringLiteral("Revenue 2"), false},
                        Case{QString::fromUtf8("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"), true},
                        Case{QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 7"), true},
                        Case{QStringLiteral("abc") + QChar(0x202E), true},
                        Case{QStringLiteral("x") + QChar(0x2067), true}}) {
    PaneSelection one;
    one.has_window = true;
    one.shape_count = 1;
    one.last_shape_name = c.name.toStdString();
    const QString shown = c.isolated ? fsi + c.name + pdi : c.name;
    EXPECT_EQ(selection_summary(one), shown + QStringLiteral(" selected")) << c.name.toStdString();
    one.shape_count = 3;
    EXPECT_EQ(selection_summary(one), QStringLiteral("3 shapes selected · reference: ") + shown)
        << c.name.toStdString();
  }
}

TEST_F(PaneWindowTest, background_sync_waits_10_ms_while_the_guard_is_held) {
  scripted_chat_host().script({words_update("hello")});
  state->in_use = 1;
  send(WM_PANE_PUMP);
  EXPECT_EQ(scripted_chat_host().polls, 0);
  ASSERT_TRUE(state->frame_timer.deadline);
  state->in_use = 0;
  desk.advance(10);
  desk.pump();
  EXPECT_EQ(scripted_chat_host().polls, 1);
  ASSERT_TRUE(last_chat_view_input());
  ASSERT_EQ(last_chat_view_input()->updates.size(), 1u);
  EXPECT_FALSE(last_chat_view_input()->accounts);

  // A harness's changed flag or an account result asks for the account snapshot.
  harness_changed()[2].store(true);
  push_background_result(DriveSearch{1, std::string("search failed")});
  send(WM_PANE_PUMP);
  EXPECT_TRUE(last_chat_view_input()->accounts);
  EXPECT_EQ(last_chat_view_input()->results.size(), 1u);
  EXPECT_FALSE(harness_changed()[2].load());
  EXPECT_TRUE(pane_flags().poll_skipped);  // nothing scripted: the poll was empty
}

// The harnesses' own changed flags, as the add-in installs them, ask for the account snapshot
// once per change.
TEST_F(PaneWindowTest, a_changed_harness_asks_for_the_account_snapshot_once) {
  int changes = 1;
  int asked = 0;
  set_harness_change_reader([&] {
    ++asked;
    return std::exchange(changes, 0) > 0;
  });
  send(WM_PANE_PUMP);
  ASSERT_TRUE(last_chat_view_input());
  EXPECT_TRUE(last_chat_view_input()->accounts);
  send(WM_PANE_PUMP);
  EXPECT_FALSE(last_chat_view_input()->accounts);
  EXPECT_EQ(asked, 2);
}

TEST_F(PaneWindowTest, picking_cancels_with_escape_or_right_click_and_finishes_with_a_left_click) {
  host->under_cursor = QColor(0x12, 0x34, 0x56);
  auto start = [&] {
    state->picking_color = true;
    set_picked_color(tools(), QColor(Qt::white));
  };
  start();
  send(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(tools().picked_color(), QColor(0x12, 0x34, 0x56));
  send(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(state->picking_color);
  EXPECT_FALSE(tools().picking());
  EXPECT_FALSE(tools().picked());

  start();
  send(WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10));
  EXPECT_FALSE(tools().picking());
  EXPECT_FALSE(tools().picked());

  start();
  send(WM_LBUTTONDOWN, 0, MAKELPARAM(10, 10));
  EXPECT_FALSE(state->picking_color);
  EXPECT_FALSE(tools().picking());
  EXPECT_TRUE(tools().picked());
  EXPECT_EQ(tools().strip_color(), QColor(0x12, 0x34, 0x56));

  // Escape during a later pick keeps the colour offered and the offer.
  host->under_cursor = QColor(0x65, 0x43, 0x21);
  start();
  send(WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
  send(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(tools().picking());
  EXPECT_TRUE(tools().picked());
  EXPECT_EQ(tools().strip_color(), QColor(0x12, 0x34, 0x56));
}

TEST_F(PaneWindowTest, a_fault_is_logged_and_the_window_goes_on) {
  host->throw_once = true;
  EXPECT_EQ(send(WM_PANE_PUMP), 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "pane wnd_proc panicked on message 0x8002");
  EXPECT_EQ(state->in_use, 0);
  host->selection = PaneSelection{true, 0, "", false, false, std::nullopt};
  send(WM_PANE_REFRESH);
  EXPECT_EQ(root().status_text(), "No shapes selected");
}

TEST_F(PaneWindowTest, pacing_idle_arms_nothing_waiting_commands_arm_10_ms_and_0x0_draws_nothing) {
  desk.advance(5000);
  desk.pump();
  send(WM_MOUSEMOVE, 0, MAKELPARAM(500, 500));
  desk.pump();
  EXPECT_FALSE(state->frame_timer.deadline);

  host->keep_commands = true;
  state->queue->push(command::NewChat{});
  send(WM_MOUSEMOVE, 0, MAKELPARAM(501, 500));
  ASSERT_TRUE(state->frame_timer.deadline);
  EXPECT_EQ(*state->frame_timer.deadline - monotonic_now(), std::chrono::milliseconds(10));
  host->keep_commands = false;

  send(WM_SIZE, 0, 0);
  EXPECT_EQ(state->surface.width, 0u);
  InvalidateRect(hwnd, nullptr, FALSE);
  desk.pump();  // paints a 0 x 0 surface: nothing to render or copy
  EXPECT_TRUE(state->surface.pixels.empty() || state->surface.width == 0);
}

TEST_F(PaneWindowTest, painting_copies_the_scene_and_the_status_line_to_the_window) {
  host->selection = PaneSelection{true, 2, "Box", false, false, std::nullopt};
  send(WM_PANE_REFRESH);
  desk.pump();
  // Sized from the creation on, without a WM_SIZE.
  EXPECT_EQ(state->surface.width, 400u);
  const std::optional<desktop::Image> image = desk.window_image(hwnd);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 400);
  // The pane's background, and dark text pixels in the status line's band.
  EXPECT_EQ(image->at(390, 700) & 0xFFFFFF, state->surface.pixels[700 * 400 + 390] & 0xFFFFFF);
  int dark = 0;
  for (int y = 12; y < 30; ++y) {
    for (int x = 12; x < 200; ++x)
      dark += (image->at(x, y) & 0xFF) < 0x80 ? 1 : 0;
  }
  EXPECT_GT(dark, 20);
}

TEST_F(PaneWindowTest, the_window_states_its_minimum_size_and_leaves_an_open_maximum) {
  MINMAXINFO limits{};
  limits.ptMaxTrackSize = POINT{5000, 6000};
  EXPECT_EQ(send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits)), 0);
  const layout::Constraint width = root().size_constraint(Qt::Horizontal);
  EXPECT_EQ(limits.ptMinTrackSize.x, std::lround(std::ceil(width.min)));
  // The top bar, the chat column (32 + its composer area: the empty box's 66 + 20) and the status
  // row.
  EXPECT_EQ(limits.ptMinTrackSize.y, 36 + 32 + 86 + 28);
  EXPECT_EQ(limits.ptMaxTrackSize.x, 5000);
  EXPECT_EQ(limits.ptMaxTrackSize.y, 6000);

  // The notice banner appears with its own height, sized at the window's preferred width.
  root().set_notice_text(QStringLiteral("Saved."));
  send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_GT(limits.ptMinTrackSize.y, 36 + 32 + 60 + 28 + 28);
  EXPECT_EQ(send(WM_GETMINMAXINFO, 0, 0), 0);  // no record to fill: nothing touched
}

TEST_F(PaneWindowTest, destruction_revokes_the_drop_target_and_forgets_the_window) {
  DestroyWindow(hwnd);
  EXPECT_EQ(host->revokes, 1);
  EXPECT_EQ(shared_pane_window().load(), nullptr);
  EXPECT_EQ(pane_thread_values().pane_window, nullptr);
}

// ---- the globals' handlers and setters ----

class PaneGlobalsTest : public PaneWindowTest {
 protected:
  void SetUp() override {
    PaneWindowTest::SetUp();
    install_pane_global_handlers(*state, hwnd, sender);
  }
  SharedGlobals& globals() { return state->surface.window->globals(); }
  std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
};

TEST_F(PaneGlobalsTest, callbacks_queue_their_commands) {
  ToolDialogState& dialog = *globals().tool_dialog_state();
  TemplateCheck& check = *globals().template_check();
  SignInState& sign_in = *globals().sign_in_state();
  dialog.preview_arrangement(QString());
  dialog.preview_arrangement(QStringLiteral(" "));
  dialog.load_dialog_values(QStringLiteral("chain"));
  dialog.fit_circle_radius(QStringLiteral("q"));
  check.show_finding(-4);
  check.fix_finding(3);
  check.run_check(true);
  check.fix_all();
  tools().pick_from_screen();
  tools().strip_shown_changed(true);
  sign_in.set_account_menu_open(true);
  sign_in.sign_in();
  EXPECT_FALSE(sign_in.account_menu_open());
  sign_in.sign_out();
  sign_in.open_account_page();
  sign_in.download_update();
  sign_in.reopen_sign_in_page();
  const std::vector<PaneCommand> expected = {
      command::PreviewCircle{std::nullopt},
      command::PreviewCircle{std::string(" ")},
      command::DialogOpened{"chain"},
      command::FitCircle{"q"},
      command::RunCheckAction{check_action::Show{0}},
      command::RunCheckAction{check_action::Fix{3}},
      command::RunCheckAction{check_action::Run{true}},
      command::RunCheckAction{check_action::FixAll{}},
      command::PickScreenColor{},
      command::ResizePane{true},
      command::ServiceSignIn{},
      command::ServiceSignOut{},
      command::OpenAccountPage{},
      command::DownloadUpdate{},
      command::ServiceSignIn{},
  };
  EXPECT_EQ(sender->sent, expected);
}

TEST_F(PaneGlobalsTest, recent_colours_move_to_the_front_keep_ten_and_tell_alpha_apart) {
  for (int i = 0; i < 12; ++i)
    tools().remember_color(QColor(i, 0, 0));
  ASSERT_EQ(state->recent_colors->colors().size(), 10u);
  EXPECT_EQ(state->recent_colors->colors().front(), QColor(11, 0, 0));
  tools().remember_color(QColor(5, 0, 0));
  EXPECT_EQ(state->recent_colors->colors().front(), QColor(5, 0, 0));
  EXPECT_EQ(state->recent_colors->colors().size(), 10u);
  tools().remember_color(QColor(5, 0, 0, 128));
  EXPECT_EQ(state->recent_colors->colors()[1], QColor(5, 0, 0));
  const auto& save = std::get<command::SaveRecentColors>(sender->sent.back());
  ASSERT_EQ(save.colors.size(), 10u);
  EXPECT_EQ(save.colors[0], (Rgb{5, 0, 0}));
}

TEST_F(PaneGlobalsTest, a_strip_colour_runs_as_a_slide_tool_and_an_explicit_one_is_remembered) {
  struct Case {
    int target;
    ColorChoice choice;
    const char* text;
  };
  const Case cases[] = {
      {-1, ColorChoice{}, "cvNoColor?target=fill"},
      {0, ColorChoice{.kind = 1, .shade = 2, .theme = 5}, "cvColor?target=fill&theme=5&shade=2"},
      {1, ColorChoice{.kind = 1, .shade = 0, .theme = 10}, "cvColor?target=line&theme=10&shade=0"},
      {2, ColorChoice{.kind = 2, .color = QColor(255, 128, 0)}, "cvColor?target=text&rgb=FF8000"},
      {7, ColorChoice{.kind = 2, .color = QColor(1, 2, 171)}, "cvColor?target=text&rgb=0102AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(color_command_text(c.target, c.choice), c.text);
    sender->sent.clear();
    tools().apply_color(c.target, c.choice);
    ASSERT_FALSE(sender->sent.empty());
    EXPECT_EQ(sender->sent.back(), PaneCommand{command::RunTool{c.text}});
    EXPECT_EQ(sender->sent.size(), c.choice.kind == 2 ? 2u : 1u)
        << "the recent colours saved first";
  }
  EXPECT_EQ(state->recent_colors->colors().front(), QColor(1, 2, 171));
}

TEST_F(PaneGlobalsTest, colour_texts) {
  EXPECT_EQ(tools().color_hex(QColor(10, 11, 12)), "#0A0B0C");
  EXPECT_EQ(tools().color_hex(QColor(255, 0, 0, 17)), "#FF0000");
  tools().parse_color_text(QStringLiteral("  ##aB12eF "));
  EXPECT_EQ(tools().strip_color(), QColor(0xAB, 0x12, 0xEF));
  for (const char* bad : {"#abc", "#abcdef1", "#abcdeg"}) {
    tools().parse_color_text(QString::fromLatin1(bad));
    EXPECT_EQ(tools().strip_color(), QColor(0xAB, 0x12, 0xEF)) << bad;
  }
  EXPECT_FALSE(tools().picked());
}

TEST_F(PaneGlobalsTest, dialog_number_is_rounded_and_kept_within_1_to_2000) {
  ToolDialogState& dialog = *globals().tool_dialog_state();
  const std::pair<double, int> cases[] = {
      {0.4, 1}, {2000.6, 2000}, {12.5, 13}, {-3, 1}, {74.49, 74}};
  for (auto [value, stored] : cases) {
    set_dialog_number(dialog, value);
    EXPECT_EQ(dialog.circle_radius(), stored) << value;
  }
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    set_dialog_number(dialog, bad);
    EXPECT_EQ(dialog.circle_radius(), 74) << bad;
  }
}

TEST_F(PaneGlobalsTest, notices_last_four_seconds_after_the_latest) {
  show_pane_notice(*state, QStringLiteral("first"));
  desk.advance(3000);
  update_toolkit();
  show_pane_notice(*state, QStringLiteral("second"));
  desk.advance(3999);
  update_toolkit();
  EXPECT_EQ(root().notice_text(), "second");
  desk.advance(1);
  update_toolkit();
  EXPECT_EQ(root().notice_text(), "");
}

TEST_F(PaneGlobalsTest, findings_are_written_marked_and_counted) {
  TemplateCheck& check = *globals().template_check();
  set_template_check_findings(*state, QStringLiteral("2 findings"),
                              {CheckRecord{"Font", "Arial", "Slide 2", 2, true},
                               CheckRecord{"Colour", "Red", "Slide 3", 3, false}});
  EXPECT_EQ(check.summary(), "2 findings");
  EXPECT_TRUE(check.check_done());
  EXPECT_EQ(check.open_fix_count(), 1);
  ASSERT_EQ(check.findings()->rowCount(), 2);
  mark_finding_fixed(*state, 0);
  mark_finding_fixed(*state, 9);
  EXPECT_EQ(check.open_fix_count(), 0);
  EXPECT_TRUE(pane_ui_of(*state).findings->rows()[0].fixed);
  EXPECT_EQ(pane_ui_of(*state).findings->rows()[0].detail, "Slide 2");

  check.set_check_done(false);
  set_template_check_findings(*state, QString(), {});
  EXPECT_EQ(check.findings()->rowCount(), 0);
  EXPECT_TRUE(check.check_done());
  EXPECT_EQ(check.open_fix_count(), 0);
}

TEST_F(PaneGlobalsTest, handlers_leave_the_window_alone_on_another_thread) {
  SignInState& sign_in = *globals().sign_in_state();
  sign_in.set_account_menu_open(true);
  std::thread([&] { sign_in.sign_out(); }).join();
  EXPECT_TRUE(sign_in.account_menu_open());
  ASSERT_EQ(sender->sent.size(), 1u);
  EXPECT_EQ(sender->sent[0], PaneCommand(command::ServiceSignOut{}));
}

}  // namespace
}  // namespace pane_ui
