// Reading back what a command-line step wrote to a temporary stream.
#pragma once

#include <cstdio>
#include <string>

namespace gantry_harness::testing {

// Everything `file` holds, read from its start.
inline std::string read_all(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
    text.append(buffer, n);
  return text;
}

}  // namespace gantry_harness::testing
