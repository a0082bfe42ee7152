// Reading a whole open file.
#pragma once

#include <expected>
#include <string>
#include <system_error>

namespace corvella_system {

// Everything left to read from `fd` (which stays open), read through interruptions.
std::expected<std::string, std::error_code> read_all(int fd);

}  // namespace corvella_system
