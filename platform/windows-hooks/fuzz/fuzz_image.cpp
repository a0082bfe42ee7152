// Fuzz entry for loaded images: any bytes, whether laid out by the loader stand-in or registered
// as they stand, must give an image or a failure text, and every scan over them must end with a
// find or a text, never a read outside the image or a crash.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "desktop/modules.h"
#include "hook_targets/image.h"
#include "hook_targets/table.h"

namespace {

void scan_everything(std::uintptr_t base) {
  auto image = corvella::hooks::parse_loaded_image(base);
  if (!image) return;
  if (image->key.size() < 9) std::abort();
  auto table = corvella::hooks::read_function_table(*image);
  for (const auto& entry : table.entries) {
    corvella::hooks::primary_function(*image, entry);
    if (const auto* holder = table.containing(entry.begin);
        holder && holder->begin != entry.begin) {
      std::abort();  // the last entry at or before a begin begins there
    }
  }
  corvella::hooks::exported_functions(*image);
  auto targets = corvella::hooks::parse_hook_table(corvella::hooks::embedded_hook_table());
  if (!targets) std::abort();
  for (const auto& [library, functions] : targets->items()) {
    for (const auto& [function, record] : functions.items()) {
      auto target = corvella::hooks::parse_hook_target(*targets, library, function);
      if (!target) std::abort();
      auto found = corvella::hooks::scan_pe_image(*target, *image);
      if (found && found->how.empty()) std::abort();
      if (!found && found.error().empty()) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> copy(data, data + size);
  if (HMODULE module = desktop::register_module_memory(u"fuzz-raw.dll", copy.data(), copy.size())) {
    scan_everything(reinterpret_cast<std::uintptr_t>(module));
    desktop::unregister_module(module);
  }
  // Laid out as the loader does, within a bound that keeps one input's image small.
  if (size >= 0x40) {
    auto loaded = desktop::load_module_image(u"fuzz-loaded.dll", {data, size});
    if (loaded) {
      MODULEINFO info{};
      GetModuleInformation(GetCurrentProcess(), *loaded, &info, sizeof(info));
      if (info.SizeOfImage <= (64u << 20))
        scan_everything(reinterpret_cast<std::uintptr_t>(*loaded));
      desktop::unregister_module(*loaded);
    }
  }
  return 0;
}
