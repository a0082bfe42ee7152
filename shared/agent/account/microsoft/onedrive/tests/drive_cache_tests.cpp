// onedrive.db: opening per folder and owner, meta values and forgetting.
#include "agent/account/microsoft/onedrive/drive_cache.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "agent/account/microsoft/onedrive/delta_sync.h"
#include "scratch_folder.h"

namespace corvella::agent::microsoft {
namespace {

std::int64_t count(sqlite::Connection& db, const char* table) {
  auto select = db.prepare(std::string("SELECT count(*) FROM ") + table);
  EXPECT_TRUE(select && *select->step());
  return *select->column_int64(0);
}

const json::Value one_file_page = json::Value::parse(R"({"value":[
  {"id":"f1","name":"Q3.pptx","file":{},"parentReference":{"id":"r","driveId":"d"}},
  {"id":"a","name":"A","folder":{},"parentReference":{"id":"r"}}]})");

class DriveCache : public testing::Test {
 protected:
  void SetUp() override { reset_drive_cache_state(); }
  void TearDown() override { reset_drive_cache_state(); }
  const std::filesystem::path folder = test_support::scratch_folder("onedrive-cache") / "microsoft";
};

TEST_F(DriveCache, the_same_owner_keeps_the_index_and_another_owner_empties_it) {
  auto state = lock_drive_cache();
  auto* db = open_drive_cache(*state, folder, "ada@example.com");
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder / "onedrive.db"));
  ASSERT_TRUE(apply_delta_page(*db, one_file_page, "https://graph/next"));
  const auto generation = state->generation;

  db = open_drive_cache(*state, folder, "ada@example.com");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(state->generation, generation);
  EXPECT_EQ(count(*db, "files"), 1);
  EXPECT_EQ(drive_cache_meta(*db, "link"), "https://graph/next");

  db = open_drive_cache(*state, folder, "bob@example.com");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(state->generation, generation + 1);
  EXPECT_EQ(count(*db, "files"), 0);
  EXPECT_EQ(count(*db, "folders"), 0);
  EXPECT_EQ(drive_cache_meta(*db, "link"), std::nullopt);
  EXPECT_EQ(drive_cache_meta(*db, "owner"), "bob@example.com");
}

TEST_F(DriveCache, the_index_and_its_folder_are_the_users_alone) {
  std::filesystem::remove_all(folder.parent_path());
  const mode_t before = ::umask(022);
  auto state = lock_drive_cache();
  auto* db = open_drive_cache(*state, folder, "ada@example.com");
  ::umask(before);
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(apply_delta_page(*db, one_file_page, ""));
  struct stat made {};
  ASSERT_EQ(::stat(folder.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "onedrive.db").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0600u);
}

TEST_F(DriveCache, another_folder_closes_the_old_index_and_leaves_its_file) {
  const auto other = folder.parent_path() / "other";
  auto state = lock_drive_cache();
  auto* db = open_drive_cache(*state, folder, "ada@example.com");
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(apply_delta_page(*db, one_file_page, ""));
  const auto generation = state->generation;

  db = open_drive_cache(*state, other, "ada@example.com");
  ASSERT_NE(db, nullptr);
  EXPECT_GT(state->generation, generation);
  EXPECT_EQ(count(*db, "files"), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "onedrive.db"));

  db = open_drive_cache(*state, folder, "ada@example.com");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(count(*db, "files"), 1);
}

TEST_F(DriveCache, a_folder_that_cannot_be_made_gives_no_index) {
  const auto file = folder.parent_path() / "plain-file";
  std::filesystem::create_directories(folder.parent_path());
  std::ofstream(file) << "x";
  auto state = lock_drive_cache();
  EXPECT_EQ(open_drive_cache(*state, file / "microsoft", "ada@example.com"), nullptr);
  EXPECT_FALSE(state->connection);
}

TEST_F(DriveCache, an_empty_or_relative_folder_gives_no_index_and_touches_the_current_folder_not) {
  const auto here = std::filesystem::current_path();
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  std::ofstream("onedrive.db") << "kept";
  for (const std::filesystem::path& given : {std::filesystem::path(), std::filesystem::path("m")}) {
    {
      auto state = lock_drive_cache();
      EXPECT_EQ(open_drive_cache(*state, given, "ada@example.com"), nullptr) << given;
    }
    forget_drive_cache(given);
  }
  EXPECT_TRUE(std::filesystem::exists("onedrive.db"));
  EXPECT_FALSE(std::filesystem::exists("m"));
  std::filesystem::current_path(here);
}

TEST_F(DriveCache, forgetting_closes_the_index_and_deletes_its_file) {
  std::uint64_t generation = 0;
  {
    auto state = lock_drive_cache();
    ASSERT_NE(open_drive_cache(*state, folder, "ada@example.com"), nullptr);
    state->synced_at = std::chrono::steady_clock::now();
    generation = state->generation;
  }
  forget_drive_cache(std::nullopt);
  auto state = lock_drive_cache();
  EXPECT_FALSE(state->connection);
  EXPECT_FALSE(state->synced_at);
  EXPECT_EQ(state->generation, generation + 1);
  EXPECT_EQ(state->folder, folder);
  EXPECT_FALSE(std::filesystem::exists(folder / "onedrive.db"));
}

TEST_F(DriveCache, forgetting_deletes_a_log_left_beside_the_index) {
  {
    auto state = lock_drive_cache();
    ASSERT_NE(open_drive_cache(*state, folder, "ada@example.com"), nullptr);
  }
  forget_drive_cache(std::nullopt);
  std::ofstream(folder / "onedrive.db") << "left";
  std::ofstream(folder / "onedrive.db-wal") << "left by a run that ended without closing";
  std::ofstream(folder / "onedrive.db-shm") << "left";
  forget_drive_cache(std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(folder / "onedrive.db"));
  EXPECT_FALSE(std::filesystem::exists(folder / "onedrive.db-wal"));
  EXPECT_FALSE(std::filesystem::exists(folder / "onedrive.db-shm"));
}

TEST(Lowercase, full_unicode_case_mapping) {
  EXPECT_EQ(lowercase("Q3 BUDGET.pptx"), "q3 budget.pptx");
  EXPECT_EQ(lowercase("ÄRGER Ω"), "ärger ω");
  EXPECT_EQ(lowercase("İ"), "i\xCC\x87");
}

}  // namespace
}  // namespace corvella::agent::microsoft
