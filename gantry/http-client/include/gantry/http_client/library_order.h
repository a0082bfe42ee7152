// What a shared library needs, read from its file, and where the process's libraries lie: so that
// a library's needs can be opened before it, one at a time, instead of in the library's one open.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gantry_http_client {

// What a shared library's dynamic section says it needs: the names it lists (DT_NEEDED), in its
// order, and whether it names folders of its own to look for them in (DT_RPATH, DT_RUNPATH), where
// they may resolve to other files than the process's search finds. Nothing when the file cannot
// be read or is not an ELF object of this process's class and byte order.
struct LibraryNeeds {
  std::vector<std::string> names;
  bool own_search_path = false;
};
LibraryNeeds read_needs(const std::filesystem::path& file);

// The first of `folders` that holds a file named `name`; a name with a slash is a path already.
std::optional<std::filesystem::path> find_library(const std::string& name,
                                                  std::span<const std::filesystem::path> folders);

// The folders of the shared objects the process has loaded, each once, in the loader's order.
std::vector<std::filesystem::path> loaded_library_folders();

}  // namespace gantry_http_client
