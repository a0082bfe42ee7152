// The credential stores: the file store's modes and entries, the memory store, the size limit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "system/credentials.h"

namespace {

using corvella_system::CredentialError;

// The path comes back with nothing at it: whatever an earlier run left is removed, so the store
// has to make the folder itself unless the test creates it first.
std::filesystem::path fresh_store_folder(const char* name) {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / (std::string("credentials-") + name);
  std::filesystem::remove_all(folder);
  return folder;
}

// lstat judges a link as itself and not by its target. The mask 07777 keeps the setuid, setgid and
// sticky bits, so a comparison with 0600u fails on those as well.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(FileCredentialStore, folder_is_0700_and_every_entry_0600_whatever_the_umask) {
  const std::filesystem::path root = fresh_store_folder("modes");
  const std::filesystem::path folder = root / "Corvella" / "credentials";
  // A umask of 0 takes no bits away, so the modes seen below are the store's own doing. The umask
  // belongs to the whole process and is put back before the ASSERT lines, which can leave the test
  // early.
  const mode_t old_umask = ::umask(0);
  auto store = corvella_system::make_file_store(folder);
  const auto wrote = store->write("corvella-account.Corvella", "3");
  const auto replaced = store->write("corvella-account.Corvella", "4");
  ::umask(old_umask);
  ASSERT_TRUE(wrote);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "corvella-account.Corvella"), 0600u);
  EXPECT_EQ(store->read("corvella-account.Corvella").value_or("none"), "4");
  // Nothing but the entry is left behind by the writes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(FileCredentialStore, a_wider_folder_is_narrowed_and_a_link_is_never_followed) {
  const std::filesystem::path folder = fresh_store_folder("links");
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  const std::filesystem::path elsewhere = fresh_store_folder("links-target");
  std::filesystem::create_directories(elsewhere);
  // The link's target does not exist. A write that followed the link would create "stolen" in the
  // other folder, which the exists check below would notice.
  std::filesystem::create_symlink(elsewhere / "stolen", folder / "planted.Corvella");

  auto store = corvella_system::make_file_store(folder);
  ASSERT_TRUE(store->write("other.Corvella", "x"));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_FALSE(store->read("planted.Corvella"));
  // The name that could not be read a line earlier is now written as an ordinary entry: the value
  // reads back, and nothing appears at the link's target.
  ASSERT_TRUE(store->write("planted.Corvella", "secret"));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "stolen"));
  EXPECT_EQ(store->read("planted.Corvella").value_or("none"), "secret");
}

TEST(FileCredentialStore, a_target_cannot_name_a_path_outside_the_folder) {
  const std::filesystem::path folder = fresh_store_folder("names");
  // The store sits one level down, so a name that climbed out with "../" would land in the test's
  // own folder, where it can be looked for. Such a name is accepted and reads back under the same
  // spelling.
  auto store = corvella_system::make_file_store(folder / "inner");
  ASSERT_TRUE(store->write("../escape.Corvella", "x"));
  EXPECT_FALSE(std::filesystem::exists(folder / "escape.Corvella"));
  EXPECT_EQ(store->read("../escape.Corvella").value_or("none"), "x");
}

TEST(CredentialStores, missing_entries_and_the_size_limit_answer_alike) {
  const std::filesystem::path folder = fresh_store_folder("alike");
  for (auto store :
       {corvella_system::make_memory_store(), corvella_system::make_file_store(folder)}) {
    auto read = store->read("none.Corvella");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, CredentialError::Kind::no_entry);
    auto removed = store->remove("none.Corvella");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, CredentialError::Kind::no_entry);

    // 1280 UTF-16 units fit; one more does not, and a character beyond the BMP counts two.
    EXPECT_TRUE(store->write("big.Corvella", std::string(1280, 'a')));
    EXPECT_FALSE(store->write("big.Corvella", std::string(1281, 'a')));
    // 1279 units plus a surrogate pair make 1281, one too many. The refused writes must leave the
    // 1280-unit value in place, as the read below checks.
    EXPECT_FALSE(store->write("big.Corvella", std::string(1279, 'a') + "\xF0\x9F\x98\x80"));
    EXPECT_EQ(store->read("big.Corvella").value_or("none"), std::string(1280, 'a'));
    // The byte FF occurs nowhere in valid UTF-8, so this is refused for its content and not its
    // length.
    EXPECT_FALSE(store->write("bad.Corvella", "\xFF"));
  }
}

TEST(CredentialEntry, an_entry_is_kept_under_its_name_and_the_service_name) {
  auto store = corvella_system::make_memory_store();
  // open_entry is given no store, so it works on the one set here for the process; reading through
  // the test's own pointer then shows the full name the entry was kept under.
  corvella_system::set_process_credential_store(store);
  auto entry = corvella_system::open_entry("corvella-account");
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->write("1"));
  EXPECT_EQ(store->read("corvella-account.Corvella").value_or("none"), "1");
  corvella_system::set_process_credential_store(nullptr);
}

}  // namespace
