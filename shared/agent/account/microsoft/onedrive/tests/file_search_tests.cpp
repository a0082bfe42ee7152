// The file search's local half: its words, the index query, the merge with Graph's files and the
// ranking, and when it starts a sync of the index.
#include "agent/account/microsoft/onedrive/file_search.h"

#include <gtest/gtest.h>

#include "agent/account/microsoft/onedrive/delta_sync.h"
#include "agent/account/microsoft/onedrive/drive_cache.h"
#include "scratch_folder.h"

namespace corvella::agent::microsoft {
namespace {

using Strings = std::vector<std::string>;

// A fixed "now" for search() and item(), so that ages and dates in the expected details don't
// depend on the day the tests run.
const LocalNow search_now =
    local_now_in(std::chrono::sys_time<std::chrono::milliseconds>(
                     std::chrono::milliseconds(*parse_rfc3339_ms("2024-06-15T12:00:00Z"))),
                 "UTC");

// Keeps the order of the items, so comparing the names also checks the ranking.
Strings names(const std::vector<DriveItem>& items) {
  Strings out;
  for (const auto& item : items)
    out.push_back(item.name);
  return out;
}

// The ideographic space U+3000 and the no-break space U+00A0 separate words like a plain space,
// and runs of them give no empty words. Lowercasing reaches beyond ASCII (Ä becomes ä), and "%"
// stays part of its word.
TEST(SearchWords, cut_at_unicode_white_space_and_lowercased) {
  EXPECT_EQ(search_words("Q3  Budget"), (Strings{"q3", "budget"}));
  EXPECT_EQ(search_words(" \t\u3000ÄRGER\u00A0100%\n"), (Strings{"ärger", "100%"}));
  EXPECT_EQ(search_words("   "), Strings{});
}

// Without words the query is limited to 15 rows flagged as documents; with words the flag isn't
// asked for and up to 200 rows come back, to be ranked later. The join leaves out the root folder,
// so a file lying directly in it gets no folder name.
TEST(LocalSearchSql, the_statement_text_for_no_words_and_for_two) {
  EXPECT_EQ(local_search_sql(0),
            "SELECT f.id, f.name, f.drive, f.bytes, f.modified, f.web_url, d.name\n"
            "         FROM files f LEFT JOIN folders d ON d.id = f.parent AND f.parent != (SELECT "
            "value FROM meta WHERE key = 'root')\n"
            "         WHERE f.document = 1 ORDER BY f.modified DESC LIMIT 15");
  EXPECT_TRUE(local_search_sql(2).ends_with(
      "WHERE instr(f.lower, ?1) AND instr(f.lower, ?2) ORDER BY f.modified DESC LIMIT 200"));
}

class LocalSearch : public testing::Test {
 protected:
  // The rows go in through apply_delta_page, the same way a sync writes them, so the lowercase
  // names, the document flags and the root's id that the searches rely on are filled in by the
  // real code.
  void SetUp() override {
    ASSERT_TRUE(create_drive_cache_tables(db));
    json::Value items = json::Value::array();
    items.push_back({{"id", "root"}, {"root", json::Value::object()}});
    items.push_back({{"id", "rep"},
                     {"name", "Reports"},
                     {"folder", json::Value::object()},
                     {"parentReference", {{"id", "root"}}}});
    // Adds one file to the page. The parent id decides the folder shown in the location, and the
    // modified time decides the place in the newest-first order.
    auto file = [&](std::string id, std::string name, std::string parent, std::string modified) {
      items.push_back({{"id", id},
                       {"name", name},
                       {"file", json::Value::object()},
                       {"size", 10},
                       {"lastModifiedDateTime", modified},
                       {"parentReference", {{"id", parent}, {"driveId", "drv"}}}});
    };
    file("1", "Q3 Budget.xlsx", "rep", "2024-06-01T00:00:00Z");
    file("2", "q3-notes.pptx", "root", "2024-06-10T00:00:00Z");
    file("3", "Budget 100% final.docx", "root", "2024-05-01T00:00:00Z");
    file("4", "Budget 100 final.docx", "root", "2024-05-02T00:00:00Z");
    file("5", "data.json", "root", "2024-06-14T00:00:00Z");
    ASSERT_TRUE(apply_delta_page(db, json::Value{{"value", items}}, ""));
  }
  // ASSERT_ macros can't be used in a function that returns a value, so a failed query is recorded
  // with EXPECT_ and an empty list lets the test go on.
  std::vector<DriveItem> search(std::string_view text) {
    auto found = search_drive_cache(db, search_words(text), search_now);
    EXPECT_TRUE(found.has_value());
    return found ? *found : std::vector<DriveItem>();
  }
  // GoogleTest builds a new fixture for each test, so each one starts with an empty database in
  // memory.
  sqlite::Connection db = *sqlite::Connection::open_in_memory();
};

// "100%" must find file 3 and not file 4, "Budget 100 final.docx". That holds because instr
// compares plain text, whereas "%" in a LIKE pattern would match anything.
TEST_F(LocalSearch, every_word_must_be_in_the_name_literally) {
  EXPECT_EQ(names(search("Q3  budget")), (Strings{"Q3 Budget.xlsx"}));
  EXPECT_EQ(names(search("100%")), (Strings{"Budget 100% final.docx"}));
  EXPECT_EQ(names(search("q3")), (Strings{"q3-notes.pptx", "Q3 Budget.xlsx"}));
}

// data.json is the newest file but doesn't appear: the stored flag follows the narrower index
// rule, which leaves JSON out.
TEST_F(LocalSearch, no_words_gives_the_newest_documents) {
  EXPECT_EQ(names(search(" ")), (Strings{"q3-notes.pptx", "Q3 Budget.xlsx", "Budget 100 final.docx",
                                         "Budget 100% final.docx"}));
}

// The newer file, directly in the root, is "OneDrive" alone, while the other one names its folder.
// Its age of 14 days is past the week, so the detail shows a date.
TEST_F(LocalSearch, the_root_folder_is_never_named) {
  const auto found = search("q3");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].location, "OneDrive");
  EXPECT_EQ(found[1].location, "OneDrive › Reports");
  EXPECT_EQ(found[1].detail, "OneDrive › Reports · 1 Jun");
  EXPECT_EQ(found[1].drive, "drv");
  EXPECT_EQ(found[1].size, 10u);
}

// With the meta row gone the subquery gives NULL, and a comparison with NULL is never true in SQL.
// The join then finds no folder for any file, so even the one in Reports is shown as plain
// "OneDrive".
TEST_F(LocalSearch, without_a_root_id_every_file_is_in_onedrive) {
  ASSERT_TRUE(db.execute("DELETE FROM meta WHERE key = 'root'"));
  const auto found = search("q3");
  ASSERT_EQ(found.size(), 2u);
  for (const auto& item : found)
    EXPECT_EQ(item.location, "OneDrive");
}

// Leaves address and place empty, since the merge is tested here on id, name and time.
DriveItem item(std::string id, std::string name, std::string modified) {
  return new_drive_item("d", std::move(id), std::move(name), 1, std::move(modified), "", "",
                        search_now);
}

// Id 1 is in both lists and keeps the index's name. The two records with id 4 both come from Graph
// and both stay. Names with both words lead, among them the PDFs from newest to oldest with the
// unreadable time last; the tar file follows although it is newer. Next comes the name with one
// word, and the newest file of all, which has neither, is last.
TEST(MergeDriveResults, the_index_record_wins_and_the_ranking_is_stable) {
  std::vector<DriveItem> local = {item("1", "q3-notes.pptx", "2024-06-10T00:00:00Z"),
                                  item("2", "Q3 budget.pdf", "2020-01-01T00:00:00Z")};
  std::vector<DriveItem> graph = {
      item("1", "q3-notes (graph).pptx", "2024-06-11T00:00:00Z"),
      item("3", "budget q3.tar", "2024-06-12T00:00:00Z"),
      item("4", "Q3 budget copy.pdf", "not a time"),
      item("4", "Q3 budget copy.pdf", "2019-01-01T00:00:00Z"),
      item("5", "holiday.png", "2024-06-14T00:00:00Z"),
  };
  const auto merged = merge_drive_results(std::move(local), std::move(graph), {"q3", "budget"});
  EXPECT_EQ(names(merged), (Strings{"Q3 budget.pdf", "Q3 budget copy.pdf", "Q3 budget copy.pdf",
                                    "budget q3.tar", "q3-notes.pptx", "holiday.png"}));
  EXPECT_EQ(merged[1].modified, "2019-01-01T00:00:00Z");
}

// The drive cache state and the sync starter are global, so the fixture resets them before and
// after each test. The starter captures this fixture, and TearDown must remove it before the
// fixture is destroyed.
class SyncStart : public testing::Test {
 protected:
  void SetUp() override {
    reset_drive_cache_state();
    // Records the start address before answering, so an attempt that is told to fail is counted in
    // started as well.
    set_sync_starter([this](std::string start, std::uint64_t) {
      started.push_back(std::move(start));
      return starts;
    });
  }
  void TearDown() override {
    set_sync_starter(nullptr);
    reset_drive_cache_state();
  }
  const std::filesystem::path folder = test_support::scratch_folder("onedrive-sync-start");
  Strings started;
  bool starts = true;
};

// A start sets syncing, which alone blocks the second call. After that the age of the last success
// decides: 59 s is too fresh, 60 s is due.
TEST_F(SyncStart, a_sync_starts_only_when_none_runs_and_none_succeeded_in_the_last_minute) {
  EXPECT_TRUE(refresh_drive_cache_when_due(folder, "ada@example.com"));
  EXPECT_EQ(started, (Strings{*first_delta_address()}));
  EXPECT_TRUE(lock_drive_cache()->syncing);
  EXPECT_FALSE(refresh_drive_cache_when_due(folder, "ada@example.com"));

  {
    // The block lets go of the state before refresh_drive_cache_when_due is called again on it.
    auto state = lock_drive_cache();
    state->syncing = false;
    state->synced_at = std::chrono::steady_clock::now() - std::chrono::seconds(59);
    // A page with no items that carries a link stores that link, so the next sync starts from it
    // and no longer from the first delta address.
    ASSERT_TRUE(apply_delta_page(*state->connection, json::Value::object(), "https://graph/d"));
  }
  EXPECT_FALSE(refresh_drive_cache_when_due(folder, "ada@example.com"));
  lock_drive_cache()->synced_at = std::chrono::steady_clock::now() - std::chrono::seconds(60);
  EXPECT_TRUE(refresh_drive_cache_when_due(folder, "ada@example.com"));
  EXPECT_EQ(started.back(), "https://graph/d");
}

// If syncing stayed set after a failed start, no later call could start a sync. The second call
// succeeding shows that the mark was taken back; started holds both attempts.
TEST_F(SyncStart, a_sync_whose_thread_cannot_start_leaves_no_mark) {
  starts = false;
  EXPECT_FALSE(refresh_drive_cache_when_due(folder, "ada@example.com"));
  EXPECT_FALSE(lock_drive_cache()->syncing);
  starts = true;
  EXPECT_TRUE(refresh_drive_cache_when_due(folder, "ada@example.com"));
  EXPECT_EQ(started.size(), 2u);
}

}  // namespace
}  // namespace corvella::agent::microsoft
