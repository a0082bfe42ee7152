// Fuzz entry for the reply assembly steps, which read a provider's streamed text: tool input
// of any bytes gives object arguments (repaired or empty), and citation spans of any offsets
// over any text are either dropped or kept inside the text on character boundaries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gantry/core/driver/assembly.h"
#include "gantry/core/events.h"

namespace driver = gantry_core::driver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gantry_core::events::Capture quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  driver::ToolInput input;
  for (std::size_t at = 0; at < text.size(); at += 7) {
    driver::append_tool_input(input, text.substr(at, 7), "fuzz");
  }
  auto function = driver::tool_function("fuzz", input);
  if (!function.arguments.is_object()) std::abort();

  if (size >= 6) {
    driver::StreamedCitation citation;
    citation.span = driver::StreamedCitation::Span{data[0], data[1],
                                                   static_cast<driver::StreamedCitation::Unit>(data[2] % 3)};
    if (data[3] & 1) citation.quoted = std::string(text.substr(4, data[4] % 8));
    const std::string_view body = text.substr(6);
    if (auto kept = driver::check_citation_span(body, {citation}, "fuzz", 0)) {
      const auto& span = *kept->list.at(0).span;
      if (span.start > span.end || span.end > body.size()) std::abort();
    }
  }
  return 0;
}
