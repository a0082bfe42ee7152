#include "system/sandbox.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/sched.h>
#include <pthread.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "system/process_temp.h"

namespace corvella_system {

namespace {

namespace stdfs = std::filesystem;

std::string error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The top-level links of a merged /usr (/lib -> usr/lib ...) are made again inside; a real
// folder in their place is bound read-only.
void add_root_entry(std::vector<std::string>& words, const char* path) {
  struct stat entry {};
  if (::lstat(path, &entry) != 0) return;
  if (S_ISLNK(entry.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path, target.data(), target.size());
    if (length <= 0) return;
    target.resize(static_cast<std::size_t>(length));
    words.insert(words.end(), {"--symlink", target, path});
  } else if (S_ISDIR(entry.st_mode)) {
    words.insert(words.end(), {"--ro-bind", path, path});
  }
}

void add_binds(std::vector<std::string>& words, std::string_view option,
               const std::vector<stdfs::path>& paths) {
  for (const stdfs::path& path : paths)
    words.insert(words.end(), {std::string(option), path.string(), path.string()});
}

// The one thread that starts every sandbox: bwrap's --die-with-parent watches the thread that
// started it, and this thread never ends. Its state is never freed, so it outlives every static.
class SandboxStarter {
 public:
  static SandboxStarter& instance() {
    static SandboxStarter* starter = new SandboxStarter();
    return *starter;
  }

  template <class Work>
  auto run(Work work) -> decltype(work()) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back([&task] { task(); });
    }
    ready_.notify_one();
    return result.get();
  }

 private:
  SandboxStarter() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    ::pthread_setname_np(::pthread_self(), "corvella-sandbox");
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

// What the sandbox's /dev/zero is where the run may make no shared mapping of memory: a file
// that reads as zeros and takes no writer (a sparse file of the process's temporary folder,
// read-only, bound read-only), so that no mapping of it is shared memory the code can write and
// then cut to a page. Its clean pages are the file system's cache, which the kernel takes back.
// On a RAM-backed temporary folder the cache would be memory, so /dev/null stands in. Made once
// by the one thread that starts sandboxes.
std::expected<stdfs::path, std::string> read_only_zeros() {
  static std::optional<stdfs::path> made;
  if (made) return *made;
  auto folder = process_temp_folder();
  if (!folder)
    return std::unexpected("making the sandbox's /dev/zero: " + folder.error().message());
  const stdfs::path path = *folder / "zeros";
  (void)::unlink(path.c_str());
  // Its owner's to write but for the read-only bind, which refuses every write inside
  // ("Read-only file system"), for root as for any user.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  struct statfs where {};
  if (!file || ::fstatfs(file.get(), &where) != 0)
    return std::unexpected("making the sandbox's /dev/zero: " + error_text(errno));
  if (where.f_type == TMPFS_MAGIC) {
    made = "/dev/null";
  } else {
    if (::ftruncate(file.get(), zeros_file_bytes) != 0)
      return std::unexpected("making the sandbox's /dev/zero: " + error_text(errno));
    made = path;
  }
  return *made;
}

// Writes "0" to a cgroup v1 group's `tasks`: the calling thread alone moves there.
bool move_this_thread(const stdfs::path& group) {
  UniqueFd tasks(::open((group / "tasks").c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!tasks) return false;
  ssize_t wrote;
  do {
    wrote = ::write(tasks.get(), "0", 1);
  } while (wrote < 0 && errno == EINTR);
  return wrote == 1;
}

// The starting thread in the run's groups for the time of a spawn: entered when made, left (back
// to each group it came from) when dropped. `entered` says whether every group took it; where
// one did not, the thread is back where it was.
class BirthGroups {
 public:
  explicit BirthGroups(const SandboxSpawn& run) : run_(run) {
    if (run_.birth_groups.empty()) return;
    for (const auto& [group, home] : run_.birth_groups) {
      if (!move_this_thread(group)) {
        leave();
        return;
      }
      ++moved_;
    }
    entered_ = true;
  }
  BirthGroups(const BirthGroups&) = delete;
  BirthGroups& operator=(const BirthGroups&) = delete;
  ~BirthGroups() { leave(); }
  bool entered() const { return entered_; }

 private:
  void leave() {
    for (; moved_ > 0; --moved_)
      (void)move_this_thread(run_.birth_groups[moved_ - 1].second);
  }
  const SandboxSpawn& run_;
  std::size_t moved_ = 0;
  bool entered_ = false;
};

std::expected<SandboxProcess, std::string> start_bwrap(const SandboxSpawn& run_asked) {
  SandboxSpawn run = run_asked;
  if (!run.kernel_charged && run.zero_device.empty()) {
    auto zeros = read_only_zeros();
    if (!zeros) return std::unexpected(zeros.error());
    run.zero_device = *zeros;
  }
  auto filter = sandbox_call_filter(run.kernel_charged);
  if (!filter) return std::unexpected(filter.error());
  SpawnRequest request;
  request.program = run.bwrap.string();
  request.args = sandbox_arguments(run, 3);
  if (run.file_size_limit || run.address_space_limit || run.open_files_limit) {
    // prlimit sets the limits on itself and then becomes bwrap: the process (and its group) is
    // the same, and every process of the sandbox inherits the limits.
    std::vector<std::string> words;
    if (run.file_size_limit) words.push_back("--fsize=" + std::to_string(*run.file_size_limit));
    if (run.address_space_limit)
      words.push_back("--as=" + std::to_string(*run.address_space_limit));
    if (run.open_files_limit) words.push_back("--nofile=" + std::to_string(*run.open_files_limit));
    words.insert(words.end(), {"--", run.bwrap.string()});
    words.insert(words.end(), request.args.begin(), request.args.end());
    request.program = std::string(prlimit_program);
    request.args = std::move(words);
  }
  request.streams.input = run.input;
  request.streams.output = run.output;
  request.streams.error = run.error;
  request.streams.fd3 = filter->get();
  request.streams.fd4 = run.start_gate;
  request.own_group = true;
  std::optional<BirthGroups> birth;
  birth.emplace(run);
  const bool born_in_groups = birth->entered();
  auto pid = spawn_process(request);
  birth.reset();
  if (!pid) return std::unexpected(pid.error().message());
  SandboxProcess process;
  process.pid = *pid;
  process.born_in_groups = born_in_groups;
  process.pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, *pid, 0)));
  if (!process.pidfd) {
    const int error = errno;
    (void)kill_group(*pid);
    (void)wait_child(*pid);
    return std::unexpected(error_text(error));
  }
  return process;
}

}  // namespace

std::vector<std::string> sandbox_environment(const stdfs::path& work_dir) {
  // Two malloc arenas at most: each further one reserves 64 MiB of address space, so that under
  // the run's address-space bound a few dozen threads would take all of it while using little
  // memory (and a thread that then fails to start leaves the interpreter waiting for it).
  return {"TEMP=" + work_dir.string(), "TMP=" + work_dir.string(), "PATH=/usr/bin", "LANG=C.UTF-8",
          "MALLOC_ARENA_MAX=2"};
}

std::vector<std::string> sandbox_arguments(const SandboxSpawn& run, int filter_fd) {
  // A user namespace of its own in every case, in which no further one can be made.
  std::vector<std::string> words = {"--unshare-all",
                                    "--unshare-user",
                                    "--disable-userns",
                                    "--die-with-parent",
                                    "--new-session",
                                    "--cap-drop",
                                    "ALL",
                                    "--ro-bind",
                                    "/usr",
                                    "/usr"};
  for (const char* path : {"/lib", "/lib64", "/bin"})
    add_root_entry(words, path);
  words.insert(words.end(), {"--proc", "/proc", "--dev", "/dev"});
  if (!run.zero_device.empty())
    words.insert(words.end(), {"--ro-bind", run.zero_device.string(), "/dev/zero"});
  // The RAM-backed folders before the binds, so that a granted path below /tmp is bound over
  // its tmpfs rather than hidden by it.
  const std::string ram_size = std::to_string(run.ram_folder_bytes);
  for (std::string_view folder : sandbox_ram_folders)
    words.insert(words.end(), {"--size", ram_size, "--tmpfs", std::string(folder)});
  add_binds(words, "--ro-bind", run.read_only);
  for (const stdfs::path& path : run.writable) {
    const auto bounded = std::find_if(
        run.bounded_writable.begin(), run.bounded_writable.end(),
        [&](const std::pair<stdfs::path, std::uint64_t>& one) { return one.first == path; });
    if (bounded != run.bounded_writable.end()) {
      words.insert(words.end(), {"--perms", "0700", "--size", std::to_string(bounded->second),
                                 "--tmpfs", path.string()});
    } else {
      words.insert(words.end(), {"--bind", path.string(), path.string()});
    }
  }
  add_binds(words, "--ro-bind", run.read_only_over);
  // The root's and /dev's own tmpfs take no writes (each remount leaves the mounts below it).
  words.insert(words.end(), {"--remount-ro", "/dev", "--remount-ro", "/"});
  words.push_back("--clearenv");
  for (const std::string& entry : sandbox_environment(run.work_dir)) {
    const std::size_t equals = entry.find('=');
    words.insert(words.end(), {"--setenv", entry.substr(0, equals), entry.substr(equals + 1)});
  }
  if (run.start_gate) words.insert(words.end(), {"--block-fd", "4"});
  words.insert(words.end(), {"--chdir", run.work_dir.string(), "--seccomp",
                             std::to_string(filter_fd), "--", run.program.string()});
  words.insert(words.end(), run.args.begin(), run.args.end());
  return words;
}

std::span<const std::string_view> sandbox_allowed_calls() {
  // What the python runner, its standard library, numpy, openpyxl, lxml and Pillow (and the
  // shells and helpers run in the sandbox) call. Everything else is refused: the System V
  // objects and keys, message queues, asynchronous I/O, io_uring, memfds, namespaces, mounts,
  // tracing, BPF, perf, userfaultfd, splicing of pages, inotify and fanotify, posix timers, each
  // a kernel object that no look from outside counts or a way past the filter.
  // clang-format off
  static constexpr std::string_view calls[] = {
      // descriptors and files
      "read", "write", "readv", "writev", "pread64", "pwrite64", "preadv", "pwritev", "preadv2",
      "pwritev2", "open", "openat", "openat2", "creat", "close", "close_range" /* by its flags */, "lseek", "dup",
      "dup2", "dup3", "fcntl" /* by its command, below */, "flock", "fsync", "fdatasync", "sync_file_range", "truncate",
      "ftruncate", "fadvise64", "readahead", "copy_file_range", "ioctl",
      "stat", "fstat", "lstat", "newfstatat", "statx", "statfs", "fstatfs", "access",
      "faccessat", "faccessat2", "readlink", "readlinkat", "getdents", "getdents64", "getcwd",
      "chdir", "fchdir", "mkdir", "mkdirat", "rmdir", "unlink", "unlinkat", "rename",
      "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat", "chmod", "fchmod",
      "fchmodat", "chown", "fchown", "lchown", "fchownat", "utime", "utimes", "utimensat",
      "futimesat", "umask", "getxattr", "lgetxattr", "fgetxattr", "listxattr", "llistxattr",
      "flistxattr", "pipe", "pipe2",
      // waiting
      "poll", "ppoll", "select", "pselect6", "epoll_create", "epoll_create1", "epoll_ctl",
      "epoll_wait", "epoll_pwait", "epoll_pwait2", "eventfd", "eventfd2", "timerfd_create",
      "timerfd_settime", "timerfd_gettime", "signalfd", "signalfd4",
      // memory (mmap and clone by their arguments, below)
      "brk", "munmap", "mremap", "mprotect", "madvise", "msync", "mincore",
      // the process and its threads
      "execve", "execveat", "exit", "exit_group", "wait4", "waitid", "futex", "futex_waitv",
      "set_robust_list", "get_robust_list", "set_tid_address", "rseq", "gettid", "getpid",
      "getppid", "getuid", "geteuid", "getgid", "getegid", "getgroups", "getresuid",
      "getresgid", "getpgrp", "getpgid", "getsid", "sched_yield", "sched_getaffinity",
      "sched_getparam", "sched_getscheduler", "sched_get_priority_max",
      "sched_get_priority_min", "getpriority", "setpriority", "prctl", "arch_prctl", "uname",
      "sysinfo", "getrlimit", "setrlimit", "prlimit64", "getrusage", "times", "getcpu",
      "capget", "kill", "tkill", "tgkill", "rt_sigaction", "rt_sigprocmask", "rt_sigreturn",
      "rt_sigpending", "rt_sigtimedwait", "rt_sigsuspend", "sigaltstack", "pause", "alarm",
      "nanosleep", "clock_nanosleep", "clock_gettime", "clock_getres", "gettimeofday", "time",
      "setitimer", "getitimer", "getrandom",
      // local sockets (socket and socketpair by their family, below; no descriptor is sent;
      // connect, sendto and setsockopt by their arguments where the kernel does not charge the
      // run)
      "bind", "listen", "accept", "accept4", "connect", "getsockname", "getpeername",
      "getsockopt", "setsockopt", "shutdown", "sendto", "recvfrom", "recvmsg", "recvmmsg",
  };
  // clang-format on
  return calls;
}

namespace {

// The calls of `sandbox_allowed_calls` allowed by their arguments only where the kernel does not
// charge the run's memory.
bool allowed_by_arguments_when_counted(std::string_view call) {
  return call == "connect" || call == "sendto" || call == "setsockopt";
}

// The options of SOL_SOCKET a run whose memory is counted may set: those below 64 but the
// buffers' sizes (SO_SNDBUF 7, SO_RCVBUF 8, SO_SNDBUFFORCE 32, SO_RCVBUFFORCE 33), as masked
// ranges of the option's low 32 bits (the kernel reads an int: the high half of the register
// is no part of it, so no comparison may rest on it).
struct OptionRange {
  scmp_datum_t mask;
  scmp_datum_t value;
};
constexpr OptionRange settable_socket_options[] = {
    {0xFFFFFFFC, 0},  {0xFFFFFFFE, 4},  {0xFFFFFFFF, 6},  {0xFFFFFFFF, 9},
    {0xFFFFFFFE, 10}, {0xFFFFFFFC, 12}, {0xFFFFFFF0, 16}, {0xFFFFFFFE, 34},
    {0xFFFFFFFC, 36}, {0xFFFFFFF8, 40}, {0xFFFFFFF0, 48},
};

// The calls of `sandbox_allowed_calls` allowed by their arguments on every road.
bool allowed_by_arguments(std::string_view call) {
  return call == "fcntl" || call == "close_range";
}

// The commands of fcntl refused on every road: the locks of an open file description
// (F_OFD_GETLK 36, F_OFD_SETLK 37, F_OFD_SETLKW 38). Such a lock belongs to no process (no count
// of the run's processes finds it), a description kept by a one-page mapping outlives its
// descriptors, and each byte of a file takes a lock of its own: 12 M of them are GiBs of the
// kernel's memory that no memory group is charged. POSIX record locks (fcntl.lockf, sqlite3)
// belong to the process and are counted against the run's bound (`SandboxMemory`).
// F_SETPIPE_SZ (1031) is taken only up to a pipe's default size (`default_pipe_bytes`): a pipe
// sized larger holds more of the page cache than the count credits it.
constexpr scmp_datum_t refused_fcntl_commands[] = {36, 37, 38, 1031};
constexpr scmp_datum_t set_pipe_size_command = 1031;
constexpr scmp_datum_t default_pipe_bytes = 65536;
// close_range's CLOSE_RANGE_UNSHARE (2): a thread with a descriptor table of its own.
constexpr scmp_datum_t close_range_unshare = 2;
// The flags a thread's clone may give besides `sandbox_thread_flags`: those of the C library's
// threads (CLONE_SYSVSEM, CLONE_SETTLS, CLONE_PARENT_SETTID, CLONE_CHILD_CLEARTID) and the exit
// signal (CSIGNAL); the kernel reads the low 32 bits. Any other (CLONE_VFORK, CLONE_PIDFD,
// CLONE_PARENT, the namespaces' ...) is refused.
constexpr scmp_datum_t thread_optional_flags = 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0xFF;

// Masked ranges of a 32-bit word covering every value but `refused` (sorted): the word's values
// split in halves, bit by bit from the top, down to the halves that hold none of them.
std::vector<OptionRange> low_word_ranges_without(std::span<const scmp_datum_t> refused) {
  std::vector<OptionRange> ranges;
  std::function<void(scmp_datum_t, int)> cover = [&](scmp_datum_t prefix, int free_bits) {
    const scmp_datum_t size = scmp_datum_t{1} << free_bits;
    const bool holds = std::any_of(refused.begin(), refused.end(), [&](scmp_datum_t value) {
      return value >= prefix && value < prefix + size;
    });
    if (!holds) {
      ranges.push_back({0xFFFFFFFF & ~(size - 1), prefix});
    } else if (free_bits > 0) {
      cover(prefix, free_bits - 1);
      cover(prefix + size / 2, free_bits - 1);
    }
  };
  cover(0, 32);
  return ranges;
}

}  // namespace

std::expected<UniqueFd, std::string> sandbox_call_filter(bool kernel_charged) {
  // Whatever is not allowed is refused as not permitted.
  scmp_filter_ctx context = ::seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (context == nullptr) return std::unexpected(std::string("seccomp_init failed"));
  // A call of another ABI (x32's numbers, i386's) is refused as every call not allowed is, so
  // that the runner can tell which it was, instead of the process being killed (SIGSYS) with no
  // word of why.
  int rc = ::seccomp_attr_set(context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM));
  for (const std::string_view name : sandbox_allowed_calls()) {
    const int call = ::seccomp_syscall_resolve_name(std::string(name).c_str());
    // A call this machine's libseccomp does not know is one no program here makes.
    if (call == __NR_SCMP_ERROR) continue;
    if (!kernel_charged && allowed_by_arguments_when_counted(name)) continue;
    if (allowed_by_arguments(name)) continue;
    if (rc == 0) rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 0);
  }
  // Where the kernel does not charge the run, what its sockets hold is counted from outside at
  // the most each may hold: its queue takes only what its one peer sends (socketpair's ends are
  // the only peers: connect and sendto with an address are refused, so that no named socket
  // gathers the queues of many senders, nor a listener the connections made and left to it),
  // and no more than the default buffer (the buffers' sizes can't be set).
  if (rc == 0 && !kernel_charged) {
    rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(sendto), 1, SCMP_A4(SCMP_CMP_EQ, 0));
    for (const OptionRange& options : settable_socket_options)
      if (rc == 0)
        rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(setsockopt), 2,
                                SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFF, SOL_SOCKET),
                                SCMP_A2(SCMP_CMP_MASKED_EQ, options.mask, options.value));
  }
  // fcntl but for the locks of an open file description, on the command's low 32 bits (the
  // kernel reads an unsigned int), and F_SETPIPE_SZ up to the default size (on the size's low 32
  // bits, as the kernel reads it: below 64 KiB, or 64 KiB itself).
  for (const OptionRange& commands : low_word_ranges_without(refused_fcntl_commands))
    if (rc == 0)
      rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                              SCMP_A1(SCMP_CMP_MASKED_EQ, commands.mask, commands.value));
  for (const OptionRange sizes :
       {OptionRange{0xFFFF0000, 0}, OptionRange{0xFFFFFFFF, default_pipe_bytes}})
    if (rc == 0)
      rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 2,
                              SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFF, set_pipe_size_command),
                              SCMP_A2(SCMP_CMP_MASKED_EQ, sizes.mask, sizes.value));
  // close_range without CLOSE_RANGE_UNSHARE (os.closerange's), on the flags' low 32 bits.
  if (rc == 0)
    rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(close_range), 1,
                            SCMP_A2(SCMP_CMP_MASKED_EQ, close_range_unshare, 0));
  // A FIFO (a pipe with a name), a regular file or a socket's file; no device.
  for (const scmp_datum_t type :
       {scmp_datum_t{0}, scmp_datum_t{S_IFREG}, scmp_datum_t{S_IFIFO}, scmp_datum_t{S_IFSOCK}}) {
    if (rc == 0)
      rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(mknod), 1,
                              SCMP_A1(SCMP_CMP_MASKED_EQ, S_IFMT, type));
    if (rc == 0)
      rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(mknodat), 1,
                              SCMP_A2(SCMP_CMP_MASKED_EQ, S_IFMT, type));
  }
  // Threads start; processes do not (the job's limit of one active process): a clone without
  // CLONE_THREAD, fork, vfork and clone3 (whose flags a filter can't read, so that the C library
  // falls back to clone) are answered as calls this system lacks. A thread shares its process's
  // memory, signal handlers, descriptor table and folder (`sandbox_thread_flags`, all of which the
  // C library's threads pass): one with a descriptor table of its own would hold descriptors,
  // locks, sockets and removed files in a table of its own, so that each thread could take again
  // what a run may hold. Any other clone with CLONE_THREAD is refused as not permitted.
  // A block taken without a write would be disk no count of what the run wrote shows: glibc's
  // posix_fallocate writes the blocks itself when the call is not supported.
  if (rc == 0) rc = ::seccomp_rule_add(context, SCMP_ACT_ERRNO(EOPNOTSUPP), SCMP_SYS(fallocate), 0);
  const auto no_call = SCMP_ACT_ERRNO(ENOSYS);
  for (const int call : {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(clone3)})
    if (rc == 0) rc = ::seccomp_rule_add(context, no_call, call, 0);
  static_assert(sandbox_thread_flags ==
                (CLONE_THREAD | CLONE_VM | CLONE_SIGHAND | CLONE_FILES | CLONE_FS));
  // Only the C library's thread flags besides (`thread_optional_flags`).
  if (rc == 0)
    rc = ::seccomp_rule_add(
        context, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
        SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFF & ~thread_optional_flags, sandbox_thread_flags));
  if (rc == 0)
    rc = ::seccomp_rule_add(context, no_call, SCMP_SYS(clone), 1,
                            SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
  // Local sockets only: there is no network in the sandbox, and a TCP connection's buffers are
  // the host's, past any bound of the run.
  for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)})
    if (rc == 0)
      rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 1, SCMP_A0(SCMP_CMP_EQ, AF_UNIX));
  // Private mappings, and shared mappings of files, are counted. A shared anonymous mapping is
  // shmem that MADV_DONTNEED takes out of the resident count while its pages stay: where the
  // kernel counts no memory for the run, it is refused as memory past the bound.
  constexpr scmp_datum_t shared_anonymous = MAP_SHARED | MAP_ANONYMOUS;
  if (rc == 0 && kernel_charged) {
    rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 0);
  } else if (rc == 0) {
    rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1,
                            SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_SHARED, 0));
    if (rc == 0)
      rc = ::seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1,
                              SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_ANONYMOUS, 0));
    if (rc == 0)
      rc = ::seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOMEM), SCMP_SYS(mmap), 1,
                              SCMP_A3(SCMP_CMP_MASKED_EQ, shared_anonymous, shared_anonymous));
  }
  UniqueFd memory;
  if (rc == 0) {
    UniqueFd made(::memfd_create("corvella-seccomp", MFD_CLOEXEC));
    // Above the three standard streams and 3 itself, so that giving it to the child as
    // descriptor 3 is a real dup2.
    if (made) memory = UniqueFd(::fcntl(made.get(), F_DUPFD_CLOEXEC, 4));
    if (!memory) rc = -errno;
  }
  if (rc == 0) rc = ::seccomp_export_bpf(context, memory.get());
  ::seccomp_release(context);
  if (rc != 0) return std::unexpected("making the process filter: " + error_text(-rc));
  if (::lseek(memory.get(), 0, SEEK_SET) != 0) return std::unexpected(error_text(errno));
  return memory;
}

std::expected<SandboxProcess, std::string> spawn_in_sandbox(const SandboxSpawn& run) {
  return SandboxStarter::instance().run([&run] { return start_bwrap(run); });
}

}  // namespace corvella_system
