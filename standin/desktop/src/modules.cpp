// The module registry: the libraries the process has loaded, as tests and the simulated host
// register them, and VirtualQuery over them and the process's own mappings.
#include "desktop/modules.h"

#include "desktop/clipboard.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Keeps a locked list of loaded modules and answers the Windows module and memory queries from it.
// load_module_image lays a PE file out in fresh memory and adds it, register_module_memory adds
// memory the caller already has, and unregister_module takes either out. The lookup helpers take
// no lock themselves: their callers hold the registry's lock for as long as they use the returned
// pointer, since adding or removing a module can move the entries. System libraries sit in a
// separate constant table, and addresses outside the registered modules are looked up with dladdr
// or in /proc/self/maps.
struct RegisteredModule {
  std::u16string name;
  std::uintptr_t base = 0;
  std::size_t size = 0;
  bool mapped = false;  // laid out by load_module_image: unmapped when taken out
};

struct ModuleRegistry {
  std::mutex lock;
  std::vector<RegisteredModule> modules;
};

// Built on first use, so it is ready even for a caller that runs during static initialization.
ModuleRegistry& registry() {
  static ModuleRegistry the_registry;
  return the_registry;
}

// Folds only A to Z, by adding 32 (65 becomes 97); other letters must match exactly.
char16_t ascii_lower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// The whole name is compared, extension included, so a name without its ".dll" does not match one
// that has it.
bool same_module_name(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return ascii_lower(x) == ascii_lower(y); });
}

const RegisteredModule* module_named(std::u16string_view name) {
  for (const auto& module : registry().modules) {
    if (same_module_name(module.name, name)) return &module;
  }
  return nullptr;
}

const RegisteredModule* module_holding(std::uintptr_t address) {
  for (const auto& module : registry().modules) {
    // Subtracting the base avoids a base + size that could wrap. With base 0x1000 and size 0x200,
    // 0x11FF is inside and 0x1200 is not.
    if (address >= module.base && address - module.base < module.size) return &module;
  }
  return nullptr;
}

// The system libraries the stand-in itself provides, each with the functions it exports by name;
// their handles are the addresses of their entries.
struct SystemExport {
  const char* name;
  void (*function)();
};
struct SystemLibrary {
  std::u16string_view name;
  std::vector<SystemExport> exports;
};

// The table is constant and lives until the process ends, so the entry addresses given out as
// handles stay valid.
const std::vector<SystemLibrary>& system_libraries() {
  static const std::vector<SystemLibrary> libraries{
      {u"ole32.dll",
       {{"OleSetClipboard", reinterpret_cast<void (*)()>(&OleSetClipboard)},
        {"OleGetClipboard", reinterpret_cast<void (*)()>(&OleGetClipboard)}}},
  };
  return libraries;
}

const SystemLibrary* system_library_named(std::u16string_view name) {
  for (const SystemLibrary& library : system_libraries()) {
    if (same_module_name(library.name, name)) return &library;
  }
  return nullptr;
}

// Compares the handle with each entry's address and never dereferences it, so a handle of another
// kind just gives null.
const SystemLibrary* system_library_at(HMODULE handle) {
  for (const SystemLibrary& library : system_libraries()) {
    if (reinterpret_cast<HMODULE>(const_cast<SystemLibrary*>(&library)) == handle) return &library;
  }
  return nullptr;
}

// Needs the exact base address, unlike module_holding, which takes an address anywhere inside.
const RegisteredModule* module_at(HMODULE handle) {
  auto base = reinterpret_cast<std::uintptr_t>(handle);
  for (const auto& module : registry().modules) {
    if (module.base == base) return &module;
  }
  return nullptr;
}

// Little-endian reads inside [0, size) of a block; false when out of range.
bool read_le(const unsigned char* block, std::size_t size, std::size_t at, std::size_t width,
             std::uint64_t& out) {
  // The first test keeps size - at from wrapping below zero. With size 10, at 8 and width 4, only
  // 2 bytes remain and the read is refused, leaving out as it was.
  if (at > size || width > size - at) return false;
  out = 0;
  for (std::size_t i = 0; i < width; ++i)
    out |= std::uint64_t(block[at + i]) << (8 * i);
  return true;
}

// Reads a field of the placed image. Once ok is false it stays false and later reads give 0, so a
// caller can read several fields in a row and test ok once.
std::uint32_t image_u32(const RegisteredModule& module, std::size_t at, bool& ok) {
  std::uint64_t value = 0;
  ok =
      ok && read_le(reinterpret_cast<const unsigned char*>(module.base), module.size, at, 4, value);
  return static_cast<std::uint32_t>(value);
}

// The export directory's function RVA for an ordinal or a name; 0 when there is none.
std::uint32_t export_rva(const RegisteredModule& module, LPCSTR proc) {
  bool ok = true;
  std::uint32_t lfanew = image_u32(module, 60, ok);
  // The 24 skips the PE signature (4 bytes) and the file header (20). In a PE32+ optional header
  // the directory count is at 108, and the export directory, the first one, has its RVA at 112 and
  // its size at 116.
  std::uint32_t directory = image_u32(module, std::size_t(lfanew) + 24 + 112, ok);
  std::uint32_t directory_size = image_u32(module, std::size_t(lfanew) + 24 + 116, ok);
  std::uint32_t directory_count = image_u32(module, std::size_t(lfanew) + 24 + 108, ok);
  if (!ok || directory_count == 0 || directory == 0 || directory_size < 40) return 0;
  std::uint32_t ordinal_base = image_u32(module, directory + 16, ok);
  std::uint32_t function_count = image_u32(module, directory + 20, ok);
  std::uint32_t name_count = image_u32(module, directory + 24, ok);
  std::uint32_t functions = image_u32(module, directory + 28, ok);
  std::uint32_t names = image_u32(module, directory + 32, ok);
  std::uint32_t name_ordinals = image_u32(module, directory + 36, ok);
  if (!ok) return 0;
  auto value = reinterpret_cast<std::uintptr_t>(proc);
  std::uint32_t index = 0;
  // A value below 0x10000 is an ordinal, not a pointer, and must not be read as a string. With
  // ordinal base 5 and 3 functions, ordinals 5 to 7 give indexes 0 to 2.
  if (value >> 16 == 0) {
    if (value < ordinal_base || value - ordinal_base >= function_count) return 0;
    index = static_cast<std::uint32_t>(value - ordinal_base);
  } else {
    std::string_view wanted(proc);
    bool found = false;
    // A plain scan from the first name, so the result doesn't depend on the names being sorted.
    for (std::uint32_t i = 0; i < name_count && !found; ++i) {
      std::uint32_t name_rva = image_u32(module, std::size_t(names) + 4 * std::size_t(i), ok);
      if (!ok || name_rva >= module.size) return 0;
      const char* name = reinterpret_cast<const char*>(module.base + name_rva);
      std::size_t room = module.size - name_rva;
      std::size_t length = strnlen(name, room);
      // No terminator before the end of the image: the entry is passed over.
      if (length == room) continue;
      if (std::string_view(name, length) != wanted) continue;
      std::uint64_t slot = 0;
      // The name's position leads to a 16-bit slot in a parallel table. That slot indexes the
      // function table directly, without the ordinal base.
      if (!read_le(reinterpret_cast<const unsigned char*>(module.base), module.size,
                   std::size_t(name_ordinals) + 2 * std::size_t(i), 2, slot)) {
        return 0;
      }
      index = static_cast<std::uint32_t>(slot);
      found = true;
    }
    if (!found || index >= function_count) return 0;
  }
  std::uint32_t rva = image_u32(module, std::size_t(functions) + 4 * std::size_t(index), ok);
  // An RVA outside the image counts as no export, so the caller can add the result to the base.
  return ok && rva < module.size ? rva : 0;
}

// Turns the permission letters of a maps line into a page protection: "r-xp" gives
// PAGE_EXECUTE_READ and "---p" gives PAGE_NOACCESS. Windows has no write-only protection, so w
// without x gives PAGE_READWRITE whether or not r is set.
DWORD protection_of(const std::string& perms) {
  bool r = perms.size() > 0 && perms[0] == 'r';
  bool w = perms.size() > 1 && perms[1] == 'w';
  bool x = perms.size() > 2 && perms[2] == 'x';
  if (x) return w ? PAGE_EXECUTE_READWRITE : (r ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
  if (w) return PAGE_READWRITE;
  return r ? PAGE_READONLY : PAGE_NOACCESS;
}

// The text of /proc/self/maps, read close-on-exec (a child started on another thread meanwhile
// never holds it); empty when it can't be read.
std::string proc_self_maps() {
  std::string text;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is tried again; treating it as the end would cut the list
    // short.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The process's mapping that holds `address`, from /proc/self/maps.
bool query_process_mapping(std::uintptr_t address, MEMORY_BASIC_INFORMATION& info) {
  std::istringstream maps(proc_self_maps());
  std::string line;
  std::uintptr_t previous_end = 0;
  // The kernel lists mappings in ascending order without overlap, so the first one that ends above
  // the address settles the answer.
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    unsigned long inode = 0;
    fields >> range >> perms >> offset >> device >> inode;
    auto dash = range.find('-');
    if (dash == std::string::npos) continue;
    std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // The earlier mappings all ended at or below the address, so it lies in the gap before this
    // one. Between 0x1000-0x2000 and 0x5000-0x6000, address 0x3000 gives a free region at 0x2000
    // of size 0x3000.
    if (address < start) {
      info.BaseAddress = reinterpret_cast<PVOID>(previous_end);
      info.AllocationBase = nullptr;
      info.RegionSize = start - previous_end;
      info.State = MEM_FREE;
      info.Protect = PAGE_NOACCESS;
      info.Type = 0;
      return true;
    }
    if (address < end) {
      DWORD protect = protection_of(perms);
      info.BaseAddress = reinterpret_cast<PVOID>(start);
      info.AllocationBase = reinterpret_cast<PVOID>(start);
      info.AllocationProtect = protect;
      info.RegionSize = end - start;
      // A mapping without access is reported as reserved address space, which has a Protect of 0.
      info.State = protect == PAGE_NOACCESS ? MEM_RESERVE : MEM_COMMIT;
      info.Protect = protect == PAGE_NOACCESS ? 0 : protect;
      // Anonymous memory has inode 0 in the list; a mapped file has its own number.
      info.Type = inode != 0 ? MEM_MAPPED : MEM_PRIVATE;
      return true;
    }
    previous_end = end;
  }
  info.BaseAddress = reinterpret_cast<PVOID>(previous_end);
  // Past the last mapping the free region runs to the top of the address space; the unsigned
  // subtraction wraps to exactly that many bytes.
  info.RegionSize = 0 - previous_end;
  info.State = MEM_FREE;
  info.Protect = PAGE_NOACCESS;
  return true;
}

// Moves every stored address (IMAGE_REL_BASED_DIR64) by the distance between the preferred base
// and where the image was placed, as the loader does; entries outside the image are skipped.
void apply_base_relocations(unsigned char* image, std::size_t size, std::uint64_t lfanew) {
  std::uint64_t magic = 0, preferred = 0, directory = 0, directory_size = 0, count = 0;
  std::size_t o = lfanew + 24;
  // Only PE32+ images (magic 0x20B) are relocated. The base relocation directory is the sixth, at
  // 112 + 5 * 8 = 152, hence the need for a count above 5.
  if (!read_le(image, size, o, 2, magic) || magic != 0x20B ||
      !read_le(image, size, o + 24, 8, preferred) || !read_le(image, size, o + 108, 4, count) ||
      count <= 5 || !read_le(image, size, o + 152, 4, directory) ||
      !read_le(image, size, o + 156, 4, directory_size)) {
    return;
  }
  // Unsigned arithmetic makes one addition serve both directions. For a preferred base 0x5000 and
  // an image at 0x3000, adding the wrapped delta turns 0x5010 into 0x3010.
  std::uint64_t delta = reinterpret_cast<std::uintptr_t>(image) - preferred;
  std::uint64_t end = std::min<std::uint64_t>(directory + directory_size, size);
  std::uint64_t block = directory;
  while (block + 8 <= end) {
    std::uint64_t page = 0, block_size = 0;
    read_le(image, size, block, 4, page);
    read_le(image, size, block + 4, 4, block_size);
    // A block smaller than its own 8-byte header could keep the loop from advancing, and one that
    // runs past the end can't be read whole, so either ends the work.
    if (block_size < 8 || block_size > end - block) break;
    for (std::uint64_t at = block + 8; at + 2 <= block + block_size; at += 2) {
      std::uint64_t entry = 0;
      read_le(image, size, at, 2, entry);
      // The top 4 bits are the type and the low 12 the offset in the page: 0xA123 on page 0x2000
      // patches the 8 bytes at 0x2123. Other types, padding among them, are skipped.
      if ((entry >> 12) != 10) continue;
      std::uint64_t target = page + (entry & 0xFFF), value = 0;
      // This read also proves that all 8 bytes lie inside the image, which the write below relies
      // on.
      if (!read_le(image, size, target, 8, value)) continue;
      value += delta;
      std::memcpy(image + target, &value, 8);
    }
    block += block_size;
  }
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  static int module_marker = 0;
  // The process itself is represented by the address of a static, the same on each call. It is not
  // entered in the registry.
  if (lpModuleName == nullptr) return reinterpret_cast<HMODULE>(&module_marker);
  std::lock_guard guard(registry().lock);
  if (const auto* module = module_named(lpModuleName)) {
    return reinterpret_cast<HMODULE>(module->base);
  }
  if (const SystemLibrary* library = system_library_named(lpModuleName)) {
    return reinterpret_cast<HMODULE>(const_cast<SystemLibrary*>(library));
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (phModule == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = nullptr;
  // GetModuleHandleW takes the registry's lock itself, so it must be called before this function
  // does: a std::mutex can't be locked twice by one thread. Flags other than the one tested have
  // no effect.
  if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    *phModule = GetModuleHandleW(lpModuleName);
    return *phModule != nullptr ? TRUE : FALSE;
  }
  // With the flag set, lpModuleName is not a string but an address to be looked up.
  std::lock_guard guard(registry().lock);
  if (const auto* module = module_holding(reinterpret_cast<std::uintptr_t>(lpModuleName))) {
    *phModule = reinterpret_cast<HMODULE>(module->base);
    return TRUE;
  }
  // Code the process loaded itself (the add-in, the host, the stand-in): the object that holds
  // the address, as the loader knows every module it mapped.
  Dl_info info{};
  if (lpModuleName != nullptr && dladdr(reinterpret_cast<const void*>(lpModuleName), &info) != 0 &&
      info.dli_fbase != nullptr) {
    *phModule = reinterpret_cast<HMODULE>(info.dli_fbase);
    return TRUE;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  std::lock_guard guard(registry().lock);
  // A system library's handle points to a table entry, not to an image, so it has to be recognized
  // before the handle is treated as a module base.
  if (const SystemLibrary* library = system_library_at(hModule)) {
    for (const SystemExport& entry : library->exports) {
      // A value below 0x10000 is an ordinal; the system libraries export by name only.
      if (reinterpret_cast<std::uintptr_t>(lpProcName) > 0xFFFF &&
          std::strcmp(entry.name, lpProcName) == 0)
        return reinterpret_cast<FARPROC>(entry.function);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const auto* module = module_at(hModule);
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A null name is reported as a missing export. It would otherwise count as ordinal 0.
  std::uint32_t rva = lpProcName == nullptr ? 0 : export_rva(*module, lpProcName);
  if (rva == 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(module->base + rva);
}

HANDLE GetCurrentProcess() {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

// Serves only the pseudo handle from GetCurrentProcess and only registered modules; a system
// library's handle gives ERROR_MOD_NOT_FOUND. The entry point is always reported as null.
BOOL GetModuleInformation(HANDLE hProcess, HMODULE hModule, MODULEINFO* lpmodinfo, DWORD cb) {
  if (hProcess != GetCurrentProcess() || lpmodinfo == nullptr || cb < sizeof(MODULEINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(registry().lock);
  const auto* module = module_at(hModule);
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  lpmodinfo->lpBaseOfDll = reinterpret_cast<LPVOID>(module->base);
  lpmodinfo->SizeOfImage = static_cast<DWORD>(module->size);
  lpmodinfo->EntryPoint = nullptr;
  return TRUE;
}

SIZE_T VirtualQuery(LPCVOID lpAddress, MEMORY_BASIC_INFORMATION* lpBuffer, SIZE_T dwLength) {
  if (lpBuffer == nullptr || dwLength < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto address = reinterpret_cast<std::uintptr_t>(lpAddress);
  MEMORY_BASIC_INFORMATION info{};
  {
    // A registered module is reported as one image region with fixed protections, whatever its
    // pages have in the kernel's list. The lock is let go before /proc/self/maps is read.
    std::lock_guard guard(registry().lock);
    if (const auto* module = module_holding(address)) {
      info.BaseAddress = reinterpret_cast<PVOID>(module->base);
      info.AllocationBase = reinterpret_cast<PVOID>(module->base);
      info.AllocationProtect = PAGE_EXECUTE_WRITECOPY;
      info.RegionSize = module->size;
      info.State = MEM_COMMIT;
      info.Protect = PAGE_EXECUTE_READ;
      info.Type = MEM_IMAGE;
      *lpBuffer = info;
      return sizeof(info);
    }
  }
  query_process_mapping(address, info);
  *lpBuffer = info;
  return sizeof(info);
}

namespace desktop {

// Checks all the headers against the file before any memory is mapped, then places, relocates,
// protects and registers the image. An error therefore leaves neither a mapping nor a registry
// entry behind.
std::expected<HMODULE, std::string> load_module_image(std::u16string_view name,
                                                      std::span<const unsigned char> file) {
  const unsigned char* data = file.data();
  std::size_t size = file.size();
  std::uint64_t lfanew = 0, signature = 0, section_count = 0, optional_size = 0;
  std::uint64_t image_size = 0, header_size = 0;
  // The size test comes first because it makes the two magic bytes and the header offset at 60
  // readable. 0x00004550 is "PE" followed by two zero bytes, read little-endian.
  if (size < 64 || data[0] != 'M' || data[1] != 'Z' || !read_le(data, size, 60, 4, lfanew) ||
      !read_le(data, size, lfanew, 4, signature) || signature != 0x00004550 ||
      !read_le(data, size, lfanew + 6, 2, section_count) ||
      !read_le(data, size, lfanew + 20, 2, optional_size) ||
      !read_le(data, size, lfanew + 24 + 56, 4, image_size) ||
      !read_le(data, size, lfanew + 24 + 60, 4, header_size)) {
    return std::unexpected("not a PE file");
  }
  // The headers are later copied whole from the file to the image, so they must fit in both.
  if (image_size == 0 || header_size > image_size || header_size > size) {
    return std::unexpected("not a PE file: its headers do not fit");
  }
  struct Placement {
    std::uint64_t rva, raw, raw_size;
  };
  std::vector<Placement> placements;
  // Code sections on whole pages become read-and-execute once placed, as the loader maps them;
  // the rest stays readable and writable.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> code_pages;
  // The section table starts right after the optional header, whose size the file header gives;
  // each entry takes 40 bytes.
  std::uint64_t table = lfanew + 24 + optional_size;
  for (std::uint64_t i = 0; i < section_count; ++i) {
    std::uint64_t at = table + 40 * i;
    std::uint64_t virtual_size = 0, rva = 0, raw_size = 0, raw = 0;
    if (!read_le(data, size, at + 8, 4, virtual_size) || !read_le(data, size, at + 12, 4, rva) ||
        !read_le(data, size, at + 16, 4, raw_size) || !read_le(data, size, at + 20, 4, raw)) {
      return std::unexpected("not a PE file: a section header is cut off");
    }
    std::uint64_t characteristics = 0;
    read_le(data, size, at + 36, 4, characteristics);
    std::uint64_t span = virtual_size == 0 ? raw_size : virtual_size;
    // Takes sections marked executable (0x20000000) and not writable (0x80000000). Page alignment
    // matters because mprotect works on whole pages.
    if ((characteristics & 0x20000000) != 0 && (characteristics & 0x80000000) == 0 &&
        rva % 4096 == 0 && rva >= header_size && rva < image_size && span != 0) {
      code_pages.emplace_back(rva, std::min<std::uint64_t>(span, image_size - rva));
    }
    // File padding past the virtual size is not copied: raw size 0x200 with virtual size 0x1A0
    // copies 0x1A0 bytes. When the virtual size is larger, the rest stays zero. A virtual size of
    // 0 means the raw size counts.
    std::uint64_t length = std::min(raw_size, virtual_size == 0 ? raw_size : virtual_size);
    if (length == 0) continue;
    if (raw > size || length > size - raw || rva > image_size || length > image_size - rva) {
      return std::unexpected("not a PE file: a section lies outside it");
    }
    placements.push_back({rva, raw, length});
  }
  // Held from the name check to the insertion, so two loads of the same name can't both succeed.
  std::lock_guard guard(registry().lock);
  if (module_named(name) != nullptr) return std::unexpected("a module of that name is loaded");
  // Anonymous pages start zeroed, which supplies the parts of sections that have no bytes in the
  // file.
  void* block =
      mmap(nullptr, image_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return std::unexpected("out of memory");
  auto* image = static_cast<unsigned char*>(block);
  std::memcpy(image, data, header_size);
  for (const auto& placement : placements) {
    std::memcpy(image + placement.rva, data + placement.raw, placement.raw_size);
  }
  // Must run before the code pages lose write access, since stored addresses may lie in them.
  apply_base_relocations(image, image_size, lfanew);
  for (const auto& [rva, length] : code_pages) {
    // Rounds the length up to whole pages: 0x1234 becomes 0x2000.
    mprotect(image + rva, (length + 4095) / 4096 * 4096, PROT_READ | PROT_EXEC);
  }
  registry().modules.push_back(RegisteredModule{std::u16string(name),
                                                reinterpret_cast<std::uintptr_t>(image),
                                                static_cast<std::size_t>(image_size), true});
  return reinterpret_cast<HMODULE>(image);
}

// The memory stays the caller's: the entry is marked as not mapped here, so taking it out won't
// unmap it. Null memory, size 0, a name in use or an overlap gives null.
HMODULE register_module_memory(std::u16string_view name, const void* base, std::size_t size) {
  auto start = reinterpret_cast<std::uintptr_t>(base);
  if (base == nullptr || size == 0) return nullptr;
  std::lock_guard guard(registry().lock);
  if (module_named(name) != nullptr) return nullptr;
  for (const auto& module : registry().modules) {
    // Both ranges exclude their end, so a module may start exactly where another one stops.
    if (start < module.base + module.size && module.base < start + size) return nullptr;
  }
  registry().modules.push_back(RegisteredModule{std::u16string(name), start, size, false});
  return reinterpret_cast<HMODULE>(start);
}

// Takes out the module with exactly this base. An image placed by load_module_image is unmapped as
// well, so pointers into it, from GetProcAddress for example, are dead afterwards.
bool unregister_module(HMODULE module) {
  std::lock_guard guard(registry().lock);
  auto& modules = registry().modules;
  auto base = reinterpret_cast<std::uintptr_t>(module);
  auto at = std::find_if(modules.begin(), modules.end(),
                         [&](const RegisteredModule& m) { return m.base == base; });
  if (at == modules.end()) return false;
  if (at->mapped) munmap(reinterpret_cast<void*>(at->base), at->size);
  modules.erase(at);
  return true;
}

}  // namespace desktop
