// Bytes from the system's secure random generator, for the pipe's name and its token.
// TODO(integration): the platform layer's `random_bytes` replaces this once it is in the tree.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <system_error>

namespace corvella::agent::harness::detail {

std::expected<std::string, std::error_code> random_bytes(std::size_t count);

}  // namespace corvella::agent::harness::detail
