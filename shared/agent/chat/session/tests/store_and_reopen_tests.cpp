// Opening the session's store, chat ids, the harness of a saved chat, deck tags, stopping,
// resetting and reopening a chat.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/history.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/send.h"
#include "agent/chat/turn_format.h"
#include "agent/wake/pane_wake_hook.h"
#include "chats_db_faults.h"
#include "scoped_env.h"
#include "session_fixture.h"
#include "sqlite/sqlite.h"

namespace corvella::agent::testing {
namespace {

namespace fs = std::filesystem;
using harness::HarnessEvent;

TEST(ChatIds, ids_are_fifteen_hex_digits_and_differ_within_a_millisecond) {
  const auto instant =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(0x18c2a4b5e3d));
  const std::string first = new_chat_id(instant);
  const std::string second = new_chat_id(instant);
  EXPECT_TRUE(first.starts_with("18c2a4b5e3d"));
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, 11), second.substr(0, 11));
  EXPECT_TRUE(new_chat_id(std::chrono::system_clock::time_point(-std::chrono::hours(1)))
                  .starts_with("00000000000"));
  for (const std::string& id : {first, second})
    EXPECT_TRUE(is_chat_id(id)) << id;
  for (std::string_view bad : {"", "../../x", "18c2a4b5e3d000", "18c2a4b5e3d00000",
                               "18C2A4B5E3D0000", "18c2a4b5e3d000g", "18c2a4b5e/d0000"}) {
    EXPECT_FALSE(is_chat_id(bad)) << bad;
  }
}

TEST(ChatIds, a_saved_chat_continues_with_the_harness_of_highest_priority) {
  struct Case {
    std::vector<std::string> ids;
    std::optional<std::uint8_t> kind;
  };
  const std::vector<Case> cases = {
      {{"corvella.codex", "corvella.claude-code"}, 2},
      {{"corvella.claude-code", "corvella.codex"}, 2},
      {{"corvella.gantry-agent.openrouter"}, 1},
      {{"corvella.gantry-agent.openrouter", "corvella.opencode"}, 5},
      {{"corvella.gantry-agent.openrouter", "corvella.gantry-agent"}, 0},
      {{"someone.else"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.empty() ? "(none)" : c.ids.front());
    EXPECT_EQ(harness_kind_for_ids(c.ids), c.kind);
  }
}

class StoreTest : public ChatSessionTest {};

TEST_F(StoreTest, the_session_opens_chats_db_under_the_local_folder_with_a_first_chat_id) {
  ASSERT_TRUE(session.store);
  EXPECT_TRUE(session.opened);
  EXPECT_EQ(session.chats_folder, root() / "local" / "Corvella" / "chats");
  EXPECT_TRUE(fs::exists(session.chats_folder / "chats.db"));
  EXPECT_TRUE(is_chat_id(session.chat_id));
  EXPECT_EQ(session.attachments.folder,
            session.chats_folder / session.chat_id / "workspace" / "attachments");
  EXPECT_EQ(session.tools.workspace, session.chats_folder / session.chat_id / "workspace");
  EXPECT_EQ(session.harness_kind, unknown_harness_kind);

  const std::string id = session.chat_id;
  ASSERT_FALSE(save_harness_session(*session.store, id, "corvella.codex", "s1", {}) == false);
  ASSERT_TRUE(save_harness_session(*session.store, id, "corvella.claude-code", "s2", {}));
  const harness::Harness* chosen = chat_harness(*session.store, id);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->kind(), 2);
  EXPECT_EQ(chat_harness(*session.store, "0000000000b0001"), nullptr);
}

TEST_F(StoreTest,
       without_the_local_folder_there_is_no_store_and_nothing_lands_in_the_current_folder) {
  const fs::path elsewhere = root() / "cwd";
  fs::create_directories(elsewhere);
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere);
  ChatSession bare;
  open_chat_store(bare, ProductFolders{root() / "roaming" / "Corvella", std::nullopt});
  fs::current_path(before);
  EXPECT_FALSE(bare.store);
  EXPECT_TRUE(bare.chats_folder.empty());
  EXPECT_TRUE(is_chat_id(bare.chat_id));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(logged("chats: LOCALAPPDATA is not set"));
  // A message still goes out; a file can't, for want of a private place for it.
  start_harness();
  bare.harness = std::move(session.harness);
  EXPECT_TRUE(start_chat_turn(bare, "hi", {}, {}, deck));
  // The chat goes on in memory and says so beside its first message, once.
  const std::vector<ChatUpdate> told = {
      ChatUpdate{ChatUpdate::Notice{"This chat can't be saved: LOCALAPPDATA is not set"}}};
  EXPECT_EQ(std::exchange(bare.pending_updates, {}), told);
  EXPECT_TRUE(start_chat_turn(bare, "again", {}, {}, deck));
  EXPECT_TRUE(bare.pending_updates.empty());
  const fs::path note = root() / "note.txt";
  std::ofstream(note) << "x";
  auto sent = start_chat_turn(bare, "hi", {LocalFile{note, false}}, {}, deck);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text, "The chat's folder couldn't be made: LOCALAPPDATA is not set");
}

TEST_F(StoreTest, a_deck_tag_comes_from_the_deck_or_the_newest_chat_of_its_path) {
  auto list = [&](std::string id, std::string deck_path, std::string tag, std::int64_t updated) {
    ASSERT_TRUE(upsert_chat(*session.store, ChatListing{id, "t", deck_path, "d", tag}, updated));
  };
  list("0000000000a0001", "/d/A.pptx", "older", 10);
  list("0000000000a0002", "/d/A.pptx", "newer", 20);
  list("0000000000a0003", "/d/A.pptx", "", 30);
  list("0000000000a0004", "/d/B.pptx", "b-low", 50);
  list("0000000000a0005", "/d/B.pptx", "b-high", 50);
  list("0000000000a0006", "Untitled 1", "loose", 60);
  struct Case {
    windows::DeckIdentity deck;
    std::optional<std::string> tag;
  };
  const std::vector<Case> cases = {
      {{"/d/A.pptx", "A.pptx", "own"}, "own"},     {{"/d/A.pptx", "A.pptx", ""}, "newer"},
      {{"/d/B.pptx", "B.pptx", ""}, "b-high"},     {{"Untitled 1", "Untitled 1", ""}, std::nullopt},
      {{"/d/C.pptx", "C.pptx", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck.full_name);
    EXPECT_EQ(latest_deck_tag(c.deck, session.store.get()), c.tag);
  }
  EXPECT_EQ(latest_deck_tag(windows::DeckIdentity{"/d/A.pptx", "A", ""}, nullptr), std::nullopt);
}

ShownTurn turn_saying(std::string message, std::string words) {
  ShownTurn turn;
  turn.message = std::move(message);
  turn.answer.push_back(Shown{Shown::Words{std::move(words)}});
  return turn;
}

std::vector<std::string> history_ids(const std::vector<HistoryRow>& rows) {
  std::vector<std::string> ids;
  for (const HistoryRow& row : rows)
    ids.push_back(row.id);
  std::ranges::sort(ids);
  return ids;
}

std::size_t files_set_aside(const fs::path& folder) {
  std::size_t aside = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    aside += entry.path().filename().string().starts_with("chats-damaged-");
  return aside;
}

// Saved chats as earlier runs left them: each with its row, one turn and its indexed text.
void save_chats(ChatStore& store, const std::vector<std::pair<std::string, std::string>>& chats) {
  std::int64_t at = 1'700'000'000'000;
  for (const auto& [id, words] : chats) {
    ASSERT_TRUE(upsert_chat(store, {id, "Chat " + id, "/decks/Plan.pptx", "Plan.pptx", ""}, ++at));
    ASSERT_TRUE(append_turn(store, id, turn_saying("Tell me", words)));
    ASSERT_TRUE(index_turn_text(store, id, turn_saying("Tell me", words)));
  }
}

// chats.db held locked by another program when the session first opens it: the history says why
// it shows nothing, a chat sent meanwhile goes on in memory, and once the lock is gone the next
// look at the history opens the file, which then holds the saved chats and the one of this run,
// and takes the harness's later turns.
TEST_F(StoreTest, a_lock_at_the_first_open_is_tried_again_and_the_chat_kept_meanwhile_is_saved) {
  save_chats(*session.store, {{"0000000000a0001", "one"}, {"0000000000a0002", "two"}});
  session = ChatSession{};
  const fs::path file = root() / "local" / "Corvella" / "chats" / "chats.db";
  OtherProgram locker(file, true);
  ASSERT_TRUE(locker.held());
  open_chat_store(session, product_folders());
  ASSERT_FALSE(session.store);
  ASSERT_TRUE(session.store_problem);
  EXPECT_NE(session.store_problem->find("database is locked"), std::string::npos);
  // Never an empty history while the file can't be read.
  auto shown = read_chat_history(session, "", true, deck);
  ASSERT_FALSE(shown);
  EXPECT_NE(shown.error().find("database is locked"), std::string::npos) << shown.error();

  start_harness();
  ASSERT_TRUE(start_chat_turn(session, "Hello there", {}, {}, deck));
  ASSERT_EQ(session.pending_updates.size(), 1u);
  const auto* told = std::get_if<ChatUpdate::Notice>(&session.pending_updates[0].value);
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->text.starts_with("This chat can't be saved: ")) << told->text;
  const std::string unsaved = told->text;
  (void)pump();
  // The harness stores the turn as its loop does, in the store it was given.
  ChatStore* harness_store = chat_store_for_writes(session);
  ASSERT_NE(harness_store, nullptr);
  ASSERT_TRUE(append_turn(*harness_store, session.chat_id, turn_saying("Hello there", "Hi.")));

  locker.release();
  shown = read_chat_history(session, "", true, deck);
  ASSERT_TRUE(shown) << shown.error();
  const std::vector<std::string> all = {"0000000000a0001", "0000000000a0002", session.chat_id};
  EXPECT_EQ(history_ids(*shown), all);
  EXPECT_EQ(session.store.get(), harness_store) << "the harness writes to the file from now on";
  // Saved after all: what the chat was told is taken back.
  const std::vector<ChatUpdate> taken_back = {ChatUpdate{ChatUpdate::Notice{unsaved, true}}};
  EXPECT_EQ(pump(), taken_back);
  ASSERT_TRUE(append_turn(*harness_store, session.chat_id, turn_saying("And now?", "Saved.")));
  EXPECT_TRUE(logged("chats: chats.db is open now, with the chats kept meanwhile"));
  const std::string id = session.chat_id;
  session = ChatSession{};
  auto reopened = open_chat_database(root() / "local" / "Corvella" / "chats");
  ASSERT_TRUE(reopened) << reopened.error();
  auto turns = stored_turn_texts(**reopened, id);
  ASSERT_TRUE(turns);
  EXPECT_EQ(turns->size(), 2u);
  open_chat_store(session, product_folders());
  auto found = read_chat_history(session, "Hello", true, deck);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(history_ids(*found), std::vector<std::string>{id}) << "its text is searchable";
}

// The session of a new start on the same folders, and what its history lists, its chat holds and
// its pane was told in its first two pumps.
struct Restarted {
  std::vector<std::string> listed;
  std::size_t turns = 0;
  std::vector<std::string> told;
};
Restarted restart_and_read(const ChatDeck& deck, const std::string& id) {
  ChatSession next;
  open_chat_store(next, product_folders());
  Restarted seen;
  for (int pass = 0; pass < 2; ++pass) {
    for (const ChatUpdate& update : pump_chat_session(next, PumpContext{&deck})) {
      if (const auto* notice = std::get_if<ChatUpdate::Notice>(&update.value))
        seen.told.push_back(notice->text);
    }
  }
  if (auto shown = read_chat_history(next, "", true, deck)) seen.listed = history_ids(*shown);
  if (next.store) {
    if (auto turns = stored_turn_texts(*next.store, id)) seen.turns = turns->size();
  }
  return seen;
}

// A lock at the first open, one message in it, the lock gone, the program closed without another
// use of the store: the end moves the chat held in memory into chats.db, whether its answer was
// stored before the lock ended or after.
TEST_F(StoreTest, a_chat_held_during_a_lock_is_moved_into_chats_db_at_the_end) {
  for (const bool answer_after_the_lock : {false, true}) {
    SCOPED_TRACE(answer_after_the_lock ? "answer after the lock" : "answer in the lock");
    const std::string saved = answer_after_the_lock ? "0000000000d0003" : "0000000000d0001";
    ChatSession earlier;
    open_chat_store(earlier, product_folders());
    ASSERT_TRUE(earlier.store);
    for (const std::string& id : history_ids(read_chat_history(earlier, "", true, deck).value()))
      ASSERT_TRUE(delete_chat(*earlier.store, id));
    save_chats(*earlier.store, {{saved, "one"}});
    earlier = ChatSession{};
    session = ChatSession{};
    OtherProgram locker(root() / "local" / "Corvella" / "chats" / "chats.db", true);
    ASSERT_TRUE(locker.held());
    open_chat_store(session, product_folders());
    ASSERT_FALSE(session.store);
    start_harness();
    ASSERT_TRUE(start_chat_turn(session, "Kept at the end", {}, {}, deck));
    ChatStore* harness_store = chat_store_for_writes(session);
    ASSERT_NE(harness_store, nullptr);
    if (!answer_after_the_lock) {
      ASSERT_TRUE(append_turn(*harness_store, session.chat_id, turn_saying("Kept", "Yes.")));
    }
    locker.release();
    if (answer_after_the_lock) {
      ASSERT_TRUE(append_turn(*harness_store, session.chat_id, turn_saying("Kept", "Yes.")));
    }
    session.running_turns = 0;  // its answer has ended
    const std::string id = session.chat_id;
    end_chat_session(session);
    EXPECT_TRUE(logged("chats: chats.db is open now, with the chats kept meanwhile"));
    session = ChatSession{};
    const Restarted seen = restart_and_read(deck, id);
    EXPECT_EQ(seen.listed, (std::vector<std::string>{saved, id}));
    EXPECT_EQ(seen.turns, 1u);
  }
}

// The lock still held when the program ends: the pane and the log say so once, the chat is kept
// beside chats.db, and the next start moves it in.
TEST_F(StoreTest, a_chat_still_held_at_the_end_is_kept_beside_chats_db_and_moved_in_next_start) {
  save_chats(*session.store, {{"0000000000d0002", "two"}});
  session = ChatSession{};
  const fs::path folder = root() / "local" / "Corvella" / "chats";
  OtherProgram locker(folder / "chats.db", true);
  ASSERT_TRUE(locker.held());
  open_chat_store(session, product_folders());
  start_harness();
  ASSERT_TRUE(start_chat_turn(session, "Held to the end", {}, {}, deck));
  (void)pump();
  ChatStore* harness_store = chat_store_for_writes(session);
  ASSERT_NE(harness_store, nullptr);
  ASSERT_TRUE(append_turn(*harness_store, session.chat_id, turn_saying("Held", "Still.")));
  const std::string id = session.chat_id;
  int woken = 0;
  set_pane_wake_hook([&woken] { ++woken; });
  EXPECT_FALSE(
      keep_held_chats(session, std::chrono::steady_clock::now() + std::chrono::milliseconds(600)));
  set_pane_wake_hook({});
  EXPECT_EQ(woken, 1);
  ASSERT_EQ(session.pending_updates.size(), 1u);
  const auto* told = std::get_if<ChatUpdate::Notice>(&session.pending_updates[0].value);
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(
      told->text.starts_with("This chat couldn't be saved in chats.db before the program "
                             "ended ("))
      << told->text;
  EXPECT_TRUE(
      told->text.ends_with("It is kept beside it in chats-held.db and moved in at the "
                           "next start."))
      << told->text;
  EXPECT_TRUE(std::ranges::any_of(log_lines(), [](const std::string& line) {
    return line.starts_with("chats: chats.db couldn't be opened before the end: ") &&
           line.ends_with("chats-held.db");
  }));
  EXPECT_TRUE(fs::exists(folder / "chats-held.db"));
  EXPECT_EQ(fs::status(folder / "chats-held.db").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  session = ChatSession{};
  locker.release();
  const Restarted seen = restart_and_read(deck, id);
  EXPECT_EQ(seen.listed, (std::vector<std::string>{"0000000000d0002", id}));
  EXPECT_EQ(seen.turns, 1u);
  EXPECT_FALSE(fs::exists(folder / "chats-held.db"));
  EXPECT_TRUE(
      logged("chats: the chats kept in chats-held.db when the program last ended are in "
             "chats.db now"));
  // The end's notice may have gone with the pane: this start's pane says it, once.
  EXPECT_EQ(seen.told, std::vector<std::string>{std::string(held_chats_moved_in_text)});
  // Moved in once: a later start finds nothing more to move, and says nothing.
  const Restarted again = restart_and_read(deck, id);
  EXPECT_EQ(again.turns, 1u);
  EXPECT_TRUE(again.told.empty()) << again.told.front();
}

// A pane left open on a history that couldn't be read, nothing typed: once the lock is gone the
// held store opens chats.db by itself and wakes the pane, whose next pump takes the file over,
// so that the history reads.
TEST_F(StoreTest, a_held_store_opens_chats_db_by_itself_and_wakes_the_pane) {
  save_chats(*session.store, {{"0000000000d0004", "four"}});
  session = ChatSession{};
  OtherProgram locker(root() / "local" / "Corvella" / "chats" / "chats.db", true);
  ASSERT_TRUE(locker.held());
  open_chat_store(session, product_folders());
  ASSERT_FALSE(read_chat_history(session, "", true, deck));
  std::mutex mutex;
  std::condition_variable woken_changed;
  bool woken = false;
  set_pane_wake_hook([&] {
    const std::lock_guard guard(mutex);
    woken = true;
    woken_changed.notify_all();
  });
  locker.release();
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(woken_changed.wait_for(lock, std::chrono::seconds(20), [&] { return woken; }))
        << "no wake of the pane within 20 s of the lock's end";
  }
  set_pane_wake_hook({});
  (void)pump();
  EXPECT_TRUE(session.store) << "the pump takes the file over";
  EXPECT_TRUE(logged("chats: chats.db is open now, with the chats kept meanwhile"));
  auto shown = read_chat_history(session, "", true, deck);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(history_ids(*shown), std::vector<std::string>{"0000000000d0004"});
}

// Damage in the full-text index alone (the tables pass SQLite's check): the index is made again
// and the search answers; nothing is set aside, and the history lists every chat.
TEST_F(StoreTest, damage_in_the_search_index_alone_makes_it_again_and_the_search_answers) {
  std::vector<std::pair<std::string, std::string>> chats;
  for (int n = 0; n < 12; ++n)
    chats.emplace_back(fmt::format("0000000000b{:04x}", n), n % 3 == 0 ? "budget talk" : "other");
  save_chats(*session.store, chats);
  session = ChatSession{};
  const fs::path folder = root() / "local" / "Corvella" / "chats";
  {
    auto db = sqlite::Connection::open(folder / "chats.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("UPDATE search_data SET block = randomblob(64) WHERE id > 10"));
  }
  open_chat_store(session, product_folders());
  ASSERT_TRUE(session.store);
  auto found = read_chat_history(session, "budget", true, deck);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->size(), 4u);
  EXPECT_EQ(files_set_aside(folder), 0u);
  auto all = read_chat_history(session, "", true, deck);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 12u);
  (void)pump();
  EXPECT_TRUE(std::ranges::any_of(log_lines(), [](const std::string& line) {
    return line.starts_with("chat: the search index of chats.db was damaged (") &&
           line.ends_with(") and was made again");
  }));
}

// Damage in the pages of the chats themselves, found by the history: the file is set aside, and
// the pane is woken to show the notice at once, which the log has too.
TEST_F(StoreTest, page_damage_found_by_the_history_sets_the_file_aside_and_tells_the_pane) {
  save_chats(*session.store, {{"0000000000c0001", "one"}});
  session = ChatSession{};
  const fs::path folder = root() / "local" / "Corvella" / "chats";
  const fs::path file = folder / "chats.db";
  const auto size = fs::file_size(file);
  ASSERT_GT(size, 4096u);
  {
    std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
    damage.seekp(4096);
    const std::string junk(size - 4096, '\x55');
    damage.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  open_chat_store(session, product_folders());
  ASSERT_TRUE(session.store);
  int woken = 0;
  set_pane_wake_hook([&woken] { ++woken; });
  auto found = read_chat_history(session, "one", true, deck);
  set_pane_wake_hook({});
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->empty());
  EXPECT_EQ(files_set_aside(folder), 1u);
  EXPECT_EQ(woken, 1);
  const std::regex told(
      "Saved chats couldn't be read: chats.db was damaged. It was set aside as "
      "chats-damaged-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\\.db and a new one was made\\.");
  const std::vector<ChatUpdate> updates = pump();
  ASSERT_EQ(updates.size(), 1u);
  const auto* notice = std::get_if<ChatUpdate::Notice>(&updates[0].value);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(std::regex_match(notice->text, told)) << notice->text;
  EXPECT_TRUE(logged("chat: " + notice->text));
}

class ReopenTest : public ChatSessionTest {
 protected:
  ReopenTest() { start_harness(); }

  ShownTurn turn_with_line(std::string message, std::uint32_t line) {
    ShownTurn turn;
    turn.message = std::move(message);
    turn.answer.push_back(Shown{ToolLine{line, ToolIcon::Look, ToolLineState::Done, "t", "", ""}});
    return turn;
  }
};

TEST_F(ReopenTest, stop_signals_the_loop_once_and_ends_waiting_jobs_at_once) {
  stop_chat_turn(session);
  EXPECT_FALSE(logged("chat: stopped by the user"));
  EXPECT_FALSE(loop().stop.try_receive());

  session.running_turns = 1;
  auto [job_result, job_receiver] = async::oneshot<PythonOutcome>();
  auto [reply, answer] = async::oneshot<ToolReply>();
  session.pending_jobs.push_back(PendingToolJob{
      new_chat_tool_call(3, "python", json::Value::object(), std::nullopt),
      PendingToolCall{std::move(job_receiver),
                      new_chat_tool_call(0, "python", json::Value::object(), std::nullopt),
                      std::nullopt, PythonRequest{}},
      std::move(reply)});
  stop_chat_turn(session);
  EXPECT_TRUE(logged("chat: stopped by the user"));
  EXPECT_TRUE(loop().stop.try_receive());
  EXPECT_TRUE(session.stop_requested);
  EXPECT_TRUE(session.pending_jobs.empty());
  std::optional<ToolReply> got = answer.try_receive();
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error(), "stopped by the user");
  const std::vector<ChatUpdate> updates = pump();
  ASSERT_EQ(updates.size(), 1u);
  const ToolLine& line = std::get<ChatUpdate::Tool>(updates[0].value).line;
  EXPECT_EQ(line.id, 3u);
  EXPECT_EQ(line.state, ToolLineState::Failed);
}

TEST_F(ReopenTest, a_new_chat_stores_the_running_turn_as_stopped_and_starts_clean) {
  const std::string old_id = session.chat_id;
  session.next_turn = TurnRecord{ShownTurn{"Draw it", {}, {}, false}, {}, {}};
  session.running_turns = 1;
  send(HarnessEvent::TurnStarted{});
  send(HarnessEvent::Words{"Drawing"});
  (void)pump();
  session.tool_line_counter = 4;
  session.tools.slide_aliases[{"deck", 256}] = 300;
  session.message_context.web_search_told = true;
  session.message_context.briefed_deck = "/decks/Plan.pptx";
  session.message_context.briefed = true;
  reset_chat_session(session);
  const std::vector<ShownTurn> stored = appended();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].message, "Draw it");
  ASSERT_EQ(stored[0].answer.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Shown::Stopped>(stored[0].answer.back().value));
  EXPECT_NE(session.chat_id, old_id);
  EXPECT_TRUE(is_chat_id(session.chat_id));
  EXPECT_FALSE(session.harness);
  EXPECT_EQ(session.harness_kind, unknown_harness_kind);
  EXPECT_EQ(session.tool_line_counter, 0u);
  EXPECT_EQ(session.running_turns, 0u);
  EXPECT_FALSE(session.message_context.web_search_told);
  EXPECT_FALSE(session.message_context.briefed_deck);
  EXPECT_FALSE(session.message_context.briefed);
  EXPECT_TRUE(session.tools.slide_aliases.empty());
  EXPECT_FALSE(session.current_turn);
}

TEST_F(ReopenTest, open_chat_reads_decodes_and_takes_the_chat_over) {
  const std::string saved = "0000000000c0001";
  ASSERT_TRUE(upsert_chat(*session.store, ChatListing{saved, "saved", "", "", ""}, 100));
  ASSERT_TRUE(append_turn(*session.store, saved, turn_with_line("one", 7)));
  {
    auto locked = session.store->lock();
    ASSERT_TRUE(locked.connection().execute(
        "INSERT INTO turns (id, n, turn) VALUES ('0000000000c0001', 1, '{\"answer\":7}')"));
  }
  ASSERT_TRUE(append_turn(*session.store, saved, turn_with_line("three", 2)));
  const std::string empty_chat = "0000000000c0002";
  ASSERT_TRUE(upsert_chat(*session.store, ChatListing{empty_chat, "empty", "", "", ""}, 50));

  session.running_turns = 1;
  auto opened = open_chat_in(session, saved);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->turns.size(), 2u);
  EXPECT_EQ(opened->turns[0].message, "one");
  EXPECT_EQ(opened->turns[1].message, "three");
  EXPECT_EQ(opened->attachments_folder, session.chats_folder / saved / "workspace" / "attachments");
  EXPECT_EQ(session.chat_id, saved);
  EXPECT_EQ(session.tool_line_counter, 7u);
  EXPECT_TRUE(logged("chat: reopened 0000000000c0001, 2 turns"));
  EXPECT_TRUE(logged("chat: stopped by the user"));
  EXPECT_FALSE(session.harness);

  opened = open_chat_in(session, empty_chat);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->turns.empty());
  EXPECT_EQ(session.tool_line_counter, 0u);
  EXPECT_TRUE(logged("chat: reopened 0000000000c0002, 0 turns"));

  // An empty id opens the newest chat.
  opened = open_chat_in(session, "");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->id, saved);
}

// A line an older version stored as failed with the title it had while it ran reads as failed
// when the chat is opened again; a line stored as it should be keeps its title.
TEST_F(ReopenTest, a_failed_line_stored_with_its_running_title_reads_as_failed) {
  const std::string id = "0000000000d0002";
  ASSERT_TRUE(upsert_chat(*session.store, {id, "Old", "", "", ""}, 1));
  ShownTurn turn;
  turn.message = "Edit it";
  turn.answer.push_back(
      Shown{ToolLine{1, ToolIcon::Slide, ToolLineState::Failed, "Editing slide 1\u2026", "", ""}});
  turn.answer.push_back(Shown{
      ToolLine{2, ToolIcon::Check, ToolLineState::Failed, "Failed to check slide 1", "", ""}});
  ASSERT_TRUE(append_turn(*session.store, id, turn));
  auto turns = read_chat_turns(*session.store, id);
  ASSERT_TRUE(turns) << turns.error();
  ASSERT_EQ(turns->size(), 1u);
  std::vector<std::string> titles;
  for (const Shown& item : (*turns)[0].answer)
    titles.push_back(std::get<ToolLine>(item.value).title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Failed to edit slide 1", "Failed to check slide 1"}));
}

TEST_F(ReopenTest, ids_of_another_form_are_refused_and_change_nothing) {
  const std::string before = session.chat_id;
  session.running_turns = 1;
  for (std::string_view bad : {"../../x", "0000000000C0001", "/tmp/chat"}) {
    SCOPED_TRACE(bad);
    auto opened = open_chat_in(session, bad);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
              fmt::format("the chat couldn't be read: \"{}\" is not a chat id", bad));
    EXPECT_EQ(session.chat_id, before);
    EXPECT_TRUE(session.harness);
    EXPECT_FALSE(session.stop_requested);
  }
  // A row written with an id of another form is not opened as the newest either.
  ASSERT_TRUE(upsert_chat(*session.store, ChatListing{"../../x", "bad", "", "", ""}, 100));
  auto newest = open_chat_in(session, "");
  ASSERT_FALSE(newest);
  EXPECT_EQ(newest.error(), "the chat couldn't be read: \"../../x\" is not a chat id");
  EXPECT_EQ(session.chat_id, before);
}

TEST_F(ReopenTest, without_a_store_or_chats_the_texts_say_so) {
  ChatSession bare;
  bare.chat_id = "0000000000d0001";
  EXPECT_EQ(open_chat_in(bare, "0000000000c0001").error(), "Saved chats can't be read.");
  EXPECT_EQ(open_chat_in(bare, "").error(), "There are no saved chats.");
  EXPECT_EQ(open_chat_in(session, "").error(), "There are no saved chats.");
}

}  // namespace
}  // namespace corvella::agent::testing

namespace corvella::agent::testing {
namespace {

using namespace std::chrono_literals;

// Five processes of one group spinning on one processor: each waits for it most of the time, as
// an agent does on a heavily loaded machine.
class CrowdedAgent {
 public:
  CrowdedAgent() {
    const int cpu = ::sched_getcpu();
    for (int k = 0; k < 5; ++k) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        for (;;)
          asm volatile("" ::: "memory");
      }
      if (group_ < 0) group_ = pid;
      ::setpgid(pid, group_);
      pids_.push_back(pid);
    }
  }
  ~CrowdedAgent() {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  pid_t group() const { return group_; }

 private:
  pid_t group_ = -1;
  std::vector<pid_t> pids_;
};

// A close at idle while the agent, kept from running by a loaded machine, still writes the last
// answer's rest: the wait leaves out the time the agent could not run, so the rest that comes
// past the plain 10 s is still taken into the stored answer.
TEST_F(ReopenTest, a_close_waits_for_the_rest_as_long_as_a_loaded_machine_kept_the_agent_waiting) {
  CrowdedAgent agent;
  session.harness->agent_group->store(agent.group());
  TurnRecord answered;
  answered.turn.message = "Hi";
  answered.turn.answer.push_back(Shown{Shown::Words{"Slide 1 "}});
  session.ended_turn = answered;
  session.answer_rest_coming = true;
  // The rest comes once the plain limit has passed (11 s after the close began).
  std::thread agent_side([this] {
    std::this_thread::sleep_for(11s);
    send(harness::HarnessEvent::LateWords{"says Sales."});
    send(harness::HarnessEvent::AnswerRest{false});
  });
  // The close's wait (`end_chat_session` takes it first); no other road waits.
  await_answer_rest(session);
  agent_side.join();
  EXPECT_FALSE(
      logged("chat: the last answer's rest didn't come within 10 s; the agent goes without it"));
  EXPECT_TRUE(std::ranges::any_of(session.pending_updates, [](const ChatUpdate& update) {
    return std::holds_alternative<ChatUpdate::LateWords>(update.value);
  }));
}

// The sessions' fixture itself: its folder is made in the temporary folder TMPDIR names, and one
// that can't be made fails the test with the reason (it crashed on a null name before).
struct FixtureProbe : ChatSessionTest {
  void TestBody() override {}
  using ChatSessionTest::folder_problem;
  using ChatSessionTest::root;
  using ChatSessionTest::session;
};

TEST(ChatSessionFixture, its_folder_is_made_where_tmpdir_says_or_the_reason_is_told) {
  const fs::path parent = fs::temp_directory_path() / fmt::format("fixture-tmp-{}", ::getpid());
  fs::create_directories(parent);
  test_support::ScopedEnv saved{{"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt}};
  {
    test_support::ScopedEnv tmpdir("TMPDIR", parent.string());
    FixtureProbe probe;
    EXPECT_FALSE(probe.folder_problem()) << probe.folder_problem().value_or("");
    EXPECT_EQ(probe.root().parent_path(), parent);
    EXPECT_TRUE(probe.session.store) << "the store opens in it";
  }
  {
    test_support::ScopedEnv tmpdir("TMPDIR", (parent / "missing").string());
    FixtureProbe probe;
    ASSERT_TRUE(probe.folder_problem());
    EXPECT_EQ(*probe.folder_problem(), "the test's folder couldn't be made in " +
                                           (parent / "missing").string() +
                                           ": No such file or directory");
  }
  std::error_code ignored;
  fs::remove_all(parent, ignored);
}

}  // namespace
}  // namespace corvella::agent::testing
