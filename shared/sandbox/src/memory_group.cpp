#include "sandbox/memory_group.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "sandbox/memory.h"
#include "system/file_read.h"

namespace corvella::sandbox {
namespace {

namespace stdfs = std::filesystem;

std::string group_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// A control file's or /proc file's text, empty when it can't be read; read close-on-exec, as every
// descriptor here: another run's sandbox may be starting at that moment.
std::string control_text(const stdfs::path& path) {
  auto text = corvella_system::read_file(path);
  return text ? std::move(*text) : std::string();
}

// Writes `text` to a control file in one write, as the kernel takes it; the error is errno.
std::expected<void, int> write_control(const stdfs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(errno);
  ssize_t wrote;
  do {
    wrote = ::write(fd, text.data(), text.size());
  } while (wrote < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (wrote < 0) return std::unexpected(error);
  return {};
}

bool names_controller(const std::string& controllers, std::string_view controller) {
  std::istringstream words(controllers);
  for (std::string word; words >> word;)
    if (word == controller) return true;
  return false;
}

// A cgroup hierarchy of this process's mount table: its mount point and the cgroup folder its
// root is (a container's mount often shows only its own part of the hierarchy).
struct Hierarchy {
  stdfs::path mount_point;
  std::string root;
};

// The mount of the cgroup v2 hierarchy (`controller` empty), or of the cgroup v1 hierarchy that
// holds `controller`.
std::optional<Hierarchy> hierarchy_mount(std::string_view controller) {
  std::istringstream table(control_text("/proc/self/mountinfo"));
  for (std::string line; std::getline(table, line);) {
    // "id parent major:minor root mount-point options ... - type source super-options"
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream after(line.substr(dash + 3));
    std::string type, source, options;
    after >> type >> source >> options;
    if (controller.empty() ? type != "cgroup2" : type != "cgroup") continue;
    if (!controller.empty()) {
      bool named = false;
      std::istringstream words(options);
      for (std::string word; std::getline(words, word, ',');)
        named = named || word == controller;
      if (!named) continue;
    }
    std::istringstream before(line.substr(0, dash));
    std::string id, parent, device, root, mount_point;
    before >> id >> parent >> device >> root >> mount_point;
    return Hierarchy{stdfs::path(mount_point), root};
  }
  return std::nullopt;
}

// This process's own cgroup in the hierarchy of /proc/self/cgroup's line for `controller` (""
// for v2's "0::" line).
std::optional<std::string> own_cgroup(std::string_view controller) {
  std::istringstream own(control_text("/proc/self/cgroup"));
  for (std::string line; std::getline(own, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view names = std::string_view(line).substr(first + 1, second - first - 1);
    bool named = controller.empty() && names.empty();
    for (std::size_t at = 0; !controller.empty() && !named && at <= names.size();) {
      const std::size_t comma = std::min(names.find(',', at), names.size());
      named = names.substr(at, comma - at) == controller;
      at = comma + 1;
    }
    if (named) return line.substr(second + 1);
  }
  return std::nullopt;
}

// The folder of this process's own cgroup v1 group of `controller`, where this process may make
// groups below it: the groups of a run are made there and nowhere else in the hierarchy.
std::optional<stdfs::path> legacy_parent(std::string_view controller) {
  auto mount = hierarchy_mount(controller);
  auto own = own_cgroup(controller);
  if (!mount || !own || !own->starts_with("/")) return std::nullopt;
  // The mount shows the hierarchy from its root down: the own group must lie below it.
  std::string below = *own;
  if (mount->root != "/") {
    if (!below.starts_with(mount->root)) return std::nullopt;
    below = below.substr(mount->root.size());
  }
  const stdfs::path folder =
      (mount->mount_point / stdfs::path(below).relative_path()).lexically_normal();
  if (::access((folder / "cgroup.procs").c_str(), W_OK) != 0 ||
      ::access(folder.c_str(), W_OK | X_OK) != 0)
    return std::nullopt;
  return folder;
}

// The process's own cgroup v2 folder when it is its hierarchy's root ("0::/") and the memory
// controller is offered there; the controller (and pids, where offered) is given to the root's
// children. A cgroup below the root that holds this process can't give it to children of its own
// (its processes would have to move out first), so such a machine names a delegated folder in
// the environment. Otherwise, this process's own groups of cgroup v1's memory and pids
// controllers, where it may make groups below them.
GroupParents found_parents() {
  if (const char* chosen = std::getenv(memory_group_variable); chosen != nullptr) {
    const std::string_view value = chosen;
    if (value.empty() || value == "none") return {};
    const std::string given = control_text(stdfs::path(value) / "cgroup.subtree_control");
    if (!names_controller(given, "memory")) return {};
    GroupParents parents{stdfs::path(value), std::nullopt, GroupRoad::unified};
    if (names_controller(given, "pids")) parents.pids = parents.memory;
    return parents;
  }
  if (own_cgroup("") == "/") {
    if (auto mount = hierarchy_mount("");
        mount &&
        names_controller(control_text(mount->mount_point / "cgroup.controllers"), "memory")) {
      const stdfs::path top = mount->mount_point;
      auto give = [&](std::string_view controller) {
        return names_controller(control_text(top / "cgroup.subtree_control"), controller) ||
               write_control(top / "cgroup.subtree_control", "+" + std::string(controller));
      };
      if (give("memory")) {
        GroupParents parents{top, std::nullopt, GroupRoad::unified};
        if (names_controller(control_text(top / "cgroup.controllers"), "pids") && give("pids"))
          parents.pids = top;
        return parents;
      }
    }
  }
  GroupParents parents{legacy_parent("memory"), legacy_parent("pids"), GroupRoad::legacy};
  if (!parents.memory && !parents.pids) return {};
  return parents;
}

struct ParentChoice {
  std::mutex lock;
  bool found = false;
  GroupParents parents;
};

ParentChoice& parent_choice() {
  // Never freed: a run may still ask while the process exits.
  static auto* choice = new ParentChoice();
  return *choice;
}

std::atomic<std::uint32_t> group_counter{0};

std::uint64_t event_count(const std::string& events, std::string_view name) {
  std::istringstream lines(events);
  for (std::string key; lines >> key;) {
    std::uint64_t count = 0;
    lines >> count;
    if (key == name) return count;
  }
  return 0;
}

}  // namespace

namespace {

// Removes the groups below `parent` that processes of this machine made for their runs and left
// when they ended without removing them (killed, or holding a waiting runner when they exited):
// "corvella-run-PID-N" of a PID that is gone, made more than a minute ago, once empty (a group
// that holds a process is never removed).
void remove_stale_groups(const std::optional<stdfs::path>& parent) {
  if (!parent) return;
  std::error_code error;
  for (const auto& entry : stdfs::directory_iterator(*parent, error)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view prefix = "corvella-run-";
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos ||
        rest.substr(0, dash).find_first_not_of("0123456789") != std::string::npos)
      continue;
    const pid_t owner = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
    if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    // A group made this last minute may be a process's of a pid namespace this one can't see,
    // about to be joined.
    struct stat made {};
    if (::stat(entry.path().c_str(), &made) != 0 || ::time(nullptr) - made.st_mtime < 60) continue;
    (void)::rmdir(entry.path().c_str());
  }
}

}  // namespace

GroupParents group_parents() {
  ParentChoice& choice = parent_choice();
  std::lock_guard hold(choice.lock);
  if (!choice.found) {
    choice.parents = found_parents();
    choice.found = true;
    remove_stale_groups(choice.parents.memory);
    if (choice.parents.pids != choice.parents.memory) remove_stale_groups(choice.parents.pids);
  }
  return choice.parents;
}

std::optional<stdfs::path> memory_group_parent() {
  return group_parents().memory;
}

void set_memory_group_parent_for_tests(std::optional<stdfs::path> parent) {
  GroupParents parents = group_parents();
  ParentChoice& choice = parent_choice();
  std::lock_guard hold(choice.lock);
  parents.memory = std::move(parent);
  choice.parents = std::move(parents);
}

void set_group_parents_for_tests(GroupParents parents) {
  ParentChoice& choice = parent_choice();
  std::lock_guard hold(choice.lock);
  choice.parents = std::move(parents);
  choice.found = true;
}

std::string_view group_road_text(const GroupParents& parents) {
  if (!parents.memory) return "counted";
  return parents.road == GroupRoad::unified ? "cgroup v2" : "cgroup v1";
}

namespace {

std::string fresh_group_name() {
  return "corvella-run-" + std::to_string(::getpid()) + "-" +
         std::to_string(group_counter.fetch_add(1));
}

// The groups whose processes were still leaving when their run ended, removed by a thread of
// their own as soon as they are empty (each tried for 2 s), so that no run waits for them.
struct GroupRemover {
  std::mutex lock;
  std::condition_variable added;
  std::deque<std::pair<stdfs::path, std::chrono::steady_clock::time_point>> pending;
  bool started = false;
  std::atomic<bool> busy{false};  // a group taken off `pending` is being waited for
};

GroupRemover& group_remover() {
  // Never freed: a group may be handed over while the process exits.
  static auto* remover = new GroupRemover();
  return *remover;
}

void remove_pending_groups(GroupRemover& remover) {
  std::unique_lock hold(remover.lock);
  for (;;) {
    remover.added.wait(hold, [&] { return !remover.pending.empty(); });
    auto [path, until] = std::move(remover.pending.front());
    remover.pending.pop_front();
    remover.busy.store(true);
    hold.unlock();
    bool gone = ::rmdir(path.c_str()) == 0 || errno != EBUSY;
    while (!gone && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      gone = ::rmdir(path.c_str()) == 0 || errno != EBUSY;
    }
    hold.lock();
    remover.busy.store(false);
  }
}

// At the process's end, the groups still waiting for their processes to leave are given their
// 2 s, so that none is left behind.
void finish_pending_groups() {
  GroupRemover& remover = group_remover();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::vector<stdfs::path> left;
    {
      std::lock_guard hold(remover.lock);
      for (auto& [path, ignored] : remover.pending)
        left.push_back(path);
      remover.pending.clear();
    }
    if (left.empty() && !remover.busy.load()) return;
    for (const stdfs::path& path : left) {
      while (::rmdir(path.c_str()) != 0 && errno == EBUSY &&
             std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (std::chrono::steady_clock::now() >= until) return;
    if (left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Removes a group folder once its processes are gone: a process that was just killed may still
// be leaving the group, so such a group is handed to the remover's thread (or, where no thread
// can be started, waited for here).
void remove_group(const stdfs::path& path) {
  if (path.empty()) return;
  if (::rmdir(path.c_str()) == 0 || errno != EBUSY) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  GroupRemover& remover = group_remover();
  {
    std::lock_guard hold(remover.lock);
    if (!remover.started) {
      try {
        std::thread([&remover] { remove_pending_groups(remover); }).detach();
        remover.started = true;
        std::atexit(finish_pending_groups);
      } catch (const std::system_error&) {
      }
    }
    if (remover.started) {
      remover.pending.emplace_back(path, until);
      remover.added.notify_one();
      return;
    }
  }
  while (::rmdir(path.c_str()) != 0 && errno == EBUSY && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::unexpected<std::string> make_failed(int error) {
  return std::unexpected("making the run's memory group: " + group_error_text(error));
}

}  // namespace

std::expected<MemoryGroup, std::string> MemoryGroup::make(const stdfs::path& parent,
                                                          std::uint64_t limit) {
  return make(GroupParents{parent, std::nullopt, GroupRoad::unified}, limit);
}

std::expected<MemoryGroup, std::string> MemoryGroup::make(const GroupParents& parents,
                                                          std::uint64_t limit) {
  if (!parents.memory) return make_failed(ENOENT);
  const std::string name = fresh_group_name();
  const stdfs::path path = *parents.memory / name;
  if (::mkdir(path.c_str(), 0700) != 0) return make_failed(errno);
  MemoryGroup group(path);
  group.home_ = *parents.memory;
  const std::string bound = std::to_string(limit);
  if (::access((path / "memory.max").c_str(), F_OK) == 0) {
    if (auto set = write_control(path / "memory.max", bound); !set) return make_failed(set.error());
    // Pages swapped out would leave the bound's count; a machine without swap has no such file.
    (void)write_control(path / "memory.swap.max", "0");
    if (parents.pids == parents.memory) {
      if (auto set = write_control(path / "pids.max", std::to_string(task_bound)); !set)
        return make_failed(set.error());
      group.pids_path_ = path;
    }
  } else {
    // cgroup v1: the memory controller charges the group with what its processes make (their
    // pages, shmem, page cache and the kernel's memory); pids is a hierarchy of its own.
    if (auto set = write_control(path / "memory.limit_in_bytes", bound); !set)
      return make_failed(set.error());
    group.legacy_ = true;
    // Memory and swap together at the same bound, where swap is counted.
    (void)write_control(path / "memory.memsw.limit_in_bytes", bound);
  }
  if (parents.pids && parents.pids != parents.memory) {
    const stdfs::path tasks = *parents.pids / name;
    if (::mkdir(tasks.c_str(), 0700) != 0) return make_failed(errno);
    group.pids_path_ = tasks;
    group.pids_home_ = *parents.pids;
    if (auto set = write_control(tasks / "pids.max", std::to_string(task_bound)); !set)
      return make_failed(set.error());
  }
  return group;
}

MemoryGroup::MemoryGroup(MemoryGroup&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      pids_path_(std::exchange(other.pids_path_, {})),
      home_(std::exchange(other.home_, {})),
      pids_home_(std::exchange(other.pids_home_, {})),
      legacy_(other.legacy_) {}

MemoryGroup& MemoryGroup::operator=(MemoryGroup&& other) noexcept {
  if (this != &other) {
    MemoryGroup dropped(std::move(*this));
    path_ = std::exchange(other.path_, {});
    pids_path_ = std::exchange(other.pids_path_, {});
    home_ = std::exchange(other.home_, {});
    pids_home_ = std::exchange(other.pids_home_, {});
    legacy_ = other.legacy_;
  }
  return *this;
}

MemoryGroup::~MemoryGroup() {
  if (pids_path_ != path_) remove_group(pids_path_);
  remove_group(path_);
}

std::expected<void, std::string> MemoryGroup::join(pid_t process) const {
  std::vector<stdfs::path> folders{path_};
  if (!pids_path_.empty() && pids_path_ != path_) folders.push_back(pids_path_);
  for (const stdfs::path& folder : folders) {
    if (auto moved = write_control(folder / "cgroup.procs", std::to_string(process)); !moved) {
      // A process that ended meanwhile has nothing left to charge.
      if (moved.error() == ESRCH) return {};
      return std::unexpected("putting the run in its memory group: " +
                             group_error_text(moved.error()));
    }
  }
  return {};
}

std::expected<void, std::string> MemoryGroup::join_all(pid_t group) const {
  if (auto joined = join(group); !joined) return joined;
  std::set<pid_t> joined{group};
  for (;;) {
    bool more = false;
    for (pid_t process : descendants(group)) {
      if (!joined.insert(process).second) continue;
      more = true;
      if (auto moved = join(process); !moved) return moved;
    }
    if (!more) return {};
  }
}

std::vector<std::pair<stdfs::path, stdfs::path>> MemoryGroup::birth_groups() const {
  if (!legacy_ || path_.empty()) return {};
  std::vector<std::pair<stdfs::path, stdfs::path>> groups{{path_, home_}};
  if (!pids_path_.empty() && pids_path_ != path_) groups.emplace_back(pids_path_, pids_home_);
  return groups;
}

bool MemoryGroup::over() const {
  if (legacy_) {
    // v1 tells a group at its bound with nothing left to reclaim as under_oom, and counts the
    // processes it killed there.
    const std::string control = control_text(path_ / "memory.oom_control");
    return event_count(control, "under_oom") > 0 || event_count(control, "oom_kill") > 0;
  }
  const std::string events = control_text(path_ / "memory.events");
  return event_count(events, "oom") > 0 || event_count(events, "oom_kill") > 0;
}

bool MemoryGroup::over_tasks() const {
  if (pids_path_.empty()) return false;
  return event_count(control_text(pids_path_ / "pids.events"), "max") > 0;
}

std::uint64_t MemoryGroup::held() const {
  const std::string stat = control_text(path_ / "memory.stat");
  if (legacy_) {
    // v1: anonymous and shared memory (its tmpfs pages among them) and the kernel's memory.
    std::uint64_t kernel = 0;
    std::istringstream(control_text(path_ / "memory.kmem.usage_in_bytes")) >> kernel;
    return event_count(stat, "total_rss") + event_count(stat, "total_shmem") + kernel;
  }
  return event_count(stat, "anon") + event_count(stat, "shmem") + event_count(stat, "kernel") +
         event_count(stat, "sock");
}

}  // namespace corvella::sandbox
