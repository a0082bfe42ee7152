#include "fs/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "json/utf8.h"

namespace fs {
namespace {

std::vector<std::string_view> path_names(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

void append_name(std::string& out, std::string_view name) {
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
}

void drop_last_name(std::string& out) {
  const std::size_t slash = out.rfind('/');
  if (slash == std::string::npos) return;
  out.resize(slash == 0 ? 1 : slash);
}

// Absolute against the current folder, "." and ".." folded by name.
std::string absolute_folded(std::string_view path) {
  std::string joined;
  if (!path.starts_with('/')) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::string(path);
    joined = cwd;
    joined += '/';
  }
  joined += path;
  std::string out = "/";
  for (const std::string_view name : path_names(joined)) {
    if (name == ".") continue;
    if (name == "..") {
      drop_last_name(out);
      continue;
    }
    append_name(out, name);
  }
  return out;
}

// The real path of the longest leading run of `names` that exists, and how many names it took:
// each name opened from the folder before it (links followed as the system follows them) and
// the last one's real path read once from its descriptor, so the cost grows with the names.
std::optional<std::pair<std::string, std::size_t>> existing_start(
    const std::vector<std::string_view>& names) {
  int at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return std::nullopt;
  std::size_t taken = 0;
  std::string name;
  for (; taken < names.size(); ++taken) {
    name.assign(names[taken]);
    const int next = openat(at, name.c_str(), O_PATH | O_CLOEXEC);
    if (next < 0) break;
    close(at);
    at = next;
  }
  std::string real(PATH_MAX + 1, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(at);
  const ssize_t length = readlink(link.c_str(), real.data(), real.size());
  close(at);
  if (length <= 0 || static_cast<std::size_t>(length) > PATH_MAX || real[0] != '/') {
    // Without /proc: the system's real path of that run, once.
    std::string prefix = "/";
    for (std::size_t i = 0; i < taken; ++i)
      append_name(prefix, names[i]);
    char* resolved = realpath(prefix.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    real = resolved;
    std::free(resolved);
    return std::pair{real, taken};
  }
  real.resize(static_cast<std::size_t>(length));
  return std::pair{real, taken};
}

}  // namespace

std::string normalize_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::string(path);
  const std::string absolute = absolute_folded(path);
  if (!absolute.starts_with('/')) return absolute;
  // A path that exists whole is the system's real path at once; only a path with missing names
  // is walked to find how much of it exists.
  if (char* resolved = realpath(absolute.c_str(), nullptr)) {
    std::string out = resolved;
    std::free(resolved);
    return out;
  }
  const std::vector<std::string_view> names = path_names(absolute);
  auto start = existing_start(names);
  if (!start) return absolute;
  std::string out = std::move(start->first);
  for (std::size_t i = start->second; i < names.size(); ++i)
    append_name(out, names[i]);
  return out;
}

std::optional<Failure> overlong_path(std::string_view path) {
  if (path.size() > PATH_MAX) return os_failure(ENAMETOOLONG);
  std::size_t name_start = 0;
  for (std::size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    if (at - name_start > NAME_MAX) return os_failure(ENAMETOOLONG);
    name_start = at + 1;
  }
  return std::nullopt;
}

bool inside_root(std::string_view root, std::string_view path) {
  const auto root_names = path_names(root);
  const auto names = path_names(path);
  if (!root.starts_with('/') || !path.starts_with('/') || names.size() < root_names.size())
    return false;
  for (std::size_t i = 0; i < root_names.size(); ++i)
    if (root_names[i] != names[i]) return false;
  return true;
}

std::string path_text(std::string_view path) {
  if (json::utf8::is_valid(path)) return std::string(path);
  std::string out;
  json::utf8::append_lossy(out, path);
  return out;
}

std::expected<std::string, Failure> resolve_in_workspace(std::string_view root,
                                                         std::string_view path, LinkCheck links) {
  if (auto refusal = overlong_path(path)) return std::unexpected(std::move(*refusal));
  std::string full = normalize_path(path);
  const auto outside = [&] {
    return std::unexpected(
        Failure{Kind::permission_denied, path_text(full) + " is outside the workspace"});
  };
  if (!inside_root(root, full)) return outside();
  const auto names = path_names(full);
  std::string at(root);
  // A NUL cannot name a file: the operation itself refuses such a path.
  if (full.find('\0') != std::string::npos) return full;
  if (links == LinkCheck::by_the_operation) return full;
  // Each name below the root looked at from the folder before it, so the check costs what the
  // path's names do.
  int folder = open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return full;
  std::string name;
  for (std::size_t i = path_names(root).size(); i < names.size(); ++i) {
    name.assign(names[i]);
    struct stat entry {};
    if (fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (S_ISLNK(entry.st_mode)) {
      close(folder);
      return outside();
    }
    if (!S_ISDIR(entry.st_mode)) break;
    const int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) break;
    close(folder);
    folder = next;
  }
  close(folder);
  return full;
}

}  // namespace fs
