#include "sqlite/sqlite.h"

#include <sqlite3.h>

#include <climits>
#include <string>

namespace sqlite {

namespace {

// The connection's error text for `code`: what the failing call left on it, or the code's own
// text when there is no connection (an open that failed to allocate one).
Error error_of(sqlite3* db, int code) {
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return Error{code, text != nullptr ? text : sqlite3_errstr(code)};
}

bool fits_int(std::size_t size) {
  return size <= static_cast<std::size_t>(INT_MAX);
}

std::string_view type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer:
      return "an integer";
    case ColumnType::Float:
      return "a real number";
    case ColumnType::Text:
      return "text";
    case ColumnType::Blob:
      return "a blob";
    case ColumnType::Null:
      return "null";
  }
  return "null";
}

}  // namespace

void Connection::Close::operator()(sqlite3* db) const {
  // sqlite3_close_v2 lets statements still alive finish first; the connection goes with the last.
  sqlite3_close_v2(db);
}

Result<Connection> Connection::open_with(const char* name, int flags) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(name, &db, flags, nullptr);
  // A failed open may still hand back a connection, which carries the error text and must close.
  Connection connection(db);
  if (code != SQLITE_OK) return std::unexpected(error_of(db, code));
  sqlite3_extended_result_codes(db, 1);
  return connection;
}

Result<Connection> Connection::open(const std::filesystem::path& path) {
  const std::string& name = path.native();
  // SQLite reads the name up to its first zero; a zero inside would open another file.
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(Error{SQLITE_CANTOPEN, "the database path holds a NUL character"});
  }
  // Debian's SQLite reads a name starting "file:" as a URI with options of its own, and
  // ":memory:" as no file at all; a relative path is written "./name", which is always a file.
  const std::string file = path.is_relative() ? "./" + name : name;
  return open_with(file.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

Result<Connection> Connection::open_in_memory() {
  return open_with(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

Connection::~Connection() = default;

Result<void> Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(timeout.count());
  const int code = sqlite3_busy_timeout(db_.get(), ms);
  if (code != SQLITE_OK) return std::unexpected(error_of(db_.get(), code));
  return {};
}

Result<void> Connection::execute(std::string_view sql) {
  // sqlite3_exec wants a zero-terminated text; a copy gives it one whatever the view holds.
  const std::string text(sql);
  char* message = nullptr;
  const int code = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  Error error{code, message != nullptr ? message : sqlite3_errstr(code)};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (!fits_int(sql.size())) return std::unexpected(Error{SQLITE_TOOBIG, "string or blob too big"});
  sqlite3_stmt* statement = nullptr;
  const int code =
      sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(statement);
    return std::unexpected(error_of(db_.get(), code));
  }
  if (statement == nullptr) {
    // Only white space or a comment: nothing to run, which no caller means to prepare.
    return std::unexpected(Error{SQLITE_MISUSE, "the statement is empty"});
  }
  return Statement(db_.get(), statement);
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(db_.get()) == 0;
}

void Statement::Finalize::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

Statement::~Statement() = default;

Error Statement::last_error(int code) const {
  return error_of(db_, code);
}

Result<void> Statement::bind_text(int index, std::string_view text) {
  if (!fits_int(text.size()))
    return std::unexpected(Error{SQLITE_TOOBIG, "string or blob too big"});
  const int code = sqlite3_bind_text(statement_.get(), index, text.data(),
                                     static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (code != SQLITE_OK) return std::unexpected(last_error(code));
  return {};
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(statement_.get(), index, value);
  if (code != SQLITE_OK) return std::unexpected(last_error(code));
  return {};
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(last_error(code));
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(statement_.get());
}

ColumnType Statement::column_type(int column) const {
  switch (sqlite3_column_type(statement_.get(), column)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Float;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

Error Statement::column_error(int column, std::string_view wanted) const {
  const char* name = sqlite3_column_name(statement_.get(), column);
  if (column < 0 || column >= sqlite3_column_count(statement_.get())) {
    return Error{SQLITE_RANGE, "column index out of range: " + std::to_string(column)};
  }
  std::string message = "column " + std::to_string(column);
  if (name != nullptr) message += std::string(" (") + name + ")";
  message += " holds ";
  message += type_name(column_type(column));
  message += ", not ";
  message += wanted;
  return Error{SQLITE_MISMATCH, std::move(message)};
}

Result<std::string> Statement::column_text(int column) const {
  if (column_type(column) != ColumnType::Text) return std::unexpected(column_error(column, "text"));
  const auto* bytes = sqlite3_column_text(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  if (bytes == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

Result<std::int64_t> Statement::column_int64(int column) const {
  if (column_type(column) != ColumnType::Integer) {
    return std::unexpected(column_error(column, "an integer"));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_.get(), column));
}

}  // namespace sqlite
