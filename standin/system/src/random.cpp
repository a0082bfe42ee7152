#include "system/random.h"

#include <sys/random.h>

#include "last_error.h"

namespace corvella_system {

std::expected<void, std::error_code> random_bytes(std::span<std::uint8_t> bytes) {
  // getrandom may give fewer bytes than asked (a signal, or a request past its per-call limit),
  // so the rest is asked for again until all are there.
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(detail::last_error());
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace corvella_system
