#include "system/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvella_system {

namespace {

std::error_code errno_code(int error) {
  return {error, std::generic_category()};
}

bool is_folder(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::error_code make_private_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return errno_code(ENOENT);
  if (::mkdir(folder.c_str(), private_folder_mode) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    // A missing parent: made first (a path of only a root or a name has none to make).
    const std::filesystem::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) return errno_code(ENOENT);
    if (const std::error_code made = make_private_folders(parent)) return made;
    if (::mkdir(folder.c_str(), private_folder_mode) == 0) return {};
    error = errno;
  }
  if (error == EEXIST) return is_folder(folder) ? std::error_code() : errno_code(ENOTDIR);
  // A folder that exists answers some calls with another error (a read-only file system, a
  // folder one may enter but not write): it is there, which is all that was asked.
  if (is_folder(folder)) return {};
  return errno_code(error);
}

std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, private_file_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno_code(errno);
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      const int error = errno;
      ::close(fd);
      return errno_code(error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  if (::close(fd) != 0 && errno != EINTR) return errno_code(errno);
  return {};
}

}  // namespace corvella_system
