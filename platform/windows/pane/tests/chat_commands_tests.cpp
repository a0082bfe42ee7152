// The pane's chat commands on a pane state without a window: their refusals, the order of what
// they ask of the chat session, and the saved-chat list's rows.
#include "pane/chat_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/tool_state.h"
#include "pane/pane_commands.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/pane_state.hpp"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using namespace pane_ui::command;

class ChatCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("corvella-chat-commands-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ::setenv("LOCALAPPDATA", (root_ / "local").c_str(), 1);
    ::setenv("APPDATA", (root_ / "roaming").c_str(), 1);
    fresh_session();
  }
  void TearDown() override {
    fresh_session();
    pane_ui::pane_thread_values() = {};
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("APPDATA");
    fs::remove_all(root_);
  }
  static void fresh_session() {
    auto session = agent::borrow_chat_state();
    ASSERT_TRUE(session);
    session->state() = agent::ChatSession{};
    // Set up as the test needs it: no chats.db is opened behind its back.
    session->state().opened = true;
  }
  bool run(pane_ui::PaneCommand command) { return run_chat_command(state_, nullptr, command); }
  std::vector<std::string> rows() {
    std::vector<std::string> texts;
    for (const pane_ui::ChatMessageRow& row : pane_ui::pane_chat(state_).messages().rows())
      texts.push_back(pane_ui::chat_row_text(row));
    return texts;
  }

  fs::path root_;
  pane_ui::PaneState state_;
};

TEST_F(ChatCommandsTest, a_borrowed_session_refuses_with_a_notice_row) {
  {
    auto held = agent::borrow_chat_state();
    ASSERT_TRUE(held);
    pane_ui::pane_chat(state_).set_busy(true);
    ASSERT_TRUE(run(SendMessage{.text = "hi"}));
    EXPECT_FALSE(pane_ui::pane_chat(state_).busy()) << "a notice row ends the request";
    ASSERT_TRUE(run(RetryMessage{}));
    ASSERT_TRUE(run(CompressChat{}));
    // A new chat refuses on the pane's notice line, not as a row.
    ASSERT_TRUE(run(NewChat{}));
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"[notice] Still busy, try again.",
                                              "[notice] Still busy, try again.",
                                              "[notice] Still busy, try again."}));
}

TEST_F(ChatCommandsTest, retry_without_a_message_and_compress_during_an_answer) {
  ASSERT_TRUE(run(RetryMessage{}));
  {
    auto session = agent::borrow_chat_state();
    session->state().running_turns = 1;
  }
  ASSERT_TRUE(run(CompressChat{"keep the numbers"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "[notice] There is no message to send again.",
                        "[notice] The conversation can be compressed once the answer ends."}));
  auto session = agent::borrow_chat_state();
  EXPECT_EQ(session->state().running_turns, 1u) << "nothing was sent";
  EXPECT_FALSE(session->state().compressing);
}

TEST_F(ChatCommandsTest, stop_while_the_session_is_borrowed_waits_for_the_next_pump) {
  {
    auto held = agent::borrow_chat_state();
    ASSERT_TRUE(run(StopAnswer{}));
  }
  EXPECT_TRUE(pane_ui::pane_thread_values().stop_requested);
  EXPECT_TRUE(pane_ui::pane_thread_values().pump_again);

  pane_ui::pane_thread_values() = {};
  ASSERT_TRUE(run(StopAnswer{}));
  EXPECT_FALSE(pane_ui::pane_thread_values().stop_requested) << "stopped at once";
  EXPECT_FALSE(pane_ui::pane_thread_values().pump_again);
}

TEST_F(ChatCommandsTest, other_commands_are_not_chat_commands) {
  EXPECT_FALSE(run(RunTool{"cvStackV"}));
  EXPECT_FALSE(run(SetWebSearch{true}));
}

TEST_F(ChatCommandsTest, deleting_an_id_that_names_no_chat_folder_keeps_the_folders) {
  const fs::path chats = root_ / "chats";
  fs::create_directories(chats / "x");
  fs::create_directories(root_ / "outside");
  {
    auto session = agent::borrow_chat_state();
    session->state().chats_folder = chats;
    session->state().chat_id = "0123456789abc01";
    session->state().store = *agent::open_chat_store_in_memory();
    ASSERT_TRUE(agent::upsert_chat(*session->state().store, {.id = "../outside", .title = "t"}, 1));
  }
  ASSERT_TRUE(run(DeleteChat{"../outside"}));
  ASSERT_TRUE(run(DeleteChat{"x"}));
  EXPECT_TRUE(fs::exists(root_ / "outside"));
  EXPECT_TRUE(fs::exists(chats / "x"));
  auto session = agent::borrow_chat_state();
  EXPECT_EQ(session->state().chat_id, "0123456789abc01") << "the open chat stays";
}

TEST_F(ChatCommandsTest, deleting_the_open_chat_starts_anew_and_removes_its_folders) {
  const fs::path chats = root_ / "Corvella" / "chats";
  const std::string id = "0123456789abc01";
  fs::create_directories(chats / id / "workspace");
  fs::create_directories(root_ / "Corvella" / "gantry" / "sessions" / "sess-1");
  fs::create_directories(root_ / "Corvella" / "gantry" / "sessions" / "other");
  {
    auto session = agent::borrow_chat_state();
    session->state().chats_folder = chats;
    session->state().chat_id = id;
    session->state().store = *agent::open_chat_store_in_memory();
    agent::ChatStore& store = *session->state().store;
    ASSERT_TRUE(agent::upsert_chat(store, {.id = id, .title = "t"}, 1));
    ASSERT_TRUE(agent::save_harness_session(store, id, "corvella.gantry-agent", "sess-1",
                                            [](std::string error) { FAIL() << error; }));
  }
  ASSERT_TRUE(run(DeleteChat{id}));
  EXPECT_FALSE(fs::exists(chats / id));
  EXPECT_FALSE(fs::exists(root_ / "Corvella" / "gantry" / "sessions" / "sess-1"));
  EXPECT_TRUE(fs::exists(root_ / "Corvella" / "gantry" / "sessions" / "other"));
  auto session = agent::borrow_chat_state();
  EXPECT_NE(session->state().chat_id, id) << "a new conversation";
  EXPECT_TRUE(agent::is_chat_id(session->state().chat_id));
  EXPECT_EQ(agent::stored_harness_session(*session->state().store, id, "corvella.gantry-agent"),
            std::nullopt);
}

TEST_F(ChatCommandsTest, renaming_trims_the_title_and_a_blank_one_changes_nothing) {
  const std::string id = "0123456789abc02";
  auto titles = [] {
    auto session = agent::borrow_chat_state();
    std::vector<std::string> found;
    for (const agent::HistoryRow& row : agent::chat_history_groups(session->state(), "", true))
      found.push_back(row.title);
    return found;
  };
  {
    auto session = agent::borrow_chat_state();
    session->state().store = *agent::open_chat_store_in_memory();
    ASSERT_TRUE(agent::upsert_chat(*session->state().store, {.id = id, .title = "Budget"}, 1));
  }
  ASSERT_TRUE(run(RenameChat{id, "   \t "}));
  EXPECT_EQ(titles(), std::vector<std::string>{"Budget"});
  ASSERT_TRUE(run(RenameChat{id, "  Budget 2027 "}));
  EXPECT_EQ(titles(), std::vector<std::string>{"Budget 2027"});
  {
    auto session = agent::borrow_chat_state();
    session->state().store.reset();
  }
  ASSERT_TRUE(run(RenameChat{id, "Anything"}));  // without a store: refused, nothing to change
}

TEST(SavedChatRows, offsets_leave_out_the_rows_own_header) {
  const std::vector<agent::HistoryRow> rows = {
      {.id = "a", .title = "A1", .subtitle = "s", .group = "Today", .current = true},
      {.id = "b", .title = "A2", .group = "Today"},
      {.id = "c", .title = "B1", .group = "Older"},
      {.id = "d", .title = "B2", .group = "Older"},
  };
  const std::vector<pane_ui::SavedChat> saved = saved_chat_rows(rows, 30.0f, 44.0f);
  ASSERT_EQ(saved.size(), 4u);
  const float offsets[] = {0.0f, 74.0f, 118.0f, 192.0f};
  const bool starts[] = {true, false, true, false};
  for (std::size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i].list_y, offsets[i]) << i;
    EXPECT_EQ(saved[i].starts_group, starts[i]) << i;
  }
  EXPECT_EQ(saved[0].id, "a");
  EXPECT_EQ(saved[0].title, "A1");
  EXPECT_EQ(saved[0].subtitle, "s");
  EXPECT_EQ(saved[0].group, "Today");
  EXPECT_TRUE(saved[0].is_current);
  EXPECT_FALSE(saved[1].is_current);
}

}  // namespace
}  // namespace corvella::windows
