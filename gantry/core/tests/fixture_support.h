// The hand-written reply fixtures of tests/fixtures, read whole; the test program names the
// folder in GANTRY_CORE_FIXTURES.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace gantry_core::testing {

// A fixture's bytes, empty where it cannot be read.
inline std::string fixture(std::string_view name) {
  std::ifstream in(std::string(GANTRY_CORE_FIXTURES) + "/" + std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace gantry_core::testing
