// The Secret Service store against a real service: gnome-keyring-daemon on a private session
// bus of its own. Skipped, saying why, when the daemon cannot start; failed so in a CI run, where
// a missing peer means the test did not test what it says.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "missing_peer.h"
#include "system/credentials.h"

namespace {

using corvella_system::CredentialError;

// A private session bus with gnome-keyring's secrets component on it, unlocked with a
// password of its own, so the test never meets the user's keyring. `why_not` says what could not start.
class PrivateKeyring {
 public:
  PrivateKeyring() {
    FILE* bus =
        ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!bus) {
      why_not = "dbus-daemon could not be started";
      return;
    }
    char address[512] = {};
    long pid = 0;
    const bool read =
        std::fgets(address, sizeof address, bus) && std::fscanf(bus, "%ld", &pid) == 1;
    ::pclose(bus);
    if (!read || pid <= 0) {
      why_not = "dbus-daemon did not start";
      return;
    }
    bus_pid_ = static_cast<pid_t>(pid);
    std::string text = address;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
    // The login keyring is made in a folder of this run's own, never in the user's home, and
    // never one another copy of the test shares: a daemon started on a runtime folder where one
    // already answers hands the unlock to that one, whose bus this test is not on.
    data_ = ::testing::TempDir() + "secret-service-keyrings-" + std::to_string(::getpid());
    const std::string& data = data_;
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data + "/run");
    std::filesystem::permissions(data + "/run", std::filesystem::perms::owner_all);
    const std::string command =
        "XDG_DATA_HOME='" + data + "' XDG_RUNTIME_DIR='" + data +
        "/run' gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1";
    FILE* keyring = ::popen(command.c_str(), "w");
    if (!keyring) {
      why_not = "gnome-keyring-daemon could not be started";
      return;
    }
    std::fputs("corvella-test", keyring);
    if (::pclose(keyring) != 0) why_not = "gnome-keyring-daemon did not start";
  }
  ~PrivateKeyring() {
    // The keyring daemon leaves when its bus goes.
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::error_code ignored;
    if (!data_.empty()) std::filesystem::remove_all(data_, ignored);
  }
  std::string why_not;

 private:
  pid_t bus_pid_ = 0;
  std::string data_;
};

TEST(SecretServiceStore, entries_are_written_read_replaced_and_removed) {
  PrivateKeyring keyring;
  if (!keyring.why_not.empty()) SKIP_OR_FAIL_WITHOUT_PEER(keyring.why_not);
  // The daemon loads its login collection a moment after it answers, later on a loaded machine:
  // wait for the store to open, bounded only against a daemon that never serves it.
  auto store = corvella_system::open_secret_service_store();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!store && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    store = corvella_system::open_secret_service_store();
  }
  if (!store)
    SKIP_OR_FAIL_WITHOUT_PEER(
        "no Secret Service answered the opening of the store: " << store.error());
  const std::string target = "secret-service-test.Corvella";

  auto missing = (*store)->read(target);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CredentialError::Kind::no_entry);

  auto first = (*store)->write(target, "first \xC3\xA9");
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ((*store)->read(target).value_or("none"), "first \xC3\xA9");
  ASSERT_TRUE((*store)->write(target, "second"));
  EXPECT_EQ((*store)->read(target).value_or("none"), "second");
  EXPECT_FALSE((*store)->write(target, std::string(1281, 'x')));
  EXPECT_EQ((*store)->read(target).value_or("none"), "second");

  ASSERT_TRUE((*store)->remove(target));
  auto removed = (*store)->remove(target);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, CredentialError::Kind::no_entry);
}

}  // namespace
