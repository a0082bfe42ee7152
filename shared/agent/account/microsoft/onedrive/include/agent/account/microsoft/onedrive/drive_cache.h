// The local index of a personal account's OneDrive, `onedrive.db`, and `DriveCacheState`, the
// one process-wide record that holds its connection and guards every use of it.
//
//   auto cache = lock_drive_cache();
//   if (auto* db = open_drive_cache(*cache, folder, owner)) {
//     auto link = drive_cache_meta(*db, "link");   // where the next sync continues
//   }
//
// The database has three tables: `meta` (the `owner` it belongs to, the sync's `link`, the
// drive's `root` id), `folders` (id, name, parent) and `files` (id, name, lower, parent, drive,
// bytes, modified, web_url, document). It keeps SQLite's defaults (rollback journal); the lock
// of the state, not SQLite's own mutexes, serialises every use of the connection. `generation`
// moves whenever the index changes under a sync (another folder, another owner, a forget), so
// that a sync that waited for Graph writes nothing into an index that is no longer its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/sqlite.h"

namespace corvella::agent::microsoft {

inline constexpr std::string_view drive_cache_file_name = "onedrive.db";

struct DriveCacheState {
  std::optional<std::filesystem::path> folder;  // whose onedrive.db is, or is to be, open
  std::optional<std::chrono::steady_clock::time_point> synced_at;  // last successful sync
  std::optional<sqlite::Connection> connection;
  std::uint64_t generation = 0;
  bool syncing = false;  // a sync has been started and has not ended yet
};

// The state under its lock, for as long as the guard lives.
class LockedDriveCache {
 public:
  LockedDriveCache(std::mutex& mutex, DriveCacheState& state) : lock_(mutex), state_(state) {}
  DriveCacheState* operator->() const { return &state_; }
  DriveCacheState& operator*() const { return state_; }

 private:
  std::unique_lock<std::mutex> lock_;
  DriveCacheState& state_;
};

LockedDriveCache lock_drive_cache();

// The open index of `folder`, emptied first when it belonged to another owner; null when it
// cannot be used. The caller holds the lock for as long as it uses the connection.
sqlite::Connection* open_drive_cache(DriveCacheState& state, const std::filesystem::path& folder,
                                     std::string_view owner);

// The `meta` value of the key; nothing when there is none or it cannot be read.
std::optional<std::string> drive_cache_meta(sqlite::Connection& connection, std::string_view key);

// Closes the index and deletes its file in `folder`, or in the folder last opened when given
// none. Takes the lock itself.
void forget_drive_cache(std::optional<std::filesystem::path> folder);

// Creates the tables and indexes on a connection that lacks them (an index in memory for tests).
sqlite::Result<void> create_drive_cache_tables(sqlite::Connection& connection);

// Back to the state of a fresh process: closed, nothing stored, generation 0 (tests).
void reset_drive_cache_state();

// `text` lowercased by full Unicode case mapping ("İ" becomes "i̇"), as the index's `lower`
// column and the search words hold it.
std::string lowercase(std::string_view text);

// Empties the index but for its owner: the first step of a walk from the beginning.
inline constexpr std::string_view clear_drive_cache_sql =
    "DELETE FROM meta WHERE key != 'owner'; DELETE FROM folders; DELETE FROM files;";

}  // namespace corvella::agent::microsoft
