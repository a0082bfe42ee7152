/*
 * Splits qualified type names into views of the caller's text, which must outlive them, and
 * demangles compiler type names. The splitting functions all build on name_start.
 */
#include "ecs/type_path.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace ecs {
namespace {

// Position just after the last "::" that is not inside template brackets, or 0.
std::size_t name_start(std::string_view path) {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    // Separators inside brackets are skipped: "a::B<c::D>" gives 3, so the short name is "B<c::D>"
    // and the module "a".
    if (depth == 0 && c == ':' && i + 1 < path.size() && path[i + 1] == ':') {
      start = i + 2;
      ++i;
    }
  }
  return start;
}

}  // namespace

namespace detail {
std::string demangle(const char* mangled) {
  int status = 0;
  // The demangler allocates with malloc, hence free as the deleter.
  std::unique_ptr<char, void (*)(void*)> text(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(mangled);
}
}  // namespace detail

std::string_view short_type_name(std::string_view path) {
  return path.substr(name_start(path));
}

std::string_view module_path(std::string_view path) {
  const std::size_t start = name_start(path);
  return start == 0 ? std::string_view{} : path.substr(0, start - 2);
}

std::string_view root_name(std::string_view path) {
  const std::string_view module = module_path(path);
  // Without a further "::" find gives npos, and the whole module is the root.
  return module.substr(0, module.find("::"));
}

}  // namespace ecs
