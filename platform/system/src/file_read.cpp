#include "system/file_read.h"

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

}  // namespace corvella_system
