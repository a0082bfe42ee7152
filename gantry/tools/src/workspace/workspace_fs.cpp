#include "gantry/tools/workspace/workspace_fs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace gantry_tools::workspace {

namespace fs = std::filesystem;

IoErrorKind io_error_kind(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return IoErrorKind::not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoErrorKind::permission_denied;
    case EISDIR:
      return IoErrorKind::is_a_directory;
    case EINVAL:
      return IoErrorKind::invalid_input;
    case EILSEQ:
      return IoErrorKind::invalid_data;
    case EFBIG:
      return IoErrorKind::file_too_large;
    case EXDEV:
      return IoErrorKind::crosses_devices;
    case EINTR:
      return IoErrorKind::interrupted;
    case ENOMEM:
      return IoErrorKind::out_of_memory;
    default:
      return IoErrorKind::other;
  }
}

IoError io_error_from_errno(int error_number) {
  return IoError{io_error_kind(error_number), std::generic_category().message(error_number),
                 error_number};
}

fs::path resolve_with_home(const fs::path& folder, const fs::path& path,
                           const std::optional<fs::path>& home) {
  auto first = path.begin();
  if (home && first != path.end() && *first == "~") {
    fs::path under_home = *home;
    for (auto part = std::next(first); part != path.end(); ++part) {
      if (!part->empty()) under_home /= *part;
    }
    return under_home;
  }
  if (folder.empty()) return path;
  return folder / path;
}

fs::path WorkspaceFs::resolve(const fs::path& folder, const fs::path& path) const {
  std::optional<fs::path> home;
  if (const char* value = std::getenv("HOME"); value && *value) home = fs::path(value);
  return resolve_with_home(folder, path, home);
}

namespace {

// The real path of the longest leading run of `parts` that exists, and how many parts it took.
std::pair<fs::path, std::size_t> existing_start(const std::vector<fs::path>& parts) {
  for (std::size_t count = parts.size(); count > 0; --count) {
    fs::path prefix;
    for (std::size_t i = 0; i < count; ++i)
      prefix /= parts[i];
    std::error_code error;
    fs::path real = fs::canonical(prefix, error);
    if (!error) return {real, count};
  }
  return {fs::path(), 0};
}

}  // namespace

fs::path WorkspaceFs::canonical(const fs::path& path) const {
  if (path.empty()) return path;
  fs::path absolute = path;
  if (!absolute.is_absolute()) {
    std::error_code error;
    fs::path here = fs::current_path(error);
    if (!error) absolute = here / path;
  }
  const std::vector<fs::path> parts(absolute.begin(), absolute.end());
  auto [result, taken] = existing_start(parts);
  if (taken == 0) {
    // Nothing of it exists (not even its root): only the lexical treatment is left.
    result = absolute.root_path();
    taken = absolute.has_root_path() ? 1 : 0;
    if (absolute.has_root_name() && absolute.has_root_directory()) taken = 2;
  }
  for (std::size_t i = taken; i < parts.size(); ++i) {
    const fs::path& part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (result.has_relative_path()) result = result.parent_path();
      continue;
    }
    result /= part;
  }
  return result;
}

}  // namespace gantry_tools::workspace
