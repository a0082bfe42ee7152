// The pane's chat commands on a pane state without a window: their refusals, the order of what
// they ask of the chat session, and the saved-chat list's rows.
#include "pane/chat_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <unistd.h>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/folders.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/tool_state.h"
#include "pane/pane_commands.h"
#include "pane_ui/chat_view.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/pane_wnd_proc.hpp"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using namespace pane_ui::command;

// The chat session is shared by the whole process and is lent to one borrower at a time. A command
// that finds it borrowed refuses or puts its work off, so the tests set the session up inside a
// block and give it back before they run a command.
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
  // Background results and the pane's thread values outlive the fixture. A chat read here but not
  // yet taken in would otherwise turn up in the next test's first sync().
  void TearDown() override {
    (void)pane_ui::take_background_results();
    fresh_session();
    pane_ui::pane_thread_values() = {};
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("APPDATA");
    fs::remove_all(root_);
  }
  static void fresh_session() {
    auto session = agent::borrow_chat_state();
    ASSERT_TRUE(session);
    // Replacing the whole state also lets go of the store, the chat id and the counts of running
    // turns that were set before.
    session->state() = agent::ChatSession{};
    // Set up as the test needs it: no chats.db is opened behind its back.
    session->state().opened = true;
  }
  bool run(pane_ui::PaneCommand command) { return run_chat_command(state_, nullptr, command); }
  // The rows in text form: "> " marks a message of the user, "[tool] " a tool line and "[notice] "
  // a notice, while the words of an answer stand bare.
  std::vector<std::string> rows() {
    std::vector<std::string> texts;
    for (const pane_ui::ChatMessageRow& row : pane_ui::pane_chat(state_).messages().rows())
      texts.push_back(pane_ui::chat_row_text(row));
    return texts;
  }

  // What the pane's next sync takes in once the store's thread has done what was posted to it.
  void sync(pane_ui::PaneState& state) {
    {
      // Waits until the posted reads are done, at most ten seconds, so their results are there to
      // be taken below. The block gives the session back before the view model runs, since showing
      // a chat that was read moves the session to it.
      auto session = agent::borrow_chat_state();
      ASSERT_TRUE(session->state().store->settle(std::chrono::seconds(10)));
    }
    pane_ui::ChatViewInput input;
    input.results = pane_ui::take_background_results();
    pane_ui::PaneStateChange change(state);
    ASSERT_TRUE(change);
    pane_ui::chat_view_model(input, state);
  }
  // A session on a store in memory, showing the chat `open_id`, with saved chats of one turn each
  // (the message "ask <title>", the answer "<title> answered" with tool line 7): their ids.
  std::vector<std::string> saved_chats(const std::vector<std::string>& titles) {
    auto session = agent::borrow_chat_state();
    session->state().store = *agent::open_chat_store_in_memory();
    // No chat is saved under open_id, so a session that still has this id hasn't moved to any of
    // the saved ones.
    session->state().chat_id = open_id;
    std::vector<std::string> ids;
    for (const std::string& title : titles) {
      ids.push_back(agent::new_chat_id());
      agent::ShownTurn turn;
      turn.message = "ask " + title;
      agent::ToolLine line;
      line.id = 7;
      line.title = "Read the slide";
      turn.answer.push_back({line});
      turn.answer.push_back({agent::Shown::Words{title + " answered"}});
      // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and this
      // function has to return the ids.
      EXPECT_TRUE(
          agent::upsert_chat(*session->state().store, {.id = ids.back(), .title = title}, 1));
      EXPECT_TRUE(agent::append_turn(*session->state().store, ids.back(), turn));
    }
    return ids;
  }
  // Borrows the session for this one expression, so it must not be called while the test itself
  // holds the session.
  std::string session_chat() { return agent::borrow_chat_state()->state().chat_id; }

  const std::string open_id = "0123456789abc09";
  fs::path root_;
  pane_ui::PaneState state_;
};

// The store's connection held by another thread, as a long read or another program's write
// holds it, until released (or three seconds have passed).
class HeldStore {
 public:
  // Returns only once the thread has the store's connection, so a command run after it is certain
  // to meet a held store. The thread keeps its own copy of the shared store.
  explicit HeldStore(agent::SharedChatStore store)
      : thread_([this, store] {
          agent::ChatStore::Locked locked = store->lock();
          std::unique_lock lock(mutex_);
          held_ = true;
          changed_.notify_all();
          // The wait lets go of mutex_, which is how held() and release() get in. The time limit
          // keeps a command that does wait for the store from hanging the test: it goes on after
          // three seconds, and held() then answers false.
          changed_.wait_for(lock, std::chrono::seconds(3), [this] { return released_; });
          held_ = false;
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  // Joining the thread means the connection is free again once the object is gone, so a sync()
  // after the block can settle.
  ~HeldStore() {
    release();
    thread_.join();
  }
  bool held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  // Declared last so that the mutex, the condition and both flags exist before the thread starts
  // to use them.
  std::thread thread_;
};

// The borrow ends with the return and the caller keeps a copy of the shared store. A HeldStore
// built from it blocks the store but not the session.
agent::SharedChatStore session_store() {
  return agent::borrow_chat_state()->state().store;
}

TEST_F(ChatCommandsTest, an_open_does_not_wait_for_the_store_and_shows_the_chat_once_read) {
  const std::vector<std::string> ids = saved_chats({"Budget"});
  {
    HeldStore held(session_store());
    ASSERT_TRUE(run(OpenChat{ids[0]}));
    EXPECT_TRUE(held.held()) << "the command returned while the store was held";
    EXPECT_EQ(rows(), std::vector<std::string>{}) << "nothing shown before the read";
    EXPECT_EQ(session_chat(), open_id) << "the session moves once the chat is read";
  }
  sync(state_);
  EXPECT_EQ(rows(),
            (std::vector<std::string>{"> ask Budget", "[tool] Read the slide", "Budget answered"}));
  auto session = agent::borrow_chat_state();
  EXPECT_EQ(session->state().chat_id, ids[0]);
  // The saved turn's tool line has the id 7, and the session's counter takes up that number from
  // it.
  EXPECT_EQ(session->state().tool_line_counter, 7u);
}

TEST_F(ChatCommandsTest, what_is_asked_while_a_chat_is_read_wins_over_the_read) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* name;
    // A function rather than a finished command, because the ids exist only after the case has
    // saved its chats.
    std::function<pane_ui::PaneCommand(const Ids&)> then;
    std::vector<std::string> rows;
    int chat;  // the session's chat afterwards: an index in ids, -1 the one open before, -2 new
  };
  // In no case may "Budget", the first chat opened, show up. The retry, for example, finds no
  // message in the session, so its notice is the only row and the session stays on open_id.
  const std::vector<Case> cases = {
      {"a second open",
       [](const Ids& ids) { return OpenChat{ids[1]}; },
       {"> ask Plan", "[tool] Read the slide", "Plan answered"},
       1},
      {"a new chat", [](const Ids&) { return NewChat{}; }, {}, -2},
      {"a retry",
       [](const Ids&) { return RetryMessage{}; },
       {"[notice] There is no message to send again."},
       -1},
      {"the chat deleted", [](const Ids& ids) { return DeleteChat{ids[0]}; }, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_session();
    // The pane state is shared by all the cases, so the rows of the one before have to go. The
    // session is renewed before saved_chats(), as renewing it drops the store.
    pane_ui::pane_chat(state_).messages().reset({});
    const Ids ids = saved_chats({"Budget", "Plan"});
    {
      // Both commands run while the store is held, so the second is sure to come before the first
      // one's read is done.
      HeldStore held(session_store());
      ASSERT_TRUE(run(OpenChat{ids[0]}));
      ASSERT_TRUE(run(c.then(ids)));
    }
    sync(state_);
    EXPECT_EQ(rows(), c.rows);
    const std::string chat = session_chat();
    if (c.chat >= 0) {
      EXPECT_EQ(chat, ids[std::size_t(c.chat)]);
    } else if (c.chat == -1) {
      EXPECT_EQ(chat, open_id);
    } else {
      // The id of a new chat can't be known beforehand, so it is only checked to be none of the
      // three known ones.
      EXPECT_TRUE(chat != open_id && chat != ids[0] && chat != ids[1]) << chat;
    }
  }
}

// A message sent right after a pick from the drawer, while the pick's read waits: it goes to the
// chat picked, its row under that chat's, once the chat is shown (it went into the chat being
// left, and the pick never happened).
TEST_F(ChatCommandsTest, a_message_sent_while_the_picked_chat_is_read_goes_to_that_chat) {
  const std::vector<std::string> ids = saved_chats({"Budget"});
  {
    HeldStore held(session_store());
    ASSERT_TRUE(run(OpenChat{ids[0]}));
    pane_ui::ChatView& chat = pane_ui::pane_chat(state_);
    // The test plays the pane's part here: it adds the row for the message itself and notes the
    // row's index as waiting. Showing the picked chat replaces the rows, and this one has to come
    // back below them.
    chat.messages().append(pane_ui::words_row(true, "Next"));
    chat.waiting_rows.push_back(chat.messages().rowCount() - 1);
    ASSERT_TRUE(run(SendMessage{.text = "Next"}));
    EXPECT_EQ(session_chat(), open_id) << "the message waits for the chat picked";
  }
  sync(state_);
  EXPECT_EQ(session_chat(), ids[0]);
  // The message is the pane's next command, sent in the chat picked.
  ASSERT_TRUE(state_.queue);
  // The sync put the held-back message into the pane's queue. Nothing empties the queue here, so
  // the test takes the command out and runs it itself.
  std::optional<pane_ui::PaneCommand> next = state_.queue->pop();
  ASSERT_TRUE(next);
  ASSERT_TRUE(std::holds_alternative<SendMessage>(*next));
  EXPECT_EQ(std::get<SendMessage>(*next).text, "Next");
  ASSERT_TRUE(run(std::move(*next)));
  EXPECT_EQ(session_chat(), ids[0]);
  // Only the first four rows are compared, since sending the message may add more below them.
  const std::vector<std::string> shown = rows();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
            (std::vector<std::string>{"> ask Budget", "[tool] Read the slide", "Budget answered",
                                      "> Next"}));
}

TEST_F(ChatCommandsTest, a_chat_read_for_a_pane_that_closed_meanwhile_is_not_shown) {
  const std::vector<std::string> ids = saved_chats({"Budget"});
  {
    auto closing = std::make_unique<pane_ui::PaneState>();
    HeldStore held(session_store());
    ASSERT_TRUE(run_chat_command(*closing, nullptr,
                                 *std::make_unique<pane_ui::PaneCommand>(OpenChat{ids[0]})));
    // The pane goes away while its read still waits for the store, so the result arrives when its
    // state no longer exists.
    closing.reset();
  }
  // Another pane's sync takes in the results. The chat read for the closed pane must neither fill
  // this pane's rows nor move the session.
  sync(state_);
  EXPECT_EQ(rows(), std::vector<std::string>{});
  EXPECT_EQ(session_chat(), open_id);
}

TEST_F(ChatCommandsTest, the_add_ins_end_drops_the_chats_read_and_keeps_other_results) {
  const std::vector<std::string> ids = saved_chats({"Budget"});
  ASSERT_TRUE(run(OpenChat{ids[0]}));
  // The read has to be finished, with its result waiting, before the drop. Otherwise there might
  // be nothing to drop yet.
  ASSERT_TRUE(session_store()->settle(std::chrono::seconds(10)));
  pane_ui::push_background_result(pane_ui::DriveSearch{.seq = 4});
  drop_chats_read();
  // Taking the results also empties the list, so the sync below has no chat left to show.
  EXPECT_EQ(pane_ui::take_background_results(),
            std::vector<pane_ui::BackgroundResult>{pane_ui::DriveSearch{.seq = 4}});
  sync(state_);
  EXPECT_EQ(rows(), std::vector<std::string>{});
  EXPECT_EQ(session_chat(), open_id);
}

TEST_F(ChatCommandsTest, a_borrowed_session_refuses_with_a_notice_row) {
  {
    // Held on the same thread that runs the commands, so they can't wait for the session and have
    // to refuse at once.
    auto held = agent::borrow_chat_state();
    ASSERT_TRUE(held);
    // Set by hand, as if a request were under way, to see that the refusal clears it.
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
    // One running turn stands for an answer still being written, which is what the compress
    // command checks for.
    session->state().running_turns = 1;
  }
  ASSERT_TRUE(run(CompressChat{"keep the numbers"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "[notice] There is no message to send again.",
                        "[notice] The conversation can be compressed once the answer ends."}));
  auto session = agent::borrow_chat_state();
  // Still the 1 set above: a compress request that had been sent would have shown in this count or
  // in the compressing flag.
  EXPECT_EQ(session->state().running_turns, 1u) << "nothing was sent";
  EXPECT_FALSE(session->state().compressing);
}

TEST_F(ChatCommandsTest, stop_while_the_session_is_borrowed_waits_for_the_next_pump) {
  {
    auto held = agent::borrow_chat_state();
    ASSERT_TRUE(run(StopAnswer{}));
  }
  // A stop isn't refused like the other commands. It is noted in the pane thread's values together
  // with a request for another pump, which can carry it out once the session is free.
  EXPECT_TRUE(pane_ui::pane_thread_values().stop_requested);
  EXPECT_TRUE(pane_ui::pane_thread_values().pump_again);

  // Cleared so that the checks below see only what the second stop leaves behind.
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
    // This id is even saved in the store, so what protects the folder is the form of the id and
    // not a missing row. Joined to the chats folder, "../outside" would lead to the folder outside
    // it made above, while "x" names a folder within it that is no chat's.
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
  // The harness sessions lie next to the chats folder under the same parent, not inside the chat's
  // own folder.
  fs::create_directories(root_ / "Corvella" / "gantry" / "sessions" / "sess-1");
  fs::create_directories(root_ / "Corvella" / "gantry" / "sessions" / "other");
  {
    auto session = agent::borrow_chat_state();
    session->state().chats_folder = chats;
    session->state().chat_id = id;
    session->state().store = *agent::open_chat_store_in_memory();
    agent::ChatStore& store = *session->state().store;
    ASSERT_TRUE(agent::upsert_chat(store, {.id = id, .title = "t"}, 1));
    // This record ties the chat to sess-1, so deleting the chat can find that folder. "other" has
    // no such record and has to stay.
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
  // The record is gone from the store along with the folder.
  EXPECT_EQ(agent::stored_harness_session(*session->state().store, id, "corvella.gantry-agent"),
            std::nullopt);
}

TEST_F(ChatCommandsTest,
       renaming_trims_the_title_puts_it_on_one_line_and_a_blank_one_changes_nothing) {
  const std::string id = "0123456789abc02";
  // Borrows the session anew on each call and gives it back on return, so the rename that follows
  // finds it free.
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
  // The blank title is nothing once trimmed, so the old one stays.
  EXPECT_EQ(titles(), std::vector<std::string>{"Budget"});
  ASSERT_TRUE(run(RenameChat{id, "  Budget 2027 "}));
  EXPECT_EQ(titles(), std::vector<std::string>{"Budget 2027"});
  // A title pasted from a text copied on Windows: on one line.
  ASSERT_TRUE(run(RenameChat{id, "Budget\r\n2027\rdraft\nthree\u2028four\r\n"}));
  // Each line break becomes one space: "\r\n" counts as a single break, and a lone "\r", a lone
  // "\n" and U+2028 count too. The break at the end is trimmed away.
  EXPECT_EQ(titles(), std::vector<std::string>{"Budget 2027 draft three four"});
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
  // 30 is the height of a group's header and 44 that of a row. A1 is at 0, A2 at 0 + 30 + 44 = 74,
  // B1 at 74 + 44 = 118 and B2 at 118 + 30 + 44 = 192. B1's offset is thus where its "Older"
  // header begins, not the row below it.
  const std::vector<pane_ui::SavedChat> saved = saved_chat_rows(rows, 30.0f, 44.0f);
  ASSERT_EQ(saved.size(), 4u);
  const float offsets[] = {0.0f, 74.0f, 118.0f, 192.0f};
  // A row starts a group when its group differs from that of the row before, and the first row
  // does so too.
  const bool starts[] = {true, false, true, false};
  for (std::size_t i = 0; i < saved.size(); ++i) {
    // Whole numbers this small are exact in a float, so the offsets can be compared without a
    // tolerance.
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
