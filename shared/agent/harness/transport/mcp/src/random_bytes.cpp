#include "random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace corvella::agent::harness::detail {

std::expected<std::string, std::error_code> random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace corvella::agent::harness::detail
