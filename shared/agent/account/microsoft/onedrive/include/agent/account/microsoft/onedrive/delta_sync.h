// The delta sync that fills the OneDrive index from Graph's delta feed of the drive's root.
//
//   sync_drive_cache(start, generation)   // on the thread "corvella-onedrive-list"
//
// A sync walks the feed page by page. Each page is applied in one transaction under the index's
// lock, together with the address where the next sync continues (`link`: the page's next link,
// else its delta link), so every later sync fetches only what changed and an interrupted walk
// resumes at its next page. Graph is never awaited with the lock held; the generation noted when
// the sync was decided on is compared at every lock, so a sync overtaken by a sign-out or a
// change of owner discards what it fetched. A 410 (expired link) empties the index but for its
// owner and walks again, from the address Graph gave or from the beginning. When the sync ends,
// for whatever reason, it clears `syncing`; only a successful end stamps `synced_at`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "agent/account/microsoft/graph.h"
#include "json/json.h"
#include "sqlite/sqlite.h"

namespace corvella::agent::microsoft {

// The ten item properties a walk asks for.
inline constexpr std::string_view delta_path =
    "/me/drive/root/delta?$select=id,name,size,lastModifiedDateTime,parentReference,webUrl,file,"
    "folder,root,deleted";

// The first request of a fresh walk: the Graph base followed by `delta_path`; why not, when the
// Graph address setting may not be used.
std::expected<std::string, std::string> first_delta_address();

// Where a page says the walk goes on: its next link, else (only without one) its delta link,
// else the empty text; `more` tells whether there is a next page.
struct PageLinks {
  std::string stored;
  bool more = false;
  bool operator==(const PageLinks&) const = default;
};
PageLinks delta_page_links(const json::Value& page);

// Applies the items of one page and stores `link`, in one transaction: all or nothing.
sqlite::Result<void> apply_delta_page(sqlite::Connection& connection, const json::Value& page,
                                      std::string_view link);

// Where the sync takes its tokens and pages: `microsoft_access_token` and `graph_get` unless a
// test says otherwise.
struct DeltaFeed {
  std::function<asio::awaitable<std::expected<std::string, std::string>>()> access_token;
  std::function<asio::awaitable<GraphAnswer>(std::string token, std::string address)> get;
};
DeltaFeed graph_delta_feed();

// Walks the feed from `start`; `generation` is the state's generation when the sync was decided
// on. Ends silently; tells only through the index and `synced_at`.
asio::awaitable<void> sync_drive_cache(std::string start, std::uint64_t generation,
                                       DeltaFeed feed = graph_delta_feed());

// Starts `sync_drive_cache` on a thread "corvella-onedrive-list" with a runtime of its own, and
// does not wait for it. False when the thread could not be started: the sync never ran, so the
// caller, who set `syncing`, clears it.
using SyncStarter = std::function<bool(std::string start, std::uint64_t generation)>;
bool start_drive_cache_sync(std::string start, std::uint64_t generation);

// Replaces how the file search starts a sync (tests); empty restores the thread start.
void set_sync_starter(SyncStarter starter);
// The starter the file search uses.
bool start_sync(std::string start, std::uint64_t generation);

}  // namespace corvella::agent::microsoft
