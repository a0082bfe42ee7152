// The arithmetic of the text tools: a margin moved by a step, an indent level moved by one, and
// whether the bullet toggles turn bullets on.
#pragma once

#include <cstdint>

namespace corvella::core {

// The margin plus the step when that is greater than 0, else 0 (a NaN sum gives 0 too).
float stepped_margin(float margin, float step);

// The level moved by the change, held to 1 ... 9.
std::int32_t shifted_indent_level(std::int32_t level, std::int32_t change);

// The bullet kinds by the object model's bullet `Type`.
enum class BulletKind : std::int32_t { bullets = 1, numbering = 2 };

// Decided from the first range: bullets shown (`Visible` -1) of the wanted kind are turned off,
// any other state (hidden, mixed, the other kind) turns the wanted kind on. `type` is read only
// when `visible` is -1.
bool bullets_turn_on(std::int32_t visible, std::int32_t type, BulletKind wanted);

}  // namespace corvella::core
