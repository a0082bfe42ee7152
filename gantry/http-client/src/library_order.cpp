// Reading the needed libraries from an ELF file: the file's header, its program headers, the
// dynamic segment and, for the names, the part of the string table they lie in; nothing else of
// the file is read.
#include "gantry/http_client/library_order.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace gantry_http_client {

namespace {

namespace fs = std::filesystem;

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using Dynamic = ElfW(Dyn);

// Limits that no real library comes near; a larger figure means a damaged file.
constexpr std::size_t max_program_headers = 256;
constexpr std::size_t max_dynamic_bytes = 64 * 1024;
constexpr std::size_t max_string_bytes = 4 * 1024 * 1024;

constexpr unsigned char native_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char native_data = ELFDATA2LSB;
#else
constexpr unsigned char native_data = ELFDATA2MSB;
#endif

class File {
 public:
  explicit File(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool is_open() const { return fd_ >= 0; }
  // Exactly `size` bytes at `offset`, or false.
  bool read(void* into, std::size_t size, std::uint64_t offset) const {
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
      const ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// Where in the file an address of the loaded image lies (the loadable segment that holds it).
std::optional<std::uint64_t> file_offset(const std::vector<ProgramHeader>& headers,
                                         std::uint64_t address) {
  for (const ProgramHeader& header : headers) {
    if (header.p_type != PT_LOAD) continue;
    if (address >= header.p_vaddr && address - header.p_vaddr < header.p_filesz)
      return address - header.p_vaddr + header.p_offset;
  }
  return std::nullopt;
}

}  // namespace

LibraryNeeds read_needs(const fs::path& path) {
  const File file(path);
  if (!file.is_open()) return {};
  Header header{};
  if (!file.read(&header, sizeof header, 0)) return {};
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != native_class || header.e_ident[EI_DATA] != native_data ||
      header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum > max_program_headers) {
    return {};
  }
  std::vector<ProgramHeader> headers(header.e_phnum);
  if (!file.read(headers.data(), headers.size() * sizeof(ProgramHeader), header.e_phoff)) return {};
  const auto dynamic_segment = std::ranges::find(headers, PT_DYNAMIC, &ProgramHeader::p_type);
  if (dynamic_segment == headers.end() || dynamic_segment->p_filesz > max_dynamic_bytes) return {};
  std::vector<Dynamic> entries(dynamic_segment->p_filesz / sizeof(Dynamic));
  if (!file.read(entries.data(), entries.size() * sizeof(Dynamic), dynamic_segment->p_offset))
    return {};

  std::optional<std::uint64_t> strings_address;
  std::uint64_t strings_size = 0;
  std::vector<std::uint64_t> names;  // offsets into the string table
  bool own_search_path = false;
  for (const Dynamic& entry : entries) {
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_RPATH || entry.d_tag == DT_RUNPATH) own_search_path = true;
    if (entry.d_tag == DT_STRTAB) strings_address = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) strings_size = entry.d_un.d_val;
    if (entry.d_tag == DT_NEEDED) names.push_back(entry.d_un.d_val);
  }
  if (names.empty() || !strings_address) return {};
  const std::optional<std::uint64_t> strings_offset = file_offset(headers, *strings_address);
  if (!strings_offset) return {};
  // The names lie at the table's start in practice; only as much of it as holds them is read.
  const std::uint64_t last = *std::ranges::max_element(names);
  const std::uint64_t wanted = std::min<std::uint64_t>(strings_size, last + 4096);
  if (last >= strings_size || wanted > max_string_bytes) return {};
  std::string table(wanted, '\0');
  if (!file.read(table.data(), table.size(), *strings_offset)) return {};
  LibraryNeeds needs;
  needs.own_search_path = own_search_path;
  for (const std::uint64_t at : names) {
    const std::size_t end = table.find('\0', at);
    if (end == std::string::npos || end == at) continue;
    needs.names.emplace_back(table, at, end - at);
  }
  return needs;
}

std::optional<fs::path> find_library(const std::string& name, std::span<const fs::path> folders) {
  if (name.find('/') != std::string::npos) return fs::path(name);
  for (const fs::path& folder : folders) {
    fs::path candidate = folder / name;
    struct stat status {};
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return candidate;
  }
  return std::nullopt;
}

std::vector<fs::path> loaded_library_folders() {
  std::vector<fs::path> folders;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& into = *static_cast<std::vector<fs::path>*>(data);
        if (!info->dlpi_name || !std::strchr(info->dlpi_name, '/')) return 0;
        fs::path folder = fs::path(info->dlpi_name).parent_path();
        if (std::ranges::find(into, folder) == into.end()) into.push_back(std::move(folder));
        return 0;
      },
      &folders);
  return folders;
}

}  // namespace gantry_http_client
