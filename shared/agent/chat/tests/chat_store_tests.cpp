#include "agent/chat/chat_store.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "agent/chat/chat_list.h"
#include "agent/chat/turn_format.h"
#include "agent/wake/pane_wake_hook.h"
#include "chats_db_faults.h"
#include "scratch_folder.h"

namespace {

using corvella::agent::ChatStore;
using corvella::agent::SharedChatStore;
using corvella::agent::Shown;
using corvella::agent::ShownTurn;
using corvella::agent::testing::damage_live;
using corvella::agent::testing::damage_root_page;

ShownTurn turn_saying(std::string message, std::vector<std::string> words = {}) {
  ShownTurn turn;
  turn.message = std::move(message);
  for (auto& text : words)
    turn.answer.push_back(Shown{Shown::Words{std::move(text)}});
  return turn;
}

SharedChatStore open_store(const std::filesystem::path& folder) {
  auto store = corvella::agent::open_chat_database(folder);
  EXPECT_TRUE(store.has_value()) << store.error();
  return store ? *store : nullptr;
}

// Rows of `sql` with every column read as text (integers as their digits).
std::vector<std::string> rows_of(ChatStore& store, const std::string& sql,
                                 const std::string& chat_id) {
  auto locked = store.lock();
  auto statement = locked.connection().prepare(sql);
  EXPECT_TRUE(statement.has_value()) << sql;
  EXPECT_TRUE(statement->bind_text(1, chat_id).has_value());
  std::vector<std::string> rows;
  while (statement->step().value_or(false)) {
    if (statement->column_type(0) == sqlite::ColumnType::Integer) {
      rows.push_back(std::to_string(*statement->column_int64(0)));
    } else {
      rows.push_back(statement->column_text(0).value_or("?"));
    }
  }
  return rows;
}

std::size_t rows_anywhere(ChatStore& store, const std::string& chat_id) {
  std::size_t count = 0;
  for (const char* table : {"chats", "search", "sessions", "turns"}) {
    count +=
        rows_of(store, std::string("SELECT id FROM ") + table + " WHERE id = ?1", chat_id).size();
  }
  return count;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ChatStore, turns_are_numbered_from_zero_and_go_on_after_a_reopen) {
  const auto folder = test_support::scratch_folder("chat-store-numbers") / "Corvella" / "chats";
  {
    SharedChatStore store = open_store(folder);
    for (const char* message : {"one", "two", "three"}) {
      ASSERT_TRUE(corvella::agent::append_turn(*store, "c1", turn_saying(message)).has_value());
    }
    ASSERT_TRUE(corvella::agent::append_turn(*store, "c2", turn_saying("other")).has_value());
    EXPECT_EQ(rows_of(*store, "SELECT n FROM turns WHERE id = ?1 ORDER BY n", "c1"),
              (std::vector<std::string>{"0", "1", "2"}));
  }
  // The schema batch runs again on an existing file and keeps what it holds.
  SharedChatStore store = open_store(folder);
  ASSERT_TRUE(corvella::agent::append_turn(*store, "c1", turn_saying("four")).has_value());
  EXPECT_EQ(rows_of(*store, "SELECT n FROM turns WHERE id = ?1 ORDER BY n", "c1"),
            (std::vector<std::string>{"0", "1", "2", "3"}));
  const auto texts = corvella::agent::stored_turn_texts(*store, "c1");
  ASSERT_TRUE(texts.has_value());
  ASSERT_EQ(texts->size(), 4u);
  EXPECT_EQ(corvella::agent::deserialize_shown_turn(texts->back()).value(), turn_saying("four"));

  // A stored turn lengthened again in its place: the last one, or one turns before it, and no
  // place past the first.
  ASSERT_TRUE(corvella::agent::replace_last_turn(*store, "c1", turn_saying("two, longer"), 2));
  ASSERT_TRUE(corvella::agent::replace_last_turn(*store, "c1", turn_saying("four, longer")));
  ASSERT_TRUE(corvella::agent::replace_last_turn(*store, "c1", turn_saying("none"), 4));
  const auto replaced = corvella::agent::stored_turn_texts(*store, "c1");
  ASSERT_TRUE(replaced.has_value());
  std::vector<ShownTurn> turns;
  for (const std::string& text : *replaced)
    turns.push_back(corvella::agent::deserialize_shown_turn(text).value());
  EXPECT_EQ(turns, (std::vector<ShownTurn>{turn_saying("one"), turn_saying("two, longer"),
                                           turn_saying("three"), turn_saying("four, longer")}));

  // The conversations are the user's alone, the write-ahead log included.
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder.parent_path()), 0700u);
  EXPECT_EQ(mode_of(folder / "chats.db"), 0600u);
  EXPECT_EQ(mode_of(folder / "chats.db-wal"), 0600u);
}

// Messages a run kept as sent: at the next opening those of a run that has ended become their
// chats' next turns, marked unanswered, unless a turn of the message is stored after it (its
// answer came, or came in from a kept file); those of a run still going wait.
TEST(ChatStore, messages_an_ended_run_sent_become_turns_unless_answered_after_them) {
  const auto folder = test_support::scratch_folder("chat-store-sent") / "Corvella" / "chats";
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string ended = fmt::format("{}-0a0b", child);
  const std::string going = fmt::format("{}-0c0d", ::getppid());
  {
    SharedChatStore store = open_store(folder);
    ASSERT_TRUE(corvella::agent::append_turn(*store, "c1", turn_saying("yes", {"Done."})));
    auto locked = store->lock();
    for (const auto& [run, chat, message, before] :
         std::vector<std::tuple<std::string, std::string, std::string, int>>{
             {ended, "c1", "yes", 0},   // answered: its turn is stored after it
             {ended, "c1", "yes", 0},   // the same words again, never answered
             {ended, "c2", "hi", 0},    // never answered
             {going, "c3", "wait", 0},  // its run may still answer it
         }) {
      auto insert = locked.connection().prepare(
          "INSERT INTO sent_messages (run, id, message, turn, turns_before) "
          "VALUES (?1, ?2, ?3, ?4, ?5)");
      ASSERT_TRUE(insert.has_value());
      ASSERT_TRUE(insert->bind_text(1, run));
      ASSERT_TRUE(insert->bind_text(2, chat));
      ASSERT_TRUE(insert->bind_text(3, message));
      ASSERT_TRUE(
          insert->bind_text(4, corvella::agent::serialize_shown_turn(turn_saying(message))));
      ASSERT_TRUE(insert->bind_int64(5, before));
      ASSERT_TRUE(insert->run());
    }
  }
  ShownTurn unanswered = turn_saying("yes");
  unanswered.answer.push_back(
      Shown{Shown::Error{std::string(corvella::agent::unanswered_message_text)}});
  ShownTurn unanswered_hi = turn_saying("hi");
  unanswered_hi.answer = unanswered.answer;
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    auto opened = corvella::agent::open_or_replace_chat_database(folder);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    ChatStore& store = *opened->store;
    const auto turns_of = [&](const std::string& chat) {
      std::vector<ShownTurn> turns;
      const auto texts = corvella::agent::stored_turn_texts(store, chat);
      EXPECT_TRUE(texts.has_value() || chat == "c3");
      for (const std::string& text : texts.value_or(std::vector<std::string>{}))
        turns.push_back(corvella::agent::deserialize_shown_turn(text).value());
      return turns;
    };
    EXPECT_EQ(turns_of("c1"), (std::vector<ShownTurn>{turn_saying("yes", {"Done."}), unanswered}));
    EXPECT_EQ(turns_of("c2"), std::vector<ShownTurn>{unanswered_hi});
    EXPECT_TRUE(turns_of("c3").empty());
    EXPECT_EQ(rows_of(store, "SELECT id FROM sent_messages WHERE run != ?1", ended),
              std::vector<std::string>{"c3"});
    EXPECT_EQ(rows_of(store, "SELECT id FROM search WHERE text = ?1", "hi"),
              std::vector<std::string>{"c2"});
  }
}

TEST(ChatStore, eight_threads_appending_take_every_number_once) {
  SharedChatStore store = open_store(test_support::scratch_folder("chat-store-threads"));
  constexpr int threads = 8;
  constexpr int each = 25;
  std::vector<std::thread> appenders;
  std::atomic<int> failures = 0;
  for (int t = 0; t < threads; ++t) {
    appenders.emplace_back([&store, &failures, t] {
      for (int i = 0; i < each; ++i) {
        const auto turn = turn_saying("thread " + std::to_string(t) + " turn " + std::to_string(i));
        if (!corvella::agent::append_turn(*store, "shared", turn)) ++failures;
      }
    });
  }
  for (auto& appender : appenders)
    appender.join();
  EXPECT_EQ(failures, 0);
  const auto numbers = rows_of(*store, "SELECT n FROM turns WHERE id = ?1 ORDER BY n", "shared");
  ASSERT_EQ(numbers.size(), std::size_t{threads * each});
  for (std::size_t n = 0; n < numbers.size(); ++n)
    EXPECT_EQ(numbers[n], std::to_string(n));
}

TEST(ChatStore, a_delete_racing_the_writers_leaves_no_row) {
  SharedChatStore store = open_store(test_support::scratch_folder("chat-store-race"));
  // Writers queue on the connection lock with their test of `deleted` behind them; a delete that
  // lands while they wait must still win.
  constexpr int writers = 4;
  for (int round = 0; round < 40; ++round) {
    const std::string chat_id = "race" + std::to_string(round);
    std::atomic<int> started = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
      threads.emplace_back([&] {
        ++started;
        for (int i = 0; i < 30; ++i) {
          const ShownTurn turn = turn_saying("message", {"answer"});
          (void)corvella::agent::append_turn(*store, chat_id, turn);
          (void)corvella::agent::index_turn_text(*store, chat_id, turn);
          (void)corvella::agent::save_harness_session(*store, chat_id, "corvella.codex",
                                                      "s" + std::to_string(i), nullptr);
          (void)corvella::agent::upsert_chat(*store, {chat_id, "t", "d", "d", ""}, i);
        }
      });
    }
    while (started < writers)
      std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(round * 50));
    ASSERT_TRUE(corvella::agent::delete_chat(*store, chat_id).has_value());
    for (auto& thread : threads)
      thread.join();
    EXPECT_EQ(rows_anywhere(*store, chat_id), 0u) << chat_id;
    EXPECT_TRUE(store->chat_deleted(chat_id));
  }
}

TEST(ChatStore, writers_of_a_deleted_chat_succeed_and_write_nothing) {
  SharedChatStore store = open_store(test_support::scratch_folder("chat-store-deleted"));
  ASSERT_TRUE(corvella::agent::append_turn(*store, "gone", turn_saying("before")).has_value());
  ASSERT_TRUE(corvella::agent::delete_chat(*store, "gone").has_value());
  const ShownTurn turn = turn_saying("after", {"words"});
  EXPECT_TRUE(corvella::agent::append_turn(*store, "gone", turn).has_value());
  EXPECT_TRUE(corvella::agent::index_turn_text(*store, "gone", turn).has_value());
  EXPECT_TRUE(corvella::agent::upsert_chat(*store, {"gone", "t", "d", "d", ""}, 1).has_value());
  EXPECT_TRUE(corvella::agent::save_harness_session(*store, "gone", "h", "s", nullptr));
  EXPECT_EQ(rows_anywhere(*store, "gone"), 0u);
  // Only that exact id.
  EXPECT_FALSE(store->chat_deleted("gon"));
  ASSERT_TRUE(corvella::agent::append_turn(*store, "gon", turn).has_value());
  EXPECT_EQ(rows_anywhere(*store, "gon"), 1u);
}

TEST(ChatStore, a_failed_delete_rolls_back_and_lets_the_chat_live_on) {
  const auto folder = test_support::scratch_folder("chat-store-locked");
  SharedChatStore store = open_store(folder);
  ASSERT_TRUE(corvella::agent::append_turn(*store, "kept", turn_saying("hello")).has_value());
  ASSERT_TRUE(store->lock().connection().set_busy_timeout(std::chrono::milliseconds(0)));
  // Another connection to the file holds the write lock.
  auto other = sqlite::Connection::open(folder / "chats.db");
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(other->execute("BEGIN IMMEDIATE").has_value());

  EXPECT_EQ(corvella::agent::delete_chat(*store, "kept").error(),
            "the chat couldn't be deleted: database is locked");
  EXPECT_FALSE(store->chat_deleted("kept"));
  EXPECT_FALSE(store->lock().connection().in_transaction());
  // A turn and a session id are tried again until the other program lets go.
  std::string reported;
  EXPECT_TRUE(corvella::agent::save_harness_session(*store, "kept", "corvella.codex", "s1",
                                                    [&](std::string text) { reported = text; }));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(other->execute("ROLLBACK").has_value());
  });
  EXPECT_TRUE(corvella::agent::append_turn(*store, "kept", turn_saying("again")).has_value());
  release.join();
  EXPECT_TRUE(store->settle(std::chrono::seconds(5)));
  EXPECT_EQ(reported, "");
  EXPECT_EQ(corvella::agent::stored_harness_session(*store, "kept", "corvella.codex"), "s1");
  EXPECT_EQ(rows_of(*store, "SELECT n FROM turns WHERE id = ?1 ORDER BY n", "kept"),
            (std::vector<std::string>{"0", "1"}));
}

TEST(ChatStore, a_session_id_is_written_only_when_it_changes) {
  auto store = corvella::agent::open_chat_store_in_memory();
  ASSERT_TRUE(store.has_value()) << store.error();
  ChatStore& chats = **store;
  const auto no_report = [](std::string text) { ADD_FAILURE() << text; };
  EXPECT_EQ(corvella::agent::stored_harness_session(chats, "c", "corvella.codex"), std::nullopt);
  EXPECT_TRUE(corvella::agent::save_harness_session(chats, "c", "corvella.codex", "a", no_report));
  EXPECT_FALSE(corvella::agent::save_harness_session(chats, "c", "corvella.codex", "a", no_report));
  EXPECT_TRUE(corvella::agent::save_harness_session(chats, "c", "corvella.codex", "b", no_report));
  EXPECT_TRUE(
      corvella::agent::save_harness_session(chats, "c", "corvella.claude-code", "z", no_report));
  EXPECT_EQ(corvella::agent::stored_harness_session(chats, "c", "corvella.codex"), "b");
  EXPECT_EQ(corvella::agent::stored_harness_ids(chats, "c"),
            (std::vector<std::string>{"corvella.claude-code", "corvella.codex"}));
}

TEST(ChatStore, a_turn_is_indexed_by_its_message_and_words) {
  struct Case {
    const char* name;
    ShownTurn turn;
    std::optional<std::string> text;
  };
  ShownTurn words_only;
  words_only.answer = {Shown{Shown::Words{"only words"}}, Shown{Shown::Stopped{}}};
  ShownTurn nothing;
  nothing.answer = {Shown{Shown::Thinking{"hidden", 3}}, Shown{Shown::Error{"failed"}}};
  const Case cases[] = {
      {"message and two words", turn_saying("question", {"first", "second"}),
       "question\n\nfirst\n\nsecond"},
      {"words alone", words_only, "only words"},
      {"neither", nothing, std::nullopt},
  };
  auto store = corvella::agent::open_chat_store_in_memory();
  ASSERT_TRUE(store.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(corvella::agent::turn_search_text(c.turn), c.text);
    ASSERT_TRUE(corvella::agent::index_turn_text(**store, c.name, c.turn).has_value());
    const auto rows = rows_of(**store, "SELECT text FROM search WHERE id = ?1", c.name);
    EXPECT_EQ(rows, c.text ? std::vector<std::string>{*c.text} : std::vector<std::string>{});
  }
}

TEST(ChatStore, the_chats_row_is_made_once_and_then_moves_its_time) {
  auto store = corvella::agent::open_chat_store_in_memory();
  ASSERT_TRUE(store.has_value());
  ChatStore& chats = **store;
  const corvella::agent::ChatListing first{"c", "First title", "/d/deck.pptx", "deck.pptx", "t1"};
  ASSERT_TRUE(corvella::agent::upsert_chat(chats, first, 100).has_value());
  corvella::agent::ChatListing later = first;
  later.title = "ignored";
  ASSERT_TRUE(corvella::agent::upsert_chat(chats, later, 250).has_value());
  EXPECT_EQ(
      rows_of(chats, "SELECT title || ' ' || started || ' ' || updated FROM chats WHERE id = ?1",
              "c"),
      (std::vector<std::string>{"First title 100 250"}));
  ASSERT_TRUE(corvella::agent::rename_chat(chats, "c", "Renamed").has_value());
  EXPECT_EQ(rows_of(chats, "SELECT title FROM chats WHERE id = ?1", "c"),
            (std::vector<std::string>{"Renamed"}));

  // The newest tag of the path wins; equal times go to the greater id; empty tags never count.
  ASSERT_TRUE(corvella::agent::upsert_chat(chats, {"d", "x", "/d/deck.pptx", "deck", "t2"}, 250));
  ASSERT_TRUE(corvella::agent::upsert_chat(chats, {"e", "x", "/d/deck.pptx", "deck", ""}, 900));
  EXPECT_EQ(corvella::agent::latest_deck_tag(chats, "/d/deck.pptx"), "t2");
  EXPECT_EQ(corvella::agent::latest_deck_tag(chats, "/d/other.pptx"), std::nullopt);
}

TEST(ChatStore, what_cannot_be_opened_is_told) {
  const auto folder = test_support::scratch_folder("chat-store-blocked");
  std::filesystem::create_directories(folder.parent_path());
  { std::ofstream(folder) << "a file where the folder should be"; }
  EXPECT_EQ(corvella::agent::open_chat_database(folder / "chats").error(),
            "the chats folder couldn't be made: Not a directory");
  std::filesystem::remove(folder);
  std::filesystem::create_directories(folder / "chats.db");
  EXPECT_EQ(corvella::agent::open_chat_database(folder).error(),
            "the chats database couldn't be opened: Is a directory");
}

// A keep beside chats.db that the disk can't take (a file size limit of 0 stands for a full disk)
// fails and leaves no file of its own, which a start would take for kept chats; a file an
// earlier keep left is kept as it was. Run in a child, which the limit binds alone.
TEST(ChatStore, a_keep_the_disk_cannot_take_leaves_no_file_of_its_own) {
  for (const bool earlier_keep : {false, true}) {
    SCOPED_TRACE(earlier_keep ? "after an earlier keep" : "the first keep");
    const auto folder =
        test_support::scratch_folder(earlier_keep ? "chat-store-full-again" : "chat-store-full");
    std::filesystem::create_directories(folder);
    const auto held = folder / corvella::agent::held_chats_file_name;
    const auto hold_one = [&folder](const std::string& id) {
      auto store = corvella::agent::open_chat_store_in_memory();
      if (!store) return SharedChatStore{};
      (*store)->hold_for(folder);
      (void)corvella::agent::upsert_chat(**store, {id, "Kept", "", "", ""}, 1'700'000'000'000);
      (void)corvella::agent::append_turn(**store, id, turn_saying("Kept turn"));
      return *store;
    };
    if (earlier_keep) {
      SharedChatStore store = hold_one("0000000000a0001");
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->keep_held_chats());
      std::filesystem::remove(folder / "chats.db");
    }
    const auto size_before = std::filesystem::exists(held) ? std::filesystem::file_size(held) : 0;
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit none{0, 0};
      if (::setrlimit(RLIMIT_FSIZE, &none) != 0) ::_exit(3);
      SharedChatStore store = hold_one("0000000000a0002");
      if (!store) ::_exit(4);
      const bool kept = store->keep_held_chats().has_value();
      ::_exit(kept ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the keep fails on a full disk";
    if (!earlier_keep) {
      EXPECT_FALSE(std::filesystem::exists(held)) << "no empty kept file is left";
      EXPECT_FALSE(std::filesystem::exists(held.string() + "-wal"));
    } else {
      ASSERT_TRUE(std::filesystem::exists(held));
      EXPECT_EQ(std::filesystem::file_size(held), size_before);
      auto reopened = sqlite::Connection::open(held);
      ASSERT_TRUE(reopened);
      auto statement = reopened->prepare("SELECT count(*) FROM turns");
      ASSERT_TRUE(statement && statement->step().value_or(false));
      EXPECT_EQ(statement->column_int64(0).value_or(-1), 1) << "the earlier keep's turn is there";
    }
  }
}

TEST(ChatStore, a_damaged_file_is_set_aside_with_its_date_and_a_new_one_made) {
  const auto folder = test_support::scratch_folder("chat-store-damaged");
  {
    auto store = open_store(folder);
    ASSERT_TRUE(corvella::agent::append_turn(*store, "a", turn_saying("kept aside")));
  }
  {
    // The header overwritten: SQLite reads no database there.
    std::fstream file(folder / "chats.db", std::ios::in | std::ios::out | std::ios::binary);
    file << std::string(100, 'x');
  }
  EXPECT_FALSE(corvella::agent::open_chat_database(folder).has_value());
  auto opened = corvella::agent::open_or_replace_chat_database(folder);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  ASSERT_TRUE(opened->set_aside.has_value());
  EXPECT_TRUE(std::regex_match(*opened->set_aside,
                               std::regex(R"(chats-damaged-\d{4}-\d{2}-\d{2}-\d{6}\.db)")))
      << *opened->set_aside;
  EXPECT_TRUE(std::filesystem::exists(folder / *opened->set_aside));
  ASSERT_TRUE(corvella::agent::append_turn(*opened->store, "b", turn_saying("new")));
  EXPECT_EQ(rows_of(*opened->store, "SELECT count(*) FROM turns WHERE id != ?1", "b"),
            std::vector<std::string>{"0"});
  // A sound file is opened as it is.
  opened->store.reset();
  auto again = corvella::agent::open_or_replace_chat_database(folder);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(again->set_aside.has_value());
}

TEST(ChatStore, a_row_waits_for_a_locked_file_off_the_callers_thread_and_comes_before_its_turn) {
  const auto folder = test_support::scratch_folder("chat-store-locked");
  auto store = open_store(folder);
  auto other = sqlite::Connection::open(folder / "chats.db");
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(other->execute("BEGIN EXCLUSIVE"));
  const auto posted = std::chrono::steady_clock::now();
  corvella::agent::post_chat_row(*store, {"c", "t", "d", "d", ""}, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(200));
  std::thread turn([&] {
    EXPECT_TRUE(corvella::agent::append_turn(*store, "c", turn_saying("after the row")));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(other->execute("COMMIT"));
  turn.join();
  EXPECT_EQ(rows_of(*store, "SELECT title FROM chats WHERE id = ?1", "c"),
            std::vector<std::string>{"t"});
  EXPECT_EQ(rows_of(*store, "SELECT n FROM turns WHERE id = ?1", "c"),
            std::vector<std::string>{"0"});
  EXPECT_TRUE(store->take_notices().empty());
}

// What a read posted with `post_read` found: whether every turn expected had come, and how many
// turns the chat held then.
struct ReadFound {
  bool whole = false;
  std::size_t turns = 0;
};

std::future<ReadFound> post_counting_read(ChatStore& store, const std::string& chat_id,
                                          std::optional<std::chrono::milliseconds> limit) {
  auto found = std::make_shared<std::promise<ReadFound>>();
  std::future<ReadFound> read = found->get_future();
  store.post_read(
      chat_id,
      [found, chat_id](ChatStore& on, bool whole) {
        auto texts = corvella::agent::stored_turn_texts(on, chat_id);
        found->set_value({whole, texts ? texts->size() : 0});
      },
      limit);
  return read;
}

// A read of a chat whose turn is still on its way is parked: every write posted meanwhile runs
// (the chat's own row among them, which the turn, stored on another thread as a harness loop
// stores it, waits for), and the read runs once the turn has come, holding it.
TEST(ChatStore, a_read_waiting_for_a_turn_holds_back_no_write_and_holds_the_turn_once_it_came) {
  auto store = *corvella::agent::open_chat_store_in_memory();
  ASSERT_TRUE(corvella::agent::upsert_chat(*store, {.id = "c", .title = "t"}, 1));
  ASSERT_TRUE(corvella::agent::append_turn(*store, "c", turn_saying("first", {"one"})));
  store->expect_turn("c");
  std::future<ReadFound> read = post_counting_read(*store, "c", std::nullopt);
  std::promise<void> ran;
  std::future<void> probe = ran.get_future();
  store->post_write([&ran](ChatStore&) { ran.set_value(); });
  ASSERT_EQ(probe.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the write posted behind the parked read never ran";
  EXPECT_EQ(read.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the read ran before the turn expected of the chat came";
  // The chat's row goes to the writer behind the read; the turn waits for it.
  corvella::agent::post_chat_row(*store, {.id = "c", .title = "t"}, 2);
  std::thread loop([&] {
    EXPECT_TRUE(corvella::agent::append_turn(*store, "c", turn_saying("second", {"two"})));
  });
  const ReadFound found = read.get();
  loop.join();
  EXPECT_TRUE(found.whole);
  EXPECT_EQ(found.turns, 2u);
}

// A read whose turn doesn't come runs at its bound with what is stored, told not whole; one with
// no bound runs at the store's end, not whole either. One of a chat expecting nothing runs at
// once, whole.
TEST(ChatStore, a_read_whose_turn_does_not_come_runs_at_its_bound_or_the_stores_end) {
  struct Case {
    const char* name;
    bool expected;
    std::optional<std::chrono::milliseconds> limit;
  };
  for (const Case& c :
       {Case{"bound passed", true, std::chrono::milliseconds(1)},
        Case{"store's end", true, std::nullopt}, Case{"nothing expected", false, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    auto store = *corvella::agent::open_chat_store_in_memory();
    ASSERT_TRUE(corvella::agent::upsert_chat(*store, {.id = "c", .title = "t"}, 1));
    ASSERT_TRUE(corvella::agent::append_turn(*store, "c", turn_saying("first", {"one"})));
    if (c.expected) store->expect_turn("c");
    std::future<ReadFound> read = post_counting_read(*store, "c", c.limit);
    if (!c.limit && c.expected) store.reset();  // the store's end
    const ReadFound found = read.get();
    EXPECT_EQ(found.whole, !c.expected);
    EXPECT_EQ(found.turns, 1u);
  }
}

TEST(ChatStore, a_chat_whose_row_failed_gets_no_turns_and_a_notice) {
  auto store = corvella::agent::open_chat_store_in_memory();
  ASSERT_TRUE(store.has_value());
  (*store)->begin_row("c");
  (*store)->end_row("c", "database is locked");
  EXPECT_EQ(corvella::agent::append_turn(**store, "c", turn_saying("lost")).error(),
            "the chat couldn't be saved: its row couldn't be written");
  EXPECT_EQ(rows_of(**store, "SELECT count(*) FROM turns WHERE id = ?1", "c"),
            std::vector<std::string>{"0"});
  const std::vector<std::pair<std::string, std::string>> told = {
      {"c", "This chat can't be saved: database is locked"}};
  EXPECT_EQ((*store)->take_notices(), told);
  // A later row that is written lets the chat's turns in again.
  (*store)->begin_row("c");
  (*store)->end_row("c", std::nullopt);
  EXPECT_TRUE(corvella::agent::append_turn(**store, "c", turn_saying("kept")));
}

// A turn that came while its chat's row could not be written is held, and goes in with the next
// row that is written, before the turns after it.
TEST(ChatStore, a_turn_held_for_a_failed_row_goes_in_with_the_next_row) {
  auto store = corvella::agent::open_chat_store_in_memory();
  ASSERT_TRUE(store.has_value());
  (*store)->begin_row("c");
  (*store)->end_row("c", "database is locked");
  EXPECT_FALSE(corvella::agent::append_turn(**store, "c", turn_saying("first")));
  (void)(*store)->take_notices();
  corvella::agent::post_chat_row(**store, {"c", "t", "d", "d", ""}, 5);
  ASSERT_TRUE((*store)->settle(std::chrono::seconds(5)));
  ASSERT_TRUE(corvella::agent::append_turn(**store, "c", turn_saying("second")));
  const auto texts = corvella::agent::stored_turn_texts(**store, "c");
  ASSERT_TRUE(texts.has_value());
  ASSERT_EQ(texts->size(), 2u);
  EXPECT_EQ(corvella::agent::deserialize_shown_turn((*texts)[0]).value(), turn_saying("first"));
  EXPECT_EQ(corvella::agent::deserialize_shown_turn((*texts)[1]).value(), turn_saying("second"));
  EXPECT_EQ(rows_of(**store, "SELECT title FROM chats WHERE id = ?1", "c"),
            std::vector<std::string>{"t"});
  // Saved after all: the notice the failure left is taken back, once.
  const std::vector<std::pair<std::string, std::string>> taken_back = {
      {"c", "This chat can't be saved: database is locked"}};
  EXPECT_EQ((*store)->take_notices_taken_back(), taken_back);
  EXPECT_TRUE((*store)->take_notices_taken_back().empty());
}

// Overwrites every page of the closed file after its first, which keeps the header whole.
void damage_past_header(const std::filesystem::path& file) {
  const auto size = std::filesystem::file_size(file);
  ASSERT_GT(size, 4096u);
  std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
  damage.seekp(4096);
  const std::string junk(size - 4096, '\x55');
  damage.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// A file whose header is whole but whose later pages are damaged is found so by the first
// statement that reads them: it is set aside, with the notice, and the statement runs on a new
// file.
TEST(ChatStore, damage_found_by_a_statement_sets_the_file_aside_and_goes_on_on_a_new_one) {
  const auto folder = test_support::scratch_folder("chat-store-damaged-later");
  {
    SharedChatStore store = open_store(folder);
    ASSERT_TRUE(corvella::agent::upsert_chat(*store, {"c", "t", "d", "d", ""}, 1));
  }
  damage_past_header(folder / "chats.db");
  auto opened = corvella::agent::open_or_replace_chat_database(folder);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_FALSE(opened->set_aside) << "the header reads well";
  ChatStore& store = *opened->store;
  ASSERT_TRUE(corvella::agent::upsert_chat(store, {"n", "new", "d", "d", ""}, 2));
  const auto notices = store.take_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "") << "told in whichever chat is shown";
  const std::regex told(
      "Saved chats couldn't be read: chats.db was damaged. It was set aside as "
      "chats-damaged-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\\.db and a new one was made\\.");
  EXPECT_TRUE(std::regex_match(notices[0].second, told)) << notices[0].second;
  std::size_t aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    aside += entry.path().filename().string().starts_with("chats-damaged-");
  EXPECT_EQ(aside, 1u);
  EXPECT_EQ(rows_of(store, "SELECT title FROM chats WHERE id = ?1", "n"),
            std::vector<std::string>{"new"});
  // The new file is sound: nothing more is set aside.
  ASSERT_TRUE(corvella::agent::append_turn(store, "n", turn_saying("kept")));
  EXPECT_TRUE(store.take_notices().empty());
}

// A turn's own write that finds chats.db damaged (SQLITE_CORRUPT) sets it aside and writes the
// chat's row into the new file before the turn, so that the chat answered is listed; the pane is
// woken with the notice at once.
TEST(ChatStore, append_turn_meeting_a_damaged_file_writes_its_chats_row_into_the_new_one) {
  {
    const auto folder = test_support::scratch_folder("chat-store-turn-damage");
    {
      SharedChatStore store = open_store(folder);
      for (int n = 0; n < 40; ++n) {
        const std::string id = fmt::format("old{}", n);
        ASSERT_TRUE(corvella::agent::upsert_chat(*store, {id, "Old", "d", "d", ""}, 1));
        ASSERT_TRUE(corvella::agent::append_turn(*store, id, turn_saying(std::string(200, 'w'))));
      }
    }
    damage_root_page(folder / "chats.db", "turns");
    auto opened = corvella::agent::open_or_replace_chat_database(folder);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    ChatStore& store = *opened->store;
    corvella::agent::post_chat_row(store, {"n", "Answered", "/d.pptx", "d.pptx", "tag"}, 5);
    ASSERT_TRUE(store.wait_for_row("n"));
    int woken = 0;
    corvella::agent::set_pane_wake_hook([&woken] { ++woken; });
    const auto stored = corvella::agent::append_turn(store, "n", turn_saying("the answer"));
    corvella::agent::set_pane_wake_hook({});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_GE(woken, 1) << "the pane is told now, not at its next pump";
    const auto notices = store.take_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(
        notices[0].second.starts_with("Saved chats couldn't be read: chats.db was damaged."))
        << notices[0].second;
    EXPECT_EQ(rows_of(store, "SELECT title || '|' || deck_tag FROM chats WHERE id = ?1", "n"),
              std::vector<std::string>{"Answered|tag"});
    EXPECT_EQ(rows_of(store, "SELECT turn FROM turns WHERE id = ?1", "n").size(), 1u);
  }
}

// A damaged root of one of the tables fts5 keeps the search in, with every table of the chats
// sound: the search table is made anew from the turns' texts, nothing is set aside, and a search
// finds the chats saved before and the one indexed after.
TEST(ChatStore, damage_in_the_search_tables_own_tables_makes_the_search_anew) {
  for (const std::string table :
       {"search_data", "search_idx", "search_docsize", "search_content", "search_config"}) {
    SCOPED_TRACE(table);
    const auto folder = test_support::scratch_folder("chat-store-search-" + table);
    {
      SharedChatStore store = open_store(folder);
      for (int n = 0; n < 30; ++n) {
        const std::string id = fmt::format("old{}", n);
        const ShownTurn turn = turn_saying(n == 7 ? "saffron and slate" : "notes " + id);
        ASSERT_TRUE(corvella::agent::upsert_chat(*store, {id, "Old", "d", "d", ""}, 1));
        ASSERT_TRUE(corvella::agent::append_turn(*store, id, turn));
        ASSERT_TRUE(corvella::agent::index_turn_text(*store, id, turn));
      }
    }
    damage_root_page(folder / "chats.db", table);
    auto opened = corvella::agent::open_or_replace_chat_database(folder);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    ChatStore& store = *opened->store;
    const ShownTurn fresh = turn_saying("saffron again");
    ASSERT_TRUE(corvella::agent::upsert_chat(store, {"new", "New", "d", "d", ""}, 2));
    ASSERT_TRUE(corvella::agent::append_turn(store, "new", fresh));
    const auto indexed = corvella::agent::index_turn_text(store, "new", fresh);
    ASSERT_TRUE(indexed) << indexed.error();
    auto found = corvella::agent::list_chats(store, "saffron");
    ASSERT_TRUE(found) << found.error();
    std::vector<std::string> ids;
    for (const auto& row : *found)
      ids.push_back(row.id);
    std::ranges::sort(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "old7"}));
    EXPECT_TRUE(store.take_notices().empty()) << "nothing set aside";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_FALSE(entry.path().filename().string().starts_with("chats-damaged-"));
    const auto lines = store.take_log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("the search index of chats.db was damaged (")) << lines[0];
    auto all = corvella::agent::list_chats(store, "");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 31u);
  }
}

// Two programs on one damaged chats.db: the first to find the damage sets the file aside and
// makes a new one; the second, finding it on its own connection to the old file, leaves the new
// file where it is and goes on on it, and tells of the same file set aside.
TEST(ChatStore, the_second_store_to_find_the_damage_keeps_the_new_file_the_first_made) {
  const auto folder = test_support::scratch_folder("chat-store-damaged-twice");
  {
    SharedChatStore store = open_store(folder);
    ASSERT_TRUE(corvella::agent::upsert_chat(*store, {"c", "t", "d", "d", ""}, 1));
  }
  const auto file = folder / "chats.db";
  damage_past_header(file);
  auto first = corvella::agent::open_or_replace_chat_database(folder);
  auto second = corvella::agent::open_or_replace_chat_database(folder);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(corvella::agent::upsert_chat(*first->store, {"a", "A", "d", "d", ""}, 2));
  ASSERT_TRUE(corvella::agent::upsert_chat(*second->store, {"b", "B", "d", "d", ""}, 3));
  ASSERT_TRUE(corvella::agent::upsert_chat(*first->store, {"a", "A", "d", "d", ""}, 4));
  std::vector<std::string> aside;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("chats-damaged-") && name.ends_with(".db")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u) << "the new file is not set aside";
  const auto told_first = first->store->take_notices();
  const auto told_second = second->store->take_notices();
  ASSERT_EQ(told_first.size(), 1u);
  EXPECT_EQ(told_second, told_first) << "both name the one file set aside";
  EXPECT_NE(told_first[0].second.find(aside[0]), std::string::npos) << told_first[0].second;
  for (ChatStore* store : {first->store.get(), second->store.get()}) {
    EXPECT_EQ(rows_of(*store, "SELECT id FROM chats WHERE id != ?1 ORDER BY id", "c"),
              (std::vector<std::string>{"a", "b"}));
  }
  first = {};
  second = {};
  auto db = sqlite::Connection::open(file);
  ASSERT_TRUE(db);
  auto check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check && check->step().value_or(false));
  EXPECT_EQ(check->column_text(0).value_or(""), "ok");
}

// Damage found mid-run by a statement of no chat (the history's list): the chat this run listed
// is written into the new file as first listed, so that its next message keeps its first title.
TEST(ChatStore, a_chat_listed_before_a_set_aside_keeps_its_first_title) {
  const auto folder = test_support::scratch_folder("chat-store-damaged-mid-run");
  SharedChatStore store = open_store(folder);
  ASSERT_TRUE(corvella::agent::upsert_chat(*store, {"c", "First", "d", "d", ""}, 1));
  // Another program points the chats table at a page the file doesn't have.
  damage_live(folder / "chats.db", "chats");
  auto listed = corvella::agent::list_chats(*store, "");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(store->take_notices().size(), 1u) << "set aside";
  ASSERT_TRUE(corvella::agent::upsert_chat(*store, {"c", "Second", "d", "d", ""}, 2));
  EXPECT_EQ(rows_of(*store, "SELECT title FROM chats WHERE id = ?1", "c"),
            std::vector<std::string>{"First"});
}

// A chat renamed, then damage found: the new file lists it under the name it was given.
TEST(ChatStore, a_chat_renamed_before_a_set_aside_keeps_its_new_name) {
  const auto folder = test_support::scratch_folder("chat-store-renamed-mid-run");
  SharedChatStore store = open_store(folder);
  ASSERT_TRUE(corvella::agent::upsert_chat(*store, {"c", "First", "d", "d", ""}, 1));
  ASSERT_TRUE(corvella::agent::rename_chat(*store, "c", "Renamed"));
  damage_live(folder / "chats.db", "chats");
  auto listed = corvella::agent::list_chats(*store, "");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(store->take_notices().size(), 1u) << "set aside";
  EXPECT_EQ(rows_of(*store, "SELECT title FROM chats WHERE id = ?1", "c"),
            std::vector<std::string>{"Renamed"});
}

// Two programs on one chats.db whose sessions table is damaged: A lists its chat on the file (and
// stores a turn there, or not), then B's statement finds the damage and sets the file aside. A's
// connection still reads the file set aside (its chats and turns sound), yet A's next turn goes
// into the new chats.db with A's row and the turn A stored before.
TEST(ChatStore, a_turn_written_after_another_store_set_the_file_aside_is_in_the_new_file) {
  for (const bool turn_before : {false, true}) {
    SCOPED_TRACE(turn_before ? "a turn stored before" : "no turn before");
    const auto folder = test_support::scratch_folder(
        fmt::format("chat-store-aside-by-other-{}", turn_before ? "turn" : "row"));
    {
      SharedChatStore store = open_store(folder);
      ASSERT_TRUE(corvella::agent::upsert_chat(*store, {"old", "Old", "d", "d", ""}, 1));
    }
    damage_root_page(folder / "chats.db", "sqlite_autoindex_sessions_1");
    auto a = corvella::agent::open_or_replace_chat_database(folder);
    auto b = corvella::agent::open_or_replace_chat_database(folder);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(corvella::agent::upsert_chat(*a->store, {"a", "A", "d", "d", ""}, 2));
    if (turn_before) {
      ASSERT_TRUE(corvella::agent::append_turn(*a->store, "a", turn_saying("first to A")));
    }
    ASSERT_TRUE(corvella::agent::upsert_chat(*b->store, {"b", "B", "d", "d", ""}, 3));
    EXPECT_FALSE(corvella::agent::stored_harness_session(*b->store, "b", "h"));
    const auto told_b = b->store->take_notices();
    ASSERT_EQ(told_b.size(), 1u) << "B set the file aside";
    ASSERT_TRUE(corvella::agent::append_turn(*b->store, "b", turn_saying("to B")));
    const auto stored = corvella::agent::append_turn(*a->store, "a", turn_saying("to A"));
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(a->store->take_notices(), told_b) << "A tells of the same file set aside";
    a = {};
    b = {};
    SharedChatStore reopened = open_store(folder);
    EXPECT_EQ(rows_of(*reopened,
                      "SELECT c.id || '|' || count(t.n) FROM chats c LEFT JOIN turns t ON "
                      "t.id = c.id WHERE c.id != ?1 GROUP BY c.id ORDER BY c.id",
                      "old"),
              (std::vector<std::string>{turn_before ? "a|2" : "a|1", "b|1"}));
  }
}

TEST(ChatStore, a_new_deck_tag_is_32_lowercase_hex_digits) {
  const auto first = corvella::agent::new_deck_tag();
  const auto second = corvella::agent::new_deck_tag();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
  EXPECT_NE(*first, *second);
}

}  // namespace
