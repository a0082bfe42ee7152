// Counts that stop at the largest value instead of wrapping, for the usage figures.
#pragma once

#include <cstdint>
#include <limits>

namespace gantry_basics::telemetry::usage::detail {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return b > most - a ? most : a + b;
}

}  // namespace gantry_basics::telemetry::usage::detail
