// A built image loaded under a library name for the length of a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "desktop/modules.h"
#include "hook_targets/image.h"
#include "pe_builder/pe_builder.h"

namespace hook_tests {

class LoadedLibrary {
 public:
  // Registers a copy of the bytes as they stand instead of laying the file out as the loader
  // does (for headers the loader would refuse).
  static constexpr struct AsItStands {
  } as_it_stands{};

  LoadedLibrary(std::u16string name, const corvella::hooks::testing::Bytes& file, AsItStands)
      : copy_(file) {
    module_ = desktop::register_module_memory(name, copy_.data(), copy_.size());
    EXPECT_NE(module_, nullptr);
  }
  LoadedLibrary(std::u16string name, const corvella::hooks::testing::Bytes& file) {
    auto loaded = desktop::load_module_image(name, file);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error());
    module_ = loaded.value_or(nullptr);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  ~LoadedLibrary() {
    if (module_ != nullptr) desktop::unregister_module(module_);
  }

  std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(module_); }
  corvella::hooks::LoadedImage image() const {
    auto image = corvella::hooks::parse_loaded_image(base());
    EXPECT_TRUE(image.has_value()) << (image ? "" : image.error());
    return image.value_or(corvella::hooks::LoadedImage{});
  }

 private:
  corvella::hooks::testing::Bytes copy_;
  HMODULE module_ = nullptr;
};

}  // namespace hook_tests
