#include "gantry/tools/workspace/workspace_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// The names of an absolute path in one pass ("" and "." left out).
std::vector<std::string_view> path_names(std::string_view path) {
  std::vector<std::string_view> names;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(at, end - at);
    if (!name.empty() && name != ".") names.push_back(name);
    at = end + 1;
  }
  return names;
}

// The real path of the longest leading run of `names` (below "/") that exists, and how many
// names it took: each name is opened from the folder before it (links followed as the system
// follows them), and the last one's real path read once from its descriptor, so the cost grows
// with the names, not with their square.
std::pair<std::string, std::size_t> existing_start(const std::vector<std::string_view>& names) {
  int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return {std::string(), 0};
  std::size_t taken = 0;
  std::string name;
  for (; taken < names.size(); ++taken) {
    name.assign(names[taken]);
    const int next = ::openat(at, name.c_str(), O_PATH | O_CLOEXEC);
    if (next < 0) break;
    ::close(at);
    at = next;
  }
  std::string real(PATH_MAX + 1, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(at);
  const ssize_t length = ::readlink(link.c_str(), real.data(), real.size());
  ::close(at);
  if (length > 0 && static_cast<std::size_t>(length) <= PATH_MAX && real[0] == '/') {
    real.resize(static_cast<std::size_t>(length));
    return {real, taken};
  }
  // Without /proc: the system's real path of that run, once.
  std::string prefix = "/";
  for (std::size_t i = 0; i < taken; ++i) {
    if (i > 0) prefix += '/';
    prefix.append(names[i]);
  }
  std::error_code error;
  fs::path resolved = fs::canonical(prefix, error);
  if (error) return {std::string("/"), 0};
  return {resolved.native(), taken};
}

}  // namespace

fs::path WorkspaceFs::canonical(const fs::path& path) const {
  if (path.empty()) return path;
  std::string absolute = path.native();
  if (!path.is_absolute()) {
    std::error_code error;
    fs::path here = fs::current_path(error);
    if (!error) absolute = here.native() + "/" + absolute;
  }
  const std::vector<std::string_view> names = path_names(absolute);
  // A path that exists whole is the system's real path at once; only a path with missing names
  // is walked to find how much of it exists.
  {
    std::error_code error;
    fs::path whole = fs::canonical(absolute, error);
    if (!error) return whole;
  }
  auto [result, taken] = existing_start(names);
  if (result.empty()) result = "/";
  // The ends of the names appended so far, for ".." to go back one name in constant time.
  std::vector<std::size_t> kept;
  for (std::size_t i = taken; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (name == "..") {
      if (!kept.empty()) {
        result.resize(kept.back());
        kept.pop_back();
      } else if (result.size() > 1) {
        // Above what exists: the real start's own parent, as the lexical rule gives it.
        const std::size_t slash = result.rfind('/');
        result.resize(slash == 0 ? 1 : slash);
      }
      continue;
    }
    kept.push_back(result.size());
    if (result.back() != '/') result += '/';
    result.append(name);
  }
  return fs::path(std::move(result));
}

}  // namespace gantry_tools::workspace
