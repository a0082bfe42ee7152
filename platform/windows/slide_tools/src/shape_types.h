// The AutoShapeType values (MsoAutoShapeType) the slide tools tell apart.
#pragma once

#include <cstdint>

namespace corvella::windows::detail {

inline constexpr std::int32_t rounded_rectangle = 5;
inline constexpr std::int32_t pentagon = 51;
inline constexpr std::int32_t chevron = 52;

}  // namespace corvella::windows::detail
