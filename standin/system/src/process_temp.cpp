#include "system/process_temp.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvella_system {
namespace {

std::error_code temp_errno(int error) {
  return {error, std::generic_category()};
}

// The folder, once made; removed at exit when nothing is left in it (a file still in use by the
// program at exit keeps it).
struct ProcessTempFolder {
  std::mutex lock;
  std::optional<std::filesystem::path> path;

  ~ProcessTempFolder() {
    if (path) ::rmdir(path->c_str());
  }
};

ProcessTempFolder& process_folder() {
  static ProcessTempFolder folder;
  return folder;
}

std::filesystem::path system_temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return "/tmp";
}

bool plain_name_segment(std::string_view segment) {
  return segment.find('/') == std::string_view::npos &&
         segment.find('\0') == std::string_view::npos;
}

}  // namespace

std::expected<std::filesystem::path, std::error_code> process_temp_folder() {
  ProcessTempFolder& folder = process_folder();
  std::lock_guard guard(folder.lock);
  if (folder.path) return *folder.path;
  std::string name = (system_temp_folder() / "corvella-XXXXXX").string();
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  // mkdtemp makes the folder with mode 0700 and fails rather than take one that exists.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(temp_errno(errno));
  folder.path = std::filesystem::path(pattern.data());
  return *folder.path;
}

std::expected<std::filesystem::path, std::error_code> make_process_temp_file(
    std::string_view stem, std::string_view suffix) {
  if (!plain_name_segment(stem) || !plain_name_segment(suffix)) {
    return std::unexpected(temp_errno(EINVAL));
  }
  auto folder = process_temp_folder();
  if (!folder) return std::unexpected(folder.error());
  std::string name = (*folder / stem).string();
  name += "-XXXXXX";
  name += suffix;
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600.
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return std::unexpected(temp_errno(errno));
  ::close(fd);
  return std::filesystem::path(pattern.data());
}

}  // namespace corvella_system
