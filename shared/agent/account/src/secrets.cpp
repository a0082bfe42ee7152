#include "agent/account/secrets.h"

#include <algorithm>
#include <charconv>

#include "system/credentials.h"

namespace corvella::agent::account {

namespace {

constexpr std::string_view save_failure_prefix = "saving to Windows Credential Manager: ";
constexpr std::string_view remove_failure_prefix = "removing from Windows Credential Manager: ";

std::string piece_name(std::string_view name, std::uint64_t index) {
  return std::string(name) + "." + std::to_string(index);
}

// The text of one entry, or none for any failure.
std::optional<std::string> read_entry(const std::string& name) {
  auto entry = corvella_system::open_entry(name);
  if (!entry) return std::nullopt;
  auto text = entry->read();
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::expected<void, std::string> write_entry(const std::string& name, std::string_view text) {
  auto entry = corvella_system::open_entry(name);
  if (!entry) return std::unexpected(entry.error());
  if (auto wrote = entry->write(text); !wrote)
    return std::unexpected(std::string(save_failure_prefix) + wrote.error().text);
  return {};
}

// Deletes one entry; one that does not exist is skipped.
std::expected<void, std::string> delete_entry(const std::string& name) {
  auto entry = corvella_system::open_entry(name);
  if (!entry) return std::unexpected(entry.error());
  auto removed = entry->remove();
  if (!removed && removed.error().kind != corvella_system::CredentialError::Kind::no_entry)
    return std::unexpected(std::string(remove_failure_prefix) + removed.error().text);
  return {};
}

std::uint64_t stored_count(std::string_view name) {
  const std::optional<std::string> text = read_entry(std::string(name));
  if (!text) return 0;
  return read_piece_count(*text).value_or(0);
}

std::optional<std::string> read_unlocked(std::string_view name) {
  const std::optional<std::string> count_text = read_entry(std::string(name));
  if (!count_text) return std::nullopt;
  const std::optional<std::uint64_t> count = read_piece_count(*count_text);
  if (!count) return std::nullopt;
  std::string text;
  for (std::uint64_t index = 0; index < *count; ++index) {
    const std::optional<std::string> piece = read_entry(piece_name(name, index));
    if (!piece) return std::nullopt;
    text += *piece;
  }
  return text;
}

// Pieces `from` up to `to` (not included), each skipped when missing.
std::expected<void, std::string> delete_pieces(std::string_view name, std::uint64_t from,
                                               std::uint64_t to) {
  for (std::uint64_t index = from; index < to; ++index)
    if (auto removed = delete_entry(piece_name(name, index)); !removed) return removed;
  return {};
}

std::expected<void, std::string> delete_unlocked(std::string_view name) {
  if (auto removed = delete_pieces(name, 0, stored_count(name)); !removed) return removed;
  return delete_entry(std::string(name));
}

// The pieces first and the count last, so a reader never meets a count without its pieces.
std::expected<void, std::string> write_pieces_and_count(std::string_view name,
                                                        const std::vector<std::string>& pieces,
                                                        std::uint64_t& written) {
  for (const std::string& piece : pieces) {
    if (auto wrote = write_entry(piece_name(name, written), piece); !wrote) return wrote;
    ++written;
  }
  return write_entry(std::string(name), std::to_string(pieces.size()));
}

// After a failed write: the earlier text goes back under the name (or the name is cleared when
// it held none), and the pieces the failed write added past the earlier count go.
void restore_unlocked(std::string_view name, const std::optional<std::string>& earlier,
                      std::uint64_t earlier_count, std::uint64_t written) {
  if (!earlier) {
    (void)delete_pieces(name, 0, written);
    (void)delete_entry(std::string(name));
    return;
  }
  const std::vector<std::string> pieces = split_secret(*earlier);
  std::uint64_t rewritten = 0;
  (void)write_pieces_and_count(name, pieces, rewritten);
  (void)delete_pieces(name, std::max<std::uint64_t>(pieces.size(), earlier_count),
                      std::max(written, earlier_count));
}

}  // namespace

std::mutex& credential_lock() {
  static std::mutex lock;
  return lock;
}

std::optional<std::uint64_t> read_piece_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return count;
}

std::vector<std::string> split_secret(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (characters == secret_piece_length) {
      pieces.emplace_back(text.substr(start, at - start));
      start = at;
      characters = 0;
    }
    // A scalar value is its lead byte and the continuation bytes after it.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      ++at;
    ++characters;
  }
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

std::optional<std::string> read_secret(std::string_view name) {
  std::lock_guard lock(credential_lock());
  return read_unlocked(name);
}

std::expected<void, std::string> write_secret(std::string_view name, std::string_view text) {
  std::lock_guard lock(credential_lock());
  // The earlier text is read first and written back if the new one cannot be written whole: a
  // failed save never costs the saved account. No reader sees the mix meanwhile (the lock).
  const std::optional<std::string> earlier = read_unlocked(name);
  const std::uint64_t earlier_count = stored_count(name);
  const std::vector<std::string> pieces = split_secret(text);
  std::uint64_t written = 0;
  if (auto wrote = write_pieces_and_count(name, pieces, written); !wrote) {
    restore_unlocked(name, earlier, earlier_count, written);
    return wrote;
  }
  // A longer earlier text leaves pieces past the new count; they are unreachable now, and go.
  (void)delete_pieces(name, pieces.size(), earlier_count);
  return {};
}

std::expected<void, std::string> delete_secret(std::string_view name) {
  std::lock_guard lock(credential_lock());
  return delete_unlocked(name);
}

}  // namespace corvella::agent::account
