// `Local::watch` on real inotify and on the clock: batches per burst, what each watch leaves out,
// created folders, ignore-file edits, polling, and links that lead out of the tree.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "gantry/tools/workspace/local.h"
#include "scoped_env.h"
#include "scratch_folder.h"

namespace gantry_tools::workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void touch(const fs::path& path, std::string_view content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The next batch within `wait`, or none.
std::optional<ChangedPaths> next_batch(WatchHandle& handle,
                                       std::chrono::milliseconds wait = 2000ms) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < end) {
    if (auto batch = handle.changes.try_receive()) return batch;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

// Every batch that arrives until `quiet` passes without one.
std::vector<ChangedPaths> batches_until_quiet(WatchHandle& handle,
                                              std::chrono::milliseconds quiet = 800ms) {
  std::vector<ChangedPaths> batches;
  while (auto batch = next_batch(handle, quiet))
    batches.push_back(std::move(*batch));
  return batches;
}

// How many threads of this process are named "gantry-watch".
int watch_threads() {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == watch_thread_name) ++count;
  }
  return count;
}

bool watch_threads_end_within(std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (watch_threads() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  return watch_threads() == 0;
}

// A tree of its own whose git configuration is the test's, with the watch's root made.
struct WatchedTree {
  explicit WatchedTree(std::string_view name)
      : root(test_support::scratch_folder(name)),
        env{{"HOME", (root / "home").string()},
            {"XDG_CONFIG_HOME", (root / "home" / ".config").string()}} {
    fs::create_directories(root / "home");
    root /= "tree";
    fs::create_directories(root);
  }
  fs::path root;
  test_support::ScopedEnv env;
};

const Local watcher;

TEST(Watch, a_burst_of_writes_is_one_batch_with_each_path_once) {
  WatchedTree tree("watch-burst");
  auto handle = watcher.watch(tree.root, true, Listing::visible);
  ASSERT_TRUE(handle.has_value());
  for (int i = 0; i < 5; ++i)
    touch(tree.root / "a.txt", std::to_string(i));
  touch(tree.root / "b.txt");
  const auto batches = batches_until_quiet(*handle);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], (ChangedPaths{tree.root / "a.txt", tree.root / "b.txt"}));
}

TEST(Watch, events_every_10_ms_for_two_seconds_close_a_batch_every_500_ms) {
  WatchedTree tree("watch-steady");
  auto handle = watcher.watch(tree.root, true, Listing::visible);
  ASSERT_TRUE(handle.has_value());
  const auto end = std::chrono::steady_clock::now() + 2s;
  // A loaded machine can hold this loop past the watch's 50 ms quiet time; each such stall rightly
  // closes a batch of its own, so it is counted beside the five the steady events make.
  std::size_t stalls = 0;
  auto last = std::chrono::steady_clock::now();
  for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
    touch(tree.root / "tick.txt", std::to_string(i));
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= 40ms) ++stalls;
    last = now;
    std::this_thread::sleep_for(10ms);
  }
  const auto batches = batches_until_quiet(*handle);
  EXPECT_GE(batches.size(), 3u);
  EXPECT_LE(batches.size(), 5u + stalls);
  for (const ChangedPaths& batch : batches)
    EXPECT_EQ(batch, ChangedPaths{tree.root / "tick.txt"});
}

TEST(Watch, a_watch_that_is_not_recursive_hears_only_its_own_children) {
  WatchedTree tree("watch-flat");
  fs::create_directories(tree.root / "sub");
  auto handle = watcher.watch(tree.root, false, Listing::visible);
  ASSERT_TRUE(handle.has_value());
  touch(tree.root / "sub" / "deep.txt");
  fs::create_directories(tree.root / "made");
  touch(tree.root / "made" / "inside.txt");
  touch(tree.root / "top.txt");
  const auto batches = batches_until_quiet(*handle);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], ChangedPaths{tree.root / "top.txt"});
}

TEST(Watch, a_created_folder_is_scanned_for_its_files_and_not_reported_itself) {
  WatchedTree tree("watch-created");
  auto handle = watcher.watch(tree.root, true, Listing::visible);
  ASSERT_TRUE(handle.has_value());
  fs::create_directories(tree.root / "new" / "deeper");
  touch(tree.root / "new" / "a.txt");
  touch(tree.root / "new" / "deeper" / "b.txt");
  touch(tree.root / "new" / ".hidden");
  const auto batches = batches_until_quiet(*handle);
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches[0],
            (ChangedPaths{tree.root / "new" / "a.txt", tree.root / "new" / "deeper" / "b.txt"}));
  // The new folders are watched from now on.
  touch(tree.root / "new" / "deeper" / "c.txt");
  EXPECT_EQ(next_batch(*handle), ChangedPaths{tree.root / "new" / "deeper" / "c.txt"});
}

// `ln -s / x` in a watched tree must not walk the disk nor report files outside the tree.
TEST(Watch, a_created_link_to_a_folder_is_never_scanned_nor_followed) {
  WatchedTree tree("watch-link");
  auto handle = watcher.watch(tree.root, true, Listing::all);
  ASSERT_TRUE(handle.has_value());
  fs::create_directory_symlink("/", tree.root / "x");
  fs::create_directory_symlink(tree.root.parent_path() / "home", tree.root / "y");
  touch(tree.root / "real.txt");
  const auto batches = batches_until_quiet(*handle);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], ChangedPaths{tree.root / "real.txt"});
  touch(tree.root.parent_path() / "home" / "through_link.txt");
  EXPECT_EQ(next_batch(*handle, 700ms), std::nullopt);
}

TEST(Watch, each_mode_leaves_out_its_names) {
  struct Case {
    Listing listing;
    ChangedPaths reported;  // below the tree
  };
  const std::vector<Case> cases = {
      {Listing::visible, {"plain.txt"}},
      {Listing::hidden, {".dot", "plain.txt", "target/t.txt"}},
      {Listing::all, {".dot", ".git/x", "plain.txt", "target/t.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.listing));
    WatchedTree tree("watch-modes-" + std::to_string(static_cast<int>(c.listing)));
    fs::create_directories(tree.root / ".git");
    fs::create_directories(tree.root / "target");
    auto handle = watcher.watch(tree.root, true, c.listing);
    ASSERT_TRUE(handle.has_value());
    for (const char* name : {".dot", ".git/x", "plain.txt", "target/t.txt"})
      touch(tree.root / name);
    ChangedPaths expected;
    for (const fs::path& name : c.reported)
      expected.push_back(tree.root / name);
    const auto batches = batches_until_quiet(*handle);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], expected);
  }
}

TEST(Watch, ignore_files_count_and_an_edit_of_one_counts_from_the_next_event) {
  WatchedTree tree("watch-ignores");
  fs::create_directories(tree.root / ".git");
  touch(tree.root / ".gitignore", "*.log\nbuild/\n");
  touch(tree.root / "sub" / ".gitignore", "!keep.log\n");
  touch(tree.root / "sub" / ".ignore", "*.tmp\n");
  auto handle = watcher.watch(tree.root, true, Listing::visible);
  ASSERT_TRUE(handle.has_value());
  for (const char* name : {"a.log", "a.txt", "build/b.txt", "sub/keep.log", "sub/c.tmp"})
    touch(tree.root / name);
  auto batches = batches_until_quiet(*handle);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], (ChangedPaths{tree.root / "a.txt", tree.root / "sub" / "keep.log"}));

  touch(tree.root / ".gitignore", "build/\n");
  batches_until_quiet(*handle, 300ms);
  touch(tree.root / "a.log", "again");
  EXPECT_EQ(next_batch(*handle), ChangedPaths{tree.root / "a.log"});
}

TEST(Watch, rules_above_the_watched_folder_count_only_up_to_the_repository_root) {
  WatchedTree tree("watch-above");
  // Outside a repository the rules end at the watched folder.
  touch(tree.root / ".ignore", "*.tmp\n");
  fs::create_directories(tree.root / "plain");
  // Inside one, the repository's own `.gitignore` above the watched folder counts.
  fs::create_directories(tree.root / "repo" / ".git");
  touch(tree.root / "repo" / ".gitignore", "*.log\n");
  fs::create_directories(tree.root / "repo" / "sub");

  auto plain = watcher.watch(tree.root / "plain", true, Listing::visible);
  auto sub = watcher.watch(tree.root / "repo" / "sub", true, Listing::visible);
  ASSERT_TRUE(plain.has_value() && sub.has_value());
  touch(tree.root / "plain" / "x.tmp");
  touch(tree.root / "repo" / "sub" / "a.log");
  touch(tree.root / "repo" / "sub" / "b.txt");
  EXPECT_EQ(batches_until_quiet(*plain),
            std::vector<ChangedPaths>{{tree.root / "plain" / "x.tmp"}});
  EXPECT_EQ(batches_until_quiet(*sub),
            std::vector<ChangedPaths>{{tree.root / "repo" / "sub" / "b.txt"}});
}

TEST(Watch, a_single_file_reports_itself_only) {
  WatchedTree tree("watch-file");
  touch(tree.root / "one.log");
  auto handle = watcher.watch(tree.root / "one.log", true, Listing::visible);
  ASSERT_TRUE(handle.has_value());
  touch(tree.root / "other.txt");
  touch(tree.root / "one.log", "changed");
  EXPECT_EQ(batches_until_quiet(*handle), std::vector<ChangedPaths>{{tree.root / "one.log"}});
  fs::remove(tree.root / "one.log");
  EXPECT_EQ(next_batch(*handle), ChangedPaths{tree.root / "one.log"});
}

TEST(Watch, a_path_that_does_not_exist_yet_is_polled_once_a_second) {
  WatchedTree tree("watch-poll");
  const fs::path later = tree.root / "later";
  std::optional<WatchHandle> handle = watcher.watch(later, true, Listing::visible).value();
  ASSERT_TRUE(handle.has_value());
  touch(later / "f.txt", "one");
  EXPECT_EQ(next_batch(*handle, 2500ms), ChangedPaths{later / "f.txt"});
  touch(later / "f.txt", "longer");
  EXPECT_EQ(next_batch(*handle, 2500ms), ChangedPaths{later / "f.txt"});
  fs::permissions(later / "f.txt", fs::perms::owner_read);
  EXPECT_EQ(next_batch(*handle, 1500ms), std::nullopt);  // the read-only flag is not kept
  fs::remove(later / "f.txt");
  EXPECT_EQ(next_batch(*handle, 2500ms), ChangedPaths{later / "f.txt"});

  handle.reset();
  EXPECT_TRUE(watch_threads_end_within(2s));
}

TEST(Watch, dropping_the_handle_ends_the_watch) {
  WatchedTree tree("watch-drop");
  std::optional<WatchHandle> handle = watcher.watch(tree.root, true, Listing::visible).value();
  auto changes = std::move(handle->changes);
  handle.reset();  // the guard goes: the thread ends and the channel with it
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (!changes.finished() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(changes.finished());
  EXPECT_EQ(changes.try_receive(), std::nullopt);
  EXPECT_TRUE(watch_threads_end_within(1s));
}

}  // namespace
}  // namespace gantry_tools::workspace
