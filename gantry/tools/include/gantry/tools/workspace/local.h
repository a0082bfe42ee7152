// `Local`, the backend that works on the local disk directly; it has no state, and any number of
// users share one instance.
//
//   auto fs = std::make_shared<Local>();
//   fs->write("notes/todo.md", "- call back\n");      // folders made, ".todo.md.<pid>-<n>.tmp"
//   auto seen = fs->read_text("notes/todo.md", 1, 50);  // window, digest, whole, lines
//
// Paths are used as given (a relative one from the process's current folder); `Local` checks no
// workspace bounds, which is the callers' business (`resolve_tool_path`). Writes go through a
// temporary file ".{name}.{pid}-{n}.tmp" beside the target (`n` from one process-wide counter),
// flushed to the disk and renamed over the target while still open, the target's mode bits
// carried over; a failed write leaves the target as it was and no temporary file behind. A file
// is read-only when its owner has no write permission.
//
// `watch` runs one thread named "gantry-watch" per watch. When the path exists it listens to
// inotify (a watch per folder of the subtree when `recursive`, folders created later included)
// and sends the changed files in batches that close 50 ms after their last event or 500 ms after
// their first, leaving out what the listing mode and the ignore files leave out; when it does
// not, it lists the path once a second and sends what differs from the previous listing.
#pragma once

#include "gantry/tools/workspace/workspace_fs.h"

namespace gantry_tools::workspace {

// The name of every watch thread.
inline constexpr std::string_view watch_thread_name = "gantry-watch";

class Local : public WorkspaceFs {
 public:
  // A backend for any path.
  Local() = default;
  // A backend confined to the folder `root` (its real path): a path outside it is refused ("{path}
  // is outside the workspace", permission denied), and every path inside it is resolved from the
  // root's descriptor without following a link anywhere on the way (walk/beneath.h), the
  // operation done on the descriptor that gives. A link met on the way is refused the same.
  explicit Local(std::filesystem::path root);
  const std::optional<std::filesystem::path>& root() const { return root_; }

  void debug_text(std::string& sink) const override;
  std::expected<FileStat, IoError> stat(const std::filesystem::path& path) const override;
  std::expected<BoundedRead, IoError> read_bounded(const std::filesystem::path& path,
                                                   std::uint64_t limit) const override;
  std::vector<std::optional<std::string>> read_files(
      const std::vector<std::filesystem::path>& paths, std::uint64_t limit) const override;
  std::expected<TextRead, IoError> read_text(const std::filesystem::path& path,
                                             std::uint64_t offset,
                                             std::uint64_t limit) const override;
  std::expected<void, IoError> write(const std::filesystem::path& path,
                                     std::string_view bytes) const override;
  std::expected<std::expected<BoundedRead, IoError>, IoError> replace(
      const std::filesystem::path& path, std::string_view bytes,
      std::uint64_t limit) const override;
  std::expected<WriteCheck, IoError> write_if_unchanged(const std::filesystem::path& path,
                                                        std::string_view bytes,
                                                        std::string_view expected) const override;
  std::expected<void, IoError> remove(const std::filesystem::path& path) const override;
  std::expected<void, IoError> rename(const std::filesystem::path& from,
                                      const std::filesystem::path& to) const override;
  std::expected<std::vector<std::filesystem::path>, IoError> glob(
      const std::filesystem::path& root, const std::optional<std::string>& pattern,
      Listing listing) const override;
  std::expected<RunningCommand, std::error_code> run_command(
      const CommandSpec& spec, const std::optional<std::filesystem::path>& folder,
      const std::string& command, const std::vector<std::string>& arguments,
      RunSettings settings) const override;
  std::expected<WatchHandle, IoError> watch(const std::filesystem::path& path, bool recursive,
                                            Listing listing) const override;

 private:
  std::optional<std::filesystem::path> root_;
};

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// `read_files` for every backend, on its `stat` and `read_bounded`: a path's entry is empty when
// its stat fails, it is no regular file, it is larger than `limit` or its read fails.
std::vector<std::optional<std::string>> read_files_of(
    const WorkspaceFs& fs, const std::vector<std::filesystem::path>& paths, std::uint64_t limit);

// The text step of `read_text`, for every backend: a file over 16 MiB fails with file too large
// ("{n} MB; the tools open files up to 16 MB"), bytes that are not UTF-8 with invalid data;
// otherwise the window of lines, the digest, the line count and (when small) the whole text.
std::expected<TextRead, IoError> text_read_of(BoundedRead read, std::uint64_t offset,
                                              std::uint64_t limit);

// The polling watch of `watch` over any backend: a first listing now, then one a second on a
// "gantry-watch" thread that holds `fs`, sending the files that appeared, went or changed (size,
// modification time, or, without one, the digest of their first 16 MiB). It ends once the
// receiver is dropped.
std::expected<WatchHandle, IoError> polling_watch(std::shared_ptr<const WorkspaceFs> fs,
                                                  const std::filesystem::path& path, bool recursive,
                                                  Listing listing);

// The name of `write`'s temporary file for a target named `name`: ".{name}.{pid}-{n}.tmp", the
// name's bytes that are not UTF-8 each replaced by U+FFFD, and the name cut (never inside a
// character) so that the whole stays within NAME_MAX bytes.
std::string temporary_name(std::string_view name, long process_id, std::uint64_t counter);

// Whether two paths are ordered by their components (each compared by its bytes), the order of
// a watch's batches.
bool component_less(const std::filesystem::path& left, const std::filesystem::path& right);

}  // namespace gantry_tools::workspace
