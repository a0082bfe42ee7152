// --office-image NAME=FILE: the program's libraries registered in the module registry.
#include "office_images.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "desktop/modules.h"

namespace hostsim_app {

void add_office_image_option(CLI::App& cli, std::vector<std::string>& requests) {
  cli.add_option("--office-image", requests,
                 "NAME=FILE: load the PE32+ library FILE as the program's library NAME (for "
                 "example oart.dll=fixture.img; NAME,NAME=FILE for several) before the add-in "
                 "connects (repeatable)");
}

int register_office_images(const std::vector<std::string>& requests) {
  for (const auto& request : requests) {
    auto equals = request.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == request.size()) {
      std::fprintf(stderr, "hostsim: --office-image: not NAME=FILE: %s\n", request.c_str());
      return 2;
    }
    std::filesystem::path file = request.substr(equals + 1);
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "hostsim: --office-image: cannot read %s\n", file.string().c_str());
      return 2;
    }
    // NAME may list several names: the one file is laid out once for each.
    std::string names = request.substr(0, equals);
    for (std::size_t from = 0; from <= names.size();) {
      std::size_t comma = std::min(names.find(',', from), names.size());
      std::string name = names.substr(from, comma - from);
      from = comma + 1;
      if (name.empty()) continue;
      std::u16string wide(name.begin(), name.end());
      auto module = desktop::load_module_image(wide, bytes);
      if (!module) {
        std::fprintf(stderr, "hostsim: --office-image: %s as %s: %s\n", file.string().c_str(),
                     name.c_str(), module.error().c_str());
        return 2;
      }
      MODULEINFO info{};
      GetModuleInformation(GetCurrentProcess(), *module, &info, sizeof(info));
      std::printf(
          "%s", fmt::format("hostsim: {} loaded from {} at {:#x} ({} bytes)\n", name, file.string(),
                            reinterpret_cast<std::uintptr_t>(*module), info.SizeOfImage)
                    .c_str());
    }
  }
  return 0;
}

}  // namespace hostsim_app
