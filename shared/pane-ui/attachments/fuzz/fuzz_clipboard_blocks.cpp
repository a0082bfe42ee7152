// Fuzz entry for the clipboard blocks another program leaves for the composer's paste: any bytes
// read as a version-5 bitmap must give no picture or one whose pixels all came from the block,
// and as a dropped-files block no paths or only non-empty ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pane_ui/attachments.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (std::optional<QImage> picture = pane_ui::read_dib_picture(data, size)) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(picture->width()) *
                                static_cast<std::uint64_t>(picture->height()) * 4;
    if (picture->width() <= 0 || picture->height() <= 0 || bytes + 40 > size) std::abort();
  }
  for (const std::filesystem::path& path : pane_ui::read_drop_files(data, size)) {
    if (path.empty()) std::abort();
  }
  return 0;
}
