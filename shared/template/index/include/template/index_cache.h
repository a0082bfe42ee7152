// The template index cache: the indexes a caller loaded lately, kept in memory and as one JSON
// file per template in the templates folder, keyed by the template's fingerprint.
//
// The fingerprint covers only the names and stored CRC-32 values of a package's master, layout
// and theme parts, so a kept index stands for what those parts give; the loader takes a deck's
// own file name, slide size, guides and slide count from the deck at hand. A cache belongs to one
// caller (a thread, or state behind a lock) and is lent to one load at a time:
//
//   TemplateIndexCache cache{.folder = windows::templates_folder()};
//   if (SharedTemplateIndex kept = kept_template_index(cache, fingerprint)) ...
//   keep_template_index(cache, fingerprint, index);              // at the front, at most four
//   write_template_index_file(*cache.folder, fingerprint, index); // index-v2-<16 hex>.json
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "template/template_index.h"

namespace corvella::templates {

// One entry of a package's central directory: its name (UTF-8, viewed in the package's own list)
// and the CRC-32 stored for it.
struct PackageEntryStamp {
  std::string_view name;
  std::uint32_t crc = 0;
  bool operator==(const PackageEntryStamp&) const = default;
};

// 64-bit FNV-1a over the entries under "ppt/slideMasters/", "ppt/slideLayouts/" and "ppt/theme/"
// (relationship parts there included), sorted by name bytes then CRC: per entry its name, a zero
// byte and the CRC's four bytes, least significant first. Without such entries it is the hash's
// offset basis, 0xcbf29ce484222325.
std::uint64_t template_index_fingerprint(std::span<const PackageEntryStamp> entries);

// The fingerprint with the presentation's master list folded in: per master, in the list's
// order, a byte 1 and its part name. Two decks of the same parts whose masters stand in another
// order give their layouts other facts (a slide's layout is found by its place), so they are
// other templates. With no masters it is the fingerprint itself.
std::uint64_t with_master_order(std::uint64_t fingerprint, std::span<const std::string> masters);

// "index-v2-" + the fingerprint as sixteen lower-case hexadecimal digits + ".json". The version
// stands only in the name; a change of the file's form raises it so old files are never read.
std::string template_index_file_name(std::uint64_t fingerprint);

inline constexpr std::size_t template_index_cache_size = 4;

struct TemplateIndexCache {
  // Most recently used first, never more than `template_index_cache_size`.
  std::vector<std::pair<std::uint64_t, SharedTemplateIndex>> recent;
  // The templates folder; none keeps the cache in memory only.
  std::optional<std::filesystem::path> folder;
  // The template entries of the last package fingerprinted, in its directory's order, and their
  // fingerprint: a package whose directory lists the same entries gets it without sorting and
  // hashing them again, the bulk of a load that is answered from memory.
  std::vector<std::pair<std::string, std::uint32_t>> last_entries;
  std::uint64_t last_fingerprint = 0;
};

// `template_index_fingerprint` of the entries (in their directory's order), taken from the
// cache's last one when the template entries are the same, in the same order.
std::uint64_t template_index_fingerprint(TemplateIndexCache& cache,
                                         std::span<const PackageEntryStamp> entries);

// The kept index of `fingerprint`, its pair moved to the front; null when none is kept.
SharedTemplateIndex kept_template_index(TemplateIndexCache& cache, std::uint64_t fingerprint);

// Puts the pair at the front and lets go of those after the fourth.
void keep_template_index(TemplateIndexCache& cache, std::uint64_t fingerprint,
                         SharedTemplateIndex index);

// The index in the cache file of `fingerprint`; none when the file is missing, unreadable or does
// not decode (it is then built and written again, so nothing is reported).
std::optional<TemplateIndex> read_template_index_file(const std::filesystem::path& folder,
                                                      std::uint64_t fingerprint);

// Writes the index's text to its cache file: the folder (and those above it) made 0700, the text
// written to a temporary 0600 file beside it and renamed over the cache file, so that a reader
// never meets a half-written file. Failures are ignored: the next load builds the index again.
void write_template_index_file(const std::filesystem::path& folder, std::uint64_t fingerprint,
                               const TemplateIndex& index);

}  // namespace corvella::templates
