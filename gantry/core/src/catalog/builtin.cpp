// The process-wide built-in catalog, read once from the catalog text the program carries.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "gantry/core/catalog/catalog.h"

namespace gantry_core::catalog {

namespace detail {
extern const unsigned char builtin_catalog_bytes[];
extern const std::size_t builtin_catalog_size;

std::atomic<std::size_t> builtin_catalog_builds{0};
}  // namespace detail

std::string_view builtin_catalog_text() {
  return std::string_view(reinterpret_cast<const char*>(detail::builtin_catalog_bytes),
                          detail::builtin_catalog_size);
}

CatalogRef builtin_catalog() {
  static std::once_flag once;
  static CatalogRef catalog;
  std::call_once(once, [] {
    auto loaded = load_builtin_catalog(builtin_catalog_text());
    if (auto fault = builtin_load_fault(loaded)) {
      // A bad built-in text is a fault of the program: nothing may run on a partial catalog.
      std::fprintf(stderr, "%s\n", fault->c_str());
      std::fflush(stderr);
      std::abort();
    }
    catalog = std::make_shared<Catalog>(std::move(loaded->catalog));
    detail::builtin_catalog_builds.fetch_add(1, std::memory_order_relaxed);
  });
  return catalog;
}

}  // namespace gantry_core::catalog
