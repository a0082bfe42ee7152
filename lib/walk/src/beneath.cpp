/*
 * Opens files and folders named by relative paths below a root descriptor, refusing `..` and links
 * on the way. A path is first split into checked names; then either openat2 resolves them in one
 * call, or a walk opens one folder after another, each from the descriptor of the one above. Which
 * route is taken depends on `openat2_state`, a process-wide answer that is asked of the kernel
 * once and then reused. Failures travel as errno values in the `std::expected`, and an opened
 * descriptor belongs to the `Descriptor` that holds it.
 */
#include "walk/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace walk {
namespace {

std::atomic<int> openat2_state{-1};  // -1 not asked yet, 0 missing or turned off, 1 present

long call_openat2(int at, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  // EAGAIN means the kernel could not rule out that a rename or mount elsewhere disturbed the
  // lookup, so the same call is repeated; other errors are left in errno for the caller.
  do {
    fd = ::syscall(SYS_openat2, at, path, &how, sizeof how);
  } while (fd < 0 && errno == EAGAIN);
  return fd;
}

// One name below a folder descriptor, never through a link.
std::expected<Descriptor, int> open_step(int at, const std::string& name, int flags, mode_t mode) {
  const int fd = ::openat(at, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  return Descriptor(fd);
}

// One folder below a folder descriptor: a link there is ELOOP, anything else but a folder
// ENOTDIR.
std::expected<Descriptor, int> folder_step(int at, const std::string& name) {
  // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so the fstat below has to tell
  // links and files from folders.
  auto next = open_step(at, name, O_PATH, 0);
  if (!next) return next;
  struct stat entry {};
  if (::fstat(next->get(), &entry) != 0) return std::unexpected(errno);
  if (S_ISLNK(entry.st_mode)) return std::unexpected(ELOOP);
  if (!S_ISDIR(entry.st_mode)) return std::unexpected(ENOTDIR);
  return next;
}

// The folder the names lead to, by the walk.
std::expected<Descriptor, int> walk_folders(int root, const std::vector<std::string_view>& names,
                                            std::size_t count, MakeFolders make) {
  // The walk starts on a duplicate because moving to the next folder closes the descriptor held
  // before; the caller's `root` stays open.
  Descriptor at(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!at) return std::unexpected(errno);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name(names[i]);
    auto next = folder_step(at.get(), name);
    if (!next && next.error() == ENOENT && make == MakeFolders::yes) {
      // EEXIST is accepted since another process may have made the name in between; the second
      // folder_step still refuses it if it is a link or a file.
      if (::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno);
      next = folder_step(at.get(), name);
    }
    if (!next) return std::unexpected(next.error());
    at = std::move(*next);
  }
  return at;
}

std::string joined(const std::vector<std::string_view>& names, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path.append(names[i]);
  }
  return path.empty() ? std::string(".") : path;
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// The names are views into `relative`, so its characters must outlive them. Empty names and `.`
// are dropped: "a//./b/" gives "a" and "b", and "" or "/" gives no names at all. `..` is refused
// even where it would stay below the root, as in "a/../b".
std::expected<std::vector<std::string_view>, int> beneath_names(std::string_view relative) {
  if (relative.size() > PATH_MAX) return std::unexpected(ENAMETOOLONG);
  std::vector<std::string_view> names;
  std::size_t at = 0;
  while (at <= relative.size()) {
    std::size_t end = relative.find('/', at);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view name = relative.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == ".") continue;
    if (name.size() > NAME_MAX) return std::unexpected(ENAMETOOLONG);
    if (name == "..") return std::unexpected(EXDEV);
    // A NUL would end the name early once it is passed as a C string, and a different name would
    // be opened.
    if (name.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
    names.push_back(name);
  }
  return names;
}

std::expected<Descriptor, int> open_root(const std::string& root) {
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return Descriptor(fd);
}

bool beneath_by_openat2() {
  int state = openat2_state.load();
  if (state < 0) {
    const long fd = call_openat2(AT_FDCWD, ".", O_PATH | O_CLOEXEC, 0);
    // ENOSYS and EPERM mean the call is missing or blocked. Another error, such as no free
    // descriptor, still shows that the kernel knows it, so the state becomes 1.
    state = fd >= 0 ? 1 : (errno == ENOSYS || errno == EPERM) ? 0 : 1;
    if (fd >= 0) ::close(static_cast<int>(fd));
    openat2_state.store(state);
  }
  return state == 1;
}

// True stores -1, not 1, so the next use asks the kernel again; false forces the walk.
void set_beneath_by_openat2(bool allowed) {
  openat2_state.store(allowed ? -1 : 0);
}

std::expected<Descriptor, int> open_beneath(int root, std::string_view relative, int flags,
                                            mode_t mode) {
  auto names = beneath_names(relative);
  if (!names) return std::unexpected(names.error());
  if (beneath_by_openat2()) {
    const long fd = call_openat2(root, joined(*names, names->size()).c_str(),
                                 flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(errno);
    return Descriptor(static_cast<int>(fd));
  }
  // No names means the root itself, which already exists, so the walk's route drops the flags that
  // create or truncate. This also keeps `size() - 1` below from wrapping.
  if (names->empty()) return open_step(root, ".", flags & ~(O_CREAT | O_EXCL | O_TRUNC), mode);
  auto folder = walk_folders(root, *names, names->size() - 1, MakeFolders::no);
  if (!folder) return std::unexpected(folder.error());
  return open_step(folder->get(), std::string(names->back()), flags, mode);
}

// Gives the folder that holds the last name, plus that name, which is neither opened nor checked
// for existence. "a/b/c" gives a descriptor of "a/b" and "c". A path without names has no last one
// and is EINVAL.
std::expected<BeneathPlace, int> parent_beneath(int root, std::string_view relative,
                                                MakeFolders make) {
  auto names = beneath_names(relative);
  if (!names) return std::unexpected(names.error());
  if (names->empty()) return std::unexpected(EINVAL);
  const std::size_t folders = names->size() - 1;
  std::expected<Descriptor, int> folder = std::unexpected(0);
  if (folders == 0) {
    // The root holds the name itself.
    const int copy = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::unexpected(errno);
    folder = Descriptor(copy);
  } else if (beneath_by_openat2()) {
    // No O_NOFOLLOW: a link at the last folder's name is then ELOOP like one before it.
    const long fd =
        call_openat2(root, joined(*names, folders).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
      folder = Descriptor(static_cast<int>(fd));
    } else if (errno == ENOENT && make == MakeFolders::yes) {
      // Missing folders are made one by one, each from the one above it.
      folder = walk_folders(root, *names, folders, make);
    } else {
      folder = std::unexpected(errno);
    }
  } else {
    folder = walk_folders(root, *names, folders, make);
  }
  if (!folder) return std::unexpected(folder.error());
  return BeneathPlace{std::move(*folder), std::string(names->back())};
}

}  // namespace walk
