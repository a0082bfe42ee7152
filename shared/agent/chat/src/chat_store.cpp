#include "agent/chat/chat_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <utility>
#include <variant>

#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "agent/chat/turn_format.h"
#include "agent/wake/pane_wake_hook.h"
#include "system/file_lock.h"
#include "system/private_files.h"
#include "system/random.h"

namespace corvella::agent {

namespace {

using namespace std::string_view_literals;

// Run on every open: each statement leaves an existing file as it is.
constexpr std::string_view schema_batch =
    "PRAGMA journal_mode = WAL;\n"
    "CREATE TABLE IF NOT EXISTS sessions (id TEXT NOT NULL, harness TEXT NOT NULL, "
    "session TEXT NOT NULL, PRIMARY KEY (id, harness));\n"
    "CREATE TABLE IF NOT EXISTS turns (id TEXT NOT NULL, n INTEGER NOT NULL, turn TEXT NOT NULL, "
    "PRIMARY KEY (id, n));\n"
    "CREATE TABLE IF NOT EXISTS chats (id TEXT PRIMARY KEY, title TEXT NOT NULL, "
    "deck TEXT NOT NULL, deck_title TEXT NOT NULL, deck_tag TEXT NOT NULL, "
    "started INTEGER NOT NULL, updated INTEGER NOT NULL);\n"
    "CREATE VIRTUAL TABLE IF NOT EXISTS search USING fts5(id UNINDEXED, text, "
    "tokenize = 'unicode61 remove_diacritics 2');\n"
    "CREATE TABLE IF NOT EXISTS deleted_chats (id TEXT PRIMARY KEY);\n"
    "CREATE TABLE IF NOT EXISTS sent_messages (run TEXT NOT NULL, id TEXT NOT NULL, "
    "message TEXT NOT NULL, turn TEXT NOT NULL, turns_before INTEGER NOT NULL);\n"sv;

// The full-text table and the tables fts5 keeps it in, as the schema names them.
constexpr std::string_view search_schema_sql =
    "DELETE FROM sqlite_schema WHERE name IN ('search', 'search_data', 'search_idx', "
    "'search_content', 'search_docsize', 'search_config')"sv;
constexpr std::string_view create_search_sql =
    "CREATE VIRTUAL TABLE search USING fts5(id UNINDEXED, text, "
    "tokenize = 'unicode61 remove_diacritics 2')"sv;

// Every write of a chat's rows tests, in its own statement, that chats.db doesn't keep the chat
// as deleted: another copy of the program deleting it can't land between the test and the write.
#define CORVELLA_NOT_DELETED " WHERE NOT EXISTS (SELECT 1 FROM deleted_chats WHERE id = ?1)"
constexpr std::string_view insert_turn_sql =
    "INSERT INTO turns (id, n, turn) SELECT ?1, (SELECT COALESCE(MAX(n) + 1, 0) FROM turns "
    "WHERE id = ?1), ?2" CORVELLA_NOT_DELETED ""sv;
constexpr std::string_view replace_last_turn_sql =
    "UPDATE turns SET turn = ?2 WHERE id = ?1 AND n = (SELECT n FROM turns WHERE id = ?1 ORDER BY "
    "n DESC LIMIT 1 OFFSET CAST(?3 AS INTEGER))"sv;
constexpr std::string_view insert_search_sql =
    "INSERT INTO search (id, text) SELECT ?1, ?2" CORVELLA_NOT_DELETED ""sv;
constexpr std::string_view select_session_sql =
    "SELECT session FROM sessions WHERE id = ?1 AND harness = ?2"sv;
constexpr std::string_view replace_session_sql =
    "INSERT OR REPLACE INTO sessions (id, harness, session) SELECT ?1, ?2, ?3" CORVELLA_NOT_DELETED
    ""sv;
constexpr std::string_view select_turns_sql = "SELECT turn FROM turns WHERE id = ?1 ORDER BY n"sv;
constexpr std::string_view upsert_chat_sql =
    "INSERT INTO chats (id, title, deck, deck_title, deck_tag, started, updated) "
    "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7" CORVELLA_NOT_DELETED
    "\n                 ON CONFLICT (id) DO UPDATE SET updated = excluded.updated"sv;
// A message as it was sent, kept until its turn is stored (`post_sent_message`): `run` names the
// process that sent it, `turns_before` how many turns its chat had in chats.db then.
constexpr std::string_view insert_sent_sql =
    "INSERT INTO sent_messages (run, id, message, turn, turns_before) SELECT ?1, ?2, ?3, ?4, "
    "(SELECT COALESCE(MAX(n) + 1, 0) FROM turns WHERE id = ?2) WHERE NOT EXISTS "
    "(SELECT 1 FROM deleted_chats WHERE id = ?2)"sv;
// The first message of the run and chat with that text: its turn is stored now.
constexpr std::string_view answered_sent_sql =
    "DELETE FROM sent_messages WHERE rowid = (SELECT rowid FROM sent_messages WHERE run = ?1 AND "
    "id = ?2 AND message = ?3 ORDER BY rowid LIMIT 1)"sv;
// In a kept file: the messages kept as sent in chats.db whose turns it holds.
constexpr std::string_view answered_schema_sql =
    "CREATE TABLE IF NOT EXISTS answered_sent (run TEXT NOT NULL, id TEXT NOT NULL, "
    "message TEXT NOT NULL)"sv;
constexpr std::string_view insert_answered_sql =
    "INSERT INTO answered_sent (run, id, message) VALUES (?1, ?2, ?3)"sv;
constexpr std::string_view select_answered_sql =
    "SELECT run, id, message FROM answered_sent ORDER BY rowid"sv;
constexpr std::string_view select_sent_sql =
    "SELECT rowid, run, id, message, turn, turns_before FROM sent_messages ORDER BY rowid"sv;
constexpr std::string_view delete_sent_sql = "DELETE FROM sent_messages WHERE rowid = ?1"sv;
constexpr std::string_view select_turns_from_sql =
    "SELECT n, turn FROM turns WHERE id = ?1 AND n >= ?2 ORDER BY n"sv;
constexpr std::string_view rename_chat_sql = "UPDATE chats SET title = ?2 WHERE id = ?1"sv;
// A chat renamed in a file kept beside chats.db is marked there: chats.db may have taken a row of
// it meanwhile under its old title (another copy of the program writing the chat it started), and
// the kept row's title, which a row chats.db holds otherwise keeps its own over, is the newer one.
constexpr std::string_view renamed_schema_sql =
    "CREATE TABLE IF NOT EXISTS renamed_chats (id TEXT PRIMARY KEY)"sv;
constexpr std::string_view insert_renamed_sql =
    "INSERT OR IGNORE INTO renamed_chats (id) VALUES (?1)"sv;
// A chat's row brought in from another file where chats.db's row of it started later: that row
// was written while the first one couldn't be read (a message's row of a chat kept beside
// chats.db, in a folder that couldn't be written), under a later message and time; the chat
// started with the row brought in, under its title.
constexpr std::string_view earlier_row_sql =
    "UPDATE chats SET title = ?2, started = ?3 WHERE id = ?1 AND started > ?3"sv;
// The tables in the order a delete empties them.
constexpr std::array<std::string_view, 5> delete_chat_sql = {
    "DELETE FROM chats WHERE id = ?1"sv, "DELETE FROM search WHERE id = ?1"sv,
    "DELETE FROM sessions WHERE id = ?1"sv, "DELETE FROM turns WHERE id = ?1"sv,
    "DELETE FROM sent_messages WHERE id = ?1"sv};
constexpr std::string_view latest_deck_tag_sql =
    "SELECT deck_tag FROM chats WHERE deck = ?1 AND deck_tag != '' "
    "ORDER BY updated DESC, id DESC LIMIT 1"sv;
constexpr std::string_view select_harnesses_sql = "SELECT harness FROM sessions WHERE id = ?1"sv;

constexpr auto busy_timeout = std::chrono::milliseconds(5000);
// The pause between the tries of a write while the file is locked (for `row_retry_limit`).
constexpr auto row_retry_pause = std::chrono::milliseconds(100);

std::mutex waits_mutex;
ChatStoreWaits waits_set;

// An indexed text the file doesn't hold yet for the chat.
constexpr std::string_view insert_new_search_sql =
    "INSERT INTO search (id, text) SELECT ?1, ?2 WHERE NOT EXISTS "
    "(SELECT 1 FROM search WHERE id = ?1 AND text = ?2) AND NOT EXISTS "
    "(SELECT 1 FROM deleted_chats WHERE id = ?1)"sv;
#undef CORVELLA_NOT_DELETED
constexpr std::string_view select_sessions_sql =
    "SELECT harness, session FROM sessions WHERE id = ?1"sv;
constexpr std::string_view select_chat_sql =
    "SELECT title, deck, deck_title, deck_tag, started, updated FROM chats WHERE id = ?1"sv;
// The mark chats-held.db carries of the run that kept it, and the marks chats.db keeps of the
// files it took in: a file whose mark chats.db has was moved in already.
constexpr std::string_view held_mark_schema_sql =
    "CREATE TABLE IF NOT EXISTS held_run (token TEXT NOT NULL)"sv;
constexpr std::string_view held_mark_sql =
    "INSERT INTO held_run (token) SELECT ?1 WHERE NOT EXISTS (SELECT 1 FROM held_run)"sv;
constexpr std::string_view moved_in_schema_sql =
    "CREATE TABLE IF NOT EXISTS held_moved_in (token TEXT PRIMARY KEY)"sv;
constexpr std::string_view moved_in_sql =
    "INSERT OR IGNORE INTO held_moved_in (token) VALUES (?1)"sv;
// chats-held.db while it is moved in: named so once taken, so that a later run's end keeps its
// chats in a file of its own.
constexpr std::string_view moving_held_file_name = "chats-held-moving.db"sv;

// This process's name for the messages it keeps as sent: its id and a random part, so that a
// later process given the same id is another run.
const std::string& this_run() {
  static const std::string run = [] {
    std::array<std::uint8_t, 8> bytes{};
    if (!corvella_system::random_bytes(bytes)) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      std::memcpy(bytes.data(), &now, std::min(sizeof now, bytes.size()));
    }
    std::string text = fmt::format("{}-", ::getpid());
    for (const std::uint8_t byte : bytes)
      text += fmt::format("{:02x}", byte);
    return text;
  }();
  return run;
}

// Whether the run that kept a message as sent may still be going: this one, or a process of its
// id still there (whatever it is: one that is gone is certain, one there may be another program).
bool run_alive(std::string_view run) {
  if (run == this_run()) return true;
  const std::size_t dash = run.find('-');
  pid_t pid = 0;
  for (const char c : run.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 100'000'000) return false;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// What a write meets once the program's end stopped the store's tries.
sqlite::Error ended_error() {
  return sqlite::Error{5, "the program ended before chats.db took it"};
}
constexpr auto quick_try_wait = std::chrono::milliseconds(50);

// SQLite's primary result codes that tell a locked file and a damaged one.
constexpr int sqlite_busy = 5;
constexpr int sqlite_locked = 6;
constexpr int sqlite_corrupt = 11;
constexpr int sqlite_notadb = 26;

int primary_code(const sqlite::Error& error) {
  return error.code & 0xff;
}

template <class T>
std::expected<T, std::string> failed(std::string_view prefix, const sqlite::Error& error) {
  return std::unexpected(std::string(prefix) + error.message);
}

// Binds each text to ?1, ?2, ... in order.
sqlite::Result<void> bind_texts(sqlite::Statement& statement,
                                std::initializer_list<std::string_view> texts) {
  int index = 1;
  for (const std::string_view text : texts) {
    if (auto bound = statement.bind_text(index++, text); !bound) return bound;
  }
  return {};
}

// Prepares `sql`, binds the texts and runs it to its end.
sqlite::Result<void> run_with_texts(sqlite::Connection& db, std::string_view sql,
                                    std::initializer_list<std::string_view> texts) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_texts(*statement, texts); !bound) return bound;
  return statement->run();
}

// Column 0 of every row of `sql` run with the texts bound, appended to `rows`; reading stops at
// the first failure, leaving the rows read before it.
sqlite::Result<void> first_column_texts(sqlite::Connection& db, std::string_view sql,
                                        std::initializer_list<std::string_view> texts,
                                        std::vector<std::string>& rows) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = bind_texts(*statement, texts); !bound) return bound;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
    auto text = statement->column_text(0);
    if (!text) return std::unexpected(std::move(text.error()));
    rows.push_back(std::move(*text));
  }
}

using FileIdentity = ChatStore::FileIdentity;

FileIdentity identity_in(const struct stat& status) {
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identity_in(status);
}

// Whether the path the connection opened names another file now than the one it has open (or
// none): another program set that file aside since, or removed it.
bool file_has_moved(sqlite::Connection& connection) {
  int moved = 0;
  return sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) ==
             SQLITE_OK &&
         moved != 0;
}

// The store, or the failure's text, whether SQLite found the file damaged and which file it was.
struct OpenFailure {
  std::string text;
  bool damaged = false;
  FileIdentity identity;
  bool locked = false;  // another program's lock kept the setup out
};

// Opens and sets up the file at `path`; `opened`, when given, is told which file it was.
std::expected<sqlite::Connection, OpenFailure> open_connection_checked(
    const std::filesystem::path& path, std::chrono::milliseconds setup_wait = busy_timeout,
    FileIdentity* opened = nullptr);

void close_keeping_logs(sqlite::Connection connection);

std::expected<SharedChatStore, OpenFailure> open_file_checked(
    const std::filesystem::path& path, std::chrono::milliseconds setup_wait = busy_timeout) {
  auto connection = open_connection_checked(path, setup_wait);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return std::make_shared<ChatStore>(std::move(*connection), path);
}

std::expected<SharedChatStore, std::string> open_file(const std::filesystem::path& path) {
  auto opened = open_file_checked(path);
  if (!opened) return std::unexpected(std::move(opened.error().text));
  return std::move(*opened);
}

std::expected<sqlite::Connection, OpenFailure> open_connection_once(
    const std::filesystem::path& path, std::chrono::milliseconds setup_wait, FileIdentity* opened) {
  // SQLite would make the file 0644 less the umask, and its log files after it: made here first,
  // the file is the user's alone and its write-ahead log and index take its mode.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, corvella_system::private_file_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return std::unexpected(OpenFailure{"the chats database couldn't be opened: " +
                                       std::error_code(errno, std::generic_category()).message()});
  }
  FileIdentity identity;
  if (struct stat status{}; ::fstat(fd, &status) == 0) identity = identity_in(status);
  ::close(fd);
  if (opened != nullptr) *opened = identity;
  auto connection = sqlite::Connection::open(path);
  if (!connection) {
    const int code = primary_code(connection.error());
    return std::unexpected(
        OpenFailure{"the chats database couldn't be opened: " + connection.error().message,
                    code == sqlite_corrupt || code == sqlite_notadb, identity});
  }
  if (auto set = connection->set_busy_timeout(setup_wait); !set) {
    return std::unexpected(OpenFailure{set.error().message, false, identity});
  }
  if (auto made = connection->execute(schema_batch); !made) {
    const int code = primary_code(made.error());
    return std::unexpected(
        OpenFailure{"the chats database couldn't be set up: " + made.error().message,
                    code == sqlite_corrupt || code == sqlite_notadb, identity,
                    code == sqlite_busy || code == sqlite_locked});
  }
  // From here on a statement waits only briefly for another program's lock: the writes that
  // must get through are tried again, outside the connection lock (`with_retries`).
  (void)connection->set_busy_timeout(quick_try_wait);
  return std::move(*connection);
}

// How often an opening whose file another program set aside meanwhile is made again.
constexpr int set_aside_while_opening_tries = 8;

std::expected<sqlite::Connection, OpenFailure> open_connection_checked(
    const std::filesystem::path& path, std::chrono::milliseconds setup_wait, FileIdentity* opened) {
  const auto deadline = std::chrono::steady_clock::now() + setup_wait;
  for (int tries = 1;; ++tries) {
    auto connection = open_connection_once(path, setup_wait, opened);
    if (!connection) {
      // A file set aside while it was set up (its logs renamed under SQLite) is opened again.
      const OpenFailure& failure = connection.error();
      const bool replaced =
          failure.identity != FileIdentity{} && identity_of(path) != failure.identity;
      if (!failure.damaged && replaced && tries < set_aside_while_opening_tries) continue;
      // Two programs setting a new file up at once can each hold the read lock the other's
      // change of journal waits for: SQLite then fails one at once, without its busy wait.
      if (failure.locked && std::chrono::steady_clock::now() + row_retry_pause < deadline) {
        std::this_thread::sleep_for(row_retry_pause);
        continue;
      }
      return connection;
    }
    // SQLite opens the file's log by its name when it first reads the file: one set aside
    // between the opening and that read leaves the connection reading the old file through the
    // new file's log, and the new file loses what it writes once the log is folded in.
    // Whether the path names the file SQLite has open is asked after the name of the file is
    // taken, so that `opened` is the connection's file.
    const std::optional<FileIdentity> named = identity_of(path);
    if (!file_has_moved(*connection) && named) {
      if (opened != nullptr) *opened = *named;
      return connection;
    }
    close_keeping_logs(std::move(*connection));
    if (tries == set_aside_while_opening_tries) {
      return std::unexpected(
          OpenFailure{"the chats database couldn't be opened: another program kept replacing it"});
    }
  }
}

bool is_damage(const sqlite::Error& error) {
  const int code = primary_code(error);
  return code == sqlite_corrupt || code == sqlite_notadb;
}

// Whether the tables that hold the chats themselves pass SQLite's check: damage that a statement
// found elsewhere can only be in the full-text index, which is made again from the turns' texts.
bool chat_tables_sound(sqlite::Connection& db) {
  for (const std::string_view table : {"chats"sv, "turns"sv, "sessions"sv}) {
    std::vector<std::string> verdict;
    if (!first_column_texts(db, fmt::format("PRAGMA integrity_check({})", table), {}, verdict) ||
        verdict != std::vector<std::string>{"ok"}) {
      return false;
    }
  }
  return true;
}

// Makes the full-text index again from the texts it keeps, and checks the result.
bool rebuild_search_index(sqlite::Connection& db) {
  return db.execute("INSERT INTO search (search) VALUES ('rebuild')") &&
         db.execute("INSERT INTO search (search) VALUES ('integrity-check')");
}

// Whether fts5 could not read its own tables (their root damaged): SQLite names it an error, not
// damage.
bool is_search_table_failure(const sqlite::Error& error) {
  return primary_code(error) == 1 && error.message == "vtable constructor failed: search";
}

// A full-text table whose own tables can't be read even to make it again is taken out of the
// schema (fts5 would have to read them to drop them) and made anew from the turns' texts; the
// pages it held are given back by a vacuum, when no other program reads the file.
bool recreate_search_index(sqlite::Connection& db) {
  sqlite::Result<void> done = db.execute("BEGIN IMMEDIATE");
  if (done) done = db.execute("PRAGMA writable_schema = ON");
  if (done) done = db.execute(search_schema_sql);
  (void)db.execute("PRAGMA writable_schema = OFF");
  if (done) done = db.execute("COMMIT");
  if (!done) {
    if (db.in_transaction()) (void)db.execute("ROLLBACK");
    return false;
  }
  if (!db.execute("PRAGMA writable_schema = RESET")) return false;
  std::vector<std::pair<std::string, std::string>> texts;
  {
    auto statement = db.prepare("SELECT id, turn FROM turns ORDER BY id, n");
    if (!statement) return false;
    for (;;) {
      auto row = statement->step();
      if (!row) return false;
      if (!*row) break;
      auto id = statement->column_text(0);
      auto turn = statement->column_text(1);
      if (!id || !turn) return false;
      auto shown = deserialize_shown_turn(*turn);
      if (!shown) continue;  // a turn that doesn't read isn't found by a search either
      if (std::optional<std::string> text = turn_search_text(*shown))
        texts.emplace_back(std::move(*id), std::move(*text));
    }
  }
  done = db.execute("BEGIN IMMEDIATE");
  if (done) done = db.execute(create_search_sql);
  for (const auto& [id, text] : texts) {
    if (!done) break;
    done = run_with_texts(db, insert_search_sql, {id, text});
  }
  if (done) done = db.execute("COMMIT");
  if (!done) {
    if (db.in_transaction()) (void)db.execute("ROLLBACK");
    return false;
  }
  (void)db.execute("VACUUM");
  return true;
}

// "chats-damaged-YYYY-MM-DD-HHMMSS.db" (or `stem` in its place) for the local time now, with
// "-2", "-3", ... before the extension when that name is taken.
std::filesystem::path set_aside_name(const std::filesystem::path& folder,
                                     std::string_view stem = "chats-damaged") {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
  std::filesystem::path name = folder / fmt::format("{}-{}.db", stem, stamp);
  std::error_code ignored;
  for (int n = 2; std::filesystem::exists(name, ignored); ++n)
    name = folder / fmt::format("{}-{}-{}.db", stem, stamp, n);
  return name;
}

// The file set aside beside `file` that is the file `damaged`: none when there is none.
std::optional<std::filesystem::path> set_aside_as(const std::filesystem::path& file,
                                                  const FileIdentity& damaged) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("chats-damaged-") && name.ends_with(".db") &&
        identity_of(entry.path()) == damaged) {
      return entry.path();
    }
  }
  return std::nullopt;
}

// Renames the file found damaged (`damaged`: which it was) and its log files to the dated name
// beside it, under a lock on the chats folder that every program setting a file aside takes:
// the name the damaged file has now, or the failure's text. When `file` no longer names the
// damaged file, another program set it aside already and made a new one, which is left as it
// is; the answer is then the name that program gave it (none when it is gone). `before` runs
// under the lock before anything is renamed, told whether `file` still names the damaged file.
std::expected<std::optional<std::filesystem::path>, std::string> set_aside(
    const std::filesystem::path& file, const FileIdentity& damaged,
    const std::function<void(bool)>& before = {}) {
  int folder = -1;
  do {
    folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (folder < 0 && errno == EINTR);
  // Without the folder's lock the names are still compared: only the lock's window is open.
  const auto folder_lock =
      folder >= 0 ? corvella_system::lock_descriptor(folder)
                  : std::expected<corvella_system::FileLock, std::error_code>(
                        std::unexpected(std::error_code(errno, std::generic_category())));
  const bool still_named = identity_of(file) == damaged;
  if (before) before(still_named);
  if (!still_named) return set_aside_as(file, damaged);
  const std::filesystem::path aside = set_aside_name(file.parent_path());
  std::error_code renamed;
  std::filesystem::rename(file, aside, renamed);
  if (renamed) return std::unexpected(renamed.message());
  for (const std::string_view log : {"-wal"sv, "-shm"sv}) {
    std::error_code ignored;
    std::filesystem::path from = file;
    from += log;
    std::filesystem::path to = aside;
    to += log;
    if (std::filesystem::exists(from, ignored)) std::filesystem::rename(from, to, ignored);
  }
  return std::optional(aside);
}

// Closes a connection to a file another program has set aside without removing the log files
// by name: those now beside chats.db are the new file's.
void close_keeping_logs(sqlite::Connection connection) {
  int persist = 1;
  (void)sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

// How long a write to a kept file waits for its lock: another program moving the file in holds
// it while it reads the file, writes its rows into chats.db and removes it.
constexpr auto kept_file_lock_wait = std::chrono::milliseconds(2000);

// Takes the write lock of a kept file opened by its name (`BEGIN IMMEDIATE`), on the file the name
// still names. A move-in renames the file before it takes that lock and holds the lock until the
// file is gone (`move_in_kept_file`): a write that took the lock on the file renamed meanwhile
// would land where no one reads it. Whether the lock is on the named file (when not, the
// transaction is rolled back and the caller opens the name again), or SQLite's failure.
sqlite::Result<bool> lock_named_kept_file(sqlite::Connection& db) {
  if (auto set = db.set_busy_timeout(kept_file_lock_wait); !set)
    return std::unexpected(std::move(set.error()));
  sqlite::Result<void> begun = db.execute("BEGIN IMMEDIATE");
  (void)db.set_busy_timeout(quick_try_wait);
  if (!begun) return std::unexpected(std::move(begun.error()));
  if (!file_has_moved(db)) return true;
  (void)db.execute("ROLLBACK");
  return false;
}

// Runs `attempt` (statements on the connection, given the lock) once, and once more on the new
// file when the first run found the file damaged and it was replaced, or when another program
// set the file aside while it ran (what it wrote is in the file set aside).
template <class Attempt>
auto on_sound_file(ChatStore& store, ChatStore::Locked& locked, std::string_view chat_id,
                   Attempt attempt) -> decltype(attempt(locked.connection())) {
  auto done = attempt(locked.connection());
  if (!done && store.replace_if_damaged(locked, done.error(), chat_id)) {
    done = attempt(locked.connection());
  } else if (done && store.follow_set_aside(locked, chat_id)) {
    done = attempt(locked.connection());
  }
  return done;
}

// The chats row alone: one statement.
sqlite::Result<void> upsert_row(sqlite::Connection& db, const ChatListing& chat,
                                std::int64_t started_ms, std::int64_t now_ms) {
  auto statement = db.prepare(upsert_chat_sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  sqlite::Result<void> done =
      bind_texts(*statement, {chat.id, chat.title, chat.deck, chat.deck_title, chat.deck_tag});
  if (done) done = statement->bind_int64(6, started_ms);
  if (done) done = statement->bind_int64(7, now_ms);
  if (done) done = statement->run();
  return done;
}

// The row and the turns held for it, in one transaction.
sqlite::Result<void> upsert_row_with_turns(sqlite::Connection& db, const ChatListing& chat,
                                           std::int64_t started_ms, std::int64_t now_ms,
                                           const std::vector<std::string>& turns) {
  if (turns.empty()) return upsert_row(db, chat, started_ms, now_ms);
  sqlite::Result<void> done = db.execute("BEGIN IMMEDIATE");
  if (done) done = upsert_row(db, chat, started_ms, now_ms);
  for (const std::string& turn : turns) {
    if (!done) break;
    done = run_with_texts(db, insert_turn_sql, {chat.id, turn});
  }
  if (done) done = db.execute("COMMIT");
  if (!done && db.in_transaction()) (void)db.execute("ROLLBACK");
  return done;
}

// This run's chats' turns as read from a file set aside, each chat's written after the turns the
// new file holds of it already (those it got again), in one transaction.
using ChatTurns = std::vector<std::pair<std::string, std::vector<std::string>>>;
sqlite::Result<void> carry_turns(sqlite::Connection& db, const ChatTurns& chats) {
  sqlite::Result<void> done = db.execute("BEGIN IMMEDIATE");
  for (const auto& [chat_id, turns] : chats) {
    std::vector<std::string> there;
    if (done) done = first_column_texts(db, select_turns_sql, {chat_id}, there);
    for (std::size_t n = there.size(); done && n < turns.size(); ++n)
      done = run_with_texts(db, insert_turn_sql, {chat_id, turns[n]});
  }
  if (done) done = db.execute("COMMIT");
  if (!done && db.in_transaction()) (void)db.execute("ROLLBACK");
  return done;
}

// The turns this run wrote of the chat that the connection doesn't hold yet, in order.
std::vector<RunPart*> unwritten_turns(RunChat& chat) {
  std::vector<RunPart*> parts;
  for (RunPart& part : chat.turns) {
    if (!part.written && !part.kept) parts.push_back(&part);
  }
  return parts;
}

// Counts the parts as held by the connection (and by chats.db when `saved`).
void mark_written(const std::vector<RunPart*>& parts, bool saved) {
  for (RunPart* part : parts) {
    part->written = true;
    part->saved = saved;
  }
}

// Why this run's turns wait behind the chats kept beside chats.db: `why` keeps those out.
std::string kept_files_wait_text(std::string_view why) {
  return fmt::format("the chats kept beside it earlier can't be moved in: {}", why);
}

// The messages kept as sent in chats.db whose turns the kept file holds: none when it holds none
// (or the table can't be read: those are found answered when the next opening looks).
std::vector<std::array<std::string, 3>> kept_answers(sqlite::Connection& from) {
  std::vector<std::array<std::string, 3>> answers;
  auto statement = from.prepare(select_answered_sql);
  if (!statement) return answers;
  while (statement->step().value_or(false)) {
    std::array<std::string, 3> answer;
    for (int column = 0; column < 3; ++column)
      answer[static_cast<std::size_t>(column)] = statement->column_text(column).value_or("");
    answers.push_back(std::move(answer));
  }
  return answers;
}

// Why a kept file can't be opened at all, as the system tells it (SQLite would answer a folder
// with "database is locked"): a folder, not a file, or one this user may not read and write
// (another user's, left by an elevated run or a copied profile). None for a file that opens.
std::optional<std::string> kept_file_problem(const std::filesystem::path& file) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::string(std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) return std::string("it is a folder, not a file");
  if (!S_ISREG(status.st_mode)) return std::string("it is not a plain file");
  if (::access(file.c_str(), R_OK | W_OK) != 0) {
    const std::string why = std::strerror(errno);
    if (status.st_uid != ::geteuid())
      return fmt::format("it belongs to another user (uid {}): {}", status.st_uid, why);
    return why;
  }
  return std::nullopt;
}

// A chat's row as a file holds it: its listing, start and last message's time.
struct StoredRow {
  ChatListing listing;
  std::int64_t started_ms = 0;
  std::int64_t updated_ms = 0;
};
std::optional<StoredRow> read_chat_row(sqlite::Connection& db, std::string_view chat_id) {
  auto statement = db.prepare(select_chat_sql);
  if (!statement || !statement->bind_text(1, chat_id) || !statement->step().value_or(false))
    return std::nullopt;
  StoredRow row{ChatListing{std::string(chat_id), statement->column_text(0).value_or(""),
                            statement->column_text(1).value_or(""),
                            statement->column_text(2).value_or(""),
                            statement->column_text(3).value_or("")}};
  row.started_ms = statement->column_int64(4).value_or(0);
  row.updated_ms = statement->column_int64(5).value_or(0);
  return row;
}

// The chat's row in the first of the kept files that holds it; none when none does or none can
// be read.
std::optional<StoredRow> kept_chat_row(const std::vector<std::filesystem::path>& files,
                                       std::string_view chat_id) {
  for (const std::filesystem::path& file : files) {
    if (kept_file_problem(file)) continue;
    auto db = sqlite::Connection::open(file);
    if (!db) continue;
    (void)db->set_busy_timeout(quick_try_wait);
    std::optional<StoredRow> row = read_chat_row(*db, chat_id);
    close_keeping_logs(std::move(*db));
    if (row) return row;
  }
  return std::nullopt;
}

// The store's part of a row write: one try, SQLite's error as it came. The turns of the chat the
// connection doesn't hold yet go in with the row.
sqlite::Result<void> write_chat_row(ChatStore& store, const ChatListing& given,
                                    std::int64_t given_started_ms, std::int64_t now_ms) {
  auto locked = store.lock();
  if (locked.deleted(given.id)) return {};
  // The one row of a chat: the one this run wrote or read of it first (a reopened chat's, one
  // kept beside chats.db among them, renamed since as renamed), its later messages moving only
  // its time; a message never titles a chat that has a row.
  ChatListing chat = given;
  std::int64_t started_ms = given_started_ms;
  if (const RunChat& known = locked.run(given.id); known.listing) {
    chat = *known.listing;
    started_ms = known.started_ms;
  } else if (locked.waits_for_kept(given.id)) {
    // Kept whole beside chats.db, continued without being read again (the add-in connected
    // again): its kept row.
    if (std::optional<StoredRow> kept = kept_chat_row(locked.waiting_kept_files(), given.id)) {
      chat = std::move(kept->listing);
      started_ms = kept->started_ms;
    }
  }
  const std::optional<std::string> renamed = locked.waiting_rename(chat.id);
  if (renamed) chat.title = *renamed;
  std::vector<RunPart*> held;
  if (store.writes_closed()) {
    locked.failed_row(chat, started_ms, now_ms, ended_error().message);
    return std::unexpected(ended_error());
  }
  sqlite::Result<void> done = on_sound_file(store, locked, chat.id, [&](sqlite::Connection& db) {
    // Computed on each try: a new file made meanwhile holds them already. Those of a chat whose
    // kept turns wait go in after them.
    held = locked.waits_for_kept(chat.id) ? std::vector<RunPart*>{}
                                          : unwritten_turns(locked.run(chat.id));
    std::vector<std::string> texts;
    for (const RunPart* part : held)
      texts.push_back(part->text);
    return upsert_row_with_turns(db, chat, started_ms, now_ms, texts);
  });
  if (done) {
    locked.listed(chat, started_ms, now_ms);
    mark_written(held, locked.on_file());
    // Its row holds the name now, unless a row kept beside chats.db still waits to take it.
    if (renamed && !locked.waits_for_kept(chat.id)) locked.rename_done(chat.id);
  } else {
    locked.failed_row(chat, started_ms, now_ms, done.error().message);
  }
  return done;
}

// Runs `attempt` (one try under the connection lock) until it succeeds, fails otherwise than by
// another program's lock, the retry limit has passed or the program's end stopped the tries;
// the lock is let go between tries.
template <class Attempt>
sqlite::Result<void> with_retries(ChatStore& store, Attempt attempt) {
  const auto deadline = std::chrono::steady_clock::now() + chat_store_waits().row_retry_limit;
  for (;;) {
    sqlite::Result<void> done = attempt();
    if (done) return done;
    const int code = primary_code(done.error());
    if (code != sqlite_busy && code != sqlite_locked) return done;
    store.met_lock(done.error().message);
    if (store.retries_stopped()) return done;
    if (std::chrono::steady_clock::now() + row_retry_pause >= deadline) return done;
    std::this_thread::sleep_for(row_retry_pause);
  }
}

// The ids of the chats deleted from chats.db, kept so that no copy of their rows kept elsewhere
// (beside it by another program's end, or held while it couldn't be opened) brings them back.
constexpr std::string_view deleted_schema_sql =
    "CREATE TABLE IF NOT EXISTS deleted_chats (id TEXT PRIMARY KEY)"sv;
constexpr std::string_view insert_deleted_sql =
    "INSERT OR IGNORE INTO deleted_chats (id) VALUES (?1)"sv;

// The rows of a store's four tables (and, in a file kept beside chats.db, the texts that replace
// turns chats.db holds), as far as they could be read: a table that fails ends its rows there.
struct StoreRows {
  struct Row {
    std::vector<std::string> texts;
    std::vector<std::int64_t> numbers;
  };
  std::vector<Row> chats, turns, sessions, texts, replaced;
  // The chats renamed in the file (`renamed_schema_sql`): their titles are taken as they are.
  std::set<std::string, std::less<>> renamed;
  // The first failure met reading, when one was.
  std::optional<sqlite::Error> failure;
};

constexpr std::string_view replaced_schema_sql =
    "CREATE TABLE IF NOT EXISTS replaced_turns (id TEXT NOT NULL, from_end INTEGER NOT NULL, "
    "turn TEXT NOT NULL)"sv;
constexpr std::string_view insert_replaced_sql =
    "INSERT INTO replaced_turns (id, from_end, turn) VALUES (?1, ?2, ?3)"sv;

StoreRows read_store_rows(sqlite::Connection& from) {
  StoreRows rows;
  const auto fail = [&rows](sqlite::Error error) {
    if (!rows.failure) rows.failure = std::move(error);
  };
  // Each table is read whatever an earlier one met: a damaged file gives what it can.
  const auto read = [&](std::string_view sql, int texts, int numbers,
                        std::vector<StoreRows::Row>& into) {
    auto statement = from.prepare(sql);
    if (!statement) return fail(std::move(statement.error()));
    for (;;) {
      auto stepped = statement->step();
      if (!stepped) return fail(std::move(stepped.error()));
      if (!*stepped) return;
      StoreRows::Row row;
      for (int column = 0; column < texts + numbers; ++column) {
        if (column < texts) {
          auto text = statement->column_text(column);
          if (!text) return fail(std::move(text.error()));
          row.texts.push_back(std::move(*text));
        } else {
          auto number = statement->column_int64(column);
          if (!number) return fail(std::move(number.error()));
          row.numbers.push_back(*number);
        }
      }
      into.push_back(std::move(row));
    }
  };
  read("SELECT id, title, deck, deck_title, deck_tag, started, updated FROM chats", 5, 2,
       rows.chats);
  read("SELECT id, turn FROM turns ORDER BY id, n", 2, 0, rows.turns);
  read("SELECT id, harness, session FROM sessions", 3, 0, rows.sessions);
  read("SELECT id, text FROM search", 2, 0, rows.texts);
  // The tables only some kept files have.
  const auto has_table = [&](std::string_view table) {
    std::vector<std::string> named;
    auto found =
        first_column_texts(from, "SELECT name FROM sqlite_schema WHERE name = ?1", {table}, named);
    if (!found) fail(std::move(found.error()));
    return found && !named.empty();
  };
  if (has_table("replaced_turns"))
    read("SELECT id, turn, from_end FROM replaced_turns ORDER BY rowid", 2, 1, rows.replaced);
  if (has_table("renamed_chats")) {
    std::vector<std::string> ids;
    if (auto read_ids = first_column_texts(from, "SELECT id FROM renamed_chats", {}, ids);
        !read_ids)
      fail(std::move(read_ids.error()));
    rows.renamed.insert(ids.begin(), ids.end());
  }
  return rows;
}

// The rows written into `to` in one transaction: the chats rows with their times, the turns they
// replace, each chat's turns numbered on after the ones `to` holds, the sessions and the indexed
// texts; `mark`, when given, goes in with them. Nothing of a chat deleted since (`to` keeps its
// id, or `deleted_here` says so) is written: a deleted chat never comes back.
sqlite::Result<void> write_store_rows(
    sqlite::Connection& to, const StoreRows& rows,
    const std::optional<std::string>& mark = std::nullopt,
    const std::function<bool(std::string_view)>& deleted_here = {}) {
  sqlite::Result<void> done = to.execute("BEGIN IMMEDIATE");
  std::set<std::string, std::less<>> deleted;
  if (done) {
    auto ids = deleted_chat_ids(to);
    if (ids) {
      deleted = std::move(*ids);
    } else {
      done = std::unexpected(std::move(ids.error()));
    }
  }
  const auto gone = [&](const StoreRows::Row& row) {
    return deleted.contains(row.texts[0]) || (deleted_here && deleted_here(row.texts[0]));
  };
  for (const StoreRows::Row& chat : rows.chats) {
    if (!done) break;
    if (gone(chat)) continue;
    const ChatListing listing{chat.texts[0], chat.texts[1], chat.texts[2], chat.texts[3],
                              chat.texts[4]};
    done = upsert_row(to, listing, chat.numbers[0], chat.numbers[1]);
    if (done)
      done = run_with_texts(to, earlier_row_sql,
                            {listing.id, listing.title, std::to_string(chat.numbers[0])});
    if (done && rows.renamed.contains(listing.id))
      done = run_with_texts(to, rename_chat_sql, {listing.id, listing.title});
  }
  // Counted from the chat's last turn as it was when they were kept: before that file's turns.
  for (const StoreRows::Row& turn : rows.replaced) {
    if (!done) break;
    if (gone(turn)) continue;
    done = run_with_texts(to, replace_last_turn_sql,
                          {turn.texts[0], turn.texts[1], std::to_string(turn.numbers[0])});
  }
  for (const StoreRows::Row& turn : rows.turns) {
    if (!done) break;
    if (gone(turn)) continue;
    done = run_with_texts(to, insert_turn_sql, {turn.texts[0], turn.texts[1]});
  }
  for (const StoreRows::Row& session : rows.sessions) {
    if (!done) break;
    if (gone(session)) continue;
    done = run_with_texts(to, replace_session_sql,
                          {session.texts[0], session.texts[1], session.texts[2]});
  }
  for (const StoreRows::Row& text : rows.texts) {
    if (!done) break;
    if (gone(text)) continue;
    done = run_with_texts(to, insert_search_sql, {text.texts[0], text.texts[1]});
  }
  // The file's mark goes in with its rows: a start after a kill between this commit and the
  // file's removal finds it and moves nothing twice.
  if (done && mark) done = to.execute(moved_in_schema_sql);
  if (done && mark) done = run_with_texts(to, moved_in_sql, {*mark});
  if (done) done = to.execute("COMMIT");
  if (!done && to.in_transaction()) (void)to.execute("ROLLBACK");
  return done;
}

// Every row of a store's four tables, as read from `from`, written into `to` in one
// transaction (`write_store_rows`).
sqlite::Result<void> copy_chat_rows(sqlite::Connection& from, sqlite::Connection& to) {
  StoreRows rows = read_store_rows(from);
  if (rows.failure) return std::unexpected(std::move(*rows.failure));
  return write_store_rows(to, rows);
}

// The mark a held file carries (none for one an older version kept), or the failure.
sqlite::Result<std::optional<std::string>> held_mark(sqlite::Connection& db) {
  std::vector<std::string> named;
  if (auto read = first_column_texts(db, "SELECT name FROM sqlite_schema WHERE name = 'held_run'",
                                     {}, named);
      !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (named.empty()) return std::nullopt;
  std::vector<std::string> marks;
  if (auto read = first_column_texts(db, "SELECT token FROM held_run", {}, marks); !read)
    return std::unexpected(std::move(read.error()));
  if (marks.empty()) return std::nullopt;
  return std::optional(std::move(marks.front()));
}

// Whether chats.db took the held file of this mark in already.
bool moved_in_before(sqlite::Connection& to, const std::string& mark) {
  std::vector<std::string> found;
  return first_column_texts(to, "SELECT token FROM held_moved_in WHERE token = ?1", {mark},
                            found) &&
         !found.empty();
}

void remove_with_logs(const std::filesystem::path& file) {
  std::error_code ignored;
  for (const std::string_view end : {""sv, "-wal"sv, "-shm"sv}) {
    std::filesystem::path named = file;
    named += end;
    std::filesystem::remove(named, ignored);
  }
}

// Renames `from` and its log files to `to`: the rename's failure, if any.
std::error_code rename_with_logs(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  std::error_code renamed;
  std::filesystem::rename(from, to, renamed);
  if (renamed) return renamed;
  for (const std::string_view log : {"-wal"sv, "-shm"sv}) {
    std::error_code ignored;
    std::filesystem::path log_from = from;
    log_from += log;
    std::filesystem::path log_to = to;
    log_to += log;
    if (std::filesystem::exists(log_from, ignored))
      std::filesystem::rename(log_from, log_to, ignored);
  }
  return {};
}

bool is_lock(const sqlite::Error& error) {
  const int code = primary_code(error);
  return code == sqlite_busy || code == sqlite_locked;
}

// Whether a failure met reading a kept file says the file is not a sound database: damaged, not
// a database at all, or without the store's tables (an empty file). Any other failure (another
// program's lock, a full disk, an I/O error, a file that can't be opened now) passes: the file
// waits and is tried again.
bool unsound_kept_file(const sqlite::Error& error) {
  constexpr int sqlite_error = 1;
  return is_damage(error) || primary_code(error) == sqlite_error;
}

}  // namespace

sqlite::Result<std::set<std::string, std::less<>>> deleted_chat_ids(sqlite::Connection& db) {
  std::set<std::string, std::less<>> ids;
  std::vector<std::string> named;
  if (auto found = first_column_texts(
          db, "SELECT name FROM sqlite_schema WHERE name = 'deleted_chats'", {}, named);
      !found) {
    return std::unexpected(std::move(found.error()));
  }
  if (named.empty()) return ids;
  std::vector<std::string> rows;
  if (auto read = first_column_texts(db, "SELECT id FROM deleted_chats", {}, rows); !read)
    return std::unexpected(std::move(read.error()));
  for (std::string& id : rows)
    ids.insert(std::move(id));
  return ids;
}

ChatStore::ChatStore(sqlite::Connection connection) : connection_(std::move(connection)) {}

void ChatStore::hold_for(std::filesystem::path chats_folder) {
  {
    Locked locked(*this);
    held_for_ = std::move(chats_folder);
    keep_folder_ = held_for_;
    next_held_try_ = std::chrono::steady_clock::now() + held_retry_pause;
    held_.store(true, std::memory_order_release);
  }
  // The writer tries the file while nothing else is written.
  post_write([](ChatStore&) {});
}

ChatStore::KeptTaken ChatStore::take_in_kept(sqlite::Connection& to,
                                             const std::filesystem::path& chats_folder) {
  const std::filesystem::path held = chats_folder / held_chats_file_name;
  const std::filesystem::path moving = chats_folder / moving_held_file_name;
  std::error_code ignored;
  if (!std::filesystem::exists(moving, ignored) && !std::filesystem::exists(held, ignored))
    return {};
  // Another program's lock keeps everything out: the files keep their names meanwhile (one
  // kept while the run goes on stays where the end adds to it).
  if (sqlite::Result<void> free = to.execute("BEGIN IMMEDIATE"); !free) {
    if (is_lock(free.error())) return kept_waits(free.error().message, true);
  } else {
    (void)to.execute("ROLLBACK");
  }
  // One left by a start killed during its move (or kept out by a lock) first; then the file
  // kept since. One that can't be opened at all (a folder, another user's file) holds back no
  // later one: the file kept since is moved in from its own name, and the one that can't be
  // opened waits for its bound (`ChatStoreWaits::unreadable_limit`), then goes aside.
  std::optional<std::string> stuck;
  for (int file = 0; file < 2; ++file) {
    std::error_code ignored;
    std::filesystem::path from = moving;
    if (!std::filesystem::exists(moving, ignored)) {
      if (!std::filesystem::exists(held, ignored)) break;
      // A folder that can't be written now (read-only, full) keeps the file where it is, to be
      // tried again.
      if (const std::error_code renamed = rename_with_logs(held, moving))
        return kept_waits(renamed.message(), false);
    } else if (stuck) {
      if (!std::filesystem::exists(held, ignored) || kept_file_problem(held)) break;
      from = held;
    }
    if (from == moving) {
      if (std::optional<std::string> problem = kept_file_problem(moving)) {
        if (!set_unreadable_aside(moving, *problem)) stuck = std::move(problem);
        continue;
      }
    }
    if (KeptTaken taken = move_in_kept_file(to, from); taken.state != KeptTaken::State::in)
      return taken;
  }
  if (stuck) return kept_waits(*stuck, false, true);
  unreadable_since_.reset();
  return {};
}

bool ChatStore::set_unreadable_aside(const std::filesystem::path& moving,
                                     const std::string& problem) {
  const auto now = std::chrono::steady_clock::now();
  if (!unreadable_since_) unreadable_since_ = now;
  // Met by an earlier store (an earlier run, or this one's add-in before it connected again): its
  // bound has passed for it already, however short each run was.
  const std::filesystem::path seen = moving.parent_path() / unreadable_seen_file_name;
  bool met_before = false;
  if (const std::optional<FileIdentity> identity = identity_of(moving)) {
    static std::atomic<std::uint64_t> stores{0};
    if (seen_token_.empty()) seen_token_ = fmt::format("{}-{}", this_run(), ++stores);
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string token;
    std::ifstream in(seen);
    const bool same = in >> device >> inode >> token && FileIdentity{device, inode} == *identity;
    met_before = same && token != seen_token_;
    if (!same)
      (void)corvella_system::write_private_file(
          seen, fmt::format("{} {} {}\n", identity->device, identity->inode, seen_token_));
  }
  if (!met_before && now - *unreadable_since_ < chat_store_waits().unreadable_limit) return false;
  const std::filesystem::path aside = set_aside_name(moving.parent_path(), "chats-held-unreadable");
  if (const std::error_code renamed = rename_with_logs(moving, aside)) {
    add_log_line(fmt::format("the kept file {} can't be opened ({}) nor set aside ({})",
                             moving_held_file_name, problem, renamed.message()));
    return false;
  }
  unreadable_since_.reset();
  std::error_code ignored;
  std::filesystem::remove(seen, ignored);
  add_log_line(fmt::format("the kept file {} can't be opened ({}); it was set aside as {}",
                           moving_held_file_name, problem, aside.filename().string()));
  add_notice(
      "", kept_file_unreadable_notice(moving_held_file_name, problem, aside.filename().string()));
  return true;
}

ChatStore::KeptTaken ChatStore::kept_waits(const std::string& why, bool lock, bool unreadable) {
  // Once a wait for each reason (a held store's tries never begin the wait itself).
  if (why != kept_wait_why_) {
    add_log_line(fmt::format(
        "the chats kept in {} couldn't be moved into chats.db yet: {}; they are tried again",
        held_chats_file_name, why));
  }
  kept_wait_why_ = why;
  // Another program's lock passes by itself, and a chat shown meanwhile says that its latest
  // turns wait; a fault of the disk may last: the pane is told once a wait. A file that can't be
  // opened is told once, when it goes aside.
  if (!lock && !unreadable && !kept_fault_told_) {
    kept_fault_told_ = true;
    add_notice("", kept_chats_waiting_notice(why));
  }
  return {KeptTaken::State::waiting, why};
}

ChatStore::KeptTaken ChatStore::move_in_kept_file(sqlite::Connection& to,
                                                  const std::filesystem::path& moving) {
  StoreRows rows;
  std::vector<std::array<std::string, 3>> answers;
  std::optional<std::string> mark;
  // The file's write lock is held from before its rows are read until it is gone: another
  // program's keep, which writes under that lock on the file the name names, lands before the
  // read or in a new file (`lock_named_kept_file`).
  std::optional<sqlite::Connection> from;
  if (auto opened = sqlite::Connection::open(moving); !opened) {
    rows.failure = std::move(opened.error());
  } else {
    from = std::move(*opened);
    (void)from->set_busy_timeout(quick_try_wait);
    // A keep still writing: tried again. Any other failure (a file that is not a database) is
    // met by the read.
    if (auto begun = from->execute("BEGIN IMMEDIATE"); !begun && is_lock(begun.error()))
      return kept_waits(begun.error().message, true);
    auto marked = held_mark(*from);
    // The rows that can be read are read whatever else fails.
    rows = read_store_rows(*from);
    answers = kept_answers(*from);
    if (marked) {
      mark = std::move(*marked);
    } else if (!rows.failure) {
      rows.failure = std::move(marked.error());
    }
  }
  // Once the file is renamed or removed: its log files are not removed by name again at the
  // close (those named so may be a newer file's).
  const auto let_go_gone = [&from] {
    if (!from) return;
    if (from->in_transaction()) (void)from->execute("ROLLBACK");
    close_keeping_logs(std::move(*from));
    from.reset();
  };
  // Only a file that is not a sound database is set aside (with what could be read of it taken
  // in): one that can't be read now waits whole, and is read again at the next try.
  if (rows.failure && !unsound_kept_file(*rows.failure))
    return kept_waits(rows.failure->message, is_lock(*rows.failure));
  if (!mark || !moved_in_before(to, *mark)) {
    // chats.db not taking them now (a lock, a full disk, an I/O error) leaves them to wait.
    if (auto written = write_store_rows(to, rows, mark,
                                        [this](std::string_view id) { return chat_deleted(id); });
        !written) {
      return kept_waits(written.error().message, is_lock(written.error()));
    }
    // The messages kept as sent whose turns came in with the file go (one that stays is found
    // answered by `store_unanswered_messages`).
    for (const auto& [run, id, message] : answers)
      (void)run_with_texts(to, answered_sent_sql, {run, id, message});
  }
  if (rows.failure) {
    // What could be read is in chats.db: the file goes aside, so that no later start reads it
    // again and every later kept file is read.
    const std::filesystem::path aside = set_aside_name(moving.parent_path(), "chats-held-damaged");
    const std::error_code renamed = rename_with_logs(moving, aside);
    if (renamed) remove_with_logs(moving);
    let_go_gone();
    if (renamed) {
      add_log_line(fmt::format(
          "the chats kept in {} couldn't be read whole ({}); what could be read of them is in "
          "chats.db, and the file, which couldn't be set aside ({}), is removed",
          held_chats_file_name, rows.failure->message, renamed.message()));
    } else {
      add_log_line(fmt::format(
          "the chats kept in {} couldn't be read whole ({}); what could be read of them is in "
          "chats.db, and the file was set aside as {}",
          held_chats_file_name, rows.failure->message, aside.filename().string()));
    }
    add_notice("", held_chats_set_aside_notice(aside.filename().string()));
    return {};
  }
  remove_with_logs(moving);
  let_go_gone();
  if (kept_here_) {
    add_log_line(
        fmt::format("the chats kept in {} while chats.db couldn't take them are in "
                    "chats.db now",
                    held_chats_file_name));
    add_notice("", std::string(held_chats_taken_in_text));
  } else if (mark && kept_by_this_run_.contains(*mark)) {
    // The add-in's last connection kept them while the program went on: the chat the pane
    // shows has them, and there was no end of the program to tell of.
    add_log_line(
        fmt::format("the chats kept in {} when the add-in was last connected are in chats.db now",
                    held_chats_file_name));
  } else {
    add_log_line(fmt::format("the chats kept in {} when the program last ended are in chats.db now",
                             held_chats_file_name));
    add_notice("", std::string(held_chats_moved_in_text));
  }
  return {};
}

void ChatStore::wait_for_kept(const std::filesystem::path& chats_folder) {
  kept_folder_ = chats_folder;
  next_kept_try_ = std::chrono::steady_clock::now() + held_retry_pause;
  for (const std::string_view name : {moving_held_file_name, held_chats_file_name}) {
    const std::filesystem::path file = chats_folder / name;
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) continue;
    auto from = sqlite::Connection::open(file);
    if (!from) {
      // Which chats it holds can't be known now: every chat waits for it.
      every_chat_waits_ = true;
      continue;
    }
    (void)from->set_busy_timeout(quick_try_wait);
    const StoreRows rows = read_store_rows(*from);
    if (rows.failure && !unsound_kept_file(*rows.failure)) every_chat_waits_ = true;
    for (const auto* table : {&rows.chats, &rows.turns, &rows.sessions, &rows.replaced})
      for (const StoreRows::Row& row : *table)
        chats_waiting_.insert(row.texts[0]);
    // The later file's session is the newer one.
    for (const StoreRows::Row& row : rows.sessions)
      sessions_waiting_[{row.texts[0], row.texts[1]}] = row.texts[2];
  }
  kept_waiting_.store(true, std::memory_order_release);
  // The writer tries again while nothing else is written.
  post_write([](ChatStore&) {});
}

void ChatStore::try_kept_files(Locked& locked) {
  if (!kept_chats_waiting() || writes_closed() || held() ||
      std::chrono::steady_clock::now() < next_kept_try_)
    return;
  next_kept_try_ = std::chrono::steady_clock::now() + held_retry_pause;
  const KeptTaken taken = take_in_kept(connection_, kept_folder_);
  if (taken.state == KeptTaken::State::waiting) {
    // A file whose chats couldn't be read at first may be read now.
    if (every_chat_waits_) wait_for_kept(kept_folder_);
    return;
  }
  // In: the chats that waited take this run's turns and sessions now, after the kept ones.
  kept_waiting_.store(false, std::memory_order_release);
  sessions_waiting_.clear();
  every_chat_waits_ = false;
  kept_fault_told_ = false;
  kept_wait_why_.clear();
  // What was kept while waiting came in with the file.
  {
    for (auto& [chat_id, chat] : run_) {
      for (std::vector<RunPart>* parts : {&chat.turns, &chat.texts})
        for (RunPart& part : *parts)
          if (part.kept) part = RunPart{std::move(part.text), true, true};
      for (auto& [harness, part] : chat.sessions)
        if (part.kept) part = RunPart{std::move(part.text), true, true};
    }
  }
  const std::set<std::string, std::less<>> waited = std::exchange(chats_waiting_, {});
  std::vector<RunPart*> parts;
  sqlite::Result<void> done = connection_.execute("BEGIN IMMEDIATE");
  // The names given to chats whose rows waited: their rows are in chats.db now.
  const auto renames = std::exchange(renames_waiting_, {});
  for (const auto& [chat_id, title] : renames) {
    if (done) done = run_with_texts(connection_, rename_chat_sql, {chat_id, title});
    // A row still on its way to the writer takes it there.
    if (done && sqlite3_changes(connection_.handle()) == 0)
      renames_waiting_.try_emplace(chat_id, title);
  }
  for (const std::string& chat_id : waited) {
    auto found = run_.find(chat_id);
    if (found == run_.end()) continue;
    for (RunPart* part : unwritten_turns(found->second)) {
      if (done) done = run_with_texts(connection_, insert_turn_sql, {chat_id, part->text});
      parts.push_back(part);
    }
    for (auto& [harness, part] : found->second.sessions) {
      if (part.written || part.kept) continue;
      if (done)
        done = run_with_texts(connection_, replace_session_sql, {chat_id, harness, part.text});
      parts.push_back(&part);
    }
  }
  if (done) done = connection_.execute("COMMIT");
  if (done) {
    mark_written(parts, locked.on_file());
  } else {
    if (connection_.in_transaction()) (void)connection_.execute("ROLLBACK");
    // Left unwritten: the chat's next write takes them first, or the end keeps them.
    locked.unsaved(done.error().message);
    // The names too: the chat's next row writes them.
    for (const auto& [chat_id, title] : renames)
      renames_waiting_.try_emplace(chat_id, title);
  }
  wake_pane_now();
}

std::expected<bool, std::string> ChatStore::rename_kept_chat(std::string_view chat_id,
                                                             std::string_view title) {
  // The kept files are beside chats.db: in the folder this store waits for them in, or else in
  // chats.db's own (none for a store that knows no chats folder).
  const std::filesystem::path& folder = kept_folder_.empty() ? keep_folder_ : kept_folder_;
  if (folder.empty()) return false;
  bool renamed = false;
  // A kept file that can't be opened holds no row this run can rename (one set aside as the
  // file being moved in, while a new one took the chat): the others are renamed all the same,
  // and its problem is the refusal only where no row took the name.
  std::optional<std::string> unopened;
  for (const std::string_view name : {held_chats_file_name, moving_held_file_name}) {
    const std::filesystem::path file = folder / name;
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) continue;
    if (std::optional<std::string> problem = kept_file_problem(file)) {
      if (!unopened) unopened = std::move(*problem);
      continue;
    }
    auto db = sqlite::Connection::open(file);
    if (!db) {
      if (!unopened)
        unopened = db.error().message.empty() ? std::string("it can't be opened")
                                              : std::move(db.error().message);
      continue;
    }
    (void)db->set_busy_timeout(quick_try_wait);
    // Under the lock of the file the name names: one moved in meanwhile has its row in chats.db.
    const sqlite::Result<bool> named = lock_named_kept_file(*db);
    if (!named) {
      close_keeping_logs(std::move(*db));
      return std::unexpected(named.error().message);
    }
    if (!*named) {
      close_keeping_logs(std::move(*db));
      continue;
    }
    sqlite::Result<void> done = run_with_texts(*db, rename_chat_sql, {chat_id, title});
    const bool changed = done && sqlite3_changes(db->handle()) > 0;
    if (done && changed) done = db->execute(renamed_schema_sql);
    if (done && changed) done = run_with_texts(*db, insert_renamed_sql, {chat_id});
    if (done) done = db->execute("COMMIT");
    if (!done && db->in_transaction()) (void)db->execute("ROLLBACK");
    close_keeping_logs(std::move(*db));
    if (!done) return std::unexpected(done.error().message);
    renamed = renamed || changed;
  }
  if (!renamed && unopened) return std::unexpected(std::move(*unopened));
  return renamed;
}

void ChatStore::replace_kept_turn(std::string_view chat_id, const std::string& kept,
                                  const std::string& text) {
  std::string why = "it isn't there";
  for (const std::string_view name : {held_chats_file_name, moving_held_file_name}) {
    const std::filesystem::path file = keep_folder_ / name;
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) continue;
    auto db = sqlite::Connection::open(file);
    if (!db) {
      why = db.error().message;
      continue;
    }
    (void)db->set_busy_timeout(quick_try_wait);
    // Under the lock of the file the name names: one moved in meanwhile took the turn as it was.
    const sqlite::Result<bool> named = lock_named_kept_file(*db);
    if (!named || !*named) {
      why = named ? std::string("it was moved into chats.db meanwhile") : named.error().message;
      close_keeping_logs(std::move(*db));
      continue;
    }
    // Its last row of that text: the turn kept last with it.
    sqlite::Result<void> done =
        run_with_texts(*db,
                       "UPDATE turns SET turn = ?3 WHERE rowid = (SELECT rowid FROM "
                       "turns WHERE id = ?1 AND turn = ?2 ORDER BY n DESC LIMIT 1)",
                       {chat_id, kept, text});
    const bool changed = done && sqlite3_changes(db->handle()) == 1;
    if (done) done = db->execute("COMMIT");
    if (!done && db->in_transaction()) (void)db->execute("ROLLBACK");
    close_keeping_logs(std::move(*db));
    if (!done) {
      why = done.error().message;
    } else if (changed) {
      return;
    }
  }
  add_log_line(fmt::format("the longer text of a turn kept in {} couldn't be kept there: {}",
                           held_chats_file_name, why));
}

std::vector<std::string> ChatStore::kept_marks() {
  Locked locked(*this);
  return kept_marks_;
}

void ChatStore::kept_by_this_run(const std::vector<std::string>& marks) {
  Locked locked(*this);
  kept_by_this_run_.insert(marks.begin(), marks.end());
}

void ChatStore::take_in_kept_files(const std::filesystem::path& chats_folder) {
  Locked locked(*this);
  if (take_in_kept(connection_, chats_folder).state == KeptTaken::State::waiting)
    wait_for_kept(chats_folder);
}

bool ChatStore::Locked::deleted(std::string_view chat_id) const {
  if (store_->chat_deleted(chat_id)) return true;
  std::vector<std::string> named;
  if (!first_column_texts(
          *connection_, "SELECT name FROM sqlite_schema WHERE name = 'deleted_chats'", {}, named) ||
      named.empty())
    return false;
  std::vector<std::string> found;
  if (!first_column_texts(*connection_, "SELECT id FROM deleted_chats WHERE id = ?1", {chat_id},
                          found) ||
      found.empty())
    return false;
  // Deleted by another copy of the program: nothing of it is written from here either.
  (void)store_->mark_deleted(chat_id);
  return true;
}

void ChatStore::Locked::take_in_kept_since() {
  ChatStore& store = *store_;
  if (!on_file() || store.kept_chats_waiting() || store.writes_closed() || store.file_.empty())
    return;
  const std::filesystem::path folder = store.file_.parent_path();
  std::error_code ignored;
  if (!std::filesystem::exists(folder / held_chats_file_name, ignored) &&
      !std::filesystem::exists(folder / moving_held_file_name, ignored))
    return;
  if (store.take_in_kept(store.connection_, folder).state == KeptTaken::State::waiting)
    store.wait_for_kept(folder);
}

void ChatStore::Locked::rename_waiting(std::string_view chat_id, std::string_view title) {
  store_->renames_waiting_.insert_or_assign(std::string(chat_id), std::string(title));
}

std::optional<std::string> ChatStore::Locked::waiting_rename(std::string_view chat_id) const {
  if (auto found = store_->renames_waiting_.find(chat_id); found != store_->renames_waiting_.end())
    return found->second;
  return std::nullopt;
}

void ChatStore::Locked::rename_done(std::string_view chat_id) {
  if (auto found = store_->renames_waiting_.find(chat_id); found != store_->renames_waiting_.end())
    store_->renames_waiting_.erase(found);
}

bool ChatStore::row_on_its_way(std::string_view chat_id) {
  const std::lock_guard guard(writes_mutex_);
  return rows_pending_.contains(chat_id) || rows_failed_.contains(chat_id);
}

bool ChatStore::Locked::waits_for_kept(std::string_view chat_id) const {
  return store_->kept_chats_waiting() &&
         (store_->every_chat_waits_ || store_->chats_waiting_.contains(chat_id));
}

std::vector<std::filesystem::path> ChatStore::Locked::waiting_kept_files() const {
  std::vector<std::filesystem::path> files;
  if (!store_->kept_chats_waiting()) return files;
  for (const std::string_view name : {moving_held_file_name, held_chats_file_name}) {
    std::filesystem::path file = store_->kept_folder_ / name;
    std::error_code ignored;
    if (std::filesystem::exists(file, ignored)) files.push_back(std::move(file));
  }
  return files;
}

bool ChatStore::Locked::kept_unreadable() const {
  return store_->kept_chats_waiting() && store_->every_chat_waits_;
}

std::vector<std::pair<std::string, std::string>> ChatStore::run_sessions(std::string_view chat_id) {
  Locked locked(*this);
  std::vector<std::pair<std::string, std::string>> sessions;
  if (auto found = run_.find(chat_id); found != run_.end()) {
    for (const auto& [harness, part] : found->second.sessions)
      sessions.emplace_back(harness, part.text);
  }
  return sessions;
}

void ChatStore::carry_sessions(std::string_view chat_id,
                               const std::vector<std::pair<std::string, std::string>>& sessions) {
  Locked locked(*this);
  // Kept beside chats.db by the store they come from: not written again from here, unless a
  // new file after a set-aside gets the whole record.
  for (const auto& [harness, session] : sessions) {
    RunChat& chat = locked.run(chat_id);
    if (!chat.sessions.contains(harness))
      chat.sessions.emplace(harness, RunPart{session, true, true});
  }
}

std::optional<std::string> ChatStore::session_held(std::string_view chat_id,
                                                   std::string_view harness) {
  Locked locked(*this);
  if (auto found = run_.find(chat_id); found != run_.end()) {
    if (auto session = found->second.sessions.find(harness);
        session != found->second.sessions.end())
      return session->second.text;
  }
  if (!kept_chats_waiting()) return std::nullopt;
  if (auto found = sessions_waiting_.find({std::string(chat_id), std::string(harness)});
      found != sessions_waiting_.end())
    return found->second;
  return std::nullopt;
}

std::expected<void, std::string> ChatStore::move_held(Locked& locked,
                                                      std::chrono::milliseconds setup_wait) {
  next_held_try_ = std::chrono::steady_clock::now() + held_retry_pause;
  // What the end kept beside chats.db is moved in by the next opening: never twice.
  if (writes_closed()) return std::unexpected(ended_error().message);
  held_back_by_kept_.store(false, std::memory_order_release);
  auto moved = move_to_file(locked, held_for_, setup_wait);
  if (!moved) return std::unexpected(std::move(moved.error()));
  held_for_.clear();
  held_.store(false, std::memory_order_release);
  // The copy took every row the store held; what it kept for rows that failed goes in too.
  relist_after_set_aside(true);
  const std::lock_guard guard(writes_mutex_);
  file_opened_ = FileOpened{std::move(*moved)};
  return {};
}

void ChatStore::try_held_file(Locked& locked) {
  if (!held() || writes_closed() || std::chrono::steady_clock::now() < next_held_try_) return;
  // The session takes the file over at its next pump.
  if (move_held(locked, std::chrono::milliseconds(0))) wake_pane_now();
}

std::expected<void, std::string> ChatStore::open_held_file(std::chrono::milliseconds setup_wait) {
  Locked locked(*this);
  if (!held()) return {};
  return move_held(locked, setup_wait);
}

std::optional<ChatStore::FileOpened> ChatStore::take_file_opened() {
  const std::lock_guard guard(writes_mutex_);
  return std::exchange(file_opened_, std::nullopt);
}

bool ChatStore::holds_chats() {
  Locked locked(*this);
  auto statement = locked.connection().prepare(
      "SELECT EXISTS (SELECT 1 FROM chats) OR EXISTS (SELECT 1 FROM turns)");
  if (!statement) return true;  // unknown: kept rather than lost
  auto row = statement->step();
  if (!row || !*row) return true;
  auto any = statement->column_int64(0);
  return !any || *any != 0;
}

std::expected<std::filesystem::path, std::string> ChatStore::keep_held_chats() {
  auto kept = keep_unsaved();
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (!*kept) return keep_folder_ / held_chats_file_name;
  return std::move(**kept);
}

void ChatStore::stop_retries() {
  retries_stopped_.store(true, std::memory_order_release);
}

bool ChatStore::has_unsaved() {
  Locked locked(*this);
  for (const auto& [chat_id, chat] : run_) {
    if (chat.listing && !chat.listing_saved) return true;
    for (const RunPart& part : chat.turns)
      if (!part.saved) return true;
    for (const auto& [harness, part] : chat.sessions)
      if (!part.saved) return true;
    for (const RunPart& part : chat.texts)
      if (!part.saved) return true;
  }
  return false;
}

std::string ChatStore::unsaved_why() {
  Locked locked(*this);
  if (!unsaved_why_.empty()) return unsaved_why_;
  // Nothing failed: what is unsaved waits behind a kept file, or for a lock.
  if (kept_chats_waiting() && !kept_wait_why_.empty()) return kept_files_wait_text(kept_wait_why_);
  const std::lock_guard guard(writes_mutex_);
  return last_lock_why_.empty() ? std::string("chats.db didn't take it before the end")
                                : last_lock_why_;
}

void ChatStore::met_lock(std::string why) {
  const std::lock_guard guard(writes_mutex_);
  last_lock_why_ = std::move(why);
}

std::string ChatStore::wait_cause(Locked& locked, std::string_view chat_id) {
  if (kept_chats_waiting() && locked.waits_for_kept(chat_id) && !kept_wait_why_.empty())
    return kept_files_wait_text(kept_wait_why_);
  if (!unsaved_why_.empty()) return unsaved_why_;
  const std::lock_guard guard(writes_mutex_);
  return last_lock_why_.empty() ? std::string("chats.db didn't answer in time") : last_lock_why_;
}

std::expected<std::optional<std::filesystem::path>, std::string> ChatStore::keep_unsaved() {
  Locked locked(*this);
  return keep_parts(locked, true);
}

bool ChatStore::keep_while_waiting(Locked& locked, std::string_view chat_id) {
  if (!locked.on_file() || writes_closed()) return false;
  const std::string why = wait_cause(locked, chat_id);
  auto kept = keep_parts(locked, false);
  if (!kept || !*kept) return false;
  kept_here_ = true;
  // Logged once while the kept file waits, told once to each chat.
  if (!kept_chats_waiting()) {
    add_log_line(fmt::format(
        "chats.db didn't take this run's chats within {} s ({}); what it didn't take is kept in "
        "{} until it does",
        std::chrono::duration_cast<std::chrono::seconds>(chat_store_waits().keep_after).count(),
        why, (*kept)->string()));
  }
  if (kept_told_.emplace(chat_id).second) {
    add_notice(chat_id, fmt::format("This chat couldn't be saved in chats.db yet ({}). It is kept "
                                    "beside it in {} until chats.db can take it.",
                                    why, held_chats_file_name));
  }
  // Its chats take nothing more until the kept file is in, which is tried again meanwhile.
  wait_for_kept(keep_folder_);
  return true;
}

std::expected<std::optional<std::filesystem::path>, std::string> ChatStore::keep_parts(
    Locked& locked, bool closing) {
  (void)locked;  // held: no write runs while the parts are kept
  // At the end nothing more goes into chats.db from here: what is kept must not arrive there
  // too. Kept while waiting, the parts come in with the kept file.
  if (closing) stop_retries();
  struct Kept {
    const std::string* id;
    RunChat* chat;
    std::vector<RunPart*> parts;
    bool listing;
  };
  std::vector<Kept> kept;
  for (auto& [chat_id, chat] : run_) {
    Kept one{&chat_id, &chat, {}, chat.listing && !chat.listing_saved};
    for (RunPart& part : chat.turns)
      if (!part.saved) one.parts.push_back(&part);
    for (auto& [harness, part] : chat.sessions)
      if (!part.saved) one.parts.push_back(&part);
    for (RunPart& part : chat.texts)
      if (!part.saved) one.parts.push_back(&part);
    if (one.listing || !one.parts.empty()) kept.push_back(std::move(one));
  }
  if (kept.empty()) return std::nullopt;
  if (closing) writes_closed_.store(true, std::memory_order_release);
  if (keep_folder_.empty()) return std::unexpected(std::string("the chats folder isn't known"));
  if (const std::error_code made = corvella_system::make_private_folders(keep_folder_)) {
    return std::unexpected("the chats folder couldn't be made: " + made.message());
  }
  const std::filesystem::path file = keep_folder_ / held_chats_file_name;
  auto mark = new_deck_tag();
  if (!mark)
    return std::unexpected("no mark for " + file.filename().string() + ": " +
                           mark.error().message());
  // A kept file that can't be opened in the name's place (a folder, another user's file) makes
  // way: it waits for its bound as the one being moved in, or goes aside now when one waits so
  // already.
  if (std::optional<std::string> problem = kept_file_problem(file)) {
    const std::filesystem::path moving = keep_folder_ / moving_held_file_name;
    std::error_code free;
    const bool taken = std::filesystem::exists(moving, free);
    const std::filesystem::path aside =
        taken ? set_aside_name(keep_folder_, "chats-held-unreadable") : moving;
    if (const std::error_code renamed = rename_with_logs(file, aside)) {
      return std::unexpected(fmt::format("{} can't be opened ({}) nor moved ({})",
                                         held_chats_file_name, *problem, renamed.message()));
    }
    if (taken) {
      add_log_line(fmt::format("the kept file {} can't be opened ({}); it was set aside as {}",
                               held_chats_file_name, *problem, aside.filename().string()));
      add_notice("", kept_file_unreadable_notice(held_chats_file_name, *problem,
                                                 aside.filename().string()));
    }
  }
  // A keep that fails leaves no file of its own: an empty one (a full disk) would be taken for
  // kept chats by the next start.
  std::error_code ignored;
  bool there_before = false;
  const auto failed_keep = [&](std::optional<sqlite::Connection> db, std::string why) {
    db.reset();
    if (!there_before) remove_with_logs(file);
    return std::unexpected(std::move(why));
  };
  // Written under the lock of the file the name names: one another program renamed to move it in
  // meanwhile is left to it, and the name opened again.
  std::optional<sqlite::Connection> opened;
  sqlite::Result<void> done;
  for (int tries = 1;; ++tries) {
    there_before = std::filesystem::exists(file, ignored);
    auto connection = open_connection_checked(file);
    if (!connection) return failed_keep(std::nullopt, std::move(connection.error().text));
    const sqlite::Result<bool> named = lock_named_kept_file(*connection);
    if (!named || *named) {
      if (!named) done = std::unexpected(std::move(named.error()));
      opened = std::move(*connection);
      break;
    }
    close_keeping_logs(std::move(*connection));
    if (tries == set_aside_while_opening_tries) {
      return failed_keep(std::nullopt,
                         fmt::format("{} couldn't be written: another program kept moving it in",
                                     file.filename().string()));
    }
  }
  sqlite::Connection& db = *opened;
  if (done) done = db.execute(held_mark_schema_sql);
  if (done) done = db.execute(replaced_schema_sql);
  if (done) done = run_with_texts(db, held_mark_sql, {*mark});
  // The messages kept as sent in chats.db whose turns are kept here go when these come in.
  if (done && !answers_to_apply_.empty()) done = db.execute(answered_schema_sql);
  for (const SentKey& key : answers_to_apply_) {
    if (done) done = run_with_texts(db, insert_answered_sql, {this_run(), key.first, key.second});
  }
  for (const Kept& one : kept) {
    if (!done) break;
    const std::string& id = *one.id;
    // The chat's row goes with whatever of it is kept, so that it is listed under its first
    // title wherever its earlier turns are.
    if (one.chat->listing)
      done = upsert_row(db, *one.chat->listing, one.chat->started_ms, one.chat->updated_ms);
    const std::vector<RunPart>& turns = one.chat->turns;
    for (std::size_t n = 0; n < turns.size(); ++n) {
      if (!done || turns[n].saved) continue;
      if (!turns[n].replaces) {
        done = run_with_texts(db, insert_turn_sql, {id, turns[n].text});
        continue;
      }
      // Replaces the turn chats.db holds: counted from its last turn there.
      const auto from_end = std::count_if(turns.begin() + static_cast<std::ptrdiff_t>(n) + 1,
                                          turns.end(), [](const RunPart& p) { return p.written; });
      auto statement = db.prepare(insert_replaced_sql);
      if (!statement) {
        done = std::unexpected(std::move(statement.error()));
        continue;
      }
      done = statement->bind_text(1, id);
      if (done) done = statement->bind_int64(2, from_end);
      if (done) done = statement->bind_text(3, turns[n].text);
      if (done) done = statement->run();
    }
    for (const auto& [harness, part] : one.chat->sessions) {
      if (done && !part.saved)
        done = run_with_texts(db, replace_session_sql, {id, harness, part.text});
    }
    for (const RunPart& part : one.chat->texts) {
      if (done && !part.saved) done = run_with_texts(db, insert_new_search_sql, {id, part.text});
    }
  }
  if (done) done = db.execute("COMMIT");
  if (!done) {
    if (db.in_transaction()) (void)db.execute("ROLLBACK");
    return failed_keep(std::move(*opened), std::move(done.error().message));
  }
  // The file this keep began carries its mark: an opening of chats.db by this same run of the
  // program (the add-in connected again) knows the chats as its own.
  if (auto file_mark = held_mark(db); file_mark && *file_mark && **file_mark == *mark)
    kept_marks_.push_back(*mark);
  // Its log files are left by name: a move-in may have renamed the file since, and the ones
  // named so now may be a newer kept file's.
  close_keeping_logs(std::move(*opened));
  answers_to_apply_.clear();
  for (const Kept& one : kept) {
    if (one.listing) one.chat->listing_saved = true;
    for (RunPart* part : one.parts) {
      part->saved = true;
      // Written by the kept file's move-in, not by this run's writes.
      if (!closing && !part->written) part->kept = true;
    }
  }
  return std::optional(file);
}

std::expected<std::optional<std::string>, std::string> ChatStore::move_to_file(
    Locked& locked, const std::filesystem::path& chats_folder,
    std::chrono::milliseconds setup_wait) {
  if (const std::error_code made = corvella_system::make_private_folders(chats_folder)) {
    return std::unexpected("the chats folder couldn't be made: " + made.message());
  }
  const std::filesystem::path file = chats_folder / "chats.db";
  std::optional<std::string> set_aside_as;
  FileIdentity identity;
  auto opened = open_connection_checked(file, setup_wait, &identity);
  if (!opened && opened.error().damaged) {
    auto aside = set_aside(file, opened.error().identity);
    if (!aside) {
      return std::unexpected(
          fmt::format("{}, and it couldn't be set aside: {}", opened.error().text, aside.error()));
    }
    if (*aside) set_aside_as = (*aside)->filename().string();
    opened = open_connection_checked(file, setup_wait, &identity);
  }
  if (!opened) return std::unexpected(std::move(opened.error().text));
  // What earlier runs kept beside chats.db goes in before this run's chats, which come after it.
  if (KeptTaken taken = take_in_kept(*opened, chats_folder);
      taken.state == KeptTaken::State::waiting) {
    held_back_by_kept_.store(true, std::memory_order_release);
    return std::unexpected(kept_files_wait_text(taken.why));
  }
  sqlite::Result<void> copied = copy_chat_rows(locked.connection(), *opened);
  // Damage the copy meets is damage found by a write: in the index alone it is made again,
  // otherwise the file is set aside as any found damaged, and the chats go into a new one.
  if (!copied && (is_damage(copied.error()) || is_search_table_failure(copied.error()))) {
    if (chat_tables_sound(*opened) &&
        (rebuild_search_index(*opened) || recreate_search_index(*opened))) {
      add_log_line(fmt::format("the search index of chats.db was damaged ({}) and was made again",
                               copied.error().message));
      copied = copy_chat_rows(locked.connection(), *opened);
    } else {
      const std::string damage = copied.error().message;
      const auto close = [&opened](bool still_named) {
        sqlite::Connection closed = std::move(*opened);
        if (!still_named) close_keeping_logs(std::move(closed));
      };
      auto aside = set_aside(file, identity, close);
      if (!aside) {
        return std::unexpected(fmt::format(
            "chats.db was damaged ({}), and it couldn't be set aside: {}", damage, aside.error()));
      }
      if (*aside) set_aside_as = (*aside)->filename().string();
      opened = open_connection_checked(file, setup_wait, &identity);
      if (!opened) return std::unexpected(std::move(opened.error().text));
      copied = copy_chat_rows(locked.connection(), *opened);
    }
  }
  if (!copied) {
    return std::unexpected("the chats of this run couldn't be saved in chats.db: " +
                           copied.error().message);
  }
  connection_ = std::move(*opened);
  file_ = file;
  file_identity_ = identity;
  return set_aside_as;
}

void ChatStore::add_log_line(std::string text) {
  {
    const std::lock_guard guard(writes_mutex_);
    log_lines_.push_back(std::move(text));
  }
  wake_pane_now();
}

std::vector<std::string> ChatStore::take_log_lines() {
  const std::lock_guard guard(writes_mutex_);
  return std::exchange(log_lines_, {});
}

ChatStore::ChatStore(sqlite::Connection connection, std::filesystem::path file)
    : connection_(std::move(connection)), file_(std::move(file)) {
  keep_folder_ = file_.parent_path();
  if (const std::optional<FileIdentity> identity = identity_of(file_)) file_identity_ = *identity;
}

bool ChatStore::replace_if_damaged(Locked& locked, const sqlite::Error& error,
                                   std::string_view chat_id) {
  (void)locked;  // held: no other statement runs while the file changes
  const bool search_failed = is_search_table_failure(error);
  if (!is_damage(error) && !search_failed) return false;
  // Damage in the index alone costs no chat: the index is made again and the statement runs on.
  if (chat_tables_sound(connection_)) {
    if (rebuild_search_index(connection_)) {
      add_log_line(fmt::format("the search index of chats.db was damaged ({}) and was made again",
                               error.message));
      return true;
    }
    if (recreate_search_index(connection_)) {
      add_log_line(fmt::format(
          "the search index of chats.db was damaged ({}) and was made anew from the chats' turns",
          error.message));
      return true;
    }
  }
  if (search_failed || file_.empty()) return false;
  // Closed first: a connection that closed after the rename would fold its log into the file
  // set aside and remove the new file's log by name. One to a file another program set aside
  // already leaves the log files beside chats.db alone: they are the new file's.
  const auto close = [this](bool still_named) {
    sqlite::Connection closed = std::move(connection_);
    if (!still_named) close_keeping_logs(std::move(closed));
  };
  auto aside = set_aside(file_, file_identity_, close);
  if (!aside) {
    return keep_in_memory(chat_id,
                          fmt::format("chats.db was damaged ({}), and it couldn't be set aside: {}",
                                      error.message, aside.error()));
  }
  return go_on_new_file(*aside, "chats.db was damaged and is gone; this run goes on on a new one",
                        chat_id);
}

bool ChatStore::go_on_new_file(const std::optional<std::filesystem::path>& aside,
                               std::string_view gone_line, std::string_view chat_id) {
  FileIdentity identity;
  auto fresh = open_connection_checked(file_, busy_timeout, &identity);
  if (!fresh) return keep_in_memory(chat_id, fresh.error().text);
  connection_ = std::move(*fresh);
  file_identity_ = identity;
  relist_after_set_aside(true);
  // Whichever chat's statement found it, every saved chat is gone from the list: the notice is
  // for the chat shown, whichever it is.
  if (aside) {
    add_notice("", set_aside_notice(aside->filename().string()));
  } else {
    add_log_line(std::string(gone_line));
    add_notice("", std::string(chats_db_gone_text));
  }
  return true;
}

bool ChatStore::keep_in_memory(std::string_view chat_id, const std::string& failure) {
  // Nothing is written to a file that can't be trusted: the rest of this run is kept in memory.
  file_.clear();
  auto memory = sqlite::Connection::open_in_memory();
  if (memory && memory->execute(schema_batch)) connection_ = std::move(*memory);
  // What this run wrote is in the file set aside alone: the end keeps it beside chats.db.
  unsaved_why_ = failure;
  for (auto& [id, chat] : run_) {
    chat.listing_saved = false;
    for (RunPart& part : chat.turns)
      part.saved = false;
    for (auto& [harness, part] : chat.sessions)
      part.saved = false;
    for (RunPart& part : chat.texts)
      part.saved = false;
  }
  relist_after_set_aside(false);
  add_notice(chat_id, "This chat can't be saved: " + failure);
  return memory.has_value();
}

bool ChatStore::follow_set_aside(Locked& locked, std::string_view chat_id) {
  (void)locked;  // held: no other statement runs while the file changes
  if (file_.empty() || held() || !file_has_moved(connection_)) return false;
  const std::optional<std::filesystem::path> aside = set_aside_as(file_, file_identity_);
  // The file set aside is sound where this run wrote: the turns of its chats go with their rows.
  ChatTurns turns;
  for (const auto& [listed_id, chat] : run_) {
    if (!chat.listing_written) continue;
    std::vector<std::string> texts;
    if (first_column_texts(connection_, select_turns_sql, {listed_id}, texts))
      turns.emplace_back(listed_id, std::move(texts));
  }
  close_keeping_logs(std::move(connection_));
  if (!go_on_new_file(aside, "chats.db is gone; this run goes on on a new one", chat_id))
    return false;
  if (auto carried = carry_turns(connection_, turns); !carried) {
    add_log_line("the turns of this run's chats couldn't be carried into the new chats.db: " +
                 carried.error().message);
  }
  return true;
}

void ChatStore::Locked::listed(const ChatListing& chat, std::int64_t started_ms,
                               std::int64_t updated_ms) {
  RunChat& run_chat = run(chat.id);
  if (!run_chat.listing) {
    run_chat.listing = chat;
    run_chat.started_ms = started_ms;
  }
  run_chat.updated_ms = updated_ms;
  run_chat.listing_written = true;
  run_chat.listing_saved = on_file();
}

RunChat& ChatStore::Locked::run(std::string_view chat_id) {
  auto found = store_->run_.find(chat_id);
  if (found == store_->run_.end()) found = store_->run_.try_emplace(std::string(chat_id)).first;
  return found->second;
}

bool ChatStore::Locked::knows(std::string_view chat_id) const {
  const auto found = store_->run_.find(chat_id);
  return found != store_->run_.end() && (found->second.listing || !found->second.turns.empty());
}

void ChatStore::Locked::reopened(std::string_view chat_id, std::optional<ChatListing> listing,
                                 std::int64_t started_ms, std::int64_t updated_ms,
                                 const std::vector<std::string>& turns, std::size_t in_file) {
  RunChat& chat = run(chat_id);
  const bool saved = on_file();
  if (listing && !chat.listing) {
    chat.listing = std::move(listing);
    chat.started_ms = started_ms;
    chat.updated_ms = updated_ms;
    chat.listing_written = true;
    chat.listing_saved = saved;
  }
  if (!chat.turns.empty()) return;
  in_file = std::min(in_file, turns.size());
  for (std::size_t n = 0; n < turns.size(); ++n) {
    if (n < in_file) {
      chat.turns.push_back(RunPart{turns[n], true, saved});
    } else {
      // Kept beside chats.db, waiting: it comes in with its file, never by this run's writes.
      chat.turns.push_back(RunPart{turns[n], false, true, false, true});
    }
  }
  // Their texts are found again by a search on a new file too: made from the turns only then
  // (a long answer is decoded once when the chat is shown, not twice).
  chat.texts_of_turns = in_file;
}

void ChatStore::Locked::failed_row(const ChatListing& chat, std::int64_t started_ms,
                                   std::int64_t updated_ms, std::string why) {
  RunChat& run_chat = run(chat.id);
  if (!run_chat.listing) {
    run_chat.listing = chat;
    run_chat.started_ms = started_ms;
    run_chat.listing_written = false;
    run_chat.listing_saved = false;
  }
  run_chat.updated_ms = updated_ms;
  unsaved(std::move(why));
}

void ChatStore::Locked::forget(std::string_view chat_id) {
  if (auto found = store_->run_.find(chat_id); found != store_->run_.end())
    store_->run_.erase(found);
}

void ChatStore::Locked::reopened_session(std::string_view chat_id, const std::string& harness,
                                         std::string session) {
  RunChat& chat = run(chat_id);
  // One this run saved is newer than the one stored before.
  if (!chat.sessions.contains(harness))
    chat.sessions.emplace(harness, RunPart{std::move(session), true, on_file()});
}

void ChatStore::Locked::unsaved(std::string why) {
  store_->unsaved_why_ = std::move(why);
}

bool ChatStore::row_failed(std::string_view chat_id) {
  const std::lock_guard guard(writes_mutex_);
  return rows_failed_.contains(chat_id);
}

void ChatStore::relist_after_set_aside(bool saved) {
  // The texts of a reopened chat's earlier turns, made now from the turns.
  for (auto& [chat_id, chat] : run_) {
    for (std::size_t n = 0; n < chat.texts_of_turns && n < chat.turns.size(); ++n) {
      if (auto shown = deserialize_shown_turn(chat.turns[n].text)) {
        if (std::optional<std::string> text = turn_search_text(*shown))
          chat.texts.push_back(
              RunPart{std::move(*text), chat.turns[n].written, chat.turns[n].saved});
      }
    }
    chat.texts_of_turns = 0;
  }
  sqlite::Result<void> done = connection_.execute("BEGIN IMMEDIATE");
  for (const auto& [chat_id, chat] : run_) {
    if (!done) break;
    if (chat.listing)
      done = upsert_row(connection_, *chat.listing, chat.started_ms, chat.updated_ms);
    // The turns after those the file holds of the chat already (a file moved into got them).
    std::vector<std::string> there;
    if (done) done = first_column_texts(connection_, select_turns_sql, {chat_id}, there);
    for (std::size_t n = there.size(); done && n < chat.turns.size(); ++n)
      done = run_with_texts(connection_, insert_turn_sql, {chat_id, chat.turns[n].text});
    for (const auto& [harness, part] : chat.sessions) {
      if (done)
        done = run_with_texts(connection_, replace_session_sql, {chat_id, harness, part.text});
    }
    for (const RunPart& part : chat.texts) {
      if (done) done = run_with_texts(connection_, insert_new_search_sql, {chat_id, part.text});
    }
  }
  if (done) done = connection_.execute("COMMIT");
  if (!done) {
    if (connection_.in_transaction()) (void)connection_.execute("ROLLBACK");
    add_log_line("the chats of this run couldn't be written into the new chats.db: " +
                 done.error().message);
    return;
  }
  for (auto& [chat_id, chat] : run_) {
    if (chat.listing) {
      chat.listing_written = true;
      chat.listing_saved = saved;
    }
    for (RunPart& part : chat.turns)
      part = RunPart{std::move(part.text), true, saved};
    for (auto& [harness, part] : chat.sessions)
      part = RunPart{std::move(part.text), true, saved};
    for (RunPart& part : chat.texts)
      part = RunPart{std::move(part.text), true, saved};
    if (!chat.listing) continue;
    // A chat whose row had failed is listed now, with its turns: what its failure said is taken
    // back, unless a row write under way for it will.
    bool taken = false;
    {
      const std::lock_guard guard(writes_mutex_);
      if (auto failed_row = rows_failed_.find(chat_id);
          failed_row != rows_failed_.end() && !rows_pending_.contains(chat_id)) {
        if (!failed_row->second.told.empty())
          taken_back_.emplace_back(chat_id, std::move(failed_row->second.told));
        rows_failed_.erase(failed_row);
        taken = true;
      }
    }
    if (taken) writes_changed_.notify_all();
  }
}

ChatStore::~ChatStore() {
  {
    const std::lock_guard guard(writes_mutex_);
    ending_ = true;
  }
  // The writes still posted run once more without waiting for another program's lock: an exit
  // can't wait for it, and what they don't get into chats.db is kept beside it.
  stop_retries();
  writes_changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  try {
    if (has_unsaved()) (void)keep_unsaved();
  } catch (...) {
    // Out of memory at the end: nothing more can be kept.
  }
}

void ChatStore::post_write(std::function<void(ChatStore&)> write) {
  const std::lock_guard guard(writes_mutex_);
  writes_.push_back(std::move(write));
  start_writer();
  writes_changed_.notify_all();
}

void ChatStore::post_read(std::string chat_id, std::function<void(ChatStore&, bool whole)> read,
                          std::optional<std::chrono::milliseconds> limit) {
  const std::lock_guard guard(writes_mutex_);
  const bool expected = turns_expected_of_.contains(chat_id);
  if (!expected || (limit && *limit <= std::chrono::milliseconds(0))) {
    writes_.push_back(
        [read = std::move(read), whole = !expected](ChatStore& store) { read(store, whole); });
  } else {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit) deadline = std::chrono::steady_clock::now() + *limit;
    parked_reads_.push_back(ParkedRead{std::move(chat_id), deadline, std::move(read)});
    reads_parked_ = true;  // the writer wakes at its bound
  }
  start_writer();
  writes_changed_.notify_all();
}

void ChatStore::release_reads(std::string_view chat_id) {
  for (auto it = parked_reads_.begin(); it != parked_reads_.end();) {
    if (it->chat_id != chat_id) {
      ++it;
      continue;
    }
    writes_.push_back([read = std::move(it->read)](ChatStore& store) { read(store, true); });
    it = parked_reads_.erase(it);
  }
}

std::optional<std::chrono::steady_clock::time_point> ChatStore::release_reads_due(
    std::chrono::steady_clock::time_point now) {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (auto it = parked_reads_.begin(); it != parked_reads_.end();) {
    if (!ending_ && (!it->deadline || *it->deadline > now)) {
      if (it->deadline && (!next || *it->deadline < *next)) next = it->deadline;
      ++it;
      continue;
    }
    writes_.push_back([read = std::move(it->read)](ChatStore& store) { read(store, false); });
    it = parked_reads_.erase(it);
  }
  return next;
}

void ChatStore::start_writer() {
  if (writer_.joinable()) return;
  writer_ = std::thread([this] {
    std::unique_lock waiting(writes_mutex_);
    const auto ready = [this] { return ending_ || !writes_.empty() || reads_parked_; };
    for (;;) {
      // A parked read whose bound passed runs now, behind the writes posted before.
      reads_parked_ = false;
      const std::optional<std::chrono::steady_clock::time_point> read_due =
          release_reads_due(std::chrono::steady_clock::now());
      if (tries_while_idle()) {
        // A held store tries chats.db again while nothing else is written, so that a pane
        // left open learns that it opened; kept chats waiting for a lock are tried likewise.
        const auto retry_at = std::chrono::steady_clock::now() + held_retry_pause;
        if (read_due && *read_due < retry_at) {
          if (!writes_changed_.wait_until(waiting, *read_due, ready)) continue;
        } else if (!writes_changed_.wait_until(waiting, retry_at, ready)) {
          waiting.unlock();
          try {
            const Locked tried = lock();
          } catch (...) {
            // A try that throws (out of memory) is made again at the next pause.
          }
          waiting.lock();
          continue;
        }
      } else if (read_due) {
        if (!writes_changed_.wait_until(waiting, *read_due, ready)) continue;
      } else {
        writes_changed_.wait(waiting, ready);
      }
      // At the end the reads still parked run too, with what is stored.
      if (ending_) (void)release_reads_due(std::chrono::steady_clock::now());
      if (writes_.empty()) {
        if (ending_) return;  // every write done
        continue;
      }
      std::function<void(ChatStore&)> next = std::move(writes_.front());
      writes_.pop_front();
      writing_ = true;
      waiting.unlock();
      try {
        next(*this);
      } catch (...) {
        // A write that throws (out of memory) is lost alone; the writer goes on.
      }
      waiting.lock();
      writing_ = false;
      writes_changed_.notify_all();
    }
  });
}

void ChatStore::begin_row(std::string_view chat_id) {
  const std::lock_guard guard(writes_mutex_);
  auto found = rows_pending_.find(chat_id);
  if (found == rows_pending_.end()) found = rows_pending_.emplace(std::string(chat_id), 0).first;
  ++found->second;
}

void ChatStore::end_row(std::string_view chat_id, std::optional<std::string> error) {
  bool told_now = false;
  {
    const std::lock_guard guard(writes_mutex_);
    if (auto found = rows_pending_.find(chat_id);
        found != rows_pending_.end() && --found->second <= 0) {
      rows_pending_.erase(found);
    }
    if (error) {
      std::string told = "This chat can't be saved: " + *error;
      FailedRow& failed_row = rows_failed_.try_emplace(std::string(chat_id)).first->second;
      if (failed_row.told.empty()) failed_row.told = told;
      notices_.emplace_back(std::string(chat_id), std::move(told));
      told_now = true;
    } else if (auto failed_row = rows_failed_.find(chat_id); failed_row != rows_failed_.end()) {
      // Saved after all, with the turns held for it: what the failure said no longer holds.
      if (!failed_row->second.told.empty()) {
        taken_back_.emplace_back(std::string(chat_id), std::move(failed_row->second.told));
        told_now = true;
      }
      rows_failed_.erase(failed_row);
    }
  }
  writes_changed_.notify_all();
  if (told_now) wake_pane_now();
}

bool ChatStore::wait_for_row(std::string_view chat_id) {
  std::unique_lock lock(writes_mutex_);
  writes_changed_.wait(lock, [&] { return !rows_pending_.contains(chat_id); });
  return !rows_failed_.contains(chat_id);
}

bool ChatStore::wait_for_row(std::string_view chat_id, std::chrono::milliseconds limit) {
  std::unique_lock lock(writes_mutex_);
  return writes_changed_.wait_for(lock, limit, [&] { return !rows_pending_.contains(chat_id); });
}

bool ChatStore::wait_for_rows(std::chrono::milliseconds limit) {
  std::unique_lock lock(writes_mutex_);
  return writes_changed_.wait_for(lock, limit, [this] { return rows_pending_.empty(); });
}

void ChatStore::expect_turn(std::string_view chat_id) {
  const std::lock_guard guard(writes_mutex_);
  ++turns_expected_;
  if (!chat_id.empty()) ++turns_expected_of_[std::string(chat_id)];
}

bool ChatStore::settle(std::chrono::milliseconds limit) {
  std::unique_lock lock(writes_mutex_);
  return writes_changed_.wait_for(lock, limit, [this] {
    return writes_.empty() && !writing_ && rows_pending_.empty() && turns_expected_ <= 0;
  });
}

void ChatStore::forget_expected_turn(std::string_view chat_id) {
  {
    const std::lock_guard guard(writes_mutex_);
    if (turns_expected_ > 0) --turns_expected_;
    if (auto of = turns_expected_of_.find(chat_id);
        of != turns_expected_of_.end() && --of->second <= 0) {
      turns_expected_of_.erase(of);
      release_reads(chat_id);
    }
  }
  writes_changed_.notify_all();
}

bool ChatStore::wait_for_turns(std::string_view chat_id, std::chrono::milliseconds limit) {
  std::unique_lock lock(writes_mutex_);
  return writes_changed_.wait_for(lock, limit, [&] {
    const auto expected = turns_expected_of_.find(chat_id);
    return expected == turns_expected_of_.end();
  });
}

void ChatStore::add_notice(std::string_view chat_id, std::string text) {
  {
    const std::lock_guard guard(writes_mutex_);
    notices_.emplace_back(std::string(chat_id), std::move(text));
  }
  // Told now, whichever thread found it: the pane's pump shows it and writes the log's line.
  wake_pane_now();
}

std::vector<std::pair<std::string, std::string>> ChatStore::take_notices_taken_back() {
  const std::lock_guard guard(writes_mutex_);
  return std::exchange(taken_back_, {});
}

std::vector<std::pair<std::string, std::string>> ChatStore::take_notices() {
  const std::lock_guard guard(writes_mutex_);
  return std::exchange(notices_, {});
}

ChatStore::Locked ChatStore::lock() {
  Locked locked(*this);
  try_held_file(locked);
  try_kept_files(locked);
  (void)follow_set_aside(locked, "");
  return locked;
}

bool ChatStore::chat_deleted(std::string_view chat_id) const {
  const std::lock_guard guard(deleted_mutex_);
  return deleted_.contains(chat_id);
}

bool ChatStore::mark_deleted(std::string_view chat_id) {
  const std::lock_guard guard(deleted_mutex_);
  return deleted_.emplace(chat_id).second;
}

void ChatStore::unmark_deleted(std::string_view chat_id) {
  const std::lock_guard guard(deleted_mutex_);
  if (const auto found = deleted_.find(chat_id); found != deleted_.end()) deleted_.erase(found);
}

std::expected<SharedChatStore, std::string> create_chat_schema(sqlite::Connection connection) {
  if (auto set = connection.set_busy_timeout(busy_timeout); !set) {
    return std::unexpected(set.error().message);
  }
  if (auto made = connection.execute(schema_batch); !made) {
    return failed<SharedChatStore>("the chats database couldn't be set up: ", made.error());
  }
  return std::make_shared<ChatStore>(std::move(connection));
}

std::expected<SharedChatStore, std::string> open_chat_database(
    const std::filesystem::path& chats_folder) {
  if (const std::error_code made = corvella_system::make_private_folders(chats_folder)) {
    return std::unexpected("the chats folder couldn't be made: " + made.message());
  }
  return open_file(chats_folder / "chats.db");
}

std::expected<OpenedChatDatabase, std::string> open_or_replace_chat_database(
    const std::filesystem::path& chats_folder, std::chrono::milliseconds setup_wait,
    const std::vector<std::string>& kept_by_this_run) {
  if (const std::error_code made = corvella_system::make_private_folders(chats_folder)) {
    return std::unexpected("the chats folder couldn't be made: " + made.message());
  }
  const std::filesystem::path file = chats_folder / "chats.db";
  const auto taken_in = [&](OpenedChatDatabase opened) {
    opened.store->kept_by_this_run(kept_by_this_run);
    opened.store->take_in_kept_files(chats_folder);
    opened.store->store_unanswered_messages();
    return opened;
  };
  auto opened = open_file_checked(file, setup_wait);
  if (opened) return taken_in(OpenedChatDatabase{std::move(*opened), std::nullopt});
  if (!opened.error().damaged) return std::unexpected(std::move(opened.error().text));
  auto aside = set_aside(file, opened.error().identity);
  if (!aside) {
    return std::unexpected(
        fmt::format("{}, and it couldn't be set aside: {}", opened.error().text, aside.error()));
  }
  auto fresh = open_file(file);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  std::optional<std::string> name;
  if (*aside) name = (*aside)->filename().string();
  return taken_in(OpenedChatDatabase{std::move(*fresh), std::move(name)});
}

std::string held_chats_set_aside_notice(std::string_view name) {
  return fmt::format(
      "When the program last ended, chats.db couldn't take the chats of that run, and "
      "chats-held.db, where they were kept, couldn't be read whole. What could be read is saved "
      "in chats.db; the file was set aside as {}.",
      name);
}

std::string kept_file_unreadable_notice(std::string_view file, std::string_view why,
                                        std::string_view name) {
  return fmt::format(
      "An earlier run kept chats in {} because chats.db couldn't take them, but that file can't "
      "be opened ({}). It was set aside as {}; the chats kept after it are saved in chats.db.",
      file, why, name);
}

std::string kept_chats_waiting_notice(std::string_view why) {
  return fmt::format(
      "The chats kept in chats-held.db can't be moved into chats.db yet ({}). They stay there, "
      "and go back in their place as soon as chats.db can take them.",
      why);
}

std::string set_aside_notice(std::string_view name) {
  return fmt::format(
      "Saved chats couldn't be read: chats.db was damaged. It was set aside as {} and a new one "
      "was made.",
      name);
}

// The message as it was sent, kept in chats.db until its turn is stored. Its turn stored before
// (kept beside chats.db while the row waited) leaves nothing to keep.
void keep_sent_message(ChatStore& writer, std::string_view chat_id, const ShownTurn& sent) {
  const std::string json = serialize_shown_turn(sent);
  const ChatStore::SentKey key{std::string(chat_id), *sent.message};
  bool settled = false;
  // Under the connection lock, as an answer's bookkeeping is: no longer on its way.
  const auto settle = [&] {
    if (settled) return;
    settled = true;
    const std::lock_guard guard(writer.writes_mutex_);
    if (auto found = writer.sent_on_way_.find(key);
        found != writer.sent_on_way_.end() && --found->second <= 0)
      writer.sent_on_way_.erase(found);
  };
  const sqlite::Result<void> done = with_retries(writer, [&]() -> sqlite::Result<void> {
    auto locked = writer.lock();
    if (auto early = writer.answered_early_.find(key); early != writer.answered_early_.end()) {
      if (--early->second <= 0) writer.answered_early_.erase(early);
      settle();
      return {};
    }
    // A store in memory is moved whole or kept at the end, its turns with it.
    if (locked.deleted(chat_id) || writer.writes_closed() || !locked.on_file()) {
      settle();
      return {};
    }
    sqlite::Result<void> kept = on_sound_file(writer, locked, chat_id, [&](sqlite::Connection& db) {
      return run_with_texts(db, insert_sent_sql, {this_run(), chat_id, *sent.message, json});
    });
    if (kept) {
      ++writer.sent_in_file_[key];
      settle();
    }
    return kept;
  });
  if (!done) {
    {
      auto locked = writer.lock();
      settle();
    }
    writer.add_log_line("a message sent couldn't be kept in chats.db until its answer: " +
                        done.error().message);
  }
}

void ChatStore::answered(std::string_view chat_id, const std::string& message) {
  SentKey key{std::string(chat_id), message};
  if (auto found = sent_in_file_.find(key); found != sent_in_file_.end()) {
    if (--found->second <= 0) sent_in_file_.erase(found);
    answers_to_apply_.push_back(std::move(key));
    return;
  }
  const std::lock_guard guard(writes_mutex_);
  if (sent_on_way_.contains(key)) ++answered_early_[key];
}

void ChatStore::apply_answers(sqlite::Connection& db) {
  std::erase_if(answers_to_apply_, [&](const SentKey& key) {
    return run_with_texts(db, answered_sent_sql, {this_run(), key.first, key.second}).has_value();
  });
}

void post_chat_row(ChatStore& store, ChatListing chat, std::int64_t now_ms,
                   std::optional<ShownTurn> sent) {
  store.begin_row(chat.id);
  if (sent && sent->message) {
    const std::lock_guard guard(store.writes_mutex_);
    ++store.sent_on_way_[{chat.id, *sent->message}];
  }
  store.post_write([chat = std::move(chat), now_ms, sent = std::move(sent)](ChatStore& writer) {
    // A chat whose row failed before is listed as that row would have been, with the turns
    // held for it since (which the row's write takes in).
    ChatListing listing = chat;
    std::int64_t started_ms = now_ms;
    {
      const std::lock_guard guard(writer.writes_mutex_);
      if (auto found = writer.rows_failed_.find(chat.id);
          found != writer.rows_failed_.end() && found->second.listing) {
        listing = *found->second.listing;
        started_ms = found->second.started_ms;
      }
    }
    const sqlite::Result<void> written =
        with_retries(writer, [&] { return write_chat_row(writer, listing, started_ms, now_ms); });
    // Before the row's end is told: the message's turn, which waits for it, comes after.
    if (sent && sent->message) {
      if (written) {
        keep_sent_message(writer, chat.id, *sent);
      } else {
        // Kept nowhere: an answer that came meanwhile was this message's.
        const ChatStore::SentKey key{chat.id, *sent->message};
        auto locked = writer.lock();
        if (auto early = writer.answered_early_.find(key);
            early != writer.answered_early_.end() && --early->second <= 0)
          writer.answered_early_.erase(early);
        const std::lock_guard guard(writer.writes_mutex_);
        if (auto found = writer.sent_on_way_.find(key);
            found != writer.sent_on_way_.end() && --found->second <= 0)
          writer.sent_on_way_.erase(found);
      }
    }
    {
      const std::lock_guard guard(writer.writes_mutex_);
      auto found = writer.rows_failed_.find(chat.id);
      if (!written && found == writer.rows_failed_.end()) {
        found = writer.rows_failed_.try_emplace(chat.id).first;
        found->second.listing = listing;
        found->second.started_ms = started_ms;
      } else if (!written && !found->second.listing) {
        found->second.listing = listing;
        found->second.started_ms = started_ms;
      }
    }
    writer.end_row(chat.id, written ? std::nullopt : std::optional(written.error().message));
  });
}

std::expected<SharedChatStore, std::string> open_chat_store_in_memory() {
  auto connection = sqlite::Connection::open_in_memory();
  if (!connection) {
    return failed<SharedChatStore>("the chats database couldn't be opened: ", connection.error());
  }
  return create_chat_schema(std::move(*connection));
}

std::expected<void, std::string> upsert_chat(ChatStore& store, const ChatListing& chat,
                                             std::int64_t now_ms) {
  if (auto done = write_chat_row(store, chat, now_ms, now_ms); !done) {
    return failed<void>("the chat couldn't be listed: ", done.error());
  }
  return {};
}

// However a sent turn's write ends, the turn expected of it has come.
struct ExpectedTurnArrived {
  ChatStore& store;
  std::string_view chat_id;
  ~ExpectedTurnArrived() {
    {
      const std::lock_guard guard(store.writes_mutex_);
      if (store.turns_expected_ > 0) --store.turns_expected_;
      if (auto of = store.turns_expected_of_.find(chat_id);
          of != store.turns_expected_of_.end() && --of->second <= 0) {
        store.turns_expected_of_.erase(of);
        store.release_reads(chat_id);
      }
    }
    store.writes_changed_.notify_all();
  }
};

std::expected<void, std::string> append_turn(ChatStore& store, std::string_view chat_id,
                                             const ShownTurn& turn) {
  ExpectedTurnArrived arrived{store, chat_id};
  const std::string json = serialize_shown_turn(turn);
  // Never a turn before its chat's row, nor under a chat the history would not list: a chat
  // whose row failed keeps the turn for its next row.
  bool held = false;
  bool after_kept = false;
  const auto keep_after = chat_store_waits().keep_after;
  const auto started = std::chrono::steady_clock::now();
  // A turn waiting that long for another program's lock is kept beside chats.db at once, so
  // that an end without the end's keeping (a kill) keeps it too; it goes in once chats.db can
  // take it, after what else was kept.
  // Its message kept as sent goes with it, wherever the turn is stored.
  bool answered = false;
  const auto answer = [&] {
    if (answered || !turn.message) return;
    answered = true;
    store.answered(chat_id, *turn.message);
  };
  const auto keep_now = [&](ChatStore::Locked& locked) {
    answer();
    locked.run(chat_id).turns.push_back(RunPart{json});
    if (store.keep_while_waiting(locked, chat_id)) return true;
    locked.run(chat_id).turns.pop_back();
    return false;
  };
  // Kept, the turn still waits as long as a write waits for the lock (the chat's turns in
  // order), or until the end stops the tries: then it is there in chats.db or beside it.
  const auto wait_kept_in = [&] {
    const auto until = started + chat_store_waits().row_retry_limit;
    while (!store.retries_stopped() && std::chrono::steady_clock::now() < until) {
      if (!store.lock().waits_for_kept(chat_id)) break;
      std::this_thread::sleep_for(row_retry_pause);
    }
    // And for the chat's row, as a turn written does: its end is told before the turn's.
    (void)store.wait_for_row(chat_id);
  };
  if (!store.wait_for_row(chat_id, keep_after)) {
    bool kept = false;
    {
      auto locked = store.lock();
      if (locked.deleted(chat_id)) return {};
      kept = !store.writes_closed() && keep_now(locked);
    }
    if (kept) {
      wait_kept_in();
      return {};
    }
    (void)store.wait_for_row(chat_id);
  }
  // The number is computed inside the one statement, under the lock every statement runs under,
  // so two appends for one chat never take the same number. The chat's turns the file doesn't
  // hold yet go in first, in their order.
  const sqlite::Result<void> done = with_retries(store, [&]() -> sqlite::Result<void> {
    auto locked = store.lock();
    if (locked.deleted(chat_id)) return {};
    RunChat& chat = locked.run(chat_id);
    if (store.writes_closed() || (store.row_failed(chat_id) && !chat.listing_written)) {
      answer();
      chat.turns.push_back(RunPart{json});
      held = true;
      return {};
    }
    // The chat's turns an earlier run kept beside chats.db go in first, once another program's
    // lock lets them: this one waits in the run's record, and goes in after them.
    if (locked.waits_for_kept(chat_id)) {
      answer();
      chat.turns.push_back(RunPart{json});
      // Kept beside chats.db at once, after the chat's turns there, so that a kill keeps it
      // too (a store in memory holds it).
      (void)store.keep_while_waiting(locked, chat_id);
      after_kept = true;
      return {};
    }
    if (std::chrono::steady_clock::now() - started >= keep_after && keep_now(locked)) {
      after_kept = true;
      return {};
    }
    std::vector<RunPart*> earlier;
    std::vector<RunPart*> replacing;
    sqlite::Result<void> written =
        on_sound_file(store, locked, chat_id, [&](sqlite::Connection& db) {
          earlier =
              locked.on_file() ? unwritten_turns(locked.run(chat_id)) : std::vector<RunPart*>{};
          // Longer texts of turns chats.db holds that it didn't take go in first too.
          replacing.clear();
          std::vector<std::pair<std::string, std::string>> replaced;  // from the end, text
          if (locked.on_file()) {
            std::vector<RunPart>& turns = locked.run(chat_id).turns;
            for (std::size_t n = 0; n < turns.size(); ++n) {
              if (!turns[n].replaces) continue;
              const auto from_end =
                  std::count_if(turns.begin() + static_cast<std::ptrdiff_t>(n) + 1, turns.end(),
                                [](const RunPart& p) { return p.written; });
              replaced.emplace_back(std::to_string(from_end), turns[n].text);
              replacing.push_back(&turns[n]);
            }
          }
          if (earlier.empty() && replaced.empty())
            return run_with_texts(db, insert_turn_sql, {chat_id, json});
          sqlite::Result<void> in_order = db.execute("BEGIN IMMEDIATE");
          for (const auto& [from_end, text] : replaced) {
            if (in_order)
              in_order = run_with_texts(db, replace_last_turn_sql, {chat_id, text, from_end});
          }
          for (const RunPart* part : earlier) {
            if (in_order) in_order = run_with_texts(db, insert_turn_sql, {chat_id, part->text});
          }
          if (in_order) in_order = run_with_texts(db, insert_turn_sql, {chat_id, json});
          if (in_order) in_order = db.execute("COMMIT");
          if (!in_order && db.in_transaction()) (void)db.execute("ROLLBACK");
          return in_order;
        });
    if (written) {
      // The message kept as sent has its turn now (a removal that fails is tried again by the
      // next write, goes with a kept file, or is left for the next opening, which finds the
      // turn stored after it).
      answer();
      if (locked.on_file()) store.apply_answers(locked.connection());
      mark_written(earlier, locked.on_file());
      for (RunPart* part : replacing) {
        part->replaces = false;
        part->saved = true;
      }
      locked.run(chat_id).turns.push_back(RunPart{json, true, locked.on_file()});
    }
    return written;
  });
  if (after_kept) {
    wait_kept_in();
    return {};
  }
  if (held) {
    if (store.writes_closed())
      return std::unexpected(std::string("the chat couldn't be saved: the program was ending"));
    return std::unexpected(std::string("the chat couldn't be saved: its row couldn't be written"));
  }
  if (!done) {
    // Kept for the chat's next write, and for the end to keep beside chats.db.
    auto locked = store.lock();
    if (!locked.deleted(chat_id)) {
      answer();
      locked.run(chat_id).turns.push_back(RunPart{json});
      locked.unsaved(done.error().message);
    }
    return failed<void>("the chat couldn't be saved: ", done.error());
  }
  return {};
}

namespace {

// A message kept as sent by a run that has ended.
struct SentRow {
  std::int64_t rowid = 0;
  std::string chat_id;
  std::string message;
  std::string turn;
  std::int64_t turns_before = 0;
};

sqlite::Result<std::vector<SentRow>> ended_runs_sent(sqlite::Connection& db) {
  std::vector<SentRow> rows;
  auto statement = db.prepare(select_sent_sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return rows;
    auto rowid = statement->column_int64(0);
    auto run = statement->column_text(1);
    auto chat_id = statement->column_text(2);
    auto message = statement->column_text(3);
    auto turn = statement->column_text(4);
    auto before = statement->column_int64(5);
    if (!rowid) return std::unexpected(std::move(rowid.error()));
    if (!run) return std::unexpected(std::move(run.error()));
    if (!chat_id) return std::unexpected(std::move(chat_id.error()));
    if (!message) return std::unexpected(std::move(message.error()));
    if (!turn) return std::unexpected(std::move(turn.error()));
    if (!before) return std::unexpected(std::move(before.error()));
    if (run_alive(*run)) continue;
    rows.push_back(
        SentRow{*rowid, std::move(*chat_id), std::move(*message), std::move(*turn), *before});
  }
}

// The messages of the chat's turns stored from `from` on, by number.
sqlite::Result<std::vector<std::optional<std::string>>> stored_messages_from(
    sqlite::Connection& db, std::string_view chat_id, std::int64_t from) {
  std::vector<std::optional<std::string>> messages;
  auto statement = db.prepare(select_turns_from_sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_text(1, chat_id); !bound) return std::unexpected(bound.error());
  if (auto bound = statement->bind_int64(2, from); !bound) return std::unexpected(bound.error());
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return messages;
    auto text = statement->column_text(1);
    if (!text) return std::unexpected(std::move(text.error()));
    json::Result<ShownTurn> decoded = deserialize_shown_turn(*text);
    messages.push_back(decoded ? decoded->message : std::nullopt);
  }
}

sqlite::Result<void> run_on_rowid(sqlite::Connection& db, std::string_view sql,
                                  std::int64_t rowid) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_int64(1, rowid); !bound) return bound;
  return statement->run();
}

}  // namespace

void ChatStore::store_unanswered_messages() {
  auto locked = lock();
  if (!locked.on_file() || kept_chats_waiting()) return;
  sqlite::Connection& db = locked.connection();
  sqlite::Result<std::vector<SentRow>> sent = ended_runs_sent(db);
  if (!sent || sent->empty()) return;
  // Each chat's messages in the order sent: one whose turn is stored after it (in chats.db, or
  // moved in from a kept file) was answered; the others become the chat's next turns.
  std::map<std::string, std::vector<const SentRow*>, std::less<>> by_chat;
  for (const SentRow& row : *sent)
    by_chat[row.chat_id].push_back(&row);
  std::vector<std::pair<const SentRow*, bool>> decided;  // the row, whether it goes in as a turn
  for (const auto& [chat_id, rows] : by_chat) {
    std::int64_t from = rows.front()->turns_before;
    for (const SentRow* row : rows)
      from = std::min(from, row->turns_before);
    auto stored = stored_messages_from(db, chat_id, from);
    if (!stored) return;
    std::vector<bool> taken(stored->size(), false);
    for (const SentRow* row : rows) {
      bool answered = false;
      for (std::size_t i = static_cast<std::size_t>(row->turns_before - from); i < taken.size();
           ++i) {
        if (!taken[i] && (*stored)[i] == row->message) {
          taken[i] = true;
          answered = true;
          break;
        }
      }
      decided.emplace_back(row, !answered);
    }
  }
  sqlite::Result<void> done = db.execute("BEGIN IMMEDIATE");
  std::size_t stored = 0;
  for (const auto& [row, unanswered] : decided) {
    if (done && unanswered) {
      json::Result<ShownTurn> turn = deserialize_shown_turn(row->turn);
      if (!turn) turn = ShownTurn{.message = row->message};
      turn->answer.push_back(Shown{Shown::Error{std::string(unanswered_message_text)}});
      done = run_with_texts(db, insert_turn_sql, {row->chat_id, serialize_shown_turn(*turn)});
      if (done) {
        if (const std::optional<std::string> text = turn_search_text(*turn))
          done = run_with_texts(db, insert_search_sql, {row->chat_id, *text});
      }
      ++stored;
    }
    if (done) done = run_on_rowid(db, delete_sent_sql, row->rowid);
  }
  if (done) done = db.execute("COMMIT");
  if (!done) {
    if (db.in_transaction()) (void)db.execute("ROLLBACK");
    add_log_line("the messages an earlier run sent without their answers couldn't be stored yet: " +
                 done.error().message);
    return;
  }
  if (stored != 0)
    add_log_line(
        fmt::format("{} message(s) an earlier run sent before it ended without their "
                    "answers are stored, marked unanswered",
                    stored));
}

std::expected<void, std::string> replace_last_turn(ChatStore& store, std::string_view chat_id,
                                                   const ShownTurn& turn, std::uint32_t from_end) {
  ExpectedTurnArrived arrived{store, chat_id};
  const std::string json = serialize_shown_turn(turn);
  const sqlite::Result<void> done = with_retries(store, [&]() -> sqlite::Result<void> {
    auto locked = store.lock();
    if (locked.deleted(chat_id)) return {};
    RunChat& chat = locked.run(chat_id);
    // The turn `from_end` turns before the last: what this run holds of the chat ends with the
    // turns the file holds last (a reopened chat's are read in, and this run's are written in
    // order), so it is counted from the end there as in the file.
    if (from_end < chat.turns.size()) {
      // A turn the file doesn't hold yet is replaced where it waits.
      if (RunPart& held = chat.turns[chat.turns.size() - 1 - from_end]; !held.written) {
        // One kept beside chats.db meanwhile is replaced there too.
        if (held.kept && held.text != json) store.replace_kept_turn(chat_id, held.text, json);
        held.text = json;
        return {};
      }
    }
    // The turns after it still waiting are not in the file, which counts back from its own last.
    std::uint32_t in_file = from_end;
    for (std::size_t i = chat.turns.size(); i > 0 && chat.turns.size() - i < from_end; --i) {
      if (!chat.turns[i - 1].written) --in_file;
    }
    sqlite::Result<void> written = std::unexpected(ended_error());
    if (!store.writes_closed()) {
      written = on_sound_file(store, locked, chat_id, [&](sqlite::Connection& db) {
        return run_with_texts(db, replace_last_turn_sql, {chat_id, json, std::to_string(in_file)});
      });
    }
    // What this run holds of the chat is its longer text either way: a new file gets that. A
    // text chats.db didn't take is unsaved, so that the end keeps it as the turn's new text.
    if (RunChat& now = locked.run(chat_id); from_end < now.turns.size()) {
      RunPart& part = now.turns[now.turns.size() - 1 - from_end];
      part.text = json;
      if (written) {
        if (part.replaces) part.saved = locked.on_file();
        part.replaces = false;
      } else if (part.written && locked.on_file()) {
        part.saved = false;
        part.replaces = true;
        locked.unsaved(written.error().message);
      }
    }
    return written;
  });
  if (!done) return failed<void>("the chat couldn't be saved: ", done.error());
  return {};
}

std::optional<std::string> turn_search_text(const ShownTurn& turn) {
  std::optional<std::string> text;
  const auto add = [&text](std::string_view part) {
    if (text) {
      *text += "\n\n";
      *text += part;
    } else {
      text.emplace(part);
    }
  };
  if (turn.message) add(*turn.message);
  for (const Shown& shown : turn.answer) {
    if (const auto* words = std::get_if<Shown::Words>(&shown.value)) add(words->text);
  }
  return text;
}

std::expected<void, std::string> index_turn_text(ChatStore& store, std::string_view chat_id,
                                                 const ShownTurn& turn) {
  const std::optional<std::string> text = turn_search_text(turn);
  if (!text) return {};
  auto locked = store.lock();
  if (locked.deleted(chat_id)) return {};
  if (store.writes_closed()) {
    locked.run(chat_id).texts.push_back(RunPart{*text});
    return {};
  }
  if (auto done = on_sound_file(store, locked, chat_id,
                                [&](sqlite::Connection& db) {
                                  return run_with_texts(db, insert_search_sql, {chat_id, *text});
                                });
      !done) {
    locked.run(chat_id).texts.push_back(RunPart{*text});
    locked.unsaved(done.error().message);
    return failed<void>("the chat couldn't be indexed: ", done.error());
  }
  locked.run(chat_id).texts.push_back(RunPart{*text, true, locked.on_file()});
  return {};
}

namespace {

// The session chats.db's file holds (none when the read fails).
std::optional<std::string> file_harness_session(ChatStore& store, std::string_view chat_id,
                                                std::string_view harness) {
  std::vector<std::string> rows;
  auto locked = store.lock();
  const auto read = on_sound_file(store, locked, chat_id, [&](sqlite::Connection& db) {
    rows.clear();
    return first_column_texts(db, select_session_sql, {chat_id, harness}, rows);
  });
  if (!read || rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

}  // namespace

std::optional<std::string> stored_harness_session(ChatStore& store, std::string_view chat_id,
                                                  std::string_view harness) {
  // One this run holds that chats.db hasn't taken yet (kept beside it, or waiting for a lock)
  // goes on too.
  if (std::optional<std::string> stored = file_harness_session(store, chat_id, harness))
    return stored;
  return store.session_held(chat_id, harness);
}

bool save_harness_session(ChatStore& store, std::string_view chat_id, std::string_view harness,
                          std::string_view session,
                          const std::function<void(std::string)>& report_error) {
  if (file_harness_session(store, chat_id, harness) == session) return false;
  // What this run holds of the chat has the session at once: a new file or the end's keeping
  // take it whether or not this write gets through.
  const auto attempt = [chat = std::string(chat_id), harness = std::string(harness),
                        session = std::string(session)](ChatStore& on,
                                                        bool retry) -> sqlite::Result<void> {
    auto locked = on.lock();
    if (locked.deleted(chat)) return {};
    RunPart& part = locked.run(chat).sessions[harness];
    // A try again on the writer never takes the place of a session saved since, nor of its own
    // once kept beside chats.db meanwhile.
    if (retry && (part.text != session || part.saved)) return {};
    part = RunPart{session};
    if (on.writes_closed()) return std::unexpected(ended_error());
    // Written after the chat's kept session, which would take its place otherwise.
    if (locked.waits_for_kept(chat)) return {};
    auto done = on_sound_file(on, locked, chat, [&](sqlite::Connection& db) {
      return run_with_texts(db, replace_session_sql, {chat, harness, session});
    });
    RunPart& now = locked.run(chat).sessions[harness];
    if (done) {
      now = RunPart{session, true, locked.on_file()};
    } else {
      locked.unsaved(done.error().message);
    }
    return done;
  };
  auto done = attempt(store, false);
  if (!done &&
      (primary_code(done.error()) == sqlite_busy || primary_code(done.error()) == sqlite_locked)) {
    // Another program holds the file: tried again on the writer, so that the turn goes on.
    store.post_write([attempt, chat = std::string(chat_id)](ChatStore& writer) {
      auto saved = with_retries(writer, [&] { return attempt(writer, true); });
      if (!saved) writer.add_notice(chat, "This chat can't be saved: " + saved.error().message);
    });
    return true;
  }
  if (!done) {
    if (report_error) report_error("the chat's session couldn't be saved: " + done.error().message);
  }
  return true;
}

namespace {

// The chat's turns in a kept file, after `turns` (the ones before them, with the texts the file
// replaces among them put in, counted from the last as the move-in counts them): whether the
// file holds the chat's row, which goes to `kept_row` unless it holds one already. A file that
// can't be read adds nothing.
bool read_kept_chat(const std::filesystem::path& file, std::string_view chat_id,
                    std::vector<std::string>& turns, std::optional<StoredRow>& kept_row) {
  auto db = sqlite::Connection::open(file);
  if (!db) return false;
  (void)db->set_busy_timeout(quick_try_wait);
  std::vector<std::string> row;
  if (!first_column_texts(*db, "SELECT id FROM chats WHERE id = ?1", {chat_id}, row)) return false;
  if (!row.empty() && !kept_row) kept_row = read_chat_row(*db, chat_id);
  std::vector<std::string> named;
  if (first_column_texts(*db, "SELECT name FROM sqlite_schema WHERE name = 'replaced_turns'", {},
                         named) &&
      !named.empty()) {
    auto statement =
        db->prepare("SELECT from_end, turn FROM replaced_turns WHERE id = ?1 ORDER BY rowid");
    if (statement && statement->bind_text(1, chat_id)) {
      while (statement->step().value_or(false)) {
        const std::int64_t from_end = statement->column_int64(0).value_or(-1);
        auto text = statement->column_text(1);
        if (!text || from_end < 0 || static_cast<std::size_t>(from_end) >= turns.size()) continue;
        turns[turns.size() - 1 - static_cast<std::size_t>(from_end)] = std::move(*text);
      }
    }
  }
  std::vector<std::string> kept;
  if (first_column_texts(*db, select_turns_sql, {chat_id}, kept)) {
    for (std::string& turn : kept)
      turns.push_back(std::move(turn));
  }
  return !row.empty();
}

}  // namespace

std::expected<std::vector<std::string>, std::string> stored_turn_texts(ChatStore& store,
                                                                       std::string_view chat_id,
                                                                       bool to_open) {
  std::vector<std::string> rows;
  auto locked = store.lock();
  // A chat shown again after another copy of the program kept some of it beside chats.db (at its
  // end) has those turns first: what this run adds to it comes after them.
  if (to_open) locked.take_in_kept_since();
  if (auto read = on_sound_file(store, locked, chat_id,
                                [&](sqlite::Connection& db) {
                                  rows.clear();
                                  return first_column_texts(db, select_turns_sql, {chat_id}, rows);
                                });
      !read) {
    return failed<std::vector<std::string>>("the chat couldn't be read: ", read.error());
  }
  // The chat is shown again: what this run holds of it has its row and turns from now on, so
  // that a file set aside later keeps them in its new one.
  std::optional<StoredRow> row = read_chat_row(locked.connection(), chat_id);
  // Its turns kept beside chats.db that wait to be moved in are shown after those chats.db has,
  // as the move-in will put them.
  const std::size_t in_file = rows.size();
  bool kept_row = false;
  const bool waits = locked.waits_for_kept(chat_id);
  if (waits) {
    for (const std::filesystem::path& file : locked.waiting_kept_files())
      kept_row = read_kept_chat(file, chat_id, rows, row) || kept_row;
  }
  // A chat kept whole beside chats.db goes on under its kept row (its title, start and deck):
  // the row its next message writes is that one (`write_chat_row`).
  std::optional<ChatListing> listing;
  std::int64_t started_ms = 0;
  std::int64_t updated_ms = 0;
  if (row) {
    if (std::optional<std::string> renamed = locked.waiting_rename(chat_id))
      row->listing.title = std::move(*renamed);
    listing = std::move(row->listing);
    started_ms = row->started_ms;
    updated_ms = row->updated_ms;
  }
  if (to_open && !listing && rows.empty() && !kept_row && !locked.knows(chat_id)) {
    if (waits && locked.kept_unreadable()) {
      return std::unexpected(std::string(
          "the chat couldn't be read: it isn't in chats.db, and the chats kept beside it in "
          "chats-held.db can't be read yet; they show once chats.db takes them"));
    }
    return std::unexpected(std::string("the chat couldn't be read: it isn't saved"));
  }
  if (listing || !rows.empty())
    locked.reopened(chat_id, std::move(listing), started_ms, updated_ms, rows, in_file);
  // Its latest turns wait beside chats.db (shown from there when they can be read): the pane
  // says so.
  if (waits) store.add_notice(chat_id, std::string(held_turns_waiting_text));
  // Its harnesses' sessions too, so that its agent resumes from a new file as well.
  if (auto statement = locked.connection().prepare(select_sessions_sql);
      statement && statement->bind_text(1, chat_id)) {
    while (statement->step().value_or(false)) {
      auto harness = statement->column_text(0);
      auto session = statement->column_text(1);
      if (harness && session) locked.reopened_session(chat_id, *harness, std::move(*session));
    }
  }
  return rows;
}

std::expected<void, std::string> rename_chat(ChatStore& store, std::string_view chat_id,
                                             std::string_view title) {
  auto locked = store.lock();
  std::vector<std::string> there;
  if (auto read = on_sound_file(store, locked, chat_id,
                                [&](sqlite::Connection& db) {
                                  there.clear();
                                  return first_column_texts(
                                      db, "SELECT id FROM chats WHERE id = ?1", {chat_id}, there);
                                });
      !read) {
    return failed<void>("the chat couldn't be renamed: ", read.error());
  }
  RunChat& chat = locked.run(chat_id);
  if (there.empty()) {
    // chats.db has no row of it: one kept beside chats.db that waits to be moved in, or one on
    // its way to the writer, takes the name when it goes in (nothing to write in chats.db now,
    // whoever holds it); a chat with no row anywhere is not renamed.
    bool kept = false;
    if (locked.waits_for_kept(chat_id)) {
      // The kept row takes it, in the file it waits in.
      auto renamed = store.rename_kept_chat(chat_id, title);
      if (!renamed) {
        return std::unexpected(fmt::format(
            "the chat couldn't be renamed: it waits beside chats.db in {}, which can't take the "
            "name now ({}); try again once it is saved in chats.db",
            held_chats_file_name, renamed.error()));
      }
      kept = *renamed;
    }
    if (!kept && !store.row_on_its_way(chat_id) && !chat.listing) {
      return std::unexpected(
          std::string("the chat couldn't be renamed: it isn't saved in chats.db or beside it"));
    }
    // Its row written meanwhile (its next message's, or its move-in's) takes the name too.
    locked.rename_waiting(chat_id, title);
  } else if (auto done =
                 on_sound_file(store, locked, chat_id,
                               [&](sqlite::Connection& db) {
                                 return run_with_texts(db, rename_chat_sql, {chat_id, title});
                               });
             !done) {
    return failed<void>("the chat couldn't be renamed: ", done.error());
  } else if (auto kept = store.rename_kept_chat(chat_id, title); !kept) {
    // A row of it kept beside chats.db and renamed there earlier would bring that name in.
    store.add_log_line(
        fmt::format("the chat renamed in chats.db couldn't be renamed in {} beside it too: {}",
                    held_chats_file_name, kept.error()));
  }
  // A chat renamed is listed under its new name wherever this run lists it again.
  if (chat.listing) chat.listing->title = std::string(title);
  return {};
}

std::expected<void, std::string> delete_chat(ChatStore& store, std::string_view chat_id) {
  // Marked under the connection lock before the rows go, so that a writer that takes the
  // connection after this delete finds the id and writes nothing, and none takes it while the id
  // is marked for a delete that then fails (its write would be dropped as a deleted chat's).
  auto locked = store.lock();
  const bool marked_here = store.mark_deleted(chat_id);
  const sqlite::Result<void> done =
      on_sound_file(store, locked, chat_id, [&](sqlite::Connection& db) {
        sqlite::Result<void> deleted = db.execute("BEGIN IMMEDIATE");
        for (const std::string_view sql : delete_chat_sql) {
          if (!deleted) break;
          deleted = run_with_texts(db, sql, {chat_id});
        }
        // Its id stays, so that rows of it kept elsewhere (beside chats.db) never bring it back.
        if (deleted) deleted = db.execute(deleted_schema_sql);
        if (deleted) deleted = run_with_texts(db, insert_deleted_sql, {chat_id});
        if (deleted) deleted = db.execute("COMMIT");
        if (!deleted && db.in_transaction()) (void)db.execute("ROLLBACK");
        return deleted;
      });
  if (done) {
    locked.forget(chat_id);
    return {};
  }
  if (marked_here) store.unmark_deleted(chat_id);
  return failed<void>("the chat couldn't be deleted: ", done.error());
}

std::optional<std::string> latest_deck_tag(ChatStore& store, std::string_view deck) {
  // The row of a chat just started on the deck may still be on its way.
  (void)store.wait_for_rows(chat_row_read_wait);
  std::vector<std::string> rows;
  auto locked = store.lock();
  const auto read = on_sound_file(store, locked, "", [&](sqlite::Connection& db) {
    rows.clear();
    return first_column_texts(db, latest_deck_tag_sql, {deck}, rows);
  });
  if (!read || rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::vector<std::string> stored_harness_ids(ChatStore& store, std::string_view chat_id) {
  std::vector<std::string> rows;
  auto locked = store.lock();
  // A failure ends the list with the rows read before it.
  (void)on_sound_file(store, locked, chat_id, [&](sqlite::Connection& db) {
    rows.clear();
    return first_column_texts(db, select_harnesses_sql, {chat_id}, rows);
  });
  return rows;
}

ChatStoreWaits chat_store_waits() {
  const std::lock_guard guard(waits_mutex);
  return waits_set;
}

void set_chat_store_waits(ChatStoreWaits waits) {
  const std::lock_guard guard(waits_mutex);
  waits_set = waits;
}

std::expected<std::string, std::error_code> new_deck_tag() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto drawn = corvella_system::random_bytes(bytes); !drawn) {
    return std::unexpected(drawn.error());
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string tag;
  tag.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    tag += digits[byte >> 4];
    tag += digits[byte & 0x0F];
  }
  return tag;
}

}  // namespace corvella::agent
