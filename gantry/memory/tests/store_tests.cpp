/*
 * Holds the log stores to one contract and then checks what belongs to the local disk alone. The
 * StoreTable tests run once for each store kind, through the LogStore interface, on a folder and
 * store made new for that test. Writes to a log state the length the caller believes it has, and a
 * wrong length is reported as a value inside a successful result rather than as an error. The
 * LocalStore tests look at the files directly, and the last two cover the line index and the
 * session's meta file.
 */
#include "gantry/memory/store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include "scratch_folder.h"

namespace fs = std::filesystem;
using namespace gantry_memory;

namespace {

fs::path fresh_session(const std::string& name) {
  return test_support::scratch_folder("store-" + name);
}

struct StoreKind {
  std::string name;
  // Gets the test's folder whether or not the store needs one; the in-memory kind ignores it.
  std::function<std::shared_ptr<LogStore>(const fs::path&)> make;
};

class StoreTable : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterized test's name contains a slash, as in `FilesAreaListsRemovesAndClears/local`.
    // Left in, it would split the folder's name into two levels.
    for (char& c : test)
      if (c == '/') c = '_';
    folder_ = fresh_session(test);
    store_ = GetParam().make(folder_);
  }
  fs::path folder_;
  std::shared_ptr<LogStore> store_;
};

std::string text_of(const StoreResult<void>& r) {
  return r ? "" : r.error().text();
}

}  // namespace

TEST_P(StoreTable, ExpectedLengthsGuardAppendAndReplace) {
  // 5 on a missing log is refused and creates nothing; 0 creates it.
  auto refused = store_->append_log("agent", 5, "x\n");
  // Two layers: the outer result says that the store call worked, and a value inside says that the
  // length did not match. Testing the outer one alone would take a refused append for a written
  // one.
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->has_value());
  EXPECT_TRUE(store_->list_logs()->empty());
  EXPECT_FALSE(store_->read_log("agent"));
  EXPECT_EQ(store_->read_log("agent").error().kind, IoKind::not_found);

  auto created = store_->append_log("agent", 0, "{\"a\":1}\n");
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->has_value());
  // 8 is the byte length of the first line with its newline. After this append the log has 16
  // bytes, so the same 8 is out of date two lines below and the late line is refused.
  ASSERT_TRUE(store_->append_log("agent", 8, "{\"b\":2}\n"));
  EXPECT_EQ(*store_->read_log("agent"), "{\"a\":1}\n{\"b\":2}\n");
  EXPECT_TRUE(store_->append_log("agent", 8, "late\n")->has_value());

  // replace checks the length the same way and swaps the whole log.
  EXPECT_TRUE(store_->replace_log("agent", 3, "")->has_value());
  auto replaced = store_->replace_log("agent", 16, "{\"c\":3}\n");
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(replaced->has_value());
  EXPECT_EQ(*store_->read_log("agent"), "{\"c\":3}\n");
  EXPECT_EQ(*store_->list_logs(), std::vector<std::string>{"agent"});

  // overwrite checks the length the same way, and writes only within the log.
  EXPECT_TRUE(store_->overwrite_log("agent", 7, 2, "d")->has_value());
  EXPECT_TRUE(store_->overwrite_log("agent", 8, 6, "}\n\n")->has_value());
  EXPECT_TRUE(store_->overwrite_log("missing", 0, 0, "")->has_value());
  // Offset 2 is the letter c in `{"c":3}`, so a single byte changes and the length stays 8. Above,
  // three bytes at offset 6 would end at 9, past the end, and a missing log is refused even for
  // zero bytes at length 0.
  auto overwritten = store_->overwrite_log("agent", 8, 2, "d");
  ASSERT_TRUE(overwritten);
  EXPECT_FALSE(overwritten->has_value());
  EXPECT_EQ(*store_->read_log("agent"), "{\"d\":3}\n");
}

TEST_P(StoreTable, RefusesNamesOutsideTheSession) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case refused[] = {
      {"", "\"\" is no name in a session"},
      {"a//b", "\"a//b\" is no name in a session"},
      {"/a", "\"/a\" is no name in a session"},
      {"a/", "\"a/\" is no name in a session"},
      {".", "\".\" is no name in a session"},
      {"a/../b", "\"a/../b\" is no name in a session"},
      {"a\\b", "\"a\\\\b\" is no name in a session"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(text_of(store_->write_file(c.name, "x")), c.text) << c.name;
    auto read = store_->read_log(c.name);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.text);
    EXPECT_EQ(read.error().kind, IoKind::invalid_input);
  }
  // `a/b` is a valid name in the files area, where slashes make folders, but a log's name must be
  // a single part, hence the different message.
  auto log = store_->append_log("a/b", 0, "x");
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().text(), "\"a/b\" is no log name");
  EXPECT_FALSE(store_->read_file("../escape"));
  EXPECT_EQ(quoted_name("a\"\n\t\x01"), "\"a\\\"\\n\\t\\u{1}\"");
}

TEST_P(StoreTable, FilesAreaListsRemovesAndClears) {
  ASSERT_TRUE(store_->write_file("meta.json", "{}"));
  ASSERT_TRUE(store_->write_file("blobs/abc.png", "png"));
  ASSERT_TRUE(store_->append_file("plugins/p/notes", "a"));
  ASSERT_TRUE(store_->append_file("plugins/p/notes", "b"));
  EXPECT_EQ(*store_->read_file("plugins/p/notes"), "ab");
  auto names = *store_->list_files();
  // The listing's order is not part of the contract, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"blobs/abc.png", "meta.json", "plugins/p/notes"}));

  PluginFiles plugins(store_);
  // The plugin view shows only what lies under plugins/ and drops that prefix from the names.
  EXPECT_EQ(*plugins.list_files(), std::vector<std::string>{"p/notes"});

  EXPECT_TRUE(store_->remove_file("meta.json"));
  EXPECT_TRUE(store_->remove_file("meta.json"));  // a missing file is no error
  auto missing = store_->read_file("meta.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoKind::not_found);

  ASSERT_TRUE(store_->append_log("agent", 0, "{}\n"));
  ASSERT_TRUE(store_->clear());
  EXPECT_TRUE(store_->list_logs()->empty());
  EXPECT_TRUE(store_->list_files()->empty());
  // The store stays usable after a clear, and the log starts again from length 0.
  ASSERT_TRUE(store_->append_log("agent", 0, "{}\n"));
}

INSTANTIATE_TEST_SUITE_P(
    BothStores, StoreTable,
    testing::Values(StoreKind{"local",
                              [](const fs::path& p) -> std::shared_ptr<LogStore> {
                                return std::make_shared<LocalStore>(p);
                              }},
                    StoreKind{"memory",
                              [](const fs::path&) -> std::shared_ptr<LogStore> {
                                return std::make_shared<InMemoryStore>();
                              }}),
    [](const auto& info) { return info.param.name; });

TEST(LocalStore, LayoutOnDisk) {
  fs::path session = fresh_session("layout");
  LocalStore store(session);
  ASSERT_TRUE(store.append_log("agent", 0, "{}\n"));
  ASSERT_TRUE(store.write_file("blobs/k.png", "p"));
  EXPECT_TRUE(fs::exists(session / ".gantry-memory.lock"));
  EXPECT_TRUE(fs::exists(session / "logs" / "agent.jsonl"));
  EXPECT_TRUE(fs::exists(session / "files" / "blobs" / "k.png"));

  // Temporaries, other endings and a bare `.jsonl` are never listed.
  std::ofstream(session / "files" / "blobs" / "k.png.gantry-part") << "half";
  std::ofstream(session / "logs" / ".jsonl") << "";
  std::ofstream(session / "logs" / "notes.txt") << "";
  EXPECT_EQ(*store.list_files(), std::vector<std::string>{"blobs/k.png"});
  EXPECT_EQ(*store.list_logs(), std::vector<std::string>{"agent"});
  // Refused on writing because listings hide this ending: such a file would be stored and then
  // never listed.
  EXPECT_EQ(store.write_file("x.gantry-part", "").error().text(),
            "\"x.gantry-part\" ends as a file being written does");

  // A session without logs/ lists no logs; an older layout is refused as another version.
  EXPECT_TRUE(LocalStore(fresh_session("empty")).list_logs()->empty());
  // Passes with logs/ and files/ in place; a single .jsonl file directly in the session folder is
  // enough to turn the same check into a refusal.
  EXPECT_TRUE(check_session_layout(session));
  std::ofstream(session / "old.jsonl") << "";
  EXPECT_EQ(check_session_layout(session).error().text(),
            "this session was made by another version of gantry; start a new session");
}

TEST(LocalStore, ClearFinishesAnInterruptedClear) {
  fs::path session = fresh_session("clear");
  LocalStore store(session);
  ASSERT_TRUE(store.append_log("agent", 0, "{}\n"));
  // Sets up what a clear leaves when it stops halfway: a trash folder that still has content, next
  // to a live logs folder. Both must be gone afterwards, while the lock file stays.
  fs::create_directories(session / "logs.gantry-trash" / "old");
  std::ofstream(session / "logs.gantry-trash" / "old" / "a.jsonl") << "{}\n";
  ASSERT_TRUE(store.clear());
  EXPECT_FALSE(fs::exists(session / "logs.gantry-trash"));
  EXPECT_FALSE(fs::exists(session / "logs"));
  EXPECT_TRUE(fs::exists(session / ".gantry-memory.lock"));
}

// Reading takes no lock: another process holding the folder lock and appending does not block
// a read, and the next append's length check sees what changed.
TEST(LocalStore, ReadsWithoutTheLockWhileAnotherProcessAppends) {
  fs::path session = fresh_session("reader");
  LocalStore store(session);
  ASSERT_TRUE(store.append_log("agent", 0, "{\"a\":1}\n"));
  // Two pipes put the processes in order. The child writes to `ready` once its line is in the log;
  // the parent writes to `go` when it has finished reading, and until then the child keeps the
  // lock.
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = lock_session_folder(session);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the parent is told to read.
    std::ofstream(session / "logs" / "agent.jsonl", std::ios::app) << "{\"b\":2}\n";
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(go[0], &c, 1);
    // Ends the child without destructors or exit handlers, so it never returns into the test
    // runner, which only the parent carries on.
    std::_Exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(*store.read_log("agent"), "{\"a\":1}\n{\"b\":2}\n");  // the lock is held meanwhile
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child has ended, so its lock is gone and only the length can stop this append: the store
  // itself wrote 8 bytes, but the log now has 16.
  EXPECT_TRUE(store.append_log("agent", 8, "{}\n")->has_value());
  for (int fd : {ready[0], ready[1], go[0], go[1]})
    ::close(fd);
}

TEST(LogIndex, CompletePartEndsAfterTheLastWholeLine) {
  struct Case {
    std::string bytes;
    std::uint64_t complete;
    // Counts every newline-ended line, even one outside the complete part: a broken second line
    // gives 2 here while `complete` stays at 8, the end of the first.
    std::size_t lines;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"{\"a\":1}\n{\"b\":2}\n", 16, 2},
      {"{\"a\":1}\n{\"b\":2}", 8, 1},         // whole object without a newline: tail
      {"{\"a\":1}\n{\"b\":\n", 8, 2},         // newline-terminated start of an object: tail
      {"{\"a\":1}\n{\"b\":2}  \r\n", 19, 2},  // trailing white space is kept
      {"{\"a\":1}\n{} {}\n", 8, 2},           // two values on one line: tail
      {"garbage\n{}\n", 11, 2},               // only the last line is judged
  };
  for (const auto& c : cases) {
    LogIndex index = index_log_lines(c.bytes);
    EXPECT_EQ(index.complete, c.complete) << c.bytes;
    EXPECT_EQ(index.line_ends.size(), c.lines) << c.bytes;
  }
}

TEST(SessionMeta, ReadsTheKnownKeys) {
  InMemoryStore store;
  // A session without meta.json is no error: the call succeeds and holds no value.
  EXPECT_FALSE(read_session_meta(store)->has_value());
  ASSERT_TRUE(store.write_file(
      "meta.json", R"({"title":"Deck","updated":7,"labels":{"a":"b"},"other":1,"model":null})"));
  auto meta = read_session_meta(store);
  ASSERT_TRUE(meta && *meta);
  EXPECT_EQ((*meta)->title, "Deck");
  EXPECT_EQ((*meta)->updated, 7u);
  // Labels are kept as JSON text rather than taken apart. The null model reads as absent, and the
  // unknown key `other` is ignored.
  EXPECT_EQ((*meta)->labels, R"({"a":"b"})");
  EXPECT_FALSE((*meta)->model);
  ASSERT_TRUE(store.write_file("meta.json", R"({"title":1})"));
  EXPECT_EQ(read_session_meta(store).error().text(),
            "invalid type: integer `1`, expected a string at line 1 column 10");
}
