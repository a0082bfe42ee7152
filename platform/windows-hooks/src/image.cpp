// The loaded image's bounds-checked view: headers, sections, the function table, exports,
// byte patterns, the first store through an argument register and pointer counts.
#include <fmt/format.h>
#include <immintrin.h>
#include <cstring>

#include <algorithm>

#include "desktop/modules.h"
#include "hook_targets/decoder.h"
#include "hook_targets/image.h"

namespace corvella::hooks {
namespace {

constexpr std::size_t largest_image = std::size_t(1) << 32;

bool readable_protection(DWORD protect) {
  if (protect & PAGE_GUARD) return false;
  switch (protect & 0xFF) {
    case PAGE_READONLY:
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
      return true;
    default:
      return false;
  }
}

// Little-endian numbers in the first `limit` bytes at `base`.
struct HeaderReader {
  const std::uint8_t* base;
  std::size_t limit;

  bool fits(std::size_t at, std::size_t width) const { return at <= limit && width <= limit - at; }
  std::uint64_t read(std::size_t at, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
      value |= std::uint64_t(base[at + i]) << (8 * i);
    return value;
  }
  std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(read(at, 4)); }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(read(at, 2)); }
};

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
         std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

std::optional<FunctionEntry> entry_at(const LoadedImage& image, std::uint32_t rva) {
  auto bytes = image_bytes_at(image, rva, 12);
  if (bytes.size() < 12) return std::nullopt;
  return FunctionEntry{le32(bytes, 0), le32(bytes, 4), le32(bytes, 8)};
}

struct ExportDirectory {
  std::uint32_t base = 0;
  std::uint32_t count = 0;
  std::uint32_t functions = 0;
};

std::optional<ExportDirectory> export_directory(const LoadedImage& image) {
  if (image.exports.size == 0) return std::nullopt;
  auto bytes = image_bytes_at(image, image.exports.rva, 40);
  if (bytes.size() < 40) return std::nullopt;
  return ExportDirectory{le32(bytes, 16), le32(bytes, 20), le32(bytes, 28)};
}

// The positions left after the block loops, one at a time.
const std::uint8_t* find_bytes_tail(const std::uint8_t* haystack, std::size_t at,
                                    std::size_t positions, const std::uint8_t* needle,
                                    std::size_t size) {
  for (; at < positions; ++at) {
    if (haystack[at] == needle[0] && std::memcmp(haystack + at + 1, needle + 1, size - 1) == 0) {
      return haystack + at;
    }
  }
  return nullptr;
}

// Of the block's positions whose first and last bytes agree (a bit each in `mask`, lowest
// first), the first where the bytes between agree too; null when none does.
inline const std::uint8_t* first_full_match(const std::uint8_t* block, unsigned mask,
                                            const std::uint8_t* needle, std::size_t size) {
  for (; mask != 0; mask &= mask - 1) {
    const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
    if (std::memcmp(block + bit + 1, needle + 1, size - 2) == 0) return block + bit;
  }
  return nullptr;
}

// find_bytes's block search, thirty-two positions at a time where the processor has AVX2 (a
// function of its own: only it may be compiled for AVX2).
__attribute__((target("avx2"))) const std::uint8_t* find_bytes_avx2(const std::uint8_t* haystack,
                                                                    std::size_t length,
                                                                    const std::uint8_t* needle,
                                                                    std::size_t size) {
  const __m256i first = _mm256_set1_epi8(static_cast<char>(needle[0]));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(needle[size - 1]));
  std::size_t positions = length - size + 1;
  std::size_t at = 0;
  for (; at + 32 <= positions; at += 32) {
    __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(haystack + at));
    __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(haystack + at + size - 1));
    auto mask = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(starts, first), _mm256_cmpeq_epi8(ends, last))));
    if (const std::uint8_t* found = first_full_match(haystack + at, mask, needle, size))
      return found;
  }
  return find_bytes_tail(haystack, at, positions, needle, size);
}

// The first occurrence of the needle in the haystack, or null. Many positions at a time are
// tested on the needle's first and last bytes together, and only positions where both agree
// are compared in full: in code, a pair of bytes at a fixed distance is rare enough that this
// runs at several times the speed of a byte-by-byte search.
const std::uint8_t* find_bytes(const std::uint8_t* haystack, std::size_t length,
                               const std::uint8_t* needle, std::size_t size) {
  if (size == 0 || size > length) return nullptr;
  if (size == 1) return static_cast<const std::uint8_t*>(std::memchr(haystack, needle[0], length));
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2) return find_bytes_avx2(haystack, length, needle, size);
  // Else sixteen positions at a time (SSE2, which every x86-64 processor has).
  const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(needle[size - 1]));
  std::size_t positions = length - size + 1;
  std::size_t at = 0;
  for (; at + 16 <= positions; at += 16) {
    __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at));
    __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at + size - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    if (const std::uint8_t* found = first_full_match(haystack + at, mask, needle, size))
      return found;
  }
  return find_bytes_tail(haystack, at, positions, needle, size);
}

bool is_register_to_register_mov(const Instruction& instruction) {
  return instruction.op == Op::mov && instruction.rex_w &&
         (instruction.opcode == 0x89 || instruction.opcode == 0x8B) &&
         instruction.first.kind == OperandKind::reg && instruction.second.kind == OperandKind::reg;
}

Reg tracked_register(ArgumentRegister reg) {
  switch (reg) {
    case ArgumentRegister::rcx:
      return Reg::rcx;
    case ArgumentRegister::rdx:
      return Reg::rdx;
    case ArgumentRegister::r8:
      return Reg::r8;
    case ArgumentRegister::r9:
      return Reg::r9;
  }
  return Reg::rcx;
}

}  // namespace

std::size_t readable_bytes(const void* at, std::size_t want) {
  auto address = reinterpret_cast<std::uintptr_t>(at);
  std::size_t total = 0;
  PVOID allocation = nullptr;
  while (total < want) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<LPCVOID>(address + total), &info, sizeof(info)) == 0) break;
    if (info.State != MEM_COMMIT || !readable_protection(info.Protect)) break;
    // One allocation only: what lies beyond it belongs to something else, readable or not.
    if (total == 0) {
      allocation = info.AllocationBase;
    } else if (info.AllocationBase != allocation) {
      break;
    }
    auto region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (region_end <= address + total) break;
    total = region_end - address;
  }
  return std::min(total, want);
}

std::expected<LoadedImage, std::string> parse_loaded_image(std::uintptr_t base) {
  const std::string not_pe = "not a PE image";
  std::size_t readable = readable_bytes(reinterpret_cast<const void*>(base), largest_image);
  HeaderReader view{reinterpret_cast<const std::uint8_t*>(base), readable};
  if (!view.fits(0, 64)) return std::unexpected(not_pe);
  std::uint32_t lfanew = view.u32(60);
  if (lfanew > 936 || !view.fits(std::size_t(lfanew) + 84, 4)) return std::unexpected(not_pe);
  std::uint32_t header_size = view.u32(std::size_t(lfanew) + 84);
  if (header_size < 1024) return std::unexpected(not_pe);
  if (view.u16(0) != 0x5A4D || view.u32(lfanew) != 0x00004550) return std::unexpected(not_pe);
  std::uint16_t machine = view.u16(std::size_t(lfanew) + 4);
  if (machine != 0x8664) {
    return std::unexpected(fmt::format("not an x64 image (machine {:#x})", machine));
  }
  std::size_t optional_header = std::size_t(lfanew) + 24;
  if (view.u16(optional_header) != 0x20B) return std::unexpected(std::string("not a PE32+ image"));

  LoadedImage image;
  image.base = base;
  std::uint16_t section_count = view.u16(std::size_t(lfanew) + 6);
  std::uint32_t stamp = view.u32(std::size_t(lfanew) + 8);
  std::uint16_t optional_size = view.u16(std::size_t(lfanew) + 20);
  image.image_size = view.u32(std::size_t(lfanew) + 80);
  image.header_size = header_size;
  // Nothing is read past the memory that is there, nor past SizeOfImage.
  image.readable = std::min<std::size_t>(readable, image.image_size);
  HeaderReader headers{view.base, std::min<std::size_t>(header_size, image.readable)};

  if (!headers.fits(optional_header + 108, 4)) return std::unexpected(not_pe);
  std::uint32_t directory_count = headers.u32(optional_header + 108);
  auto directory = [&](std::uint32_t index) -> std::optional<DataDirectory> {
    if (index >= directory_count) return DataDirectory{};
    std::size_t at = optional_header + 112 + 8 * std::size_t(index);
    if (!headers.fits(at, 8)) return std::nullopt;
    return DataDirectory{headers.u32(at), headers.u32(at + 4)};
  };
  auto exports = directory(0);
  auto exceptions = directory(3);
  if (!exports || !exceptions) return std::unexpected(not_pe);
  image.exports = *exports;
  image.exceptions = *exceptions;

  std::size_t table = optional_header + optional_size;
  for (std::size_t i = 0; i < section_count; ++i) {
    std::size_t at = table + 40 * i;
    if (!headers.fits(at, 40)) return std::unexpected(std::string("a section header cut off"));
    ImageSection section;
    section.size = headers.u32(at + 8);
    section.rva = headers.u32(at + 12);
    section.characteristics = headers.u32(at + 36);
    // A VirtualSize reaching past the image (or the memory there) would read beyond it.
    std::size_t room = section.rva < image.readable ? image.readable - section.rva : 0;
    section.size = static_cast<std::uint32_t>(std::min<std::size_t>(section.size, room));
    image.sections.push_back(section);
  }
  image.key = fmt::format("{:08X}{:X}", stamp, image.image_size);
  return image;
}

std::span<const std::uint8_t> image_bytes_at(const LoadedImage& image, std::uint32_t rva,
                                             std::size_t length) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(image.base);
  std::size_t end = 0;
  std::size_t header_end = std::min<std::size_t>(image.header_size, image.readable);
  if (rva < image.header_size) {
    end = header_end;
  } else {
    for (const auto& section : image.sections) {
      if (section.rva <= rva && rva - section.rva < section.size) {
        end = std::size_t(section.rva) + section.size;
        break;
      }
    }
  }
  if (rva >= end) return {};
  return {base + rva, std::min<std::size_t>(length, end - rva)};
}

const FunctionEntry* FunctionTable::containing(std::uint32_t rva) const {
  auto after = std::upper_bound(
      entries.begin(), entries.end(), rva,
      [](std::uint32_t value, const FunctionEntry& entry) { return value < entry.begin; });
  if (after == entries.begin()) return nullptr;
  const FunctionEntry& entry = *std::prev(after);
  return rva < entry.end ? &entry : nullptr;
}

const FunctionEntry* FunctionTable::starting_at(std::uint32_t rva) const {
  auto after = std::upper_bound(
      entries.begin(), entries.end(), rva,
      [](std::uint32_t value, const FunctionEntry& entry) { return value < entry.begin; });
  if (after == entries.begin()) return nullptr;
  const FunctionEntry& entry = *std::prev(after);
  return entry.begin == rva ? &entry : nullptr;
}

FunctionTable read_function_table(const LoadedImage& image) {
  FunctionTable table;
  auto bytes = image_bytes_at(image, image.exceptions.rva, image.exceptions.size);
  if (image.exceptions.size == 0) bytes = {};
  for (std::size_t at = 0; at + 12 <= bytes.size(); at += 12) {
    table.entries.push_back({le32(bytes, at), le32(bytes, at + 4), le32(bytes, at + 8)});
  }
  std::stable_sort(
      table.entries.begin(), table.entries.end(),
      [](const FunctionEntry& a, const FunctionEntry& b) { return a.begin < b.begin; });
  return table;
}

std::uint32_t primary_function(const LoadedImage& image, const FunctionEntry& entry) {
  FunctionEntry current = entry;
  for (int link = 0; link < 32; ++link) {
    std::uint32_t unwind = current.unwind;
    std::optional<FunctionEntry> next;
    if (unwind & 1) {
      next = entry_at(image, unwind - 1);
    } else {
      auto header = image_bytes_at(image, unwind, 4);
      if (header.size() < 4 || (header[0] & 0x20) == 0) break;
      std::uint32_t codes = header[2];
      std::uint64_t at = std::uint64_t(unwind) + 4 + 2 * codes + ((codes & 1) ? 2 : 0);
      if (at > UINT32_MAX) break;
      next = entry_at(image, static_cast<std::uint32_t>(at));
    }
    if (!next) break;
    current = *next;
  }
  return current.begin;
}

std::optional<std::uint32_t> export_by_ordinal(const LoadedImage& image, std::uint32_t ordinal) {
  auto directory = export_directory(image);
  if (!directory || ordinal < directory->base || ordinal - directory->base >= directory->count) {
    return std::nullopt;
  }
  std::uint64_t slot =
      std::uint64_t(directory->functions) + 4 * std::uint64_t(ordinal - directory->base);
  if (slot > UINT32_MAX) return std::nullopt;
  auto bytes = image_bytes_at(image, static_cast<std::uint32_t>(slot), 4);
  if (bytes.size() < 4) return std::nullopt;
  std::uint32_t rva = le32(bytes, 0);
  if (rva == 0) return std::nullopt;
  return rva;
}

std::unordered_set<std::uint32_t> exported_functions(const LoadedImage& image) {
  std::unordered_set<std::uint32_t> functions;
  auto directory = export_directory(image);
  if (!directory) return functions;
  auto bytes = image_bytes_at(image, directory->functions, 4 * std::size_t(directory->count));
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    if (std::uint32_t rva = le32(bytes, at); rva != 0) functions.insert(rva);
  }
  return functions;
}

namespace {

// One pattern's search through a region: its anchor (the first longest run of known bytes) and
// where the next search for the anchor starts.
struct PatternSearch {
  const BytePattern* pattern = nullptr;
  std::vector<std::uint8_t> anchor;
  std::size_t anchor_at = 0;
  std::size_t from = 0;
  std::vector<std::uint32_t> matches;

  explicit PatternSearch(const BytePattern& searched) : pattern(&searched) {
    const auto& bytes = searched.bytes;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < bytes.size();) {
      if (!bytes[i].known) {
        ++i;
        continue;
      }
      std::size_t run = i;
      while (run < bytes.size() && bytes[run].known)
        ++run;
      if (run - i > longest) {
        anchor_at = i;
        longest = run - i;
      }
      i = run;
    }
    for (std::size_t i = 0; i < longest; ++i)
      anchor.push_back(bytes[anchor_at + i].value);
  }

  // Every anchor occurrence that starts before `until`, each search resuming after the end of
  // the occurrence before it, so overlapping occurrences are not seen.
  void run_until(std::span<const std::uint8_t> region, std::uint32_t region_rva,
                 std::size_t until) {
    const auto& bytes = pattern->bytes;
    if (anchor.empty()) {
      from = region.size();
      return;
    }
    while (from < until) {
      std::size_t window_end = std::min(region.size(), until + anchor.size() - 1);
      if (window_end < from + anchor.size()) break;
      const std::uint8_t* hit =
          find_bytes(region.data() + from, window_end - from, anchor.data(), anchor.size());
      if (hit == nullptr) break;
      std::size_t h = static_cast<std::size_t>(hit - region.data());
      from = h + anchor.size();
      if (h < anchor_at) continue;
      std::size_t start = h - anchor_at;
      if (start + bytes.size() > region.size()) continue;
      bool equal = true;
      for (std::size_t i = 0; i < bytes.size() && equal; ++i) {
        equal = !bytes[i].known || bytes[i].value == region[start + i];
      }
      if (equal) matches.push_back(region_rva + static_cast<std::uint32_t>(start));
    }
    from = std::max(from, until);
  }
};

// Bytes searched by every pattern in turn before the next block: the block stays in the cache,
// so searching for many patterns reads the region from memory about once.
constexpr std::size_t search_block = 64 * 1024;

}  // namespace

std::vector<std::vector<std::uint32_t>> find_patterns(std::span<const BytePattern* const> patterns,
                                                      std::span<const std::uint8_t> region,
                                                      std::uint32_t region_rva) {
  std::vector<PatternSearch> searches;
  for (const BytePattern* pattern : patterns)
    searches.emplace_back(*pattern);
  for (std::size_t block = 0; block < region.size(); block += search_block) {
    std::size_t until = std::min(region.size(), block + search_block);
    for (auto& search : searches)
      search.run_until(region, region_rva, until);
  }
  std::vector<std::vector<std::uint32_t>> matches;
  for (auto& search : searches)
    matches.push_back(std::move(search.matches));
  return matches;
}

std::vector<std::uint32_t> find_pattern(const BytePattern& pattern,
                                        std::span<const std::uint8_t> region,
                                        std::uint32_t region_rva) {
  const BytePattern* one[] = {&pattern};
  return std::move(find_patterns(one, region, region_rva).front());
}

bool stores_through_first(const LoadedImage& image, std::uint32_t rva, ArgumentRegister reg) {
  auto code = image_bytes_at(image, rva, 480);
  std::vector<Reg> tracked{tracked_register(reg)};
  auto is_tracked = [&](Reg r) {
    return std::find(tracked.begin(), tracked.end(), r) != tracked.end();
  };
  std::size_t at = 0;
  for (int count = 0; count < 32 && at < code.size(); ++count) {
    auto instruction = decode_instruction(code.subspan(at), image.base + rva + at);
    if (!instruction) return false;
    at += instruction->length;
    if (instruction->op == Op::call || instruction->op == Op::jmp || instruction->op == Op::ret) {
      return false;
    }
    const Operand& first = instruction->first;
    if (instruction->op == Op::mov && first.kind == OperandKind::mem && is_tracked(first.base) &&
        first.index == Reg::none) {
      return true;
    }
    if (instruction->operand_count == 0 || first.kind != OperandKind::reg) continue;
    if (is_register_to_register_mov(*instruction) && is_tracked(instruction->second.reg)) {
      if (!is_tracked(first.reg)) tracked.push_back(first.reg);
      continue;
    }
    if (instruction->op == Op::cmp || instruction->op == Op::push || instruction->op == Op::test) {
      continue;
    }
    std::erase(tracked, first.reg);
  }
  return false;
}

std::size_t count_pointers_to(const LoadedImage& image, std::uint32_t rva) {
  std::uint64_t address = image.base + rva;
  std::uint8_t needle[8];
  for (int i = 0; i < 8; ++i)
    needle[i] = static_cast<std::uint8_t>(address >> (8 * i));
  std::size_t count = 0;
  for (const auto& section : image.sections) {
    if ((section.characteristics & section_initialized_data) == 0 ||
        (section.characteristics & section_execute) != 0) {
      continue;
    }
    auto bytes = image_bytes_at(image, section.rva, section.size);
    std::size_t from = 0;
    while (from + 8 <= bytes.size()) {
      const std::uint8_t* hit = find_bytes(bytes.data() + from, bytes.size() - from, needle, 8);
      if (hit == nullptr) break;
      ++count;
      from = hit - bytes.data() + 8;
    }
  }
  return count;
}

}  // namespace corvella::hooks
