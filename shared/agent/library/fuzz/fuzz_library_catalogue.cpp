// Fuzz entry: the library.json decoder on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "agent/library/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = corvella::agent::decode_library_records(text);
  if (!records) (void)records.error().text();
  return 0;
}
