// The file-system backend of the file tools: `WorkspaceFs`, the one interface through which the
// tools (and the agent process's file watching) reach a workspace's files, whether they lie on
// the local disk (`Local`, local.h) or behind the sandboxed file helper.
//
//   std::shared_ptr<WorkspaceFs> fs = std::make_shared<Local>();
//   auto at = fs->canonical(fs->resolve(root, "~/notes/../a.txt"));   // "/home/me/a.txt"
//   auto text = fs->read_text(at, 1, 200);                              // lines 1 to 200
//
// The operations keep one fixed order, the order of the table the add-in's backends implement
// too: the debug text, `on_other_host` (the reserved slot), `stat`, `read_bounded`, `read_files`,
// `read_text`, `write`, `replace`, `write_if_unchanged`, `remove`, `rename`, `canonical`,
// `resolve`, `glob`, `run_command`, `watch`; `identity` follows them. Every operation may be called from
// any thread and blocks its caller until it is done. A failed operation gives an `IoError`: a
// kind the tools map to their refusals, and a text (the backend's own short phrase, or the
// system's message for its error number). The base class answers `resolve` and `canonical` by
// the local-disk rule; a backend that reaches its files elsewhere overrides them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "async/channel.h"
#include "gantry/processes/processes.h"
#include "walk/walk.h"

namespace gantry_tools::workspace {

enum class IoErrorKind : std::uint8_t {
  not_found,
  permission_denied,
  is_a_directory,
  invalid_input,
  invalid_data,
  file_too_large,
  crosses_devices,
  other,
  interrupted,
  write_zero,
  out_of_memory,
  // The further kinds the sandboxed file helper names.
  already_exists,
  not_a_directory,
  directory_not_empty,
  unsupported,
  storage_full,
  broken_pipe,
};

// A failed file operation: what kind of failure it was and the system's (or backend's) text.
struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  std::string text;
  int code = 0;  // the system's error number when the failure is the system's; 0 for our own
  bool operator==(const IoError&) const = default;
};

// The kind of a system error number: ENOENT and ENOTDIR are not found, EACCES, EPERM and EROFS
// permission denied, EISDIR a folder, EINVAL invalid input, EILSEQ invalid data, EFBIG too large,
// EXDEV across devices, EINTR interrupted, ENOMEM out of memory, anything else other.
IoErrorKind io_error_kind(int error_number);
// The error for a system error number, its text the system's message for it.
IoError io_error_from_errno(int error_number);

// The text cap of `read_text` and `write_if_unchanged` (16 MiB, "16 MB" in messages).
inline constexpr std::uint64_t text_cap = 16 * 1024 * 1024;
// The longest text that `read_text` also gives whole.
inline constexpr std::uint64_t whole_text_limit = 51200;

using Listing = walk::Listing;

// How `run_command` starts a command: the program and its leading arguments (`wrapper`), the
// environment's additions and removals and the working folder.
using CommandSpec = gantry_harness::processes::ProcessSetup;
// The run settings passed on with it: the input to feed, whether both outputs share one pipe.
using RunSettings = gantry_harness::processes::SpawnOptions;
using RunningCommand = gantry_harness::processes::RunningProcess;

// The answer of `stat`. `modified` is the last-write time; a backend that cannot tell leaves it
// out. `read_only`: the file's read-only flag (on the local disk, no write bit for its owner).
struct FileStat {
  enum class Kind : std::uint8_t { file, folder, other, missing };
  Kind kind = Kind::missing;
  std::uint64_t size = 0;
  std::optional<std::chrono::system_clock::time_point> modified;
  bool read_only = false;
  bool operator==(const FileStat&) const = default;
};

// A file's first bytes and its full size.
struct BoundedRead {
  std::string bytes;
  std::uint64_t size = 0;
  bool operator==(const BoundedRead&) const = default;
};

// The answer of `read_text`: the window of lines asked for (each with its line end as stored),
// the SHA-256 digest of the whole content (64 lowercase hexadecimal digits), the whole text when
// it holds at most `whole_text_limit` bytes, and the number of lines of the whole text.
struct TextRead {
  std::string window;
  std::string digest;
  std::optional<std::string> whole;
  std::uint64_t lines = 0;
  bool operator==(const TextRead&) const = default;
};

// The answer of `write_if_unchanged`: written, or the file's current bytes (at most its first
// 16 MiB) and full size when its content no longer has the digest expected.
struct WriteCheck {
  struct Conflict {
    std::string current;
    std::uint64_t size = 0;
    bool operator==(const Conflict&) const = default;
  };
  std::optional<Conflict> conflict;
  bool written() const { return !conflict.has_value(); }
  bool operator==(const WriteCheck&) const = default;
};

// A batch of a watch: changed file paths, sorted by components, each once, never empty.
using ChangedPaths = std::vector<std::filesystem::path>;

// A running watch. `guard` keeps the notifications flowing while the handle lives (it owns
// nothing when the watch polls); dropping the handle ends the watch, and `changes` ends once the
// watch's thread has ended and every batch has been taken.
struct WatchHandle {
  std::shared_ptr<void> guard;
  async::Receiver<ChangedPaths> changes;
};

class WorkspaceFs {
 public:
  virtual ~WorkspaceFs() = default;

  // The backend's name: "Local", or "Sandboxed" and what it adds.
  virtual void debug_text(std::string& sink) const = 0;

  // The reserved slot: whether the project lies on another host than the agent process (then
  // the agent keeps to the files of its own home folder for what the project could otherwise
  // configure). False for every backend the system has.
  virtual bool on_other_host() const { return false; }

  // What is at `path`, links followed; a path that does not exist is `missing`, not an error.
  virtual std::expected<FileStat, IoError> stat(const std::filesystem::path& path) const = 0;

  // The file's first bytes, at most `limit`, and its full size. A folder (or anything else that
  // is no regular file) is refused with "not a regular file".
  virtual std::expected<BoundedRead, IoError> read_bounded(const std::filesystem::path& path,
                                                           std::uint64_t limit) const = 0;

  // One entry per path, in order: the file's whole bytes when it is a regular file of at most
  // `limit` bytes, else none. Never fails.
  virtual std::vector<std::optional<std::string>> read_files(
      const std::vector<std::filesystem::path>& paths, std::uint64_t limit) const = 0;

  // Lines `offset` (from 1; 0 counts as 1) to `offset + limit - 1` of a UTF-8 text of at most
  // 16 MiB, with its digest, its line count and (when small) the whole text.
  virtual std::expected<TextRead, IoError> read_text(const std::filesystem::path& path,
                                                     std::uint64_t offset,
                                                     std::uint64_t limit) const = 0;

  // Replaces the file's content whole and crash-safe (a temporary file beside it, renamed over
  // it), creating missing folders; a read-only file is refused.
  virtual std::expected<void, IoError> write(const std::filesystem::path& path,
                                             std::string_view bytes) const = 0;

  // `read_bounded` with `limit`, then `write`: the earlier content (or the error reading it met,
  // not found for a new file), or the write's error.
  virtual std::expected<std::expected<BoundedRead, IoError>, IoError> replace(
      const std::filesystem::path& path, std::string_view bytes, std::uint64_t limit) const = 0;

  // `write` only while the file's content still has the digest `expected` (as `read_text` gave
  // it, compared exactly); otherwise the content found, and nothing written.
  virtual std::expected<WriteCheck, IoError> write_if_unchanged(
      const std::filesystem::path& path, std::string_view bytes,
      std::string_view expected) const = 0;

  // Deletes a file (not a folder), read-only or not.
  virtual std::expected<void, IoError> remove(const std::filesystem::path& path) const = 0;

  // Moves a file, replacing one at `to` and creating `to`'s missing folders; across volumes by a
  // copy and a deletion.
  virtual std::expected<void, IoError> rename(const std::filesystem::path& from,
                                              const std::filesystem::path& to) const = 0;

  // The path's canonical absolute form; never fails. A relative path is taken from the process's
  // current folder (an empty path stays empty); the longest leading part that exists is
  // replaced by its real path (links resolved) and the rest is added as written, "." skipped and
  // ".." taking back the last component.
  virtual std::filesystem::path canonical(const std::filesystem::path& path) const;

  // `path` taken from `folder`, without looking at the disk: a path whose first component is
  // exactly "~" stands for the home folder (`HOME`) and the rest of the path, when the home
  // folder is known; any other path is joined onto the folder (an absolute path stands by
  // itself, an empty folder leaves the path as it is).
  virtual std::filesystem::path resolve(const std::filesystem::path& folder,
                                        const std::filesystem::path& path) const;

  // The regular files under `root` (see walk/walk.h for what the listing mode and the optional
  // glob pattern leave out), each `root` followed by its path below it. The only error is a
  // pattern that cannot be compiled: invalid input, "bad glob: {the matcher's text}".
  virtual std::expected<std::vector<std::filesystem::path>, IoError> glob(
      const std::filesystem::path& root, const std::optional<std::string>& pattern,
      Listing listing) const = 0;

  // Starts `command` with `arguments` as `spec` says, in `folder` when one is given (in place of
  // the folder `spec` names), and returns once it has started: what the process service gives.
  // A backend that cannot run commands answers with an error.
  virtual std::expected<RunningCommand, std::error_code> run_command(
      const CommandSpec& spec, const std::optional<std::filesystem::path>& folder,
      const std::string& command, const std::vector<std::string>& arguments,
      RunSettings settings) const = 0;

  // Watches a file, a folder (with its subtree when `recursive`), or a path that does not exist
  // yet, and delivers the changed files in debounced batches (local.h tells how).
  virtual std::expected<WatchHandle, IoError> watch(const std::filesystem::path& path,
                                                    bool recursive, Listing listing) const = 0;

  // A stable text naming the project at `root` beyond its folder's path (such as its repository's
  // first commit), or none when the backend knows none.
  virtual std::optional<std::string> identity(const std::filesystem::path& root) const {
    (void)root;
    return std::nullopt;
  }
};

// The local-disk rule of `WorkspaceFs::resolve`, with the home folder given.
std::filesystem::path resolve_with_home(const std::filesystem::path& folder,
                                        const std::filesystem::path& path,
                                        const std::optional<std::filesystem::path>& home);

}  // namespace gantry_tools::workspace
