// Finding agent programs: the folders of PATH first, then each harness's fixed install folders.
#include <cstdlib>
#include <system_error>

#include "agent/harness/transport/cli/child.h"

namespace corvella::agent::harness::transport::cli {

namespace {

// The folders of PATH in order. An empty entry would mean the current folder, where a program of
// the agent's own making could stand in for the real one: such entries are passed over.
std::vector<std::filesystem::path> path_folders() {
  std::vector<std::filesystem::path> folders;
  const char* path = std::getenv("PATH");
  if (!path) return folders;
  std::string_view rest(path);
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) folders.emplace_back(folder);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

bool is_existing_file(const std::filesystem::path& path) {
  std::error_code unreadable;
  return std::filesystem::is_regular_file(path, unreadable) && !unreadable;
}

}  // namespace

std::vector<std::filesystem::path> find_program_on_path(std::string_view name) {
  std::vector<std::filesystem::path> candidates;
  // The platform's executable suffix is empty: the program is the name itself.
  for (const auto& folder : path_folders())
    candidates.push_back(folder / name);
  return candidates;
}

std::optional<std::filesystem::path> find_program_in(
    std::string_view name, const std::vector<std::filesystem::path>& fixed_candidates) {
  for (const auto& candidate : find_program_on_path(name)) {
    if (is_existing_file(candidate)) return candidate;
  }
  for (const auto& candidate : fixed_candidates) {
    if (is_existing_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> find_cmd_on_path(std::string_view name) {
  std::vector<std::filesystem::path> found;
  const std::string file = std::string(name) + ".cmd";
  for (const auto& folder : path_folders()) {
    auto candidate = folder / file;
    if (is_existing_file(candidate)) found.push_back(std::move(candidate));
  }
  return found;
}

}  // namespace corvella::agent::harness::transport::cli
