// flock(2) on a read-only descriptor: an exclusive lock is granted on any open file description,
// whatever its access mode, so the watcher needs no write access to the launcher's file.
#include "system/launcher_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace corvella_system {

std::expected<void, std::error_code> wait_for_lock_release(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  const int error = locked == 0 ? 0 : errno;
  ::close(fd);
  if (error != 0) return std::unexpected(std::error_code(error, std::generic_category()));
  return {};
}

void name_this_thread(std::string_view name) {
  // The system keeps 15 bytes and the terminating NUL.
  const std::string cut(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace corvella_system
