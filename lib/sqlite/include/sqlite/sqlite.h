// A thin layer over SQLite: one connection, its prepared statements, and the error text SQLite
// gave for a failure.
//
//   auto db = sqlite::Connection::open(path);                 // read-write, made when missing
//   auto insert = db->prepare("INSERT INTO t (id, n) VALUES (?1, ?2)");
//   insert->bind_text(1, id);                                 // bound, never spliced
//   insert->bind_int64(2, n);
//   auto done = insert->step();                               // false: no row, the statement ran
//
// Parameters are numbered (?1, ?2, ...) and bound as values, so no text a user or an agent wrote
// ever enters a statement's text. Columns are read strictly: reading text from an integer
// column, or an integer from text, is an error rather than SQLite's silent conversion, so that a
// row of the wrong shape is reported instead of being read as something else.
//
// A connection and its statements belong to one thread at a time; callers that share a
// connection between threads hold their own lock around every use of it and its statements.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// A failure: SQLite's result code and its error text ("no such table: chats", "database is
// locked"), or the layer's own text for a column of the wrong type.
struct Error {
  int code = 0;
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

class Statement;

class Connection {
 public:
  // Opens the database file for reading and writing, creating it when it is missing.
  static Result<Connection> open(const std::filesystem::path& path);
  // A private database in memory that ends with the connection.
  static Result<Connection> open_in_memory();

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection();

  // How long a statement waits for a lock that another connection to the same file holds.
  Result<void> set_busy_timeout(std::chrono::milliseconds timeout);
  // Runs every statement of `sql` in order, discarding any rows; stops at the first failure.
  Result<void> execute(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // Whether an explicit transaction is open (BEGIN without its COMMIT or ROLLBACK yet).
  bool in_transaction() const;

  sqlite3* handle() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  static Result<Connection> open_with(const char* name, int flags);

  std::unique_ptr<sqlite3, Close> db_;
};

enum class ColumnType { Integer, Float, Text, Blob, Null };

class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;
  ~Statement();

  // Parameters count from 1, as ?1 does. The text is copied; it may hold any bytes.
  Result<void> bind_text(int index, std::string_view text);
  Result<void> bind_int64(int index, std::int64_t value);

  // Runs the statement to its next row: true with a row to read, false once it has finished.
  Result<bool> step();
  // Steps until the statement has finished, discarding rows.
  Result<void> run();
  // Makes the statement ready to run again; bound values stay.
  void reset();

  // The current row's columns, counted from 0.
  ColumnType column_type(int column) const;
  Result<std::string> column_text(int column) const;
  Result<std::int64_t> column_int64(int column) const;

 private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  Error last_error(int code) const;
  Error column_error(int column, std::string_view wanted) const;

  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

}  // namespace sqlite
