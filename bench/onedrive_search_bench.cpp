// The OneDrive index at the size of a large drive: 100,000 files in 2,000 folders in
// onedrive.db. `local_search` is the file search's local half for two words ("q3 budget"): the
// index's lock, its open and owner check, the query and the rows made into DriveItems with their
// place and age lines; `sql_query_alone` runs the same statement and reads the same columns
// without making items. Goal: the local search under 30 ms. `apply_delta_page` applies one page
// of 200 changed files, each its own statement, in one transaction on the same index. Goal: under
// 20 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "agent/account/microsoft/onedrive/delta_sync.h"
#include "agent/account/microsoft/onedrive/drive_cache.h"
#include "agent/account/microsoft/onedrive/file_search.h"

namespace microsoft = corvella::agent::microsoft;

namespace {

constexpr int file_count = 100'000;
constexpr int folder_count = 2'000;
constexpr std::string_view owner = "ada@example.com";

const char* const name_words[] = {"Q3",     "budget", "notes",    "report", "plan",
                                  "review", "draft",  "forecast", "team",   "sales"};
const char* const extensions[] = {".pptx", ".xlsx", ".docx", ".pdf", ".png", ".json", ".txt"};

std::string file_name(int i) {
  return std::string(name_words[i % 10]) + " " + name_words[(i / 10) % 10] + " " +
         std::to_string(i) + extensions[i % 7];
}

json::Value file_item(int i, int version) {
  char modified[32];
  std::snprintf(modified, sizeof modified, "20%02d-%02d-%02dT%02d:00:00Z", 15 + (i % 10),
                1 + (i % 12), 1 + (i % 28), (i + version) % 24);
  return {{"id", "file-" + std::to_string(i)},
          {"name", file_name(i)},
          {"size", 1000 + i},
          {"lastModifiedDateTime", modified},
          {"webUrl", "https://onedrive.live.com/?id=file-" + std::to_string(i)},
          {"file", {{"mimeType", "application/octet-stream"}}},
          {"parentReference",
           {{"id", "folder-" + std::to_string(i % folder_count)}, {"driveId", "drive-1"}}}};
}

// The index on disk, filled once for the whole run.
const std::filesystem::path& index_folder() {
  static const std::filesystem::path folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("corvella-bench-onedrive-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    auto state = microsoft::lock_drive_cache();
    auto* db = microsoft::open_drive_cache(*state, path, owner);
    if (!db) std::abort();
    json::Value folders = json::Value::array();
    folders.push_back({{"id", "root"}, {"root", json::Value::object()}});
    for (int i = 0; i < folder_count; ++i)
      folders.push_back({{"id", "folder-" + std::to_string(i)},
                         {"name", "Folder " + std::to_string(i)},
                         {"folder", json::Value::object()},
                         {"parentReference", {{"id", "root"}}}});
    if (!microsoft::apply_delta_page(*db, json::Value{{"value", folders}}, "")) std::abort();
    for (int start = 0; start < file_count; start += 5'000) {
      json::Value files = json::Value::array();
      for (int i = start; i < start + 5'000; ++i)
        files.push_back(file_item(i, 0));
      if (!microsoft::apply_delta_page(*db, json::Value{{"value", files}}, "")) std::abort();
    }
    return path;
  }();
  // The index goes with the run.
  static const struct Removal {
    ~Removal() {
      microsoft::forget_drive_cache(std::nullopt);
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } removal;
  return folder;
}

const microsoft::LocalNow bench_now = microsoft::local_now();

void local_search(benchmark::State& state) {
  const auto& folder = index_folder();
  const auto words = microsoft::search_words("q3 budget");
  std::size_t found = 0;
  for (auto _ : state) {
    auto cache = microsoft::lock_drive_cache();
    auto* db = microsoft::open_drive_cache(*cache, folder, owner);
    auto items = microsoft::search_drive_cache(*db, words, bench_now);
    found = items->size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["rows"] = static_cast<double>(found);
}

void sql_query_alone(benchmark::State& state) {
  const auto& folder = index_folder();
  const auto sql = microsoft::local_search_sql(2);
  std::size_t found = 0;
  for (auto _ : state) {
    auto cache = microsoft::lock_drive_cache();
    auto* db = microsoft::open_drive_cache(*cache, folder, owner);
    auto query = db->prepare(sql);
    (void)query->bind_text(1, "q3");
    (void)query->bind_text(2, "budget");
    found = 0;
    while (*query->step()) {
      for (int column : {0, 1, 2, 4, 5})
        benchmark::DoNotOptimize(query->column_text(column));
      benchmark::DoNotOptimize(query->column_int64(3));
      ++found;
    }
  }
  state.counters["rows"] = static_cast<double>(found);
}

void apply_delta_page(benchmark::State& state) {
  const auto& folder = index_folder();
  int version = 0;
  for (auto _ : state) {
    state.PauseTiming();
    json::Value files = json::Value::array();
    ++version;
    for (int i = 0; i < 200; ++i)
      files.push_back(file_item((version * 977 + i * 491) % file_count, version));
    const json::Value page = {{"value", files},
                              {"@odata.nextLink", "https://graph.microsoft.com/v1.0/next"}};
    state.ResumeTiming();
    auto cache = microsoft::lock_drive_cache();
    auto* db = microsoft::open_drive_cache(*cache, folder, owner);
    if (!microsoft::apply_delta_page(*db, page, "https://graph.microsoft.com/v1.0/next"))
      state.SkipWithError("the page was not applied");
  }
}

BENCHMARK(local_search)->Unit(benchmark::kMillisecond);
BENCHMARK(sql_query_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(apply_delta_page)->Unit(benchmark::kMillisecond);

}  // namespace
