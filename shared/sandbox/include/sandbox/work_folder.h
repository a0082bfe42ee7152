// A run's work folder held to its quota by the kernel: a tmpfs of the run's own mount namespace,
// of the quota's size (`corvella_system::SandboxSpawn::work_dir_bytes`), so that a write past it
// fails with ENOSPC at once whatever the machine's load, and no look has to come in time.
//
//   auto folder = reach_work_folder(group, pidfd, work_dir, bytes, kept, limit);
//   folder->copy_in();    // while bwrap holds the program at its start gate
//   ... the run; its walks measure folder->view_path() ...
//   folder->copy_out();   // the run's files back in the work folder outside
//
// The tmpfs is reached through `/proc/PID/root` of the sandbox's first process once bwrap has
// made it and held open from then on, so that what the run left in it is read back after the
// sandbox has gone. The paths `kept` (below the work folder: the read-only binds over it) are the
// host's own and are neither copied in nor back; the run's `outputs` (its output files, which
// its processes write outside through descriptors) are copied back only where the code put
// something else than a file in their place (a link is then named by the read-back).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/process.h"

namespace corvella::sandbox {

// The deepest folder below the work folder that is read back: the run's results sit at its top.
inline constexpr int work_copy_depth = 64;

class WorkFolder {
 public:
  WorkFolder(corvella_system::UniqueFd view, std::filesystem::path host,
             std::vector<std::filesystem::path> kept, std::vector<std::filesystem::path> outputs)
      : view_(std::move(view)),
        host_(std::move(host)),
        kept_(std::move(kept)),
        outputs_(std::move(outputs)) {}
  // The tmpfs's root as a path of this process ("/proc/self/fd/N"), valid while it is held.
  std::filesystem::path view_path() const;
  // The host's work folder mirrored into the tmpfs: what it holds written over, what it lacks
  // made, what it holds beyond removed unless `prune` is false (the kept paths left alone); an
  // entry this process may not read (another user's) is left out and kept as it is outside.
  // Failure: "filling the run's work folder: {error}" (ENOSPC: the tmpfs can't hold it).
  std::expected<void, std::string> copy_in(bool prune = true) const;
  // The tmpfs mirrored back into the host's folder (folders below `work_copy_depth` left out);
  // `most`: the new entries carried stop at that many bytes, each at least `folder_entry_bytes`
  // (a stopped run's folder keeps no more than its quota). Failure: "reading back the run's work
  // folder: {error}".
  std::expected<void, std::string> copy_out(std::optional<std::uint64_t> most = std::nullopt) const;
  // What the tmpfs has free, in bytes.
  std::uint64_t free_bytes() const;
  // What it holds, in bytes, as the kernel counts it (removed files still held among them).
  std::uint64_t used_bytes() const;

 private:
  corvella_system::UniqueFd view_;
  std::filesystem::path host_;
  std::vector<std::filesystem::path> kept_;  // relative to the work folder
  std::vector<std::filesystem::path> outputs_;
  // What `copy_in` could not read (another user's entries): left out, and left alone by
  // `copy_out`.
  mutable std::vector<std::filesystem::path> unread_;
};

// What kernel-held folders (the work folder first) hold as their file systems count it: in use
// now, less what the work folder held at the start (`work_start`: its `used_bytes` then).
std::uint64_t bound_folders_growth(const std::vector<WorkFolder>& folders,
                                   std::uint64_t work_start);

// What a memory group holds beyond the pages of its run's kernel-held folders (their tmpfs's
// pages are charged to it, on top of its memory bound).
std::uint64_t held_beyond_folders(std::uint64_t group_held, const std::vector<WorkFolder>& folders);

// The page-rounded size of a work folder that must hold `bytes`.
std::uint64_t work_folder_bytes(std::uint64_t bytes);

// Waits, at most `limit` and while bwrap (`pidfd`) lives, until the sandbox whose bwrap leads
// `group` has made its tmpfs of `bytes` at `work_dir`, and holds it. `kept`: absolute paths; those
// below the work folder are left alone by the copies. Failure: "reaching the run's work folder:
// {why}".
std::expected<WorkFolder, std::string> reach_work_folder(
    pid_t group, int pidfd, const std::filesystem::path& work_dir, std::uint64_t bytes,
    const std::vector<std::filesystem::path>& kept,
    const std::vector<std::filesystem::path>& outputs, std::chrono::milliseconds limit);

}  // namespace corvella::sandbox
