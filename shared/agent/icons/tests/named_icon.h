// The program's own icon of a name, for the tests that look at one icon of the real index.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "agent/icons/index.h"

namespace corvella::agent::icon_tests {

inline const Icon& named_icon(std::string_view name) {
  for (const auto& icon : icon_index().icons)
    if (icon.name == name) return icon;
  throw std::runtime_error("no icon " + std::string(name));
}

}  // namespace corvella::agent::icon_tests
