// Fuzz entry for the look-settings reader: any bytes give a record or an error, never a crash,
// and every record read writes a canonical text that reads back as the same record.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "template/styles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto styles = corvella::templates::read_styles_text(text);
  if (!styles) {
    (void)styles.error().text();
    return 0;
  }
  const std::string canonical = corvella::templates::styles_canonical_text(*styles);
  auto again = corvella::templates::read_styles_text(canonical);
  if (!again) std::abort();
  // A radius that is not finite is written as null and so reads back unset.
  if (styles->radius && !std::isfinite(*styles->radius)) styles->radius.reset();
  if (!(*again == *styles)) std::abort();
  if (corvella::templates::design_style_json(*again).size() != 16) std::abort();
  return 0;
}
