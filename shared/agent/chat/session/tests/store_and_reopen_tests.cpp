// Opening the session's store, chat ids, the harness of a saved chat, deck tags, stopping,
// resetting and reopening a chat.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/chat/chat_store.h"
#include "agent/chat/session/reset.h"
#include "agent/chat/session/send.h"
#include "agent/chat/turn_format.h"
#include "session_fixture.h"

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
