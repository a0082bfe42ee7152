// Session folders: session ids, the folder a run works in, the marker files and the small path
// functions that the deletion of sessions, the text log, the launcher and the router share.
//
// Layout under the home folder:
//   sessions/<id>/            one folder per session
//     launcher.lock           held (flock, whole file) while a run has the session open
//     started, saved          markers: the session ran once; it holds saved work
//     deleting                marker: a deletion began; never resumed or listed again
//     switch                  left by a session switch
//     directory               the session's working folder, UTF-8, no line feed
//     agent.log               the text log of every run of the session
//   run/<name>/               one folder per launched run (the launcher's files)
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "ecs/ecs.h"
#include "gantry/memory/store.h"
#include "system/file_lock.h"

namespace gantry_harness::host::session {

inline constexpr std::string_view log_target = "gantry_harness::host::session";

// The folder this run's session lives in; inserted once, never changed.
struct SessionPaths {
  static constexpr std::string_view type_path = "gantry_harness::host::session::SessionPaths";
  std::filesystem::path folder;
};

// Where the run keeps its text log once the store is open: the session folder, or none once the
// run was refused.
struct Scratch {
  static constexpr std::string_view type_path = "gantry_harness::host::session::Scratch";
  std::optional<std::filesystem::path> folder;
};

using OpenedStore = std::shared_ptr<gantry_memory::LogStore>;
using OpenStore =
    std::function<gantry_memory::StoreResult<OpenedStore>(const std::filesystem::path& folder)>;
using KeySet = std::set<std::string, std::less<>>;

// The saved-value keys this run knows, shared by every copy of a `StoreOpener`. The set itself
// is immutable: `replace` swaps it whole, so a holder of the old set is not disturbed.
class KeySlot {
 public:
  std::shared_ptr<const KeySet> get() const;
  void replace(std::shared_ptr<const KeySet> keys);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const KeySet> keys_ = std::make_shared<const KeySet>();
};

// How a session folder's store is opened, with the keys this run knows. Copies share both parts.
struct StoreOpener {
  static constexpr std::string_view type_path = "gantry_harness::host::session::StoreOpener";
  std::shared_ptr<const OpenStore> opener;
  std::shared_ptr<KeySlot> keys = std::make_shared<KeySlot>();

  gantry_memory::StoreResult<OpenedStore> open(const std::filesystem::path& folder) const;
};

// ---- ids ----

// "`{}` is not a session id: it must be digits and dashes" unless `text` is one.
std::expected<std::string, std::string> parse_session_id(std::string_view text);
// "<secs>-<pid>", then "<secs>-<pid>-<n>" for the n-th further id made by this process.
std::string new_session_key();
// The folder's last component when it is UTF-8 and a session id.
std::optional<std::string> session_id_of_folder(const std::filesystem::path& folder);

// ---- folders and files ----

// A path as UTF-8 text: what is not valid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

std::filesystem::path session_dir(const std::filesystem::path& home, std::string_view id);
std::filesystem::path agent_log_path(const std::filesystem::path& folder);
std::filesystem::path ready_file_path(const std::filesystem::path& folder);
std::filesystem::path launcher_lock_path(const std::filesystem::path& folder);

// The folder for `GANTRY_SESSION` when it names a valid id, else for a new id; created with its
// missing parents, each 0700, unless the run is `describing` or `GANTRY_DESCRIBE` is set and not
// empty (a failure to create is ignored).
std::filesystem::path session_folder_for_run(const std::filesystem::path& home,
                                             bool describing = false);
// This run's session folder: `SessionPaths` when present, else chosen by `session_folder_for_run`
// under the world's home folder (describing while the world holds `describe::Describing`) and
// inserted. Never fails.
std::filesystem::path init_session_paths(ecs::World& world);

// Writes an empty file (created or cut to nothing).
std::expected<void, std::error_code> write_marker(const std::filesystem::path& file);
std::expected<void, std::error_code> mark_deleting(const std::filesystem::path& folder);
bool marked_deleting(const std::filesystem::path& folder);
// `saved` present and not being deleted.
bool saved_session(const std::filesystem::path& folder);
// Records the working folder in `directory` through `directory.part`.
std::expected<void, std::error_code> write_session_directory(const std::filesystem::path& folder,
                                                             const std::filesystem::path& work);
// Reads `directory` back, trailing line feeds dropped.
std::optional<std::string> read_session_directory(const std::filesystem::path& folder);

// True when a run holds the session: only a missing lock file or a lock actually taken (and at
// once released) means free. Never blocks, never leaves a file or a lock behind.
bool try_lock_launcher_file(const std::filesystem::path& folder);
// Takes the session's launcher lock without waiting, for as long as the returned lock lives.
// None when a run holds it or the lock cannot be taken (every doubt counts as held).
std::optional<corvella_system::FileLock> hold_launcher_file(const std::filesystem::path& folder);

// Refuses a folder of the older layout ("this session was made by another version of gantry;
// start a new session"); otherwise the local store of the folder. Creates nothing.
gantry_memory::StoreResult<OpenedStore> default_store_opener(const std::filesystem::path& folder);
StoreOpener default_store_opener_resource();

}  // namespace gantry_harness::host::session
