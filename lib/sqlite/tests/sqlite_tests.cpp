/*
 * Runs the SQLite layer against real databases: bound values must come back unchanged, reads of
 * another column type must fail, and errors must carry the expected text. Tests that need a table
 * each get their own in-memory connection, so no rows pass between them. A statement is prepared,
 * bound, stepped to a row and only then read.
 */
#include "sqlite/sqlite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_folder.h"

namespace {

sqlite::Connection memory_with_table() {
  auto db = sqlite::Connection::open_in_memory();
  EXPECT_TRUE(db.has_value());
  EXPECT_TRUE(db->execute("CREATE TABLE t (id TEXT, n INTEGER);").has_value());
  // A connection can only be moved, and *db is no plain local name, so the move has to be spelled
  // out.
  return std::move(*db);
}

TEST(Sqlite, bound_text_is_stored_as_written_never_read_as_sql) {
  sqlite::Connection db = memory_with_table();
  // The length is given because a zero sits at index 21; without it the string would end there and
  // lose the quote after it.
  const std::string hostile = std::string("a'); DROP TABLE t; --\0\"", 23);
  auto insert = db.prepare("INSERT INTO t (id, n) VALUES (?1, ?2)");
  ASSERT_TRUE(insert.has_value());
  ASSERT_TRUE(insert->bind_text(1, hostile).has_value());
  ASSERT_TRUE(insert->bind_int64(2, INT64_MIN).has_value());
  ASSERT_TRUE(insert->run().has_value());

  auto select = db.prepare("SELECT id, n FROM t");
  ASSERT_TRUE(select.has_value());
  // Comparing the result with true fails on an error and on a missing row alike; testing the
  // result by itself would accept a false.
  ASSERT_EQ(select->step(), true);
  EXPECT_EQ(select->column_text(0), hostile);
  EXPECT_EQ(select->column_int64(1), INT64_MIN);
  EXPECT_EQ(select->step(), false);
}

TEST(Sqlite, a_column_of_another_type_is_an_error_not_a_conversion) {
  sqlite::Connection db = memory_with_table();
  auto select = db.prepare("SELECT 7 AS id, 'eight' AS n UNION ALL SELECT NULL, NULL");
  ASSERT_TRUE(select.has_value());
  ASSERT_EQ(select->step(), true);
  ASSERT_FALSE(select->column_text(0).has_value());
  EXPECT_EQ(select->column_text(0).error().message, "column 0 (id) holds an integer, not text");
  ASSERT_FALSE(select->column_int64(1).has_value());
  EXPECT_EQ(select->column_int64(1).error().message, "column 1 (n) holds text, not an integer");
  // Columns count from 0, so 2 is one past the last; column_error checks the range before it words
  // a type mismatch.
  ASSERT_FALSE(select->column_text(2).has_value());
  EXPECT_EQ(select->column_text(2).error().message, "column index out of range: 2");
  ASSERT_EQ(select->step(), true);
  ASSERT_FALSE(select->column_text(0).has_value());
  EXPECT_EQ(select->column_text(0).error().message, "column 0 (id) holds null, not text");
}

TEST(Sqlite, failures_carry_sqlites_own_text) {
  sqlite::Connection db = memory_with_table();
  EXPECT_EQ(db.prepare("SELECT x FROM nowhere").error().message, "no such table: nowhere");
  // A batch stops at its first failure; what ran before it stays done.
  const auto batch = db.execute("INSERT INTO t VALUES ('a', 1); INSERT INTO gone VALUES (1);");
  EXPECT_EQ(batch.error().message, "no such table: gone");
  auto count = db.prepare("SELECT count(*) FROM t");
  ASSERT_EQ(count->step(), true);
  // No transaction is open, so the first INSERT was committed by itself before the second one
  // failed.
  EXPECT_EQ(count->column_int64(0), 1);
  // SQLite prepares a bare comment without an error but gives no statement; prepare() turns that
  // into this text.
  EXPECT_EQ(db.prepare("  -- nothing").error().message, "the statement is empty");
}

TEST(Sqlite, an_open_transaction_is_seen) {
  sqlite::Connection db = memory_with_table();
  EXPECT_FALSE(db.in_transaction());
  ASSERT_TRUE(db.execute("BEGIN IMMEDIATE").has_value());
  EXPECT_TRUE(db.in_transaction());
  ASSERT_TRUE(db.execute("ROLLBACK").has_value());
  EXPECT_FALSE(db.in_transaction());
}

TEST(Sqlite, a_path_with_a_nul_or_a_missing_folder_does_not_open) {
  // The 11 counts the zero inside the name; SQLite alone would stop there and open "/tmp/a".
  EXPECT_FALSE(sqlite::Connection::open(std::string("/tmp/a\0b.db", 11)).has_value());
  const auto missing = sqlite::Connection::open("/nonexistent-folder/x/chats.db");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "unable to open database file");
}

TEST(Sqlite, a_relative_name_is_always_a_file) {
  const auto folder = test_support::scratch_folder("sqlite-names");
  std::filesystem::create_directories(folder);
  const auto previous = std::filesystem::current_path();
  // open() puts "./" only before relative paths, so the test moves the process into the folder
  // instead of passing a full path.
  std::filesystem::current_path(folder);
  for (const char* name : {"file:chats.db?mode=memory", ":memory:"}) {
    SCOPED_TRACE(name);
    auto db = sqlite::Connection::open(name);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    ASSERT_TRUE(db->execute("CREATE TABLE t (x)").has_value());
    // The "?mode=memory" must end up as part of the file's name, not be taken as an option.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / name));
  }
  std::filesystem::current_path(previous);
}

}  // namespace
