#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chart/package.h"

// The copied-package reader over arbitrary bytes: every answer is a chart or an error text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result =
      chart::read_copied_package(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result) (void)chart::write_patched_package(*result, 100, 50);
  return 0;
}
