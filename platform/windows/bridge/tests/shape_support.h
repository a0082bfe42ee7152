// Helpers shared by the shape and object-model tests.
#pragma once

#include <cstdint>

#include "bridge/dispatch.h"

namespace corvella::windows::test_support {

// A shape's Id as the object model gives it, or -1 when it cannot be read.
inline std::int32_t id_of(IDispatch* shape) {
  return dispatch_get_i32(shape, "Id").value_or(-1);
}

}  // namespace corvella::windows::test_support
