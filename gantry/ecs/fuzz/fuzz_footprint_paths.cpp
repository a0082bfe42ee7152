// Fuzz entry for the paths of tool-call footprints, which come from what a model asked for: the
// bytes, split at NUL bytes, are the paths of one footprint. Any bytes give an answer, never a
// crash: normalising keeps the list's length, gives absolute paths and is a fixed point; a path
// is the same as itself; overlap and conflict do not depend on the order of the two calls.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/ecs/tools/calls.h"

namespace {

using gantry_ecs::tools::Reach;
using gantry_ecs::tools::Touches;

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> split(std::string_view bytes) {
  std::vector<std::string> out;
  while (out.size() < 8) {
    const auto end = bytes.find('\0');
    if (end == std::string_view::npos) break;
    out.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  out.emplace_back(bytes);
  return out;
}

const std::vector<std::string>* paths_of(const Touches& touches) {
  const Reach* reach = nullptr;
  if (const auto* reads = std::get_if<Touches::Reads>(&touches.value)) reach = &reads->reach;
  if (const auto* writes = std::get_if<Touches::Writes>(&touches.value)) reach = &writes->reach;
  if (!reach) return nullptr;
  const auto* paths = std::get_if<Reach::Paths>(&reach->value);
  return paths ? &paths->paths : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tools = gantry_ecs::tools;
  const std::vector<std::string> paths =
      split(std::string_view(reinterpret_cast<const char*>(data), size));

  const Touches given = Touches::writes(Reach::of_paths(paths));
  const Touches normal = tools::normalized(given);
  if (const auto* kept = paths_of(normal)) {
    require(kept->size() == paths.size());
    for (const std::string& path : *kept) {
      require(tools::is_absolute_path(path));
      require(tools::normalize_path(path) == path);
    }
    require(tools::normalized(normal) == normal);
    require(tools::same_footprint(normal, normal));
  }

  for (const std::string& a : paths) {
    require(tools::same_path(a, a));
    for (const std::string& b : paths) {
      require(tools::paths_overlap(a, b) == tools::paths_overlap(b, a));
      require(tools::same_path(a, b) == tools::same_path(b, a));
    }
  }
  const Touches reads = Touches::reads(Reach::of_paths({paths.front()}));
  require(tools::conflicts(&normal, &reads) == tools::conflicts(&reads, &normal));
  require(tools::conflicts(&given, &reads) == tools::conflicts(&reads, &given));
  return 0;
}
