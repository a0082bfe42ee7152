// The chat's mark of a session log no longer saved, in each of its places.
#include "agent/harness/unsaved_mark.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace corvella::agent::harness {
namespace {

namespace fs = std::filesystem;

// Both notices add an ending to the shared start, so they are recognised without being equal to
// that start.
const std::string unsaved = std::string(unsaved_notice_start) + "Operation not permitted";
const std::string saved = std::string(saved_again_notice_start) + ".";

// A temporary tree with one existing chat folder and the two XDG folders pointed into it. The
// destructor removes the tree but leaves the variables set; the next Folders overwrites them.
struct Folders {
  Folders() {
    // mkdtemp writes the final name over the X characters, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "unsaved-mark-XXXXXX").string();
    root = fs::path(::mkdtemp(pattern.data()));
    fs::create_directories(root / "chats" / "0123456789abcde");
    fs::create_directories(root / "run");
    fs::create_directories(root / "cache");
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  }
  ~Folders() { fs::remove_all(root); }
  // Every file below the root, as paths relative to it.
  std::vector<std::string> files() const {
    // Only regular files are listed, so a folder left empty after its mark is taken does not
    // count.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), root).string());
    return found;
  }
  fs::path root;
};

TEST(UnsavedMark, stands_in_the_first_place_that_takes_it_and_is_taken_from_any) {
  struct Case {
    const char* name;
    const char* chat;                 // the chat folder, relative to the root
    const char* unset;                // a variable taken away, or none
    std::vector<std::string> marked;  // where the mark stands
  };
  // Each row rules out one more place than the row before: first the chat folder is missing, then
  // its parent too, then the runtime variable.
  const Case cases[] = {
      {"the chat's folder",
       "chats/0123456789abcde",
       nullptr,
       {"chats/0123456789abcde/.corvella/unsaved"}},
      // A chat folder that takes no file (here: one that is not there).
      {"beside the chat's folder",
       "chats/fedcba987654321",
       nullptr,
       {"chats/fedcba987654321.unsaved"}},
      {"the runtime folder", "gone/fedcba987654321", nullptr, {"run/corvella-chat-unsaved"}},
      {"the cache folder",
       "gone/fedcba987654321",
       "XDG_RUNTIME_DIR",
       {"cache/corvella-chat-unsaved"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    // Must follow the Folders constructor, which would set the variable again.
    if (c.unset) ::unsetenv(c.unset);
    const fs::path chat = folders.root / c.chat;
    const MarkNoted noted = note_session_saving(chat, unsaved);
    EXPECT_TRUE(noted.saving);
    EXPECT_EQ(noted.failure, std::nullopt);
    const std::vector<std::string> files = folders.files();
    // Stops the test here when the count is wrong, since files[0] is read next.
    ASSERT_EQ(files.size(), 1u);
    // The expected path is compared as a start, so a longer file name passes too.
    EXPECT_TRUE(files[0].starts_with(c.marked[0])) << files[0];
    // The mark must be readable and writable by its owner and closed to everyone else.
    EXPECT_EQ(fs::status(folders.root / files[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(take_unsaved_mark(chat));
    EXPECT_FALSE(take_unsaved_mark(chat)) << "told once";
    EXPECT_TRUE(folders.files().empty());
  }
}

TEST(UnsavedMark, that_no_place_takes_is_told_and_saved_again_takes_it_back) {
  Folders folders;
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_CACHE_HOME", (folders.root / "none" / "cache").c_str(), 1);
  const fs::path gone = folders.root / "gone" / "fedcba987654321";
  // All places refuse here: the chat's parent is missing, the runtime variable is unset and the
  // cache path lies under a missing folder. The notice still counts as one about saving, with the
  // failure reported beside it.
  const MarkNoted failed = note_session_saving(gone, unsaved);
  EXPECT_TRUE(failed.saving);
  ASSERT_TRUE(failed.failure.has_value());
  EXPECT_NE(failed.failure->find("could be made nowhere"), std::string::npos) << *failed.failure;

  const fs::path chat = folders.root / "chats" / "0123456789abcde";
  ::setenv("XDG_CACHE_HOME", (folders.root / "cache").c_str(), 1);
  // Shows that a mark was made; without it, the false from take_unsaved_mark below would prove
  // nothing.
  ASSERT_FALSE(note_session_saving(chat, unsaved).failure);
  EXPECT_TRUE(note_session_saving(chat, saved).saving);
  EXPECT_FALSE(take_unsaved_mark(chat));
  // Text with neither start is not about saving.
  EXPECT_FALSE(note_session_saving(chat, "Model: Fast.").saving);
}

}  // namespace
}  // namespace corvella::agent::harness
