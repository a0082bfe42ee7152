// What an open package holds, shared by the reader's own sources.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "template/package.h"

namespace corvella::templates {

struct TemplatePackage::State {
  zip_t* archive = nullptr;
  std::unique_ptr<std::string> bytes;  // the archive of an in-memory package
  std::vector<std::string> names;
  std::vector<std::uint32_t> crcs;
  std::unordered_map<std::string, std::size_t> positions;
  std::uint64_t inflated = 0;
  std::size_t elements_left = max_package_elements;
  ~State();
};

// The entry's whole text, checked as UTF-8, within the package's inflation bound.
TemplateRead<std::string> read_entry_text(TemplatePackage& package, std::string_view part);

}  // namespace corvella::templates
