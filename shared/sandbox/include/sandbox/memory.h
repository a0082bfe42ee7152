// What a running sandbox holds in memory, counted against its run's bound: the resident memory of
// its processes, the memfds they hold open, their shared mappings of /dev/zero at their whole size
// (shared anonymous memory the filter can't refuse), the POSIX record locks they hold, the
// sockets and pipes they hold at the most each may hold and their page tables (where asked), and
// what its two RAM-backed folders (`/tmp` and
// `/dev/shm`, tmpfs of `folder_bytes` each) hold. Nothing of it is seen by an address-space
// limit or a folder quota.
//
//   SandboxMemory memory(limit);
//   ... every quota interval while the run goes on ...
//   if (memory.measure(program.group) > limit) ... stop it ...
//   ... once it has ended ...
//   if (memory.folders_left() >= limit) ... it filled its folders up to the bound ...
//
// The folders are reached through `/proc/PID/root` of the sandbox's first process once bwrap has
// made them (a tmpfs of exactly their size; before, the path is the host's and is not counted),
// and held open from then on, so that what the code left in them is still measured after the
// sandbox has gone. `sandbox_run` reaches them while bwrap holds the program at its start gate.
// A folder counts its blocks in use and each of its inodes at `ram_inode_bytes`, so that a flood
// of empty files or links counts as the memory it takes. The holder drops them (and the memory)
// when it goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/process.h"

namespace corvella::sandbox {

// What one inode of a RAM-backed folder is counted at: the kernel's inode, its name's entry and a
// name of up to 255 bytes take about 1.2 KiB of memory that is never given back while the name
// stays, and no block of the folder.
inline constexpr std::uint64_t ram_inode_bytes = 2048;

// What one socket of a run whose memory the kernel does not charge is counted at: the most its
// queue can hold (what its one peer may send on the default buffer, `net.core.wmem_default`,
// and the one message that may pass it, up to as large again) and the kernel's objects of the
// socket. The sandbox refuses such a run every way past it (`sandbox_call_filter`).
std::uint64_t counted_socket_bytes();

// What one pipe (or FIFO) of a run whose memory the kernel does not charge is counted at: the
// most its buffer can be sized to (`fs.pipe-max-size`, each of its slots a page whatever a write
// puts in it) and the kernel's objects of the pipe.
std::uint64_t counted_pipe_bytes();

// What one POSIX record lock a run's processes hold is counted at, on every road: the kernel's
// `file_lock` (192 bytes of its slab here) and its share of the file's lock context, rounded up.
// Each range of a file locked apart from its neighbours is a lock of its own, so that a file of
// a few bytes holds millions; no memory group is sure to be charged them.
inline constexpr std::uint64_t posix_lock_bytes = 256;

// The most POSIX record locks a run's processes may hold together: past it the run is stopped
// (`SandboxMemory::past_lock_bound`). Each lock is read from outside (a line of its file's
// fdinfo, about 1.5 us), so that the count stays a moment's work at every look.
inline constexpr std::uint64_t record_lock_bound = 65536;

// What one epoll item of a run whose memory the kernel does not charge is counted at: 1 KiB,
// several times the kernel's `epitem` and its wait entry (about 200 bytes), so that a look reads
// few of them and a stop lands within the bound however fast the code makes them (ordinary code
// holds a handful). An epoll's fdinfo lists each of its items
// ("tfd:"), those keyed by a number the code has closed while another descriptor keeps their
// file open among them (no table shows such an item); an epoll reached through several
// descriptors is counted at each. A look reads at most the run's bound's worth of them.
inline constexpr std::uint64_t epoll_item_bytes = 1024;

class SandboxMemory {
 public:
  // `count_kernel_objects` (a run whose memory the kernel does not charge: nothing else sees
  // them): each socket its processes hold counts at `counted_socket_bytes`, each pipe at
  // `counted_pipe_bytes` (both once, however many descriptors hold them), and each process's
  // page tables (VmPTE). On every road each POSIX record lock counts at `posix_lock_bytes`.
  explicit SandboxMemory(std::uint64_t folder_bytes, bool count_kernel_objects = false)
      : folder_bytes_(folder_bytes), count_kernel_objects_(count_kernel_objects) {}

  // The bytes the sandbox whose bwrap leads `group` holds now (its processes found below bwrap
  // through /proc); what cannot be read counts as nothing.
  std::uint64_t measure(pid_t group);
  // Whether the last `measure` found the run's processes holding more than `record_lock_bound`
  // POSIX record locks (its bytes then count the bound's worth more).
  bool past_lock_bound() const { return past_lock_bound_; }
  // The bytes its RAM-backed folders hold, measured through the held folders; 0 when they were
  // never reached.
  std::uint64_t folders_left() const;
  // Waits, at most `limit` and while bwrap (`pidfd`) lives, until the folders of the sandbox
  // whose bwrap leads `group` can be reached (bwrap holds its program at its start gate
  // meanwhile), and holds them; whether they were. A sandbox this process may not look into is
  // given up at once.
  bool reach(pid_t group, int pidfd, std::chrono::milliseconds limit);

 private:
  // Holds the process's folders once they are the sandbox's; false when they can't be looked at.
  bool reach_folders(pid_t process);

  std::uint64_t folder_bytes_;
  bool count_kernel_objects_ = false;
  bool past_lock_bound_ = false;
  std::vector<corvella_system::UniqueFd> folders_;
};

// The pids of every process below `pid` (its children, theirs, ...), through each task's
// children list in /proc.
std::vector<pid_t> descendants(pid_t pid);

// The disk the processes below `group` hold in files and folders that have no name left (no
// folder walk sees those), counting only those on the file systems of `folders`, each once: the
// files and folders they keep open, the folders they work in, and the files they map, open or
// not (a mapping of one page keeps its whole file; a removed folder keeps its blocks while it is
// held). What a
// folder quota must add to its walk while a run goes on. `unmeasured` says why a mapped one could
// not be looked at (this process lacks the privilege /proc's map_files takes); a folder quota
// then counts the file systems' own growth in its place, up to what the run wrote (`disk_held`,
// `sandbox/sandbox.h`).
struct HeldFiles {
  std::uint64_t bytes = 0;
  std::optional<std::string> unmeasured;
  // Where a mapped one could not be looked at: how many such files they map (each once), and
  // what the run's processes have written to storage since they began (/proc's write_bytes,
  // what they dirtied through writes and mappings alike, theirs and their reaped children's):
  // the most a file system can hold of theirs.
  std::uint64_t unmeasured_files = 0;
  std::uint64_t written = 0;
};
HeldFiles unlinked_files(pid_t group, const std::vector<std::filesystem::path>& folders);

}  // namespace corvella::sandbox
