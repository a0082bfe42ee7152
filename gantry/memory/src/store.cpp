/*
 * Keeps a session's logs and files, on the disk in LocalStore or in maps in InMemoryStore.
 * LocalStore's writes check the name, take the lock on the session folder and reach the system
 * through Disk, while its reads take no lock. A write to a log carries the length the caller
 * believes the log has. If that is no longer true, nothing is written and the answer is Changed,
 * so a writer with an outdated view cannot damage the log. PluginFiles passes calls on under a
 * name prefix, and the functions at the end find how much of a log is whole and read the session's
 * metadata.
 */
#include "gantry/memory/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "json/debug_quote.h"
#include "json/json.h"
#include "system/private_files.h"

namespace gantry_memory {

namespace fs = std::filesystem;

// ---- errors ----

StoreError StoreError::io(IoKind kind, std::string text) {
  StoreError e;
  e.variant = Variant::io;
  e.kind = kind;
  e.detail = std::move(text);
  return e;
}
StoreError StoreError::version() {
  StoreError e;
  e.variant = Variant::version;
  return e;
}
// Like the other makers, it sets the variant and the fields that go with it and leaves the rest at
// their defaults.
StoreError StoreError::format(std::string log, std::string found) {
  StoreError e;
  e.variant = Variant::format;
  e.log = std::move(log);
  e.found_format = std::move(found);
  return e;
}
StoreError StoreError::unreadable(std::string log, std::uint64_t line, std::string error) {
  StoreError e;
  e.variant = Variant::unreadable;
  e.log = std::move(log);
  e.line = line;
  e.detail = std::move(error);
  return e;
}
StoreError StoreError::changed(std::string log) {
  StoreError e;
  e.variant = Variant::changed;
  e.log = std::move(log);
  return e;
}

// A format error starts with the same sentence as a version error and adds the log and both
// formats, with "(none)" for a header that named no format.
std::string StoreError::text() const {
  static constexpr std::string_view kVersion =
      "this session was made by another version of gantry; start a new session";
  switch (variant) {
    case Variant::io:
      return detail;
    case Variant::version:
      return std::string(kVersion);
    case Variant::format:
      return fmt::format("{} (the log `{}` is in format {}, not {})", kVersion, log,
                         found_format.empty() ? std::string("(none)") : found_format,
                         kSessionFormat);
    case Variant::unreadable:
      return fmt::format("the log `{}` cannot be read at line {}: {}", log, line, detail);
    case Variant::changed:
      return fmt::format("the log `{}` changed since it was read", log);
  }
  // Reached only if variant holds a value outside the cases above.
  return detail;
}

namespace {

// A missing file gets a kind of its own because callers treat it as a normal case: remove_file
// takes it as done, and read_session_meta as no metadata yet.
StoreError from_errno(int error) {
  IoKind kind = error == ENOENT ? IoKind::not_found : IoKind::other;
  return StoreError::io(kind, std::system_category().message(error));
}

StoreError from_code(const std::error_code& code) {
  IoKind kind = code == std::errc::no_such_file_or_directory ? IoKind::not_found : IoKind::other;
  return StoreError::io(kind, code.message());
}

// The size is tested first, since the subtraction would wrap for a text shorter than the ending.
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// One write call may take only part of the bytes, so the loop goes on with the rest. A signal that
// comes before any byte was taken means a retry. On an error, the part already written stays in
// the file.
StoreResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Owns one open file and closes it once. It cannot be copied, as two owners would close the same
// number twice. The destructor drops the result of the close, so functions that write end with
// close() to report it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports a failing close (a write the kernel could not finish).
  StoreResult<void> close() {
    int fd = fd_;
    // Cleared before the close, so that the destructor does not close the number again. By then it
    // could belong to another file.
    fd_ = -1;
    // An interrupted close counts as done: on Linux the descriptor is released even then, and a
    // second try could hit a file opened elsewhere in the meantime.
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(from_errno(errno));
    return {};
  }

 private:
  int fd_;
};

// O_CLOEXEC keeps the file from being inherited by programs this process starts. The mode matters
// only together with O_CREAT. On failure the result is negative and errno tells why.
int open_retrying(const char* path, int flags, mode_t mode = corvella_system::private_file_mode) {
  int fd = -1;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

StoreError invalid(std::string text) {
  return StoreError::io(IoKind::invalid_input, std::move(text));
}

}  // namespace

// ---- names ----

std::string quoted_name(std::string_view name) {
  return json::debug_quoted(name);
}

// Splits the name at slashes and refuses an empty part, "." and "..", so that the name stays below
// the folder it is joined to. "a/b.txt" passes. "/a" fails on its empty first part, "a/" on its
// empty last one, and "a/../b" on the middle. A backslash is refused anywhere.
StoreResult<void> check_session_name(std::string_view name) {
  bool bad = name.empty() || name.find('\\') != std::string_view::npos;
  std::size_t start = 0;
  while (!bad) {
    std::size_t slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") bad = true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (bad)
    return std::unexpected(invalid(fmt::format("{} is no name in a session", quoted_name(name))));
  return {};
}

// A log is one file directly in the logs folder, and list_logs does not look into folders below
// it, so a slash is refused.
StoreResult<void> check_log_name(std::string_view name) {
  if (auto ok = check_session_name(name); !ok) return ok;
  if (name.find('/') != std::string_view::npos)
    return std::unexpected(invalid(fmt::format("{} is no log name", quoted_name(name))));
  return {};
}

// The suffix is reserved for the temporary file that write_through_temp puts beside its target.
// list_files leaves out names that end with it, so a file stored under such a name would never be
// listed.
StoreResult<void> check_file_name(std::string_view name) {
  if (auto ok = check_session_name(name); !ok) return ok;
  if (ends_with(name, kPartSuffix))
    return std::unexpected(
        invalid(fmt::format("{} ends as a file being written does", quoted_name(name))));
  return {};
}

// ---- the disk ----

StoreResult<void> Disk::create_folders(const fs::path& folder) {
  const std::error_code code = corvella_system::make_private_folders(folder);
  if (code) return std::unexpected(from_code(code));
  return {};
}

// Whatever the file held is dropped. With `flush`, the bytes are on the disk before this returns,
// so a rename that follows cannot bring an empty or partial file into place after a power loss.
StoreResult<void> Disk::write_new(const fs::path& path, std::string_view bytes, bool flush) {
  Descriptor fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC));
  if (fd.get() < 0) return std::unexpected(from_errno(errno));
  if (auto ok = write_all(fd.get(), bytes); !ok) return ok;
  if (flush && ::fsync(fd.get()) != 0) return std::unexpected(from_errno(errno));
  return fd.close();
}

// Makes the file if there is none, and O_APPEND puts each write at its end. There is no fsync, so
// success means that the system took the bytes, not that they would survive a power loss.
StoreResult<void> Disk::append(const fs::path& path, std::string_view bytes) {
  Descriptor fd(open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_APPEND));
  if (fd.get() < 0) return std::unexpected(from_errno(errno));
  if (auto ok = write_all(fd.get(), bytes); !ok) return ok;
  return fd.close();
}

// The file must exist. ftruncate can also lengthen a file, filling it with zero bytes, so the
// caller has to check the length.
StoreResult<void> Disk::truncate(const fs::path& path, std::uint64_t length) {
  Descriptor fd(open_retrying(path.c_str(), O_WRONLY));
  if (fd.get() < 0) return std::unexpected(from_errno(errno));
  if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0)
    return std::unexpected(from_errno(errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(from_errno(errno));
  return fd.close();
}

// Replaces an existing file in one step. Both paths must lie on the same file system, and a folder
// can only replace an empty one, which is why clear removes the old trash first.
StoreResult<void> Disk::rename(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(from_errno(errno));
  return {};
}

// Puts the folder's entries on the disk. Without it, a renamed file could be back under its old
// name after a power loss, even though its bytes were flushed.
StoreResult<void> Disk::flush_folder(const fs::path& folder) {
  Descriptor fd(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (fd.get() < 0) return std::unexpected(from_errno(errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(from_errno(errno));
  return {};
}

// Writes into an existing file at a fixed place. The file is opened without O_APPEND because Linux
// would then add the bytes at the end, whatever the offset.
StoreResult<void> Disk::write_at(const fs::path& path, std::uint64_t at, std::string_view bytes) {
  Descriptor fd(open_retrying(path.c_str(), O_WRONLY));
  if (fd.get() < 0) return std::unexpected(from_errno(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 is turned into an I/O error, so the loop cannot run forever without progress.
    if (n <= 0) return std::unexpected(from_errno(n < 0 ? errno : EIO));
    // If 4 of 10 bytes for offset 100 were taken, the next turn writes the other 6 at 104.
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return std::unexpected(from_errno(errno));
  return fd.close();
}

// A missing file is an empty result and not an error. append_log and replace_log take it as length
// 0, overwrite_log and truncate_log as a change.
StoreResult<std::optional<std::uint64_t>> Disk::length(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<std::uint64_t>();
    return std::unexpected(from_errno(errno));
  }
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(info.st_size));
}

StoreResult<std::string> Disk::read(const fs::path& path) {
  Descriptor fd(open_retrying(path.c_str(), O_RDONLY));
  if (fd.get() < 0) return std::unexpected(from_errno(errno));
  std::string out;
  struct stat info {};
  // The size is only a hint that saves reallocations. The loop below reads until the end, so a
  // file that grows or reports no size is still read in full.
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
    out.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(from_errno(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

StoreResult<void> Disk::remove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(from_errno(errno));
  return {};
}

// A path that does not exist counts as removed, which clear relies on, as there is usually no
// trash to delete.
StoreResult<void> Disk::remove_all(const fs::path& path) {
  std::error_code code;
  fs::remove_all(path, code);
  if (code && code != std::errc::no_such_file_or_directory) return std::unexpected(from_code(code));
  return {};
}

// ---- the folder lock ----

StoreResult<corvella_system::FileLock> lock_session_folder(const fs::path& session) {
  // The folder comes first because the lock file lies inside it. Callers keep the returned lock in
  // a local variable until they return, so their checks and the write that follows happen under
  // one lock.
  const std::error_code code = corvella_system::make_private_folders(session);
  if (code) return std::unexpected(from_code(code));
  auto lock = corvella_system::lock_file(session / kLockFileName);
  if (!lock) return std::unexpected(from_code(lock.error()));
  return std::move(*lock);
}

// Logs belong in the "logs" folder. A .jsonl file directly in the session folder is therefore
// taken as the layout of another version. A session folder that does not exist yet passes.
StoreResult<void> check_session_layout(const fs::path& session) {
  std::error_code code;
  for (fs::directory_iterator it(session, code), end; !code && it != end; it.increment(code)) {
    std::string name = it->path().filename().string();
    if (name.size() > 6 && ends_with(name, ".jsonl") && !it->is_directory(code))
      return std::unexpected(StoreError::version());
  }
  if (code && code != std::errc::no_such_file_or_directory) return std::unexpected(from_code(code));
  return {};
}

// ---- LocalStore ----

LocalStore::LocalStore(fs::path session, std::shared_ptr<Disk> disk)
    : session_(std::move(session)), files_(session_ / "files"), disk_(std::move(disk)) {
  // The other methods use disk_ without a test, so a null one is replaced here.
  if (!disk_) disk_ = std::make_shared<Disk>();
}

// The name must have passed check_log_name, since it is joined to the path as it stands. list_logs
// strips the same ending.
fs::path LocalStore::log_path(std::string_view name) const {
  return session_ / "logs" / (std::string(name) + ".jsonl");
}

// Writes the bytes beside the target, in the same folder and so normally on the same file system,
// as the rename needs. The temporary name depends only on the target, so two writers of one file
// would share it: callers must hold the session lock. The returned path then goes to rename_temp.
StoreResult<fs::path> LocalStore::write_through_temp(const fs::path& path, std::string_view bytes,
                                                     bool flush) {
  if (auto ok = disk_->create_folders(path.parent_path()); !ok) return std::unexpected(ok.error());
  fs::path temp = path;
  temp += std::string(kPartSuffix);
  if (auto ok = disk_->write_new(temp, bytes, flush); !ok) {
    // What a failed write left (a part of the bytes on a full disk) goes; the error is the write's.
    (void)disk_->remove(temp);
    return std::unexpected(ok.error());
  }
  return temp;
}

// If the rename fails, the target keeps its old content and the temporary file is removed. The
// error returned is that of the rename.
StoreResult<void> LocalStore::rename_temp(const fs::path& temp, const fs::path& path) {
  auto renamed = disk_->rename(temp, path);
  if (!renamed) (void)disk_->remove(temp);
  return renamed;
}

// The bytes go to a temporary file that is then renamed over the target. read_file takes no lock,
// and this way it finds either the old content or the new, never a mixture.
StoreResult<void> LocalStore::write_file(std::string_view name, std::string_view bytes,
                                         Durability durability) {
  auto lock = lock_session_folder(session_);
  if (!lock) return std::unexpected(lock.error());
  if (auto ok = check_file_name(name); !ok) return ok;
  fs::path path = files_ / fs::path(std::string(name));
  bool flush = durability == Durability::flushed;
  auto temp = write_through_temp(path, bytes, flush);
  if (!temp) return std::unexpected(temp.error());
  if (auto ok = rename_temp(*temp, path); !ok) return ok;
  // A guard copy must be on the disk, name included, before the step it guards.
  if (flush) return disk_->flush_folder(path.parent_path());
  return {};
}

// Adds to the file in place, without a temporary copy, so a failure can leave part of the bytes at
// its end.
StoreResult<void> LocalStore::append_file(std::string_view name, std::string_view bytes) {
  auto lock = lock_session_folder(session_);
  if (!lock) return std::unexpected(lock.error());
  if (auto ok = check_file_name(name); !ok) return ok;
  fs::path path = files_ / fs::path(std::string(name));
  if (auto ok = disk_->create_folders(path.parent_path()); !ok) return ok;
  return disk_->append(path, bytes);
}

StoreResult<std::string> LocalStore::read_file(std::string_view name) {
  if (auto ok = check_file_name(name); !ok) return std::unexpected(ok.error());
  return disk_->read(files_ / fs::path(std::string(name)));
}

StoreResult<void> LocalStore::remove_file(std::string_view name) {
  auto lock = lock_session_folder(session_);
  if (!lock) return std::unexpected(lock.error());
  if (auto ok = check_file_name(name); !ok) return ok;
  auto removed = disk_->remove(files_ / fs::path(std::string(name)));
  // Removing a file that does not exist is a success, as in InMemoryStore.
  if (!removed && removed.error().kind == IoKind::not_found) return {};
  return removed;
}

// Walks the tree with a stack instead of recursion. Each entry pairs a folder with the prefix its
// names get: for a/b.txt, the folder "a" is pushed with "a/", which then gives "a/b.txt". The
// names come in no fixed order.
StoreResult<std::vector<std::string>> LocalStore::list_files() {
  std::vector<std::string> names;
  std::vector<std::pair<fs::path, std::string>> stack{{files_, ""}};
  while (!stack.empty()) {
    auto [folder, prefix] = std::move(stack.back());
    stack.pop_back();
    std::error_code code;
    fs::directory_iterator it(folder, code);
    if (code) {
      // Either nothing was stored yet or the folder went away during the walk. In both cases there
      // is nothing to list in it.
      if (code == std::errc::no_such_file_or_directory) continue;
      return std::unexpected(from_code(code));
    }
    for (fs::directory_iterator end; it != end; it.increment(code)) {
      if (code) break;
      std::string name;
      try {
        // The conversion to a string can throw. Such an entry is skipped and the listing goes on.
        name = it->path().filename().string();
      } catch (...) {
        continue;
      }
      if (ends_with(name, kPartSuffix)) continue;
      std::string full = prefix + name;
      std::error_code kind_code;
      // A link is listed by its name and not followed, so links that point back up cannot make the
      // walk endless. An entry whose kind cannot be found out is listed as a file too.
      bool link = it->is_symlink(kind_code);
      bool folder_entry = !kind_code && !link && it->is_directory(kind_code) && !kind_code;
      if (folder_entry) {
        stack.emplace_back(it->path(), full + "/");
      } else {
        names.push_back(std::move(full));
      }
    }
    // A failed increment turns the iterator into the end, so the loop stops as if it were done.
    // Only this test tells the two apart.
    if (code) return std::unexpected(from_code(code));
  }
  return names;
}

// Sorted because a directory yields its entries in no fixed order. A missing folder means that
// there are no logs yet.
StoreResult<std::vector<std::string>> LocalStore::list_logs() {
  std::vector<std::string> names;
  std::error_code code;
  fs::directory_iterator it(session_ / "logs", code);
  if (code) {
    if (code == std::errc::no_such_file_or_directory) return names;
    return std::unexpected(from_code(code));
  }
  for (fs::directory_iterator end; it != end; it.increment(code)) {
    if (code) return std::unexpected(from_code(code));
    std::string name = it->path().filename().string();
    // "main.jsonl" has 10 characters and gives "main". A file named just ".jsonl" is left out,
    // since its log name would be empty.
    if (name.size() > 6 && ends_with(name, ".jsonl"))
      names.push_back(name.substr(0, name.size() - 6));
  }
  if (code) return std::unexpected(from_code(code));
  std::sort(names.begin(), names.end());
  return names;
}

StoreResult<std::string> LocalStore::read_log(std::string_view name) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  return disk_->read(log_path(name));
}

// There are three outcomes: an error, Changed if the log does not have the expected length, and an
// empty optional once the bytes are added. The length is read under the lock that also covers the
// append, so no other holder of the lock can write in between.
LogWrite LocalStore::append_log(std::string_view name, std::uint64_t expected,
                                std::string_view bytes) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  fs::path path = log_path(name);
  auto lock = lock_session_folder(session_);
  if (!lock) return std::unexpected(lock.error());
  auto length = disk_->length(path);
  if (!length) return std::unexpected(length.error());
  // A missing log has length 0, so the first append to a new log expects 0.
  if (length->value_or(0) != expected) return std::optional<Changed>(Changed{});
  if (auto ok = disk_->create_folders(path.parent_path()); !ok) return std::unexpected(ok.error());
  if (auto ok = disk_->append(path, bytes); !ok) return std::unexpected(ok.error());
  return std::optional<Changed>();
}

LogWrite LocalStore::replace_log(std::string_view name, std::uint64_t expected,
                                 std::string_view bytes) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  fs::path path = log_path(name);
  auto lock = lock_session_folder(session_);
  if (!lock) return std::unexpected(lock.error());
  auto length = disk_->length(path);
  if (!length) return std::unexpected(length.error());
  if (length->value_or(0) != expected) return std::optional<Changed>(Changed{});
  // Always flushed, because the rename puts the new file in place of the only copy of the log.
  // Once that is done the log is replaced, so the result of flushing the folder no longer changes
  // the answer.
  auto temp = write_through_temp(path, bytes, true);
  if (!temp) return std::unexpected(temp.error());
  if (auto ok = rename_temp(*temp, path); !ok) return std::unexpected(ok.error());
  (void)disk_->flush_folder(path.parent_path());
  return std::optional<Changed>();
}

// Changes bytes inside the log and never its length. A missing log is reported as Changed, even if
// 0 was expected.
LogWrite LocalStore::overwrite_log(std::string_view name, std::uint64_t expected, std::uint64_t at,
                                   std::string_view bytes) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  fs::path path = log_path(name);
  auto lock = lock_session_folder(session_);
  if (!lock) return std::unexpected(lock.error());
  auto now = disk_->length(path);
  if (!now) return std::unexpected(now.error());
  // `at` is checked first so that the subtraction cannot wrap, while a sum of `at` and the size
  // could overflow. With 100 expected and `at` at 90, 10 bytes fit and 11 are refused.
  if (!*now || **now != expected || at > expected || bytes.size() > expected - at)
    return std::optional<Changed>(Changed{});
  if (auto ok = disk_->write_at(path, at, bytes); !ok) return std::unexpected(ok.error());
  return std::optional<Changed>();
}

LogWrite LocalStore::truncate_log(std::string_view name, std::uint64_t expected,
                                  std::uint64_t length) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  fs::path path = log_path(name);
  auto lock = lock_session_folder(session_);
  if (!lock) return std::unexpected(lock.error());
  auto now = disk_->length(path);
  if (!now) return std::unexpected(now.error());
  // A length above the expected one is refused, since Disk::truncate would fill the log up with
  // zero bytes.
  if (!*now || **now != expected || length > expected) return std::optional<Changed>(Changed{});
  if (auto ok = disk_->truncate(path, length); !ok) return std::unexpected(ok.error());
  return std::optional<Changed>();
}

// Each folder is renamed aside before it is deleted, so it disappears in one step. If the deletion
// is cut short, only a trash folder is left, not a half-empty area. Logs and files go one after
// the other, so a failure on "files" comes after the logs are gone.
StoreResult<void> LocalStore::clear() {
  auto lock = lock_session_folder(session_);
  if (!lock) return std::unexpected(lock.error());
  for (std::string_view area : {"logs", "files"}) {
    fs::path folder = session_ / std::string(area);
    fs::path trash = session_ / (std::string(area) + ".gantry-trash");
    std::error_code code;
    if (fs::exists(folder, code)) {
      // Trash left by an earlier call would make the rename fail.
      if (auto ok = disk_->remove_all(trash); !ok) return ok;
      if (auto ok = disk_->rename(folder, trash); !ok) return ok;
    } else if (code) {
      return std::unexpected(from_code(code));
    }
    // Runs even if the folder did not exist, so leftover trash goes too.
    if (auto ok = disk_->remove_all(trash); !ok) return ok;
  }
  return {};
}

// ---- InMemoryStore ----

namespace {

// The same error a missing file on the disk gives, so callers that test the kind need not know
// which store they use.
StoreError not_found() {
  return from_errno(ENOENT);
}

}  // namespace

// The durability is ignored, as nothing here outlives the process. The mutex does the work that
// the folder lock does in LocalStore.
StoreResult<void> InMemoryStore::write_file(std::string_view name, std::string_view bytes,
                                            Durability) {
  if (auto ok = check_session_name(name); !ok) return ok;
  std::lock_guard lock(mutex_);
  files_.insert_or_assign(std::string(name), std::string(bytes));
  return {};
}

StoreResult<void> InMemoryStore::append_file(std::string_view name, std::string_view bytes) {
  if (auto ok = check_session_name(name); !ok) return ok;
  std::lock_guard lock(mutex_);
  // A missing file starts out empty, as Disk::append creates it.
  files_[std::string(name)].append(bytes);
  return {};
}

StoreResult<std::string> InMemoryStore::read_file(std::string_view name) {
  if (auto ok = check_session_name(name); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  auto it = files_.find(name);
  if (it == files_.end()) return std::unexpected(not_found());
  // The copy is made while the lock is held, so later writes do not affect it.
  return it->second;
}

StoreResult<void> InMemoryStore::remove_file(std::string_view name) {
  if (auto ok = check_session_name(name); !ok) return ok;
  std::lock_guard lock(mutex_);
  if (auto it = files_.find(name); it != files_.end()) files_.erase(it);
  return {};
}

StoreResult<std::vector<std::string>> InMemoryStore::list_files() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files_)
    names.push_back(name);
  return names;
}

StoreResult<std::vector<std::string>> InMemoryStore::list_logs() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : logs_)
    names.push_back(name);
  return names;
}

StoreResult<std::string> InMemoryStore::read_log(std::string_view name) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  auto it = logs_.find(name);
  if (it == logs_.end()) return std::unexpected(not_found());
  return it->second;
}

// Gives the same outcomes as LocalStore::append_log, with a missing log counted as length 0. The
// entry is made only after the length was checked, so a refused append leaves no empty log behind.
LogWrite InMemoryStore::append_log(std::string_view name, std::uint64_t expected,
                                   std::string_view bytes) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  auto it = logs_.find(name);
  std::uint64_t length = it == logs_.end() ? 0 : it->second.size();
  if (length != expected) return std::optional<Changed>(Changed{});
  logs_[std::string(name)].append(bytes);
  return std::optional<Changed>();
}

LogWrite InMemoryStore::replace_log(std::string_view name, std::uint64_t expected,
                                    std::string_view bytes) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  auto it = logs_.find(name);
  std::uint64_t length = it == logs_.end() ? 0 : it->second.size();
  if (length != expected) return std::optional<Changed>(Changed{});
  logs_.insert_or_assign(std::string(name), std::string(bytes));
  return std::optional<Changed>();
}

LogWrite InMemoryStore::overwrite_log(std::string_view name, std::uint64_t expected,
                                      std::uint64_t at, std::string_view bytes) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  auto it = logs_.find(name);
  // The same order of tests as in LocalStore::overwrite_log: a missing log is Changed, and `at` is
  // checked before it is subtracted.
  if (it == logs_.end() || it->second.size() != expected || at > expected ||
      bytes.size() > expected - at)
    return std::optional<Changed>(Changed{});
  // As many bytes are taken out as are put in, so the length stays the same.
  it->second.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
  return std::optional<Changed>();
}

LogWrite InMemoryStore::truncate_log(std::string_view name, std::uint64_t expected,
                                     std::uint64_t length) {
  if (auto ok = check_log_name(name); !ok) return std::unexpected(ok.error());
  std::lock_guard lock(mutex_);
  auto it = logs_.find(name);
  // resize would pad the string with zero bytes if the length were larger, hence the last test.
  if (it == logs_.end() || it->second.size() != expected || length > expected)
    return std::optional<Changed>(Changed{});
  it->second.resize(static_cast<std::size_t>(length));
  return std::optional<Changed>();
}

// Both maps are emptied under one lock, so other callers never see the logs gone and the files
// still there.
StoreResult<void> InMemoryStore::clear() {
  std::lock_guard lock(mutex_);
  logs_.clear();
  files_.clear();
  return {};
}

// ---- PluginFiles ----

namespace {
// The store behind checks the name with the prefix on it. Both stores here refuse "plugins/../x"
// for its ".." part, and an empty name because "plugins/" ends in an empty part.
std::string plugin_name(std::string_view name) {
  return "plugins/" + std::string(name);
}
}  // namespace

StoreResult<void> PluginFiles::write_file(std::string_view name, std::string_view bytes,
                                          Durability durability) {
  return inner_->write_file(plugin_name(name), bytes, durability);
}
StoreResult<void> PluginFiles::append_file(std::string_view name, std::string_view bytes) {
  return inner_->append_file(plugin_name(name), bytes);
}
StoreResult<std::string> PluginFiles::read_file(std::string_view name) {
  return inner_->read_file(plugin_name(name));
}
StoreResult<void> PluginFiles::remove_file(std::string_view name) {
  return inner_->remove_file(plugin_name(name));
}
StoreResult<std::vector<std::string>> PluginFiles::list_files() {
  auto names = inner_->list_files();
  if (!names) return names;
  std::vector<std::string> out;
  // Lists only what lies under the prefix, whose 8 characters are cut off: "plugins/a/b.txt"
  // becomes "a/b.txt", and "notes.txt" is left out.
  for (auto& name : *names)
    if (name.starts_with("plugins/")) out.push_back(name.substr(8));
  return out;
}

// ---- reading a log ----

LogIndex index_log_lines(std::string_view bytes) {
  // line_ends holds the offset just past each newline, and `complete` the length up to which the
  // log can be used. Take a first line of 3 bytes and a second of 4 that is cut-off JSON, newlines
  // included: the ends are 3 and 7, and `complete` is 3. Bytes after the last newline are in
  // neither.
  LogIndex index;
  for (std::size_t pos = 0;;) {
    std::size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) break;
    index.line_ends.push_back(nl + 1);
    pos = nl + 1;
  }
  if (index.line_ends.empty()) return index;
  // Only the last line is parsed, since an append that was cut short does its damage at the end. A
  // bad line further up is found when the log is replayed.
  std::uint64_t last_end = index.line_ends.back();
  std::uint64_t last_start =
      index.line_ends.size() > 1 ? index.line_ends[index.line_ends.size() - 2] : 0;
  std::string_view last = bytes.substr(last_start, last_end - last_start);
  json::Reader reader(last);
  bool whole = reader.skip_value().has_value() && reader.finish().has_value();
  index.complete = whole ? last_end : last_start;
  return index;
}

// A missing meta.json gives an empty optional. Any other failed read, and content that does not
// parse, is an error.
StoreResult<std::optional<SessionMeta>> read_session_meta(FileArea& files) {
  auto bytes = files.read_file("meta.json");
  if (!bytes) {
    if (bytes.error().kind == IoKind::not_found) return std::optional<SessionMeta>();
    return std::unexpected(bytes.error());
  }
  // The position of a name here is its case number in the switch below, so the two must change
  // together: "labels" is 2 and "data" is 5.
  static constexpr std::string_view kFields[] = {"title",   "model",    "labels",
                                                 "updated", "messages", "data"};
  static constexpr json::RecordShape kShape{"SessionMeta", kFields, 0, false};
  SessionMeta meta;
  json::Reader reader(*bytes);
  auto read = json::read_record(reader, kShape, [&](std::size_t field) -> json::Result<void> {
    // A null is accepted for every field and leaves its default.
    if (reader.at_null()) return reader.read_null();
    switch (field) {
      case 0: {
        auto v = reader.read_string();
        if (!v) return std::unexpected(v.error());
        meta.title = std::move(*v);
        return {};
      }
      case 1: {
        auto v = reader.read_string();
        if (!v) return std::unexpected(v.error());
        meta.model = std::move(*v);
        return {};
      }
      case 3:
      case 4: {
        auto v = reader.read_u64();
        if (!v) return std::unexpected(v.error());
        (field == 3 ? meta.updated : meta.messages) = *v;
        return {};
      }
      // The remaining fields, labels and data, must be JSON objects and are kept as raw text
      // without being read further. They are copied into strings of their own, because the bytes
      // they come from are freed when the function returns.
      default: {
        auto token = reader.peek();
        if (!token) return std::unexpected(token.error());
        if (*token != json::Token::object) return std::unexpected(reader.invalid_type("a map"));
        auto raw = reader.raw_value();
        if (!raw) return std::unexpected(raw.error());
        (field == 2 ? meta.labels : meta.data) = std::string(*raw);
        return {};
      }
    }
  });
  // Checks that nothing follows the record, but only if the record was read, so that the first
  // error is the one reported.
  if (read) read = reader.finish();
  if (!read) return std::unexpected(StoreError::io(IoKind::invalid_input, read.error().text()));
  return std::optional<SessionMeta>(std::move(meta));
}

}  // namespace gantry_memory
