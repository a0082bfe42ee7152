// A run that only describes the build for a launcher (`GANTRY_DESCRIBE` set and not empty): while
// `Describing` exists no front is chosen and the start-up work of a real run is skipped.
#pragma once

#include <string_view>

namespace gantry_harness::describe {

struct Describing {
  static constexpr std::string_view type_path = "gantry_harness::describe::Describing";
};

}  // namespace gantry_harness::describe
