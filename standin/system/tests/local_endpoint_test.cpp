/*
 * Runs a Unix domain socket listener and its client against each other on real sockets, checking
 * names, modes, cleanup, traffic, errors and the peer's user. The fixture gives each test a new
 * temporary folder; the listener makes its socket in a folder below it, and clients find it by the
 * listener's path. One thread plays both ends, which works because the kernel completes a
 * connection while it still waits in the queue: connect first, accept afterwards. The socket lasts
 * as long as the listener object, so a test keeps that object alive while it uses the path.
 */
#include "system/local_endpoint.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

using corvella_system::connect_local_endpoint;
using corvella_system::ListenOptions;
using corvella_system::LocalListener;

class LocalEndpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable string, and base_ is taken only
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "endpoint-test-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  // Failure is thrown because ASSERT macros work only in functions that return void; GoogleTest
  // reports the exception as a failed test. The listener is moved out, so the caller's scope
  // decides when its files go.
  LocalListener listen(int backlog = 16) {
    auto listener = LocalListener::open({.folder_base = base_, .backlog = backlog});
    if (!listener) throw std::system_error(listener.error());
    return std::move(*listener);
  }

  std::filesystem::path base_;
};

TEST_F(LocalEndpoint, listens_on_a_named_socket_in_a_private_folder_and_removes_both) {
  std::filesystem::path path, folder;
  {
    // The inner block ends the listener's life, while path and folder outlive it for the checks
    // that both are gone.
    auto listener = listen();
    path = listener.path();
    folder = path.parent_path();
    EXPECT_EQ(folder.parent_path(), base_);
    EXPECT_TRUE(std::regex_match(
        path.filename().string(),
        std::regex("corvella-mcp-" + std::to_string(getpid()) + "-[0-9a-f]{16}\\.sock")));
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_NE(listen().path(), path);  // every listener gets a name of its own
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// The socket file is bound under the process's umask; under umask 0 it was 0777 (others could
// connect once they reached the folder). It is its user's alone whatever the umask.
TEST_F(LocalEndpoint, the_socket_file_is_its_users_alone_under_any_umask) {
  // The umask alone could not give 0600: bind asks for 0777, so even 077 would leave 0700. The
  // expected mode therefore has to be set explicitly.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const mode_t before = ::umask(mask);
    auto listener = LocalListener::open({.folder_base = base_});
    ::umask(before);
    ASSERT_TRUE(listener) << listener.error().message();
    struct stat info {};
    ASSERT_EQ(stat(listener->path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "umask " << mask;
    ASSERT_EQ(stat(listener->path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "umask " << mask;
    // Still a listener its user reaches.
    EXPECT_TRUE(connect_local_endpoint(listener->path()));
  }
}

TEST_F(LocalEndpoint, a_connection_carries_bytes_both_ways) {
  auto listener = listen();
  auto client = connect_local_endpoint(listener.path());
  ASSERT_TRUE(client) << client.error().message();
  auto server = listener.accept();
  ASSERT_TRUE(server) << server.error().message();
  ASSERT_EQ(write(client->get(), "token\n", 6), 6);
  char buffer[16] = {};
  // The buffer starts zeroed, so the six bytes read are followed by a terminator for the string
  // comparison.
  ASSERT_EQ(read(server->get(), buffer, sizeof buffer), 6);
  EXPECT_STREQ(buffer, "token\n");
  ASSERT_EQ(write(server->get(), "ok", 2), 2);
  // Waiting at most 5000 ms turns bytes that never arrive into a failure and not a hang.
  pollfd wait{client->get(), POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 5000), 1);
  EXPECT_EQ(read(client->get(), buffer, sizeof buffer), 2);
}

TEST_F(LocalEndpoint, connect_fails_at_once_with_the_systems_error) {
  // A socket file nobody listens on any more.
  auto stale = base_ / "stale.sock";
  {
    // bind creates the file and close does not remove it, so the path exists with no socket behind
    // it, which is refused and not reported as missing.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  // A full queue: backlog 0 holds one unaccepted connection and turns the next one away.
  auto busy = listen(0);
  auto queued = connect_local_endpoint(busy.path());
  ASSERT_TRUE(queued);

  // The 200-character name is below the usual 255-byte limit for a file name but does not fit the
  // 108 bytes of sun_path, so it is the socket address that is too long. The full queue must
  // answer with an error where a blocking connect would wait.
  const struct {
    std::filesystem::path path;
    std::errc error;
  } cases[] = {
      {base_ / "missing.sock", std::errc::no_such_file_or_directory},
      {stale, std::errc::connection_refused},
      {busy.path(), std::errc::resource_unavailable_try_again},
      {base_ / std::string(200, 'x'), std::errc::filename_too_long},
  };
  for (const auto& c : cases) {
    auto connected = connect_local_endpoint(c.path);
    ASSERT_FALSE(connected) << c.path;
    EXPECT_EQ(connected.error(), c.error) << c.path << ": " << connected.error().message();
  }

  // Taking the queued client frees the place.
  ASSERT_TRUE(busy.accept());
  EXPECT_TRUE(connect_local_endpoint(busy.path()));
}

}  // namespace

namespace {

// A given suffix is used as it stands, here 24 digits, in place of the 16 generated ones.
TEST_F(LocalEndpoint, takes_the_suffix_it_is_given_and_tells_the_user_at_the_other_end) {
  auto listener = LocalListener::open({.folder_base = base_, .suffix = "00ff00ff00ff00ff00ff00ff"});
  ASSERT_TRUE(listener);
  EXPECT_EQ(listener->path().filename().string(),
            "corvella-mcp-" + std::to_string(getpid()) + "-00ff00ff00ff00ff00ff00ff.sock");
  auto client = connect_local_endpoint(listener->path());
  ASSERT_TRUE(client);
  auto served = listener->accept();
  ASSERT_TRUE(served);
  // Both ends belong to this process, so each sees the same user. With a descriptor that is no
  // socket there is no user to tell, and that must not count as the own user.
  EXPECT_EQ(corvella_system::peer_user(served->get()), getuid());
  EXPECT_EQ(corvella_system::peer_user(client->get()), getuid());
  EXPECT_TRUE(corvella_system::peer_is_own_user(served->get()));
  EXPECT_FALSE(corvella_system::peer_user(-1));
  EXPECT_FALSE(corvella_system::peer_is_own_user(-1));
}

}  // namespace
