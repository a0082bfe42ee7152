// PE32+ images loaded in the process, read through a bounds-checked view, and the scan that
// finds one hook target's function in them.
//
// Every read of image memory goes through `image_bytes_at`: it never leaves the header area or
// the section it starts in, and never reaches past what VirtualQuery says is readable from the
// base, so an image with odd headers answers a failure text instead of faulting.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hook_targets/table.h"

namespace corvella::hooks {

struct ImageSection {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;  // VirtualSize, clamped so the section ends within SizeOfImage
  std::uint32_t characteristics = 0;
};

inline constexpr std::uint32_t section_initialized_data = 0x40;
inline constexpr std::uint32_t section_execute = 0x20000000;

struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

struct LoadedImage {
  std::string key;  // TimeDateStamp as 8 upper-case hex digits, then SizeOfImage in upper hex
  std::vector<ImageSection> sections;
  std::uintptr_t base = 0;
  std::uint32_t header_size = 0;
  std::uint32_t image_size = 0;
  DataDirectory exports;
  DataDirectory exceptions;
  // Bytes readable from `base` (as VirtualQuery reports); no read reaches past it.
  std::size_t readable = 0;
};

struct FunctionEntry {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t unwind = 0;
  bool operator==(const FunctionEntry&) const = default;
};

// The exception directory's entries sorted by begin.
struct FunctionTable {
  std::vector<FunctionEntry> entries;
  // The last entry whose begin is not above `rva`, if `rva` lies in it.
  const FunctionEntry* containing(std::uint32_t rva) const;
  // The entry that begins exactly at `rva`.
  const FunctionEntry* starting_at(std::uint32_t rva) const;
};

// Whole milliseconds per phase, rendered "ms: .pdata 1, pattern 1 23".
class PhaseTimings {
 public:
  PhaseTimings();
  void mark(std::string label);
  std::string text() const;
  const std::vector<std::pair<std::string, std::int64_t>>& phases() const { return phases_; }

 private:
  std::vector<std::pair<std::string, std::int64_t>> phases_;
  std::chrono::steady_clock::time_point last_;
};

struct ScanFind {
  std::uint32_t rva = 0;
  std::string how;
};

// How many bytes from `at` on are committed and readable, up to `want`: VirtualQuery over the
// consecutive regions of the allocation that holds `at` (a loaded image is one allocation).
// The one check before any read of memory that is not ours.
std::size_t readable_bytes(const void* at, std::size_t want);

// The image loaded at `base`, or "not a PE image", "not an x64 image (machine {:#x})",
// "not a PE32+ image", "a section header cut off".
std::expected<LoadedImage, std::string> parse_loaded_image(std::uintptr_t base);

// The bytes at an RVA, fewer than asked at the end of the header area or the section holding
// it; none in a gap between sections.
std::span<const std::uint8_t> image_bytes_at(const LoadedImage& image, std::uint32_t rva,
                                             std::size_t length);

FunctionTable read_function_table(const LoadedImage& image);
// The begin of the entry that heads the chain of `entry` (at most 32 links).
std::uint32_t primary_function(const LoadedImage& image, const FunctionEntry& entry);
std::optional<std::uint32_t> export_by_ordinal(const LoadedImage& image, std::uint32_t ordinal);
std::unordered_set<std::uint32_t> exported_functions(const LoadedImage& image);
// The RVAs where the pattern matches in `region`, which starts at `region_rva`, ascending.
std::vector<std::uint32_t> find_pattern(const BytePattern& pattern,
                                        std::span<const std::uint8_t> region,
                                        std::uint32_t region_rva);
// The same for several patterns, searched side by side block by block (one list a pattern).
std::vector<std::vector<std::uint32_t>> find_patterns(std::span<const BytePattern* const> patterns,
                                                      std::span<const std::uint8_t> region,
                                                      std::uint32_t region_rva);
bool stores_through_first(const LoadedImage& image, std::uint32_t rva, ArgumentRegister reg);
std::size_t count_pointers_to(const LoadedImage& image, std::uint32_t rva);

// The one function the target describes, or "no .pdata" / "not one function: {} ({})".
std::expected<ScanFind, std::string> scan_pe_image(const HookTarget& target,
                                                   const LoadedImage& image);

}  // namespace corvella::hooks
