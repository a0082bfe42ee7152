// Fuzz entry for Graph's pages, which come from the network: any bytes that read as JSON must
// apply to the OneDrive index as a delta page, its link stored with it and no transaction left
// open, and read as both search answers without failing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/account/microsoft/onedrive/delta_sync.h"
#include "agent/account/microsoft/onedrive/drive_cache.h"
#include "agent/account/microsoft/onedrive/graph_search.h"
#include "json/json.h"

namespace microsoft = corvella::agent::microsoft;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto page = json::parse(text);
  if (!page) return 0;

  const auto now = microsoft::local_now_in({}, "UTC");
  (void)microsoft::drive_search_items(*page, now);
  (void)microsoft::search_api_items(*page, now);

  auto db = sqlite::Connection::open_in_memory();
  if (!db || !microsoft::create_drive_cache_tables(*db)) std::abort();
  const auto links = microsoft::delta_page_links(*page);
  if (!microsoft::apply_delta_page(*db, *page, links.stored)) std::abort();
  if (db->in_transaction()) std::abort();
  if (microsoft::drive_cache_meta(*db, "link") != links.stored) std::abort();
  // A second page on top of the first applies as well (its deletions meet rows now).
  if (!microsoft::apply_delta_page(*db, *page, "")) std::abort();
  if (microsoft::drive_cache_meta(*db, "link") != "") std::abort();
  return 0;
}
