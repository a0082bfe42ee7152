// The process chain: chevrons and pentagons lined up left to right in one row with one height,
// one point angle and one point depth, each chevron tucked into the point of the shape before
// it. The last shape selected sets the row's height and top, and (without equal widths) keeps
// its left edge. All arithmetic is 32-bit floating point in the order stated below.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/geometry.h"
#include "core/tool_command.h"

namespace corvella::core {

// One shape of the chain in selection order: its box and whether it is a chevron (a notch on
// the left that takes the point before it) rather than a pentagon.
struct ChainLink {
  ShapeBox box{};
  bool chevron = false;
};

// The new box of each shape, in selection order, and the first adjustment that gives it the
// chain's point depth.
struct ChainPlacement {
  ShapeBox box{};
  float adjustment = 0;
  bool operator==(const ChainPlacement&) const = default;
};

// The point angle used: the option's angle clamped to 10 ... 170 degrees; an angle that is not
// a finite number counts as the 90-degree default.
float chain_angle(float angle);

// The chain of the links (at least one; the last is the shape selected last).
std::vector<ChainPlacement> chain_layout(std::span<const ChainLink> links,
                                         const ChainOptions& options);

inline constexpr std::string_view chain_notice_text =
    "Select two or more chevrons or pentagons. The last one selected sets the angle and height.";

}  // namespace corvella::core
