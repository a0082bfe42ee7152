/*
 * Puts a new text in a file's place by filling a temporary file beside it and renaming that over
 * it. Each step runs only if the ones before it succeeded, and the first error is the one
 * returned.
 */
#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>

namespace gantry_mcp_client::detail {

namespace fs = std::filesystem;

namespace {

// Call it straight after the failing call, before anything else can change errno.
std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

std::uint64_t nanos_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

std::expected<void, std::error_code> write_all(int fd, std::string_view text) {
  // write() may take only part of the text: if it takes 4 of 10 bytes, the next turn offers the
  // other 6. An interrupted call is tried again, and a write of 0 bytes becomes an error, since
  // the loop would otherwise not advance.
  while (!text.empty()) {
    const auto written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (written == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Fills the open temporary file and closes it; the descriptor is closed whatever happens.
std::expected<void, std::error_code> fill(int fd, const fs::path& target, std::string_view text) {
  struct stat old {};
  // lstat looks at a link itself, so only a plain file hands on its permissions; otherwise those
  // from open() stay.
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // The replacement keeps the target's permissions.
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      // Taken before close(), which may overwrite errno.
      auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
  }
  auto written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = std::unexpected(last_error());
  // Closes in any case, but a failure here is reported only when no earlier error is held.
  if (::close(fd) != 0 && written) written = std::unexpected(last_error());
  return written;
}

}  // namespace

std::expected<void, std::error_code> replace_file(const fs::path& target, std::string_view text) {
  // Staying in the target's folder keeps the rename within one directory.
  const auto temporary =
      target.parent_path() /
      fmt::format(".{}.{}-{}.part", target.filename().string(), ::getpid(), nanos_since_epoch());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_error());
  auto filled = fill(fd, target, text);
  if (filled && ::rename(temporary.c_str(), target.c_str()) != 0) {
    filled = std::unexpected(last_error());
  }
  if (!filled) ::unlink(temporary.c_str());
  return filled;
}

}  // namespace gantry_mcp_client::detail
