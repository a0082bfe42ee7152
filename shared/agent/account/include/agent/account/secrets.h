// Split texts: secrets of any length kept as several credential entries.
//
// A text under the name N is stored as the entries "N.0", "N.1", ... (1000 characters each,
// counted in Unicode scalar values, the last shorter) and N itself holding the number of pieces
// in decimal ("0" for an empty text). The count goes in last, so a reader never sees a count
// whose pieces are not all there. One process-wide lock, the credential lock, serialises every
// whole operation, so no reader sees a mix of two writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::agent::account {

inline constexpr std::size_t secret_piece_length = 1000;

// The credential lock; taken by every split-text operation, and by a caller that uses a
// credential entry directly. Never taken before the account lock.
std::mutex& credential_lock();

// The split text under `name`, or none for every failure alike.
std::optional<std::string> read_secret(std::string_view name);
// Replaces what is stored under `name`; on a failure the earlier text is put back.
std::expected<void, std::string> write_secret(std::string_view name, std::string_view text);
// Removes every piece and the count entry; a missing entry is no failure.
std::expected<void, std::string> delete_secret(std::string_view name);

// A count entry's text as a count: an optional "+" and decimal digits fitting 64 bits.
std::optional<std::uint64_t> read_piece_count(std::string_view text);
// `text` in pieces of `secret_piece_length` scalar values (invalid UTF-8 is kept bytewise).
std::vector<std::string> split_secret(std::string_view text);

}  // namespace corvella::agent::account
