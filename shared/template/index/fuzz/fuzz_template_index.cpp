// Fuzz entry for the template index decoder: any bytes give an index or an error, never a crash,
// and every index read writes a text that reads back as the same index and writes the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "template/template_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto index = corvella::templates::decode_template_index(text);
  if (!index) {
    (void)index.error().text();
    return 0;
  }
  // A decoded index holds only finite numbers (null is refused for every number), so its text
  // reads back.
  const std::string written = corvella::templates::encode_template_index(*index);
  auto again = corvella::templates::decode_template_index(written);
  if (!again) std::abort();
  if (corvella::templates::encode_template_index(*again) != written) std::abort();
  return 0;
}
