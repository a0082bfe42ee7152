// Fuzz entry for the package reader: any bytes open as a package or are refused, never a crash;
// every entry of a package that opens reads to a tree or an error, its relationships too, and
// the whole stays within the reading bounds. Bytes that are no archive are also read as one
// part's XML.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "template/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella::templates;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)read_package_xml(bytes);
  auto package = open_template_package_bytes(bytes);
  if (!package) {
    if (package.error().text().empty()) std::abort();
    return 0;
  }
  if ((*package)->entry_names().size() > max_package_entries) std::abort();
  const std::vector<std::string> names = (*package)->entry_names();
  for (const std::string& name : names) {
    auto root = read_zip_entry(**package, name);
    if (!root && root.error().text().empty()) std::abort();
    auto relationships = read_template_relationships(**package, name);
    if (relationships) {
      for (const PackageRelationship& r : *relationships) {
        if (r.target.starts_with('/') || r.target.ends_with('/')) std::abort();
      }
    }
  }
  (void)relationship_target(**package, "", "officeDocument");
  return 0;
}
