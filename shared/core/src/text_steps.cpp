/*
 * Computes the next margin, indent level and bullet state for a text step.
 */
#include "core/text_steps.h"

#include <algorithm>

namespace corvella::core {

float stepped_margin(float margin, float step) {
  const float sum = margin + step;
  // A NaN sum fails the test and gives 0 too.
  return sum > 0 ? sum : 0.0f;
}

std::int32_t shifted_indent_level(std::int32_t level, std::int32_t change) {
  // Added in 64 bits, so extreme changes can't overflow before the clamp.
  const std::int64_t moved = static_cast<std::int64_t>(level) + change;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 1, 9));
}

bool bullets_turn_on(std::int32_t visible, std::int32_t type, BulletKind wanted) {
  if (visible != -1) return true;
  return type != static_cast<std::int32_t>(wanted);
}

}  // namespace corvella::core
