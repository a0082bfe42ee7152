// The memory group a run's processes are charged in, where this machine gives one: a cgroup of
// its own below a cgroup v2 folder with the memory controller, whose `memory.max` is the run's
// bound, or below this process's own cgroup v1 memory group, whose `memory.limit_in_bytes` is;
// with it, a pids group that holds the run to `task_bound` threads and processes. The kernel then counts what the run holds whatever holds it (shared mappings, tmpfs
// pages and inodes, pipes and socket queues), and reclaims or ends the run at the bound; its
// `memory.events` say whether it had to.
//
//   if (auto parent = memory_group_parent())
//     if (auto group = MemoryGroup::make(*parent, limit)) {
//       ... start the run held at its gate, then group->join(pid) for each of its processes ...
//       if (group->over()) ... it was over its bound ...
//     }                                          // the group folder goes with its holder
//
// Where no group can be made (no memory controller this process may make groups of), the run is bounded by what `SandboxMemory` counts and the
// sandbox's filter refuses what it can't count (shared anonymous mappings).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvella::sandbox {

// The environment variable that chooses the road: "none" for no memory group, or the path of a
// cgroup v2 folder delegated to this user with the memory controller in its subtree; unset, the
// process's own cgroup is used when it is the hierarchy's root and offers the controller.
inline constexpr const char* memory_group_variable = "CORVELLA_SANDBOX_MEMORY_GROUP";

// The most tasks (threads and processes together) a run's group holds: the kernel's pids
// controller refuses a thread or process past them (EAGAIN).
inline constexpr std::uint64_t task_bound = 512;

// Which hierarchy a run's groups are made in: cgroup v2, whose one folder takes both
// controllers, or cgroup v1, whose memory and pids controllers are hierarchies of their own.
enum class GroupRoad { unified, legacy };

// Where the runs' groups are made: folders of this process's own cgroups (or the delegated one
// the environment names) and never elsewhere in the hierarchy; `memory` none where this machine
// gives no memory group (the counted road), `pids` none where it gives no pids controller.
struct GroupParents {
  std::optional<std::filesystem::path> memory;
  std::optional<std::filesystem::path> pids;
  GroupRoad road = GroupRoad::unified;
};

// Found once per process (tests may choose them again).
GroupParents group_parents();
// The memory folder of `group_parents`.
std::optional<std::filesystem::path> memory_group_parent();

// The road a run takes, as the log and the tests name it: "cgroup v2", "cgroup v1" or "counted".
std::string_view group_road_text(const GroupParents& parents);

// Tests: the memory parent the next runs use (none: the counted road), instead of what was
// found; or every parent.
void set_memory_group_parent_for_tests(std::optional<std::filesystem::path> parent);
void set_group_parents_for_tests(GroupParents parents);

class MemoryGroup {
 public:
  // A fresh group below `parent` with `memory.max` at `limit` (and no swap where the machine
  // has it). Failure: "making the run's memory group: {error}".
  static std::expected<MemoryGroup, std::string> make(const std::filesystem::path& parent,
                                                      std::uint64_t limit);
  // A fresh group below each of `parents` (cgroup v2: one folder with `memory.max` and, where
  // its parent takes pids, `pids.max`; cgroup v1: a folder of the memory hierarchy with
  // `memory.limit_in_bytes`, and one of the pids hierarchy), the pids bound `task_bound`.
  static std::expected<MemoryGroup, std::string> make(const GroupParents& parents,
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
  // What the group is charged that no reclaim gives back: its anonymous and shared memory (the
  // pages of a tmpfs its processes wrote among them) and the kernel's memory (cgroup v1:
  // `total_rss`, `total_shmem` of `memory.stat` and `memory.kmem.usage_in_bytes`; v2: `anon`,
  // `shmem`, `kernel` and `sock`); 0 where it can't be read.
  std::uint64_t held() const;
  // Whether the kernel refused the run a thread or process past `task_bound` (`max` of
  // `pids.events` above 0); false without a pids group.
  bool over_tasks() const;
  bool bounds_tasks() const { return !pids_path_.empty(); }
  // cgroup v1: the group folders a program may be born in, each with the folder of this
  // process's own group it was made below (the memory group and, where there is one, the pids
  // group); empty on cgroup v2, whose processes move whole (`join_all`).
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> birth_groups() const;

 private:
  explicit MemoryGroup(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  std::filesystem::path pids_path_;  // empty: none; the same as `path_` on cgroup v2
  std::filesystem::path home_;       // the folder `path_` was made below
  std::filesystem::path pids_home_;  // and the one `pids_path_` was
  bool legacy_ = false;
};

}  // namespace corvella::sandbox
