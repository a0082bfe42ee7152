// The file-system backend of the file tools: `WorkspaceFs`, the one interface through which the
// tools (and the agent process's file watching) reach a workspace's files, whether they lie on
// the local disk or behind the sandboxed file helper.
//
//   auto fs = std::make_shared<WorkspaceFs>();      // the local disk
//   auto at = fs->canonical(fs->resolve(root, "~/notes/../a.txt"));   // "/home/me/a.txt"
//
// A failed operation gives an `IoError`: a kind the tools map to their refusals, and the
// system's own text. The base class answers `resolve` and `canonical` by the local-disk rule;
// a backend that reaches its files elsewhere overrides them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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
};

// A failed file operation: what kind of failure it was and the system's (or backend's) text.
struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  std::string text;
  bool operator==(const IoError&) const = default;
};

// The kind of a system error number: ENOENT and ENOTDIR are not found, EACCES, EPERM and EROFS
// permission denied, EISDIR a folder, EINVAL invalid input, EILSEQ invalid data, EFBIG too large,
// EXDEV across devices, anything else other.
IoErrorKind io_error_kind(int error_number);
// The error for a system error number, its text the system's message for it.
IoError io_error_from_errno(int error_number);

class WorkspaceFs {
 public:
  virtual ~WorkspaceFs() = default;

  // `path` taken from `folder`, without looking at the disk: a path whose first component is
  // exactly "~" stands for the home folder (`HOME`) and the rest of the path, when the home
  // folder is known; any other path is joined onto the folder (an absolute path stands by
  // itself, an empty folder leaves the path as it is).
  virtual std::filesystem::path resolve(const std::filesystem::path& folder,
                                        const std::filesystem::path& path) const;

  // The path's canonical absolute form; never fails. A relative path is taken from the process's
  // current folder (an empty path stays empty); the longest leading part that exists is
  // replaced by its real path (links resolved) and the rest is added as written, "." skipped and
  // ".." taking back the last component.
  virtual std::filesystem::path canonical(const std::filesystem::path& path) const;

  // A stable text naming the project at `root` beyond its folder's path (such as its repository's
  // first commit), or none when the backend knows none.
  virtual std::optional<std::string> identity(const std::filesystem::path& root) const {
    (void)root;
    return std::nullopt;
  }
  // Whether the project lies on another host than the agent process (then the agent keeps to
  // the files of its own home folder for what the project could otherwise configure).
  virtual bool on_other_host() const { return false; }
};

// The local-disk rule of `WorkspaceFs::resolve`, with the home folder given.
std::filesystem::path resolve_with_home(const std::filesystem::path& folder,
                                        const std::filesystem::path& path,
                                        const std::optional<std::filesystem::path>& home);

}  // namespace gantry_tools::workspace
