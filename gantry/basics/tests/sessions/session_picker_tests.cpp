// Listing the saved sessions of a home, and the session-folder operations beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "gantry/basics/session_picker/session_picker.h"

namespace gantry_basics::session_picker {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Exercises the session list and the folder operations on real files below the system's temporary
// directory. A test that needs files builds a TempHome, lays out session folders in it and reads
// them back through the picker's functions. In the listing, the `saved` and `deleting` markers
// decide which folders appear, the record, name and directory files fill a row, and a held
// launcher lock marks it as running. Such a lock lasts as long as the object returned for it, so
// the tests control it by scope.
struct TempHome {
  fs::path root;
  TempHome() {
    root = fs::temp_directory_path() /
           ("session-picker-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The same process id can come up again in a later run, so leftovers under this name are
    // cleared first.
    fs::remove_all(root);
    fs::create_directories(root / "sessions");
  }
  ~TempHome() {
    // The overload with an error code reports a failed removal without throwing, as an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path session(const std::string& id) const { return root / "sessions" / id; }
};

// Binary mode keeps the bytes as given, which matters for the cases about newlines and carriage
// returns. The stream is a temporary, so the file is closed before the function returns.
void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Goes through the session store and not through a plain file, so the record is kept the way the
// store keeps it. A failed ASSERT here leaves only this helper; the calling test carries on.
void write_meta(const fs::path& folder, std::string_view text) {
  auto store = gantry_harness::host::session::default_store_opener(folder);
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE((*store)->write_file("meta.json", text).has_value());
}

TEST(SessionPicker, SessionIdsAreDigitsAndDashes) {
  EXPECT_EQ(parse_session_id("2024-05-01"), "2024-05-01");
  EXPECT_EQ(parse_session_id("7"), "7");
  // `-12` consists of digits and dashes and is still refused, as a dash may not come first.
  for (const char* refused : {"abc", "-12", "12_3", "", "1 2"}) {
    EXPECT_EQ(parse_session_id(refused),
              std::unexpected(
                  fmt::format("`{}` is not a session id: it must be digits and dashes", refused)))
        << refused;
  }
}

// One bad member rejects the whole text. Missing members keep their defaults and unknown ones are
// skipped, but null does not count as missing. The array form fills the members by position,
// starting with title, labels and updated; it may stop early, while a seventh element is refused.
TEST(SessionPicker, RecordsAreReadWholeOrNotAtAll) {
  SessionMeta plot;
  plot.title = "Plot";
  SessionMeta full;
  full.title = "t";
  full.labels = {{"ctx", "12%"}, {"spent", "$0.10"}};
  full.updated = 5;
  full.model = "test/alpha";
  full.messages = 9;
  full.data = json::Value{{"k", json::Value::array({1, nullptr})}};
  SessionMeta from_array;
  from_array.title = "t";
  from_array.labels = {{"a", "b"}};
  from_array.updated = 3;
  const std::pair<const char*, std::optional<SessionMeta>> cases[] = {
      {R"({"title":"Plot","updated":0})", plot},
      {R"({"title":"Plot","other":[1,2]} )", plot},
      {R"({"title":"t","labels":{"ctx":"12%","spent":"$0.10"},"updated":5,"model":"test/alpha",
          "messages":9,"data":{"k":[1,null]}})",
       full},
      {R"(["t",{"a":"b"},3])", from_array},
      {R"({"updated":-0})", SessionMeta{}},
      {"{}", SessionMeta{}},
      {"[]", SessionMeta{}},
      {R"({"title":null})", std::nullopt},
      {R"({"model":null})", std::nullopt},
      {R"({"title":"a","title":"b"})", std::nullopt},
      {R"({"updated":-1})", std::nullopt},
      {R"({"updated":1.5})", std::nullopt},
      {R"({"messages":2.0})", std::nullopt},
      {R"({"labels":{"a":1}})", std::nullopt},
      {R"({"labels":[]})", std::nullopt},
      {R"({"data":[]})", std::nullopt},
      {R"(["t",{},0,"m",0,{},7])", std::nullopt},
      {R"({"title":"Plot"} x)", std::nullopt},
      {R"("Plot")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_session_meta(text), expected) << text;
}

TEST(SessionPicker, ListsSavedSessionsWithWhatTheirFoldersHold) {
  TempHome home;
  const fs::path work = home.root / "work";
  const fs::path elsewhere = home.root / "elsewhere";
  fs::create_directories(work);
  fs::create_directories(elsewhere);
  // Five hours back, so it cannot be mistaken for the time at which the test made the folders.
  const auto folder_time = fs::file_time_type::clock::now() - std::chrono::hours(5);

  // 100: a title, no update time, the work folder spelled with doubled separators.
  write(home.session("100") / "saved", "");
  write_meta(home.session("100"), R"({"title":"Plot","updated":0})");
  // Reading cuts the trailing newlines but keeps both separators, so the expected path further
  // down still ends in `//`.
  write(home.session("100") / "directory", work.native() + "//\n\n");
  // 101: an update time of one millisecond, a name, no directory.
  write(home.session("101") / "saved", "");
  write_meta(home.session("101"), R"({"title":"One","updated":1})");
  write(home.session("101") / "name", " \t Plots \n");
  // 102 is being deleted, 103 was never saved, abc is no session id.
  write(home.session("102") / "saved", "");
  write(home.session("102") / "deleting", "");
  write(home.session("103") / "started", "");
  write(home.session("abc") / "saved", "");
  // 104: a damaged record, a blank name, a directory ending in a carriage return.
  write(home.session("104") / "saved", "");
  write_meta(home.session("104"), R"({"title":"x")");
  // The ideographic space U+3000 counts as blank as well, so this file gives no name.
  write(home.session("104") / "name", " \n\u3000\n");
  // The carriage return is not cut with the newline. It stays part of the path, which then names
  // no existing folder, and the row has no directory.
  write(home.session("104") / "directory", work.native() + "\r\n");
  // 105: held by a run; the work folder with a trailing separator.
  write(home.session("105") / "saved", "");
  write(home.session("105") / "directory", work.native() + "/");
  // 106: another folder.
  write(home.session("106") / "saved", "");
  write(home.session("106") / "directory", elsewhere.native());
  // 107: a directory that is a link to the work folder.
  write(home.session("107") / "saved", "");
  fs::create_directory_symlink(work, home.root / "link");
  write(home.session("107") / "directory", (home.root / "link").native());

  // Has to stay alive until the rows are read: it is what makes 105 show as running.
  auto lock = open_launcher_lock(home.session("105"));
  ASSERT_TRUE(std::holds_alternative<Locked>(lock));
  // Done after all files are written, because a new entry in a folder moves the folder's time. 101
  // is left out, as its time comes from its record.
  for (const char* id : {"100", "104", "105", "106", "107"})
    fs::last_write_time(home.session(id), folder_time);

  std::vector<Candidate> candidates;
  for (const char* id : {"100", "101", "102", "103", "abc", "104", "105", "106", "107"})
    candidates.push_back({id, home.session(id)});
  const gantry_harness::host::session::StoreOpener opener;

  struct Row {
    std::string id, title;
    std::optional<std::string> name;
    std::optional<fs::path> directory;
    system_clock::time_point modified;
    bool running;
  };
  // Reads entries until `next` gives none. A folder limits the rows to the sessions recorded for
  // it; without one every listed session is returned.
  auto rows = [&](std::optional<fs::path> folder) {
    std::vector<Row> out;
    auto metas = read_session_metas(opener, candidates, std::move(folder));
    while (auto entry = metas.next()) {
      out.push_back({entry->id, entry->meta.title, entry->name, entry->directory, entry->modified,
                     entry->running});
    }
    return out;
  };
  const auto folder_sys = std::chrono::file_clock::to_sys(folder_time);
  const auto one_ms = system_clock::time_point(std::chrono::milliseconds(1));

  const auto all = rows(std::nullopt);
  // Six of the nine candidates remain, since 102, 103 and abc are dropped. The damaged record of
  // 104 costs it the title but not its row.
  ASSERT_EQ(all.size(), 6u);
  const std::vector<std::string> ids = {all[0].id, all[1].id, all[2].id,
                                        all[3].id, all[4].id, all[5].id};
  EXPECT_EQ(ids, (std::vector<std::string>{"100", "101", "104", "105", "106", "107"}));
  EXPECT_EQ(all[0].title, "Plot");
  // An update time of 0 counts as not set, so the folder's time stands in. The value 1 of session
  // 101 is used and gives one millisecond after the epoch.
  EXPECT_EQ(all[0].modified, folder_sys);
  EXPECT_EQ(all[0].directory, fs::path(work.native() + "//"));
  EXPECT_EQ(all[1].modified, one_ms);
  EXPECT_EQ(all[1].name, "Plots");
  EXPECT_EQ(all[1].directory, std::nullopt);
  EXPECT_EQ(all[2].title, "");
  EXPECT_EQ(all[2].name, std::nullopt);
  EXPECT_EQ(all[2].directory, std::nullopt);
  EXPECT_EQ(all[2].modified, folder_sys);
  EXPECT_TRUE(all[3].running);
  EXPECT_FALSE(all[0].running || all[1].running || all[2].running || all[4].running);
  // The link leads to an existing folder, yet a recorded path that is itself a link is not
  // reported.
  EXPECT_EQ(all[5].directory, std::nullopt);

  // Doubled and trailing separators do not matter, so 100 and 105 both match. 101, 104 and 107
  // have no directory to compare, and 106 names another folder.
  const auto here = rows(fs::canonical(work));
  ASSERT_EQ(here.size(), 2u);
  EXPECT_EQ(here[0].id, "100");
  EXPECT_EQ(here[1].id, "105");
}

TEST(SessionPicker, TheLauncherLockIsProbedWithoutBeingDisturbed) {
  TempHome home;
  const fs::path dir = home.session("200");
  EXPECT_FALSE(try_lock_launcher_file(dir));  // no folder, no lock file
  {
    auto first = open_launcher_lock(dir);
    ASSERT_TRUE(std::holds_alternative<Locked>(first));
    // Asked twice to show that probing neither takes nor releases the lock; the open that follows
    // still finds it busy, even within the same process.
    EXPECT_TRUE(try_lock_launcher_file(dir));
    EXPECT_TRUE(try_lock_launcher_file(dir));
    EXPECT_TRUE(std::holds_alternative<Busy>(open_launcher_lock(dir)));
  }
  // The end of the scope has released the lock. If a probe kept it, the open below would report
  // Busy.
  EXPECT_FALSE(try_lock_launcher_file(dir));
  EXPECT_FALSE(try_lock_launcher_file(dir));
  EXPECT_TRUE(std::holds_alternative<Locked>(open_launcher_lock(dir)));

  // A folder that cannot be made is a failure, not a busy session.
  write(home.root / "file", "");
  // `file` is a plain file, so no folder can be created beneath it.
  auto failed = open_launcher_lock(home.root / "file" / "300");
  ASSERT_TRUE(std::holds_alternative<Failed>(failed));
  EXPECT_TRUE(std::get<Failed>(failed).error);
}

TEST(SessionPicker, TheWorkFolderIsWrittenAndReadBack) {
  TempHome home;
  const fs::path dir = home.session("300");
  const fs::path work = home.root / "work space";
  fs::create_directories(work);
  ASSERT_TRUE(write_session_directory(dir, work).has_value());
  // No partly written file may remain beside the finished one.
  EXPECT_FALSE(fs::exists(dir / "directory.part"));
  EXPECT_EQ(session_directory(dir), work);
  // The record still names the folder, but a folder that no longer exists is not returned.
  fs::remove(work);
  EXPECT_EQ(session_directory(dir), std::nullopt);
  write(dir / "directory", (home.root / "sessions").native() + "\n\n");
  EXPECT_EQ(session_directory(dir), home.root / "sessions");
}

}  // namespace
}  // namespace gantry_basics::session_picker
