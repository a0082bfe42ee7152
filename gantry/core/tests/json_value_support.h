// Reading JSON texts in the core tests.
#pragma once

#include <string_view>

#include "json/json.h"

namespace gantry_core::test_support {

// The value of a JSON text (throws when it is not one).
inline json::Value parse(std::string_view text) {
  return json::Value::parse(text);
}

}  // namespace gantry_core::test_support
