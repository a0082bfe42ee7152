// Advisory file locks on flock(2).
//
// Locks are taken on descriptors opened with O_CLOEXEC, so a child process never inherits one.
// Record locks (fcntl) are never used: they do not conflict between two descriptors of one
// process, and closing any descriptor of the file drops them, so a probe that opens and closes
// the file would silently release a lock the process holds. A flock lock belongs to its own open
// file description and lives exactly as long as the FileLock that holds it.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace corvella_system {

enum class LockMode { shared, exclusive };
enum class LockWait { block, try_once };

class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  bool held() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  // Closes the descriptor, which releases the lock.
  void release();

 private:
  friend std::expected<FileLock, std::error_code> lock_file(const std::filesystem::path&, LockMode,
                                                            LockWait);
  friend std::expected<FileLock, std::error_code> lock_descriptor(int, LockMode, LockWait);
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Opens `path` (creating it, never truncating, never writing) and locks the whole file. With
// LockWait::block the call waits until the lock is granted; with try_once a lock held elsewhere
// fails with std::errc::resource_unavailable_try_again.
std::expected<FileLock, std::error_code> lock_file(const std::filesystem::path& path,
                                                   LockMode mode = LockMode::exclusive,
                                                   LockWait wait = LockWait::block);

// Locks the whole file open on `fd` (any open mode: a program file that runs cannot be opened
// for writing) and takes the descriptor over: it is closed with the lock, or at once when the
// lock is not granted.
std::expected<FileLock, std::error_code> lock_descriptor(int fd,
                                                         LockMode mode = LockMode::exclusive,
                                                         LockWait wait = LockWait::block);

}  // namespace corvella_system
