// The pane window built by activating the pane control in the simulated program's task pane:
// its first messages, its bindings, the recent colours it reads, its drop target and waker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <random>
#include <thread>

#include <unistd.h>

#include <fmt/format.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QVariant>

#include <desktop/clipboard.h>
#include <desktop/desktop.h>
#include <desktop/shell.h>
#include <desktop/win32.h>

#include "addin/com_server.h"
#include "addin/ids.h"
#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/history.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/turn_runner.h"
#include "agent/chat/tool_state.h"
#include "agent/wake/pane_wake_hook.h"
#include "bridge/application.h"
#include "chart_toolbar/controller.h"
#include "hostsim/host.h"
#include "hostsim/task_pane.h"
#include "pane/chat_commands.h"
#include "pane/chat_members.h"
#include "pane/file_drop.h"
#include "pane/pane_commands.h"
#include "pane/pane_window.h"
#include "pane_ui/attachments.hpp"
#include "pane_ui/chat_records.hpp"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/global_types.hpp"
#include "pane_ui/pane_platform.h"
#include "pane_ui/pane_wnd_proc.hpp"
#include "pane_ui/task_pane_root.hpp"
#include "pane_ui/ui_window.h"
#include "pane_ui/window_surface.h"
#include "seeded_runs.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using namespace pane_ui::command;
using pane_ui::PaneCommand;

class PaneWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("corvella-pane-window-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "roaming" / "Corvella");
    ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
    desktop::install(&desktop_);
    ASSERT_EQ(
        dll_get_class_object(addin_ids::CLSID_CorvellaPane, IID_IClassFactory, factory_.put_void()),
        S_OK);
  }
  void TearDown() override {
    pane_.reset();
    desktop_.pump();
    desktop::install(nullptr);
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("APPDATA");
    fs::remove_all(root_);
  }
  void close_and_activate_during_a_stream(int first, int last);
  void open() {
    auto opened = hostsim::TaskPaneContainer::open(factory_.get(), 400, 800);
    ASSERT_TRUE(opened.has_value()) << oleauto::hresult_hex(opened.error());
    pane_ = std::move(*opened);
    ASSERT_NE(pane_->pane_window(), nullptr);
  }
  pane_ui::PaneState& state() {
    return *reinterpret_cast<pane_ui::PaneState*>(
        GetWindowLongPtrW(pane_->pane_window(), GWLP_USERDATA));
  }
  pane_ui::SharedGlobals& globals() { return state().surface.window->globals(); }
  // The updates handed to the pane's chat as its sync hands them.
  void apply(const std::vector<agent::ChatUpdate>& updates) {
    pane_ui::apply_chat_updates(pane_ui::pane_chat(state()), updates);
  }
  std::vector<PaneCommand> take_queue() {
    std::vector<PaneCommand> commands;
    while (auto command = state().queue->pop())
      commands.push_back(std::move(*command));
    return commands;
  }
  std::string log_text() const {
    std::ifstream in(root_ / "local" / "Corvella" / "addin.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
  desktop::SimDesktop desktop_;
  oleauto::ComPtr<IClassFactory> factory_;
  std::unique_ptr<hostsim::TaskPaneContainer> pane_;
};

TEST_F(PaneWindowTest, the_first_messages_are_the_pump_then_the_refresh) {
  open();
  HWND window = pane_->pane_window();
  std::vector<UINT> first;
  MSG msg{};
  while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
    if (msg.message >= WM_APP) first.push_back(msg.message);
    DispatchMessageW(&msg);
  }
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], 0x8002u);
  EXPECT_EQ(first[1], 0x8001u);
  wchar_t class_name[32]{};
  GetClassNameW(window, reinterpret_cast<LPWSTR>(class_name), 32);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(class_name)), u"CorvellaPane");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & 0x54010000u, 0x54010000u);
  EXPECT_EQ(GetParent(window), pane_->container_window());
  EXPECT_TRUE(desktop::drop_target_of(window));
}

TEST_F(PaneWindowTest, the_bindings_queue_their_commands) {
  open();
  desktop_.pump();
  take_queue();
  pane_ui::ColorTools* colors = globals().color_tools();
  colors->pick(-1, colors->choice(0, QColor(), 0, 0));
  colors->pick(5, colors->choice(1, QColor(), 2, 7));
  colors->pick(1, colors->choice(2, QColor(1, 2, 3), 0, 0));
  globals().template_check()->show_finding(-3);
  globals().tool_dialog_state()->preview_arrangement(QString());
  globals().tool_dialog_state()->fit_circle_radius(QStringLiteral("cvCircle?r=10"));
  qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root())
      ->run_tool_command(QStringLiteral("cvStackV"));
  EXPECT_EQ(take_queue(), (std::vector<PaneCommand>{
                              RunTool{"cvNoColor?target=fill"},
                              RunTool{"cvColor?target=text&theme=7&shade=2"},
                              SaveRecentColors{{{1, 2, 3}}},
                              RunTool{"cvColor?target=line&rgb=010203"},
                              RunCheckAction{pane_ui::check_action::Show{0}},
                              PreviewCircle{std::nullopt},
                              FitCircle{"cvCircle?r=10"},
                              RunTool{"cvStackV"},
                          }));
  ASSERT_EQ(state().recent_colors->colors().size(), 1u);
  EXPECT_EQ(state().recent_colors->colors()[0], QColor(1, 2, 3));
}

// A link in an answer, clicked, goes to the pane's link callback as the chat view forwards it;
// only a web or mail address reaches the shell, whatever a model's text named.
TEST_F(PaneWindowTest, links_clicked_in_a_message_open_only_web_addresses) {
  open();
  desktop_.pump();
  take_queue();
  auto* root = qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  ASSERT_NE(root, nullptr);
  pane_ui::WindowSurface surface;
  surface.window = pane_ui::UiWindow::create_from_markup(
      "import QtQuick\nimport Corvella.Pane\nItem { ChatMessage { row_width: 400 } }");
  pane_ui::resize_surface(400, 200, 1.0, surface);
  QQuickItem* message = surface.window->root()->childItems().value(0);
  ASSERT_NE(message, nullptr);
  const char* targets[] = {"file:///C:/Windows/System32/calc.exe", R"(\\host\share\deck.pptx)",
                           "javascript:alert(1)", "https://example.com/report"};
  desktop::shell_requests().clear();
  for (const char* target : targets) {
    pane_ui::ChatMessageRow row;
    row.text = QStringLiteral("link");
    pane_ui::MessagePart part;
    // Markdown reads a backslash in a destination as an escape: each is written twice.
    part.rich_text = QStringLiteral("[LINKLINKLINK](<%1>)")
                         .arg(QString::fromUtf8(target).replace(u'\\', QStringLiteral(R"(\\)")));
    row.parts = {part};
    message->setProperty("row", QVariant::fromValue(row));
    pane_ui::update_toolkit();
    pane_ui::render_surface(surface);
    QSignalSpy clicked(message, SIGNAL(link_clicked(QString)));
    surface.window->mouse_move({34, 19});
    surface.window->mouse_press({34, 19}, Qt::LeftButton);
    surface.window->mouse_release({34, 19}, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1) << target;
    EXPECT_EQ(clicked.at(0).at(0).toString(), QString::fromUtf8(target));
    // The chat view's forwarder, then the window's drain of its commands.
    root->open_link(clicked.at(0).at(0).toString());
    handle_pane_command(state(), pane_->pane_window());
    const bool web = std::string_view(target).starts_with("https:");
    ASSERT_EQ(desktop::shell_requests().size(), web ? 1u : 0u) << target;
  }
  EXPECT_EQ(desktop::shell_requests()[0].file, u"https://example.com/report");
}

TEST_F(PaneWindowTest, recent_colors_come_from_the_file) {
  {
    std::ofstream out(root_ / "roaming" / "Corvella" / "recent-colors.txt", std::ios::binary);
    out << "FF0000\r\nnonsense\n#00FF00\n";
    for (int i = 0; i < 9; ++i)
      out << fmt::format("0000{:02X}\n", i);
  }
  open();
  const auto& colors = state().recent_colors->colors();
  ASSERT_EQ(colors.size(), 10u);
  EXPECT_EQ(colors[0], QColor(255, 0, 0));
  EXPECT_EQ(colors[1], QColor(0, 255, 0));
  EXPECT_EQ(colors[9], QColor(0, 0, 7));
  EXPECT_EQ(globals().color_tools()->recent_colors(), state().recent_colors.get());
}

TEST_F(PaneWindowTest, without_the_file_the_list_is_empty) {
  open();
  EXPECT_TRUE(state().recent_colors->colors().empty());
}

TEST_F(PaneWindowTest, a_refused_drop_registration_leaves_a_working_pane) {
  desktop::fail_next_drop_registration(E_OUTOFMEMORY);
  open();
  EXPECT_FALSE(desktop::drop_target_of(pane_->pane_window()));
  EXPECT_NE(log_text().find("dropping files on the pane is off: "), std::string::npos);
  desktop_.pump();
}

// A window whose interface cannot be built is no window: the engine's text in the log, E_FAIL,
// no child window left in the task pane, and the next pane builds as usual.
TEST_F(PaneWindowTest, a_pane_that_cannot_be_built_fails_as_one) {
  open();
  HWND parent = GetParent(pane_->pane_window());
  ASSERT_NE(parent, nullptr);
  auto count_children = [parent] {
    int count = 0;
    EnumChildWindows(
        parent, [](HWND, LPARAM counted) { return ++*reinterpret_cast<int*>(counted), TRUE; },
        reinterpret_cast<LPARAM>(&count));
    return count;
  };
  const int before = count_children();
  const RECT rect{0, 0, 400, 800};
  const auto made = create_pane_window(parent, rect, QStringLiteral("NoSuchPaneWindow"));
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), E_FAIL);
  EXPECT_EQ(count_children(), before);
  EXPECT_NE(log_text().find("Qt pane failed: no component NoSuchPaneWindow in Corvella.Pane"),
            std::string::npos);
}

// A parent that is gone refuses the window before it sees its state: the error, and the state
// with its interface freed (the sanitizer build's leak check sees it).
TEST_F(PaneWindowTest, a_pane_under_a_parent_that_is_gone_fails_and_keeps_nothing) {
  open();
  HWND parent = GetParent(pane_->pane_window());
  pane_.reset();
  desktop_.pump();
  DestroyWindow(parent);
  const RECT rect{0, 0, 400, 800};
  const auto made = create_pane_window(parent, rect);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
}

// The pane window destroyed behind the control's back: showing it again answers E_FAIL once,
// logged, and the next activation builds a new window.
TEST_F(PaneWindowTest, showing_a_pane_whose_window_is_gone_fails_and_the_next_activation_builds) {
  open();
  HWND first = pane_->pane_window();
  DestroyWindow(first);
  desktop_.pump();
  EXPECT_EQ(pane_->activate(), E_FAIL);
  EXPECT_NE(log_text().find("pane show failed: the pane window is gone"), std::string::npos);
  ASSERT_EQ(pane_->activate(), S_OK);
  EXPECT_TRUE(IsWindow(pane_->pane_window()));
}

TEST_F(PaneWindowTest, reactivation_builds_a_new_state_and_queue) {
  open();
  HWND first = pane_->pane_window();
  std::weak_ptr<pane_ui::PaneCommandQueue> old_queue = state().queue;
  state().queue->push(NewChat{});
  pane_->close();
  desktop_.pump();
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(old_queue.expired());  // the waiting command was dropped with it
  EXPECT_FALSE(desktop::drop_target_of(first));
  ASSERT_EQ(pane_->activate(), S_OK);
  EXPECT_NE(pane_->pane_window(), nullptr);
  EXPECT_TRUE(state().queue->empty());
}

TEST_F(PaneWindowTest, the_waker_posts_one_pump_from_eight_threads) {
  open();
  desktop_.pump();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([] {
      for (int j = 0; j < 50; ++j)
        pane_ui::wake_pane();
    });
  }
  for (auto& thread : threads)
    thread.join();
  int pumps = 0;
  MSG msg{};
  while (PeekMessageW(&msg, pane_->pane_window(), 0x8002, 0x8002, PM_REMOVE))
    ++pumps;
  EXPECT_EQ(pumps, 1);
}

TEST_F(PaneWindowTest, a_harness_event_wakes_the_pane_window) {
  open();
  desktop_.pump();
  MSG msg{};
  while (PeekMessageW(&msg, pane_->pane_window(), 0x8002, 0x8002, PM_REMOVE)) {
  }
  pane_ui::pump_posted().store(false);
  agent::wake_pane_now();
  EXPECT_TRUE(PeekMessageW(&msg, pane_->pane_window(), 0x8002, 0x8002, PM_REMOVE));
}

TEST_F(PaneWindowTest, a_chat_opened_from_the_drawer_is_shown_by_the_pane_once_read) {
  open();
  desktop_.pump();
  const std::string id = agent::new_chat_id();
  agent::SharedChatStore store = *agent::open_chat_store_in_memory();
  agent::ShownTurn turn;
  turn.message = "ask";
  turn.answer.push_back({agent::Shown::Words{"answered"}});
  ASSERT_TRUE(agent::upsert_chat(*store, {.id = id, .title = "Budget"}, 1));
  ASSERT_TRUE(agent::append_turn(*store, id, turn));
  {
    auto session = agent::borrow_chat_state();
    ASSERT_TRUE(session);
    session->state() = agent::ChatSession{};
    session->state().opened = true;
    session->state().store = store;
  }
  state().queue->push(OpenChat{id});
  handle_pane_command(state(), pane_->pane_window());
  ASSERT_TRUE(store->settle(std::chrono::seconds(10)));
  // The read's result wakes the pane, whose sync shows the chat.
  desktop_.pump();
  std::vector<std::string> rows;
  for (const pane_ui::ChatMessageRow& row : pane_ui::pane_chat(state()).messages().rows())
    rows.push_back(pane_ui::chat_row_text(row));
  EXPECT_EQ(rows, (std::vector<std::string>{"> ask", "answered"}));
  auto session = agent::borrow_chat_state();
  EXPECT_EQ(session->state().chat_id, id);
  session->state() = agent::ChatSession{};
}

// The rows the pane's chat shows, as the chat log prints them.
std::vector<std::string> shown_rows(pane_ui::PaneState& state) {
  std::vector<std::string> rows;
  for (const pane_ui::ChatMessageRow& row : pane_ui::pane_chat(state).messages().rows())
    rows.push_back(pane_ui::chat_row_text(row));
  return rows;
}

agent::ShownTurn asked(std::string message, std::vector<agent::Shown> answer) {
  agent::ShownTurn turn;
  turn.message = std::move(message);
  turn.answer = std::move(answer);
  return turn;
}

// The session in a chat of `turns` stored in a store in memory, as the pane left it.
agent::SharedChatStore enter_stored_chat(const std::vector<agent::ShownTurn>& turns) {
  const std::string id = agent::new_chat_id();
  agent::SharedChatStore store = *agent::open_chat_store_in_memory();
  EXPECT_TRUE(agent::upsert_chat(*store, {.id = id, .title = "Budget"}, 1));
  for (const agent::ShownTurn& turn : turns)
    EXPECT_TRUE(agent::append_turn(*store, id, turn));
  auto session = agent::borrow_chat_state();
  session->state() = agent::ChatSession{};
  session->state().opened = true;
  session->state().store = store;
  session->state().chat_id = id;
  return store;
}

// A chat "Costs" of one turn ("costs?", "flat") stored beside the session's, a turn of it expected
// (on its way to be stored), picked in the drawer of the pane `state` shows in `window`: its id,
// empty when it couldn't be stored.
std::string pick_chat_with_a_turn_on_its_way(agent::ChatStore& store, pane_ui::PaneState& state,
                                             HWND window) {
  const std::string picked = agent::new_chat_id();
  if (!agent::upsert_chat(store, {.id = picked, .title = "Costs"}, 2) ||
      !agent::append_turn(store, picked, asked("costs?", {{agent::Shown::Words{"flat"}}})))
    return {};
  store.expect_turn(picked);
  state.queue->push(OpenChat{picked});
  handle_pane_command(state, window);
  return picked;
}

// The pane control closed and activated again, as the program does, and the new window's chat
// read and shown.
void close_and_activate(hostsim::TaskPaneContainer& pane, desktop::SimDesktop& desktop,
                        agent::ChatStore& store) {
  pane.close();
  desktop.pump();
  ASSERT_EQ(pane.activate(), S_OK);
  ASSERT_TRUE(store.settle(std::chrono::seconds(30)));
  // The read's result wakes the pane, whose sync shows it.
  desktop.pump();
}

TEST_F(PaneWindowTest, a_pane_built_anew_shows_the_chat_the_session_is_in) {
  using agent::Shown;
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    const char* name;
    std::optional<agent::TurnRecord> running;
    std::vector<agent::ChatUpdate> pieces;  // streamed once the window shows the chat
    std::vector<std::string> shown;         // before the pieces
    std::vector<std::string> after;         // after them
    bool busy = false;
  };
  const auto record = [now](agent::ShownTurn turn, bool thinking) {
    agent::TurnRecord running{.turn = std::move(turn)};
    running.started = now;
    if (thinking) running.thinking_since = now;
    return running;
  };
  const std::vector<std::string> stored = {"> ask", "answered"};
  const std::vector<Case> cases = {
      {"an answer that ended", std::nullopt, {}, stored, stored},
      {"an answer that streams",
       record(asked("more", {{Shown::Words{"Hel"}}}), false),
       {{agent::ChatUpdate::Words{"lo "}}, {agent::ChatUpdate::Words{"there"}}},
       {"> ask", "answered", "> more", "Hel"},
       {"> ask", "answered", "> more", "Hello there"},
       true},
      {"a character cut by the last piece",
       record(asked("more", {{Shown::Words{"caf\xC3"}}}), false),
       {{agent::ChatUpdate::Words{"\xA9!"}}},
       {"> ask", "answered", "> more", "caf"},
       {"> ask", "answered", "> more", "caf\xC3\xA9!"},
       true},
      {"reasoning that streams",
       record(asked("more", {{Shown::Thinking{"weigh"}}}), true),
       {{agent::ChatUpdate::Reasoning{" it"}}, {agent::ChatUpdate::Words{"Yes"}}},
       {"> ask", "answered", "> more", "[thinking] Thinking"},
       {"> ask", "answered", "> more", "[thinking] Thought for 1s", "Yes"},
       true},
      {"a turn that has shown nothing yet",
       record(asked("more", {}), false),
       {{agent::ChatUpdate::Words{"Sure"}}},
       {"> ask", "answered", "> more", "[thinking] Thinking"},
       {"> ask", "answered", "> more", "Sure"},
       true},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    agent::SharedChatStore store = enter_stored_chat({asked("ask", {{Shown::Words{"answered"}}})});
    agent::borrow_chat_state()->state().current_turn = c.running;
    close_and_activate(*pane_, desktop_, *store);
    // The reasoning's time is taken from the record's start by the new window's clock, held at
    // it: a busy machine's seconds between the test's start and the case's end are no part of
    // what the row says.
    pane_ui::pane_chat(state()).now = [now] { return now; };
    EXPECT_EQ(shown_rows(state()), c.shown);
    EXPECT_EQ(pane_ui::pane_chat(state()).busy(), c.busy);
    apply(c.pieces);
    apply(std::vector<agent::ChatUpdate>{{agent::ChatUpdate::TurnEnded{}}});
    EXPECT_EQ(shown_rows(state()), c.after);
    EXPECT_FALSE(pane_ui::pane_chat(state()).busy());
  }
  agent::borrow_chat_state()->state() = agent::ChatSession{};
}

// The running turn ends and is stored after the new window's read of the chat and before that
// read is shown: the chat is read again, and the pane shows the ended turn once, as stored.
TEST_F(PaneWindowTest, a_turn_ended_while_the_new_window_read_its_chat_is_read_again) {
  open();
  agent::SharedChatStore store =
      enter_stored_chat({asked("ask", {{agent::Shown::Words{"answered"}}})});
  {
    auto session = agent::borrow_chat_state();
    session->state().current_turn =
        agent::TurnRecord{.turn = asked("more", {{agent::Shown::Words{"Done"}}})};
  }
  pane_->close();
  desktop_.pump();
  ASSERT_EQ(pane_->activate(), S_OK);
  ASSERT_TRUE(store->settle(std::chrono::seconds(30)));  // read, not yet shown
  {
    auto session = agent::borrow_chat_state();
    agent::ShownTurn turn = agent::finish_turn_record(std::move(*session->state().current_turn),
                                                      std::chrono::steady_clock::now());
    session->state().current_turn.reset();
    ASSERT_TRUE(agent::append_turn(*store, session->state().chat_id, turn));
  }
  apply({{agent::ChatUpdate::TurnEnded{}}});
  desktop_.pump();  // the read shown: it finds the turn ended since, and reads again
  ASSERT_TRUE(store->settle(std::chrono::seconds(30)));
  desktop_.pump();
  EXPECT_EQ(shown_rows(state()), (std::vector<std::string>{"> ask", "answered", "> more", "Done"}));
  EXPECT_FALSE(pane_ui::pane_chat(state()).busy());
  agent::borrow_chat_state()->state() = agent::ChatSession{};
}

// A window built anew after the answer ended shows nothing until its read of the chat is shown:
// until then its chat log says busy, not idle over an empty chat (a program waiting for the pane
// to settle read the chat as empty).
TEST_F(PaneWindowTest, a_pane_built_anew_is_busy_until_its_chat_is_shown) {
  open();
  agent::SharedChatStore store =
      enter_stored_chat({asked("ask", {{agent::Shown::Words{"answered"}}})});
  pane_->close();
  desktop_.pump();
  ASSERT_EQ(pane_->activate(), S_OK);
  ASSERT_TRUE(store->settle(std::chrono::seconds(30)));  // read, not yet shown
  EXPECT_EQ(chat_log_lines(state()), std::vector<std::string>{"busy"});
  desktop_.pump();
  EXPECT_EQ(chat_log_lines(state()), (std::vector<std::string>{"idle", "> ask", "answered"}));
  agent::borrow_chat_state()->state() = agent::ChatSession{};
}

// A chat picked in the drawer is still being read when the window is built anew: the new window
// reads and shows it, not the chat the session was in before.
TEST_F(PaneWindowTest, a_chat_being_opened_when_the_window_is_built_anew_is_shown_by_the_new_one) {
  open();
  agent::SharedChatStore store =
      enter_stored_chat({asked("ask", {{agent::Shown::Words{"answered"}}})});
  const std::string picked = agent::new_chat_id();
  ASSERT_TRUE(agent::upsert_chat(*store, {.id = picked, .title = "Costs"}, 2));
  ASSERT_TRUE(agent::append_turn(*store, picked, asked("costs?", {{agent::Shown::Words{"flat"}}})));
  // The store's thread is held, so that the open's read waits behind it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  store->post_write([released](agent::ChatStore&) { released.wait(); });
  state().queue->push(OpenChat{picked});
  handle_pane_command(state(), pane_->pane_window());
  pane_->close();
  desktop_.pump();
  ASSERT_EQ(pane_->activate(), S_OK);
  release.set_value();
  ASSERT_TRUE(store->settle(std::chrono::seconds(30)));
  desktop_.pump();
  EXPECT_EQ(shown_rows(state()), (std::vector<std::string>{"> costs?", "flat"}));
  EXPECT_EQ(agent::borrow_chat_state()->state().chat_id, picked);
  agent::borrow_chat_state()->state() = agent::ChatSession{};
}

// The store's bound on a read waiting for the turns on its way to its chat, while a test runs.
struct ReadWaitSet {
  explicit ReadWaitSet(std::chrono::milliseconds wait) : before(agent::chat_store_waits()) {
    agent::ChatStoreWaits waits = before;
    waits.read_wait = wait;
    agent::set_chat_store_waits(waits);
  }
  ~ReadWaitSet() { agent::set_chat_store_waits(before); }
  ReadWaitSet(const ReadWaitSet&) = delete;
  ReadWaitSet& operator=(const ReadWaitSet&) = delete;
  agent::ChatStoreWaits before;
};

// Whether a write posted to the store now has run (within a minute): the writes posted before it
// have.
bool writer_reached(agent::ChatStore& store) {
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> reached = ran->get_future();
  store.post_write([ran](agent::ChatStore&) { ran->set_value(); });
  return reached.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
}

// A chat picked in the drawer while a turn of it is still on its way to be stored (a harness let
// go finishing its answer, the turn then stored by a write posted behind the pick): the store's
// other writes go on meanwhile, and the pane shows the chat with that turn.
TEST_F(PaneWindowTest, a_chat_picked_while_its_turn_is_on_its_way_is_shown_with_it) {
  const ReadWaitSet unbounded(std::chrono::hours(1));
  open();
  agent::SharedChatStore store =
      enter_stored_chat({asked("ask", {{agent::Shown::Words{"answered"}}})});
  const std::string picked =
      pick_chat_with_a_turn_on_its_way(*store, state(), pane_->pane_window());
  ASSERT_FALSE(picked.empty());
  ASSERT_TRUE(writer_reached(*store)) << "a write posted after the pick never ran";
  desktop_.pump();
  // Not shown before the turn has come.
  EXPECT_NE(agent::borrow_chat_state()->state().chat_id, picked);
  EXPECT_EQ(shown_rows(state()), std::vector<std::string>{});
  store->post_write([picked](agent::ChatStore& on) {
    EXPECT_TRUE(agent::append_turn(on, picked, asked("more", {{agent::Shown::Words{"Done"}}})));
  });
  ASSERT_TRUE(store->settle(std::chrono::seconds(30)));
  desktop_.pump();
  EXPECT_EQ(shown_rows(state()), (std::vector<std::string>{"> costs?", "flat", "> more", "Done"}));
  EXPECT_EQ(agent::borrow_chat_state()->state().chat_id, picked);
  agent::borrow_chat_state()->state() = agent::ChatSession{};
}

// The same turn landing only after the read's bound passed: the pane shows the chat as stored
// then, and again with the turn once it has landed.
TEST_F(PaneWindowTest, a_chat_shown_before_its_turn_landed_is_shown_again_once_it_has) {
  const ReadWaitSet at_once(std::chrono::milliseconds(0));
  open();
  agent::SharedChatStore store =
      enter_stored_chat({asked("ask", {{agent::Shown::Words{"answered"}}})});
  const std::string picked =
      pick_chat_with_a_turn_on_its_way(*store, state(), pane_->pane_window());
  ASSERT_FALSE(picked.empty());
  ASSERT_TRUE(writer_reached(*store)) << "the pick's read never ran";
  desktop_.pump();
  ASSERT_EQ(shown_rows(state()), (std::vector<std::string>{"> costs?", "flat"}));
  // The turn lands, stored as a harness loop stores it.
  ASSERT_TRUE(agent::append_turn(*store, picked, asked("more", {{agent::Shown::Words{"Done"}}})));
  ASSERT_TRUE(store->settle(std::chrono::seconds(30)));
  desktop_.pump();
  EXPECT_EQ(shown_rows(state()), (std::vector<std::string>{"> costs?", "flat", "> more", "Done"}));
  EXPECT_EQ(agent::borrow_chat_state()->state().chat_id, picked);
  agent::borrow_chat_state()->state() = agent::ChatSession{};
}

// An answer streams while the program closes and activates the pane control again between its
// pieces (the cycles from `first` to `last`, the pieces before `first` streamed without a close):
// each new window shows the chat as stored with the running answer as one message, and once the
// answer is stored the pane is the chat stored.
void PaneWindowTest::close_and_activate_during_a_stream(int first, int last) {
  using agent::ChatUpdate;
  open();
  agent::SharedChatStore store =
      enter_stored_chat({asked("ask", {{agent::Shown::Words{"answered"}}})});
  std::string id;
  {
    auto session = agent::borrow_chat_state();
    id = session->state().chat_id;
    session->state().current_turn = agent::TurnRecord{.turn = asked("more", {})};
  }
  apply({{ChatUpdate::TurnStarted{}}});
  const std::vector<ChatUpdate> pieces = {
      {ChatUpdate::Words{"The "}},
      {ChatUpdate::Words{"deck has "}},
      {ChatUpdate::Words{"caf\xC3"}},
      {ChatUpdate::Words{"\xA9 [slides](https://example.com/a)."}},
  };
  for (int cycle = 0; cycle < last; ++cycle) {
    if (cycle >= first) {
      close_and_activate(*pane_, desktop_, *store);
      ASSERT_EQ(shown_rows(state()).front(), "> ask") << "cycle " << cycle;
    }
    const ChatUpdate& piece = pieces[static_cast<std::size_t>(cycle) % pieces.size()];
    // The session's pump merges the piece into its turn and hands it to the pane.
    agent::merge_chat_updates(agent::borrow_chat_state()->state(), {piece},
                              std::chrono::steady_clock::now());
    apply({piece});
  }
  // The answer ends and is stored, as the harness's loop stores it.
  {
    auto session = agent::borrow_chat_state();
    agent::ShownTurn turn = agent::finish_turn_record(std::move(*session->state().current_turn),
                                                      std::chrono::steady_clock::now());
    session->state().current_turn.reset();
    ASSERT_TRUE(agent::append_turn(*store, id, turn));
  }
  apply({{ChatUpdate::TurnEnded{}}});
  auto turns = agent::read_chat_turns(*store, id);
  ASSERT_TRUE(turns);
  std::vector<std::string> stored;
  for (const pane_ui::ChatMessageRow& row : pane_ui::stored_chat_rows(std::move(*turns), {}))
    stored.push_back(pane_ui::chat_row_text(row));
  EXPECT_EQ(shown_rows(state()), stored);
  close_and_activate(*pane_, desktop_, *store);
  EXPECT_EQ(shown_rows(state()), stored);
  agent::borrow_chat_state()->state() = agent::ChatSession{};
}

// Two hundred cycles in two tests (one took a minute under the address sanitizer, alone at the
// end of its part): the first hundred pieces, and the next hundred after them.
TEST_F(PaneWindowTest, close_and_activate_during_a_stream_leave_the_pane_equal_to_the_store) {
  close_and_activate_during_a_stream(0, 100);
}

TEST_F(PaneWindowTest,
       close_and_activate_later_in_a_long_stream_leave_the_pane_equal_to_the_store) {
  close_and_activate_during_a_stream(100, 200);
}

// A saved chat renamed by the keyboard in the drawer, as a user without a pointer does it: Tab to
// its row's "more", Return, Return on "Rename", the title typed, Return: chats.db holds the new
// title, read by a connection of its own; at the pane's large, small and least sizes, at 96 and
// 144 DPI.
TEST_F(PaneWindowTest, a_chat_renamed_by_the_keyboard_is_renamed_in_chats_db) {
  struct Case {
    int width;  // the pane's size, in 96ths
    int height;
    UINT dpi;
  };
  const Case cases[] = {
      {700, 900, 96}, {300, 250, 96}, {175, 220, 96}, {300, 250, 144}, {175, 182, 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{} at {} DPI", c.width, c.height, c.dpi));
    desktop_.set_system_dpi(c.dpi);
    pane_.reset();
    desktop_.pump();
    open();
    pane_->set_size(int(c.width * c.dpi / 96), int(c.height * c.dpi / 96));
    desktop_.pump();
    fs::remove_all(root_ / "chats");
    auto opened = agent::open_chat_database(root_ / "chats");
    ASSERT_TRUE(opened) << opened.error();
    agent::SharedChatStore store = *opened;
    const std::string id = agent::new_chat_id();
    ASSERT_TRUE(agent::upsert_chat(*store, {.id = id, .title = "Budget"}, 1));
    ASSERT_TRUE(agent::append_turn(*store, id, asked("ask", {{agent::Shown::Words{"answered"}}})));
    {
      auto session = agent::borrow_chat_state();
      session->state() = agent::ChatSession{};
      session->state().opened = true;
      session->state().store = store;
    }
    pane_ui::UiWindow& ui = *state().surface.window;
    auto frame = [&] {
      pane_ui::update_toolkit();
      pane_ui::render_surface(state().surface);
    };
    frame();
    ASSERT_NEAR(ui.root()->width(), c.width, 1);
    ASSERT_NEAR(ui.root()->height(), c.height, 1);
    // The window's time goes on, as its timers and animations see it.
    auto advance = [&](int ms) {
      for (int passed = 0; passed < ms; passed += 10) {
        desktop_.clock().advance(10);
        frame();
      }
    };
    auto key = [&](const QString& text) {
      ui.key(true, false, text);
      ui.key(false, false, text);
      frame();
      advance(50);
    };
    auto focused = [&]() -> std::string {
      QQuickItem* at = ui.quick_window().activeFocusItem();
      return at ? at->objectName().toStdString() : std::string();
    };
    globals().sign_in_state()->set_needs_sign_in(false);
    qobject_cast<pane_ui::TaskPaneRoot*>(ui.root())->set_current_page(1);
    state().queue->push(ListChats{.search = "", .all_decks = true});
    handle_pane_command(state(), pane_->pane_window());
    globals().chat_list()->set_history_open(true);
    ui.focus(true);
    advance(300);
    ui.mouse_leave();
    for (int tab = 0; tab < 40 && focused() != "more_button"; ++tab)
      key(QStringLiteral("\t"));
    ASSERT_EQ(focused(), "more_button");
    key(QStringLiteral("\n"));
    ASSERT_EQ(focused(), "menu_rename");
    key(QStringLiteral("\n"));
    ASSERT_EQ(focused(), "rename_field");
    for (const char32_t ch : std::u32string(U"Plan"))
      ui.typed_char(ch);
    key(QStringLiteral("\n"));
    // The rename, and what it asks for then, carried out as the window's procedure does.
    for (int round = 0; round < 8 && !state().queue->empty(); ++round)
      handle_pane_command(state(), pane_->pane_window());
    ASSERT_TRUE(store->settle(std::chrono::seconds(10)));
    agent::borrow_chat_state()->state() = agent::ChatSession{};
    store.reset();
    // chats.db as another reader finds it.
    auto again = agent::open_chat_database(root_ / "chats");
    ASSERT_TRUE(again) << again.error();
    agent::ChatSession reader;
    reader.opened = true;
    reader.store = *again;
    auto rows = agent::read_chat_history(reader, "", true);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().title, "Plan");
  }
  desktop_.set_system_dpi(96);
}

TEST_F(PaneWindowTest, files_dropped_on_the_pane_become_attachments) {
  open();
  desktop_.pump();
  fs::create_directories(root_ / "files" / "folder");
  std::vector<fs::path> paths;
  for (const char* name : {"a.txt", "b.csv", "c.md"}) {
    paths.push_back(root_ / "files" / name);
    std::ofstream(paths.back()) << name;
  }
  paths.push_back(root_ / "files" / "folder");
  RECT rect{};
  GetWindowRect(pane_->pane_window(), &rect);
  const POINT inside{rect.left + 50, rect.top + 50};

  // A text drag is taken too (written into the composer, below) while signed in; one carrying
  // files as well is a file drag.
  globals().sign_in_state()->set_needs_sign_in(false);
  hostsim::DragResult only_text = hostsim::drag_text(inside, u"hello");
  EXPECT_TRUE(only_text.target_found);
  EXPECT_EQ(only_text.enter_effect, DROPEFFECT_COPY);

  auto* root = qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  root->composer_input()->setProperty("text", QString());
  const int page = root->current_page();
  hostsim::DragResult folder_only = hostsim::drag_files(inside, {root_ / "files" / "folder"});
  EXPECT_EQ(folder_only.drop_effect, DROPEFFECT_COPY);
  EXPECT_EQ(root->current_page(), page);
  EXPECT_TRUE(state().attachments->list().empty());

  hostsim::DragResult dropped = hostsim::drag_files(inside, paths);
  EXPECT_EQ(dropped.enter_effect, DROPEFFECT_COPY);
  EXPECT_EQ(dropped.drop_effect, DROPEFFECT_COPY);
  EXPECT_NE(log_text().find("pane: 4 files dropped"), std::string::npos);
  ASSERT_EQ(state().attachments->list().size(), 3u);
  EXPECT_EQ(state().attachments->list()[0].path, paths[0]);
  EXPECT_EQ(root->current_page(), 1);
  EXPECT_FALSE(root->file_drag_over());

  const fs::path named = root_ / "files" / "d.txt";
  std::ofstream(named) << "d";
  hostsim::DragResult both =
      hostsim::drag_files_and_text(inside, {named}, oleauto::to_utf16(named.string()));
  EXPECT_EQ(both.drop_effect, DROPEFFECT_COPY);
  EXPECT_EQ(state().attachments->list().size(), 4u);
  EXPECT_EQ(root->composer_input()->property("text").toString(), QString());
}

// A text dragged from another program and dropped on the pane is written into the composer, each
// character as dragged: over the composer's text at the character under the point, elsewhere at
// the caret (from another page too, its layers closed), one step to undo each.
TEST_F(PaneWindowTest, a_text_dropped_on_the_pane_is_written_into_the_composer) {
  open();
  desktop_.pump();
  auto* root = qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  QQuickItem* input = root->composer_input();
  ASSERT_NE(input, nullptr);
  // Signed in, as the composer is shown.
  globals().sign_in_state()->set_needs_sign_in(false);
  const auto text = [&] { return input->property("text").toString(); };
  RECT rect{};
  GetWindowRect(pane_->pane_window(), &rect);
  const POINT over_transcript{rect.left + 50, rect.top + 50};
  const double scale = state().surface.window->scale();
  // The screen point of a point of the composer's input (its logical coordinates).
  const auto over_input = [&](QPointF at) {
    const QPointF scene = input->mapToScene(at);
    POINT point{LONG(scene.x() * scale), LONG(scene.y() * scale)};
    ClientToScreen(pane_->pane_window(), &point);
    return point;
  };

  const std::u16string dropped =
      u"a\U0001F914b \u00E9 \U0001F469\u200D\U0001F469\u200D\U0001F467 c";
  hostsim::DragResult first = hostsim::drag_text(over_transcript, dropped);
  EXPECT_EQ(first.enter_effect, DROPEFFECT_COPY);
  EXPECT_EQ(first.drop_effect, DROPEFFECT_COPY);
  EXPECT_EQ(text(), QString::fromStdU16String(dropped));
  EXPECT_TRUE(input->hasActiveFocus());
  EXPECT_NE(log_text().find("pane: a text dropped\n"), std::string::npos);

  // Over the text's first character: written before it, the caret after what was dropped.
  const std::u16string before = u"\u200F>\n";
  QMetaObject::invokeMethod(input, "select", Q_ARG(int, 0), Q_ARG(int, 0));
  const QRectF start = input->property("cursorRectangle").toRectF();
  ASSERT_TRUE(start.isValid());
  const int end = int(dropped.size());
  QMetaObject::invokeMethod(input, "select", Q_ARG(int, end), Q_ARG(int, end));
  hostsim::drag_text(over_input({start.x() + 1, start.center().y()}), before);
  EXPECT_EQ(text(), QString::fromStdU16String(before + dropped));
  EXPECT_EQ(input->property("cursorPosition").toInt(), 3);

  // From the Format page with the tool menu open: back on the Chat page, at the caret, the
  // selection kept.
  QMetaObject::invokeMethod(input, "select", Q_ARG(int, 3), Q_ARG(int, 4));
  root->set_current_page(0);
  globals().tool_menu_state()->set_open(true);
  hostsim::drag_text(over_transcript, u"\u0301");
  EXPECT_EQ(root->current_page(), 1);
  EXPECT_FALSE(globals().tool_menu_state()->open());
  EXPECT_EQ(text(), QString::fromStdU16String(before + u"a\u0301" + dropped.substr(1)));

  // One step to undo each drop, then each comes back.
  QMetaObject::invokeMethod(input, "undo");
  EXPECT_EQ(text(), QString::fromStdU16String(before + dropped));
  QMetaObject::invokeMethod(input, "undo");
  EXPECT_EQ(text(), QString::fromStdU16String(dropped));
  QMetaObject::invokeMethod(input, "redo");
  QMetaObject::invokeMethod(input, "redo");
  EXPECT_EQ(text(), QString::fromStdU16String(before + u"a\u0301" + dropped.substr(1)));

  // While the pane asks for a sign-in no composer takes input: the drag is refused as it enters.
  globals().sign_in_state()->set_needs_sign_in(true);
  hostsim::DragResult refused = hostsim::drag_text(over_transcript, u"x");
  EXPECT_EQ(refused.enter_effect, DROPEFFECT_NONE);
  EXPECT_EQ(refused.drop_effect, DROPEFFECT_NONE);
  EXPECT_EQ(text(), QString::fromStdU16String(before + u"a\u0301" + dropped.substr(1)));
  globals().sign_in_state()->set_needs_sign_in(false);

  // Generated: texts of letters, characters beyond the first plane, joiners, variation
  // selectors, direction marks, combining marks, tags and line breaks, each class as likely,
  // dropped into the emptied composer.
  const std::vector<std::u32string> classes = {
      U"abcxyz\u00E9\u00DF\u05D0\u0627\u4E2D",
      U"\U0001F914\U0001F469\U0001F467\U0001F44D\U00020000\U0001D400\U0001F1EB",
      U"\u200D\u200C",
      U"\uFE0F\uFE0E\U000E0100",
      U"\u200E\u200F\u061C\u202B\u202C\u2066\u2069",
      U"\u0301\u0308\u0323\u0654\u05B0\u20DD",
      U"\U0001F3FB\U000E0067\U000E007F",
      U"\n\t ",
  };
  const auto seed = test_support::run_seed("DroppedText");
  std::mt19937_64 random{seed};
  for (int i = 0; i < test_support::generated_cases(40); ++i) {
    std::u32string chars;
    const int length = 1 + int(random() % 16);
    for (int k = 0; k < length; ++k) {
      const std::u32string& from = classes[random() % classes.size()];
      chars += from[random() % from.size()];
    }
    const QString expected = QString::fromUcs4(chars.data(), qsizetype(chars.size()));
    SCOPED_TRACE(testing::Message() << "seed " << seed << " run " << i);
    input->setProperty("text", QString());
    const hostsim::DragResult result =
        hostsim::drag_text(over_transcript, expected.toStdU16String());
    EXPECT_EQ(result.drop_effect, DROPEFFECT_COPY);
    EXPECT_EQ(text(), expected);
  }
}

// The dialog commands on a deck: the pane window's dialog state filled from the selection.
class PaneDialogTest : public PaneWindowTest {
 protected:
  void SetUp() override {
    PaneWindowTest::SetUp();
    presentation_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*presentation_);
    application_ = host_.application();
    set_ui_application(application_.get());
    open();
    desktop_.pump();
    take_queue();
  }
  void TearDown() override {
    set_ui_application(nullptr);
    application_.reset();
    PaneWindowTest::TearDown();
  }
  hostsim::Shape& chevron(float left, float width, float height, float adjustment) {
    hostsim::ShapeSpec spec;
    spec.auto_shape_type = hostsim::mso::ShapeChevron;
    spec.left = left;
    spec.width = width;
    spec.height = height;
    hostsim::Shape& shape = host_.add_shape(*slide_, spec);
    shape.adjustments = {adjustment};
    return shape;
  }
  void run(PaneCommand command) {
    state().queue->push(std::move(command));
    handle_pane_command(state(), pane_->pane_window());
  }
  pane_ui::ToolDialogState& dialog() { return *globals().tool_dialog_state(); }

  hostsim::Host host_;
  hostsim::Presentation* presentation_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  oleauto::ComPtr<IDispatch> application_;
};

// A chart of the program keeps its colours in its stored model: a colour chosen anywhere in the
// pane while one is selected sends nothing, says why and leaves the recent colours alone.
TEST_F(PaneDialogTest, colours_are_refused_while_a_chart_is_selected) {
  pane_ui::TaskPaneRoot* root =
      qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  pane_ui::ColorTools* colors = globals().color_tools();
  hostsim::Shape& chart =
      host_.add_shape(*slide_, {.width = 200, .height = 100, .has_chart = true});
  hostsim::Shape& box = host_.add_shape(*slide_, {.left = 300, .width = 50, .height = 50});
  const pane_ui::ColorChoice red = colors->choice(2, QColor(0xC0, 0, 0), 0, 0);
  for (const std::vector<hostsim::Shape*>& selected :
       {std::vector<hostsim::Shape*>{&chart}, std::vector<hostsim::Shape*>{&box, &chart}}) {
    host_.select_shapes(selected);
    colors->pick(0, red);
    colors->pick(2, colors->choice(1, QColor(), 0, 3));
    colors->pick(1, colors->choice(0, QColor(), 0, 0));
    EXPECT_TRUE(take_queue().empty());
    EXPECT_EQ(root->notice_text(),
              QStringLiteral("Not for charts: a chart's colors and text are set from its toolbar"));
    EXPECT_TRUE(state().recent_colors->colors().empty());
  }

  host_.select_shapes({&box});
  colors->pick(1, colors->choice(2, QColor(0x7F, 0x7F, 0x7F), 0, 0));
  colors->pick(0, colors->choice(1, QColor(), 0, 5));
  EXPECT_EQ(take_queue(), (std::vector<PaneCommand>{
                              SaveRecentColors{{{0x7F, 0x7F, 0x7F}}},
                              RunTool{"cvColor?target=line&rgb=7F7F7F"},
                              RunTool{"cvColor?target=fill&theme=5&shade=0"},
                          }));
  // A theme colour leaves the recent colours as they were.
  ASSERT_EQ(state().recent_colors->colors().size(), 1u);
  EXPECT_EQ(state().recent_colors->colors()[0], QColor(0x7F, 0x7F, 0x7F));

  // Black for the fill goes first among the recent colours the popover shows when it reopens.
  colors->pick(0, colors->choice(2, QColor(0, 0, 0), 0, 0));
  EXPECT_EQ(take_queue().back(), PaneCommand{RunTool{"cvColor?target=fill&rgb=000000"}});
  EXPECT_EQ(state().recent_colors->colors(),
            (std::vector<QColor>{QColor(0, 0, 0), QColor(0x7F, 0x7F, 0x7F)}));
}

// A chart of ours that the user selected leaves the presentation's selection for the chart
// toolbar, which serves it: it counts as selected, and colours are refused for it as well.
TEST_F(PaneDialogTest, colours_are_refused_while_the_chart_toolbar_serves_a_chart) {
  pane_ui::TaskPaneRoot* root =
      qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  pane_ui::ColorTools* colors = globals().color_tools();
  hostsim::Shape& chart =
      host_.add_shape(*slide_, {.width = 200, .height = 100, .has_chart = true});
  host_.select_shapes({});
  corvella::windows::thread_state().selected_ids = std::vector<std::int32_t>{chart.id};
  colors->pick(0, colors->choice(2, QColor(0xC0, 0, 0), 0, 0));
  colors->pick(2, colors->choice(1, QColor(), 0, 3));
  EXPECT_TRUE(take_queue().empty());
  EXPECT_EQ(root->notice_text(),
            QStringLiteral("Not for charts: a chart's colors and text are set from its toolbar"));
  EXPECT_TRUE(state().recent_colors->colors().empty());
  // The status strip names the served chart, which the presentation's selection no longer holds.
  chart.name = "Revenue chart";
  corvella::windows::PaneCommandHost reader;
  const std::optional<pane_ui::PaneSelection> read = reader.read_selection();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->served_chart_count, 1u);
  EXPECT_EQ(pane_ui::selection_summary(read), QStringLiteral("Revenue chart selected"));

  // Served no longer (the toolbar hid): the same choice on nothing selected goes out as before.
  corvella::windows::thread_state().selected_ids.reset();
  colors->pick(2, colors->choice(1, QColor(), 0, 3));
  EXPECT_EQ(take_queue(),
            (std::vector<PaneCommand>{RunTool{"cvColor?target=text&theme=3&shade=0"}}));
}

// Typed colour codes: spaces around and number signs in front are skipped, case is free, and
// anything but six hexadecimal digits changes nothing; a code keeps the leading zeros.
TEST_F(PaneDialogTest, typed_colour_codes_set_the_strip_colour_or_nothing) {
  pane_ui::ColorTools* colors = globals().color_tools();
  const QColor accent(0x0F, 0x6B, 0x66);
  for (const char* text : {"0f6b66", "#0F6B66", " ##0F6B66 "}) {
    colors->set_strip_color(QColor(1, 2, 3));
    colors->parse_color_text(QString::fromUtf8(text));
    EXPECT_EQ(colors->strip_color(), accent) << text;
  }
  for (const char* text : {"0F6B6", "0F6B660", "teal", ""}) {
    colors->parse_color_text(QString::fromUtf8(text));
    EXPECT_EQ(colors->strip_color(), accent) << text;
  }
  EXPECT_EQ(colors->color_hex(QColor(0, 0, 0)), QStringLiteral("#000000"));
  EXPECT_EQ(colors->color_hex(QColor(0, 10, 255)), QStringLiteral("#000AFF"));
}

TEST_F(PaneDialogTest, margins_come_from_the_last_selected_shape) {
  hostsim::Shape& first = host_.add_shape(*slide_, {});
  hostsim::Shape& last = host_.add_shape(*slide_, {});
  last.text_frame.margin_left = last.text_frame.margin_right = 5;
  last.text_frame.margin_top = last.text_frame.margin_bottom = 5;
  host_.select_shapes({&first, &last});
  dialog().set_margins_mixed(true);
  run(DialogOpened{"margins"});
  EXPECT_FLOAT_EQ(dialog().margin_all(), 5);
  EXPECT_FALSE(dialog().margins_mixed());

  last.text_frame.margin_top = 2;
  run(DialogOpened{"margins"});
  EXPECT_FLOAT_EQ(dialog().margin_top(), 2);
  EXPECT_FLOAT_EQ(dialog().margin_left(), 5);
  EXPECT_TRUE(dialog().margins_mixed());

  host_.clear_selection();
  dialog().set_margin_left(1);
  run(DialogOpened{"margins"});  // nothing selected: the dialog stays as it is
  run(DialogOpened{"other"});
  EXPECT_FLOAT_EQ(dialog().margin_left(), 1);
}

TEST_F(PaneDialogTest, the_chain_angle_comes_from_the_last_chevron) {
  hostsim::Shape& a = chevron(0, 200, 100, 0.5f);
  hostsim::Shape& b = chevron(220, 200, 100.04f, 0.0f);  // a point depth of 0: the angle 170
  host_.select_shapes({&a, &b});
  run(DialogOpened{"chain"});
  EXPECT_EQ(dialog().chain_point_angle(), 170);
  EXPECT_FLOAT_EQ(dialog().chain_height(), 100.0f);

  b.adjustments = {0.5f};  // depth 50, half height 50: 2 x 45 degrees
  run(DialogOpened{"chain"});
  EXPECT_EQ(dialog().chain_point_angle(), 90);

  b.adjustments = {std::numeric_limits<float>::quiet_NaN()};  // not a number: nothing set
  run(DialogOpened{"chain"});
  EXPECT_EQ(dialog().chain_point_angle(), 90);

  host_.select_shapes({&a});  // one chevron: nothing set, nothing shown
  dialog().set_chain_point_angle(33);
  run(DialogOpened{"chain"});
  EXPECT_EQ(dialog().chain_point_angle(), 33);
  pane_ui::TaskPaneRoot* root =
      qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  EXPECT_TRUE(root->notice_text().isEmpty());
}

TEST_F(PaneDialogTest, fit_circle_finds_the_smallest_clear_radius) {
  std::vector<hostsim::Shape*> shapes;
  for (int i = 0; i < 4; ++i) {
    hostsim::ShapeSpec spec;
    spec.left = 100.0f * i;
    spec.width = 60;
    spec.height = 40;
    shapes.push_back(&host_.add_shape(*slide_, spec));
  }
  host_.select_shapes(shapes);
  dialog().set_circle_radius(1);
  run(FitCircle{"cvCircle"});
  const int radius = dialog().circle_radius();
  EXPECT_GT(radius, 1);
  EXPECT_LE(radius, 2000);
  // One shape cannot be arranged (the test refuses fewer than two): nothing is set.
  host_.select_shapes({shapes[0]});
  dialog().set_circle_radius(7);
  run(FitCircle{"cvCircle"});
  EXPECT_EQ(dialog().circle_radius(), 7);
}

// A number typed the moment a dialog opens replaces the value its first field shows, and Return
// applies the dialog. The program's answer to the opening (the circle's fitted radius, the
// margins and chain angle of the selection) may come before the keys or after them: before, the
// field shows it selected and the keys replace it; after, it never replaces what was typed.
TEST_F(PaneDialogTest, a_number_typed_as_a_dialog_opens_wins_over_the_answer_and_return_applies) {
  auto frame = [&] {
    pane_ui::update_toolkit();
    pane_ui::render_surface(state().surface);
  };
  std::vector<hostsim::Shape*> boxes;
  for (int i = 0; i < 6; ++i) {
    hostsim::ShapeSpec spec;
    spec.left = 40.0f + 160.0f * float(i % 3);
    spec.top = 40.0f + 100.0f * float(i / 3);
    spec.width = 120;
    spec.height = 60;
    boxes.push_back(&host_.add_shape(*slide_, spec));
  }
  hostsim::Shape& a = chevron(520, 130, 50, 0.5f);
  hostsim::Shape& b = chevron(640, 150, 50, 0.5f);
  state().surface.window->focus(true);

  struct Case {
    const char* name;
    int dialog;
    std::function<void()> select;
    bool answer_first;
    const char* command;
  };
  auto select_boxes = [&] { host_.select_shapes(boxes); };
  auto select_one = [&](float margin) {
    return [&, margin] {
      boxes[0]->text_frame.margin_left = boxes[0]->text_frame.margin_right = margin;
      boxes[0]->text_frame.margin_top = boxes[0]->text_frame.margin_bottom = margin;
      host_.select_shapes({boxes[0]});
      dialog().set_margins_mixed(false);
    };
  };
  auto select_default_margins = [&] {
    boxes[0]->text_frame.margin_left = boxes[0]->text_frame.margin_right = 7.2f;
    boxes[0]->text_frame.margin_top = boxes[0]->text_frame.margin_bottom = 3.6f;
    host_.select_shapes({boxes[0]});
    dialog().set_margins_mixed(false);
  };
  auto select_chevrons = [&] { host_.select_shapes({&a, &b}); };
  const std::string circle_rest = "&angle=0&ccw=0&rotate=full&place=center";
  const std::vector<Case> cases = {
      {"circle, fit first", 3, select_boxes, true, "cvCircle?radius=42"},
      {"circle, fit after the keys", 3, select_boxes, false, "cvCircle?radius=42"},
      {"circle, opened again", 3, select_boxes, true, "cvCircle?radius=42"},
      {"margins, all at once", 4, select_one(5), true, "cvMargins?l=42&r=42&t=42&b=42"},
      {"margins, each margin", 4, select_default_margins, true, "cvMargins?l=42&r=7.2&t=3.6&b=3.6"},
      {"margins, answer after the keys", 4, select_default_margins, false,
       "cvMargins?l=42&r=42&t=42&b=42"},
      {"chain", 5, select_chevrons, true, "cvProcessChain?angle=42&height=50&gap=0&equal=0"},
      {"chain, answer after the keys", 5, select_chevrons, false,
       "cvProcessChain?angle=42&height=40&gap=0&equal=0"},
      {"matrix", 1, select_boxes, true, "cvMatrix?rgap=42&cgap=0&equal=0&halign=1&valign=1"},
      {"matrix by rows", 1,
       [&] {
         select_boxes();
         dialog().set_matrix_size_mode(1);
       },
       true, "cvMatrix?rows=42&rgap=0&cgap=0&equal=0&halign=1&valign=1"},
      {"slice", 2, [&] { host_.select_shapes({boxes[0]}); }, true,
       "cvSlice?rows=42&cols=2&rgap=0&cgap=0"},
      {"multiply", 2,
       [&] {
         host_.select_shapes({boxes[0]});
         dialog().set_multiply_mode(true);
       },
       true, "cvMultiply?rows=42&cols=2&rgap=0&cgap=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.select();
    dialog().set_chain_height(40);
    dialog().set_row_spacing(0);
    dialog().set_anchor_x(20);
    dialog().set_anchor_y(100);
    dialog().set_anchor_size(32);
    dialog().set_open_dialog(c.dialog);
    frame();
    frame();
    // What the dialog asked for as it opened: the answer now, or after the keys.
    std::vector<PaneCommand> asked = take_queue();
    auto answer = [&] {
      for (PaneCommand& command : asked)
        run(std::move(command));
      asked.clear();
      frame();
    };
    if (c.answer_first) {
      answer();
      if (c.dialog == 3) {
        EXPECT_GT(dialog().circle_radius(), 100) << "the fitted radius";
      }
    }
    for (char digit : std::string("42"))
      state().surface.window->typed_char(static_cast<char32_t>(digit));
    frame();
    if (!c.answer_first) answer();
    const QQuickItem* field = state().surface.window->quick_window().activeFocusItem();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("42"));
    EXPECT_TRUE(state().surface.window->key(true, false, QStringLiteral("\n")));
    state().surface.window->key(false, false, QStringLiteral("\n"));
    frame();
    EXPECT_EQ(dialog().open_dialog(), 0);
    std::vector<std::string> tools;
    for (const PaneCommand& command : take_queue()) {
      if (const auto* tool = std::get_if<RunTool>(&command)) tools.push_back(tool->text);
    }
    const std::string expected =
        c.dialog == 3 ? std::string(c.command) + circle_rest : std::string(c.command);
    EXPECT_EQ(tools, std::vector<std::string>{expected});
  }
}

// A drop with a layer open over the Format page closes the layer (the circle's preview taken
// off the slide with it) and hands the keys to the composer: what is typed next lands there,
// and Down and Return run nothing on the slide.
TEST_F(PaneDialogTest, a_drop_closes_the_open_layer_and_the_composer_takes_the_keys) {
  auto frame = [&] {
    pane_ui::update_toolkit();
    pane_ui::render_surface(state().surface);
  };
  pane_ui::UiWindow& ui = *state().surface.window;
  auto* root = qobject_cast<pane_ui::TaskPaneRoot*>(ui.root());
  ASSERT_NE(root, nullptr);
  std::vector<hostsim::Shape*> boxes;
  for (int i = 0; i < 3; ++i) {
    hostsim::ShapeSpec spec;
    spec.left = 40.0f + 160.0f * float(i);
    spec.top = 40.0f;
    spec.width = 120;
    spec.height = 60;
    boxes.push_back(&host_.add_shape(*slide_, spec));
  }
  host_.select_shapes(boxes);
  fs::create_directories(root_ / "files");
  const fs::path file = root_ / "files" / "notes.txt";
  std::ofstream(file) << "notes";
  RECT rect{};
  GetWindowRect(pane_->pane_window(), &rect);
  const POINT inside{rect.left + 50, rect.top + 300};
  ui.focus(true);
  auto type = [&](const char* text) {
    for (const char* at = text; *at != '\0'; ++at)
      ui.typed_char(static_cast<char32_t>(*at));
    frame();
  };
  auto press = [&](const QString& key) {
    ui.key(true, false, key);
    ui.key(false, false, key);
    frame();
  };
  // The item named `name` in the tree under `under` (the strip's tools are repeated items).
  std::function<QQuickItem*(QQuickItem*, const char*)> find = [&](QQuickItem* under,
                                                                  const char* name) {
    for (QQuickItem* child : under ? under->childItems() : QList<QQuickItem*>{}) {
      if (child->objectName() == QLatin1String(name)) return child;
      if (QQuickItem* found = find(child, name)) return found;
    }
    return static_cast<QQuickItem*>(nullptr);
  };
  pane_ui::SharedGlobals& g = globals();
  g.sign_in_state()->set_needs_sign_in(false);  // the Chat page shows its composer
  // A Return in the composer asks to send; nothing is sent here, so every case starts alike.
  int sends = 0;
  root->send_message.set_handler([&](const QString&) {
    ++sends;
    return false;
  });
  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<bool()> is_open;
  };
  auto open_dialog = [&](int number) {
    return [&, number] {
      dialog().set_anchor_x(20);
      dialog().set_anchor_y(100);
      dialog().set_anchor_size(32);
      dialog().set_open_dialog(number);
    };
  };
  auto dialog_open = [&] { return dialog().open_dialog() != 0; };
  const std::vector<Case> cases = {
      {"circle", open_dialog(3), dialog_open},
      {"matrix", open_dialog(1), dialog_open},
      {"slice", open_dialog(2), dialog_open},
      {"margins", open_dialog(4), dialog_open},
      {"chain", open_dialog(5), dialog_open},
      {"tool menu",
       [&] {
         // The duplicate tool's menu, as its arrow opens it for the three shapes.
         root->set_selected_count(3);
         frame();
         QQuickItem* more = find(find(root, "tool_duplicate"), "more_part");
         ASSERT_NE(more, nullptr);
         const QPointF at = more->mapToItem(root, QPointF(more->width() / 2, more->height() / 2));
         ui.mouse_move(at);
         ui.mouse_press(at, Qt::LeftButton);
         ui.mouse_release(at, Qt::LeftButton);
       },
       [&] { return g.tool_menu_state()->open(); }},
      {"palette", [&] { g.color_popover_state()->set_open(true); },
       [&] { return g.color_popover_state()->open(); }},
      {"account panel", [&] { g.sign_in_state()->set_account_menu_open(true); },
       [&] { return g.sign_in_state()->account_menu_open(); }},
      // The Chat page's own layers, over the composer the keys are handed to.
      {"chats drawer",
       [&] {
         root->set_current_page(1);
         frame();
         QQuickItem* button = find(root, "history_button");
         ASSERT_NE(button, nullptr);
         const QPointF at =
             button->mapToItem(root, QPointF(button->width() / 2, button->height() / 2));
         ui.mouse_move(at);
         ui.mouse_press(at, Qt::LeftButton);
         ui.mouse_release(at, Qt::LeftButton);
       },
       [&] { return g.chat_list()->history_open(); }},
      {"model picker",
       [&] {
         root->set_current_page(1);
         g.model_picker_state()->set_picker_open(true);
       },
       [&] { return g.model_picker_state()->picker_open(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root->set_current_page(0);
    desktop_.pump();
    frame();
    c.open();
    frame();
    frame();
    ASSERT_TRUE(c.is_open()) << root->current_page();
    for (PaneCommand& command : take_queue())
      run(std::move(command));
    frame();
    type("150");
    take_queue();
    ASSERT_EQ(state().attachments->list().size(), 0u);
    hostsim::DragResult dropped = hostsim::drag_files(inside, {file});
    EXPECT_EQ(dropped.drop_effect, DROPEFFECT_COPY);
    desktop_.pump();
    frame();
    EXPECT_FALSE(c.is_open());
    EXPECT_EQ(root->current_page(), 1);
    EXPECT_EQ(state().attachments->list().size(), 1u);
    press(QString(QChar(0xF701)));
    press(QStringLiteral("\n"));
    EXPECT_EQ(sends, 1) << "the Return went to the composer";
    sends = 0;
    type("77");
    ASSERT_NE(root->composer_input(), nullptr);
    EXPECT_EQ(root->composer_input()->property("text").toString(), QStringLiteral("77"));
    for (PaneCommand& command : take_queue()) {
      EXPECT_FALSE(std::holds_alternative<RunTool>(command)) << std::get<RunTool>(command).text;
      if (const auto* preview = std::get_if<PreviewCircle>(&command)) {
        EXPECT_FALSE(preview->query.has_value()) << *preview->query;
      }
      run(std::move(command));
    }
    EXPECT_FALSE(state().circle_preview_query.has_value());
    // Ready for the next layer: the composer emptied, the file taken off again.
    root->composer_input()->setProperty("text", QString());
    state().attachments->on_clear_attachments();
    frame();
  }
}

TEST_F(PaneDialogTest, preview_circle_keeps_its_query_and_tools_show_their_notice) {
  run(PreviewCircle{"cvCircle?r=40"});
  EXPECT_EQ(state().circle_preview_query, std::optional<std::string>("cvCircle?r=40"));
  run(PreviewCircle{std::nullopt});
  EXPECT_FALSE(state().circle_preview_query.has_value());

  run(RunTool{"cvApplyPosition"});
  pane_ui::TaskPaneRoot* root =
      qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  EXPECT_FALSE(root->notice_text().isEmpty());
}

TEST_F(PaneDialogTest, a_file_that_moved_is_shown_as_a_notice_and_chosen_files_attach) {
  run(OpenFile{(root_ / "gone" / "plan.pdf").string()});
  pane_ui::TaskPaneRoot* root =
      qobject_cast<pane_ui::TaskPaneRoot*>(state().surface.window->root());
  EXPECT_EQ(root->notice_text(),
            QStringLiteral("plan.pdf couldn't be opened; it may have been moved."));

  fs::create_directories(root_ / "files");
  std::vector<std::u16string> chosen;
  for (const char* name : {"b.txt", "a.txt"}) {
    std::ofstream(root_ / "files" / name) << name;
    chosen.push_back(oleauto::to_utf16((root_ / "files" / name).string()));
  }
  desktop::script_file_dialog({chosen, S_OK, ""});
  run(AttachFiles{});
  ASSERT_EQ(state().attachments->list().size(), 2u);
  EXPECT_EQ(state().attachments->list()[0].path, root_ / "files" / "b.txt");
  desktop::script_file_dialog({{}, static_cast<HRESULT>(0x800704C7), ""});
  run(AttachFiles{});
  EXPECT_EQ(state().attachments->list().size(), 2u);
}

// A data object whose file list cannot be read.
class BrokenData final : public oleauto::ComObject<BrokenData, IDataObject> {
 public:
  STDMETHODIMP GetData(FORMATETC*, STGMEDIUM*) override { return E_FAIL; }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC*) override { return S_OK; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

TEST(FileDropTarget, sends_entered_left_and_dropped) {
  std::vector<std::string> events;
  auto target = FileDropTarget::create([&](DropEvent event) {
    if (std::holds_alternative<drop_event::Entered>(event))
      events.push_back("entered");
    else if (std::holds_alternative<drop_event::Left>(event))
      events.push_back("left");
    else
      events.push_back("dropped");
    return true;
  });
  auto broken = BrokenData::create();
  DWORD effect = DROPEFFECT_COPY;
  target->DragEnter(broken.get(), 0, {}, &effect);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  target->DragLeave();
  target->DragLeave();  // not accepting any more: nothing
  target->DragEnter(broken.get(), 0, {}, &effect);
  target->Drop(broken.get(), 0, {}, &effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  target->Drop(broken.get(), 0, {}, &effect);  // no drag: nothing
  EXPECT_EQ(events, (std::vector<std::string>{"entered", "left", "entered", "left"}));
  target->DragOver(0, {}, &effect);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
}

TEST(FileDropTarget, read_drop_paths_reads_every_name_in_order_and_stops_at_a_cut_tail) {
  std::vector<std::u16string> names;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    names.push_back(u"/f/n\u00e9 " + oleauto::to_utf16(std::to_string(i)));
    expected.push_back("/f/n\u00e9 " + std::to_string(i));
  }
  HGLOBAL block = desktop::make_hdrop(names);
  EXPECT_EQ(read_drop_paths(block), expected);
  // The same list with its closing terminators cut off: the last name is not whole, so not read.
  const SIZE_T size = GlobalSize(block);
  HGLOBAL cut = GlobalAlloc(GMEM_MOVEABLE, size - 2 * sizeof(char16_t));
  std::memcpy(GlobalLock(cut), GlobalLock(block), size - 2 * sizeof(char16_t));
  GlobalUnlock(cut);
  GlobalUnlock(block);
  expected.pop_back();
  EXPECT_EQ(read_drop_paths(cut), expected);
  GlobalFree(cut);
  GlobalFree(block);
  EXPECT_TRUE(read_drop_paths(block).empty());  // a freed block holds no names
}

TEST(FileDropTarget, a_drop_after_the_window_is_gone_is_ignored) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  on_files_dropped(reinterpret_cast<HWND>(0x1234), drop_event::Dropped{{"/tmp/x"}});
  desktop::install(nullptr);
}

}  // namespace
}  // namespace corvella::windows
