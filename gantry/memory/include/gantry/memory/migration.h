// Migration of a session written in an older log format: recognising it, proving the migrated
// session in memory, keeping the session as it was under `gantry/kept/<format>/`, applying the
// migrated session and reading it back. Migration steps are passed in by format; this version
// defines none, so a session of another format is refused after the check for an interrupted
// migration.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "gantry/memory/replay.h"
#include "gantry/memory/store.h"

namespace gantry_memory {

struct SessionData {
  std::map<std::string, std::string, std::less<>> logs;
  std::map<std::string, std::string, std::less<>> files;
  bool operator==(const SessionData&) const = default;
};

StoreResult<SessionData> read_whole_session(LogStore& store);

// "gantry/kept/<format>/"
std::string kept_prefix(std::string_view format);

// Checks a saved value against the type registered under its key: nothing when it fits or no
// type is registered, else the reader's error text.
using SavedValueCheck =
    std::function<std::optional<std::string>(std::string_view key, const json::Value& value)>;

// Turns an old session into one of the current format.
using MigrationStep = std::function<StoreResult<SessionData>(SessionData)>;
using MigrationSteps = std::map<std::string, MigrationStep, std::less<>>;

// Proves the migrated session: no log removed, it opens whole in an InMemoryStore, its meta.json
// reads, and every kept state value of the old session fits its type. The session as read back.
StoreResult<SessionData> migrate_session(const SessionData& old_session,
                                         const SessionData& migrated, const SavedValueCheck& check);

// Writes the old session under the prefix (each copy flushed with its folder) and reads it back.
StoreResult<void> keep_session_copy(LogStore& store, std::string_view prefix,
                                    const SessionData& old_session);

StoreResult<void> apply_migrated_session(LogStore& store, const SessionData& old_session,
                                         const SessionData& migrated);

// Runs after opening the store failed with a format error: nothing to do when the session is of
// the current format (or has no log); otherwise the checks and, when steps exist, the migration.
StoreResult<void> migrate_if_needed(LogStore& store, const MigrationSteps& steps,
                                    const SavedValueCheck& check);

}  // namespace gantry_memory
