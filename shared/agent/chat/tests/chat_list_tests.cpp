#include "agent/chat/chat_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scratch_folder.h"

namespace {

using namespace std::string_view_literals;
using corvella::agent::ChatRow;
using corvella::agent::Shown;
using corvella::agent::ShownTurn;

TEST(ChatList, search_words_become_quoted_prefix_phrases) {
  struct Case {
    std::string_view search;
    const char* expression;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"\"\" \" \"", ""},
      {"chart", "\"chart\"*"},
      {"  two   words ", "\"two\"* \"words\"*"},
      {"sa\"les \"q3\"", "\"sales\"* \"q3\"*"},
      // Every Unicode space separates, the ideographic and the no-break one too.
      {"a\u3000b\u00A0c", "\"a\"* \"b\"* \"c\"*"},
      // A NUL would end the expression early.
      {"\"\0\" gr\0owth"sv, "\"growth\"*"},
      // Query syntax stays inside the quotes.
      {"NOT a* (b) OR c:d", "\"NOT\"* \"a*\"* \"(b)\"* \"OR\"* \"c:d\"*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.search));
    EXPECT_EQ(corvella::agent::fts_match_query(c.search), c.expression);
  }
}

TEST(ChatList, the_title_pattern_matches_the_trimmed_text_as_it_stands) {
  EXPECT_EQ(corvella::agent::title_like_pattern("  100%_a\\b \"q\" "), "%100\\%\\_a\\\\b \"q\"%");
}

class ChatListSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened =
        corvella::agent::open_chat_database(test_support::scratch_folder("chat-list-search"));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    store_ = *opened;
    chat("a", "Quarterly 100% plan", 500, {"Café crème revenue"});
    chat("b", "under_score deck", 400, {"growth chart"});
    chat("c", "path C:\\deck", 300, {"alpha first", "beta second"});
    chat("d", "Ünïcode title", 300, {});
    chat("e", "plain", 200, {"\"quoted\" words"});
  }

  void chat(const std::string& id, const std::string& title, std::int64_t updated,
            std::vector<std::string> turns) {
    ASSERT_TRUE(
        corvella::agent::upsert_chat(*store_, {id, title, "/decks/" + id, id, ""}, updated));
    for (auto& text : turns) {
      ShownTurn turn;
      turn.answer.push_back(Shown{Shown::Words{std::move(text)}});
      ASSERT_TRUE(corvella::agent::index_turn_text(*store_, id, turn));
    }
  }

  std::vector<std::string> listed(const std::string& search) {
    auto rows = corvella::agent::list_chats(*store_, search);
    EXPECT_TRUE(rows.has_value()) << rows.error();
    std::vector<std::string> ids;
    for (const ChatRow& row : rows.value_or(std::vector<ChatRow>{}))
      ids.push_back(row.id);
    return ids;
  }

  corvella::agent::SharedChatStore store_;
};

TEST_F(ChatListSearch, finds_by_the_words_of_one_turn_or_the_title) {
  struct Case {
    const char* search;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      // No words: every chat, newest first, equal times by the greater id.
      {"", {"a", "b", "d", "c", "e"}},
      {"   ", {"a", "b", "d", "c", "e"}},
      {"\" \"\"", {"a", "b", "d", "c", "e"}},
      // "%", "_" and "\" are themselves in titles, nothing more.
      {"%", {"a"}},
      {"_", {"b"}},
      {"\\", {"c"}},
      // Turns match without regard to case or diacritics, by word prefixes.
      {"CAFE", {"a"}},
      {"creme rev", {"a"}},
      {"caf\"é", {"a"}},
      {"evenue", {}},
      // Both words in one turn, not spread over two.
      {"alpha first", {"c"}},
      {"alpha beta", {}},
      // Titles ignore the case of ASCII letters only.
      {"QUARTERLY", {"a"}},
      {"NïCODE", {"d"}},
      {"ünïcode", {}},
      // The quotes leave the words; the title pattern keeps them.
      {"\"quoted\"", {"e"}},
      {"\"100%", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(listed(c.search), c.ids);
  }
}

TEST_F(ChatListSearch, rows_carry_the_chats_columns_and_no_chat_without_a_row) {
  ShownTurn orphan;
  orphan.message = "growth";
  ASSERT_TRUE(corvella::agent::index_turn_text(*store_, "no-row", orphan));
  const auto rows = corvella::agent::list_chats(*store_, "growth");
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(*rows, (std::vector<ChatRow>{{"b", "under_score deck", "/decks/b", "b", "", 400}}));
  // A NUL typed into the search is no reason to list nothing.
  EXPECT_EQ(listed(std::string("gro\0wth", 7)), (std::vector<std::string>{"b"}));
}

TEST_F(ChatListSearch, a_row_of_the_wrong_shape_fails_the_listing) {
  ASSERT_TRUE(store_->lock().connection().execute(
      "INSERT INTO chats VALUES ('z', 'bad', 'd', 'd', '', 1, 'soon')"));
  EXPECT_EQ(corvella::agent::list_chats(*store_, "").error(),
            "the chats couldn't be listed: column 5 (updated) holds text, not an integer");
}

// The row of a chat just started is still with the store's writer when the history is read: the
// list waits for it rather than leave the new chat out.
TEST(ChatList, a_chat_whose_row_is_still_being_written_is_listed) {
  auto store = corvella::agent::open_chat_store_in_memory();
  ASSERT_TRUE(store) << store.error();
  std::promise<void> opened;
  std::shared_future<void> gate = opened.get_future().share();
  (*store)->post_write([gate](corvella::agent::ChatStore&) { gate.wait(); });
  corvella::agent::post_chat_row(**store, {"0000000000f0001", "Just started", "", "", ""}, 5);
  std::thread writer_goes_on([&opened] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    opened.set_value();
  });
  auto rows = corvella::agent::list_chats(**store, "");
  writer_goes_on.join();
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].title, "Just started");
}

}  // namespace
