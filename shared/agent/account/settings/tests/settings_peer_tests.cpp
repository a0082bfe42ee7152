// Against the service stand-in (tests/peers/service/server.mjs): the update check's request, the
// offer it makes and the one it takes back; the pane's snapshot after a browser sign-in.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/account/service.h"
#include "agent/account/snapshot.h"
#include "agent/account/update.h"
#include "scoped_env.h"
#include "system/credentials.h"

extern char** environ;

namespace corvella::agent::account {
namespace {

using namespace std::chrono_literals;

// The stand-in with its stdin for the script and its stdout for the port and the request log.
class UpdatePeer {
 public:
  UpdatePeer() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string node = "node";
    std::string script = CORVELLA_PEERS_DIR "/service/server.mjs";
    char* argv[] = {node.data(), script.data(), nullptr};
    const int started = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (started != 0) {
      pid_ = 0;
      return;
    }
    port = std::stoi(read_line().value_or("0"));
  }
  ~UpdatePeer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  std::optional<std::string> read_line() {
    for (;;) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd ready{stdout_, POLLIN, 0};
      if (::poll(&ready, 1, 10'000) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t got = ::read(stdout_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  // Sends a script line and waits until the stand-in took it.
  void script(const std::string& line) {
    const std::string sent = line + "\n";
    ASSERT_EQ(::write(stdin_, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    while (auto logged = read_line()) {
      if (logged->find("\"done\"") != std::string::npos) return;
    }
  }
  int port = 0;

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

class UpdateCheckPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (peer_.port == 0) GTEST_SKIP() << "node could not start the service stand-in";
    env_.set("CORVELLA_SERVICE_URL", "http://127.0.0.1:" + std::to_string(peer_.port));
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env_.set(name, std::nullopt);
    }
    reset_update_state_for_tests();
    set_update_clock([this] { return now_; });
  }
  void TearDown() override { reset_update_state_for_tests(); }

  // Runs one due check on its own thread and waits for its outcome.
  UpdateState check_at(std::uint64_t now) {
    now_ = now;
    start_update_check();
    for (int waited = 0; waited < 400 && update_state().checking; ++waited) {
      std::this_thread::sleep_for(50ms);
    }
    return update_state();
  }
  UpdatePeer peer_;
  test_support::ScopedEnv env_;
  std::uint64_t now_ = 1'000'000;
};

TEST_F(UpdateCheckPeer, a_release_is_offered_and_a_404_takes_the_offer_back) {
  peer_.script(R"(latest {"version":"0.3.0","url":"https://example.com/corvella-0.3.0.msi"})");
  auto state = check_at(1'000'000);
  EXPECT_EQ(state.checked_at, std::optional<std::uint64_t>(1'000'000));
  ASSERT_TRUE(update_available());
  EXPECT_EQ(update_available()->url, "https://example.com/corvella-0.3.0.msi");

  // Not due yet: nothing goes out and the offer stays.
  peer_.script("latest none");
  EXPECT_EQ(check_at(1'000'000 + 86'399).checked_at, std::optional<std::uint64_t>(1'000'000));
  EXPECT_TRUE(update_available());

  state = check_at(1'000'000 + 86'400);
  EXPECT_EQ(state.checked_at, std::optional<std::uint64_t>(1'086'400));
  EXPECT_EQ(state.latest, std::nullopt);
  EXPECT_FALSE(update_available());
}

TEST_F(UpdateCheckPeer, a_release_at_a_plain_http_address_is_never_offered) {
  peer_.script(R"(latest {"version":"9.0.0","url":"http://example.com/corvella.msi"})");
  auto state = check_at(1'000'000);
  ASSERT_TRUE(state.latest);
  EXPECT_EQ(state.latest->version, "9.0.0");
  EXPECT_FALSE(update_available());
}

TEST_F(UpdateCheckPeer, a_service_that_is_gone_is_a_failure_an_hour_from_now) {
  env_.set("CORVELLA_SERVICE_URL", "http://127.0.0.1:1");
  auto state = check_at(1'000'000);
  EXPECT_EQ(state.failed_at, std::optional<std::uint64_t>(1'000'000));
  EXPECT_EQ(state.checked_at, std::nullopt);
  EXPECT_EQ(next_update_check_delay(), 3'600u);
}

// A browser for loopback http addresses: GET, following redirects, the last page's body.
std::string follow(std::string address) {
  for (int hops = 0; hops < 5; ++hops) {
    if (!address.starts_with("http://127.0.0.1:")) return "(not loopback)";
    const std::string rest = address.substr(17);
    const std::size_t slash = rest.find('/');
    const int port = std::stoi(rest.substr(0, slash));
    const std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(socket);
      return "(no connection)";
    }
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char chunk[4096];
    for (ssize_t got; (got = ::recv(socket, chunk, sizeof chunk, 0)) > 0;) {
      answer.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(socket);
    const std::size_t location = answer.find("\r\nlocation: ");
    if (!answer.starts_with("HTTP/1.1 302") || location == std::string::npos) return answer;
    const std::size_t start = location + 12;
    address = answer.substr(start, answer.find("\r\n", start) - start);
  }
  return "(too many redirects)";
}

TEST_F(UpdateCheckPeer, after_a_browser_sign_in_the_snapshot_shows_the_account) {
  corvella_system::set_process_credential_store(corvella_system::make_memory_store());
  reset_account_state_for_tests();
  reset_harnesses_for_tests();
  set_snapshot_sources({});
  EXPECT_EQ(refresh_accounts({}).harnesses[0].problem, HarnessProblem::sign_in);

  std::thread browser;
  start_sign_in([&](const std::string& address) {
    browser = std::thread([address] { (void)follow(address); });
  });
  EXPECT_EQ(refresh_accounts({}).notice, "Finish signing in in your browser…");
  for (int waited = 0; waited < 400 && lock_account_state()->signing_in; ++waited) {
    std::this_thread::sleep_for(50ms);
  }
  if (browser.joinable()) browser.join();

  auto snapshot = refresh_accounts({});
  EXPECT_EQ(snapshot.account_text, "Ada (ada@example.com)");
  EXPECT_EQ(snapshot.notice, "");
  EXPECT_FALSE(snapshot.signing_in);
  EXPECT_EQ(snapshot.harnesses[0].problem, HarnessProblem::none);

  reset_account_state_for_tests();
  corvella_system::set_process_credential_store(nullptr);
}

}  // namespace
}  // namespace corvella::agent::account
