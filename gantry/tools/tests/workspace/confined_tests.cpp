// `Local` confined to a workspace: every path resolved beneath the root without following a
// link, so a folder swapped for a link to somewhere else while the tools work never leads out;
// and the bounds on paths no system could open.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "gantry/tools/serve/serve.h"
#include "gantry/tools/workspace/local.h"
#include "scratch_folder.h"
#include "walk/beneath.h"

namespace gantry_tools::workspace {
namespace confined {

namespace fs = std::filesystem;

// Checks that a Local built with a root keeps file operations beneath it, even while another
// thread exchanges a folder on the path with a link that leads out. The ConfinedLocal tests run
// once for each value of set_beneath_by_openat2; the switch outlives a test, so TearDown sets it
// back to true. The other tests cover limits: the length of temporary names, of single names and
// of whole paths, and the time that folding a long path may take.
void put_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A scratch folder made and named by its real path.
fs::path made_scratch(std::string_view name) {
  const fs::path folder = test_support::scratch_folder(name);
  // The folder has to exist before the next step, because canonical fails on a missing path.
  fs::create_directories(folder);
  return fs::canonical(folder);
}

std::size_t entries_in(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
    ++count;
  return count;
}

// Swaps two names back and forth with RENAME_EXCHANGE until told to stop.
class Swapper {
 public:
  Swapper(fs::path one, fs::path other)
      : thread_([this, one = std::move(one), other = std::move(other)] {
          while (!stop_.load()) {
            // The exchange is one atomic step, so neither name is missing at any moment, as one
            // would be between two ordinary renames. A failed exchange is not counted and the loop
            // tries again.
            if (::syscall(SYS_renameat2, AT_FDCWD, one.c_str(), AT_FDCWD, other.c_str(),
                          RENAME_EXCHANGE) == 0)
              swaps_.fetch_add(1);
          }
        }) {}
  // The thread is joined before the members it uses are destroyed; destroying a std::thread that
  // is still joinable would end the process.
  ~Swapper() {
    stop_.store(true);
    thread_.join();
  }
  std::uint64_t swaps() const { return swaps_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> swaps_{0};
  // Declared last because members are initialised in order of declaration, and the thread uses
  // both atomics from its first step.
  std::thread thread_;
};

class ConfinedLocal : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { walk::set_beneath_by_openat2(GetParam()); }
  void TearDown() override { walk::set_beneath_by_openat2(true); }
};

TEST_P(ConfinedLocal, a_folder_swapped_with_a_link_outside_never_lets_a_write_or_read_out) {
  const fs::path base = made_scratch("confined-race");
  const fs::path root = base / "ws";
  const fs::path outside = base / "outside";
  put_file(root / "sub" / "known.txt", "inside");
  put_file(outside / "known.txt", "the user's secret");
  // Swapper exchanges this link with the real folder, so the name `sub` is the folder holding
  // `inside` at one moment and a link to the outside folder at the next.
  fs::create_directory_symlink(outside, root / "swap");
  const Local confined(root);

  // Counts successes. A try that meets the link is expected to fail and is no error.
  std::size_t written = 0;
  std::size_t read = 0;
  std::uint64_t swaps = 0;
  {
    // Ends with this block, where its destructor stops the thread, so the checks after it look at
    // names that no longer move.
    Swapper swapper(root / "sub", root / "swap");
    // 300 tries, and more while none found the folder in place: on a loaded machine the
    // swapping thread can run through all 300 (each try is checked all the same).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 300 || (written + read == 0 && std::chrono::steady_clock::now() < until);
         ++i) {
      if (confined.write(root / "sub" / ("f" + std::to_string(i) + ".txt"), "x")) ++written;
      auto seen = confined.read_bounded(root / "sub" / "known.txt", 100);
      if (seen) {
        ++read;
        EXPECT_EQ(seen->bytes, "inside");
      }
    }
    swaps = swapper.swaps();
  }
  // Without a single swap the tries would have met no race and proved nothing.
  EXPECT_GT(swaps, 0u);
  // Nothing of the 300 writes reached the folder outside, and no read saw its file.
  EXPECT_EQ(entries_in(outside), 1u);
  // The number of swaps may be odd or even, so the link can end up under either name. Wherever it
  // is, it must still point to the outside folder.
  EXPECT_EQ(fs::read_symlink(fs::is_symlink(root / "swap") ? root / "swap" : root / "sub"),
            outside);
  // A Local that refused everything would pass the checks above, so at least one try must have
  // succeeded.
  EXPECT_GT(written + read, 0u);
}

TEST_P(ConfinedLocal, paths_outside_and_links_on_the_way_are_refused) {
  const fs::path base = made_scratch("confined-bounds");
  const fs::path root = base / "ws";
  put_file(root / "a.txt", "a");
  put_file(base / "outside" / "b.txt", "b");
  fs::create_directory_symlink(base / "outside", root / "out");
  const Local confined(root);
  // Four ways out: a path plainly outside, an existing file behind a link, a new file behind that
  // link, and `..` from the root.
  for (const fs::path& path : {base / "outside" / "b.txt", root / "out" / "b.txt",
                               root / "out" / "new.txt", root / ".." / "outside" / "b.txt"}) {
    SCOPED_TRACE(path.string());
    auto wrote = confined.write(path, "x");
    ASSERT_FALSE(wrote.has_value());
    EXPECT_EQ(wrote.error().kind, IoErrorKind::permission_denied) << wrote.error().text;
    EXPECT_FALSE(confined.read_bounded(path, 10).has_value());
    EXPECT_FALSE(confined.remove(path).has_value());
  }
  EXPECT_FALSE(fs::exists(base / "outside" / "new.txt"));
  EXPECT_EQ(confined.read_bounded(root / "a.txt", 10)->bytes, "a");
  EXPECT_TRUE(confined.write(root / "deep" / "er" / "c.txt", "c").has_value());
  // Folders made on the way to a new file are open to their owner alone, mode 0700.
  EXPECT_EQ((fs::status(root / "deep").permissions() & fs::perms::all), fs::perms::owner_all);
  // `moved` does not exist yet, so the rename has to make it.
  EXPECT_TRUE(confined.rename(root / "deep" / "er" / "c.txt", root / "moved" / "c.txt"));
  EXPECT_EQ(confined.stat(root / "moved" / "c.txt")->kind, FileStat::Kind::file);
  // A confined stat answers for the link itself and not for the folder it points to.
  EXPECT_EQ(confined.stat(root / "out")->kind, FileStat::Kind::other);
}

INSTANTIATE_TEST_SUITE_P(ByOpenat2AndByTheWalk, ConfinedLocal, ::testing::Bool());

TEST(ConfinedNames, a_name_of_255_bytes_is_written_through_a_temporary_name_within_name_max) {
  const fs::path root = made_scratch("confined-names");
  const Local confined(root);
  for (std::size_t length : {240u, 241u, 250u, 255u}) {
    const std::string name(length, 'n');
    // A temporary name adds two dots, both numbers, a dash and `.tmp`. With 7 and 20 digits that
    // is 34 bytes, so even the name of 240 would reach 274 if it were not cut.
    EXPECT_LE(temporary_name(name, 4194304, 18446744073709551615u).size(), std::size_t{NAME_MAX});
    EXPECT_TRUE(confined.write(root / name, "x").has_value()) << length;
  }
  // A name cut for its temporary is never cut inside a character.
  const std::string accented = std::string(1, 'a') + [] {
    std::string text;
    for (int i = 0; i < 127; ++i)
      text += "é";
    return text;
  }();
  // The name is one `a` and 127 characters of two bytes, 255 in all. The leading dot and the
  // ending take 9, which leaves 246 bytes, and a cut at exactly 246 would split a character.
  const std::string temporary = temporary_name(accented, 1, 1);
  EXPECT_LE(temporary.size(), std::size_t{NAME_MAX});
  EXPECT_TRUE(temporary.ends_with(".1-1.tmp"));
  // Less the ending, the dot and the `a`, what remains must be whole two-byte characters, hence an
  // even number of bytes.
  EXPECT_EQ((temporary.size() - std::string_view(".1-1.tmp").size() - 2) % 2, 0u);
}

TEST(OverlongPaths, a_path_of_40000_names_is_refused_at_once) {
  std::string path;
  for (int i = 0; i < 40000; ++i)
    path += "a/";
  const auto started = std::chrono::steady_clock::now();
  auto refusal = serve::overlong_path(path);
  serve::FileToolConfig tool{fs::path("/ws"), true, std::make_shared<Local>(), {}};
  auto resolved = serve::resolve_tool_path(tool, path);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(refusal, "the path is 80000 bytes long; a path may have at most 4096");
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error().message, *refusal);
  // Both calls together have to finish within this bound, so the refusal must come from the length
  // and not from work done for each of the 40000 names.
  EXPECT_LT(took, std::chrono::milliseconds(10));
  EXPECT_EQ(serve::overlong_path("a/" + std::string(256, 'n') + "/b"),
            "a name in the path is 256 bytes long; a name may have at most 255");
  // The limit for a single name is inclusive: 255 bytes pass and 256 do not.
  EXPECT_EQ(serve::overlong_path("a/" + std::string(255, 'n') + "/b"), std::nullopt);
}

TEST(Canonical, long_paths_fold_in_time_that_grows_with_their_names) {
  // 2,000 names, most of them missing, with ".." among them: folded by name as before.
  std::string path = "/";
  // Each round keeps `m` and folds `x/..` away, so 1,000 rounds leave `/m` repeated 1,000 times.
  for (int i = 0; i < 1000; ++i)
    path += "m/x/../";
  const Local disk;
  const auto started = std::chrono::steady_clock::now();
  const fs::path folded = disk.canonical(path);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
  std::string expected = "/";
  for (int i = 0; i < 1000; ++i)
    expected += i == 0 ? "m" : "/m";
  // Compares the text of the paths, so a doubled or trailing slash would show.
  EXPECT_EQ(folded.native(), expected);
  EXPECT_EQ(disk.canonical("/usr/./bin/../lib/").native(), fs::canonical("/usr/lib").native());
}

}  // namespace confined
}  // namespace gantry_tools::workspace
