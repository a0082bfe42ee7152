// Reading JSON texts in the ACP tests: strictly, as the protocol layer reads them.
#pragma once

#include <stdexcept>
#include <string_view>

#include "json/json.h"

namespace acp_test_support {

// The value of a JSON text; throws with the reader's error text when it is not one.
inline json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error(value.error().text());
  return *value;
}

}  // namespace acp_test_support
