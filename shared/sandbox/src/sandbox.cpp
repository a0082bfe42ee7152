#include "sandbox/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "sandbox/memory.h"
#include "sandbox/work_folder.h"
#include "system/process_temp.h"
#include "system/sandbox.h"
#include "trace/subscriber.h"

namespace corvella::sandbox {

namespace {

namespace stdfs = std::filesystem;
using corvella_system::UniqueFd;

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The bwrap run of a job: its grants as binds, each path in its real form.
std::expected<corvella_system::SandboxSpawn, std::string> job_binds(const SandboxJob& job) {
  corvella_system::SandboxSpawn run;
  // The program is bound at its real path (a link to it, such as one beside the add-in, names
  // nothing inside), and started there.
  run.program = canonical_path(job.program).value_or(job.program);
  run.args = job.args;
  run.file_size_limit = job.file_size_limit;
  run.address_space_limit = job.memory_limit;
  run.ram_folder_bytes = job.memory_limit.value_or(corvella_system::default_ram_folder_bytes);
  run.open_files_limit = job.open_files_limit;
  if (job.memory_limit && !run.open_files_limit) run.open_files_limit = bounded_open_files;
  auto add = [](std::vector<stdfs::path>& into,
                const std::vector<stdfs::path>& paths) -> std::expected<void, std::string> {
    for (const stdfs::path& path : paths) {
      auto real = canonical_path(path);
      if (!real) return std::unexpected(real.error());
      into.push_back(std::move(*real));
    }
    return {};
  };
  auto work_dir = canonical_path(job.work_dir);
  if (!work_dir) return std::unexpected(work_dir.error());
  run.work_dir = *work_dir;
  if (auto done = add(run.read_only, job.exec_paths); !done) return std::unexpected(done.error());
  if (auto done = add(run.read_only, job.read_paths); !done) return std::unexpected(done.error());
  run.writable.push_back(run.work_dir);
  if (auto done = add(run.writable, job.write_paths); !done) return std::unexpected(done.error());
  if (auto done = add(run.read_only_over, job.readonly_paths); !done)
    return std::unexpected(done.error());
  return run;
}

// Creates or truncates one output file of the run, 0600.
std::expected<UniqueFd, std::string> output_file(const stdfs::path& path) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) return std::unexpected(path.string() + ": " + system_text(errno));
  return file;
}

// Starts the job's bwrap; `born_in_group` tells whether it was born in the groups `run` names
// (none named: false).
std::expected<SandboxedProgram, std::string> launch(const SandboxJob& job,
                                                    corvella_system::SandboxSpawn run,
                                                    bool* born_in_group = nullptr) {
  auto process = corvella_system::spawn_in_sandbox(run);
  if (!process) {
    return std::unexpected("starting " + job.program.string() +
                           " in the sandbox: " + process.error());
  }
  SandboxedProgram program;
  program.group = process->pid;
  program.pidfd = std::move(process->pidfd);
  if (born_in_group != nullptr) *born_in_group = process->born_in_groups;
  return program;
}

// The memory group a job with a memory bound is charged in (with its pids bound), where this
// machine gives one; none otherwise (its memory is then counted by `SandboxMemory`, and what
// can't be counted refused). The road is logged once a process, and again when a group that
// should have been made could not be.
std::optional<MemoryGroup> memory_group_for(const SandboxJob& job, std::uint64_t work_bytes) {
  if (!job.memory_limit) return std::nullopt;
  const GroupParents parents = group_parents();
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    trace::event(trace::Level::info, "corvella::sandbox", "the sandbox's runs are bounded",
                 {{"road", std::string(group_road_text(parents))},
                  {"memory_group", parents.memory ? parents.memory->string() : std::string()},
                  {"pids_group", parents.pids ? parents.pids->string() : std::string()}});
  }
  if (!parents.memory) return std::nullopt;
  // A work folder the kernel holds to the quota is a tmpfs, whose pages the group is charged:
  // they are given on top of the memory bound, so that the two bounds agree.
  auto made = MemoryGroup::make(parents, *job.memory_limit + work_bytes);
  if (!made) {
    trace::event(trace::Level::warn, "corvella::sandbox",
                 "the run's memory is counted instead of charged to a group",
                 {{"road", std::string("counted")}, {"error", made.error()}});
    return std::nullopt;
  }
  return std::move(*made);
}

// The run's output files in their real form (kept outside while they stay files, in a
// kernel-held work folder).
std::vector<stdfs::path> output_paths(const SandboxJob& job) {
  std::vector<stdfs::path> kept;
  for (const stdfs::path& file : {job.stdout_file, job.stderr_file}) {
    if (file.empty()) continue;
    auto folder = canonical_path(file.parent_path());
    kept.push_back(folder ? *folder / file.filename() : file);
  }
  return kept;
}

// The folders a job with `kernel_quota` has held by the kernel, each a tmpfs of its own: the work
// folder of what it held at the start (`baseline`), the quota and the room; each write path (a
// chat's folder, counted whole) of the quota and the room. Their sizes are given to `run`; their
// sum is what the run's memory group is given besides its memory bound.
std::uint64_t bound_folders(const SandboxJob& job, corvella_system::SandboxSpawn& run,
                            std::uint64_t baseline) {
  std::uint64_t total = 0;
  for (const stdfs::path& path : run.writable) {
    const std::uint64_t bytes = work_folder_bytes((path == run.work_dir ? baseline : 0) +
                                                  *job.folder_quota + job.quota_room);
    run.bounded_writable.emplace_back(path, bytes);
    total += bytes;
  }
  return total;
}

// Reaches and fills the kernel-held folders of the sandbox whose bwrap leads `group`, the work
// folder first.
std::expected<std::vector<WorkFolder>, std::string> fill_bound_folders(
    const SandboxJob& job, pid_t group, int pidfd,
    const std::vector<std::pair<stdfs::path, std::uint64_t>>& folders,
    const std::vector<stdfs::path>& kept) {
  std::vector<WorkFolder> filled;
  for (const auto& [path, bytes] : folders) {
    auto reached =
        reach_work_folder(group, pidfd, path, bytes, kept, output_paths(job), timed_out_wait);
    if (!reached) return std::unexpected(reached.error());
    if (auto copied = reached->copy_in(); !copied) return std::unexpected(copied.error());
    filled.push_back(std::move(*reached));
  }
  return filled;
}

// Waits for the pidfd to become readable, at most `limit`; whether it did, or the poll's error.
std::expected<bool, int> wait_readable(int pidfd, std::chrono::milliseconds limit) {
  // A year stands for any longer wait, so that the deadline cannot overflow the clock.
  limit = std::min<std::chrono::milliseconds>(limit, std::chrono::hours(24 * 365));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{pidfd, POLLIN, 0};
    const long long wait = std::clamp<long long>(left.count(), 0, 1 << 30);
    const int got = ::poll(&ready, 1, static_cast<int>(wait));
    if (got == 0 && left.count() > wait) continue;
    if (got > 0) return true;
    if (got == 0) return false;
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// How many folders of a tree a walk holds open besides its top; a deeper folder whose walk goes
// on past its subfolders is opened again through the ".." of the subfolder it comes back from
// (the same folder, by its device and inode, or else again from the top by the names that lead
// to it), so that a walk costs what the tree holds, whatever its depth.
constexpr std::size_t open_folders_kept = 16;

// The folder `name` below `parent`, opened without following a link. A folder of this user's own
// that its owner may not read (mode 0, as the sandboxed code can leave one) is given the owner's
// read and search first: the same user's code could have done no less, and what it holds counts.
std::expected<UniqueFd, int> open_below(int parent, const std::string& name) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd folder(::openat(parent, name.c_str(), flags));
  if (folder) return folder;
  if (errno != EACCES) return std::unexpected(errno);
  UniqueFd place(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!place || ::fstat(place.get(), &info) != 0) return std::unexpected(errno);
  if (info.st_uid != ::geteuid()) return std::unexpected(EACCES);
  // The descriptor's own link in /proc names the folder itself, whatever its name is now.
  const std::string own = "/proc/self/fd/" + std::to_string(place.get());
  if (::chmod(own.c_str(), (info.st_mode & 07777) | S_IRUSR | S_IXUSR) != 0)
    return std::unexpected(errno);
  folder = UniqueFd(::openat(place.get(), ".", flags));
  if (!folder) return std::unexpected(errno);
  return folder;
}

// What a measuring walk carries: the usage so far, its bounds and the files of several names met
// so far (each counted once).
struct Measure {
  FolderUsage& usage;
  const WalkBounds& bounds;
  std::set<std::pair<dev_t, ino_t>> linked;
  // Whether the walk is to stop where it is (the usage then holds part of the trees).
  bool give_up() {
    if (usage.cut) return true;
    if ((bounds.cancel != nullptr && bounds.cancel->load(std::memory_order_relaxed)) ||
        (bounds.stop_above && usage.bytes > *bounds.stop_above) ||
        (bounds.deadline && std::chrono::steady_clock::now() >= *bounds.deadline))
      usage.cut = true;
    return usage.cut;
  }
};

// Adds the folder's entries to the measure (each at least `folder_entry_bytes`, a file of several
// names once) and gives the names of its subfolders on `device`; an entry gone meanwhile is
// passed over.
std::vector<std::string> read_folder(int folder, dev_t device, Measure& measure) {
  FolderUsage& usage = measure.usage;
  std::vector<std::string> below;
  auto unmeasured = [&](int error) {
    if (!usage.unmeasured) usage.unmeasured = system_text(error);
  };
  UniqueFd reading(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  DIR* entries = reading ? ::fdopendir(reading.get()) : nullptr;
  if (entries == nullptr) {
    unmeasured(errno);
    return below;
  }
  (void)reading.release();  // the stream's now
  for (std::uint64_t read = 1;; ++read) {
    // A folder of millions of names is given up on the bound's clock too.
    if (read % 256 == 0 && measure.give_up()) break;
    errno = 0;
    const dirent* entry = ::readdir(entries);
    if (entry == nullptr) {
      if (errno != 0) unmeasured(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) unmeasured(errno);
      continue;
    }
    ++usage.entries;
    const bool counted = !S_ISDIR(info.st_mode) && info.st_nlink > 1 &&
                         !measure.linked.emplace(info.st_dev, info.st_ino).second;
    if (!counted) {
      const auto blocks = static_cast<std::uint64_t>(info.st_blocks) * 512u;
      usage.blocks += blocks;
      usage.bytes += std::max<std::uint64_t>(blocks, folder_entry_bytes);
    }
    if (S_ISDIR(info.st_mode) && info.st_dev == device) below.emplace_back(name);
  }
  ::closedir(entries);
  return below;
}

// The folder above `child` when it is still `expected` (a rename meanwhile moves it elsewhere);
// none otherwise.
UniqueFd parent_again(int child, const struct stat& expected) {
  UniqueFd parent(::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!parent || ::fstat(parent.get(), &info) != 0 || info.st_dev != expected.st_dev ||
      info.st_ino != expected.st_ino)
    return UniqueFd();
  return parent;
}

// What a walk of a tree does at each folder: `open` opens a subfolder (the error is errno),
// `read` takes a folder's entries and gives the names of its subfolders to walk, `leave` is told a
// subfolder whose walk is done while its parent is open, `failed` an error other than a name gone
// meanwhile. A walk given up (`given_up` true) stops where it is.
struct TreeSteps {
  std::function<std::expected<UniqueFd, int>(int parent, const std::string& name)> open;
  std::function<std::vector<std::string>(int folder)> read;
  std::function<void(int parent, const std::string& name)> leave;
  std::function<void(int error)> failed;
  std::function<bool()> given_up = [] { return false; };
};

// Walks the tree below an open folder: depth first, each folder read whole when it is entered, at
// most `open_folders_kept` of its folders held open at a time, so that a tree of any depth is
// walked with a few descriptors, each folder opened at most twice.
void walk_tree(UniqueFd top, const TreeSteps& steps) {
  struct Level {
    UniqueFd folder;  // none once let go; opened again when the walk comes back to it
    std::string name;
    struct stat identity {};
    std::vector<std::string> below;  // its subfolders still to walk
  };
  std::vector<Level> levels;
  levels.push_back(Level{std::move(top), {}, {}, {}});
  (void)::fstat(levels.back().folder.get(), &levels.back().identity);
  levels.back().below = steps.read(levels.back().folder.get());
  // A name gone meanwhile, or no longer a folder, is passed over.
  auto gone = [](int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; };
  // The level let go opened again from the top by the names that lead to it (a folder renamed
  // or removed meanwhile is gone).
  auto reopen = [&](Level& level) {
    std::expected<UniqueFd, int> again =
        UniqueFd(::fcntl(levels.front().folder.get(), F_DUPFD_CLOEXEC, 0));
    for (std::size_t at = 1; at < levels.size() && again; ++at)
      again = steps.open(again->get(), levels[at].name);
    if (!again) {
      if (!gone(again.error())) steps.failed(again.error());
      level.below.clear();
      return false;
    }
    level.folder = std::move(*again);
    return true;
  };
  while (!levels.empty()) {
    if (steps.given_up()) return;
    Level& level = levels.back();
    if (level.below.empty()) {
      UniqueFd done = std::move(level.folder);
      const std::string name = std::move(level.name);
      levels.pop_back();
      if (levels.empty()) break;
      Level& parent = levels.back();
      if (!parent.folder && done) parent.folder = parent_again(done.get(), parent.identity);
      done.reset();
      if (!parent.folder && !reopen(parent)) continue;
      steps.leave(parent.folder.get(), name);
      continue;
    }
    const std::string name = std::move(level.below.back());
    level.below.pop_back();
    if (!level.folder && !reopen(level)) continue;
    auto opened = steps.open(level.folder.get(), name);
    if (!opened) {
      if (!gone(opened.error())) steps.failed(opened.error());
      continue;
    }
    Level next{std::move(*opened), name, {}, {}};
    next.below = steps.read(next.folder.get());
    if (next.below.empty()) {
      next.folder.reset();
      steps.leave(level.folder.get(), name);
      continue;
    }
    (void)::fstat(next.folder.get(), &next.identity);
    levels.push_back(std::move(next));
    if (levels.size() > open_folders_kept + 1)
      levels[levels.size() - 1 - open_folders_kept].folder.reset();
  }
}

// The blocks of one tree below an open folder, added to `usage` (a walk given up leaves part of
// them).
void tree_usage(UniqueFd top, dev_t device, Measure& measure) {
  TreeSteps steps;
  steps.open = [&](int parent, const std::string& name) {
    ++measure.usage.opened;
    return open_below(parent, name);
  };
  steps.read = [&](int folder) { return read_folder(folder, device, measure); };
  steps.leave = [](int, const std::string&) {};
  steps.failed = [&](int error) {
    if (!measure.usage.unmeasured) measure.usage.unmeasured = system_text(error);
  };
  steps.given_up = [&] { return measure.give_up(); };
  walk_tree(std::move(top), steps);
}

// The folder `name` below `parent` opened to be emptied: a folder of this user's own is given its
// owner's read, write and search, whatever the code left it with.
std::expected<UniqueFd, int> open_to_empty(int parent, const std::string& name) {
  auto folder = open_below(parent, name);
  if (!folder) return folder;
  struct stat info {};
  if (::fstat(folder->get(), &info) != 0) return std::unexpected(errno);
  if (info.st_uid == ::geteuid() && (info.st_mode & S_IRWXU) != S_IRWXU &&
      ::fchmod(folder->get(), (info.st_mode & 07777) | S_IRWXU) != 0)
    return std::unexpected(errno);
  return folder;
}

// Removes the folder's entries but its subfolders on `device`, whose names it gives (what can't
// be removed stays, and so does the folder).
std::vector<std::string> empty_folder(int folder, dev_t device) {
  std::vector<std::string> below;
  UniqueFd reading(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  DIR* entries = reading ? ::fdopendir(reading.get()) : nullptr;
  if (entries == nullptr) return below;
  (void)reading.release();  // the stream's now
  std::vector<std::string> files;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode) && info.st_dev == device)
      below.emplace_back(name);
    else
      files.emplace_back(name);
  }
  ::closedir(entries);
  for (const std::string& name : files)
    (void)::unlinkat(folder, name.c_str(), 0);
  return below;
}

std::uint32_t exit_code(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 1;
}

std::optional<std::string> container_failure(const stdfs::path& bwrap) {
  auto pipe = corvella_system::make_pipe();
  if (!pipe) return pipe.error().message();
  corvella_system::SandboxSpawn trial;
  trial.bwrap = bwrap;
  trial.program = "/usr/bin/true";
  trial.work_dir = "/";
  trial.error = pipe->write.get();
  auto process = corvella_system::spawn_in_sandbox(trial);
  pipe->write.reset();
  if (!process) return process.error();
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe->read.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (said.size() < 4096) said.append(buffer, static_cast<std::size_t>(got));
  }
  auto status = corvella_system::wait_child(process->pid);
  if (!status) return status.error().message();
  if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return std::nullopt;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
    said.pop_back();
  if (said.empty()) said = "bwrap ended with status " + std::to_string(exit_code(*status));
  return said;
}

}  // namespace

SandboxedChild::SandboxedChild(SandboxedProgram program, UniqueFd input, UniqueFd output)
    : program_(std::move(program)), input_(std::move(input)), output_(std::move(output)) {}

SandboxedChild::SandboxedChild(SandboxedChild&& other) noexcept
    : program_(std::move(other.program_)),
      memory_group_(std::move(other.memory_group_)),
      work_folders_(std::move(other.work_folders_)),
      memory_bound_(other.memory_bound_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)) {
  other.program_.group = 0;
}

SandboxedChild& SandboxedChild::operator=(SandboxedChild&& other) noexcept {
  if (this != &other) {
    release();
    program_ = std::move(other.program_);
    other.program_.group = 0;
    memory_group_ = std::move(other.memory_group_);
    other.memory_group_.reset();
    work_folders_ = std::move(other.work_folders_);
    other.work_folders_.clear();
    memory_bound_ = other.memory_bound_;
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
  }
  return *this;
}

void SandboxedChild::release() {
  input_.reset();
  output_.reset();
  if (program_.group != 0 || program_.pidfd) {
    terminate_sandbox_job(std::move(program_));
    program_ = SandboxedProgram{};
  }
  memory_group_.reset();
  work_folders_.clear();
}

std::string container_failure_text(std::string_view said) {
  std::string text = "making the sandbox's container: " + std::string(said);
  // Only bwrap's own words about the user namespace it makes (not, say, bwrap that cannot be
  // started at all) point at the namespace settings.
  const bool namespace_refused =
      said.starts_with("bwrap: ") && (said.find("namespace") != std::string_view::npos ||
                                      said.find("uid map") != std::string_view::npos ||
                                      said.find("gid map") != std::string_view::npos);
  if (namespace_refused) text += std::string(container_refused_hint);
  return text;
}

namespace {

// What the container's trial runs have shown so far: a success is kept for the process; a
// failure only as what bwrap said, so that the next call tries again and knows a repeat.
struct ContainerCheck {
  std::mutex lock;
  bool ready = false;
  std::optional<std::string> last_said;
  stdfs::path bwrap = std::string(corvella_system::bwrap_program);
};

ContainerCheck& container_check() {
  // Never freed: a thread may still ask while the process exits.
  static auto* check = new ContainerCheck();
  return *check;
}

}  // namespace

std::expected<void, std::string> sandbox_container() {
  ContainerCheck& check = container_check();
  std::lock_guard hold(check.lock);
  if (check.ready) return {};
  std::optional<std::string> said = container_failure(check.bwrap);
  if (!said) {
    check.ready = true;
    check.last_said.reset();
    return {};
  }
  // A failure that passes (bwrap once short of a namespace) is no cause to send the user to the
  // system's settings: the hint comes only when a second trial fails the same way.
  const bool repeated = check.last_said == said;
  check.last_said = said;
  if (repeated) return std::unexpected(container_failure_text(*said));
  return std::unexpected("making the sandbox's container: " + *said);
}

void set_container_bwrap_for_tests(std::filesystem::path bwrap) {
  ContainerCheck& check = container_check();
  std::lock_guard hold(check.lock);
  check.ready = false;
  check.last_said.reset();
  check.bwrap = std::move(bwrap);
}

std::expected<stdfs::path, std::string> sandbox_folder(std::string_view name) {
  auto parent = corvella_system::process_temp_folder();
  const stdfs::path shown = parent ? *parent / name : stdfs::path(name);
  if (!parent) return std::unexpected("making " + shown.string() + ": " + parent.error().message());
  // The private folder must still be this user's own and closed to everyone else.
  struct stat entry {};
  if (::lstat(parent->c_str(), &entry) != 0)
    return std::unexpected("making " + shown.string() + ": " + system_text(errno));
  if (!S_ISDIR(entry.st_mode) || entry.st_uid != ::geteuid() || (entry.st_mode & 0077) != 0)
    return std::unexpected("making " + shown.string() + ": " + system_text(EPERM));
  (void)remove_tree(shown);  // links inside are removed, never followed
  if (::mkdir(shown.c_str(), 0700) != 0)
    return std::unexpected("making " + shown.string() + ": " + system_text(errno));
  return shown;
}

OwnedFolder& OwnedFolder::operator=(OwnedFolder&& other) noexcept {
  if (this != &other) {
    OwnedFolder dropped(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

OwnedFolder::~OwnedFolder() {
  if (path_.empty()) return;
  (void)remove_tree(path_);
}

bool remove_tree(const stdfs::path& path) {
  const stdfs::path above = path.has_parent_path() ? path.parent_path() : stdfs::path(".");
  UniqueFd parent(::open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return errno == ENOENT;
  const std::string name = path.filename().string();
  struct stat info {};
  if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (!S_ISDIR(info.st_mode))
    return ::unlinkat(parent.get(), name.c_str(), 0) == 0 || errno == ENOENT;
  auto top = open_to_empty(parent.get(), name);
  if (!top) return top.error() == ENOENT;
  TreeSteps steps;
  steps.open = open_to_empty;
  steps.read = [&](int folder) { return empty_folder(folder, info.st_dev); };
  steps.leave = [](int folder, const std::string& below) {
    (void)::unlinkat(folder, below.c_str(), AT_REMOVEDIR);
  };
  steps.failed = [](int) {};
  walk_tree(std::move(*top), steps);
  (void)::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
  return ::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

std::expected<stdfs::path, std::string> canonical_path(const stdfs::path& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::unexpected(path.string() + ": " + system_text(errno));
  stdfs::path result(real);
  std::free(real);
  return result;
}

FolderUsage measure_folders(const std::vector<stdfs::path>& folders) {
  return measure_folders(folders, nullptr);
}

FolderUsage measure_folders(const std::vector<stdfs::path>& folders,
                            const std::atomic<bool>* cancel) {
  return measure_folders(folders, WalkBounds{.cancel = cancel});
}

std::optional<DeviceUse> device_use(const std::vector<stdfs::path>& folders) {
  DeviceUse use;
  std::set<dev_t> asked;
  for (const stdfs::path& path : folders) {
    struct stat info {};
    struct statfs system {};
    if (::stat(path.c_str(), &info) != 0 || ::statfs(path.c_str(), &system) != 0)
      return std::nullopt;
    if (!asked.insert(info.st_dev).second) continue;
    use.bytes += static_cast<std::int64_t>((system.f_blocks - system.f_bfree) * system.f_frsize);
    use.inodes += static_cast<std::int64_t>(system.f_files - system.f_ffree);
  }
  return use;
}

std::optional<DeviceUse> disk_beyond_walks(const FolderUsage& start, const FolderUsage& now) {
  if (!start.devices || !now.devices) return std::nullopt;
  const std::int64_t bytes =
      (now.devices->bytes - start.devices->bytes) -
      (static_cast<std::int64_t>(now.blocks) - static_cast<std::int64_t>(start.blocks));
  const std::int64_t inodes =
      (now.devices->inodes - start.devices->inodes) -
      (static_cast<std::int64_t>(now.entries) - static_cast<std::int64_t>(start.entries));
  return DeviceUse{std::max<std::int64_t>(bytes, 0), std::max<std::int64_t>(inodes, 0)};
}

HeldFiles disk_held(HeldFiles held, const FolderUsage& start, FolderUsage walked,
                    const std::vector<stdfs::path>& folders) {
  if (!held.unmeasured) return held;
  // The file systems now against the last walk: what was named since the walk is in their growth
  // and not in the walk's, so that the two together are what the run holds now.
  walked.devices = device_use(folders);
  const std::optional<DeviceUse> beyond = disk_beyond_walks(start, walked);
  if (!beyond) return held;
  // What the run wrote that its folders' names do not show.
  const std::int64_t named = std::max<std::int64_t>(
      static_cast<std::int64_t>(walked.blocks) - static_cast<std::int64_t>(start.blocks), 0);
  const std::int64_t unnamed =
      std::max<std::int64_t>(static_cast<std::int64_t>(held.written) - named, 0);
  const auto hidden = static_cast<std::uint64_t>(std::min(beyond->bytes, unnamed)) +
                      static_cast<std::uint64_t>(std::min<std::int64_t>(
                          beyond->inodes, static_cast<std::int64_t>(held.unmeasured_files))) *
                          folder_entry_bytes;
  held.bytes = std::max(held.bytes, hidden);
  held.unmeasured.reset();
  return held;
}

FolderUsage measure_folders(const std::vector<stdfs::path>& folders, const WalkBounds& bounds) {
  FolderUsage usage;
  // The file systems' own count first, so that what the walk then finds is at least what was
  // there when they were asked.
  usage.devices = device_use(folders);
  Measure measure{usage, bounds, {}};
  for (const stdfs::path& path : folders) {
    if (measure.give_up()) break;
    UniqueFd top(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!top || ::fstat(top.get(), &info) != 0) {
      if (!usage.unmeasured) usage.unmeasured = system_text(errno);
      continue;
    }
    tree_usage(std::move(top), info.st_dev, measure);
  }
  return usage;
}

struct FolderWatch::State {
  std::vector<stdfs::path> folders;
  std::optional<std::uint64_t> stop_above;
  std::function<HeldFiles()> held_look;
  std::atomic<bool> stopping{false};
  mutable std::mutex lock;
  std::condition_variable stopped;
  std::optional<Look> latest;
};

FolderWatch::FolderWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::unique_ptr<FolderWatch>, std::string> FolderWatch::start(
    std::vector<stdfs::path> folders, std::optional<std::uint64_t> stop_above,
    std::function<HeldFiles()> held_look) {
  auto state = std::make_shared<State>();
  state->folders = std::move(folders);
  state->stop_above = stop_above;
  state->held_look = std::move(held_look);
  std::unique_ptr<FolderWatch> watch(new FolderWatch(state));
  try {
    watch->thread_ = std::thread([state] {
      ::pthread_setname_np(::pthread_self(), "corvella-watch");
      // The first walk comes an interval in, as the run's first look at its memory does: a
      // run that ends sooner is measured once, at its end, by its holder.
      auto begun = std::chrono::steady_clock::now();
      for (;;) {
        {
          std::unique_lock hold(state->lock);
          if (state->stopped.wait_until(hold, begun + quota_interval,
                                        [&] { return state->stopping.load(); }))
            return;
        }
        begun = std::chrono::steady_clock::now();
        HeldFiles held = state->held_look ? state->held_look() : HeldFiles{};
        FolderUsage usage = measure_folders(
            state->folders,
            WalkBounds{.cancel = &state->stopping, .stop_above = state->stop_above});
        std::lock_guard hold(state->lock);
        if (state->stopping.load()) return;
        state->latest = Look{std::move(usage), std::move(held)};
      }
    });
  } catch (const std::system_error& error) {
    return std::unexpected(std::string("watching the sandbox's folders: ") + error.what());
  }
  return watch;
}

FolderWatch::~FolderWatch() {
  {
    std::lock_guard hold(state_->lock);
    state_->stopping.store(true);
  }
  state_->stopped.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::optional<FolderWatch::Look> FolderWatch::latest() const {
  std::lock_guard hold(state_->lock);
  return state_->latest;
}

std::optional<std::uint64_t> folder_usage(const std::vector<stdfs::path>& folders) {
  FolderUsage usage = measure_folders(folders);
  if (usage.unmeasured) return std::nullopt;
  return usage.bytes;
}

std::expected<SandboxOutcome, std::string> sandbox_run(const SandboxJob& job) {
  if (auto ready = sandbox_container(); !ready) return std::unexpected(ready.error());
  auto run = job_binds(job);
  if (!run) return std::unexpected(run.error());
  auto out = output_file(job.stdout_file);
  if (!out) return std::unexpected(out.error());
  auto err = output_file(job.stderr_file);
  if (!err) return std::unexpected(err.error());
  run->output = out->get();
  run->error = err->get();
  // The run's time began with the call (or earlier, where its caller's own walks came first):
  // the walks before it starts are held to it too.
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::min<std::chrono::nanoseconds>(job.timeout, std::chrono::hours(24 * 365)));
  const auto run_deadline = job.clock_start.value_or(std::chrono::steady_clock::now()) + limit;
  std::vector<stdfs::path> measured;
  std::uint64_t baseline = 0;
  bool unmeasured_at_start = false;
  FolderUsage start_usage;
  if (job.folder_quota) {
    measured = run->writable;
    // Only the work folder's start is let off: the write paths (a chat's folder) are bounded as
    // a whole, so that runs one after another cannot each add a quota to them.
    const FolderUsage base = measure_folders({run->work_dir}, WalkBounds{.deadline = run_deadline});
    baseline = base.bytes;
    const FolderUsage start = measure_folders(
        measured, WalkBounds{.deadline = run_deadline, .stop_above = baseline + *job.folder_quota});
    if ((base.cut || start.cut) && std::chrono::steady_clock::now() >= run_deadline)
      return SandboxOutcome{TimedOut{}};
    unmeasured_at_start = start.unmeasured.has_value();
    start_usage = start;
  }
  // Past the quota (told as entries where they were most of it), or a part that can't be measured which the run
  // left (a run that started with one may go on, so that it can remove it), or a removed file it
  // maps that can't be looked at.
  auto over_quota = [&](FolderUsage used, HeldFiles held) -> std::optional<OverQuota> {
    if (used.unmeasured && !unmeasured_at_start) return OverQuota{std::move(used.unmeasured)};
    held = disk_held(std::move(held), start_usage, used, measured);
    if (held.unmeasured) return OverQuota{std::move(held.unmeasured), false, true};
    if (used.bytes + held.bytes > baseline + *job.folder_quota)
      return OverQuota{std::nullopt,
                       2 * used.entries * folder_entry_bytes > used.bytes + held.bytes};
    return std::nullopt;
  };
  // Folders the kernel holds to the quota (`bound_folders`).
  const bool kernel = job.folder_quota && job.kernel_quota;
  const stdfs::path work_dir = run->work_dir;
  const std::vector<stdfs::path> kept = run->read_only_over;
  const std::uint64_t work_bytes = kernel ? bound_folders(job, *run, baseline) : 0;
  const auto bounded = run->bounded_writable;
  // With a memory bound, bwrap holds the program at its start gate until the run's RAM-backed
  // folders are reached, so that even a program that fills them at once is measured (and until
  // its work folder is filled, where the kernel holds it).
  std::optional<corvella_system::Pipe> gate;
  if (job.memory_limit || kernel) {
    auto made = corvella_system::make_pipe();
    if (!made) return std::unexpected("making a pipe for the sandbox: " + made.error().message());
    // Above the descriptors the child is given (0 to 4), so that giving it is a real dup2.
    made->read = UniqueFd(::fcntl(made->read.get(), F_DUPFD_CLOEXEC, 5));
    if (!made->read) return std::unexpected("making a pipe for the sandbox: " + system_text(errno));
    run->start_gate = made->read.get();
    gate = std::move(*made);
  }
  std::optional<MemoryGroup> group = memory_group_for(job, work_bytes);
  run->kernel_charged = group.has_value();
  // On cgroup v1 bwrap is born in the run's groups (nothing to move, so that no run waits for
  // the kernel's grace period a move of a whole process takes); elsewhere it joins at its gate.
  if (group) run->birth_groups = group->birth_groups();
  bool born_in_group = false;
  auto program = launch(job, std::move(*run), &born_in_group);
  out->reset();
  err->reset();
  if (gate) gate->read.reset();
  if (!program) return std::unexpected(program.error());
  std::optional<SandboxMemory> memory;
  if (job.memory_limit) {
    // Where the kernel charges no group, the run's sockets are counted at the most they hold.
    memory.emplace(*job.memory_limit, !group.has_value());
    (void)memory->reach(program->group, program->pidfd.get(), timed_out_wait);
    // Every process of the sandbox is in its group before the program starts.
    if (group && !born_in_group) {
      if (auto joined = group->join_all(program->group); !joined) {
        terminate_sandbox_job(std::move(*program));
        return std::unexpected(joined.error());
      }
    }
  }
  std::vector<WorkFolder> work;
  std::uint64_t work_start = 0;
  // The write paths (a chat's folder, the user's) keep what the run wrote in them however it
  // ended, as a bound folder outside would: they are read back once its processes are gone (the
  // work folder only when it ended by itself, below).
  // What is past the quota is not kept: a stopped run's folders carry back the quota's worth and
  // an entry more (so that a folder it filled is still told full at the next run's start).
  struct KeepWritePaths {
    const std::vector<WorkFolder>& folders;
    std::optional<std::uint64_t> quota;
    bool done = false;
    ~KeepWritePaths() {
      for (std::size_t at = 1; !done && at < folders.size(); ++at)
        (void)folders[at].copy_out(quota);
    }
  } keep_write_paths{
      work, job.folder_quota ? std::optional<std::uint64_t>(*job.folder_quota + folder_entry_bytes)
                             : std::nullopt};
  if (kernel) {
    auto filled = fill_bound_folders(job, program->group, program->pidfd.get(), bounded, kept);
    if (!filled) {
      terminate_sandbox_job(std::move(*program));
      return std::unexpected(filled.error());
    }
    work = std::move(*filled);
    work_start = work.front().used_bytes();
    // The tmpfs of each, and the work folder outside (the run's output files); what the work
    // folder's two copies hold at the start is let off.
    measured.clear();
    for (const WorkFolder& folder : work)
      measured.push_back(folder.view_path());
    measured.insert(measured.begin() + 1, work_dir);
    baseline =
        measure_folders({measured[0], measured[1]}, WalkBounds{.deadline = run_deadline}).bytes;
    start_usage = measure_folders(
        measured, WalkBounds{.deadline = run_deadline, .stop_above = baseline + *job.folder_quota});
    unmeasured_at_start = start_usage.unmeasured.has_value();
  }
  // The end of the gate's pipe lets the program start (bwrap reads no byte from it).
  gate.reset();

  std::unique_ptr<FolderWatch> watch;
  if (job.folder_quota) {
    auto started = FolderWatch::start(
        measured, baseline + *job.folder_quota,
        [group = program->group, &measured] { return unlinked_files(group, measured); });
    if (!started) {
      terminate_sandbox_job(std::move(*program));
      return std::unexpected(started.error());
    }
    watch = std::move(*started);
  }

  std::expected<bool, int> ended = false;
  auto stop_over_memory = [&] {
    terminate_sandbox_job(std::move(*program), timed_out_wait);
    return SandboxOutcome{OverMemory{memory && memory->past_lock_bound()}};
  };
  auto stop_over_tasks = [&] {
    terminate_sandbox_job(std::move(*program), timed_out_wait);
    return SandboxOutcome{OverTasks{}};
  };
  // The kernel's bound of the run's group, and where the group is given its kernel-held
  // folders' pages too, what it holds beyond them against the memory bound (looked at as the
  // count is).
  auto group_over = [&] {
    return group && (group->over() || (!work.empty() && held_beyond_folders(group->held(), work) >
                                                            *job.memory_limit));
  };
  // What the kernel-held folders grew by, as their file systems count it (removed files still
  // held among them), past the quota.
  auto folders_past_quota = [&] {
    return !work.empty() && bound_folders_growth(work, work_start) > *job.folder_quota;
  };
  if (!job.folder_quota && !job.stop && !memory) {
    ended = wait_readable(program->pidfd.get(),
                          std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       run_deadline - std::chrono::steady_clock::now())));
  } else {
    const auto deadline = run_deadline;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      ended = wait_readable(program->pidfd.get(),
                            std::clamp(left, std::chrono::milliseconds(0), quota_interval));
      if (!ended || *ended || left <= quota_interval) break;
      if (job.stop && job.stop->load()) {
        terminate_sandbox_job(std::move(*program), timed_out_wait);
        return std::unexpected(std::string(stopped_run_text));
      }
      if (memory && (memory->measure(program->group) > *job.memory_limit || group_over()))
        return stop_over_memory();
      if (group && group->over_tasks()) return stop_over_tasks();
      if (folders_past_quota()) {
        terminate_sandbox_job(std::move(*program), timed_out_wait);
        return SandboxOutcome{OverQuota{}};
      }
      if (!watch) continue;
      std::optional<FolderWatch::Look> look = watch->latest();
      if (!look) continue;
      if (auto over = over_quota(std::move(look->usage), std::move(look->held))) {
        terminate_sandbox_job(std::move(*program), timed_out_wait);
        return SandboxOutcome{std::move(*over)};
      }
    }
    // A run that filled its RAM-backed folders up to its bound and ended (a write past them
    // fails) is over its memory all the same.
    if (ended && *ended && memory && (memory->folders_left() >= *job.memory_limit || group_over()))
      return stop_over_memory();
    if (ended && *ended && group && group->over_tasks()) return stop_over_tasks();
    // A run the kernel refused a write past its folders' bound, and that ended so, is past its
    // quota all the same.
    if (ended && *ended && folders_past_quota()) {
      terminate_sandbox_job(std::move(*program));
      return SandboxOutcome{OverQuota{}};
    }
    // A run that ended past its quota between two measures is stopped all the same.
    watch.reset();
    if (ended && *ended && job.folder_quota) {
      if (auto over = over_quota(
              measure_folders(measured, WalkBounds{.stop_above = baseline + *job.folder_quota}),
              HeldFiles{})) {
        terminate_sandbox_job(std::move(*program));
        return SandboxOutcome{std::move(*over)};
      }
    }
  }
  if (!ended) {
    terminate_sandbox_job(std::move(*program));
    return std::unexpected("waiting for the sandboxed program failed (" +
                           std::to_string(ended.error()) + ")");
  }
  if (!*ended) {
    // The group is killed; its processes are waited for at most 5 s and its leader reaped.
    terminate_sandbox_job(std::move(*program), timed_out_wait);
    return SandboxOutcome{TimedOut{}};
  }
  // Whatever the program left in its group goes with it, while the ended leader (not reaped
  // yet) still holds the group's id.
  (void)corvella_system::kill_group(program->group);
  auto status = corvella_system::wait_child(program->group);
  program->group = 0;
  program->pidfd.reset();
  if (!status) return std::unexpected(status.error().message());
  keep_write_paths.done = true;
  for (const WorkFolder& folder : work) {
    if (auto back = folder.copy_out(); !back) return std::unexpected(back.error());
  }
  return SandboxOutcome{Exited{exit_code(*status)}};
}

std::expected<SandboxedChild, std::string> sandbox_spawn(const SandboxJob& job) {
  if (auto ready = sandbox_container(); !ready) return std::unexpected(ready.error());
  auto run = job_binds(job);
  if (!run) return std::unexpected(run.error());
  auto err = output_file(job.stderr_file);
  if (!err) return std::unexpected(err.error());
  auto input = corvella_system::make_pipe();
  if (!input) return std::unexpected("making a pipe for the sandbox: " + input.error().message());
  auto output = corvella_system::make_pipe();
  if (!output) return std::unexpected("making a pipe for the sandbox: " + output.error().message());
  run->input = input->read.get();
  run->output = output->write.get();
  run->error = err->get();
  // A work folder the kernel holds to the quota (as `sandbox_run`'s), filled while bwrap holds
  // the program at its start gate.
  const bool kernel = job.folder_quota && job.kernel_quota;
  const std::vector<stdfs::path> kept = run->read_only_over;
  const std::uint64_t work_bytes =
      kernel ? bound_folders(job, *run, measure_folders({run->work_dir}).bytes) : 0;
  const auto bounded = run->bounded_writable;
  std::optional<corvella_system::Pipe> gate;
  if (kernel) {
    auto made = corvella_system::make_pipe();
    if (!made) return std::unexpected("making a pipe for the sandbox: " + made.error().message());
    made->read = UniqueFd(::fcntl(made->read.get(), F_DUPFD_CLOEXEC, 5));
    if (!made->read) return std::unexpected("making a pipe for the sandbox: " + system_text(errno));
    run->start_gate = made->read.get();
    gate = std::move(*made);
  }
  std::optional<MemoryGroup> group = memory_group_for(job, work_bytes);
  run->kernel_charged = group.has_value();
  if (group) run->birth_groups = group->birth_groups();
  bool born_in_group = false;
  auto program = launch(job, std::move(*run), &born_in_group);
  input->read.reset();
  output->write.reset();
  err->reset();
  if (gate) gate->read.reset();
  if (!program) return std::unexpected(program.error());
  const pid_t leader = program->group;
  const int pidfd = program->pidfd.get();
  SandboxedChild child(std::move(*program), std::move(input->write), std::move(output->read));
  if (kernel) {
    auto filled = fill_bound_folders(job, leader, pidfd, bounded, kept);
    if (!filled) return std::unexpected(filled.error());
    child.keep_work_folders(std::move(*filled));
  }
  if (group) {
    // A live child starts at once: one not born in its groups joins first, so that what it
    // starts later is charged there too, and what it started meanwhile is found below it.
    if (!born_in_group) {
      if (auto joined = group->join_all(child.group()); !joined)
        return std::unexpected(joined.error());
    }
    child.keep_memory_group(std::move(*group), job.memory_limit.value_or(0));
  }
  // The end of the gate's pipe lets the program start.
  gate.reset();
  return child;
}

}  // namespace corvella::sandbox
