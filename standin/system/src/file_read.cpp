#include "system/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

std::error_code read_error(int value) {
  return std::error_code(value, std::generic_category());
}

// The open descriptor of the regular file at `path`, its size in `size`.
std::expected<int, std::error_code> open_regular(const std::filesystem::path& path,
                                                 std::uintmax_t& size) {
  // Without O_NONBLOCK the open of a pipe would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(read_error(errno));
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
    return std::unexpected(read_error(refused));
  }
  size = static_cast<std::uintmax_t>(file.st_size);
  return fd;
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  std::uintmax_t size = 0;
  auto fd = open_regular(path, size);
  if (!fd) return std::unexpected(fd.error());
  auto text = read_all(*fd);
  ::close(*fd);
  return text;
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::size_t limit) {
  std::uintmax_t size = 0;
  auto fd = open_regular(path, size);
  if (!fd) return std::unexpected(fd.error());
  if (size > limit) {
    ::close(*fd);
    return std::unexpected(read_error(EFBIG));
  }
  // Room for what the file holds and one byte more, which tells a file that grew meanwhile: the
  // buffer then grows by doubling, never past `limit` + 1. A file of /proc claims no size, so its
  // first read gets a page.
  constexpr std::size_t least = 4096;
  std::string text;
  const std::size_t most = std::min(limit, text.max_size() - 1) + 1;
  text.resize(std::min(most, std::max<std::size_t>(static_cast<std::size_t>(size) + 1, least)));
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (have >= most) break;
      text.resize(std::min(most, have > most / 2 ? most : have * 2));
    }
    const ssize_t got = ::read(*fd, text.data() + have, text.size() - have);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    const int failed = errno;
    ::close(*fd);
    return std::unexpected(read_error(failed));
  }
  ::close(*fd);
  if (have > limit) return std::unexpected(read_error(EFBIG));
  text.resize(have);
  return text;
}

}  // namespace corvella_system
