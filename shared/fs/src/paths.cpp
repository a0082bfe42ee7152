#include "fs/paths.h"

#include <sys/stat.h>
#include <unistd.h>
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

std::optional<std::string> real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::string(path);
  const std::string absolute = absolute_folded(path);
  if (!absolute.starts_with('/')) return absolute;
  const std::vector<std::string_view> names = path_names(absolute);
  // The deepest ancestor that exists, from the whole path up to "/".
  for (std::size_t kept = names.size() + 1; kept-- > 0;) {
    std::string candidate = "/";
    for (std::size_t i = 0; i < kept; ++i)
      append_name(candidate, names[i]);
    auto base = real_path(candidate);
    if (!base) continue;
    for (std::size_t i = kept; i < names.size(); ++i)
      append_name(*base, names[i]);
    return *base;
  }
  return absolute;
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
                                                         std::string_view path) {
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
  for (std::size_t i = path_names(root).size(); i < names.size(); ++i) {
    append_name(at, names[i]);
    struct stat entry {};
    if (lstat(at.c_str(), &entry) != 0) break;
    if (S_ISLNK(entry.st_mode)) return outside();
  }
  return full;
}

}  // namespace fs
