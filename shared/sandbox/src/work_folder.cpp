#include "sandbox/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include "sandbox/memory.h"
#include "sandbox/sandbox.h"

namespace corvella::sandbox {
namespace {

namespace stdfs = std::filesystem;
using corvella_system::UniqueFd;

std::string work_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::string own_fd_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The folder `name` below `parent`, no link followed; one of this user's own that its owner may
// not read (the code may leave one so) given its owner's read, write and search first.
std::expected<UniqueFd, int> open_work_folder_entry(int parent, const std::string& name) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd folder(::openat(parent, name.c_str(), flags));
  if (folder) return folder;
  if (errno != EACCES) return std::unexpected(errno);
  UniqueFd place(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!place || ::fstat(place.get(), &info) != 0) return std::unexpected(errno);
  if (info.st_uid != ::geteuid()) return std::unexpected(EACCES);
  if (::chmod(own_fd_path(place.get()).c_str(), (info.st_mode & 07777) | S_IRWXU) != 0)
    return std::unexpected(errno);
  folder = UniqueFd(::openat(place.get(), ".", flags));
  if (!folder) return std::unexpected(errno);
  return folder;
}

// The names of an open folder; none when it can't be read.
std::expected<std::set<std::string>, int> work_folder_names(int folder) {
  const int again = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (again < 0) return std::unexpected(errno);
  DIR* listing = ::fdopendir(again);
  if (listing == nullptr) {
    const int error = errno;
    ::close(again);
    return std::unexpected(error);
  }
  std::set<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace(name);
  }
  ::closedir(listing);
  return names;
}

std::expected<void, int> copy_work_file(int from, int to) {
  std::vector<char> buffer(1 << 18);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) return {};
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = ::write(to, buffer.data() + put, static_cast<std::size_t>(got - put));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) return std::unexpected(errno);
      put += wrote;
    }
  }
}

// `name` in the folder `to` replaced by a copy of `from`: written under a name of its own in the
// same folder, then renamed over it.
std::expected<void, int> replace_file(int from, int to, const std::string& name, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    const std::string part =
        ".corvella-part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    UniqueFd out(
        ::openat(to, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) {
      if (errno == EEXIST && attempt < 64) continue;
      return std::unexpected(errno);
    }
    auto done = copy_work_file(from, out.get());
    if (done && ::fchmod(out.get(), mode) != 0) done = std::unexpected(errno);
    if (done && ::renameat(to, part.c_str(), to, name.c_str()) != 0) done = std::unexpected(errno);
    if (!done) (void)::unlinkat(to, part.c_str(), 0);
    return done;
  }
}

struct WorkMirror {
  const std::vector<stdfs::path>& kept;
  // Whether what the target holds beyond the source goes.
  bool prune = true;
  // Files left as they are in the target while the source holds a regular file there (the run's
  // output files, which its processes write outside); none: every file is copied.
  const std::vector<stdfs::path>* outputs = nullptr;
  // What may still be carried, each entry at least `folder_entry_bytes`; none: all of it.
  std::optional<std::uint64_t>* budget = nullptr;
  // The target's top, and where each file of several names met so far was carried (by its
  // source's device and inode), so that a file of several names is carried once and named again.
  stdfs::path top;
  std::map<std::pair<dev_t, ino_t>, stdfs::path>* carried = nullptr;
  // Where set, a source entry this process may not read (another user's) is left out and noted
  // there instead of failing the copy.
  std::vector<stdfs::path>* unread = nullptr;
  // Whether a file already in the target is replaced whole (renamed over) rather than written
  // over in place: so into a run's tmpfs, whose processes may be reading it.
  bool replace_whole = false;

  bool is_unread(const stdfs::path& path) const {
    return unread != nullptr && std::find(unread->begin(), unread->end(), path) != unread->end();
  }
  // Notes `path` as unread where that is allowed; whether it was.
  bool note_unread(const stdfs::path& path, int error) const {
    if (unread == nullptr || (error != EACCES && error != EPERM)) return false;
    unread->push_back(path);
    return true;
  }

  // Whether an entry of `bytes` may still be carried (it is taken from the budget).
  bool take(std::uint64_t bytes) const {
    if (budget == nullptr || !*budget) return true;
    const std::uint64_t cost =
        std::max<std::uint64_t>((bytes + 4095) / 4096 * 4096, folder_entry_bytes);
    if (**budget < cost) {
      **budget = 0;
      return false;
    }
    **budget -= cost;
    return true;
  }

  bool is_kept(const stdfs::path& path) const {
    return std::find(kept.begin(), kept.end(), path) != kept.end();
  }
  // Whether a kept path lies below `path` (its folder must stay).
  bool holds_kept(const stdfs::path& path) const {
    const std::string prefix = path.string() + "/";
    return std::any_of(kept.begin(), kept.end(),
                       [&](const stdfs::path& k) { return k.string().starts_with(prefix); });
  }

  std::expected<void, int> remove(int folder, const std::string& name) const {
    if (!remove_tree(own_fd_path(folder) + "/" + name))
      return std::unexpected(errno ? errno : EBUSY);
    return {};
  }

  // `to` made to hold what `from` holds, `at` their path below the work folder.
  std::expected<void, int> folder(int from, int to, const stdfs::path& at, int depth) const {
    if (depth > work_copy_depth) return {};
    auto source = work_folder_names(from);
    if (!source) return std::unexpected(source.error());
    auto target = work_folder_names(to);
    if (!target) return std::unexpected(target.error());
    for (const std::string& name : *target) {
      const stdfs::path path = at / name;
      if (!prune || source->contains(name) || is_kept(path) || holds_kept(path)) continue;
      if (auto gone = remove(to, name); !gone) return gone;
    }
    for (const std::string& name : *source) {
      const stdfs::path path = at / name;
      if (is_kept(path)) continue;
      if (auto copied = entry(from, to, name, path, target->contains(name), depth); !copied)
        return copied;
    }
    return {};
  }

  std::expected<void, int> entry(int from, int to, const std::string& name, const stdfs::path& at,
                                 bool there, int depth) const {
    struct stat info {};
    if (::fstatat(from, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? std::expected<void, int>{} : std::unexpected(errno);
    struct stat old {};
    if (there && ::fstatat(to, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) there = false;
    const bool same_kind = there && (old.st_mode & S_IFMT) == (info.st_mode & S_IFMT);
    if (there && (!same_kind || S_ISLNK(info.st_mode)) && !holds_kept(at)) {
      if (auto gone = remove(to, name); !gone) return gone;
      there = false;
    }
    const mode_t mode = info.st_mode & 0777;
    if (!there && !take(S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0))
      return {};
    if (outputs != nullptr && S_ISREG(info.st_mode) &&
        std::find(outputs->begin(), outputs->end(), at) != outputs->end())
      return {};
    if (S_ISDIR(info.st_mode)) {
      if (::faccessat(from, name.c_str(), R_OK | X_OK, AT_SYMLINK_NOFOLLOW) != 0 &&
          info.st_uid != ::geteuid() && note_unread(at, errno))
        return {};
      if (!there && ::mkdirat(to, name.c_str(), 0700) != 0) return std::unexpected(errno);
      auto inner = open_work_folder_entry(from, name);
      if (!inner) {
        if (note_unread(at, inner.error())) return {};
        return std::unexpected(inner.error());
      }
      auto outer = open_work_folder_entry(to, name);
      if (!outer) return std::unexpected(outer.error());
      if (auto done = folder(inner->get(), outer->get(), at, depth + 1); !done) return done;
      if (::fchmod(outer->get(), mode | S_IRWXU) != 0) return std::unexpected(errno);
      return {};
    }
    if (S_ISREG(info.st_mode) && info.st_nlink > 1 && carried != nullptr) {
      const auto first = carried->find({info.st_dev, info.st_ino});
      if (first != carried->end()) {
        if (there) {
          if (auto gone = remove(to, name); !gone) return gone;
        }
        if (::linkat(AT_FDCWD, (top / first->second).c_str(), to, name.c_str(), 0) != 0)
          return std::unexpected(errno);
        return {};
      }
      carried->emplace(std::pair{info.st_dev, info.st_ino}, at);
    }
    if (S_ISREG(info.st_mode)) {
      UniqueFd in(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!in) {
        if (note_unread(at, errno)) return {};
        return std::unexpected(errno);
      }
      // Into a run's folder a file already there is replaced whole, never written over in
      // place: a process of the run may be reading it (a waiting runner still reading its own
      // module when its job's files are carried in), and reads the old file or the new one,
      // never a cut one.
      if (there && replace_whole) return replace_file(in.get(), to, name, mode | S_IRUSR | S_IWUSR);
      UniqueFd out(
          ::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!out) return std::unexpected(errno);
      if (auto done = copy_work_file(in.get(), out.get()); !done) return done;
      if (::fchmod(out.get(), mode | S_IRUSR | S_IWUSR) != 0) return std::unexpected(errno);
      return {};
    }
    if (S_ISLNK(info.st_mode)) {
      std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
      const ssize_t length = ::readlinkat(from, name.c_str(), target.data(), target.size());
      if (length < 0) return std::unexpected(errno);
      target.resize(static_cast<std::size_t>(length));
      if (::symlinkat(target.c_str(), to, name.c_str()) != 0) return std::unexpected(errno);
      return {};
    }
    // A FIFO or a socket file holds nothing to carry.
    return {};
  }
};

std::expected<void, std::string> mirror_work_folder(
    const stdfs::path& from, const stdfs::path& to, const std::vector<stdfs::path>& kept,
    bool prune, const std::vector<stdfs::path>* outputs, std::optional<std::uint64_t> budget,
    std::vector<stdfs::path>* unread, bool replace_whole, std::string_view what) {
  std::map<std::pair<dev_t, ino_t>, stdfs::path> carried;
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!source) return std::unexpected(std::string(what) + work_error_text(errno));
  UniqueFd target(::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!target) return std::unexpected(std::string(what) + work_error_text(errno));
  if (auto done =
          WorkMirror{kept, prune, outputs, &budget, to, &carried, unread, replace_whole}.folder(
              source.get(), target.get(), {}, 0);
      !done)
    return std::unexpected(std::string(what) + work_error_text(done.error()));
  return {};
}

}  // namespace

stdfs::path WorkFolder::view_path() const {
  return own_fd_path(view_.get());
}

std::expected<void, std::string> WorkFolder::copy_in(bool prune) const {
  return mirror_work_folder(host_, view_path(), kept_, prune, nullptr, std::nullopt, &unread_, true,
                            "filling the run's work folder: ");
}

std::expected<void, std::string> WorkFolder::copy_out(std::optional<std::uint64_t> most) const {
  // What could not be read outside stays as it is there.
  std::vector<stdfs::path> kept = kept_;
  kept.insert(kept.end(), unread_.begin(), unread_.end());
  return mirror_work_folder(view_path(), host_, kept, true, &outputs_, most, nullptr, false,
                            "reading back the run's work folder: ");
}

std::uint64_t WorkFolder::free_bytes() const {
  struct statfs info {};
  if (::fstatfs(view_.get(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_bsize);
}

std::uint64_t WorkFolder::used_bytes() const {
  struct statfs info {};
  if (::fstatfs(view_.get(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_blocks - info.f_bfree) *
         static_cast<std::uint64_t>(info.f_bsize);
}

std::uint64_t bound_folders_growth(const std::vector<WorkFolder>& folders,
                                   std::uint64_t work_start) {
  std::uint64_t used = 0;
  for (const WorkFolder& folder : folders)
    used += folder.used_bytes();
  return used > work_start ? used - work_start : 0;
}

std::uint64_t held_beyond_folders(std::uint64_t group_held,
                                  const std::vector<WorkFolder>& folders) {
  std::uint64_t used = 0;
  for (const WorkFolder& folder : folders)
    used += folder.used_bytes();
  return group_held > used ? group_held - used : 0;
}

std::uint64_t work_folder_bytes(std::uint64_t bytes) {
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

std::expected<WorkFolder, std::string> reach_work_folder(pid_t group, int pidfd,
                                                         const stdfs::path& work_dir,
                                                         std::uint64_t bytes,
                                                         const std::vector<stdfs::path>& kept,
                                                         const std::vector<stdfs::path>& outputs,
                                                         std::chrono::milliseconds limit) {
  auto below = [&](const std::vector<stdfs::path>& paths) {
    std::vector<stdfs::path> found;
    for (const stdfs::path& path : paths) {
      const stdfs::path relative = path.lexically_relative(work_dir);
      if (!relative.empty() && *relative.begin() != "..") found.push_back(relative);
    }
    return found;
  };
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::vector<pid_t> processes = descendants(group);
    if (!processes.empty()) {
      const std::string path =
          "/proc/" + std::to_string(processes.front()) + "/root" + work_dir.string();
      UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
      struct statfs info {};
      // Only the sandbox's own tmpfs of the run's size: before bwrap has made it, the path is
      // the host's.
      if (fd && ::fstatfs(fd.get(), &info) == 0 && info.f_type == TMPFS_MAGIC &&
          info.f_frsize > 0 &&
          static_cast<std::uint64_t>(info.f_blocks) * static_cast<std::uint64_t>(info.f_frsize) ==
              work_folder_bytes(bytes))
        return WorkFolder(std::move(fd), work_dir, below(kept), below(outputs));
      if (!fd && (errno == EACCES || errno == EPERM))
        return std::unexpected("reaching the run's work folder: " + work_error_text(errno));
    }
    pollfd ended{pidfd, POLLIN, 0};
    if (::poll(&ended, 1, 0) != 0)
      return std::unexpected(std::string("reaching the run's work folder: the sandbox ended"));
    if (std::chrono::steady_clock::now() >= until)
      return std::unexpected(
          std::string("reaching the run's work folder: it was not made in time"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace corvella::sandbox
