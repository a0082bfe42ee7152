/*
 * Keeps built template indexes findable, so that a package whose template parts are unchanged need
 * not be indexed again. A fingerprint hashed from the names and checksums of those parts is the
 * key both in memory and on disk. The `TemplateIndexCache` passed in remembers the last
 * fingerprint with the entries behind it, and a short list of recent indexes, latest use first.
 * Trouble with a stored file is not reported: a read gives no index, a write leaves without a
 * message.
 */
#include "template/index_cache.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "system/file_read.h"
#include "system/private_files.h"

namespace corvella::templates {

namespace {

constexpr std::uint64_t fnv_offset_basis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;
constexpr std::string_view template_part_folders[] = {"ppt/slideMasters/", "ppt/slideLayouts/",
                                                      "ppt/theme/"};

bool is_template_part(std::string_view name) {
  return std::ranges::any_of(template_part_folders,
                             [&](std::string_view folder) { return name.starts_with(folder); });
}

// One FNV-1a step: the xor comes before the multiplication, which wraps modulo 2^64.
void hash_byte(std::uint64_t& hash, unsigned char byte) {
  hash ^= byte;
  hash *= fnv_prime;
}

}  // namespace

// Sorting the kept entries makes the result independent of their order in the package. With no
// template part among them the result is the offset basis itself.
std::uint64_t template_index_fingerprint(std::span<const PackageEntryStamp> entries) {
  std::vector<PackageEntryStamp> kept;
  kept.reserve(entries.size());
  for (const PackageEntryStamp& entry : entries) {
    if (is_template_part(entry.name)) kept.push_back(entry);
  }
  // string_view compares by unsigned bytes, a prefix first.
  std::ranges::sort(kept, [](const PackageEntryStamp& a, const PackageEntryStamp& b) {
    const int order = a.name.compare(b.name);
    return order != 0 ? order < 0 : a.crc < b.crc;
  });
  std::uint64_t hash = fnv_offset_basis;
  for (const PackageEntryStamp& entry : kept) {
    for (const char c : entry.name)
      hash_byte(hash, static_cast<unsigned char>(c));
    // The zero byte marks where the name ends and the checksum begins. The checksum goes in lowest
    // byte first, so 0x11223344 is hashed as 44, 33, 22, 11 on a machine of either byte order.
    hash_byte(hash, 0);
    for (int shift = 0; shift < 32; shift += 8)
      hash_byte(hash, static_cast<unsigned char>(entry.crc >> shift));
  }
  return hash;
}

std::uint64_t with_master_order(std::uint64_t fingerprint, std::span<const std::string> masters) {
  for (const std::string& master : masters) {
    // The byte 1 before each name keeps the boundaries: {"ab", "c"} and {"a", "bc"} feed different
    // bytes. An empty list leaves the fingerprint as it was.
    hash_byte(fingerprint, 1);
    for (const char c : master)
      hash_byte(fingerprint, static_cast<unsigned char>(c));
  }
  return fingerprint;
}

std::uint64_t template_index_fingerprint(TemplateIndexCache& cache,
                                         std::span<const PackageEntryStamp> entries) {
  std::size_t matched = 0;
  bool same = true;
  // Template parts are compared in the order given, so a mere reordering misses here and is hashed
  // again, to the same value.
  for (const PackageEntryStamp& entry : entries) {
    if (!is_template_part(entry.name)) continue;
    if (matched == cache.last_entries.size() || cache.last_entries[matched].first != entry.name ||
        cache.last_entries[matched].second != entry.crc) {
      same = false;
      break;
    }
    ++matched;
  }
  // The length test catches parts that have gone from the end of the list. Without the test for
  // zero, a cache that remembers nothing would match a package without template parts.
  if (same && matched == cache.last_entries.size() && matched > 0) return cache.last_fingerprint;

  cache.last_entries.clear();
  for (const PackageEntryStamp& entry : entries) {
    if (is_template_part(entry.name)) cache.last_entries.emplace_back(entry.name, entry.crc);
  }
  cache.last_fingerprint = template_index_fingerprint(entries);
  return cache.last_fingerprint;
}

std::string template_index_file_name(std::uint64_t fingerprint) {
  // The number is padded to 16 hex digits: 255 gives "index-v2-00000000000000ff.json".
  return fmt::format("index-v2-{:016x}.json", fingerprint);
}

SharedTemplateIndex kept_template_index(TemplateIndexCache& cache, std::uint64_t fingerprint) {
  auto found =
      std::ranges::find(cache.recent, fingerprint, [](const auto& kept) { return kept.first; });
  if (found == cache.recent.end()) return nullptr;
  // Moves the hit to the front and shifts those before it back by one: [A, B, C] asked for C
  // becomes [C, A, B].
  std::rotate(cache.recent.begin(), found, found + 1);
  return cache.recent.front().second;
}

void keep_template_index(TemplateIndexCache& cache, std::uint64_t fingerprint,
                         SharedTemplateIndex index) {
  cache.recent.insert(cache.recent.begin(), {fingerprint, std::move(index)});
  // The list is ordered by last use, so what is cut from the back is the entry unused for longest.
  if (cache.recent.size() > template_index_cache_size)
    cache.recent.resize(template_index_cache_size);
}

std::optional<TemplateIndex> read_template_index_file(const std::filesystem::path& folder,
                                                      std::uint64_t fingerprint) {
  auto text = corvella_system::read_file(folder / template_index_file_name(fingerprint));
  if (!text) return std::nullopt;
  auto index = decode_template_index(*text);
  // A text the decoder refuses counts the same as a file that is not there.
  if (!index) return std::nullopt;
  return std::move(*index);
}

void write_template_index_file(const std::filesystem::path& folder, std::uint64_t fingerprint,
                               const TemplateIndex& index) {
  if (corvella_system::make_private_folders(folder)) return;
  const std::filesystem::path file = folder / template_index_file_name(fingerprint);
  // Two caches may build the same template at once; each writes a temporary name of its own.
  static std::atomic<std::uint32_t> written{0};
  std::filesystem::path temporary = file;
  temporary += fmt::format(".{}-{}.tmp", ::getpid(), written.fetch_add(1));
  if (corvella_system::write_private_file(temporary, encode_template_index(index))) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return;
  }
  // The temporary file lies in the same folder, so the rename replaces the target in one step and
  // a reader never meets a half-written index.
  std::error_code renamed;
  std::filesystem::rename(temporary, file, renamed);
  if (renamed) std::filesystem::remove(temporary, renamed);
}

}  // namespace corvella::templates
