// Fuzz entry for the font file reader: font files are outside input. Any bytes, read as a font
// file, must give at most 64 faces and, for each, family names that are trimmed, non-empty,
// valid UTF-8 and distinct; nothing is read outside the file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/tools/font_files.h"
#include "json/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella::agent;
  const int fd = ::memfd_create("fuzz-font", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  const OpenFontFile file(fd);
  if (file.size() != size) std::abort();
  auto faces = font_face_offsets(file);
  if (!faces) return 0;
  if (faces->size() > max_collection_faces) std::abort();
  auto names = font_family_name(file, *faces);
  if (!names) return 0;
  if (names->size() != faces->size()) std::abort();
  for (const auto& face : *names) {
    for (const auto& name : face) {
      if (name.empty() || !json::utf8::is_valid(name)) std::abort();
      std::size_t at = 0;
      if (json::utf8::is_white_space(json::utf8::next_code_point(name, at))) std::abort();
      if (std::ranges::count(face, name) != 1) std::abort();
    }
  }
  return 0;
}
