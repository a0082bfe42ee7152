// The reference pages a chat's workspace gets for a Python package, printed:
//
//   outline PACKAGE_DIR
//
// Every ".py" file under the folder is read (in path order) as the add-in reads its built-in
// packages: first the top-level modules with their summaries, then one page per module with an
// outline, its title and its entries in Markdown.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "agent/tools/outlines.h"

namespace {

namespace fs = std::filesystem;
using corvella::agent::PackageFile;

std::vector<PackageFile> read_package(const fs::path& root, std::error_code& error) {
  std::vector<PackageFile> files;
  for (fs::recursive_directory_iterator entries(root, error), end; !error && entries != end;
       entries.increment(error)) {
    if (!entries->is_regular_file() || entries->path().extension() != ".py") continue;
    std::ifstream in(entries->path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files.push_back({fs::relative(entries->path(), root).generic_string(), text.str()});
  }
  std::ranges::sort(files, {}, &PackageFile::path);
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: outline PACKAGE_DIR\n");
    return 2;
  }
  std::error_code error;
  const std::vector<PackageFile> files = read_package(argv[1], error);
  if (error) {
    std::fprintf(stderr, "outline: reading %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  std::string pages = "# Modules\n\n";
  for (const auto& [name, summary] : corvella::agent::module_summaries(files))
    pages += "- `" + name + "`: " + summary + "\n";
  for (const PackageFile& file : files) {
    auto outline = corvella::agent::python_module_outline(file, std::nullopt);
    if (!outline) continue;
    pages += "\n# " + file.path + ": " + outline->title + "\n";
    corvella::agent::render_entries(pages, outline->entries);
  }
  std::fwrite(pages.data(), 1, pages.size(), stdout);
  return 0;
}
