/*
 * Turns the pages of Graph's delta feed into rows of the OneDrive index. A started sync runs
 * `sync_drive_cache`, which awaits `walk` and reports its result to `finish_sync`. For each page
 * `walk` gets a token and the answer with no lock held, then `apply_page` takes the index's lock,
 * compares the generation and passes the page down through `apply_delta_page` and `apply_items` to
 * `apply_item`. The address stored with a page is also the one `walk` requests next, so the index
 * and the walk move on together.
 */
#include "agent/account/microsoft/onedrive/delta_sync.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "agent/account/microsoft/endpoints.h"
#include "agent/account/microsoft/microsoft_state.h"
#include "agent/account/microsoft/onedrive/drive_cache.h"
#include "agent/account/microsoft/onedrive/drive_items.h"
#include "agent/account/microsoft/tokens.h"
#include "agent/jobs/job.h"
#include "async/runtime.h"

namespace corvella::agent::microsoft {

namespace {

// A feed that answers 410 again and again, each time with a new address, would keep a sync
// walking forever and `syncing` set with it; a few expirations in a row without a page between
// them end the sync instead.
constexpr int most_expirations_in_a_row = 5;

// Collects the id bound to ?1 and the ids of all folders below it, by following `parent`
// downwards. `UNION` drops ids already found, so the recursion ends even if the stored parents
// form a loop. With folder A holding B and B holding C, binding A gives A, B and C.
constexpr std::string_view gone_sql =
    "WITH RECURSIVE gone(id) AS (SELECT ?1 UNION SELECT f.id FROM folders f JOIN gone ON f.parent "
    "= gone.id)";

// A missing key, a value that is not a string and an `object` that is no JSON object all read as
// empty text. The result is a reference into `object` or to the static string, so it is valid only
// as long as the page is.
const std::string& text_member(const json::Value& object, std::string_view key) {
  static const std::string empty;
  if (!object.is_object()) return empty;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return empty;
  return it->get_ref<const std::string&>();
}

// The static null stands in for a missing member, so lookups can be chained: an item without
// `parentReference` gives null here, and `text_member` then reads its `id` as empty.
const json::Value& object_member(const json::Value& object, std::string_view key) {
  static const json::Value null;
  if (!object.is_object()) return null;
  const auto it = object.find(key);
  return it == object.end() ? null : *it;
}

// A facet counts by its presence, whatever it holds: `"deleted": {}` is set, while `"deleted":
// null` is the same as no member.
bool has_facet(const json::Value& item, std::string_view facet) {
  return !object_member(item, facet).is_null();
}

// The size when it is an integer within the signed 64-bit range, else 0.
std::int64_t indexed_size(const json::Value& item) {
  // The unsigned case needs the range check because the column is bound as a signed 64-bit value:
  // 9223372036854775807 is kept, 9223372036854775808 becomes 0. A size written as a fraction, or
  // as text, also becomes 0.
  const auto& size = object_member(item, "size");
  if (size.is_number_unsigned()) {
    const auto value = size.get<std::uint64_t>();
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(value);
  }
  if (size.is_number_integer()) return size.get<std::int64_t>();
  return 0;
}

// The five statements of a page, prepared once for all its items.
struct PageStatements {
  sqlite::Statement delete_files;
  sqlite::Statement delete_folders;
  sqlite::Statement store_root;
  sqlite::Statement store_folder;
  sqlite::Statement store_file;
};

// The statements name tables that must already exist, so preparing fails on a connection without
// them. The first failure is returned and the statements prepared so far are released with their
// locals.
sqlite::Result<PageStatements> prepare_page(sqlite::Connection& connection) {
  const std::string gone(gone_sql);
  auto delete_files =
      connection.prepare(gone + " DELETE FROM files WHERE id = ?1 OR parent IN gone");
  if (!delete_files) return std::unexpected(std::move(delete_files.error()));
  auto delete_folders = connection.prepare(gone + " DELETE FROM folders WHERE id IN gone");
  if (!delete_folders) return std::unexpected(std::move(delete_folders.error()));
  auto store_root = connection.prepare("INSERT OR REPLACE INTO meta VALUES ('root', ?1)");
  if (!store_root) return std::unexpected(std::move(store_root.error()));
  // A changed item is updated where it stands (its row and the entries of its id kept) rather
  // than deleted and inserted anew: a page of changes rewrites far fewer pages of the index.
  auto store_folder = connection.prepare(
      "INSERT INTO folders VALUES (?1, ?2, ?3) ON CONFLICT (id) DO UPDATE SET name = "
      "excluded.name, parent = excluded.parent");
  if (!store_folder) return std::unexpected(std::move(store_folder.error()));
  auto store_file = connection.prepare(
      "INSERT INTO files VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT (id) DO UPDATE "
      "SET name = excluded.name, lower = excluded.lower, parent = excluded.parent, drive = "
      "excluded.drive, bytes = excluded.bytes, modified = excluded.modified, web_url = "
      "excluded.web_url, document = excluded.document");
  if (!store_file) return std::unexpected(std::move(store_file.error()));
  return PageStatements{std::move(*delete_files), std::move(*delete_folders),
                        std::move(*store_root), std::move(*store_folder), std::move(*store_file)};
}

// The reset comes after a failed run too, and the run's own result is what is returned. SQLite
// refuses new bindings on a statement that has been stepped and not reset, so without it the next
// item of the same kind could not be bound.
sqlite::Result<void> run_again(sqlite::Statement& statement) {
  auto ran = statement.run();
  statement.reset();
  return ran;
}

// The order of the tests decides what an item is. A deletion comes first, whatever other facets
// the item has; the root comes before folders, so a root that also has a `folder` facet sets only
// `meta`'s `root` and gets no row in `folders`. An item with none of the four facets changes
// nothing and counts as applied.
sqlite::Result<void> apply_item(PageStatements& statements, const json::Value& item) {
  const std::string& id = text_member(item, "id");
  if (has_facet(item, "deleted")) {
    // Files go first: both statements find the subtree through the rows of `folders`, and once
    // those are deleted the files in nested folders could no longer be reached. The id may name a
    // file or a folder, since the first statement matches `id` as well as `parent`.
    for (auto* statement : {&statements.delete_files, &statements.delete_folders}) {
      if (auto bound = statement->bind_text(1, id); !bound) return bound;
      if (auto ran = run_again(*statement); !ran) return ran;
    }
    return {};
  }
  if (has_facet(item, "root")) {
    if (auto bound = statements.store_root.bind_text(1, id); !bound) return bound;
    return run_again(statements.store_root);
  }
  const std::string& name = text_member(item, "name");
  const auto& parent = object_member(item, "parentReference");
  if (has_facet(item, "folder")) {
    auto& store = statements.store_folder;
    if (auto bound = store.bind_text(1, id); !bound) return bound;
    if (auto bound = store.bind_text(2, name); !bound) return bound;
    if (auto bound = store.bind_text(3, text_member(parent, "id")); !bound) return bound;
    return run_again(store);
  }
  if (has_facet(item, "file")) {
    const std::string lower = lowercase(name);
    auto& store = statements.store_file;
    // The order here is that of the first five columns, as `texts[k]` is bound to parameter k + 1:
    // `texts[3]`, the parent's id, goes to ?4, `parent`.
    const std::string_view texts[] = {id, name, lower, text_member(parent, "id"),
                                      text_member(parent, "driveId")};
    for (int k = 0; k < 5; ++k)
      if (auto bound = store.bind_text(k + 1, texts[k]); !bound) return bound;
    if (auto bound = store.bind_int64(6, indexed_size(item)); !bound) return bound;
    if (auto bound = store.bind_text(7, text_member(item, "lastModifiedDateTime")); !bound)
      return bound;
    if (auto bound = store.bind_text(8, text_member(item, "webUrl")); !bound) return bound;
    if (auto bound = store.bind_int64(9, is_indexed_document(name, lower) ? 1 : 0); !bound)
      return bound;
    return run_again(store);
  }
  return {};
}

// Runs inside the transaction of `apply_delta_page` and stops at the first failure, leaving the
// undoing to it. A page whose `value` is missing or no array has no items to apply, but its link
// is still stored. The statements are destroyed on return, before the commit or rollback.
sqlite::Result<void> apply_items(sqlite::Connection& connection, const json::Value& page,
                                 std::string_view link) {
  auto statements = prepare_page(connection);
  if (!statements) return std::unexpected(std::move(statements.error()));
  const auto& items = object_member(page, "value");
  if (items.is_array()) {
    for (const auto& item : items)
      if (auto applied = apply_item(*statements, item); !applied) return applied;
  }
  auto store_link = connection.prepare("INSERT OR REPLACE INTO meta VALUES ('link', ?1)");
  if (!store_link) return std::unexpected(std::move(store_link.error()));
  if (auto bound = store_link->bind_text(1, link); !bound) return bound;
  return store_link->run();
}

// The sync's end: `syncing` goes in every case, `synced_at` moves only after a success.
void finish_sync(bool succeeded) {
  auto state = lock_drive_cache();
  state->syncing = false;
  if (succeeded) state->synced_at = std::chrono::steady_clock::now();
}

// What `walk` does after a step under the lock: go on with a request, end with success, or end
// without it.
enum class Step { next_page, done, failed };

// Steps 5 and 6 of a walk under the index's lock: what an expired link or a page does to it.
Step clear_for_new_walk(std::uint64_t generation) {
  // The generation and the connection are checked under the same lock as the deletion, so no
  // forget or change of owner can come between. `next_page` here means only that the index was
  // emptied; the caller chooses the address.
  auto state = lock_drive_cache();
  if (state->generation != generation || !state->connection) return Step::failed;
  return state->connection->execute(clear_drive_cache_sql) ? Step::next_page : Step::failed;
}

// `current` changes only when the result is `next_page`. The last page gives `done` even when it
// has no delta link; the stored link is then empty.
Step apply_page(std::uint64_t generation, const json::Value& page, std::string& current) {
  auto state = lock_drive_cache();
  if (state->generation != generation || !state->connection) return Step::failed;
  const PageLinks links = delta_page_links(page);
  if (!apply_delta_page(*state->connection, page, links.stored)) return Step::failed;
  if (!links.more) return Step::done;
  current = links.stored;
  return Step::next_page;
}

// `feed` is held by reference across every wait, so it must outlive the walk; `sync_drive_cache`
// keeps it in its own frame while it awaits this. The token is asked for anew at each page because
// a long walk can outlast one token.
asio::awaitable<bool> walk(std::string current, std::uint64_t generation, const DeltaFeed& feed) {
  int expirations = 0;
  for (;;) {
    auto token_wait = feed.access_token();
    auto token = co_await std::move(token_wait);
    if (!token) co_return false;
    auto first = feed.get(*token, current);
    GraphAnswer answer = co_await std::move(first);
    if (std::holds_alternative<GraphRefused>(answer)) {
      // The token was not taken: the next one is renewed with the refresh token.
      lock_microsoft_state()->access.reset();
      auto renewed_wait = feed.access_token();
      auto renewed = co_await std::move(renewed_wait);
      if (!renewed) co_return false;
      auto second = feed.get(*renewed, current);
      // The second answer replaces the first and goes through the same checks below, so it may be
      // a page, a failure or an expired link. Only a second refusal in a row for the same address
      // ends the walk here.
      answer = co_await std::move(second);
      if (std::holds_alternative<GraphRefused>(answer)) co_return false;
    }
    if (std::holds_alternative<GraphFailed>(answer)) co_return false;
    if (auto* expired = std::get_if<GraphExpired>(&answer)) {
      // With a limit of 5, five expired answers in a row are each followed by a new start, and the
      // sixth ends the walk before the index is emptied again. One applied page sets the count
      // back to 0.
      if (++expirations > most_expirations_in_a_row) co_return false;
      if (clear_for_new_walk(generation) != Step::next_page) co_return false;
      if (expired->address) {
        current = *expired->address;
      } else {
        auto fresh = first_delta_address();
        if (!fresh) co_return false;
        current = std::move(*fresh);
      }
      continue;
    }
    expirations = 0;
    switch (apply_page(generation, std::get<GraphPage>(answer).value, current)) {
      case Step::next_page:
        continue;
      case Step::done:
        co_return true;
      case Step::failed:
        co_return false;
    }
  }
}

std::mutex& starter_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Read and written only with `starter_mutex` held.
SyncStarter& sync_starter() {
  static SyncStarter starter;
  return starter;
}

}  // namespace

std::expected<std::string, std::string> first_delta_address() {
  auto base = graph_base();
  if (!base) return base;
  return *base + std::string(delta_path);
}

// A link that is not a string counts as missing. A page with both links gives the next link and
// `more` true; a page with neither gives an empty text and false, which ends the walk.
PageLinks delta_page_links(const json::Value& page) {
  const auto& next = object_member(page, "@odata.nextLink");
  if (next.is_string()) return {next.get<std::string>(), true};
  const auto& delta = object_member(page, "@odata.deltaLink");
  if (delta.is_string()) return {delta.get<std::string>(), false};
  return {};
}

// The connection must not be in a transaction already, as SQLite does not nest `BEGIN`. A failed
// `COMMIT` is rolled back like a failed item, so the connection is free for the next page. The
// rollback's own result is dropped so that the caller gets the first failure.
sqlite::Result<void> apply_delta_page(sqlite::Connection& connection, const json::Value& page,
                                      std::string_view link) {
  if (auto begun = connection.execute("BEGIN DEFERRED"); !begun) return begun;
  auto applied = apply_items(connection, page, link);
  if (applied) applied = connection.execute("COMMIT");
  if (!applied) (void)connection.execute("ROLLBACK");
  return applied;
}

DeltaFeed graph_delta_feed() {
  return DeltaFeed{[] { return microsoft_access_token(); },
                   [](std::string token, std::string address) {
                     return graph_get(std::move(token), std::move(address));
                   }};
}

// An exception from the walk is logged and counts as a failed sync, so `finish_sync` is reached on
// that path too and `syncing` does not stay set.
asio::awaitable<void> sync_drive_cache(std::string start, std::uint64_t generation,
                                       DeltaFeed feed) {
  bool succeeded = false;
  try {
    auto walking = walk(std::move(start), generation, feed);
    succeeded = co_await std::move(walking);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "microsoft: the OneDrive index sync failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "microsoft: the OneDrive index sync failed\n");
  }
  finish_sync(succeeded);
}

// The thread's function owns `start`, as the caller does not wait. The result tells only whether
// the thread started, not how the sync went.
bool start_drive_cache_sync(std::string start, std::uint64_t generation) {
  return jobs::spawn_job("corvella-onedrive-list",
                         [start = std::move(start), generation]() mutable {
                           // What the walk leaves on the runtime (an idle transfer's timers)
                           // ends with it; a sync that never ran frees the running mark.
                           if (!jobs::block_on(sync_drive_cache(std::move(start), generation)))
                             finish_sync(false);
                         })
      .has_value();
}

void set_sync_starter(SyncStarter starter) {
  std::lock_guard lock(starter_mutex());
  sync_starter() = std::move(starter);
}

bool start_sync(std::string start, std::uint64_t generation) {
  // The starter is copied under the lock and called after its release, so it can run for long or
  // call `set_sync_starter` itself without a deadlock, and replacing it meanwhile does not affect
  // this call.
  SyncStarter starter;
  {
    std::lock_guard lock(starter_mutex());
    starter = sync_starter();
  }
  if (starter) return starter(std::move(start), generation);
  return start_drive_cache_sync(std::move(start), generation);
}

}  // namespace corvella::agent::microsoft
