// Fuzz entry for the outline reader: the package sources are read as plain text, never parsed,
// so any text must give an outline (or none) and summaries that stay valid UTF-8, a Markdown page
// that holds every signature, and with an export list only the exported names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/outlines.h"
#include "json/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvella::agent;
  std::string text;
  json::utf8::append_lossy(text, std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<PackageFile> files{{"module.py", text}, {"package/__init__.py", text}};

  for (const ModuleOutline& outline : module_outlines(files, std::nullopt)) {
    if (outline.entries.empty() || !json::utf8::is_valid(outline.title)) std::abort();
    std::string page;
    render_entries(page, outline.entries);
    for (const OutlineEntry& entry : outline.entries) {
      if (!json::utf8::is_valid(entry.signature)) std::abort();
      if (entry.docstring && !json::utf8::is_valid(*entry.docstring)) std::abort();
      if (page.find("### `" + entry.signature + "`\n") == std::string::npos) std::abort();
    }
  }
  const std::vector<std::string> exported{"Box"};
  if (auto outline = python_module_outline(files[0], exported)) {
    for (const OutlineEntry& entry : outline->entries) {
      if (!entry.signature.starts_with("Box")) std::abort();
    }
  }
  for (const auto& [name, summary] : module_summaries(files)) {
    if (name.starts_with("__") || !json::utf8::is_valid(summary)) std::abort();
  }
  return 0;
}
