// The loader's view of the process: which libraries are loaded, where, and how large, and what
// memory at an address is, under the platform's names (GetModuleHandleW, GetModuleHandleExW,
// GetProcAddress, GetModuleInformation, VirtualQuery).
//
// Libraries are images registered in the module registry: a test or the simulated host either
// loads a PE file, which is laid out as the loader lays it out (headers and each section's raw
// data at its RVA in a block of SizeOfImage bytes, the rest zero), or registers memory it owns
// as it stands. Names are matched without regard to ASCII case, as the platform does.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "desktop/win32.h"
#include "oleauto/wintypes.h"

using FARPROC = INT_PTR(WINAPI*)();

// GetModuleHandleExW: lpModuleName is an address inside the module; the reference count is
// left alone (the stand-in counts none).
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

struct MODULEINFO {
  LPVOID lpBaseOfDll;
  DWORD SizeOfImage;
  LPVOID EntryPoint;
};

struct MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;
  PVOID AllocationBase;
  DWORD AllocationProtect;
  WORD PartitionId;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};

inline constexpr DWORD MEM_COMMIT = 0x00001000;
inline constexpr DWORD MEM_RESERVE = 0x00002000;
inline constexpr DWORD MEM_FREE = 0x00010000;
inline constexpr DWORD MEM_PRIVATE = 0x00020000;
inline constexpr DWORD MEM_MAPPED = 0x00040000;
inline constexpr DWORD MEM_IMAGE = 0x01000000;

inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_WRITECOPY = 0x08;
inline constexpr DWORD PAGE_EXECUTE = 0x10;
inline constexpr DWORD PAGE_EXECUTE_READ = 0x20;
inline constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
inline constexpr DWORD PAGE_EXECUTE_WRITECOPY = 0x80;
inline constexpr DWORD PAGE_GUARD = 0x100;

// A null name: the process's own module (one fixed handle). Otherwise the registered module of
// that name, or null with ERROR_MOD_NOT_FOUND. Never loads anything.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, the registered module whose image holds the
// address lpModuleName (ERROR_MOD_NOT_FOUND when none does); otherwise as GetModuleHandleW.
// A null phModule fails with ERROR_INVALID_PARAMETER.
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
// An export of a registered module by name, or by ordinal when the high bits of lpProcName are
// zero (MAKEINTRESOURCE). Read from the image's own export directory; a forwarded export is not
// followed. Null with ERROR_PROC_NOT_FOUND when there is none, ERROR_MOD_NOT_FOUND for a handle
// that is no registered module.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// The current process's pseudo handle.
HANDLE GetCurrentProcess();
// The base and size of a registered module (its entry point: null).
BOOL GetModuleInformation(HANDLE hProcess, HMODULE hModule, MODULEINFO* lpmodinfo, DWORD cb);
// What memory at an address is: in a registered image, the image's region (MEM_IMAGE, committed,
// readable); elsewhere the process's mapping that holds it (MEM_PRIVATE or MEM_MAPPED with its
// protection), or MEM_FREE. Answers the bytes written (0 with ERROR_INVALID_PARAMETER when
// dwLength is too small).
SIZE_T VirtualQuery(LPCVOID lpAddress, MEMORY_BASIC_INFORMATION* lpBuffer, SIZE_T dwLength);

namespace desktop {

// Lays out the PE file as the loader does and registers it under the name; answers its handle
// (its base address). Fails, registering nothing, with a text when the file is no PE image whose
// headers and sections lie inside it, or the name is taken.
std::expected<HMODULE, std::string> load_module_image(std::u16string_view name,
                                                      std::span<const unsigned char> file);
// Registers `size` bytes at `base`, owned by the caller and left as they are, under the name.
// Answers the handle (`base`), or null when the name is taken or the block overlaps a module.
HMODULE register_module_memory(std::u16string_view name, const void* base, std::size_t size);
// Takes a module out of the registry (a loaded image's memory is freed). False when unknown.
bool unregister_module(HMODULE module);

}  // namespace desktop
