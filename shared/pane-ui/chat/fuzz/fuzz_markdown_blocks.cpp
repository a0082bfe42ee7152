// Fuzz entry for the Markdown of answers: any bytes give blocks without a crash, with kinds
// 0 to 5, list depths within the limit and gaps of 0, 3 or 8; and a GrowingMarkdown fed the text
// cut short twice (where the first two bytes say) and then whole gives the same blocks each time,
// as does one that keeps the two short texts' blocks (`keep`) and then takes the whole's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pane_ui/markdown.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<pane_ui::MessagePart> parts = pane_ui::markdown_blocks(text);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const pane_ui::MessagePart& part = parts[i];
    if (part.kind < 0 || part.kind > 5) std::abort();
    if (part.depth < 0 || part.depth > pane_ui::markdown_depth_limit) std::abort();
    const float gap = part.space_above;
    if (i == 0 ? gap != 0.0f : gap != 3.0f && gap != 8.0f) std::abort();
  }
  if (size > 2) {
    pane_ui::GrowingMarkdown growing;
    const std::size_t first = 1 + data[0] % (size - 1);
    const std::size_t second = first + data[1] % (size - first);
    for (std::size_t end : {first, second}) {
      const std::string_view shown = text.substr(0, end);
      if (growing.blocks(shown) != pane_ui::markdown_blocks(shown)) std::abort();
    }
    if (growing.blocks(text) != parts) std::abort();
    // Read in steps that keep only the blocks before their cuts, then taken whole.
    pane_ui::GrowingMarkdown kept;
    kept.keep(text.substr(0, first));
    kept.keep(text.substr(0, second));
    if (kept.take_blocks(text) != parts) std::abort();
  }
  return 0;
}
