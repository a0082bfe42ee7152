/*
 * Takes advisory flock locks, shared or exclusive, waiting or trying once, and ties each to a
 * FileLock that owns the descriptor. lock_file opens or creates the file and hands its descriptor
 * to lock_descriptor, which does the locking.
 */
#include "system/file_lock.h"

#include "system/private_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace corvella_system {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other's descriptor is taken over.
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void FileLock::release() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::expected<FileLock, std::error_code> lock_file(const std::filesystem::path& path, LockMode mode,
                                                   LockWait wait) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, private_file_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return lock_descriptor(fd, mode, wait);
}

std::expected<FileLock, std::error_code> lock_descriptor(int fd, LockMode mode, LockWait wait) {
  if (fd < 0) return std::unexpected(std::error_code(EBADF, std::system_category()));
  // Ownership passes here, before locking, so a failed flock also closes the caller's descriptor.
  FileLock lock(fd);
  int operation = mode == LockMode::exclusive ? LOCK_EX : LOCK_SH;
  if (wait == LockWait::try_once) operation |= LOCK_NB;
  int rc = 0;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int error = errno == EWOULDBLOCK ? EAGAIN : errno;
    return std::unexpected(std::error_code(error, std::system_category()));
  }
  return lock;
}

}  // namespace corvella_system
