#include "gantry/harness/host/session/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "gantry/harness/describe.h"
#include "gantry/harness/services/services.h"
#include "system/file_read.h"
#include "system/private_files.h"

namespace gantry_harness::host::session {

namespace fs = std::filesystem;

std::shared_ptr<const KeySet> KeySlot::get() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

void KeySlot::replace(std::shared_ptr<const KeySet> keys) {
  std::lock_guard lock(mutex_);
  keys_ = keys ? std::move(keys) : std::make_shared<const KeySet>();
}

gantry_memory::StoreResult<OpenedStore> StoreOpener::open(const fs::path& folder) const {
  if (!opener || !*opener) return default_store_opener(folder);
  return (*opener)(folder);
}

std::expected<std::string, std::string> parse_session_id(std::string_view text) {
  bool valid = !text.empty() && text.front() >= '0' && text.front() <= '9';
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '-')) valid = false;
  }
  if (!valid)
    return std::unexpected(
        fmt::format("`{}` is not a session id: it must be digits and dashes", text));
  return std::string(text);
}

std::string new_session_key() {
  static std::atomic<std::uint64_t> made{0};
  std::uint64_t before = made.fetch_add(1);
  auto since = std::chrono::system_clock::now().time_since_epoch();
  long long secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  if (secs < 0) secs = 0;
  std::string key = fmt::format("{}-{}", secs, static_cast<long long>(::getpid()));
  if (before > 0) key += fmt::format("-{}", before);
  return key;
}

std::optional<std::string> session_id_of_folder(const fs::path& folder) {
  fs::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();  // "a/b/" names b
  auto id = parse_session_id(name.native());
  if (!id) return std::nullopt;
  return *id;
}

fs::path session_dir(const fs::path& home, std::string_view id) {
  return home / "sessions" / fs::path(std::string(id));
}
fs::path agent_log_path(const fs::path& folder) {
  return folder / "agent.log";
}
fs::path ready_file_path(const fs::path& folder) {
  return folder / "ready";
}
fs::path launcher_lock_path(const fs::path& folder) {
  return folder / "launcher.lock";
}

namespace {

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool has_entry(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

fs::path session_folder_for_run(const fs::path& home, bool describing) {
  std::optional<std::string> id;
  if (const char* value = std::getenv("GANTRY_SESSION"); value && *value) {
    if (auto parsed = parse_session_id(value)) id = std::move(*parsed);
  }
  if (!id) id = new_session_key();
  fs::path folder = session_dir(home, *id);
  if (!describing && !env_set("GANTRY_DESCRIBE")) {
    (void)corvella_system::make_private_folders(folder);
  }
  return folder;
}

std::expected<void, std::error_code> write_marker(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  corvella_system::private_file_mode);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  ::close(fd);
  return {};
}

std::expected<void, std::error_code> mark_deleting(const fs::path& folder) {
  return write_marker(folder / "deleting");
}

bool marked_deleting(const fs::path& folder) {
  return has_entry(folder / "deleting");
}

bool saved_session(const fs::path& folder) {
  return has_entry(folder / "saved") && !marked_deleting(folder);
}

std::string path_text(const fs::path& path) {
  const std::string& raw = path.native();
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    std::size_t length = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 0;
    bool ok = length > 0 && i + length <= raw.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      ok = (static_cast<unsigned char>(raw[i + k]) >> 6) == 2;
    }
    if (ok && length > 1) {
      std::uint32_t cp = c & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k)
        cp = (cp << 6) | (raw[i + k] & 0x3F);
      static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= least[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      text.append(raw, i, length);
      i += length;
    } else {
      text += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return text;
}

std::expected<void, std::error_code> write_session_directory(const fs::path& folder,
                                                             const fs::path& work) {
  std::error_code error = corvella_system::make_private_folders(folder);
  if (error) return std::unexpected(error);
  const std::string text = path_text(work);
  fs::path part = folder / "directory.part";
  if (std::error_code written = corvella_system::write_private_file(part, text)) {
    return std::unexpected(written);
  }
  fs::rename(part, folder / "directory", error);
  if (error) return std::unexpected(error);
  return {};
}

std::optional<std::string> read_session_directory(const fs::path& folder) {
  auto read = corvella_system::read_file(folder / "directory");
  if (!read) return std::nullopt;
  std::string text = std::move(*read);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

bool try_lock_launcher_file(const fs::path& folder) {
  int fd = ::open(launcher_lock_path(folder).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno != ENOENT;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);  // releases a lock taken just now
  return held;
}

std::optional<corvella_system::FileLock> hold_launcher_file(const fs::path& folder) {
  auto lock =
      corvella_system::lock_file(launcher_lock_path(folder), corvella_system::LockMode::exclusive,
                                 corvella_system::LockWait::try_once);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

gantry_memory::StoreResult<OpenedStore> default_store_opener(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    return std::unexpected(
        gantry_memory::StoreError::io(gantry_memory::IoKind::other, error.message()));
  }
  if (!error) {
    for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
      if (error) {
        return std::unexpected(
            gantry_memory::StoreError::io(gantry_memory::IoKind::other, error.message()));
      }
      const std::string name = entries->path().filename().native();
      if (name.size() < 6 || name.compare(name.size() - 6, 6, ".jsonl") != 0) continue;
      std::error_code kind_error;
      if (entries->symlink_status(kind_error).type() == fs::file_type::regular) {
        return std::unexpected(gantry_memory::StoreError::version());
      }
    }
  }
  return std::make_shared<gantry_memory::LocalStore>(folder);
}

StoreOpener default_store_opener_resource() {
  return StoreOpener{std::make_shared<const OpenStore>(&default_store_opener),
                     std::make_shared<KeySlot>()};
}

}  // namespace gantry_harness::host::session

namespace gantry_harness::host::session {

fs::path init_session_paths(ecs::World& world) {
  if (const SessionPaths* paths = world.get_resource<SessionPaths>()) return paths->folder;
  fs::path folder = session_folder_for_run(services::gantry_home_of_world(world),
                                           world.contains_resource<describe::Describing>());
  world.insert_resource(SessionPaths{folder});
  return folder;
}

}  // namespace gantry_harness::host::session
