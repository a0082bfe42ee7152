// Writes the fixture library image (every hooked function of the table) to the given path.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "pe_builder/pe_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_hook_fixture FILE\n");
    return 2;
  }
  std::filesystem::path path = argv[1];
  std::error_code made;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), made);
  auto image = corvella::hooks::testing::hook_fixture_image();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  return out.good() ? 0 : 1;
}
