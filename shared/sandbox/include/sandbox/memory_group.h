// The memory group a run's processes are charged in, where this machine gives one: a cgroup of
// its own below a cgroup v2 folder with the memory controller, whose `memory.max` is the run's
// bound. The kernel then counts what the run holds whatever holds it (shared mappings, tmpfs
// pages and inodes, pipes and socket queues), and reclaims or ends the run at the bound; its
// `memory.events` say whether it had to.
//
//   if (auto parent = memory_group_parent())
//     if (auto group = MemoryGroup::make(*parent, limit)) {
//       ... start the run held at its gate, then group->join(pid) for each of its processes ...
//       if (group->over()) ... it was over its bound ...
//     }                                          // the group folder goes with its holder
//
// Where no group can be made (cgroup v1, no memory controller in the process's cgroup v2
// hierarchy, no right to make one), the run is bounded by what `SandboxMemory` counts and the
// sandbox's filter refuses what it can't count (shared anonymous mappings).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace corvella::sandbox {

// The environment variable that chooses the road: "none" for no memory group, or the path of a
// cgroup v2 folder delegated to this user with the memory controller in its subtree; unset, the
// process's own cgroup is used when it is the hierarchy's root and offers the controller.
inline constexpr const char* memory_group_variable = "CORVELLA_SANDBOX_MEMORY_GROUP";

// The cgroup folder the runs' groups are made in; none where this machine gives none. Found once
// per process (tests may choose it again).
std::optional<std::filesystem::path> memory_group_parent();

// Tests: the parent the next runs use (none: the counted road), instead of what was found.
void set_memory_group_parent_for_tests(std::optional<std::filesystem::path> parent);

class MemoryGroup {
 public:
  // A fresh group below `parent` with `memory.max` at `limit` (and no swap where the machine
  // has it). Failure: "making the run's memory group: {error}".
  static std::expected<MemoryGroup, std::string> make(const std::filesystem::path& parent,
                                                      std::uint64_t limit);
  MemoryGroup(MemoryGroup&& other) noexcept;
  MemoryGroup& operator=(MemoryGroup&& other) noexcept;
  MemoryGroup(const MemoryGroup&) = delete;
  MemoryGroup& operator=(const MemoryGroup&) = delete;
  // Removes the group once its processes are gone (what it was charged goes to its parent).
  ~MemoryGroup();

  const std::filesystem::path& path() const { return path_; }
  // Moves `process` into the group. Failure: "putting the run in its memory group: {error}".
  std::expected<void, std::string> join(pid_t process) const;
  // Moves the process that leads `group` and every process below it into the group, until no
  // new one shows (a fork under way lands in the group or in the next look).
  std::expected<void, std::string> join_all(pid_t group) const;
  // Whether the kernel met the bound and found nothing more to reclaim (`oom` or `oom_kill` of
  // `memory.events` above 0): the run held more than its bound.
  bool over() const;

 private:
  explicit MemoryGroup(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace corvella::sandbox
