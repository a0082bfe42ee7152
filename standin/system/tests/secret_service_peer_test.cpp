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
#include <vector>

#include "missing_peer.h"
#include "system/credentials.h"

namespace {

using corvella_system::CredentialError;

// A private session bus with gnome-keyring's secrets component on it, unlocked with a
// password of its own, so the test never meets the user's keyring. `why_not` says what could not
// start.
//
// Asked in the moment between its answering on the bus and its login keyring's unlock, the
// daemon (42.1) can keep serving without that keyring for good: beside a busy machine a quarter
// of the starts asked at once answered "/" for the default alias for a minute, with login.keyring
// on disk and only the session collection listed (none of 32 asked first 3 s after the start).
// A start whose daemon does not name a default collection within 10 s, asked on the bus by
// dbus-send (never through the code under test, which has not touched a bus yet), is ended and
// made anew, at most three times.
class PrivateKeyring {
 public:
  PrivateKeyring() {
    for (int start = 1; start <= kStarts; ++start) {
      if (!start_once(start)) return;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < give_up) {
        if (names_a_default_collection()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      std::printf("keyring start %d named no default collection within 10 s; ended\n", start);
      stop();
    }
    why_not = "gnome-keyring-daemon named no default collection within 10 s in " +
              std::to_string(kStarts) + " starts";
  }
  ~PrivateKeyring() {
    stop();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::error_code ignored;
    for (const std::string& folder : folders_)
      std::filesystem::remove_all(folder, ignored);
  }
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  std::string why_not;

 private:
  static constexpr int kStarts = 3;

  bool start_once(int start) {
    FILE* bus =
        ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!bus) {
      why_not = "dbus-daemon could not be started";
      return false;
    }
    char address[512] = {};
    long pid = 0;
    const bool read =
        std::fgets(address, sizeof address, bus) && std::fscanf(bus, "%ld", &pid) == 1;
    ::pclose(bus);
    if (!read || pid <= 0) {
      why_not = "dbus-daemon did not start";
      return false;
    }
    bus_pid_ = static_cast<pid_t>(pid);
    address_ = address;
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r'))
      address_.pop_back();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // The login keyring is made in a folder of this start's own, never in the user's home, and
    // never one another copy of the test (or an earlier start, whose daemon may still be
    // leaving) shares: a daemon started on a runtime folder where one already answers hands the
    // unlock to that one, whose bus this test is not on.
    const std::string data = ::testing::TempDir() + "secret-service-keyrings-" +
                             std::to_string(::getpid()) + "-" + std::to_string(start);
    folders_.push_back(data);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data + "/run");
    std::filesystem::permissions(data + "/run", std::filesystem::perms::owner_all);
    const std::string command =
        "XDG_DATA_HOME='" + data + "' XDG_RUNTIME_DIR='" + data +
        "/run' gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1";
    FILE* keyring = ::popen(command.c_str(), "w");
    if (!keyring) {
      why_not = "gnome-keyring-daemon could not be started";
      return false;
    }
    std::fputs("corvella-test", keyring);
    if (::pclose(keyring) != 0) {
      why_not = "gnome-keyring-daemon did not start";
      return false;
    }
    return true;
  }

  // The daemon's own answer to ReadAlias("default"): a collection's path, not "/".
  bool names_a_default_collection() const {
    const std::string command =
        "dbus-send --bus='" + address_ +
        "' --print-reply --reply-timeout=2000 --dest=org.freedesktop.secrets "
        "/org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default "
        "2>/dev/null";
    FILE* reply = ::popen(command.c_str(), "r");
    if (!reply) return false;
    std::string text;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, reply))
      text += chunk;
    ::pclose(reply);
    return text.find("object path \"/org/freedesktop/secrets/collection/") != std::string::npos;
  }

  // The keyring daemon leaves when its bus goes.
  void stop() {
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    bus_pid_ = 0;
  }

  pid_t bus_pid_ = 0;
  std::string address_;
  std::vector<std::string> folders_;
};

TEST(SecretServiceStore, entries_are_written_read_replaced_and_removed) {
  PrivateKeyring keyring;
  if (!keyring.why_not.empty()) SKIP_OR_FAIL_WITHOUT_PEER(keyring.why_not);
  // The daemon named its default collection; the store's own opening may still meet a moment
  // where it doesn't: wait for the store to open, bounded only against a daemon that never
  // serves it.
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
