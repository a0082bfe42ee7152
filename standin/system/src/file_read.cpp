#include "system/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvella_system {

std::expected<std::string, std::error_code> read_all(int fd) {
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) return text;
    if (errno == EINTR) continue;
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK the open of a pipe would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct stat file {};
  int refused = 0;
  if (::fstat(fd, &file) != 0) {
    refused = errno;
  } else if (S_ISDIR(file.st_mode)) {
    refused = EISDIR;
  } else if (!S_ISREG(file.st_mode)) {
    refused = EINVAL;
  }
  if (refused != 0) {
    ::close(fd);
    return std::unexpected(std::error_code(refused, std::generic_category()));
  }
  auto text = read_all(fd);
  ::close(fd);
  return text;
}

}  // namespace corvella_system
