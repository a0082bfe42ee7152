#include "agent/account/microsoft/onedrive/drive_cache.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "agent/account/microsoft/microsoft_state.h"
#include "system/private_files.h"

namespace corvella::agent::microsoft {

namespace {

// The index is rebuilt from the feed when it is lost, so a commit need not reach the disk before
// the next page: a write-ahead log synced at its checkpoints keeps every page whole for far fewer
// writes and syncs than the rollback journal.
constexpr std::string_view create_sql =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS folders (id TEXT PRIMARY KEY, name TEXT NOT NULL, parent TEXT NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS files (id TEXT PRIMARY KEY, name TEXT NOT NULL, lower TEXT NOT "
    "NULL, parent TEXT NOT NULL, drive TEXT NOT NULL, bytes INTEGER NOT NULL, modified TEXT NOT "
    "NULL, web_url TEXT NOT NULL, document INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS newest ON files (document, modified);"
    "CREATE INDEX IF NOT EXISTS files_in ON files (parent);"
    "CREATE INDEX IF NOT EXISTS folders_in ON folders (parent);";

struct DriveCache {
  std::mutex mutex;
  DriveCacheState state;
};

DriveCache& drive_cache() {
  static DriveCache cache;
  return cache;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.compare(b) == 0;
}

std::optional<sqlite::Connection> open_database(const std::filesystem::path& folder) {
  // The index names the user's files: its folder is the user's alone, and the file is made 0600
  // before the database opens it (its log files take the file's mode).
  if (corvella_system::make_private_folders(folder)) return std::nullopt;
  const std::filesystem::path file = folder / drive_cache_file_name;
  if (const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                              corvella_system::private_file_mode);
      made >= 0) {
    ::close(made);
  } else {
    return std::nullopt;
  }
  auto connection = sqlite::Connection::open(file);
  if (!connection) return std::nullopt;
  if (!connection->set_busy_timeout(std::chrono::milliseconds(5000))) return std::nullopt;
  if (!create_drive_cache_tables(*connection)) return std::nullopt;
  return std::move(*connection);
}

bool store_owner(sqlite::Connection& connection, std::string_view owner) {
  if (!connection.execute(clear_drive_cache_sql)) return false;
  auto insert = connection.prepare("INSERT OR REPLACE INTO meta VALUES ('owner', ?1)");
  return insert && insert->bind_text(1, owner) && insert->run();
}

// The index, once it is known to be found: the forget of a refused renewal reaches it.
void install_forget_hook() {
  static std::once_flag installed;
  std::call_once(installed,
                 [] { set_forget_drive_index([] { forget_drive_cache(std::nullopt); }); });
}

}  // namespace

LockedDriveCache lock_drive_cache() {
  auto& cache = drive_cache();
  return LockedDriveCache(cache.mutex, cache.state);
}

sqlite::Connection* open_drive_cache(DriveCacheState& state, const std::filesystem::path& folder,
                                     std::string_view owner) {
  install_forget_hook();
  // Without LOCALAPPDATA the folder is empty: the index is never made in the current folder.
  if (folder.empty() || folder.is_relative()) return nullptr;
  const bool same_folder = state.folder && same_path(*state.folder, folder);
  if (!same_folder) {
    state.folder = folder;
    state.connection.reset();
    ++state.generation;
  }
  if (!state.connection) {
    auto connection = open_database(folder);
    if (!connection) return nullptr;
    state.connection = std::move(*connection);
  }
  auto& connection = *state.connection;
  if (drive_cache_meta(connection, "owner") == owner) return &connection;
  ++state.generation;
  if (!store_owner(connection, owner)) return nullptr;
  return &connection;
}

sqlite::Result<void> create_drive_cache_tables(sqlite::Connection& connection) {
  return connection.execute(create_sql);
}

std::optional<std::string> drive_cache_meta(sqlite::Connection& connection, std::string_view key) {
  auto select = connection.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!select || !select->bind_text(1, key)) return std::nullopt;
  auto row = select->step();
  if (!row || !*row) return std::nullopt;
  auto value = select->column_text(0);
  if (!value) return std::nullopt;
  return std::move(*value);
}

void forget_drive_cache(std::optional<std::filesystem::path> folder) {
  auto state = lock_drive_cache();
  state->connection.reset();
  state->synced_at.reset();
  ++state->generation;
  const auto& target = folder ? folder : state->folder;
  if (!target || target->empty() || target->is_relative()) return;
  // The write-ahead log and its index go with the file: a log left by a run that ended without
  // closing the index would otherwise be read into the next index made here.
  std::error_code ignored;
  const auto file = *target / drive_cache_file_name;
  std::filesystem::remove(file, ignored);
  for (const char* beside : {"-wal", "-shm"}) {
    auto path = file;
    path += beside;
    std::filesystem::remove(path, ignored);
  }
}

void reset_drive_cache_state() {
  auto state = lock_drive_cache();
  *state = DriveCacheState{};
}

std::string lowercase(std::string_view text) {
  bool ascii = true;
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  std::string out;
  if (ascii) {
    out.assign(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out);
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

}  // namespace corvella::agent::microsoft
