/*
 * Searches the user's OneDrive files and posts the result as a FilesFound notice that carries the
 * caller's request number. start_onedrive_search runs the search in a job; a work account asks
 * Graph alone, while a personal account reads the local index first, then merges in Graph's answer
 * when there is text to search for. The index and its connection are shared state reached through
 * lock_drive_cache, and the lock is released before anything is awaited. Query words are
 * lowercased once by search_words, and both the SQL and the ranking rely on that.
 */
#include "agent/account/microsoft/onedrive/file_search.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "agent/account/microsoft/microsoft_state.h"
#include "agent/account/microsoft/onedrive/delta_sync.h"
#include "agent/account/microsoft/onedrive/drive_cache.h"
#include "agent/account/microsoft/onedrive/graph_search.h"
#include "agent/account/microsoft/tokens.h"
#include "agent/jobs/job.h"
#include "async/runtime.h"
#include "json/utf8.h"

namespace corvella::agent::microsoft {

namespace {

constexpr std::string_view sign_in_first =
    "Sign in to Microsoft 365 first: type @ in the message box.";
constexpr std::string_view refused_twice =
    "Microsoft 365 refused the sign-in; type @ in the message box to sign in again.";

using Outcome = std::expected<std::vector<DriveItem>, std::string>;

// Graph's answer with the token renewed once after a refusal; a failure text otherwise.
asio::awaitable<Outcome> list_with_renewal(const std::string& text, bool personal) {
  for (int round = 0; round < 2; ++round) {
    auto token_wait = microsoft_access_token();
    auto token = co_await std::move(token_wait);
    if (!token) co_return std::unexpected(std::move(token.error()));
    auto listing_wait = graph_list_drive(std::move(*token), text, personal);
    DriveListing listing = co_await std::move(listing_wait);
    if (auto* items = std::get_if<std::vector<DriveItem>>(&listing)) co_return std::move(*items);
    if (auto* failed = std::get_if<GraphFailed>(&listing))
      co_return std::unexpected(std::move(failed->message));
    // Refused: the next token is renewed with the refresh token.
    if (round == 0) lock_microsoft_state()->access.reset();
  }
  co_return std::unexpected(std::string(refused_twice));
}

// The lock covers the query as well as the opening, because the connection belongs to the shared
// state and could be reset by another thread. An index that can't be opened or read counts as one
// without matches.
std::vector<DriveItem> local_files(const std::filesystem::path& folder, std::string_view owner,
                                   const std::vector<std::string>& words, const LocalNow& now) {
  auto state = lock_drive_cache();
  auto* connection = open_drive_cache(*state, folder, owner);
  if (!connection) return {};
  auto found = search_drive_cache(*connection, words, now);
  return found ? std::move(*found) : std::vector<DriveItem>();
}

// 0 when the name holds every word (also with no words), 1 when some, 2 when none.
int match_rank(const DriveItem& item, const std::vector<std::string>& words) {
  if (words.empty()) return 0;
  // The words are already lowercase, so lowering the name makes the match ignore case. With
  // "budget" and "2024", the name "Budget.xlsx" holds one of two and ranks 1.
  const std::string lower = lowercase(item.name);
  std::size_t held = 0;
  for (const auto& word : words)
    if (lower.find(word) != std::string::npos) ++held;
  if (held == words.size()) return 0;
  return held > 0 ? 1 : 2;
}

// A column that is not text, NULL included, or that can't be read gives an empty string, so one
// odd value doesn't fail the whole search.
std::string text_column(const sqlite::Statement& row, int column) {
  if (row.column_type(column) != sqlite::ColumnType::Text) return {};
  auto text = row.column_text(column);
  return text ? std::move(*text) : std::string();
}

asio::awaitable<Outcome> personal_search(std::string text, std::filesystem::path folder,
                                         const Account& account) {
  // The sync is just started here, not awaited, so this search reads the index as it stands now.
  // The result is ignored because the search goes on either way.
  refresh_drive_cache_when_due(folder, account.email);
  const auto words = search_words(text);
  const LocalNow now = local_now();
  std::vector<DriveItem> local = local_files(folder, account.email, words, now);
  // Blank text asks for the newest documents, which the index answers by itself; Graph is not
  // called.
  if (!trim_white_space(text).empty()) {
    auto graph_wait = list_with_renewal(text, true);
    Outcome graph = co_await std::move(graph_wait);
    // Graph's failure is reported just when the index found nothing. Otherwise the local files are
    // shown without it.
    if (!graph && local.empty()) co_return std::unexpected(std::move(graph.error()));
    local = merge_drive_results(std::move(local),
                                graph ? std::move(*graph) : std::vector<DriveItem>(), words);
  }
  // Cut after the merge, so that a better match from Graph can displace a local one.
  if (local.size() > shown_files) local.resize(shown_files);
  co_return local;
}

asio::awaitable<Outcome> search(std::string text, std::filesystem::path folder) {
  const auto account = microsoft_account();
  if (!account) co_return std::unexpected(std::string(sign_in_first));
  if (!account->personal) {
    auto work = list_with_renewal(text, false);
    co_return co_await std::move(work);
  }
  // The account is passed by reference into the coroutine; it stays valid because this frame is
  // suspended, not ended, until the search is done.
  auto personal = personal_search(std::move(text), std::move(folder), *account);
  co_return co_await std::move(personal);
}

}  // namespace

// Splits at Unicode white space and lowercases each word: " Q3 plan" gives "q3" and "plan". Blank
// text gives no words, which local_search_sql takes as a request for recent documents.
std::vector<std::string> search_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  std::size_t word_start = std::string_view::npos;
  auto end_word = [&](std::size_t end) {
    if (word_start != std::string_view::npos)
      words.push_back(lowercase(text.substr(word_start, end - word_start)));
    word_start = std::string_view::npos;
  };
  while (at < text.size()) {
    // next_code_point moves at past the character, so its first byte is remembered here as the
    // possible start or end of a word.
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) {
      end_word(start);
    } else if (word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  // Closes a word that runs to the end of the text, which no white space has ended.
  end_word(text.size());
  return words;
}

// The join leaves the folder name NULL for a file directly in the root, and also when meta has no
// root row, since a comparison with NULL matches nothing. search_drive_cache reads the columns by
// position, so their order must stay in step with it.
std::string local_search_sql(std::size_t words) {
  std::string sql =
      "SELECT f.id, f.name, f.drive, f.bytes, f.modified, f.web_url, d.name\n"
      "         FROM files f LEFT JOIN folders d ON d.id = f.parent AND f.parent != (SELECT value "
      "FROM meta WHERE key = 'root')\n"
      "         WHERE ";
  if (words == 0) {
    sql += "f.document = 1";
  } else {
    for (std::size_t k = 1; k <= words; ++k) {
      if (k > 1) sql += " AND ";
      // Two words give "instr(f.lower, ?1) AND instr(f.lower, ?2)", so each must occur somewhere
      // in the name. Unlike LIKE, instr takes "%" and "_" literally. The words themselves are
      // bound, not written into the SQL.
      sql += "instr(f.lower, ?" + std::to_string(k) + ")";
    }
  }
  sql += " ORDER BY f.modified DESC LIMIT ";
  // A word search fetches more rows than a plain listing because its results are still ranked and
  // cut afterwards.
  sql += words == 0 ? "15" : "200";
  return sql;
}

sqlite::Result<std::vector<DriveItem>> search_drive_cache(sqlite::Connection& connection,
                                                          const std::vector<std::string>& words,
                                                          const LocalNow& now) {
  auto query = connection.prepare(local_search_sql(words.size()));
  if (!query) return std::unexpected(std::move(query.error()));
  // SQL parameters count from 1, the vector from 0.
  for (std::size_t k = 0; k < words.size(); ++k)
    if (auto bound = query->bind_text(static_cast<int>(k + 1), words[k]); !bound)
      return std::unexpected(std::move(bound.error()));
  std::vector<DriveItem> items;
  for (;;) {
    auto row = query->step();
    // An error part way drops the rows already read and is returned instead of a partial list.
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    auto bytes = query->column_int64(3);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    std::string location = "OneDrive";
    // NULL means that no folder was joined, and the location stays plain "OneDrive".
    if (query->column_type(6) != sqlite::ColumnType::Null) {
      location += place_separator;
      location += text_column(*query, 6);
    }
    // A size Graph sent as negative is as unknown as a missing one.
    const std::uint64_t size = *bytes < 0 ? 0 : static_cast<std::uint64_t>(*bytes);
    items.push_back(new_drive_item(text_column(*query, 2), text_column(*query, 0),
                                   text_column(*query, 1), size, text_column(*query, 4),
                                   text_column(*query, 5), std::move(location), now));
  }
  return items;
}

// Joins both lists and orders them by match rank, then documents before other files, then newest
// first. When both hold the same id, the local item is kept and Graph's is dropped.
std::vector<DriveItem> merge_drive_results(std::vector<DriveItem> local,
                                           std::vector<DriveItem> graph,
                                           const std::vector<std::string>& words) {
  const std::size_t local_count = local.size();
  for (auto& item : graph) {
    // The search stops at local_count, so Graph's items are compared with the local ones and not
    // with those appended here. The iterators are taken afresh each round because push_back may
    // move the storage.
    const auto known = std::find_if(local.begin(), local.begin() + static_cast<long>(local_count),
                                    [&](const DriveItem& found) { return found.id == item.id; });
    if (known == local.begin() + static_cast<long>(local_count)) local.push_back(std::move(item));
  }
  if (local.size() < 2) return local;
  struct Keyed {
    int rank;
    bool document;
    std::int64_t seconds;
    DriveItem item;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(local.size());
  for (auto& item : local) {
    // For -1500 ms this gives -((1500 + 999) / 1000) = -2. An unreadable time gets the smallest
    // value and sorts last among items of equal rank and kind.
    const auto ms = parse_rfc3339_ms(item.modified);
    // Floor division: whole seconds, rounded down also before 1970.
    const std::int64_t seconds = ms ? (*ms >= 0 ? *ms / 1000 : -((-*ms + 999) / 1000))
                                    : std::numeric_limits<std::int64_t>::min();
    // Braces evaluate from left to right, so the rank and the document flag are read before the
    // item is moved; keep the move last.
    keyed.push_back({match_rank(item, words), item.document, seconds, std::move(item)});
  }
  // Items equal in all three keys keep their order, local ones ahead of Graph's.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.document != b.document) return a.document;
    return a.seconds > b.seconds;
  });
  std::vector<DriveItem> ranked;
  ranked.reserve(keyed.size());
  for (auto& entry : keyed)
    ranked.push_back(std::move(entry.item));
  return ranked;
}

// Returns true just when a sync was started. One that is already running, a recent one, an index
// that can't be opened or a missing start address each give false.
bool refresh_drive_cache_when_due(const std::filesystem::path& folder, std::string_view owner) {
  std::string start;
  std::uint64_t generation = 0;
  {
    // The lock ends with this block: the mark is set under the same lock that tested it, so two
    // callers can't both start a sync, and the mutex is free again when the failure path below
    // locks it.
    auto state = lock_drive_cache();
    if (state->syncing) return false;
    if (state->synced_at && std::chrono::steady_clock::now() - *state->synced_at < sync_interval)
      return false;
    auto* connection = open_drive_cache(*state, folder, owner);
    if (!connection) return false;
    const auto link = drive_cache_meta(*connection, "link");
    // A saved link is used as the starting address; without one the sync begins at the first delta
    // address.
    if (link && !link->empty()) {
      start = *link;
    } else {
      auto first = first_delta_address();
      if (!first) return false;
      start = std::move(*first);
    }
    state->syncing = true;
    // Read after open_drive_cache, which raises the generation when the folder or owner changes,
    // so the sync is given the number of the index it was started for.
    generation = state->generation;
  }
  if (start_sync(std::move(start), generation)) return true;
  // The sync never ran, so nothing else would ever clear its mark.
  lock_drive_cache()->syncing = false;
  return false;
}

// Turns an exception into a failure text, so the waiting request still gets its notice.
asio::awaitable<void> list_onedrive_files(std::string text, std::filesystem::path folder,
                                          std::uint64_t request) {
  Outcome outcome = std::unexpected(std::string());
  try {
    auto searching = search(std::move(text), std::move(folder));
    outcome = co_await std::move(searching);
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string("Microsoft 365 couldn't be searched: ") + e.what());
  }
  push_microsoft_notice(FilesFound{std::move(outcome), request});
}

void start_onedrive_search(std::string text, std::filesystem::path folder, std::uint64_t request) {
  auto started = jobs::spawn_job("corvella-microsoft-search", [text = std::move(text),
                                                               folder = std::move(folder),
                                                               request]() mutable {
    // False means that the coroutine could not be run, so it posted no notice and one is posted
    // here in its place.
    if (!jobs::block_on(list_onedrive_files(std::move(text), std::move(folder), request))) {
      push_microsoft_notice(FilesFound{
          std::unexpected(std::string("Microsoft 365 couldn't be searched: no runtime")), request});
    }
  });
  // If the job itself didn't start, its body posts nothing, and the failure is reported from the
  // caller's side. request was captured by copy and is still usable here.
  if (!started) {
    push_microsoft_notice(FilesFound{
        std::unexpected("Microsoft 365 couldn't be searched: " + started.error()), request});
  }
}

}  // namespace corvella::agent::microsoft
