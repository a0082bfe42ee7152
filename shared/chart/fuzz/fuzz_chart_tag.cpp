// Fuzz entry for the readers of the chart shape tags: any bytes give a record or an error,
// never a crash, and whatever reads must write back and read again to an equal record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chart/model.h"

namespace {

void check_tag(std::string_view text) {
  auto tag = chart::parse_tag(text);
  if (!tag) {
    (void)tag.error().text();
    return;
  }
  const std::string written = chart::write_tag(*tag);
  auto again = chart::parse_tag(written);
  if (!again || *again != *tag || chart::write_tag(*again) != written) std::abort();
}

void check_part_tag(std::string_view text) {
  auto part = chart::parse_part_tag(text);
  if (!part) {
    (void)part.error().text();
    return;
  }
  // A record read from text holds finite numbers only, so it always has a text.
  auto written = chart::write_part_tag(*part);
  if (!written) std::abort();
  auto again = chart::parse_part_tag(*written);
  if (!again || *again != *part) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_tag(text);
  check_part_tag(text);
  return 0;
}
