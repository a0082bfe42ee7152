// Reading a whole file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvella_system {

// Everything left to read from `fd` (which stays open), read through interruptions.
std::expected<std::string, std::error_code> read_all(int fd);

// The whole of the regular file at `path`. Anything else is refused without being read or waited
// on: a directory with EISDIR, a pipe, socket or device with EINVAL. A read that fails midway (a
// process's /proc file once the process is gone) is an error, never an exception.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// The same for a file of at most `limit` bytes: a larger one (by its size, or by what a read finds
// when it grew meanwhile) is refused with EFBIG, having read no more than `limit` + 1 bytes. The
// buffer is as large as the file (and a byte), growing by doubling when the file grew meanwhile:
// the limit bounds what is read, it is never allocated.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      std::size_t limit);

}  // namespace corvella_system
