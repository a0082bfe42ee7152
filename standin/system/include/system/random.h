// Bytes from the operating system's cryptographic random source, for the secrets and names others
// must not guess: access tokens, endpoint names, identities of decks.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

namespace corvella_system {

// Fills all of `bytes` from getrandom(2), or fails with the system's error; never a part.
std::expected<void, std::error_code> random_bytes(std::span<std::uint8_t> bytes);

}  // namespace corvella_system
