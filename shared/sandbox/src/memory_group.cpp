#include "sandbox/memory_group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "sandbox/memory.h"

namespace corvella::sandbox {
namespace {

namespace stdfs = std::filesystem;

std::string group_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::string control_text(const stdfs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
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

bool names_memory(const std::string& controllers) {
  std::istringstream words(controllers);
  for (std::string word; words >> word;)
    if (word == "memory") return true;
  return false;
}

// The mount point of the cgroup v2 hierarchy, from this process's mount table.
std::optional<stdfs::path> unified_mount() {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    // "id parent major:minor root mount-point options ... - type source super-options"
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream after(line.substr(dash + 3));
    std::string type;
    after >> type;
    if (type != "cgroup2") continue;
    std::istringstream before(line.substr(0, dash));
    std::string id, parent, device, root, mount_point;
    before >> id >> parent >> device >> root >> mount_point;
    if (root == "/") return stdfs::path(mount_point);
  }
  return std::nullopt;
}

// The process's own cgroup v2 folder when it is its hierarchy's root ("0::/") and the memory
// controller is offered there; the controller is given to the root's children. A cgroup below the
// root that holds this process can't give it to children of its own (its processes would have to
// move out first), so such a machine names a delegated folder in the environment.
std::optional<stdfs::path> found_parent() {
  if (const char* chosen = std::getenv(memory_group_variable); chosen != nullptr) {
    const std::string_view value = chosen;
    if (value.empty() || value == "none") return std::nullopt;
    if (!names_memory(control_text(stdfs::path(value) / "cgroup.subtree_control")))
      return std::nullopt;
    return stdfs::path(value);
  }
  std::ifstream own("/proc/self/cgroup");
  std::optional<std::string> relative;
  for (std::string line; std::getline(own, line);)
    if (line.starts_with("0::")) relative = line.substr(3);
  if (relative != "/") return std::nullopt;
  auto mount = unified_mount();
  if (!mount || !names_memory(control_text(*mount / "cgroup.controllers"))) return std::nullopt;
  if (!names_memory(control_text(*mount / "cgroup.subtree_control")) &&
      !write_control(*mount / "cgroup.subtree_control", "+memory"))
    return std::nullopt;
  return mount;
}

struct ParentChoice {
  std::mutex lock;
  bool found = false;
  std::optional<stdfs::path> parent;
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

std::optional<stdfs::path> memory_group_parent() {
  ParentChoice& choice = parent_choice();
  std::lock_guard hold(choice.lock);
  if (!choice.found) {
    choice.parent = found_parent();
    choice.found = true;
  }
  return choice.parent;
}

void set_memory_group_parent_for_tests(std::optional<stdfs::path> parent) {
  ParentChoice& choice = parent_choice();
  std::lock_guard hold(choice.lock);
  choice.parent = std::move(parent);
  choice.found = true;
}

std::expected<MemoryGroup, std::string> MemoryGroup::make(const stdfs::path& parent,
                                                          std::uint64_t limit) {
  const stdfs::path path = parent / ("corvella-run-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(group_counter.fetch_add(1)));
  if (::mkdir(path.c_str(), 0700) != 0)
    return std::unexpected("making the run's memory group: " + group_error_text(errno));
  MemoryGroup group(path);
  if (auto set = write_control(path / "memory.max", std::to_string(limit)); !set)
    return std::unexpected("making the run's memory group: " + group_error_text(set.error()));
  // Pages swapped out would leave the bound's count; a machine without swap has no such file.
  (void)write_control(path / "memory.swap.max", "0");
  return group;
}

MemoryGroup::MemoryGroup(MemoryGroup&& other) noexcept : path_(std::exchange(other.path_, {})) {}

MemoryGroup& MemoryGroup::operator=(MemoryGroup&& other) noexcept {
  if (this != &other) {
    MemoryGroup dropped(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

MemoryGroup::~MemoryGroup() {
  if (path_.empty()) return;
  // A process that was just killed may still be leaving the group: it is tried for a while.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (::rmdir(path_.c_str()) != 0 && errno == EBUSY && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::expected<void, std::string> MemoryGroup::join(pid_t process) const {
  if (auto moved = write_control(path_ / "cgroup.procs", std::to_string(process)); !moved) {
    // A process that ended meanwhile has nothing left to charge.
    if (moved.error() == ESRCH) return {};
    return std::unexpected("putting the run in its memory group: " +
                           group_error_text(moved.error()));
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

bool MemoryGroup::over() const {
  const std::string events = control_text(path_ / "memory.events");
  return event_count(events, "oom") > 0 || event_count(events, "oom_kill") > 0;
}

}  // namespace corvella::sandbox
