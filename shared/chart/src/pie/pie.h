#pragma once
#include <cstdint>

namespace chart {

// A doughnut's hole in percent of the radius: the stored size held to 10..90, 55 when unset.
std::uint8_t doughnut_hole(std::uint8_t hole);

}  // namespace chart
