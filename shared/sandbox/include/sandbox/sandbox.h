// Running a program in the sandbox (standin/system's bubblewrap runs: no network, only the
// granted paths, a cleared environment, no new processes): to its end with its output in files
// (`sandbox_run`), or as a live child with pipes (`sandbox_spawn`).
//
//   SandboxJob job{.program = helper, .args = {root}, .work_dir = *sandbox_folder("fs-7-0"),
//                  .exec_paths = {helper}, .write_paths = {root}, .readonly_paths = owned};
//   auto child = sandbox_spawn(job);     // writes to child->input, reads child->output
//   ...                                  // dropping the child ends it and its group
//
// Grants become binds at the same absolute paths: `exec_paths` and `read_paths` read-only,
// `work_dir` and `write_paths` writable, each of `readonly_paths` read-only over the writable
// bind that holds it. A path that does not exist stops the run before anything starts. Nothing
// outlives a run, so no grant is ever taken back. Every failure is a text; nothing throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "sandbox/memory.h"
#include "sandbox/memory_group.h"
#include "sandbox/program.h"
#include "sandbox/work_folder.h"
#include "system/process.h"

namespace corvella::sandbox {

struct SandboxJob {
  std::filesystem::path program;
  std::vector<std::string> args;
  // The program's current folder and its TEMP and TMP; writable for the run.
  std::filesystem::path work_dir;
  std::vector<std::filesystem::path> exec_paths;
  std::vector<std::filesystem::path> read_paths;
  std::vector<std::filesystem::path> write_paths;
  std::vector<std::filesystem::path> readonly_paths;
  std::filesystem::path stdout_file;  // `sandbox_run` only
  std::filesystem::path stderr_file;
  std::chrono::nanoseconds timeout{0};  // `sandbox_run` only
  // When the run's time began: its caller's own walks of its folders before `sandbox_run` count
  // against its timeout too (as do `sandbox_run`'s). None: at `sandbox_run`'s start.
  std::optional<std::chrono::steady_clock::time_point> clock_start;
  // The largest file the program may write, in bytes; none: no limit. A write past it fails
  // (EFBIG, or SIGXFSZ for a program that does not ignore it), so a run cannot fill the disk.
  std::optional<std::uint64_t> file_size_limit;
  // The most address space each of its processes may map, in bytes; none: no limit. An
  // allocation past it fails inside the program. It is also the size of each of the run's
  // RAM-backed folders (`/tmp`, `/dev/shm`), and `sandbox_run` counts what they, the memfds
  // and the resident memory of its processes hold against it every `quota_interval`: past it,
  // or with the folders left holding as much at the end, the run is `OverMemory`.
  std::optional<std::uint64_t> memory_limit;
  // The most files each of its processes may hold open; none: as the add-in's. A run with a
  // memory bound holds at most `bounded_open_files` (its memfds are looked at every interval).
  std::optional<std::uint64_t> open_files_limit;
  // The most bytes its work folder and write paths may hold together (what the work folder
  // holds when the run starts does not count; the write paths count whole, so that they are
  // bounded across runs), measured every `quota_interval` while it runs; past it the run is
  // stopped (`OverQuota`), and so is a run that leaves a part of them that can't be measured
  // when all could be at its start (a run that starts so is let run, so that it may clean it
  // up; what can be measured is bounded all the same). None: no quota.
  std::optional<std::uint64_t> folder_quota;
  // With a quota: its folders held to it by the kernel (`sandbox/work_folder.h`), each a tmpfs of
  // the run's own (the work folder of what it holds at the start, the quota and `quota_room`;
  // each write path, counted whole, of the quota and `quota_room`), filled before the program
  // starts and read back when it ends by itself (`Exited`), so that a write past them fails with
  // ENOSPC at once whatever the machine's load; the walks stay, and tell the stop. Their pages
  // are memory: the run's memory group is given them on top of `memory_limit`.
  bool kernel_quota = false;
  // What the program's own files (its result) may take past the quota in that tmpfs.
  std::uint64_t quota_room = 0;
  // Set by the caller when the run is no longer wanted (the user stopped the answer): the run's
  // group is killed within `quota_interval` and `sandbox_run` answers `stopped_run_text`. None:
  // the run is never stopped so.
  std::shared_ptr<const std::atomic<bool>> stop;
};

inline constexpr std::string_view stopped_run_text = "the run was stopped";

inline constexpr std::uint64_t bounded_open_files = 1024;

struct Exited {
  std::uint32_t code = 0;  // the program's exit status; 128 + the signal when a signal ended it
  bool operator==(const Exited&) const = default;
};
struct TimedOut {
  bool operator==(const TimedOut&) const = default;
};
// The run wrote more than its folder quota and was stopped (its group killed and waited for),
// or it left a folder that can't be measured (`unmeasured`: why) in folders that could all be
// measured when it started.
struct OverQuota {
  std::optional<std::string> unmeasured;
  // Whether its entries, at `folder_entry_bytes` each, were most of what passed the quota (a
  // flood of files rather than their bytes).
  bool entries = false;
  // Whether `unmeasured` is a removed file the code maps, which this process may not look at,
  // on file systems that could not be asked for their own count either.
  bool mapped_file = false;
  bool operator==(const OverQuota&) const = default;
};
// The run held more memory than its bound and was stopped, or left its RAM-backed folders
// holding as much.
struct OverMemory {
  // Stopped holding more than `record_lock_bound` POSIX record locks (`sandbox/memory.h`).
  bool record_locks = false;
  bool operator==(const OverMemory&) const = default;
};
// The run tried to hold more than `task_bound` threads and processes together, which the
// kernel refused it, and was stopped.
struct OverTasks {
  bool operator==(const OverTasks&) const = default;
};
using SandboxOutcome = std::variant<Exited, TimedOut, OverQuota, OverMemory, OverTasks>;

// How often a run's folders are measured against its quota (and its clock looks at the last
// walk): often enough that code writing at the page cache's speed is stopped within a quota more.
inline constexpr std::chrono::milliseconds quota_interval{20};

// What each entry of a measured folder counts at least: a name takes an inode and a directory
// entry of the file system whether or not its file holds a block, so that a flood of empty files
// is held to the quota as 4 KiB each (1,024 MiB allows 262,144 entries).
inline constexpr std::uint64_t folder_entry_bytes = 4096;

// What the folders' trees take on disk: 512-byte blocks, each entry at least
// `folder_entry_bytes`, a file of several names once, no link followed, no other file system
// entered, at any depth. A folder of the user's own that its owner may not read is given the
// owner's read and search to be measured. `unmeasured` says why a part could not be measured (the
// first error other than a name that went meanwhile, such as a folder of another user's), whose
// blocks are then not in `bytes`.
// What the file systems that hold a run's folders report in use: their used bytes (blocks in
// use, as statfs tells them) and their used inodes, each file system once.
struct DeviceUse {
  std::int64_t bytes = 0;
  std::int64_t inodes = 0;
};

struct FolderUsage {
  std::uint64_t bytes = 0;
  // The walk's blocks alone (each file once, without the entries' floor).
  std::uint64_t blocks = 0;
  // What the folders' file systems reported in use when the walk began; none when one of them
  // could not be asked.
  std::optional<DeviceUse> devices;
  std::optional<std::string> unmeasured;
  // The folders the walk opened: each once, and once more when the walk comes back to it after
  // it had let it go (through the ".." of the folder it comes back from), whatever the depth.
  std::uint64_t opened = 0;
  // The entries met (files, folders, links and the rest, each name once).
  std::uint64_t entries = 0;
  // Whether the walk was given up before its end (its bounds): the usage holds part of the trees.
  bool cut = false;
};

// Where a walk is given up: when `cancel` is set, at `deadline` (the run's own clock), or as soon
// as what it found passes `stop_above` (nothing more is needed to tell the folders too full).
struct WalkBounds {
  const std::atomic<bool>* cancel = nullptr;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<std::uint64_t> stop_above;
};

// What the file systems of `folders` report in use now (statfs; each file system once); none
// when one of them can't be asked.
std::optional<DeviceUse> device_use(const std::vector<std::filesystem::path>& folders);

// What the folders' file systems took between two walks beyond what the walks found in them:
// their used bytes beyond the walks' blocks, and their inodes beyond the walks' entries (each
// part 0 at least). What a run holds that no name and no look at its processes shows (a removed
// file it maps that this process may not look at) is in it, and so is whatever the machine's
// other programs wrote on the same file systems meanwhile. None when either walk's file systems
// are not known.
std::optional<DeviceUse> disk_beyond_walks(const FolderUsage& start, const FolderUsage& now);

// What a run's processes hold in removed files, as its folder quota counts them: `held` as
// looked at; where a removed file they map can't be looked at (`held.unmeasured`), what the file
// systems of `folders`, asked now (on the bound's own clock), grew by beyond the walks from the
// run's first walk (`start`) to its last (`walked`) (`disk_beyond_walks`) stands for what they
// hold, taken only as far as the run's own evidence goes: its bytes up to what its processes
// wrote beyond what the walks found of theirs, its inodes up to the removed files they map, so
// that what the machine's other programs write meanwhile is not counted against the run.
HeldFiles disk_held(HeldFiles held, const FolderUsage& start, FolderUsage walked,
                    const std::vector<std::filesystem::path>& folders);

FolderUsage measure_folders(const std::vector<std::filesystem::path>& folders);
// The same, given up as soon as `cancel` is set (the usage then holds part of the trees).
FolderUsage measure_folders(const std::vector<std::filesystem::path>& folders,
                            const std::atomic<bool>* cancel);
FolderUsage measure_folders(const std::vector<std::filesystem::path>& folders,
                            const WalkBounds& bounds);

// A running job's folders measured again and again on a thread of its own, each walk begun at
// least `quota_interval` after the one before (the first an interval in), so that no walk (a tree of any size) holds up the
// run's clock: its memory, its time and its stop are looked at on time, and its quota against
// the last whole walk.
//
//   auto watch = FolderWatch::start(folders, quota,
//                                   [&] { return unlinked_files(group, folders); });
//   ... every interval: if (auto look = (*watch)->latest()) ... compare with the quota ...
//
// Dropping it gives up the walk under way and waits for its thread.
class FolderWatch {
 public:
  // A whole walk and what `held_look` found just before it began: a removed file is counted by
  // the look or (named when the walk reached it) by the walk, never by both, so that a file
  // removed while the code holds it is never counted twice against the quota.
  struct Look {
    FolderUsage usage;
    HeldFiles held;
  };
  // Failure: "watching the sandbox's folders: {error}" (no thread could be started).
  // `stop_above`: a walk is given up as soon as it finds more (the quota is passed already).
  static std::expected<std::unique_ptr<FolderWatch>, std::string> start(
      std::vector<std::filesystem::path> folders,
      std::optional<std::uint64_t> stop_above = std::nullopt,
      std::function<HeldFiles()> held_look = {});
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch();
  // The last whole walk with its look; none before the first has ended.
  std::optional<Look> latest() const;

 private:
  struct State;
  explicit FolderWatch(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The bytes of `measure_folders`; none when a part could not be measured.
std::optional<std::uint64_t> folder_usage(const std::vector<std::filesystem::path>& folders);

// How long a timed-out run's group is waited for after the kill.
inline constexpr std::chrono::milliseconds timed_out_wait{5000};

// A live sandboxed program, owned by its caller. Dropping it (or `release`) closes its input
// (the program sees the end of its input), closes its output and ends the program's group with
// `terminate_sandbox_job`.
class SandboxedChild {
 public:
  SandboxedChild(SandboxedProgram program, corvella_system::UniqueFd input,
                 corvella_system::UniqueFd output);
  SandboxedChild(SandboxedChild&& other) noexcept;
  SandboxedChild& operator=(SandboxedChild&& other) noexcept;
  SandboxedChild(const SandboxedChild&) = delete;
  SandboxedChild& operator=(const SandboxedChild&) = delete;
  ~SandboxedChild() { release(); }

  int input() const { return input_.get(); }    // the program's standard input, to write
  int output() const { return output_.get(); }  // its standard output, to read
  pid_t group() const { return program_.group; }
  // Whether the kernel found the program over its memory bound (only where its run has a memory
  // group; elsewhere its memory is counted by its holder), or, where the group is given its
  // kernel-held folders' pages too, it holds more than its bound beyond them.
  bool over_memory_group() const {
    return memory_group_ &&
           (memory_group_->over() ||
            (memory_bound_ != 0 && !work_folders_.empty() &&
             held_beyond_folders(memory_group_->held(), work_folders_) > memory_bound_));
  }
  // Whether the kernel charges the program's memory to a group of its own (elsewhere its holder
  // counts it, sockets included).
  bool kernel_charged() const { return memory_group_.has_value(); }
  // Whether the kernel refused it a thread or process past `task_bound` (only where its run has
  // a pids group).
  bool over_task_bound() const { return memory_group_ && memory_group_->over_tasks(); }
  // `bound`: the run's memory bound (0: none looked at beyond the group's own).
  void keep_memory_group(MemoryGroup group, std::uint64_t bound = 0) {
    memory_group_ = std::move(group);
    memory_bound_ = bound;
  }
  // The folders the kernel holds to the job's quota (`SandboxJob::kernel_quota`), the work
  // folder first; none where the job's folders are bound from outside.
  const std::vector<WorkFolder>& work_folders() const { return work_folders_; }
  void keep_work_folders(std::vector<WorkFolder> folders) { work_folders_ = std::move(folders); }
  void release();

 private:
  SandboxedProgram program_;
  std::optional<MemoryGroup> memory_group_;
  std::vector<WorkFolder> work_folders_;
  std::uint64_t memory_bound_ = 0;
  corvella_system::UniqueFd input_;
  corvella_system::UniqueFd output_;
};

// Whether bubblewrap can make sandboxes here: a trial run of it. A success stays for the life of
// the process; a failure is tried again at the next call, its text "making the sandbox's
// container: {what bwrap said}", given as `container_failure_text` (with its hint) only when
// the trial before it failed the same way.
std::expected<void, std::string> sandbox_container();

// Tests: the bwrap program the trial runs start (a stand-in), with what earlier trials showed
// forgotten.
void set_container_bwrap_for_tests(std::filesystem::path bwrap);

// What a refused container adds to its failure: the program and what to check.
inline constexpr std::string_view container_refused_hint =
    " (bwrap, the sandbox program, was refused its user namespace: check that this user may make "
    "user namespaces, e.g. sysctl user.max_user_namespaces above 0 and "
    "kernel.apparmor_restrict_unprivileged_userns or kernel.unprivileged_userns_clone allowing "
    "them)";

// "making the sandbox's container: {what bwrap said}", and `container_refused_hint` when bwrap
// said it could not make its user namespace ("bwrap: ..." naming a namespace or its uid or gid
// map); a failure to start bwrap itself gets no hint.
std::string container_failure_text(std::string_view said);

// A fresh, empty folder `name` inside the process's private temporary folder (0700, its owner
// and mode checked with lstat); a tree already there is removed without following links.
// Failure: "making {path}: {error}".
std::expected<std::filesystem::path, std::string> sandbox_folder(std::string_view name);

// A run folder owned by its holder: removed with everything in it (no link followed) when
// dropped.
class OwnedFolder {
 public:
  OwnedFolder() = default;
  explicit OwnedFolder(std::filesystem::path path) : path_(std::move(path)) {}
  OwnedFolder(OwnedFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  OwnedFolder& operator=(OwnedFolder&& other) noexcept;
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;
  ~OwnedFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Removes `path` and everything below it, no link followed and no other file system entered: a
// folder of this user's own that the code left closed (mode 0, or without its owner's write) is
// given back its owner's read, write and search first, so that what it holds goes too. Whether
// the path is gone (a path that was never there is).
bool remove_tree(const std::filesystem::path& path);

// The real path of an existing path; failure: "{path}: {error}".
std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path);

// Runs the job to its end or its timeout; blocks the caller for at most the timeout plus 5 s.
std::expected<SandboxOutcome, std::string> sandbox_run(const SandboxJob& job);

// Starts the job with its standard input and output on pipes and returns at once.
std::expected<SandboxedChild, std::string> sandbox_spawn(const SandboxJob& job);

}  // namespace corvella::sandbox
