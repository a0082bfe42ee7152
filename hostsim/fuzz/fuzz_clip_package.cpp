// Fuzz entry for the chart packages the program pastes: any bytes give a chart, a picture or a
// refusal, never a crash. Input starting with "PK" is a whole package; anything else is a chart
// part, read as a pasted chart's part is.
#include <cstdint>
#include <string_view>

#include "../src/paste.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.starts_with("PK")) {
    auto clip = hostsim::detail::read_clip_package(bytes);
    if (clip && clip->chart) {
      hostsim::NativeChart chart;
      hostsim::detail::read_chart_part(clip->chart->data, chart);
    }
    return 0;
  }
  hostsim::NativeChart chart;
  hostsim::detail::read_chart_part(bytes, chart);
  return 0;
}
