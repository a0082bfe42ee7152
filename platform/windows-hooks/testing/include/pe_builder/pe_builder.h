// PE32+ library files built in memory, for the tests, the benchmark and the simulated host's
// fixture: a code section with functions and their exception-directory entries (chained
// fragments included), exports with ordinals and names, read-only data with vtables, writable
// data with import slots, and base relocations for every stored address, so that the loader
// stand-in (desktop::load_module_image) places them wherever it maps the image.
//
// The file's raw offsets equal its RVAs, so the file is also the image as it lies in memory
// when loaded at its preferred base.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvella::hooks::testing {

using Bytes = std::vector<std::uint8_t>;

// Header fields a test may spoil on purpose.
struct HeaderShape {
  std::uint32_t e_lfanew = 0x80;
  std::uint16_t machine = 0x8664;
  std::uint16_t magic = 0x20B;
  std::uint32_t size_of_headers = 0x400;
  std::uint32_t number_of_rva_and_sizes = 16;
  std::uint32_t time_date_stamp = 0x5F3A2B1C;
  // Section headers claimed beyond those built (they are written as zeros).
  std::uint16_t extra_sections = 0;
  // Added to SizeOfImage (negative: an image that claims less than its sections span).
  std::int64_t size_of_image_delta = 0;
  // Added to the VirtualSize of the code section's header.
  std::uint32_t code_virtual_size_extra = 0;
};

inline constexpr std::uint64_t preferred_image_base = 0x180000000;

class PeBuilder {
 public:
  // A function in the code section (16-byte aligned, padded with int3) with its own entry.
  // Answers its RVA.
  std::uint32_t add_function(const Bytes& code);
  // A cold fragment of `primary` (an RVA add_function answered): its entry's unwind data chains
  // to the primary's entry, through chained unwind information (with `codes` unwind codes before
  // the chained entry) or, with `direct_link`, through the odd-RVA form.
  std::uint32_t add_fragment(std::uint32_t primary, const Bytes& code, std::uint8_t codes = 0,
                             bool direct_link = false);
  // Code in the code section that no entry covers.
  std::uint32_t add_loose_code(const Bytes& code);
  // Exports `rva` at `ordinal`, with an optional name for GetProcAddress.
  void add_export(std::uint32_t ordinal, std::uint32_t rva, std::optional<std::string> name = {});
  // A vtable in read-only data: the absolute addresses of the functions, relocated. Answers
  // its offset in the read-only data.
  std::uint32_t add_vtable(const std::vector<std::uint32_t>& functions);
  // An import slot in writable data holding the absolute address of `target` (an RVA in this
  // image, relocated), or zero (an unbound import) when none. Answers its RVA.
  std::uint32_t add_import_slot(std::optional<std::uint32_t> target);
  // Bytes in read-only data (no relocation).
  std::uint32_t add_data(const Bytes& bytes);
  // Filler: `size` bytes of code section that the scanner must search (no entries).
  void pad_code(std::size_t size, std::uint8_t fill = 0xCC);

  // The RVA the next code added will get (once aligned), for code that addresses a slot.
  std::uint32_t next_code_rva() const;
  HeaderShape& header() { return header_; }

  Bytes build() const;

 private:
  struct Entry {
    std::uint32_t begin, end;
    std::optional<std::uint32_t> chained_to;  // primary function's begin
    std::uint8_t codes = 0;
    bool direct_link = false;
  };
  struct Export {
    std::uint32_t ordinal, rva;
    std::optional<std::string> name;
  };
  struct Pointer {
    bool in_rdata;  // else in data
    std::uint32_t offset;
    std::optional<std::uint32_t> target;
  };
  std::uint32_t place_code(const Bytes& code);

  HeaderShape header_;
  Bytes text_;
  Bytes rdata_;
  Bytes data_;
  std::vector<Entry> entries_;
  std::vector<Export> exports_;
  std::vector<Pointer> pointers_;
};

// The simulated host's fixture: one library image holding every hooked function of the
// table (the three libraries' functions side by side), registered under each library's name.
// GetValue's setter import is bound unless told otherwise.
Bytes hook_fixture_image(bool setter_bound = true);

// The synthetic image of the benchmark: the hooked functions half way through about
// `code_bytes` bytes of unrelated functions (1 to 4 KB of pseudo-random code each).
Bytes synthetic_office_image(std::size_t code_bytes);

}  // namespace corvella::hooks::testing
