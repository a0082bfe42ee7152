#include "sandbox/memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "system/file_read.h"
#include "system/sandbox.h"

namespace corvella::sandbox {
namespace {

std::string proc_path(pid_t pid, std::string_view rest) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(rest);
}

// The text of a /proc file, empty when it cannot be read (the process has gone). Read close-on-
// exec, as every descriptor here: the sandbox of another run may be starting at that moment.
std::istringstream proc_text(pid_t pid, std::string_view rest) {
  auto text = corvella_system::read_file(proc_path(pid, rest));
  return std::istringstream(text ? std::move(*text) : std::string());
}

// The threads of the process (the ids of /proc/PID/task), the process's own among them.
std::vector<pid_t> tasks_of(pid_t pid) {
  std::vector<pid_t> found;
  DIR* tasks = ::opendir(proc_path(pid, "task").c_str());
  if (tasks == nullptr) return found;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    found.push_back(static_cast<pid_t>(std::strtol(task->d_name, nullptr, 10)));
  }
  ::closedir(tasks);
  return found;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> found;
  for (const pid_t task : tasks_of(pid)) {
    std::istringstream list = proc_text(pid, "task/" + std::to_string(task) + "/children");
    for (pid_t child; list >> child;)
      found.push_back(child);
  }
  return found;
}

// The folders of /proc ("/proc/PID/" or "/proc/PID/task/TID/") whose `fd` and `fdinfo` show the
// descriptor tables the process's threads hold, each table once: the process's own, and that of
// each thread holding one of its own (made by a clone without CLONE_FILES, which the sandbox
// refuses; a leader that has ended holds none), told apart by kcmp's KCMP_FILES. Where kcmp can't
// tell, the thread's table counts as its own: its record locks count twice rather than never.
std::vector<std::string> descriptor_tables(pid_t pid) {
  std::vector<std::string> folders = {proc_path(pid, "")};
  std::vector<pid_t> holders = {pid};
  for (const pid_t task : tasks_of(pid)) {
    if (task == pid) continue;
    const bool shared = std::any_of(holders.begin(), holders.end(), [&](pid_t holder) {
      return ::syscall(SYS_kcmp, holder, task, KCMP_FILES, 0, 0) == 0;
    });
    if (shared) continue;
    holders.push_back(task);
    folders.push_back(proc_path(pid, "task/" + std::to_string(task) + "/"));
  }
  return folders;
}

// VmRSS of /proc/PID/status, in bytes, with `page_tables` VmPTE (every level of its page tables)
// too; 0 when it can't be read.
std::uint64_t resident_bytes(pid_t pid, bool page_tables) {
  std::istringstream status = proc_text(pid, "status");
  std::uint64_t bytes = 0;
  for (std::string line; std::getline(status, line);) {
    const bool resident = line.starts_with("VmRSS:");
    if (!resident && !(page_tables && line.starts_with("VmPTE:"))) continue;
    std::istringstream fields(line.substr(6));
    std::uint64_t kilobytes = 0;
    fields >> kilobytes;
    bytes += kilobytes * 1024;
    if (!page_tables) break;
  }
  return bytes;
}

// The kernel objects a run's descriptors hold that only a count from outside sees (its memory
// not charged): each socket and pipe once.
struct HeldObjects {
  std::set<ino_t> sockets;
  std::set<std::pair<dev_t, ino_t>> pipes;
};

// Adds the POSIX record locks taken through the descriptor `fd` of the table `table` (a folder of
// `descriptor_tables`; its fdinfo's "lock:"
// lines: "lock:\t1: POSIX  ADVISORY  WRITE PID MAJ:MIN:INODE START END"; a waiter's reads
// "-> POSIX" and holds none) to `locks`, reading no further once they are past `most`; with
// `items`, an epoll's items ("tfd:" lines) to it, up to just past `most_items`.
void add_record_locks(const std::string& table, std::string_view fd, std::uint64_t most,
                      std::uint64_t& locks, std::uint64_t* items = nullptr,
                      std::uint64_t most_items = 0) {
  if (locks > most && (items == nullptr || *items > most_items)) return;
  corvella_system::UniqueFd info(
      ::open((table + "fdinfo/" + std::string(fd)).c_str(), O_RDONLY | O_CLOEXEC));
  if (!info) return;
  // A line is looked at once it is whole; the start of one cut by a read is kept.
  std::string line;
  char buffer[1 << 16];
  auto take = [&] {
    if (line.starts_with("lock:") && line.find(" POSIX ") != std::string::npos &&
        line.find("->") == std::string::npos)
      ++locks;
    if (items != nullptr && line.starts_with("tfd:")) ++*items;
    line.clear();
  };
  for (;;) {
    const ssize_t got = ::read(info.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (const char c : std::string_view(buffer, static_cast<std::size_t>(got))) {
      if (c != '\n') {
        if (line.size() < 128) line.push_back(c);
        continue;
      }
      take();
      if (locks > most && (items == nullptr || *items > most_items)) return;
    }
  }
  if (!line.empty()) take();
}

// Calls `look(table, fd, link, name)` for each descriptor of each table of `descriptor_tables`:
// the table's folder, the descriptor's number, its path under /proc and what its link names
// (empty where it can't be read).
template <class Look>
void for_each_descriptor(pid_t pid, Look look) {
  char target[256];
  for (const std::string& table : descriptor_tables(pid)) {
    const std::string folder = table + "fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) continue;
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      const std::string link = folder + "/" + fd->d_name;
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
      look(table, fd->d_name, link,
           std::string_view(target, length > 0 ? static_cast<std::size_t>(length) : 0));
    }
    ::closedir(fds);
  }
}

// What the descriptors of the process hold in memory, in every table its threads hold: the
// blocks of its memfds, and with `objects` each socket and pipe (a FIFO's too) not met before
// (added there) at `counted_socket_bytes` and `counted_pipe_bytes`. The record locks taken
// through any of its descriptors (a file's, a socket's, a pipe's or one of the kernel's own
// objects': the kernel locks whatever a descriptor names) are added to `locks` (up to just past
// `most_locks`).
std::uint64_t descriptor_bytes(pid_t pid, HeldObjects* objects, std::uint64_t most_locks,
                               std::uint64_t& locks, std::uint64_t bound) {
  std::uint64_t bytes = 0;
  // Where the run's memory is counted: its epoll items, up to just past the bound's worth.
  std::uint64_t items = 0;
  const std::uint64_t most_items = bound / epoll_item_bytes;
  std::set<std::pair<dev_t, ino_t>> memfds;
  for_each_descriptor(pid, [&](const std::string& table, const char* fd, const std::string& link,
                               std::string_view name) {
    // A lock shows in the fdinfo of the descriptors of the open file it was taken through, in
    // the table that took it: counted at each of them.
    const bool epoll = objects != nullptr && name == "anon_inode:[eventpoll]";
    add_record_locks(table, fd, most_locks, locks, epoll ? &items : nullptr, most_items);
    struct stat info {};
    if (name.empty() || ::stat(link.c_str(), &info) != 0) return;
    if (objects != nullptr && name.starts_with("socket:[")) {
      if (objects->sockets.insert(info.st_ino).second) bytes += counted_socket_bytes();
      return;
    }
    if (objects != nullptr && name.starts_with("pipe:[")) {
      // Pipes share one file system of the kernel's: the inode alone tells them apart.
      if (objects->pipes.emplace(0, info.st_ino).second) bytes += counted_pipe_bytes();
      return;
    }
    if (objects != nullptr && name.starts_with("/") && !name.starts_with("/memfd:")) {
      // A FIFO of a folder's: its buffer is a pipe's while a descriptor holds it open.
      if (S_ISFIFO(info.st_mode) && objects->pipes.emplace(info.st_dev + 1, info.st_ino).second)
        bytes += counted_pipe_bytes();
      return;
    }
    // A memfd held by two tables (or two descriptors) is its blocks once.
    if (name.starts_with("/memfd:") && memfds.emplace(info.st_dev, info.st_ino).second)
      bytes += static_cast<std::uint64_t>(info.st_blocks) * 512u;
  });
  return bytes + items * epoll_item_bytes;
}

// The whole size of the process's shared mappings of /dev/zero: shared anonymous memory that a
// mapping of the device makes, whose pages MADV_DONTNEED takes out of the resident count while
// they stay. Nothing else refers to it, so the mapping's size bounds what it holds.
std::uint64_t shared_zero_bytes(pid_t pid) {
  std::istringstream maps = proc_text(pid, "maps");
  std::uint64_t bytes = 0;
  for (std::string line; std::getline(maps, line);) {
    if (!line.ends_with(" /dev/zero (deleted)")) continue;
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    const std::size_t dash = range.find('-');
    if (dash == std::string::npos || permissions.size() < 4 || permissions[3] != 's') continue;
    const std::uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (end > start) bytes += end - start;
  }
  return bytes;
}

// Adds the blocks of the process's regular files and folders that have no name left on one of
// `devices` to `held`, each once: those it holds open in any of its threads' descriptor tables
// (memfds are memory, counted as such), the folders its threads work in, and the files it maps,
// open or not (a page of a mapping keeps its whole file). A removed folder keeps the blocks its
// names took until its last holder lets it go. A mapped file this process may not look at
// (/proc's map_files takes the system's privilege) can't be measured.
void add_unlinked(pid_t pid, const std::vector<dev_t>& devices, HeldFiles& held,
                  std::set<std::pair<dev_t, ino_t>>& seen) {
  auto count = [&](const struct stat& info) {
    if (!(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) || info.st_nlink != 0) return;
    if (std::find(devices.begin(), devices.end(), info.st_dev) == devices.end()) return;
    if (!seen.emplace(info.st_dev, info.st_ino).second) return;
    held.bytes += static_cast<std::uint64_t>(info.st_blocks) * 512u;
  };
  for_each_descriptor(
      pid, [&](const std::string&, const char*, const std::string& link, std::string_view name) {
        struct stat info {};
        if (!name.starts_with("/memfd:") && ::stat(link.c_str(), &info) == 0) count(info);
      });
  // Each thread's folder (one of its own where it was made without CLONE_FS).
  for (const pid_t task : tasks_of(pid)) {
    struct stat info {};
    if (::stat(proc_path(pid, "task/" + std::to_string(task) + "/cwd").c_str(), &info) == 0)
      count(info);
  }
  std::istringstream maps = proc_text(pid, "maps");
  for (std::string line; std::getline(maps, line);) {
    if (!line.ends_with(" (deleted)")) continue;
    // "start-end perms offset major:minor inode path (deleted)"
    std::istringstream fields(line);
    std::string range, permissions, offset, device;
    ino_t inode = 0;
    fields >> range >> permissions >> offset >> device >> inode;
    const std::size_t colon = device.find(':');
    if (colon == std::string::npos) continue;
    const dev_t mapped = makedev(std::stoul(device.substr(0, colon), nullptr, 16),
                                 std::stoul(device.substr(colon + 1), nullptr, 16));
    if (std::find(devices.begin(), devices.end(), mapped) == devices.end()) continue;
    // A file it also holds open was looked at through its descriptor.
    if (seen.contains({mapped, inode})) continue;
    struct stat info {};
    if (::stat(proc_path(pid, "map_files/" + range).c_str(), &info) == 0) {
      count(info);
    } else if (errno != ENOENT && errno != ESRCH) {
      if (!held.unmeasured)
        held.unmeasured = "a removed file the code still maps can't be looked at (" +
                          std::error_code(errno, std::generic_category()).message() + ")";
      if (seen.emplace(mapped, inode).second) ++held.unmeasured_files;
    }
  }
}

// What the process has written to storage since it began (write_bytes of /proc's io: the pages
// it dirtied through writes and mappings, its threads' and its reaped children's); 0 when it
// can't be read.
std::uint64_t written_bytes(pid_t pid) {
  std::istringstream io = proc_text(pid, "io");
  for (std::string name; io >> name;) {
    std::uint64_t bytes = 0;
    io >> bytes;
    if (name == "write_bytes:") return bytes;
  }
  return 0;
}

// The folder's blocks in use and its inodes (files, folders and links of names, none of which
// takes a block when empty) at what each costs the kernel.
std::uint64_t used_bytes(int folder) {
  struct statfs info {};
  if (::fstatfs(folder, &info) != 0) return 0;
  const auto inodes = static_cast<std::uint64_t>(info.f_files - info.f_ffree);
  return static_cast<std::uint64_t>(info.f_blocks - info.f_bfree) *
             static_cast<std::uint64_t>(info.f_frsize) +
         inodes * ram_inode_bytes;
}

}  // namespace

std::uint64_t counted_socket_bytes() {
  // The kernel's own default where this one can't be read (a sandbox's network namespace may
  // start from it).
  static const std::uint64_t bytes = [] {
    std::uint64_t buffer = 212992;
    auto text = corvella_system::read_file("/proc/sys/net/core/wmem_default");
    if (text) {
      std::istringstream value(*text);
      if (std::uint64_t read = 0; value >> read) buffer = std::max(buffer, read);
    }
    return 2 * buffer + 16 * 1024;
  }();
  return bytes;
}

std::uint64_t counted_pipe_bytes() {
  // The kernel's own most (1 MiB) where this one can't be read.
  static const std::uint64_t bytes = [] {
    std::uint64_t buffer = 1 << 20;
    auto text = corvella_system::read_file("/proc/sys/fs/pipe-max-size");
    if (text) {
      std::istringstream value(*text);
      if (std::uint64_t read = 0; value >> read) buffer = std::max<std::uint64_t>(read, 4096);
    }
    return buffer + 4 * 1024;
  }();
  return bytes;
}

std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found = children_of(pid);
  for (std::size_t at = 0; at < found.size(); ++at) {
    for (pid_t child : children_of(found[at]))
      found.push_back(child);
  }
  return found;
}

HeldFiles unlinked_files(pid_t group, const std::vector<std::filesystem::path>& folders) {
  std::vector<dev_t> devices;
  for (const std::filesystem::path& path : folders) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) devices.push_back(info.st_dev);
  }
  HeldFiles held;
  std::set<std::pair<dev_t, ino_t>> seen;
  const std::vector<pid_t> processes = descendants(group);
  for (pid_t process : processes)
    add_unlinked(process, devices, held, seen);
  if (held.unmeasured) {
    // bwrap's own count holds what its reaped children wrote.
    held.written = written_bytes(group);
    for (pid_t process : processes)
      held.written += written_bytes(process);
  }
  return held;
}

bool SandboxMemory::reach_folders(pid_t process) {
  std::vector<corvella_system::UniqueFd> opened;
  for (std::string_view folder : corvella_system::sandbox_ram_folders) {
    corvella_system::UniqueFd fd(::open(proc_path(process, "root" + std::string(folder)).c_str(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    // A process this one may not look into stays out of reach (its folders are still bounded by
    // their size).
    if (!fd) return errno != EACCES && errno != EPERM;
    struct statfs info {};
    // Only the sandbox's own tmpfs of the run's size: before bwrap has made it, the path is the
    // host's.
    if (::fstatfs(fd.get(), &info) != 0 || info.f_type != TMPFS_MAGIC || info.f_frsize <= 0)
      return true;
    const auto page = static_cast<std::uint64_t>(info.f_frsize);
    if (static_cast<std::uint64_t>(info.f_blocks) != (folder_bytes_ + page - 1) / page) return true;
    opened.push_back(std::move(fd));
  }
  folders_ = std::move(opened);
  return true;
}

std::uint64_t SandboxMemory::measure(pid_t group) {
  std::uint64_t bytes = 0;
  const std::vector<pid_t> processes = descendants(group);
  if (folders_.empty() && !processes.empty()) (void)reach_folders(processes.front());
  HeldObjects objects;
  std::uint64_t locks = 0;
  for (pid_t process : processes)
    bytes += resident_bytes(process, count_kernel_objects_) +
             descriptor_bytes(process, count_kernel_objects_ ? &objects : nullptr,
                              record_lock_bound, locks, folder_bytes_) +
             shared_zero_bytes(process);
  // Past the count the run holds the bound's worth more, whatever its bytes.
  past_lock_bound_ = locks > record_lock_bound;
  if (past_lock_bound_) bytes += folder_bytes_;
  return bytes + locks * posix_lock_bytes + folders_left();
}

bool SandboxMemory::reach(pid_t group, int pidfd, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::vector<pid_t> processes = descendants(group);
    if (!processes.empty() && !reach_folders(processes.front())) return false;
    if (!folders_.empty()) return true;
    // bwrap ended (it could not make the sandbox): nothing to wait for.
    pollfd ended{pidfd, POLLIN, 0};
    if (::poll(&ended, 1, 0) != 0 || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::uint64_t SandboxMemory::folders_left() const {
  std::uint64_t bytes = 0;
  for (const corvella_system::UniqueFd& folder : folders_)
    bytes += used_bytes(folder.get());
  return bytes;
}

}  // namespace corvella::sandbox
