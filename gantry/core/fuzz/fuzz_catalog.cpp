// Fuzz entry for catalog loading: any text loads (with skipped parts) or fails with a format
// error, never a crash; every loaded catalog is sorted and unique, and every row that loaded
// writes a compact text that reads back to the same row.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/core/catalog/catalog.h"
#include "gantry/core/catalog/lookup.h"

namespace {

namespace catalog = gantry_core::catalog;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto loaded = catalog::load_builtin_catalog(text);
  if (!loaded) {
    require(!loaded.error().message.empty());
    (void)catalog::builtin_load_fault(loaded);
    return 0;
  }
  for (const auto& skipped : loaded->skipped)
    (void)catalog::debug_text(skipped);
  const auto& entries = loaded->catalog.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (i > 0) {
      const auto& before = entries[i - 1];
      require(
          before.provider_id() < entry.provider_id() ||
          (before.provider_id() == entry.provider_id() && before.model_id() < entry.model_id()));
    }
    auto found = catalog::search_catalog_entries(entries, entry.provider_id(), entry.model_id());
    require(found.found && found.index == i);
    const std::string written = catalog::write_row(*entry.row);
    auto again = catalog::read_row_text(written);
    require(again && catalog::write_row(*again) == written);
    (void)catalog::row_from_spec(*entry.spec);
    (void)catalog::unknown_model_error(loaded->catalog, entry.model_id());
  }
  return 0;
}
