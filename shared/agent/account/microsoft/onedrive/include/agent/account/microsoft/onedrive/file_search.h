// The composer's Microsoft 365 file search: one search text in, at most 15 `DriveItem` records
// (or a failure text) out, as a `FilesFound` notice with the pane's request number.
//
//   start_onedrive_search("Q3 budget", cache_folder, 7);   // thread "corvella-microsoft-search"
//
// A personal account searches its local OneDrive index and Graph's drive search, merges the two
// (the index's record wins for a file both found), ranks the list (every word in the name first,
// then documents, then the newest) and cuts it to 15; on the way it starts a sync of the index
// when one is due (none running, none successful in the last 60 seconds). A work or school
// account has no index: the Search API's answer is passed on as it came. Every search ends in
// exactly one notice, whatever happened before.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/account/microsoft/drive_item.h"
#include "agent/account/microsoft/onedrive/drive_items.h"
#include "sqlite/sqlite.h"

namespace corvella::agent::microsoft {

// At most this many files reach the pane from a personal account's search.
inline constexpr std::size_t shown_files = 15;
// A sync starts at most this long after the last successful one.
inline constexpr auto sync_interval = std::chrono::seconds(60);

// The text cut at Unicode white space, each piece lowercased by full Unicode case mapping:
// "Q3  Budget" gives q3 and budget.
std::vector<std::string> search_words(std::string_view text);

// The index query for the words: every word a substring of the lowercased name, newest first,
// at most 200 rows; with no words the 15 newest documents.
std::string local_search_sql(std::size_t words);

// The index's files for the words, or the query's failure.
sqlite::Result<std::vector<DriveItem>> search_drive_cache(sqlite::Connection& connection,
                                                          const std::vector<std::string>& words,
                                                          const LocalNow& now);

// The index's files, then Graph's files that the index did not find, in a stable order of:
// how many words the name holds (all, some, none), documents first, newest first.
std::vector<DriveItem> merge_drive_results(std::vector<DriveItem> local,
                                           std::vector<DriveItem> graph,
                                           const std::vector<std::string>& words);

// Starts a sync of the index when one is due and the index opens. Whether one was started.
bool refresh_drive_cache_when_due(const std::filesystem::path& folder, std::string_view owner);

asio::awaitable<void> list_onedrive_files(std::string text, std::filesystem::path folder,
                                          std::uint64_t request);

// Runs `list_onedrive_files` on a thread "corvella-microsoft-search" of its own; does not wait.
// When the thread cannot start, the search is answered at once with why.
void start_onedrive_search(std::string text, std::filesystem::path folder, std::uint64_t request);

}  // namespace corvella::agent::microsoft
