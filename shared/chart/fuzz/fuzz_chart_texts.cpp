// Fuzz entry for the texts the chart engine takes from the presentation: category texts read as
// dates, number format codes read back to write a label, and label texts measured. Any bytes
// give an answer, never a crash; a date read is always a valid serial day of years 1900 to 9999.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chart/measure.h"
#include "chart/numbers.h"
#include "chart/reshape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto day = chart::parse_category_date(text)) {
    if (*day < 2 || *day > 2958465) std::abort();
  }

  chart::Style style;
  style.decimals = size > 0 ? data[0] : 0;
  style.separator = size % 2 == 0;
  style.magnitude = static_cast<chart::Magnitude>(size % 5);
  for (double value : {-1234.5, 0.0, -0.004, 1e300, 7.25})
    (void)chart::label_text_for_value(style, size % 3, text, value);

  const chart::TextSize measured = chart::estimate_text(text, chart::TextLook{std::nullopt, 11});
  if (!(measured.width >= 0) || !(measured.height > 0)) std::abort();
  return 0;
}
