// The sandbox: a program run by bubblewrap in namespaces of its own, with no network, a fresh
// read-only root that holds only `/usr`, `/proc`, a read-only `/dev`, two RAM-backed folders of a
// bounded size (`/tmp` and `/dev/shm`) and the paths granted to the run, a cleared environment,
// a user namespace of its own in which no further namespace can be made, and a seccomp filter
// that refuses to start further processes.
//
//   SandboxSpawn run{.program = "/opt/corvella/corvella_fs", .args = {workspace},
//                    .work_dir = run_folder, .read_only = {"/opt/corvella/corvella_fs"},
//                    .writable = {run_folder, workspace}, .read_only_over = {workspace / "skills"}};
//   auto process = spawn_in_sandbox(run);   // bwrap in a process group of its own, with a pidfd
//   ...
//   kill_group(process->pid);               // ends bwrap and everything inside
//
// Every granted path is bound at the same absolute path it has outside, so the paths a caller
// hands the program need no translation. The filter answers fork, vfork, clone without CLONE_THREAD
// and clone3 with ENOSYS: threads work, new processes do not (the job's limit of one active
// process); a thread shares its process's descriptor table and folder. bwrap runs with
// --die-with-parent: the sandbox ends with the thread that started it, so every sandbox of the
// process is started by one thread that lives as long as the process.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/process.h"

namespace corvella_system {

inline constexpr std::string_view bwrap_program = "/usr/bin/bwrap";
// util-linux's prlimit, which starts bwrap with a file size limit when a run has one.
inline constexpr std::string_view prlimit_program = "/usr/bin/prlimit";

// How many zeros the sandbox's read-only /dev/zero holds (a sparse file: no block of it is used).
inline constexpr std::uint64_t zeros_file_bytes = 1ull << 40;

// The size of a sandbox's RAM-backed folders when its run names none.
inline constexpr std::uint64_t default_ram_folder_bytes = 64ull << 20;
// The sandbox's RAM-backed folders, each a tmpfs of `SandboxSpawn::ram_folder_bytes`.
inline constexpr std::string_view sandbox_ram_folders[] = {"/tmp", "/dev/shm"};

struct SandboxSpawn {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program itself
  // The program's current folder, and its TEMP and TMP.
  std::filesystem::path work_dir;
  std::vector<std::filesystem::path> read_only;  // bound read-only
  std::vector<std::filesystem::path> writable;   // bound read/write
  // Writable paths that are not bound: each a tmpfs of the given bytes of the run's own (mode
  // 0700) at its path, so that a write past them fails with ENOSPC at once, however late any look
  // comes; its caller fills it while bwrap holds the program at its `start_gate` and reads it back
  // after the run. The tmpfs's pages are memory the run's group is charged.
  std::vector<std::pair<std::filesystem::path, std::uint64_t>> bounded_writable;
  // Bound read-only after the writable binds, over the writable bind that holds each.
  std::vector<std::filesystem::path> read_only_over;
  // The child's standard streams (descriptor 3 is the filter's).
  std::optional<int> input;
  std::optional<int> output;
  std::optional<int> error;
  // A descriptor to read (above 4): bwrap makes the sandbox and then waits for a byte or the end
  // on it before it starts the program (given to bwrap as descriptor 4, `--block-fd`), so that
  // the caller may look at the made sandbox first; none: the program starts at once.
  std::optional<int> start_gate;
  // The largest file the program and everything it starts may write, in bytes (RLIMIT_FSIZE, set
  // by prlimit before bwrap starts, so that it holds inside); none: no limit.
  std::optional<std::uint64_t> file_size_limit;
  // The most address space each process of the sandbox may map, in bytes (RLIMIT_AS, set the
  // same way); none: no limit.
  std::optional<std::uint64_t> address_space_limit;
  // The most files each process of the sandbox may hold open (RLIMIT_NOFILE, soft and hard, set
  // the same way), which also keeps a look at what they hold open short; none: as inherited.
  std::optional<std::uint64_t> open_files_limit;
  // The size of each of the sandbox's two RAM-backed folders, `/tmp` and `/dev/shm` (tmpfs of
  // their own); the rest of the root and `/dev` are read-only, so nothing else it writes lives
  // in memory but its processes' own.
  std::uint64_t ram_folder_bytes = default_ram_folder_bytes;
  // Whether the kernel charges the run's memory to a group of its own (a memory cgroup). Only
  // then may the program make shared anonymous mappings, size its sockets' buffers and connect
  // or address its sockets: elsewhere pages given back with MADV_DONTNEED, and what a socket's
  // queue holds past the default buffer or a named socket gathers from many senders, leave
  // every count a look from outside can make while they stay in memory.
  bool kernel_charged = false;
  // What is bound read-only at the sandbox's /dev/zero; empty: the device itself where the run
  // may make shared mappings, and otherwise a file of the process's own that reads as zeros and
  // takes no writer (`read_only_zeros`), so that the code maps no shared memory through it.
  std::filesystem::path zero_device;
  // The bubblewrap program started: `bwrap_program` but for a stand-in of a test.
  std::filesystem::path bwrap = std::string(bwrap_program);
  // cgroup v1 groups the program is born in, each with the group the starting thread comes back
  // to: the thread that starts bwrap moves itself alone into each (its `tasks`, a move of one
  // thread, which takes no lock of the whole machine's and waits for no grace period), starts
  // bwrap there, and moves back. None: bwrap is born in this process's own groups.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> birth_groups;
};

// The fixed environment of a sandboxed program: TEMP and TMP (the work folder), PATH, LANG and
// MALLOC_ARENA_MAX=2 (glibc's arenas reserve address space the run's bound counts).
std::vector<std::string> sandbox_environment(const std::filesystem::path& work_dir);

// The flags a clone must all give for the sandbox to start it: a thread of the process that shares
// its memory, signal handlers, descriptor table and folder, as the C library's threads do. A
// clone with CLONE_THREAD without one of them is refused (EPERM).
inline constexpr std::uint64_t sandbox_thread_flags =
    0x10000 /* CLONE_THREAD */ | 0x100 /* CLONE_VM */ | 0x800 /* CLONE_SIGHAND */ |
    0x400 /* CLONE_FILES */ | 0x200 /* CLONE_FS */;

// bwrap's arguments (without bwrap itself) for the run, the filter on descriptor `filter_fd`.
std::vector<std::string> sandbox_arguments(const SandboxSpawn& run, int filter_fd);

// The system calls a sandboxed program may make, by name; `sandbox_call_filter` allows these
// (mmap, clone, socket and socketpair besides, by their arguments) and refuses every other.
std::span<const std::string_view> sandbox_allowed_calls();

// A memfd holding the seccomp program of the sandbox, positioned at its start: an allowlist of
// `sandbox_allowed_calls`, everything else refused as not permitted (EPERM); threads but no new
// processes (fork, vfork, clone without CLONE_THREAD and clone3 answered ENOSYS), and a thread
// only with every one of `sandbox_thread_flags` (any other clone refused, EPERM); sockets of
// AF_UNIX only; fallocate answered as not supported (EOPNOTSUPP: glibc's posix_fallocate then
// writes the blocks, so that every block the run takes is written); mknod for FIFOs, regular
// files and socket files only (no device). Without `kernel_charged`: shared anonymous mappings
// refused as memory (ENOMEM), and connect, sendto with an address and setsockopt of the socket
// buffers' sizes refused (EPERM), so that each socket's queue holds at most what its one peer
// may send on the default buffer (`SandboxMemory` counts that much for each socket). The error
// is libseccomp's or the system's text.
std::expected<UniqueFd, std::string> sandbox_call_filter(bool kernel_charged = false);

struct SandboxProcess {
  pid_t pid = 0;  // bwrap, the leader of the run's process group
  UniqueFd pidfd;
  // Whether bwrap was born in every one of `birth_groups` (none asked: false). Where a group
  // could not be entered, bwrap is born in this process's own groups and the caller moves it.
  bool born_in_groups = false;
};

// Starts bwrap for the run, in a process group of its own, and opens its pidfd. The error is the
// system's text.
std::expected<SandboxProcess, std::string> spawn_in_sandbox(const SandboxSpawn& run);

}  // namespace corvella_system
