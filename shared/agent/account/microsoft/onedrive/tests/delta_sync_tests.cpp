// The delta sync: one page's items applied to the index, and the walk over a scripted feed (its
// links, a 410, refusals, failures and an index that changed under it).
#include "agent/account/microsoft/onedrive/delta_sync.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "agent/account/microsoft/microsoft_state.h"
#include "agent/account/microsoft/onedrive/drive_cache.h"
#include "scratch_folder.h"

namespace corvella::agent::microsoft {
namespace {

json::Value page(std::string_view text) {
  return json::Value::parse(text);
}

std::vector<std::string> column(sqlite::Connection& db, const std::string& sql) {
  std::vector<std::string> values;
  auto select = db.prepare(sql);
  EXPECT_TRUE(select.has_value());
  while (*select->step()) {
    if (select->column_type(0) == sqlite::ColumnType::Integer) {
      values.push_back(std::to_string(*select->column_int64(0)));
    } else {
      values.push_back(*select->column_text(0));
    }
  }
  return values;
}

using Strings = std::vector<std::string>;

class DeltaPage : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(create_drive_cache_tables(db)); }
  sqlite::Connection db = *sqlite::Connection::open_in_memory();
};

TEST_F(DeltaPage, deleting_a_folder_takes_everything_below_it_and_a_file_only_itself) {
  ASSERT_TRUE(apply_delta_page(db, page(R"({"value":[
    {"id":"r","root":{},"folder":{}},
    {"id":"a","name":"A","folder":{},"parentReference":{"id":"r"}},
    {"id":"b","name":"B","folder":{},"parentReference":{"id":"a"}},
    {"id":"c","name":"C","folder":{},"parentReference":{"id":"b"}},
    {"id":"x","name":"X","folder":{},"parentReference":{"id":"r"}},
    {"id":"f1","name":"in-a.pdf","file":{},"parentReference":{"id":"a"}},
    {"id":"f2","name":"in-c.pdf","file":{},"parentReference":{"id":"c"}},
    {"id":"f3","name":"in-x.pdf","file":{},"parentReference":{"id":"x"}},
    {"id":"f4","name":"in-x-too.pdf","file":{},"parentReference":{"id":"x"}}]})"),
                               ""));
  ASSERT_TRUE(apply_delta_page(db, page(R"({"value":[
    {"id":"a","deleted":{"state":"deleted"}},
    {"id":"f4","deleted":{},"file":{}}]})"),
                               ""));
  EXPECT_EQ(column(db, "SELECT id FROM folders ORDER BY id"), (Strings{"x"}));
  EXPECT_EQ(column(db, "SELECT id FROM files ORDER BY id"), (Strings{"f3"}));
  EXPECT_EQ(column(db, "SELECT value FROM meta WHERE key = 'root'"), (Strings{"r"}));
}

TEST_F(DeltaPage, item_fields_are_stored_as_the_index_keeps_them) {
  ASSERT_TRUE(apply_delta_page(db, page(R"({"value":[
    {"id":"f1","name":"Budget.PPTX","file":{},"size":1024,"lastModifiedDateTime":"2024-03-05T10:00:00Z",
     "webUrl":"https://onedrive/f1","parentReference":{"id":"p","driveId":"d"}},
    {"id":"f2","name":"notes.JSON","file":{},"size":3.5},
    {"id":"f3","name":"README","file":{},"size":18446744073709551615},
    {"id":"f4","file":{},"size":-7,"name":7},
    {"id":"f5","name":"skip.pdf","file":null},
    "not an object",
    {"name":"no id.pdf","file":{}}]})"),
                               "https://graph/delta"));
  EXPECT_EQ(
      column(db,
             "SELECT id || '|' || name || '|' || lower || '|' || parent || '|' || drive "
             "|| '|' || bytes || '|' || modified || '|' || web_url || '|' || document "
             "FROM files ORDER BY id"),
      (Strings{"|no id.pdf|no id.pdf|||0|||1",
               "f1|Budget.PPTX|budget.pptx|p|d|1024|2024-03-05T10:00:00Z|https://onedrive/f1|1",
               "f2|notes.JSON|notes.json|||0|||0", "f3|README|readme|||0|||0", "f4|||||-7|||0"}));
  EXPECT_EQ(drive_cache_meta(db, "link"), "https://graph/delta");
}

TEST(DeltaPageLinks, the_next_link_wins_and_only_texts_count) {
  EXPECT_EQ(delta_page_links(page(R"({"@odata.nextLink":"n","@odata.deltaLink":"d"})")),
            (PageLinks{"n", true}));
  EXPECT_EQ(delta_page_links(page(R"({"@odata.nextLink":5,"@odata.deltaLink":"d"})")),
            (PageLinks{"d", false}));
  EXPECT_EQ(delta_page_links(page(R"({"value":[]})")), (PageLinks{"", false}));
  EXPECT_EQ(delta_page_links(page("[]")), (PageLinks{"", false}));
}

// A feed that answers from a script and records every address it was asked for.
struct Script {
  std::deque<GraphAnswer> answers;
  std::vector<std::string> asked;
  int tokens = 0;
  std::function<void()> before_answer;  // runs while the sync waits for the page
};

asio::awaitable<GraphAnswer> scripted_get(std::shared_ptr<Script> script, std::string address) {
  script->asked.push_back(std::move(address));
  if (script->before_answer) script->before_answer();
  if (script->answers.empty()) co_return GraphFailed{"no more answers"};
  GraphAnswer answer = std::move(script->answers.front());
  script->answers.pop_front();
  co_return answer;
}

asio::awaitable<std::expected<std::string, std::string>> scripted_token(
    std::shared_ptr<Script> script) {
  ++script->tokens;
  co_return std::string("token");
}

DeltaFeed feed_of(const std::shared_ptr<Script>& script) {
  return DeltaFeed{[script] { return scripted_token(script); },
                   [script](std::string, std::string address) {
                     return scripted_get(script, std::move(address));
                   }};
}

GraphAnswer files_page(std::vector<std::string> ids, std::string_view link_key, std::string link) {
  json::Value value = json::Value::array();
  for (auto& id : ids)
    value.push_back({{"id", id}, {"name", id + ".pdf"}, {"file", json::Value::object()}});
  json::Value body = {{"value", value}};
  if (!link_key.empty()) body[std::string(link_key)] = link;
  return GraphPage{body};
}

class DeltaWalk : public testing::Test {
 protected:
  void SetUp() override {
    reset_drive_cache_state();
    auto state = lock_drive_cache();
    ASSERT_NE(open_drive_cache(*state, folder, "ada@example.com"), nullptr);
    state->syncing = true;
    generation = state->generation;
  }
  void TearDown() override { reset_drive_cache_state(); }

  void walk(std::string start) {
    asio::io_context context;
    asio::co_spawn(context, sync_drive_cache(std::move(start), generation, feed_of(script)),
                   asio::detached);
    context.run();
  }
  Strings files() {
    auto state = lock_drive_cache();
    return column(*state->connection, "SELECT id FROM files ORDER BY id");
  }
  std::optional<std::string> link() {
    auto state = lock_drive_cache();
    return drive_cache_meta(*state->connection, "link");
  }
  bool synced() {
    auto state = lock_drive_cache();
    EXPECT_FALSE(state->syncing);
    return state->synced_at.has_value();
  }

  const std::filesystem::path folder = test_support::scratch_folder("onedrive-walk");
  std::uint64_t generation = 0;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  const std::string first = *first_delta_address();
};

TEST_F(DeltaWalk, a_first_walk_stores_each_next_link_and_ends_with_the_delta_link) {
  script->answers = {files_page({"a"}, "@odata.nextLink", first + "&page=2"),
                     files_page({"b"}, "@odata.deltaLink", first + "&token=9")};
  walk(first);
  EXPECT_EQ(script->asked, (Strings{first, first + "&page=2"}));
  EXPECT_EQ(files(), (Strings{"a", "b"}));
  EXPECT_EQ(link(), first + "&token=9");
  EXPECT_TRUE(synced());
}

TEST_F(DeltaWalk, an_interrupted_walk_keeps_its_pages_and_resumes_at_the_next_one) {
  script->answers = {files_page({"a"}, "@odata.nextLink", first + "&page=2"),
                     GraphFailed{"Microsoft 365 couldn't be reached: down"}};
  walk(first);
  EXPECT_EQ(files(), (Strings{"a"}));
  EXPECT_EQ(link(), first + "&page=2");
  EXPECT_FALSE(synced());

  script->answers = {files_page({"b"}, "@odata.deltaLink", first + "&token=1")};
  walk(*link());
  EXPECT_EQ(script->asked.back(), first + "&page=2");
  EXPECT_EQ(files(), (Strings{"a", "b"}));
  EXPECT_TRUE(synced());
}

TEST_F(DeltaWalk, an_expired_link_empties_the_index_and_walks_again) {
  struct Case {
    std::optional<std::string> address;
    std::string continued_at;
  } cases[] = {{first + "&restart=1", first + "&restart=1"}, {std::nullopt, first}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.continued_at);
    script->asked.clear();
    ASSERT_TRUE(lock_drive_cache()->connection->execute(clear_drive_cache_sql));
    script->answers = {files_page({"old"}, "@odata.deltaLink", first + "&token=1")};
    walk(first);
    ASSERT_EQ(files(), (Strings{"old"}));

    script->answers = {GraphExpired{c.address},
                       files_page({"new"}, "@odata.deltaLink", first + "&token=2")};
    walk(first + "&token=1");
    EXPECT_EQ(script->asked.back(), c.continued_at);
    EXPECT_EQ(files(), (Strings{"new"}));
    EXPECT_EQ(link(), first + "&token=2");
    auto state = lock_drive_cache();
    EXPECT_EQ(drive_cache_meta(*state->connection, "owner"), "ada@example.com");
  }
}

TEST_F(DeltaWalk, a_page_without_links_ends_the_walk_with_an_empty_link) {
  script->answers = {files_page({"a"}, "", "")};
  walk(first);
  EXPECT_EQ(link(), "");
  EXPECT_TRUE(synced());
}

TEST_F(DeltaWalk, a_refusal_renews_the_token_once) {
  lock_microsoft_state()->access = AccessToken{"stale", std::chrono::steady_clock::now()};
  script->answers = {GraphRefused{}, files_page({"a"}, "@odata.deltaLink", "d")};
  walk(first);
  EXPECT_EQ(script->tokens, 2);
  EXPECT_FALSE(lock_microsoft_state()->access);
  EXPECT_EQ(files(), (Strings{"a"}));
  EXPECT_TRUE(synced());

  script->answers = {GraphRefused{}, GraphRefused{}, files_page({"b"}, "", "")};
  walk(first);
  EXPECT_EQ(script->asked.size(), 4u);
  EXPECT_EQ(files(), (Strings{"a"}));
}

TEST_F(DeltaWalk, a_sign_out_while_a_page_is_on_its_way_discards_the_page) {
  script->answers = {files_page({"a"}, "@odata.deltaLink", "d")};
  script->before_answer = [this] { forget_drive_cache(folder); };
  walk(first);
  auto state = lock_drive_cache();
  EXPECT_FALSE(state->syncing);
  EXPECT_FALSE(state->synced_at);
  EXPECT_FALSE(state->connection);
  EXPECT_FALSE(std::filesystem::exists(folder / "onedrive.db"));
}

TEST_F(DeltaWalk, a_feed_that_only_ever_expires_ends_the_sync) {
  for (int i = 0; i < 50; ++i)
    script->answers.push_back(GraphExpired{first + "&again=" + std::to_string(i)});
  walk(first);
  EXPECT_LT(script->asked.size(), 10u);
  EXPECT_FALSE(synced());
}

}  // namespace
}  // namespace corvella::agent::microsoft
