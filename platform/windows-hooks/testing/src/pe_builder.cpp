// Building PE32+ library files in memory.
#include "pe_builder/pe_builder.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace corvella::hooks::testing {
namespace {

constexpr std::uint32_t section_alignment = 0x1000;
constexpr std::uint32_t file_alignment = 0x200;
// Writable data comes first, at a fixed place, so code can address its import slots before the
// image is built; the code follows it.
constexpr std::uint32_t data_section_rva = 0x1000;
constexpr std::uint32_t data_section_room = 0x1000;
constexpr std::uint32_t first_section_rva = data_section_rva + data_section_room;
constexpr std::uint32_t optional_header_size = 240;

std::uint32_t align_up(std::uint64_t value, std::uint32_t alignment) {
  return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

void put16(Bytes& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(Bytes& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put64(Bytes& out, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i)
    out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void append32(Bytes& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  put32(out, out.size() - 4, value);
}

struct SectionPlan {
  const char* name;
  std::uint32_t rva;
  Bytes bytes;
  std::uint32_t characteristics;
};

}  // namespace

std::uint32_t PeBuilder::next_code_rva() const {
  return first_section_rva + align_up(text_.size(), 16);
}

std::uint32_t PeBuilder::place_code(const Bytes& code) {
  text_.resize(align_up(text_.size(), 16), 0xCC);
  auto rva = first_section_rva + static_cast<std::uint32_t>(text_.size());
  text_.insert(text_.end(), code.begin(), code.end());
  return rva;
}

std::uint32_t PeBuilder::add_function(const Bytes& code) {
  std::uint32_t rva = place_code(code);
  entries_.push_back({rva, rva + static_cast<std::uint32_t>(code.size()), std::nullopt});
  return rva;
}

std::uint32_t PeBuilder::add_fragment(std::uint32_t primary, const Bytes& code, std::uint8_t codes,
                                      bool direct_link) {
  std::uint32_t rva = place_code(code);
  entries_.push_back(
      {rva, rva + static_cast<std::uint32_t>(code.size()), primary, codes, direct_link});
  return rva;
}

std::uint32_t PeBuilder::add_loose_code(const Bytes& code) {
  return place_code(code);
}

void PeBuilder::pad_code(std::size_t size, std::uint8_t fill) {
  text_.insert(text_.end(), size, fill);
}

void PeBuilder::add_export(std::uint32_t ordinal, std::uint32_t rva,
                           std::optional<std::string> name) {
  exports_.push_back({ordinal, rva, std::move(name)});
}

std::uint32_t PeBuilder::add_vtable(const std::vector<std::uint32_t>& functions) {
  rdata_.resize(align_up(rdata_.size(), 8), 0);
  auto offset = static_cast<std::uint32_t>(rdata_.size());
  for (std::size_t i = 0; i < functions.size(); ++i) {
    pointers_.push_back({true, offset + static_cast<std::uint32_t>(8 * i), functions[i]});
  }
  rdata_.resize(rdata_.size() + 8 * functions.size(), 0);
  return offset;  // an offset in read-only data: callers use it only as a marker
}

std::uint32_t PeBuilder::add_import_slot(std::optional<std::uint32_t> target) {
  data_.resize(align_up(data_.size(), 8), 0);
  auto offset = static_cast<std::uint32_t>(data_.size());
  pointers_.push_back({false, offset, target});
  data_.resize(data_.size() + 8, 0);
  return data_section_rva + offset;
}

std::uint32_t PeBuilder::add_data(const Bytes& bytes) {
  auto offset = static_cast<std::uint32_t>(rdata_.size());
  rdata_.insert(rdata_.end(), bytes.begin(), bytes.end());
  return offset;
}

Bytes PeBuilder::build() const {
  // Read-only data: the caller's bytes and vtables, then unwind information, then exports.
  Bytes rdata = rdata_;
  std::uint32_t text_rva = first_section_rva;
  std::uint32_t rdata_rva =
      text_rva + align_up(std::max<std::size_t>(text_.size(), 1), section_alignment);

  std::vector<std::uint32_t> unwind_offsets(entries_.size());
  // Entries of the exception directory in the order added; the primary entry of each chain is
  // found by its begin.
  std::map<std::uint32_t, std::size_t> entry_of;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    entry_of.emplace(entries_[i].begin, i);
  auto entry_bytes = [&](const Entry& entry, std::uint32_t unwind) {
    Bytes out(12);
    put32(out, 0, entry.begin);
    put32(out, 4, entry.end);
    put32(out, 8, unwind);
    return out;
  };
  // Plain unwind data first (4 bytes each), so chained data can name the primary's.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    rdata.resize(align_up(rdata.size(), 4), 0);
    unwind_offsets[i] = static_cast<std::uint32_t>(rdata.size());
    const Entry& entry = entries_[i];
    if (!entry.chained_to) {
      rdata.insert(rdata.end(), {0x01, 0x00, 0x00, 0x00});
    }
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (!entry.chained_to || entry.direct_link) continue;
    rdata.resize(align_up(rdata.size(), 4), 0);
    unwind_offsets[i] = static_cast<std::uint32_t>(rdata.size());
    rdata.insert(rdata.end(), {0x21, 0x00, entry.codes, 0x00});
    std::size_t code_bytes = 2 * std::size_t(entry.codes) + ((entry.codes & 1) ? 2 : 0);
    rdata.insert(rdata.end(), code_bytes, 0);
    const Entry& primary = entries_[entry_of.at(*entry.chained_to)];
    Bytes chained =
        entry_bytes(primary, rdata_rva + unwind_offsets[entry_of.at(*entry.chained_to)]);
    rdata.insert(rdata.end(), chained.begin(), chained.end());
  }

  std::uint32_t export_offset = 0, export_size = 0;
  if (!exports_.empty()) {
    rdata.resize(align_up(rdata.size(), 4), 0);
    export_offset = static_cast<std::uint32_t>(rdata.size());
    std::uint32_t low = exports_.front().ordinal, high = low;
    for (const auto& e : exports_) {
      low = std::min(low, e.ordinal);
      high = std::max(high, e.ordinal);
    }
    std::uint32_t count = high - low + 1;
    std::vector<const Export*> named;
    for (const auto& e : exports_) {
      if (e.name) named.push_back(&e);
    }
    std::sort(named.begin(), named.end(),
              [](const Export* a, const Export* b) { return *a->name < *b->name; });
    std::uint32_t functions = export_offset + 40;
    std::uint32_t names = functions + 4 * count;
    std::uint32_t ordinals = names + 4 * static_cast<std::uint32_t>(named.size());
    std::uint32_t strings = ordinals + 2 * static_cast<std::uint32_t>(named.size());
    rdata.resize(strings, 0);
    put32(rdata, export_offset + 16, low);
    put32(rdata, export_offset + 20, count);
    put32(rdata, export_offset + 24, static_cast<std::uint32_t>(named.size()));
    put32(rdata, export_offset + 28, rdata_rva + functions);
    put32(rdata, export_offset + 32, rdata_rva + names);
    put32(rdata, export_offset + 36, rdata_rva + ordinals);
    for (const auto& e : exports_)
      put32(rdata, functions + 4 * (e.ordinal - low), e.rva);
    for (std::size_t i = 0; i < named.size(); ++i) {
      put32(rdata, names + 4 * i, rdata_rva + static_cast<std::uint32_t>(rdata.size()));
      put16(rdata, ordinals + 2 * i, static_cast<std::uint16_t>(named[i]->ordinal - low));
      rdata.insert(rdata.end(), named[i]->name->begin(), named[i]->name->end());
      rdata.push_back(0);
    }
    put32(rdata, export_offset + 12, rdata_rva + static_cast<std::uint32_t>(rdata.size()));
    const char dll_name[] = "fixture.dll";
    rdata.insert(rdata.end(), dll_name, dll_name + sizeof(dll_name));
    export_size = static_cast<std::uint32_t>(rdata.size()) - export_offset;
  }

  std::uint32_t data_rva = data_section_rva;
  Bytes data = data_;
  if (data.empty()) data.resize(8, 0);
  data.resize(std::min<std::size_t>(data.size(), data_section_room));
  std::uint32_t pdata_rva =
      rdata_rva + align_up(std::max<std::size_t>(rdata.size(), 1), section_alignment);

  Bytes pdata;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    std::uint32_t unwind = rdata_rva + unwind_offsets[i];
    if (entry.chained_to && entry.direct_link) {
      unwind = pdata_rva + 12 * static_cast<std::uint32_t>(entry_of.at(*entry.chained_to)) + 1;
    }
    Bytes one = entry_bytes(entry, unwind);
    pdata.insert(pdata.end(), one.begin(), one.end());
  }
  if (pdata.empty()) pdata.resize(4, 0);
  std::uint32_t reloc_rva = pdata_rva + align_up(pdata.size(), section_alignment);

  // Stored addresses and their base relocations (IMAGE_REL_BASED_DIR64), one block a page.
  std::map<std::uint32_t, std::vector<std::uint16_t>> pages;
  for (const auto& pointer : pointers_) {
    std::uint32_t at = (pointer.in_rdata ? rdata_rva : data_rva) + pointer.offset;
    Bytes& section = pointer.in_rdata ? rdata : data;
    put64(section, pointer.offset, pointer.target ? preferred_image_base + *pointer.target : 0);
    if (pointer.target)
      pages[at & ~0xFFFu].push_back(static_cast<std::uint16_t>(0xA000 | (at & 0xFFF)));
  }
  Bytes reloc;
  for (auto& [page, offsets] : pages) {
    if (offsets.size() % 2 != 0) offsets.push_back(0);  // IMAGE_REL_BASED_ABSOLUTE: padding
    append32(reloc, page);
    append32(reloc, 8 + 2 * static_cast<std::uint32_t>(offsets.size()));
    for (auto offset : offsets) {
      reloc.push_back(static_cast<std::uint8_t>(offset));
      reloc.push_back(static_cast<std::uint8_t>(offset >> 8));
    }
  }
  if (reloc.empty()) reloc.resize(8, 0);

  std::vector<SectionPlan> sections;
  sections.push_back({".data", data_rva, data, 0xC0000040});
  sections.push_back({".text", text_rva, text_.empty() ? Bytes{0xC3} : text_, 0x60000020});
  sections.push_back({".rdata", rdata_rva, rdata.empty() ? Bytes{0} : rdata, 0x40000040});
  sections.push_back({".pdata", pdata_rva, pdata, 0x40000040});
  sections.push_back({".reloc", reloc_rva, reloc, 0x42000040});
  std::uint32_t image_end = reloc_rva + align_up(reloc.size(), section_alignment);
  auto size_of_image =
      static_cast<std::uint32_t>(std::int64_t(image_end) + header_.size_of_image_delta);

  Bytes file(image_end, 0);
  const HeaderShape& h = header_;
  file[0] = 'M';
  file[1] = 'Z';
  put32(file, 60, h.e_lfanew);
  std::size_t pe = h.e_lfanew;
  if (pe + 24 + optional_header_size + 40 * (sections.size() + h.extra_sections) >
      first_section_rva) {
    pe = 0x80;  // a spoiled e_lfanew still leaves the real headers in place
  }
  put32(file, pe, 0x00004550);
  put16(file, pe + 4, h.machine);
  put16(file, pe + 6, static_cast<std::uint16_t>(sections.size() + h.extra_sections));
  put32(file, pe + 8, h.time_date_stamp);
  put16(file, pe + 20, optional_header_size);
  put16(file, pe + 22, 0x2022);
  std::size_t o = pe + 24;
  put16(file, o, h.magic);
  put32(file, o + 4, static_cast<std::uint32_t>(text_.size()));
  put32(file, o + 20, text_rva);
  put64(file, o + 24, preferred_image_base);
  put32(file, o + 32, section_alignment);
  put32(file, o + 36, file_alignment);
  put16(file, o + 40, 6);
  put16(file, o + 48, 6);
  put32(file, o + 56, size_of_image);
  put32(file, o + 60, h.size_of_headers);
  put16(file, o + 68, 2);
  put16(file, o + 70, 0x0160);
  put64(file, o + 72, 0x100000);
  put64(file, o + 80, 0x1000);
  put64(file, o + 88, 0x100000);
  put64(file, o + 96, 0x1000);
  put32(file, o + 108, h.number_of_rva_and_sizes);
  if (export_size != 0) {
    put32(file, o + 112, rdata_rva + export_offset);
    put32(file, o + 116, export_size);
  }
  put32(file, o + 112 + 8 * 3, pdata_rva);
  put32(file, o + 116 + 8 * 3, static_cast<std::uint32_t>(entries_.size() * 12));
  put32(file, o + 112 + 8 * 5, reloc_rva);
  put32(file, o + 116 + 8 * 5, pages.empty() ? 0 : static_cast<std::uint32_t>(reloc.size()));

  std::size_t table = o + optional_header_size;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionPlan& s = sections[i];
    std::size_t at = table + 40 * i;
    std::memcpy(&file[at], s.name, std::strlen(s.name));
    std::uint32_t virtual_size = static_cast<std::uint32_t>(s.bytes.size());
    if (s.rva == text_rva) virtual_size += h.code_virtual_size_extra;
    put32(file, at + 8, virtual_size);
    put32(file, at + 12, s.rva);
    put32(file, at + 16, align_up(s.bytes.size(), file_alignment));
    put32(file, at + 20, s.rva);
    put32(file, at + 36, s.characteristics);
    std::memcpy(&file[s.rva], s.bytes.data(), s.bytes.size());
  }
  return file;
}

}  // namespace corvella::hooks::testing
