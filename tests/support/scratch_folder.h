// Folders of a test program's own under the system's temporary folder, removed when it ends.
//
//   const std::filesystem::path dir = test_support::scratch_folder("store-layout");
//
// The name gets the program's process id, so programs running side by side never share one. A
// folder left by an earlier run of the same id is removed first; the folder itself is not made.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_support {

namespace detail {
struct MadeFolders {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
  ~MadeFolders() {
    for (const auto& path : paths) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
};
inline MadeFolders& made_folders() {
  static MadeFolders folders;
  return folders;
}
}  // namespace detail

inline std::filesystem::path scratch_folder(std::string_view name) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("corvella-" + std::string(name) + "-" + std::to_string(::getpid()));
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  auto& folders = detail::made_folders();
  std::lock_guard lock(folders.mutex);
  folders.paths.push_back(path);
  return path;
}

}  // namespace test_support
