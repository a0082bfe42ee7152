// The font families the slide code runner is given, as the add-in would find them now:
//
//   font_list                    the folders of the current environment (WINDIR, LOCALAPPDATA)
//   font_list --profile DIR      those of a hostsim profile: DIR/Windows and DIR/AppData/Local
//
// One line a family (lowercase), then each file and face that carries it, indented.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "agent/tools/font_files.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc == 3 && std::string_view(argv[1]) == "--profile") {
    const fs::path profile = argv[2];
    ::setenv("WINDIR", (profile / "Windows").c_str(), 1);
    ::setenv("LOCALAPPDATA", (profile / "AppData" / "Local").c_str(), 1);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: font_list [--profile DIR]\n");
    return 2;
  }
  const json::Value list = corvella::agent::find_font_files();
  for (const auto& [family, entries] : list.items()) {
    std::printf("%s\n", family.c_str());
    for (const json::Value& entry : entries)
      std::printf("  %s %d\n", entry[0].get<std::string>().c_str(), entry[1].get<int>());
  }
  std::fprintf(stderr, "%zu families\n", list.size());
  return 0;
}
