// The module registry of the platform stand-in, over built images.
#include <gtest/gtest.h>

#include <cstring>

#include "desktop/modules.h"
#include "hook_targets/image.h"
#include "loaded_library.h"

namespace {

using corvella::hooks::testing::Bytes;
using corvella::hooks::testing::PeBuilder;
using hook_tests::LoadedLibrary;

struct Built {
  Bytes file;
  std::uint32_t first = 0, second = 0, vtable = 0;
};

Built two_exports() {
  PeBuilder builder;
  Built built;
  built.first = builder.add_function({0x90, 0xc3});
  built.second = builder.add_function({0xc3});
  builder.add_export(7, built.first, "First");
  builder.add_export(9, built.second, "Second");
  built.vtable = builder.add_vtable({built.second});
  built.file = builder.build();
  return built;
}

TEST(ModuleRegistry, ModulesByNameAddressAndExport) {
  Built built = two_exports();
  LoadedLibrary library(u"Mso98Win32Client.dll", built.file);
  HMODULE module = reinterpret_cast<HMODULE>(library.base());
  EXPECT_EQ(GetModuleHandleW(u"mso98win32client.DLL"), module);
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"oart.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  HMODULE from_address = nullptr;
  auto inside = reinterpret_cast<LPCWSTR>(library.base() + built.second + 1);
  EXPECT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, inside,
      &from_address));
  EXPECT_EQ(from_address, module);
  int elsewhere = 0;
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCWSTR>(&elsewhere), &from_address));
  EXPECT_EQ(from_address, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, inside, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  auto address_of = [&](std::uint32_t rva) {
    return reinterpret_cast<FARPROC>(library.base() + rva);
  };
  EXPECT_EQ(GetProcAddress(module, "First"), address_of(built.first));
  EXPECT_EQ(GetProcAddress(module, "Second"), address_of(built.second));
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(std::uintptr_t(9))),
            address_of(built.second));
  for (std::uintptr_t missing : {std::uintptr_t(6), std::uintptr_t(8), std::uintptr_t(10)}) {
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(missing)), nullptr) << missing;
  }
  EXPECT_EQ(GetProcAddress(module, "Third"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&elsewhere), "First"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  MODULEINFO info{};
  ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), module, &info, sizeof(info)));
  EXPECT_EQ(info.lpBaseOfDll, module);
  EXPECT_EQ(info.SizeOfImage, library.image().image_size);
}

TEST(ModuleRegistry, StoredAddressesAreRelocatedToWhereTheImageLies) {
  Built built = two_exports();
  LoadedLibrary library(u"relocated.dll", built.file);
  auto image = library.image();
  // The vtable lies at the start of the read-only data, after the code.
  const auto& rdata = image.sections[2];
  std::uint64_t stored = 0;
  std::memcpy(&stored, reinterpret_cast<const void*>(library.base() + rdata.rva + built.vtable), 8);
  EXPECT_EQ(stored, library.base() + built.second);
  EXPECT_EQ(corvella::hooks::count_pointers_to(image, built.second), 1u);
}

TEST(ModuleRegistry, LoadedCodeRunsWithTheWindowsCallingConvention) {
  // The fixture's FEnabled: movzx eax, word [rcx+0x10]; shr al, 3; and al, 1; ret.
  LoadedLibrary library(u"Mso98Win32Client.dll", corvella::hooks::testing::hook_fixture_image());
  using FEnabled = __attribute__((ms_abi)) int (*)(const void*);
  auto fenabled = reinterpret_cast<FEnabled>(reinterpret_cast<void*>(
      GetProcAddress(reinterpret_cast<HMODULE>(library.base()), "FEnabled")));
  ASSERT_NE(fenabled, nullptr);
  std::uint16_t control[16] = {};
  control[8] = 0x0008;
  EXPECT_EQ(fenabled(control) & 0xFF, 1);
  control[8] = 0x00F7;
  EXPECT_EQ(fenabled(control) & 0xFF, 0);
}

TEST(ModuleRegistry, VirtualQueryOverImagesAndTheProcess) {
  Built built = two_exports();
  LoadedLibrary library(u"query.dll", built.file);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(library.base() + 0x2001), &info, sizeof(info)),
            sizeof(info));
  EXPECT_EQ(info.Type, MEM_IMAGE);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.BaseAddress), library.base());

  std::vector<std::uint8_t> heap(64);
  ASSERT_EQ(VirtualQuery(heap.data(), &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.Protect, PAGE_READWRITE);
  EXPECT_EQ(corvella::hooks::readable_bytes(heap.data(), 64), 64u);

  ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(16), &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.State, MEM_FREE);
  EXPECT_EQ(corvella::hooks::readable_bytes(reinterpret_cast<const void*>(16), 8), 0u);
  EXPECT_EQ(VirtualQuery(heap.data(), &info, 4), 0u);
}

TEST(ModuleRegistry, FilesTheLoaderRefuses) {
  Bytes good = two_exports().file;
  struct Case {
    const char* name;
    Bytes file;
    const char* expected;
  };
  Bytes cut_section = good;
  cut_section.resize(0x2400);  // the code section is there, the rest is not
  Bytes big_headers = good;
  big_headers[0x80 + 24 + 60 + 2] = 0x10;  // SizeOfHeaders past the file
  const Case cases[] = {
      {"empty", {}, "not a PE file"},
      {"no signature", Bytes(0x200, 0), "not a PE file"},
      {"cut off", cut_section, "not a PE file: a section lies outside it"},
      {"headers", big_headers, "not a PE file: its headers do not fit"},
  };
  for (const auto& c : cases) {
    auto loaded = desktop::load_module_image(u"refused.dll", c.file);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error(), c.expected) << c.name;
  }
  LoadedLibrary first(u"taken.dll", good);
  EXPECT_EQ(desktop::load_module_image(u"TAKEN.dll", good).error(),
            "a module of that name is loaded");
  EXPECT_EQ(desktop::register_module_memory(u"other.dll",
                                            reinterpret_cast<const void*>(first.base() + 16), 16),
            nullptr);
  EXPECT_FALSE(desktop::unregister_module(reinterpret_cast<HMODULE>(first.base() + 1)));
}

}  // namespace
