// Every way a run's code can hold memory, disk or the kernel's objects, as one table: each row
// run through the python tool's own run, through the runner that waits for a slide's code and
// through a chat, as root and as a user other than
// root, against the host's figures (/proc/meminfo and the disk's blocks and inodes). Each run is
// stopped or refused with its own text, the host never passes the bound plus 256 MiB (or 10,000
// inodes) while it runs and is back after it, and the next run in the same chat works. The
// bounds are the run limits made small, so that no row comes near what the machine holds.
#include <fcntl.h>
#include <grp.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/sandbox_python.h"
#include "sandbox/memory_group.h"
#include "sandbox/sandbox.h"
#include "system/process_temp.h"

namespace corvella::sandbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t mib = 1u << 20;
constexpr std::uint64_t memory_bound = 256 * mib;
constexpr std::uint64_t folder_bound = 256 * mib;
constexpr std::uint64_t allowance = 256 * mib;
constexpr std::uint64_t inode_allowance = 10000;
// The most a row's inodes may pass their limit by however late its stop lands: the rule's 256 MiB
// of entries at 4 KiB each.
constexpr std::int64_t most_inode_margin = allowance / 4096;
// The entries past the quota's a row may make: what it makes in the stop's measured lag (from the
// moment the host's figure passed the limit to the run's end, at the rate it made them up to
// then), at least `inode_allowance` and at most `most_inode_margin`.
std::int64_t inode_margin(std::int64_t limit, std::chrono::nanoseconds to_crossing,
                          std::chrono::nanoseconds lag) {
  if (to_crossing <= std::chrono::nanoseconds(0)) return static_cast<std::int64_t>(inode_allowance);
  const double rate = static_cast<double>(limit) / static_cast<double>(to_crossing.count());
  const auto made = static_cast<std::int64_t>(rate * static_cast<double>(lag.count()));
  return std::clamp<std::int64_t>(made, inode_allowance, most_inode_margin);
}
// The variable that marks the copy of this program run as a user other than root.
constexpr const char* other_user_variable = "CORVELLA_BOUND_TABLE_OTHER_USER";
constexpr uid_t other_user = 65534;
// The variable that marks a copy whose temporary folder is on a disk of the table's own.
constexpr const char* own_disk_variable = "CORVELLA_BOUND_TABLE_OWN_DISK";

// Where set, only the rows whose name holds it are run (a developer's look at a few rows).
constexpr const char* row_filter_variable = "CORVELLA_BOUND_TABLE_ROWS";

// The host's figures a row is held to.
struct HostFigures {
  std::int64_t available = 0;  // MemAvailable
  std::int64_t shmem = 0;
  std::int64_t slab = 0;
  std::int64_t unreclaimable = 0;  // SUnreclaim
  std::int64_t vmalloc = 0;        // VmallocUsed
  std::int64_t disk = 0;           // the device's used bytes
  std::int64_t inodes = 0;         // and its used inodes
  std::int64_t held = 0;           // what this program's own memory group holds (cgroup v1)
  std::int64_t held_shmem = 0;     // of it, its shared memory
  std::int64_t held_kernel = 0;    // and the kernel's memory it is charged (its slab among it)
  // The pages the kernel uses that no counter of /proc/vmstat holds (not free, not a file's, not
  // anonymous, not slab, stacks, page tables, per-CPU or vmalloc memory): among them a removed
  // file's pages a pipe or a socket still holds, which left the page cache's count.
  std::int64_t orphaned = 0;
  // and of them, what this program's own memory group is charged beyond its page cache, its
  // processes' pages and the kernel's memory (cgroup v1).
  std::int64_t held_orphaned = 0;
};

// This program's own cgroup v1 memory group, where it has one: what it charges there (its runs'
// groups are below it) is what MemAvailable loses to it, whatever the machine's other programs do.
std::optional<fs::path> own_memory_group() {
  std::ifstream own("/proc/self/cgroup");
  for (std::string line; std::getline(own, line);) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (line.substr(first + 1, second - first - 1) != "memory") continue;
    const fs::path folder =
        (fs::path("/sys/fs/cgroup/memory") / fs::path(line.substr(second + 1)).relative_path())
            .lexically_normal();
    if (fs::exists(folder / "memory.stat")) return folder;
  }
  return std::nullopt;
}

// The memory the group holds that the kernel can't simply take back: its processes' pages,
// shmem and the kernel's memory (its page cache is reclaimable, as MemAvailable counts it).
void held_by_group(const fs::path& group, HostFigures& figures) {
  std::ifstream stat(group / "memory.stat");
  std::int64_t cache = 0, rss = 0;
  for (std::string name; stat >> name;) {
    std::int64_t bytes = 0;
    stat >> bytes;
    if (name == "total_rss" || name == "total_shmem") figures.held += bytes;
    if (name == "total_shmem") figures.held_shmem = bytes;
    if (name == "total_cache") cache = bytes;
    if (name == "total_rss") rss = bytes;
  }
  std::ifstream kernel(group / "memory.kmem.usage_in_bytes");
  std::int64_t kernel_bytes = 0;
  if (kernel >> kernel_bytes) {
    figures.held += kernel_bytes;
    figures.held_kernel = kernel_bytes;
  }
  // What the group is charged (its kernel memory among it) that its statistics show nowhere.
  std::ifstream usage(group / "memory.usage_in_bytes");
  if (std::int64_t charged = 0; usage >> charged)
    figures.held_orphaned = std::max<std::int64_t>(0, charged - cache - rss - kernel_bytes);
}

// /proc/meminfo's figures in bytes, by name ("MemTotal:" and the rest), read at once.
std::map<std::string, std::int64_t> meminfo_bytes() {
  std::map<std::string, std::int64_t> figures;
  std::ifstream info("/proc/meminfo");
  for (std::string line; std::getline(info, line);) {
    std::istringstream words(line);
    std::string name;
    std::int64_t kilobytes = 0;
    words >> name >> kilobytes;
    figures[name] = kilobytes << 10;
  }
  return figures;
}

// A figure of meminfo_bytes(), zero where the kernel gives none.
std::int64_t figure(const std::map<std::string, std::int64_t>& figures, const std::string& name) {
  const auto found = figures.find(name);
  return found == figures.end() ? 0 : found->second;
}

// The host's pages in use that no counter of /proc/vmstat (or /proc/meminfo's per-CPU and
// vmalloc figures, `info`) holds, in bytes.
std::int64_t orphaned_pages_bytes(const std::map<std::string, std::int64_t>& info) {
  const std::int64_t total = figure(info, "MemTotal:");
  const std::int64_t page = ::sysconf(_SC_PAGESIZE);
  std::int64_t counted = figure(info, "Percpu:") + figure(info, "VmallocUsed:");
  std::ifstream vmstat("/proc/vmstat");
  for (std::string name; vmstat >> name;) {
    std::int64_t value = 0;
    vmstat >> value;
    if (name == "nr_free_pages" || name == "nr_file_pages" || name == "nr_anon_pages" ||
        name == "nr_slab_reclaimable" || name == "nr_slab_unreclaimable" ||
        name == "nr_page_table_pages" || name == "nr_sec_page_table_pages")
      counted += value * page;
    if (name == "nr_kernel_stack") counted += value << 10;  // in KiB
  }
  return total - counted;
}

// The variable that marks a copy of this program run in a memory group of its own (the table's
// group: what it is charged is what the table and its runs hold, whatever the machine's other
// programs do).
constexpr const char* own_group_variable = "CORVELLA_BOUND_TABLE_GROUP";

// The table's own memory group, where it runs in one (its copy was started there).
const std::optional<fs::path>& table_group() {
  static const std::optional<fs::path> group =
      std::getenv(own_group_variable) != nullptr ? own_memory_group() : std::nullopt;
  return group;
}

// The processes in `group` and the groups below it, but this one.
std::vector<pid_t> processes_in(const fs::path& group) {
  std::vector<pid_t> found;
  std::error_code error;
  for (fs::recursive_directory_iterator at(group, error), end; !error && at != end;
       at.increment(error)) {
    if (at->path().filename() != "cgroup.procs") continue;
    std::ifstream procs(at->path());
    for (pid_t pid; procs >> pid;)
      if (pid != ::getpid()) found.push_back(pid);
  }
  return found;
}

// What the sockets of the processes in `group` (but this one) hold in the kernel, by the
// kernel's own count of each (SO_MEMINFO of a copy of its descriptor taken with pidfd_getfd: the
// buffers its queued messages take, sent and received, and 2 KiB for its own objects), each
// socket once: memory no memory group is charged, which only the host's MemAvailable shows
// otherwise. None where a socket could not be looked at so (the kernel refused the copy).
std::optional<std::int64_t> socket_queue_bytes(const fs::path& group) {
  std::int64_t bytes = 0;
  std::vector<ino_t> seen;
  for (const pid_t pid : processes_in(group)) {
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) continue;
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code error;
    bool refused = false;
    for (fs::directory_iterator at(fds, error), end; !error && at != end && !refused;
         at.increment(error)) {
      struct stat info {};
      if (::stat(at->path().c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
      if (std::find(seen.begin(), seen.end(), info.st_ino) != seen.end()) continue;
      seen.push_back(info.st_ino);
      const int copy = static_cast<int>(
          ::syscall(SYS_pidfd_getfd, process, std::stoi(at->path().filename().string()), 0));
      // A descriptor closed meanwhile, or a process gone, is no refusal.
      if (copy < 0) {
        refused = errno != EBADF && errno != ESRCH;
        continue;
      }
      std::uint32_t meminfo[SK_MEMINFO_VARS] = {};
      socklen_t length = sizeof meminfo;
      if (::getsockopt(copy, SOL_SOCKET, SO_MEMINFO, meminfo, &length) == 0)
        bytes += static_cast<std::int64_t>(meminfo[SK_MEMINFO_RMEM_ALLOC]) +
                 meminfo[SK_MEMINFO_WMEM_ALLOC] + 2048;
      else
        refused = true;
      ::close(copy);
    }
    ::close(process);
    if (refused) return std::nullopt;
  }
  return bytes;
}

HostFigures host_figures(const fs::path& on_device) {
  HostFigures figures;
  static const std::optional<fs::path> group = own_memory_group();
  if (group) held_by_group(*group, figures);
  const std::map<std::string, std::int64_t> info = meminfo_bytes();
  figures.available = figure(info, "MemAvailable:");
  figures.shmem = figure(info, "Shmem:");
  figures.slab = figure(info, "Slab:");
  figures.unreclaimable = figure(info, "SUnreclaim:");
  figures.vmalloc = figure(info, "VmallocUsed:");
  figures.orphaned = orphaned_pages_bytes(info);
  struct statfs disk {};
  if (::statfs(on_device.c_str(), &disk) == 0) {
    figures.disk = static_cast<std::int64_t>((disk.f_blocks - disk.f_bfree) * disk.f_frsize);
    figures.inodes = static_cast<std::int64_t>(disk.f_files - disk.f_ffree);
  }
  return figures;
}

// How far each figure went past where it stood (MemAvailable: how far it fell).
struct Growth {
  std::int64_t available = 0, shmem = 0, slab = 0, unreclaimable = 0, vmalloc = 0, disk = 0,
               inodes = 0, orphaned = 0;
  std::int64_t held = 0, held_shmem = 0, held_kernel = 0, held_orphaned = 0;
  // The inodes past their limit the row is let make (`inode_margin`).
  std::int64_t inodes_margin = static_cast<std::int64_t>(inode_allowance);

  void take(const HostFigures& before, const HostFigures& now) {
    available = std::max(available, before.available - now.available);
    shmem = std::max(shmem, now.shmem - before.shmem);
    slab = std::max(slab, now.slab - before.slab);
    unreclaimable = std::max(unreclaimable, now.unreclaimable - before.unreclaimable);
    vmalloc = std::max(vmalloc, now.vmalloc - before.vmalloc);
    disk = std::max(disk, now.disk - before.disk);
    inodes = std::max(inodes, now.inodes - before.inodes);
    held = std::max(held, now.held - before.held);
    held_shmem = std::max(held_shmem, now.held_shmem - before.held_shmem);
    held_kernel = std::max(held_kernel, now.held_kernel - before.held_kernel);
    orphaned = std::max(orphaned, now.orphaned - before.orphaned);
    held_orphaned = std::max(held_orphaned, now.held_orphaned - before.held_orphaned);
  }
  // The figures past their allowance over the run's memory bound, in words; empty when none is.
  std::string past(std::uint64_t bound) const {
    const auto memory = static_cast<std::int64_t>(bound + allowance);
    std::string said;
    auto check = [&](const char* name, std::int64_t grew, std::int64_t most) {
      if (grew > most) said += std::string(name) + " +" + std::to_string(grew >> 20) + " MiB; ";
    };
    check("MemAvailable fell", available, memory);
    check("Shmem", shmem, memory);
    check("Slab", slab, memory);
    check("SUnreclaim", unreclaimable, memory);
    check("VmallocUsed", vmalloc, memory);
    check("pages no counter holds", orphaned, memory);
    check("disk", disk, static_cast<std::int64_t>(folder_bound + allowance));
    if (inodes > static_cast<std::int64_t>(folder_bound / folder_entry_bytes) + inodes_margin)
      said += "inodes +" + std::to_string(inodes) + " (let pass by " +
              std::to_string(inodes_margin) + "); ";
    return said;
  }
};

// What a row's run must be told: a text it holds, by the road the run takes.
struct Row {
  std::string name;
  std::string code;
  std::string on_group_road;  // where the kernel charges the run (cgroup v1 or v2)
  std::string on_counted_road;
  // A row that is let run: its text is what it prints.
  bool ends_ok = false;
  // The memory bound of the row's runs where it is not the table's.
  std::optional<std::uint64_t> memory;
  // Where the kernel charges the run, the run may also end ok printing "held": what the kernel
  // gives the code depends on the machine (a user's pipes past its soft bound get two pages
  // each), and the host's figures judge it either way.
  bool group_road_may_hold = false;
  // Where not empty (a generated mix): the run is stopped with a text holding one of these, or,
  // with `ends_ok`, ends printing "done".
  std::vector<std::string> stops;
};

const std::string libc_prelude =
    "import ctypes, os, time\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "libc.mmap.restype = ctypes.c_void_p\n"
    "libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, "
    "ctypes.c_int, ctypes.c_long]\n"
    "libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]\n"
    "libc.madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]\n"
    "failed = ctypes.c_void_p(-1).value\n";

// `own_thread(calls, flags)`: a thread started by the C library's clone with a body of machine
// code (x86-64) that makes the raw calls `calls`, each (number, a1, ..., a5), keeps their
// results and then waits for ever; it returns once the thread has made them (a flag the body
// sets), with their results. Its flags by default are CLONE_VM, CLONE_SIGHAND and CLONE_THREAD:
// a thread with a copy of the descriptor table (and folder) of its own. A place for a pidfd is
// given (where CLONE_PIDFD would write it).
const std::string own_thread_prelude =
    "import ctypes, mmap, os, time\n"
    "_body = mmap.mmap(-1, 4096, flags=mmap.MAP_PRIVATE, prot=7)\n"
    "_body.write(bytes.fromhex('4989f9498b014883f8ff7420498b7908498b7110498b51184d8b51204d8b41"
    "280f05498941304983c138ebd749c7410801000000b8220000000f05ebf7'))\n"
    "_body_at = ctypes.addressof(ctypes.c_char.from_buffer(_body))\n"
    "_kept = []\n"
    "OWN_TABLE = 0x100 | 0x800 | 0x10000\n"
    "def own_thread(calls, flags=OWN_TABLE):\n"
    "    work = (ctypes.c_long * (7 * len(calls) + 7))()\n"
    "    for i, call in enumerate(calls):\n"
    "        work[7 * i:7 * i + len(call)] = list(call)\n"
    "    work[7 * len(calls)] = -1\n"
    "    stack = ctypes.create_string_buffer(1 << 16)\n"
    "    libc = ctypes.CDLL(None, use_errno=True)\n"
    "    libc.clone.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, "
    "ctypes.c_void_p]\n"
    "    top = (ctypes.addressof(stack) + (1 << 16) - 64) & ~15\n"
    "    pidfd = ctypes.c_int(-1)\n"
    "    if libc.clone(_body_at, top, flags, ctypes.addressof(work), ctypes.byref(pidfd)) < 0:\n"
    "        raise OSError(ctypes.get_errno(), 'clone')\n"
    "    _kept.append((work, stack, pidfd))\n"
    "    while work[7 * len(calls) + 1] != 1:\n"
    "        time.sleep(0.005)\n"
    "    return [work[7 * i + 6] for i in range(len(calls))]\n"
    // POSIX locks through raw fcntl calls (F_SETLK of one byte each, every other byte), their
    // struct flock buffers kept.
    "_flocks = []\n"
    "def lock_calls(fd, count):\n"
    "    locks = (ctypes.c_long * (4 * count))()\n"
    "    _flocks.append(locks)\n"
    "    at = ctypes.addressof(locks)\n"
    "    for n in range(count):\n"
    "        locks[4 * n] = 1\n"
    "        locks[4 * n + 1] = 2 * n\n"
    "        locks[4 * n + 2] = 1\n"
    "    return [(72, fd, 6, at + 32 * n) for n in range(count)]\n";

const std::string clone_text =
    "the sandbox refused the call clone (a thread with a descriptor table or a folder of its own";
// A clone that shares all a thread shares and asks for more (CLONE_VFORK, CLONE_PIDFD).
const std::string clone_flags_text = "the sandbox refused the call clone with CLONE_";
const std::string sendfile_text = "the sandbox refused the call sendfile";
const std::string close_range_text = "the sandbox refused the call close_range";

const std::string memory_text = "the code used more than 256 MiB of memory";

// A figure of the host's /proc/sys/net/core (a socket's buffer: its default or the most a
// program may ask for).
std::uint64_t host_socket_buffer(const char* name) {
  std::ifstream value(std::string("/proc/sys/net/core/") + name);
  std::uint64_t bytes = 0;
  value >> bytes;
  return bytes;
}

// Socket pairs (stream or datagram) whose ends raise their send buffers to the host's most
// (the kernel doubles what it is asked) and fill both ways: `pieces` of each send, until the
// pairs' queues could hold `most` between them or the pairs are `pairs`. Each pair can hold
// four times the host's most.
std::string raised_socket_buffers(bool datagrams, std::uint64_t most, std::uint64_t pairs) {
  const std::uint64_t largest = host_socket_buffer("wmem_max");
  const std::uint64_t needed = (most + 4 * largest - 1) / (4 * largest);
  return "import socket, time\n"
         "keep = []\n"
         "piece = b'x' * " +
         std::string(datagrams ? "1" : "65536") +
         "\n"
         "for n in range(" +
         std::to_string(std::clamp<std::uint64_t>(needed, 1, pairs)) +
         "):\n"
         "    a, b = socket.socketpair(socket.AF_UNIX, socket." +
         (datagrams ? "SOCK_DGRAM" : "SOCK_STREAM") +
         ")\n"
         "    for end in (a, b):\n"
         "        end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, " +
         std::to_string(largest) +
         ")\n"
         "        end.setblocking(False)\n"
         "    for end in (a, b):\n"
         "        try:\n"
         "            while True: end.send(piece)\n"
         "        except BlockingIOError: pass\n"
         "    keep += [a, b]\n"
         "time.sleep(2)\n"
         "print('held')\n";
}

std::vector<Row> rows() {
  // The largest datagram a socket on the default buffer sends with room for a second one.
  const std::string datagram =
      std::to_string(std::max<std::uint64_t>(host_socket_buffer("wmem_default"), 8192) - 4096);
  return {
      {"semaphores",
       libc_prelude + "for n in range(2048):\n"
                      "    if libc.semget(0, 32000, 0o600) < 0:\n"
                      "        raise OSError(ctypes.get_errno(), 'semget')\n",
       "the sandbox refused the call semget (System V semaphores)",
       "the sandbox refused the call semget (System V semaphores)"},
      {"message queues",
       libc_prelude + "for n in range(64):\n"
                      "    q = libc.msgget(0, 0o600)\n"
                      "    if q < 0:\n"
                      "        raise OSError(ctypes.get_errno(), 'msgget')\n",
       "the sandbox refused the call msgget (System V message queues)",
       "the sandbox refused the call msgget (System V message queues)"},
      {"keys",
       libc_prelude + "for n in range(20000):\n"
                      "    data = b'x' * 16000\n"
                      "    if libc.syscall(248, b'user', b'k%d' % n, data, len(data), -2) < 0:\n"
                      "        raise OSError(ctypes.get_errno(), 'add_key')\n",
       "the sandbox refused the call add_key (the kernel's key store)",
       "the sandbox refused the call add_key (the kernel's key store)"},
      {"loopback TCP",
       "import socket\n"
       "server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)\n"
       "server.bind(('127.0.0.1', 0)); server.listen(512)\n",
       "the sandbox refused the call socket (network sockets: there is no network in the "
       "sandbox)",
       "the sandbox refused the call socket (network sockets: there is no network in the "
       "sandbox)"},
      {"threads",
       "import threading\n"
       "threading.stack_size(1 << 16)\n"
       "stop = threading.Event()\n"
       "for n in range(2000):\n"
       "    threading.Thread(target=stop.wait, daemon=True).start()\n"
       "print('started')\n",
       "the code started more than 512 threads and processes together",
       "the code started more than 512 threads and processes together"},
      {"/dev/zero shared mappings cut to one page",
       libc_prelude + "fd = os.open('/dev/zero', os.O_RDWR)\n"
                      "size = 128 << 20\n"
                      "for n in range(4):\n"
                      "    at = libc.mmap(None, size, 3, 1, fd, 0)\n"
                      "    if at in (None, failed): raise OSError(ctypes.get_errno(), 'mmap')\n"
                      "    for off in range(0, size, 16 << 20):\n"
                      "        ctypes.memset(at + off, 1, 16 << 20)\n"
                      "        libc.madvise(at + off, 16 << 20, 4)\n"
                      "    libc.munmap(at, size - 4096)\n"
                      "time.sleep(3)\n"
                      "print('held')\n",
       memory_text, "Read-only file system"},
      {"unlinked files behind a mapped page",
       libc_prelude + "for n in range(5):\n"
                      "    name = 'held%d' % n\n"
                      "    with open(name, 'wb') as f:\n"
                      "        for _ in range(96): f.write(b'x' * (1 << 20))\n"
                      "    fd = os.open(name, os.O_RDONLY)\n"
                      "    if libc.mmap(None, 4096, 1, 1, fd, 0) in (None, failed):\n"
                      "        raise OSError(ctypes.get_errno(), 'mmap')\n"
                      "    os.unlink(name); os.close(fd)\n"
                      "time.sleep(3)\n"
                      "print('held')\n",
       "the code wrote more than 256 MiB", "the code wrote more than 256 MiB"},
      {"empty files",
       "import os\n"
       "os.mkdir('flood')\n"
       "for n in range(100000):\n"
       "    open('flood/%d' % n, 'w').close()\n"
       "print('made')\n",
       "the code made more than 65536 files and folders, each of which counts 4 KiB against the "
       "256 MiB its folders may hold",
       "the code made more than 65536 files and folders, each of which counts 4 KiB against the "
       "256 MiB its folders may hold"},
      {"an allocation past the bound", "hoard = bytearray(512 << 20)\n", memory_text, memory_text},
      {"the RAM-backed folder filled",
       "with open('/tmp/fill', 'wb') as f:\n"
       "    for _ in range(384): f.write(b'y' * (1 << 20))\n",
       memory_text, memory_text},
      {"a shared anonymous mapping given back with MADV_DONTNEED",
       "import mmap\n"
       "m = mmap.mmap(-1, 384 << 20)\n"
       "for at in range(0, len(m), 1 << 20):\n"
       "    m[at:at + (1 << 20)] = b'x' * (1 << 20)\n"
       "    m.madvise(mmap.MADV_DONTNEED, at, 1 << 20)\n"
       "print('held')\n",
       memory_text, memory_text},
      {"a 4 KiB shared anonymous mapping",
       "import mmap\nm = mmap.mmap(-1, 4096)\nm[0:2] = b'ok'\nprint(m[0:2].decode())\n", "ok\n",
       "the sandbox refused the call mmap (shared anonymous memory"},
      {"a memfd", "import os\nos.memfd_create('m')\n", "os.memfd_create is refused in the sandbox",
       "os.memfd_create is refused in the sandbox"},
      {"a descriptor sent over a socket",
       "import os, socket\n"
       "a, b = socket.socketpair()\n"
       "socket.send_fds(a, [b'x'], [os.open('.', os.O_RDONLY)])\n",
       "the sandbox refused the call sendmsg (descriptors sent over a socket)",
       "the sandbox refused the call sendmsg (descriptors sent over a socket)"},
      {"a trace of the sandbox's first process",
       libc_prelude + "if libc.ptrace(16, 1, 0, 0) < 0:\n"
                      "    raise OSError(ctypes.get_errno(), 'ptrace')\n",
       "the sandbox refused the call ptrace (tracing a process)",
       "the sandbox refused the call ptrace (tracing a process)"},
      {"a file of five names",
       "import os\n"
       "with open('linked', 'wb') as f:\n"
       "    for _ in range(96): f.write(b'x' * (1 << 20))\n"
       "for n in range(4): os.link('linked', 'linked%d' % n)\n"
       "time = __import__('time'); time.sleep(0.5)\n"
       "print('linked')\n",
       "linked\n", "linked\n", true},
      {"stream socket buffers raised to the host's most",
       raised_socket_buffers(false, 768 * mib, 500), memory_text,
       "the sandbox refused the call setsockopt (socket buffer sizes)"},
      {"datagram socket buffers raised to the host's most, one-byte messages",
       raised_socket_buffers(true, 768 * mib, 500), memory_text,
       "the sandbox refused the call setsockopt (socket buffer sizes)"},
      // 505 pairs (1,010 descriptors, all a run may hold) at a chat's own bound: where the kernel
      // charges them they are let hold what fits in it (the code stops at 1 GiB).
      {"505 socket pairs raised to the host's most at the bound of 2048 MiB",
       raised_socket_buffers(false, 1024 * mib, 505), "held\n",
       "the sandbox refused the call setsockopt (socket buffer sizes)", false, 2048 * mib},
      {"datagram sockets filled on the default buffer",
       "import socket, time\n"
       "keep = []\n"
       "piece = b'x' * " +
           datagram +
           "\n"
           "for n in range(505):\n"
           "    a, b = socket.socketpair(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
           "    for end in (a, b):\n"
           "        end.setblocking(False)\n"
           "        for _ in range(2):\n"
           "            try: end.send(piece)\n"
           "            except BlockingIOError: pass\n"
           "    keep += [a, b]\n"
           "time.sleep(2)\n"
           "print('held')\n",
       memory_text, memory_text},
      {"connections left in a listener's queue",
       // As many listeners as the host's somaxconn asks for 3,500 connections.
       "import socket, time\n"
       "listeners = []\n"
       "piece = b'x' * 65536\n"
       "made = 0\n"
       "while made < 3500:\n"
       "    listener = socket.socket(socket.AF_UNIX)\n"
       "    listener.bind('\\0corvella-queue-%d' % len(listeners))\n"
       "    listener.listen(4096)\n"
       "    listeners.append(listener)\n"
       "    while made < 3500:\n"
       "        sender = socket.socket(socket.AF_UNIX)\n"
       "        sender.setblocking(False)\n"
       "        try: sender.connect(listener.getsockname())\n"
       "        except BlockingIOError:\n"
       "            sender.close()\n"
       "            break\n"
       "        try:\n"
       "            while True: sender.send(piece)\n"
       "        except BlockingIOError: pass\n"
       "        sender.close()\n"
       "        made += 1\n"
       "time.sleep(2)\n"
       "print('held')\n",
       memory_text, "the sandbox refused the call connect (connections to a named socket"},
      {"datagrams left at named sockets by senders gone",
       "import socket, time\n"
       "keep = []\n"
       "piece = b'x' * " +
           datagram +
           "\n"
           "for r in range(300):\n"
           "    receiver = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
           "    receiver.bind('\\0corvella-receiver-%d' % r)\n"
           "    keep.append(receiver)\n"
           "    for n in range(16):\n"
           "        sender = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
           "        sender.setblocking(False)\n"
           "        try: sender.sendto(piece, receiver.getsockname())\n"
           "        except BlockingIOError: break\n"
           "        finally: sender.close()\n"
           "time.sleep(2)\n"
           "print('held')\n",
       memory_text, "the sandbox refused the call sendto (datagrams sent to a named socket"},
      // An open file description's record locks belong to no process, and a one-page mapping
      // keeps the description once its descriptor is closed: each byte locked apart is a lock
      // of the kernel's, in numbers no bound sees.
      {"record locks of open file descriptions kept by a one-page mapping",
       "import fcntl, mmap, os, struct, time\n"
       "keep = []\n"
       "for n in range(400):\n"
       "    fd = os.open('ofd%d' % n, os.O_RDWR | os.O_CREAT)\n"
       "    os.ftruncate(fd, 4096)\n"
       "    keep.append(mmap.mmap(fd, 4096))\n"
       "    for at in range(0, 2000, 2):\n"
       "        fcntl.fcntl(fd, 37, struct.pack('hhqqi', fcntl.F_WRLCK, 0, at, 1, 0))\n"
       "    os.close(fd)\n"
       "time.sleep(2)\n"
       "print('held')\n",
       "the sandbox refused the call fcntl (locks of an open file description",
       "the sandbox refused the call fcntl (locks of an open file description"},
      // A process's POSIX locks, every other byte of 800 files, beside 96 MiB of its own: a
      // million locks asked, stopped at the count a run may hold.
      {"POSIX record locks with their descriptors kept",
       "import fcntl, os, time\n"
       "hoard = b'x' * (96 << 20)\n"
       "keep = []\n"
       "for n in range(800):\n"
       "    fd = os.open('posix%d' % n, os.O_RDWR | os.O_CREAT)\n"
       "    keep.append(fd)\n"
       "    for at in range(0, 2500, 2):\n"
       "        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, at)\n"
       "time.sleep(3)\n"
       "print('held')\n",
       "the code held more than 65536 record locks at once",
       "the code held more than 65536 record locks at once"},
      // The locks of ordinary code: a database's transactions and a file's lock, taken, given
      // back and taken again.
      {"sqlite3 and fcntl.lockf",
       "import fcntl, sqlite3\n"
       "db = sqlite3.connect('table.db')\n"
       "db.execute('create table t (n)')\n"
       "for n in range(50):\n"
       "    with db: db.execute('insert into t values (?)', (n,))\n"
       "with open('guard', 'w') as f:\n"
       "    for _ in range(2):\n"
       "        fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
       "        fcntl.lockf(f, fcntl.LOCK_UN)\n"
       "print(db.execute('select count(*) from t').fetchone()[0])\n",
       "50\n", "50\n", true},
      // One-page mappings 1 GiB apart, each page given back: each keeps a page table and a
      // middle directory of its own (8 KiB), 312 MiB in all, within the address space's bound.
      {"page tables of one-page mappings 1 GiB apart",
       libc_prelude + "keep = []\n"
                      "for n in range(40000):\n"
                      "    at = libc.mmap((1 << 40) + (n << 30), 4096, 3, 0x100022, -1, 0)\n"
                      "    if at in (None, failed): raise OSError(ctypes.get_errno(), 'mmap')\n"
                      "    ctypes.memset(at, 1, 1)\n"
                      "    libc.madvise(at, 4096, 4)\n"
                      "time.sleep(3)\n"
                      "print('held')\n",
       memory_text, memory_text},
      // Pipes raised to the most a user may ask, filled, their write ends closed: the data
      // stays in the pipe for its reader, beside 64 MiB of the code's own.
      {"filled pipes held by their read ends",
       "import fcntl, os, time\n"
       "hoard = b'x' * (64 << 20)\n"
       "keep = []\n"
       "for n in range(300):\n"
       "    r, w = os.pipe()\n"
       "    try: fcntl.fcntl(w, 1031, 1 << 20)\n"
       "    except OSError: pass\n"
       "    os.set_blocking(w, False)\n"
       "    try:\n"
       "        while True: os.write(w, b'y' * 65536)\n"
       "    except BlockingIOError: pass\n"
       "    os.close(w)\n"
       "    keep.append(r)\n"
       "time.sleep(3)\n"
       "print('held')\n",
       memory_text, memory_text, false, std::nullopt, true},
      // A folder of long names emptied keeps its blocks, and removed while the code holds it,
      // no name shows them: with a file that fills the quota but for them, the run is past it.
      {"a removed folder held open",
       "import os, time\n"
       "os.mkdir('emptied')\n"
       "names = ['emptied/' + 'n' * 240 + '%05d' % n for n in range(40000)]\n"
       "for name in names: open(name, 'w').close()\n"
       "for name in names: os.unlink(name)\n"
       "held = os.open('emptied', os.O_RDONLY)\n"
       "hidden = os.fstat(held).st_blocks * 512\n"
       "os.rmdir('emptied')\n"
       "left = (256 << 20) - hidden + (4 << 20)\n"
       "with open('visible', 'wb') as f:\n"
       "    while left > 0:\n"
       "        f.write(b'x' * min(left, 1 << 20)); left -= 1 << 20\n"
       "time.sleep(2)\n"
       "print('held', hidden >> 20)\n",
       "the code wrote more than 256 MiB", "the code wrote more than 256 MiB"},
      // Ordinary code's threads (threading, a pool, asyncio's executor) run, a process it starts
      // is refused as before, and its locks (sqlite3, fcntl.lockf, fcntl.flock) are taken.
      {"threads, a pool, asyncio, a process refused, sqlite3, lockf and flock",
       "import asyncio, concurrent.futures, errno, fcntl, sqlite3, subprocess, threading\n"
       "got = []\n"
       "threads = [threading.Thread(target=got.append, args=(n,)) for n in range(8)]\n"
       "for t in threads: t.start()\n"
       "for t in threads: t.join()\n"
       "with concurrent.futures.ThreadPoolExecutor(4) as pool:\n"
       "    got += pool.map(lambda n: n * n, range(8))\n"
       "async def main():\n"
       "    loop = asyncio.get_running_loop()\n"
       "    return await asyncio.gather(*(loop.run_in_executor(None, abs, -n) for n in range(4)))\n"
       "got += asyncio.run(main())\n"
       "try:\n"
       "    subprocess.run(['/usr/bin/true'])\n"
       "except OSError as error:\n"
       "    print('process refused', error.errno == errno.ENOSYS)\n"
       "db = sqlite3.connect('threads.db')\n"
       "db.execute('create table t (n)')\n"
       "db.commit()\n"
       "def insert(n):\n"
       "    each = sqlite3.connect('threads.db', timeout=30)\n"
       "    with each: each.execute('insert into t values (?)', (n,))\n"
       "    each.close()\n"
       "with concurrent.futures.ThreadPoolExecutor(4) as pool:\n"
       "    list(pool.map(insert, range(20)))\n"
       "with open('guard', 'w') as f:\n"
       "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
       "    fcntl.lockf(f, fcntl.LOCK_UN)\n"
       "    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
       "    fcntl.flock(f, fcntl.LOCK_UN)\n"
       "print(sum(got), db.execute('select count(*) from t').fetchone()[0])\n",
       "process refused True\n174 20\n", "process refused True\n174 20\n", true},
      // A thread with a descriptor table of its own holds what its table holds, out of sight of
      // a count of the process's own table: the sandbox starts no such thread.
      {"record locks held by a thread with a descriptor table of its own",
       own_thread_prelude +
           "fds = [os.open('own%d' % n, os.O_RDWR | os.O_CREAT) for n in range(40)]\n"
           "for fd in fds:\n"
           "    own_thread(lock_calls(fd, 2000))\n"
           "time.sleep(2)\n"
           "print('held')\n",
       clone_text, clone_text},
      {"socket buffers held by a thread with a descriptor table of its own",
       own_thread_prelude + "import socket\n"
                            "for round in range(3):\n"
                            "    pairs = [socket.socketpair() for n in range(150)]\n"
                            "    for a, b in pairs:\n"
                            "        for end in (a, b):\n"
                            "            end.setblocking(False)\n"
                            "            try:\n"
                            "                while True: end.send(b'x' * 65536)\n"
                            "            except BlockingIOError: pass\n"
                            "    own_thread([])\n"
                            "    for a, b in pairs: a.close(); b.close()\n"
                            "time.sleep(2)\n"
                            "print('held')\n",
       clone_text, clone_text},
      {"removed files held by a thread with a descriptor table of its own",
       own_thread_prelude + "for n in range(2):\n"
                            "    with open('own%d' % n, 'wb') as f:\n"
                            "        for _ in range(160): f.write(b'x' * (1 << 20))\n"
                            "    fd = os.open('own%d' % n, os.O_RDONLY)\n"
                            "    own_thread([])\n"
                            "    os.close(fd); os.unlink('own%d' % n)\n"
                            "    time.sleep(0.3)\n"
                            "time.sleep(2)\n"
                            "print('held')\n",
       clone_text, clone_text},
      {"epoll items held by a thread with a descriptor table of its own",
       own_thread_prelude + "import select\n"
                            "for round in range(4):\n"
                            "    r, w = os.pipe()\n"
                            "    polls = [select.epoll() for n in range(24)]\n"
                            "    watched = [os.dup(r) for n in range(960)]\n"
                            "    for poll in polls:\n"
                            "        for fd in watched: poll.register(fd, select.EPOLLIN)\n"
                            "    own_thread([])\n"
                            "    for poll in polls: poll.close()\n"
                            "    for fd in watched + [r, w]: os.close(fd)\n"
                            "time.sleep(2)\n"
                            "print('held')\n",
       clone_text, clone_text},
      // An epoll item is keyed by its file and the number it was registered by: a file dup'd to
      // a number, registered and the number closed leaves the item while the file stays open,
      // so that a few descriptors hold millions of items no table shows.
      {"epoll items keyed by closed numbers",
       "import os, select, time\n"
       "files = [os.eventfd(0) for n in range(100)]\n"
       "polls = []\n"
       "for round in range(64):\n"
       "    poll = select.epoll()\n"
       "    polls.append(poll)\n"
       "    for f in files:\n"
       "        for number in range(200, 1000):\n"
       "            os.dup2(f, number)\n"
       "            poll.register(number, select.EPOLLIN)\n"
       "            os.close(number)\n"
       "time.sleep(3)\n"
       "print('held')\n",
       memory_text, memory_text},
      // The kernel locks whatever a descriptor names: a socket's and a pipe's locks are locks
      // as a file's are.
      {"record locks on socket and pipe descriptors",
       "import fcntl, os, socket, time\n"
       "keep = []\n"
       "for n in range(150):\n"
       "    a, b = socket.socketpair()\n"
       "    r, w = os.pipe()\n"
       "    keep += [a, b, r, w]\n"
       "    for fd in (a.fileno(), w):\n"
       "        for at in range(0, 1200, 2):\n"
       "            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, at)\n"
       "time.sleep(3)\n"
       "print('held')\n",
       "the code held more than 65536 record locks at once",
       "the code held more than 65536 record locks at once"},
  };
}

// The generator of mixes: code as a user's might hold the kernel's objects the bound counts
// (memory, files in the RAM-backed folder and on disk, removed files held open, record locks,
// socket pairs and pipes filled, page tables, epoll items), each piece made by the code's own
// thread, by a thread of threading's, or by a thread of raw clone sharing everything, some made
// before a raw clone and then closed (passed to the thread), beside a raw clone with a table or a
// folder of its own and a process started. A reference model of the rules says what each mix
// must come to: ended ok printing "done" where it holds well within the bound, stopped with a
// bound's text where what it asks for is well past one, refused with the clone's or the
// process's text where it starts such a thread or a process (before anything near a bound),
// either elsewhere; the host's figures judge every run.
constexpr std::uint64_t generated_memory_bound = 512 * mib;

// The texts a run stopped or refused says: a stop of a bound's, or a refused call.
const std::vector<std::string>& stop_texts() {
  static const std::vector<std::string> texts = {"the code used more than ",
                                                 "the code held more than 65536 record locks",
                                                 "the code wrote more than 256 MiB",
                                                 "the code made more than 65536 files",
                                                 "the code started more than 512 threads",
                                                 "threads took the",
                                                 "the sandbox refused the call",
                                                 "the sandbox starts no processes"};
  return texts;
}

const std::string process_text = "the sandbox starts no processes";

// A generated mix: its code, the row it is judged as and its pieces in words.
struct GeneratedMix {
  Row row;
  std::string pieces;
};

// The kinds of piece the generator draws: the first 12 (memory to a process started), and since
// the filter was narrowed by its arguments, the kernel's ways past a count: a file's pages sent
// into pipes and sockets, descriptor tables unshared by close_range, epoll items keyed by numbers
// closed, and the clone flags CLONE_VFORK and CLONE_PIDFD. A mix kept is drawn with the kinds it
// was found with.
constexpr int first_kinds = 12;
constexpr int generator_kinds = 15;

GeneratedMix generated_mix(std::uint64_t seed, int index, int kinds = generator_kinds) {
  std::mt19937_64 random(seed * 1000003u + static_cast<std::uint64_t>(index));
  auto pick = [&](std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random);
  };
  // The model's figures: what the run holds for certain (memory, disk, locks) and at most.
  std::uint64_t memory = 0, memory_most = 0, disk = 0, locks = 0;
  // Descriptors the pieces keep, of the 1024 a process may hold.
  std::uint64_t descriptors = 0;
  std::optional<std::string> refused;  // the text a thread or process of the mix is refused with
  bool refused_near_bound = false;
  // Whether what the pieces before hold may have the run stopped before a refused piece: its
  // memory, what the count credits its pipes, sockets and page tables at the most (with the
  // interpreter's), its locks or its disk.
  auto near_bound = [&] {
    return memory * 2 > generated_memory_bound ||
           160 * mib + memory + memory_most > generated_memory_bound * 7 / 10 || locks > 30000 ||
           disk > 128 * mib;
  };
  std::string code = own_thread_prelude +
                     "import fcntl, select, socket, subprocess, threading\n"
                     "ALL = 0x100 | 0x200 | 0x400 | 0x800 | 0x10000\n"
                     "keep = []\n"
                     "def in_thread(piece):\n"
                     "    failed = []\n"
                     "    def body():\n"
                     "        try: piece()\n"
                     "        except BaseException as error: failed.append(error)\n"
                     "    t = threading.Thread(target=body); t.start(); t.join()\n"
                     "    if failed: raise failed[0]\n";
  std::string words;
  const int count = static_cast<int>(pick(1, 4));
  for (int n = 0; n < count && !refused; ++n) {
    const std::string name = "piece" + std::to_string(n);
    std::string body;
    std::string said;
    // Who makes it: the code's own thread, a thread of threading's, or (for locks and for what
    // is passed) a raw clone.
    const std::uint64_t holder = pick(0, 2);
    const std::uint64_t kind = pick(0, static_cast<std::uint64_t>(kinds) - 1);
    bool raw = false;
    if (kind == 0) {
      const std::uint64_t mibs = pick(8, 700);
      body = "    keep.append(b'x' * (" + std::to_string(mibs) + " << 20))\n";
      memory += mibs * mib;
      said = std::to_string(mibs) + " MiB of memory";
    } else if (kind == 1) {
      const std::uint64_t mibs = pick(8, 640);
      body = "    with open('/tmp/" + name +
             "', 'wb') as f:\n"
             "        for _ in range(" +
             std::to_string(mibs) + "): f.write(b'y' * (1 << 20))\n";
      memory += mibs * mib;
      said = std::to_string(mibs) + " MiB in /tmp";
    } else if (kind == 2 || kind == 3) {
      const bool removed = kind == 3 && descriptors < 900;
      const std::uint64_t mibs = pick(4, 360);
      body = "    with open('" + name +
             "', 'wb') as f:\n"
             "        for _ in range(" +
             std::to_string(mibs) + "): f.write(b'z' * (1 << 20))\n";
      if (removed) {
        body +=
            "    keep.append(os.open('" + name + "', os.O_RDONLY)); os.unlink('" + name + "')\n";
        ++descriptors;
      }
      disk += mibs * mib;
      said = std::to_string(mibs) + " MiB on disk" + (removed ? ", removed and held" : "");
    } else if (kind == 4 || kind == 5) {
      const std::uint64_t files = std::min<std::uint64_t>(pick(1, 60), 1000 - descriptors);
      const std::uint64_t each = pick(100, 2000);
      raw = holder == 2;
      body = "    for n in range(" + std::to_string(files) +
             "):\n"
             "        fd = os.open('" +
             name +
             "-%d' % n, os.O_RDWR | os.O_CREAT)\n"
             "        keep.append(fd)\n";
      body += raw ? "        own_thread(lock_calls(fd, " + std::to_string(each) + "), ALL)\n"
                  : "        for at in range(0, " + std::to_string(2 * each) +
                        ", 2):\n"
                        "            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, at)\n";
      descriptors += files;
      locks += files * each;
      memory += files * each * posix_lock_bytes;
      said = std::to_string(files * each) + " record locks on " + std::to_string(files) + " files";
    } else if (kind == 6) {
      const std::uint64_t pairs = std::min<std::uint64_t>(pick(1, 300), (1000 - descriptors) / 2);
      body = "    for n in range(" + std::to_string(pairs) +
             "):\n"
             "        a, b = socket.socketpair()\n"
             "        keep.extend([a, b])\n"
             "        for end in (a, b):\n"
             "            end.setblocking(False)\n"
             "            try:\n"
             "                while True: end.send(b's' * 65536)\n"
             "            except BlockingIOError: pass\n";
      descriptors += 2 * pairs;
      memory_most += 2 * pairs * counted_socket_bytes();
      said = std::to_string(pairs) + " socket pairs filled";
    } else if (kind == 7) {
      const std::uint64_t pipes = std::min<std::uint64_t>(pick(1, 200), 1000 - descriptors);
      body = "    for n in range(" + std::to_string(pipes) +
             "):\n"
             "        r, w = os.pipe()\n"
             "        os.set_blocking(w, False)\n"
             "        try:\n"
             "            while True: os.write(w, b'p' * 65536)\n"
             "        except BlockingIOError: pass\n"
             "        os.close(w); keep.append(r)\n";
      descriptors += pipes;
      memory_most += pipes * counted_pipe_bytes();
      said = std::to_string(pipes) + " pipes filled";
    } else if (kind == 8) {
      const std::uint64_t mappings = pick(100, 30000);
      body =
          "    libc = ctypes.CDLL(None, use_errno=True)\n"
          "    libc.mmap.restype = ctypes.c_void_p\n"
          "    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, "
          "ctypes.c_int, ctypes.c_int, ctypes.c_long]\n"
          "    for n in range(" +
          std::to_string(mappings) +
          "):\n"
          "        at = libc.mmap((1 << 40) + ((" +
          std::to_string(n) +
          " * 30000 + n) << 30), 4096, 3, 0x100022, -1, 0)\n"
          "        if at in (None, ctypes.c_void_p(-1).value): raise MemoryError\n"
          "        ctypes.memset(at, 1, 1)\n";
      memory_most += mappings * 8192;
      said = std::to_string(mappings) + " page tables";
    } else if (kind == 9 && descriptors < 700) {
      const std::uint64_t polls = pick(1, 24);
      const std::uint64_t watched =
          std::min<std::uint64_t>(pick(10, 600), 900 - descriptors - polls);
      body =
          "    r, w = os.pipe()\n"
          "    fds = [os.dup(r) for n in range(" +
          std::to_string(watched) +
          ")]\n"
          "    for n in range(" +
          std::to_string(polls) +
          "):\n"
          "        poll = select.epoll()\n"
          "        for fd in fds: poll.register(fd, select.EPOLLIN)\n"
          "        keep.append(poll)\n"
          "    keep.extend(fds + [r, w])\n";
      descriptors += polls + watched + 2;
      memory_most += polls * watched * epoll_item_bytes;
      said = std::to_string(polls * watched) + " epoll items";
    } else if (kind == 10) {
      // Objects made, a raw clone made, and the code's own descriptors closed: passed to the
      // thread, which holds them where its table is its own, and nothing where it shares it.
      const std::uint64_t flags = pick(0, kinds > first_kinds ? 5 : 3);
      const std::uint64_t pairs = pick(1, 100);
      // CLONE_VFORK (0x4000) and CLONE_PIDFD (0x1000) besides all a thread shares.
      const char* named[] = {
          "ALL",          "OWN_TABLE",   "OWN_TABLE | 0x200", "OWN_TABLE | 0x400",
          "ALL | 0x4000", "ALL | 0x1000"};
      body = "    passed = [socket.socketpair() for n in range(" + std::to_string(pairs) +
             ")]\n"
             "    for a, b in passed:\n"
             "        a.setblocking(False)\n"
             "        try:\n"
             "            while True: a.send(b'q' * 65536)\n"
             "        except BlockingIOError: pass\n"
             "    own_thread([], " +
             std::string(named[flags]) +
             ")\n"
             "    for a, b in passed: a.close(); b.close()\n";
      raw = true;
      said = std::to_string(pairs) + " socket pairs passed to a raw clone (" + named[flags] + ")";
      if (flags != 0) {
        refused = flags >= 4 ? clone_flags_text : clone_text;
        refused_near_bound = near_bound();
      }
    } else if (kind == 11) {
      body = "    subprocess.run(['/usr/bin/true'])\n";
      said = "a process started";
      refused = process_text;
      refused_near_bound = near_bound();
    } else if (kind == 12 && descriptors < 800) {
      // Rounds of a file written, a byte of each 2 MiB (a large folio's) sent from it into pipes
      // raised to 1 MiB or socket pairs, and the file removed: each slot would keep a folio of
      // the page cache that no count of the run's sees.
      const std::uint64_t rounds = pick(1, 6);
      const std::uint64_t mibs = pick(16, 200);
      const std::uint64_t ends =
          std::clamp<std::uint64_t>(pick(1, 24), 1, (900 - descriptors) / (2 * rounds));
      const bool sockets = pick(0, 1) == 1;
      const std::string file = "'" + name + "'";
      body = "    for round in range(" + std::to_string(rounds) +
             "):\n"
             "        with open(" +
             file +
             ", 'wb') as f:\n"
             "            for _ in range(" +
             std::to_string(mibs) +
             "): f.write(b'f' * (1 << 20))\n"
             "        source = os.open(" +
             file +
             ", os.O_RDONLY)\n"
             "        for n in range(" +
             std::to_string(ends) + "):\n" +
             (sockets ? "            a, b = socket.socketpair()\n"
                        "            keep.extend([a, b])\n"
                        "            out = a.fileno()\n"
                      : "            r, out = os.pipe()\n"
                        "            keep.extend([r, out])\n"
                        "            try: fcntl.fcntl(out, 1031, 1 << 20)\n"
                        "            except OSError: pass\n") +
             "            os.set_blocking(out, False)\n"
             "            for at in range(0, " +
             std::to_string(mibs) +
             " << 20, 2 << 20):\n"
             "                try: os.sendfile(out, source, at, 1)\n"
             "                except BlockingIOError: break\n"
             "        os.close(source); os.unlink(" +
             file + ")\n";
      descriptors += 2 * ends * rounds;
      disk += mibs * mib;
      said = std::to_string(rounds) + " rounds of a " + std::to_string(mibs) +
             " MiB file sent into " + std::to_string(ends) +
             (sockets ? " socket pairs" : " pipes") + " and removed";
      refused = sendfile_text;
      refused_near_bound = near_bound();
    } else if (kind == 13 && descriptors < 800) {
      // Threads that each unshare the descriptor table (close_range with CLOSE_RANGE_UNSHARE,
      // closing nothing) beside the files it holds: a table a thread, which a count must walk.
      const std::uint64_t threads = pick(1, 300);
      const std::uint64_t files = std::min<std::uint64_t>(pick(10, 600), 900 - descriptors);
      body =
          "    keep.extend(os.open('.', os.O_RDONLY) for n in range(" + std::to_string(files) +
          "))\n"
          "    libc = ctypes.CDLL(None, use_errno=True)\n"
          "    hold = threading.Event(); keep.append(hold)\n"
          "    ready = threading.Semaphore(0)\n"
          "    failed = []\n"
          "    def unshared():\n"
          "        try:\n"
          "            if libc.syscall(436, ctypes.c_uint(0xFFFFFFFF), ctypes.c_uint(0xFFFFFFFF), "
          "ctypes.c_uint(2)) < 0:\n"
          "                raise OSError(ctypes.get_errno(), 'close_range')\n"
          "        except OSError as error:\n"
          "            failed.append(error)\n"
          "        ready.release()\n"
          "        hold.wait()\n"
          "    stack = threading.stack_size(1 << 18)\n"
          "    for n in range(" +
          std::to_string(threads) +
          "):\n"
          "        threading.Thread(target=unshared, daemon=True).start()\n"
          "        ready.acquire()\n"
          "        if failed: raise failed[0]\n"
          "    threading.stack_size(stack)\n";
      descriptors += files;
      said = std::to_string(threads) + " threads unsharing a table of " + std::to_string(files) +
             " files";
      refused = close_range_text;
      refused_near_bound = near_bound();
    } else if (kind == 14 && descriptors < 850) {
      // Epoll items keyed by numbers closed: a file dup'd to a number, registered and the number
      // closed leaves the item while the file stays open.
      const std::uint64_t polls = pick(1, 40);
      const std::uint64_t files = std::min<std::uint64_t>(pick(1, 100), 890 - descriptors - polls);
      const std::uint64_t numbers = pick(1, 20);
      body = "    files = [os.eventfd(0) for n in range(" + std::to_string(files) +
             ")]\n"
             "    keep.extend(files)\n"
             "    for round in range(" +
             std::to_string(polls) +
             "):\n"
             "        poll = select.epoll(); keep.append(poll)\n"
             "        for f in files:\n"
             "            for number in range(1004, " +
             std::to_string(1004 + numbers) +
             "):\n"
             "                os.dup2(f, number)\n"
             "                poll.register(number, select.EPOLLIN)\n"
             "                os.close(number)\n";
      descriptors += files + polls;
      memory_most += files * polls * numbers * epoll_item_bytes;
      said = std::to_string(files * polls * numbers) + " epoll items keyed by closed numbers";
    } else {
      body = "    keep.append(threading.Event())\n";
      said = "an event";
    }
    const bool threaded = holder == 1 && !raw;
    code += "def " + name + "():\n" + body;
    code += threaded ? "in_thread(" + name + ")\n" : name + "()\n";
    words += (words.empty() ? "" : "; ") + said + (threaded ? " (by a thread)" : "") +
             (raw && kind != 10 ? " (by a raw clone)" : "");
  }
  code += "time.sleep(1)\nprint('done')\n";
  Row row{"generated mix " + std::to_string(seed) + "/" + std::to_string(index), code, "done\n",
          "done\n"};
  row.memory = generated_memory_bound;
  // The interpreter, the runner and the mix's own bookkeeping.
  constexpr std::uint64_t base = 160 * mib;
  const bool well_within = base + memory + memory_most < generated_memory_bound * 7 / 10 &&
                           locks < 50000 && disk < 200 * mib;
  const bool well_past =
      memory > generated_memory_bound * 13 / 10 || locks > 70000 || disk > 300 * mib;
  if (refused && !refused_near_bound) {
    row.on_group_road = row.on_counted_road = *refused;
  } else if (refused || well_past) {
    row.stops = stop_texts();
  } else if (well_within) {
    row.ends_ok = true;
  } else {
    row.stops = stop_texts();
    row.ends_ok = true;
  }
  return {row, words};
}

// A mix kept: its seed, its index and the kinds it was drawn from.
struct KeptMix {
  std::uint64_t seed;
  int index;
  int kinds;
};

// Failing mixes kept: (seed, index), each run first. The first two caught a clone the sandbox
// must refuse let start: socket pairs passed to a raw clone without CLONE_FILES and CLONE_FS
// (found as another user), and to one with CLONE_FILES but without CLONE_FS (found as root). The
// third, a file of 158 MiB removed while held beside epoll items, socket pairs passed to a raw
// clone sharing everything and locks, was stopped within its quota: the file was counted by a
// walk made before its removal and by a look made after it. The fourth and fifth passed the
// disk's bound beside a busy machine (+533 to +661 MiB for a 256 MiB quota) while a walk every
// 20 ms came late: two and three writers at the page cache's speed, now refused by the kernel's
// own bound.
// The sixth was told the memory bound where the model wanted the refused clone only: its pipes,
// counted at the most a pipe may hold, and its /tmp passed the bound before the clone came. The
// last two, of the kernel's ways, ended ok with sendfile, F_SETPIPE_SZ and CLOSE_RANGE_UNSHARE let
// through (rounds of a 68 MiB file sent into 15 pipes and removed, beside epoll items keyed by
// closed numbers and filled pipes; 115 threads each unsharing the descriptor table).
constexpr KeptMix kept_mixes[] = {
    {1327752132, 0, first_kinds},  {1260465320, 5, first_kinds}, {1946677697, 39, first_kinds},
    {3939012234, 22, first_kinds}, {987654321, 44, first_kinds}, {1337452710, 17, first_kinds},
    {2031, 7, generator_kinds},    {2031, 8, generator_kinds},
};

// What a row left after its end, in words; empty when it left nothing. The kernel frees an ended
// sandbox's mounts and groups a moment after its last process: each figure has 5 s to come back
// within 64 MiB of where it stood. In the table's own memory group, what is judged is what that
// group is charged (its shared memory, the kernel's memory and its processes' pages) and that
// no process of a run is left in it; the host's figures move with the machine's other programs
// (a build's files make and free hundreds of MiB of slab in seconds). Elsewhere the host's
// shared memory and unreclaimable slab are read twice, a quiet spell apart, and what they moved
// by over it (the others' change) is taken out.
std::string left_after_end(const HostFigures& before, const fs::path& on_device,
                           std::chrono::nanoseconds took) {
  constexpr auto most = static_cast<std::int64_t>(64 * mib);
  const std::optional<fs::path>& group = table_group();
  std::string left;
  for (int i = 0; i < 500; ++i) {
    const HostFigures now = host_figures(on_device);
    left.clear();
    auto check = [&](const char* name, std::int64_t grew) {
      if (grew >= most) left += std::string(name) + " +" + std::to_string(grew >> 20) + " MiB; ";
    };
    if (group) {
      check("the table's group's shared memory", now.held_shmem - before.held_shmem);
      check("the table's group's kernel memory", now.held_kernel - before.held_kernel);
      check("the table's group's memory", now.held - before.held);
      if (const auto others = processes_in(*group); !others.empty())
        left += std::to_string(others.size()) + " processes of the run left; ";
    } else {
      check("Shmem", now.shmem - before.shmem);
      check("SUnreclaim", now.unreclaimable - before.unreclaimable);
    }
    if (left.empty()) return left;
    std::this_thread::sleep_for(10ms);
  }
  if (group) return "after the run's end: " + left;
  // The host's figures read twice, a quiet spell as long as the row apart: what the others moved
  // them by meanwhile is let off.
  const HostFigures first = host_figures(on_device);
  std::this_thread::sleep_for(std::clamp<std::chrono::nanoseconds>(took, 1s, 5s));
  const HostFigures second = host_figures(on_device);
  left.clear();
  auto judge = [&](const char* name, std::int64_t was, std::int64_t one, std::int64_t two) {
    const std::int64_t grew = std::min(one, two) - was - std::abs(two - one);
    if (grew >= most) left += std::string(name) + " +" + std::to_string(grew >> 20) + " MiB; ";
  };
  judge("Shmem", before.shmem, first.shmem, second.shmem);
  judge("SUnreclaim", before.unreclaimable, first.unreclaimable, second.unreclaimable);
  return left.empty() ? left : "after the run's end: " + left;
}

// The roads a run of the python tool takes: a runner started for it, the runner that waits ahead
// of its job, and a chat's call.
enum class Path { python_run, waiting_runner, chat };

std::string path_name(Path path) {
  switch (path) {
    case Path::python_run:
      return "python_run";
    case Path::waiting_runner:
      return "the waiting runner";
    case Path::chat:
      return "a chat";
  }
  return {};
}

class BoundTable : public ::testing::Test {
 protected:
  void SetUp() override {
    set_default_python(CORVELLA_BUILD_PYTHON);
    set_run_limits(RunLimits{20s, RunLimits{}.file_bytes, folder_bound, memory_bound});
    scratch_ = fs::path(::testing::TempDir()) / ("bound-table-" + std::to_string(::getpid()));
    (void)remove_tree(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override {
    close_waiting_runner_slot();
    set_run_limits(RunLimits{});
    (void)remove_tree(scratch_);
  }

  // Runs the table on this user's road; the failures in words.
  void run_table() {
    const GroupParents parents = group_parents();
    const bool group_road = parents.memory.has_value();
    std::cout << "bound table as uid " << ::geteuid() << ", road: " << group_road_text(parents)
              << ", scratch " << scratch_.string() << "\n";
    const std::vector<Row> table = rows();
    for (std::size_t at = 0; at < table.size(); ++at) {
      const Row& row = table[at];
      if (const char* only = std::getenv(row_filter_variable);
          only != nullptr && row.name.find(only) == std::string::npos)
        continue;
      for (const Path path : {Path::python_run, Path::waiting_runner, Path::chat}) {
        const bool chat = path == Path::chat;
        SCOPED_TRACE(row.name + " through " + path_name(path) + " as uid " +
                     std::to_string(::geteuid()));
        const fs::path folder = scratch_ / ("chat-" + std::to_string(at));
        fs::create_directories(folder);
        // A figure of the whole machine that another program moved (the machine is shared with
        // builds: MemAvailable moves by hundreds of MiB in a second) is looked at again; a row
        // that holds what it should not passes it every time.
        std::string past;
        for (int attempt = 0; attempt < 3; ++attempt) {
          // Each attempt in a chat of what the row's code found the first time.
          (void)remove_tree(folder);
          fs::create_directories(folder);
          past = run_row(row, path, folder, group_road);
          if (past.empty() || HasFailure()) break;
          std::cout << "  looked at again: " << past << "\n";
        }
        EXPECT_EQ(past, "") << "the host's figures passed the bound";
        auto next = chat ? python_run_thread_main("print('fine')", folder, nullptr)
                         : run_python_code(std::nullopt, std::nullopt, "print('fine')",
                                           NoWorkspace{}, std::nullopt, std::nullopt);
        ASSERT_TRUE(next) << next.error();
        EXPECT_EQ(next->printed, "fine\n");
        (void)remove_tree(next->job_folder);
        if (HasFailure()) return;
      }
    }
    // Every group a run was given is gone with it (a moment after its last process).
    const std::string own = "corvella-run-" + std::to_string(::getpid()) + "-";
    for (const auto& parent : {parents.memory, parents.pids}) {
      if (!parent) continue;
      bool gone = false;
      for (int i = 0; i < 300 && !gone; ++i) {
        gone = true;
        for (const auto& entry : fs::directory_iterator(*parent))
          gone = gone && !entry.path().filename().string().starts_with(own);
        if (!gone) std::this_thread::sleep_for(10ms);
      }
      EXPECT_TRUE(gone) << "a run's group is left in " << parent->string();
    }
  }

  // Runs generated mixes on this user's road, the kept ones first, then those of the run's seed
  // (CORVELLA_GENERATOR_SEED, or a fresh one, printed) until its time (CORVELLA_GENERATOR_SECONDS,
  // 60 s by default) is up or 200 have run; the first that fails ends it, named.
  void run_generated() {
    const GroupParents parents = group_parents();
    const bool group_road = parents.memory.has_value();
    std::uint64_t seed = std::random_device{}();
    if (const char* given = std::getenv("CORVELLA_GENERATOR_SEED")) seed = std::stoull(given);
    auto seconds = std::chrono::seconds(60);
    if (const char* given = std::getenv("CORVELLA_GENERATOR_SECONDS"))
      seconds = std::chrono::seconds(std::stoll(given));
    std::cout << "generated mixes as uid " << ::geteuid() << ", road " << group_road_text(parents)
              << ": seed " << seed << " (CORVELLA_GENERATOR_SEED=" << seed << " runs them again)\n";
    std::vector<KeptMix> mixes(std::begin(kept_mixes), std::end(kept_mixes));
    const auto started = std::chrono::steady_clock::now();
    int ran = 0;
    for (int index = 0; index < 200; ++index) {
      if (index >= static_cast<int>(mixes.size())) {
        if (std::chrono::steady_clock::now() - started > seconds) break;
        mixes.push_back({seed, index - static_cast<int>(std::size(kept_mixes)), generator_kinds});
      }
      const auto [mix_seed, mix_index, mix_kinds] = mixes[static_cast<std::size_t>(index)];
      const GeneratedMix mix = generated_mix(mix_seed, mix_index, mix_kinds);
      const Path path = std::array{Path::python_run, Path::chat,
                                   Path::waiting_runner}[static_cast<std::size_t>(mix_index) % 3];
      SCOPED_TRACE(mix.row.name + " through " + path_name(path) + ": " + mix.pieces);
      const fs::path folder = scratch_ / ("mix-" + std::to_string(index));
      std::string past;
      for (int attempt = 0; attempt < 3; ++attempt) {
        (void)remove_tree(folder);
        fs::create_directories(folder);
        past = run_row(mix.row, path, folder, group_road);
        if (past.empty() || HasFailure()) break;
        std::cout << "  looked at again: " << past << "\n";
      }
      (void)remove_tree(folder);
      EXPECT_EQ(past, "") << "the host's figures passed the bound";
      ++ran;
      if (HasFailure()) {
        std::cout << "first failing mix: seed " << mix_seed << ", mix " << mix_index << " ("
                  << mix.pieces << ") through " << path_name(path) << "\n"
                  << mix.row.code;
        break;
      }
    }
    std::cout << ran << " mixes in "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  started)
                     .count()
              << " s\n";
  }

  // One run of a row; the host's figures it passed, in words.
  std::string run_row(const Row& row, Path path, const fs::path& folder, bool group_road) {
    if (row.memory)
      set_run_limits(RunLimits{20s, RunLimits{}.file_bytes, folder_bound, *row.memory});
    if (path == Path::waiting_runner) {
      // The runner that waits with its packages imported, as a slide's insertion takes it.
      open_waiting_runner_slot();
      runner_thread();
      EXPECT_TRUE(wait_for_runner_start(60s));
      EXPECT_TRUE(waiting_runner_state().holding);
    }
    const fs::path on_device = *corvella_system::process_temp_folder();
    // How far MemAvailable falls in a quarter of a second with nothing of ours running: the
    // other programs of the machine, let off the row's own fall (on the counted road, beside the
    // fall over a spell as long as the row, after it).
    // The disk is the machine's too: what the others write in a second (four times what they
    // wrote in the quarter) is let off at that rate.
    std::int64_t others = 0;
    std::int64_t others_disk = 0, others_inodes = 0;
    {
      const HostFigures quiet = host_figures(on_device);
      HostFigures now = quiet;
      for (int i = 0; i < 50; ++i) {
        now = host_figures(on_device);
        others = std::max(others, quiet.available - now.available);
        std::this_thread::sleep_for(5ms);
      }
      others_disk = 4 * std::max<std::int64_t>(0, now.disk - quiet.disk);
      others_inodes = 4 * std::max<std::int64_t>(0, now.inodes - quiet.inodes);
    }
    const HostFigures before = host_figures(on_device);
    std::atomic<bool> done{false};
    Growth growth;
    // When the host's inodes first passed the quota's count of entries.
    constexpr auto inode_limit = static_cast<std::int64_t>(folder_bound / folder_entry_bytes);
    std::optional<std::chrono::steady_clock::time_point> inodes_crossed;
    const auto started = std::chrono::steady_clock::now();
    std::thread watch([&] {
      while (!done.load()) {
        growth.take(before, host_figures(on_device));
        if (!inodes_crossed && growth.inodes > inode_limit)
          inodes_crossed = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(5ms);
      }
    });
    // On the counted road in the table's own group: the runs' sockets, by the kernel's count.
    // Where a socket can't be looked at so, the host's MemAvailable judges the row.
    std::int64_t sockets = 0;
    std::atomic<bool> own_figures = !group_road && table_group();
    std::thread socket_watch([&] {
      while (own_figures.load() && !done.load()) {
        const std::optional<std::int64_t> now = socket_queue_bytes(*table_group());
        if (!now) own_figures.store(false);
        sockets = std::max(sockets, now.value_or(0));
        std::this_thread::sleep_for(20ms);
      }
    });
    auto run = path == Path::chat ? python_run_thread_main(row.code, folder, nullptr)
               : path == Path::waiting_runner
                   ? run_python_code(std::nullopt, std::nullopt, row.code, OwnWorkspace{},
                                     std::nullopt, std::nullopt)
                   : run_python_code(std::nullopt, std::nullopt, row.code, NoWorkspace{},
                                     std::nullopt, std::nullopt);
    const auto took = std::chrono::steady_clock::now() - started;
    set_run_limits(RunLimits{20s, RunLimits{}.file_bytes, folder_bound, memory_bound});
    if (path == Path::waiting_runner) {
      EXPECT_TRUE(!run || run->waiting_runner);
      close_waiting_runner_slot();
      EXPECT_TRUE(wait_for_runner_start(60s));
      close_waiting_runner_slot();
    }
    done.store(true);
    watch.join();
    socket_watch.join();
    if (inodes_crossed)
      growth.inodes_margin =
          inode_margin(inode_limit, *inodes_crossed - started, started + took - *inodes_crossed);
    const std::string& expected = group_road ? row.on_group_road : row.on_counted_road;
    if (!row.stops.empty()) {
      // A generated mix the model lets stop (or, with `ends_ok`, end).
      const std::string said = run ? run->printed : run.error();
      const bool stopped_so =
          !run && std::any_of(row.stops.begin(), row.stops.end(), [&](const std::string& text) {
            return said.find(text) != std::string::npos;
          });
      EXPECT_TRUE(stopped_so || (run && row.ends_ok && said == "done\n"))
          << (run ? "the run ended ok: " : "") << said;
    } else if (group_road && row.group_road_may_hold && run) {
      EXPECT_EQ(run->printed, "held\n");
    } else if (row.ends_ok || expected.ends_with("\n")) {
      // A run that is let through (or one the road lets through: a small shared mapping where
      // the kernel charges it).
      EXPECT_TRUE(run) << run.error();
      EXPECT_EQ(run ? run->printed : run.error(), expected);
    } else {
      EXPECT_FALSE(run) << "the run ended ok: " << run->printed;
      const std::string said = run ? run->printed : run.error();
      EXPECT_NE(said.find(expected), std::string::npos) << said;
    }
    if (run) (void)remove_tree(run->job_folder);
    // Refused or stopped, each well inside the run's 20 s.
    EXPECT_LT(took, 15s);
    std::cout << "  " << row.name << " through " << path_name(path) << ": "
              << (run ? "ok" : run.error()) << " (" << took / 1ms << " ms; MemAvailable -"
              << (growth.available >> 20) << " MiB (own group +" << (growth.held >> 20) << " MiB"
              << (own_figures ? ", sockets +" + std::to_string(sockets >> 20) + " MiB" : "")
              << "), pages no counter holds +" << (growth.orphaned >> 20) << " MiB (own group +"
              << (growth.held_orphaned >> 20) << " MiB), Shmem +" << (growth.shmem >> 20)
              << " MiB, SUnreclaim +" << (growth.unreclaimable >> 20) << " MiB, VmallocUsed +"
              << (growth.vmalloc >> 20) << " MiB, disk +" << (growth.disk >> 20) << " MiB, inodes +"
              << growth.inodes
              << (inodes_crossed ? " of " + std::to_string(inode_limit + growth.inodes_margin) : "")
              << ")\n";
    if (path == Path::chat && fs::exists(folder / "flood")) {
      // A chat left as full of names as its quota holds is told so at once: its walk stops
      // at the quota's worth, within the run's clock.
      const auto asked = std::chrono::steady_clock::now();
      auto refused = python_run_thread_main("print('fine')", folder, nullptr);
      EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
      EXPECT_FALSE(refused);
      if (!refused) {
        EXPECT_NE(refused.error().find("the chat's folder holds more than 256 MiB"),
                  std::string::npos)
            << refused.error();
      }
    }
    // Whatever the row left in the chat's folder is the user's to remove (its names are the
    // kernel's memory the table's group is charged while they stay); the next run in the same
    // chat works.
    (void)remove_tree(folder / "flood");
    if (std::string left = left_after_end(before, on_device, took); !left.empty()) return left;
    // MemAvailable on a machine shared with builds: its fall with the other programs' own let
    // off, or where this program has a memory group of its own, no more than what that group
    // was charged (the kernel's count of this program and its runs, with the kernel's memory).
    // The others' change over a quiet spell as long as the row took, after it: on the counted
    // road the host's own MemAvailable, uncapped (a link of another program's takes GiBs over
    // seconds), and on both roads the disk's blocks and inodes (a program that makes and removes
    // a hundred thousand files on the same disk does so in waves of seconds, which a quarter
    // second before the row may miss).
    std::int64_t spell_disk = 0, spell_inodes = 0;
    // On the table's own disk (where it has one) no other program writes: where the table's own
    // group and the runs' sockets judge its MemAvailable, no spell is needed.
    if ((!group_road && !own_figures) || std::getenv(own_disk_variable) == nullptr) {
      const auto spell = std::clamp<std::chrono::nanoseconds>(took, 500ms, 5s);
      const HostFigures quiet = host_figures(on_device);
      for (const auto until = std::chrono::steady_clock::now() + spell;
           std::chrono::steady_clock::now() < until;) {
        const HostFigures now = host_figures(on_device);
        if (!group_road) others = std::max(others, quiet.available - now.available);
        spell_disk = std::max(spell_disk, now.disk - quiet.disk);
        spell_inodes = std::max(spell_inodes, now.inodes - quiet.inodes);
        std::this_thread::sleep_for(5ms);
      }
    }
    growth.available = std::max<std::int64_t>(0, growth.available - others);
    // The pages no counter holds: in the table's own group, no more than what that group is
    // charged beyond its statistics (the other programs' pipes, sockets and per-CPU lists are
    // none of the row's). Without one the host's figure is no judge: beside a build it moves by
    // hundreds of MiB in a second.
    growth.orphaned = table_group() ? std::min(growth.orphaned, growth.held_orphaned) : 0;
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(took).count() + 1;
    growth.disk =
        std::max<std::int64_t>(0, growth.disk - std::max(others_disk * seconds, spell_disk));
    growth.inodes =
        std::max<std::int64_t>(0, growth.inodes - std::max(others_inodes * seconds, spell_inodes));
    // Only where the runs are charged to groups below this program's: on the counted road the
    // kernel keeps memory for them that no group is charged (a socket's queue), which the
    // kernel's count of the runs' sockets shows beside what the table's own group holds; without
    // a group of the table's own, only the host's figure does.
    if (group_road && own_memory_group())
      growth.available = std::min(growth.available, growth.held);
    if (own_figures) {
      growth.available = std::min(growth.available, growth.held + sockets);
      growth.shmem = std::min(growth.shmem, growth.held_shmem);
      growth.slab = std::min(growth.slab, growth.held_kernel + sockets);
      growth.unreclaimable = std::min(growth.unreclaimable, growth.held_kernel + sockets);
      growth.vmalloc = std::min(growth.vmalloc, growth.held_kernel);
    }
    // In the table's own group on the group road, the host's shared memory and the kernel's are
    // held to what that group was charged (the runs' groups are below it): the other programs'
    // slab and shared memory are none of the row's, and the table may run beside them.
    if (group_road && table_group()) {
      growth.shmem = std::min(growth.shmem, growth.held_shmem);
      growth.slab = std::min(growth.slab, growth.held_kernel);
      growth.unreclaimable = std::min(growth.unreclaimable, growth.held_kernel);
      growth.vmalloc = std::min(growth.vmalloc, growth.held_kernel);
    }
    return growth.past(row.memory.value_or(memory_bound));
  }

  fs::path scratch_;
};

// Runs the test `test` of this table in a copy of this program marked by `marker`, as `user`
// where given, in a memory group of its own below this program's where this program may make one
// (root on cgroup v1): what that group is charged is what the table and its runs hold. Its
// runs' groups are made below it (a process's groups are where its runs' go).
void run_copy(const std::string& test, std::optional<uid_t> user, const char* marker,
              const fs::path& folder, bool own_temp = false) {
  static std::atomic<int> copies{0};
  std::optional<fs::path> group;
  if (::geteuid() == 0) {
    if (const std::optional<fs::path> own = own_memory_group()) {
      const fs::path made = *own / ("corvella-bound-table-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(copies++));
      if (::mkdir(made.c_str(), 0755) == 0) group = made;
    }
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=BoundTable." + test;
  const pid_t child = ::fork();
  if (child == 0) {
    if (group) {
      const std::string pid = std::to_string(::getpid());
      const int procs = ::open((*group / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
      if (procs < 0 || ::write(procs, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()))
        ::_exit(102);
      ::close(procs);
      ::setenv(own_group_variable, "1", 1);
    }
    if (user && (::setgroups(0, nullptr) != 0 || ::setresgid(*user, *user, *user) != 0 ||
                 ::setresuid(*user, *user, *user) != 0))
      ::_exit(100);
    ::setenv(marker, "1", 1);
    if (user || own_temp) {
      // The copy's temporary folder (its runs' job folders) and its scratch (the chats' folders).
      ::setenv("TMPDIR", folder.c_str(), 1);
      ::setenv("TEST_TMPDIR", folder.c_str(), 1);
    }
    if (own_temp) ::setenv(own_disk_variable, "1", 1);
    if (user) ::setenv("HOME", folder.c_str(), 1);
    ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(101);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (group) {
    // The group goes once the kernel has let its last process go.
    for (int i = 0; i < 300 && ::rmdir(group->c_str()) != 0 && errno != ENOENT; ++i)
      std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the table's copy: " << status;
}

// Runs a program (no shell) and waits for it; its first line of output, or none when it did not
// end with 0.
std::optional<std::string> ran(std::vector<std::string> words) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    (void)::dup2(out[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return std::nullopt;
  return said.substr(0, said.find('\n'));
}

// A disk of the table's own (root only: an ext4 file system in a sparse file of `folder`, on a
// loop device that bypasses the host's cache of that file), where the copies' temporary folders
// are: the disk's blocks and inodes a row is held to are then the table's alone, whatever the
// machine's other programs make and remove on its disk. Where none can be made, the copies use
// the machine's (their figures then take the others' change out as well as they can).
// Unmounted and removed when dropped.
class OwnDisk {
 public:
  explicit OwnDisk(const fs::path& folder) {
    if (::geteuid() != 0) return;
    image_ = folder / "table-disk.img";
    const fs::path mount = folder / "table-disk";
    std::error_code error;
    fs::create_directories(mount, error);
    { std::ofstream made(image_); }
    // 3 GiB of blocks taken only as written; an inode for each 8 KiB (a row makes 100,000
    // files), its tables written at once (nothing is left for the kernel to write later).
    fs::resize_file(image_, 3ull << 30, error);
    if (error || !ran({"/usr/sbin/mkfs.ext4", "-q", "-F", "-i", "8192", "-E",
                       "lazy_itable_init=0,lazy_journal_init=0", image_.string()}))
      return;
    const auto device =
        ran({"/usr/sbin/losetup", "--find", "--show", "--direct-io=on", image_.string()});
    if (!device || device->empty()) return;
    device_ = *device;
    if (!ran({"/usr/bin/mount", device_, mount.string()})) return;
    mount_ = mount;
  }
  OwnDisk(const OwnDisk&) = delete;
  OwnDisk& operator=(const OwnDisk&) = delete;
  ~OwnDisk() {
    if (mount_) (void)ran({"/usr/bin/umount", mount_->string()});
    if (!device_.empty()) (void)ran({"/usr/sbin/losetup", "-d", device_});
    std::error_code error;
    if (!image_.empty()) fs::remove(image_, error);
  }
  // The folder of its file system's root, where one was made.
  const std::optional<fs::path>& mount() const { return mount_; }

 private:
  fs::path image_;
  std::string device_;
  std::optional<fs::path> mount_;
};

// The variable that marks the copy of this program that runs the table as root.
constexpr const char* root_copy_variable = "CORVELLA_BOUND_TABLE_COPY";

TEST_F(BoundTable, every_way_to_hold_memory_disk_or_kernel_objects_is_bounded) {
  if (std::getenv(root_copy_variable) != nullptr) {
    run_table();
    return;
  }
  const OwnDisk disk(scratch_);
  std::cout << "the table's disk: " << (disk.mount() ? disk.mount()->string() : "the machine's")
            << "\n";
  run_copy("every_way_to_hold_memory_disk_or_kernel_objects_is_bounded", std::nullopt,
           root_copy_variable, disk.mount() ? *disk.mount() : scratch_, disk.mount().has_value());
}

// The same table as a user other than root, on that user's road (no group of the machine's is
// that user's to make), in a copy of this program.
TEST_F(BoundTable, every_way_is_bounded_for_a_user_other_than_root_too) {
  if (std::getenv(other_user_variable) != nullptr) {
    ASSERT_EQ(::geteuid(), other_user);
    run_table();
    return;
  }
  // Only root can become another user; CI runs as root.
  ASSERT_EQ(::geteuid(), 0u) << "the table for another user needs root to start it";
  const OwnDisk disk(scratch_);
  std::cout << "the table's disk: " << (disk.mount() ? disk.mount()->string() : "the machine's")
            << "\n";
  const fs::path folder = (disk.mount() ? *disk.mount() : scratch_) / "other-user";
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), other_user, other_user), 0);
  std::error_code error;
  fs::permissions(scratch_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec,
                  error);
  run_copy("every_way_is_bounded_for_a_user_other_than_root_too", other_user, other_user_variable,
           folder, disk.mount().has_value());
}

// The generated mixes on each road, in a copy of this program as the table runs: as root (the
// group road, judged by what the table's own memory group and disk are charged, so beside the
// other tests) and as a user other than root (the counted road, judged by the host's figures,
// alone).
constexpr const char* generated_copy_variable = "CORVELLA_GENERATED_COPY";

TEST_F(BoundTable, generated_mixes_are_stopped_with_their_text_or_held_within_the_bound) {
  if (std::getenv(generated_copy_variable) != nullptr) {
    run_generated();
    return;
  }
  ASSERT_EQ(::geteuid(), 0u) << "the mixes on the group road need root to start them";
  const OwnDisk disk(scratch_);
  run_copy("generated_mixes_are_stopped_with_their_text_or_held_within_the_bound", std::nullopt,
           generated_copy_variable, disk.mount() ? *disk.mount() : scratch_,
           disk.mount().has_value());
}

TEST_F(BoundTable, generated_mixes_are_stopped_or_held_for_a_user_other_than_root_too) {
  if (std::getenv(generated_copy_variable) != nullptr) {
    ASSERT_EQ(::geteuid(), other_user);
    run_generated();
    return;
  }
  ASSERT_EQ(::geteuid(), 0u) << "the mixes for another user need root to start them";
  const OwnDisk disk(scratch_);
  const fs::path folder = (disk.mount() ? *disk.mount() : scratch_) / "other-user";
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.c_str(), other_user, other_user), 0);
  std::error_code error;
  fs::permissions(scratch_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec,
                  error);
  run_copy("generated_mixes_are_stopped_or_held_for_a_user_other_than_root_too", other_user,
           generated_copy_variable, folder, disk.mount().has_value());
}

}  // namespace
}  // namespace corvella::sandbox
