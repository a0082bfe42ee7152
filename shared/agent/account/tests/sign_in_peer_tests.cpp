// The service sign-in, sign-out and session check against the service stand-in
// (tests/peers/service/server.mjs). The "browser" opens the address the sign-in hands the shell
// (the recorded ShellExecuteW) and follows the redirects, as a user's browser would.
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
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/secrets.h"
#include "agent/account/service.h"
#include "desktop/shell.h"
#include "oleauto/bstr.h"
#include "scoped_env.h"
#include "system/credentials.h"

extern char** environ;

namespace corvella::agent::account {
namespace {

using namespace std::chrono_literals;

// The stand-in: its port, its request log, and its script.
class ServicePeer {
 public:
  ServicePeer() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string node = "node";
    std::string script = std::string(CORVELLA_PEERS_DIR) + "/service/server.mjs";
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
    port = std::stoi(read_line(10s).value_or("0"));
  }
  ~ServicePeer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  std::optional<std::string> read_line(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{stdout_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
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
    wait_for_log("\"done\"");
  }

  // Waits for a log line holding `text`; the lines before it are kept in `log`.
  bool wait_for_log(std::string_view text) {
    while (auto line = read_line(10s)) {
      log.push_back(*line);
      if (line->find(text) != std::string::npos) return true;
    }
    return false;
  }

  int port = 0;
  std::vector<std::string> log;

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

// A browser for http addresses on loopback: GET, following redirects, the last page's body.
std::string browse(std::string address) {
  for (int hops = 0; hops < 5; ++hops) {
    if (!address.starts_with("http://127.0.0.1:")) return "(not loopback: " + address + ")";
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
    for (ssize_t got; (got = ::recv(socket, chunk, sizeof chunk, 0)) > 0;)
      answer.append(chunk, static_cast<std::size_t>(got));
    ::close(socket);
    const std::size_t location = answer.find("\r\nlocation: ");
    if (answer.starts_with("HTTP/1.1 302") && location != std::string::npos) {
      const std::size_t start = location + 12;
      address = answer.substr(start, answer.find("\r\n", start) - start);
      continue;
    }
    const std::size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? answer : answer.substr(body + 4);
  }
  return "(too many redirects)";
}

class ServiceSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    if (peer.port == 0) GTEST_SKIP() << "node could not start the service stand-in";
    env.set("CORVELLA_SERVICE_URL", "http://127.0.0.1:" + std::to_string(peer.port));
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      env.set(name, std::nullopt);
    corvella_system::set_process_credential_store(store);
    reset_account_state_for_tests();
    set_account_changed_hook([this] {
      std::lock_guard lock(changes_lock);
      ++changes;
      changed.notify_all();
    });
  }
  void TearDown() override {
    set_account_changed_hook(nullptr);
    // Wait for the workers this test started, so none outlives it into the next.
    std::this_thread::sleep_for(50ms);
    for (std::thread& browser : browsers)
      if (browser.joinable()) browser.join();
    reset_account_state_for_tests();
    corvella_system::set_process_credential_store(nullptr);
  }

  // Waits until the state satisfies `done`, re-checking at every change.
  template <class Done>
  bool wait_until(Done done, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(changes_lock);
    for (;;) {
      {
        auto state = lock_account_state();
        if (done(*state)) return true;
      }
      if (changed.wait_until(lock, deadline) == std::cv_status::timeout) {
        auto state = lock_account_state();
        return done(*state);
      }
    }
  }

  // Opens the address as the pane does, through the shell, and browses what the shell recorded.
  OpenInBrowser browser_that_follows() {
    return [this](const std::string& address) {
      const std::u16string wide = oleauto::to_utf16(address);
      ShellExecuteW(nullptr, u"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      const std::string recorded = oleauto::to_utf8(desktop::shell_requests().back().file);
      opened.push_back(recorded);
      browsers.emplace_back([this, recorded] {
        const std::string& address = recorded;
        std::string page = browse(address);
        std::lock_guard lock(pages_lock);
        pages.push_back(std::move(page));
      });
    };
  }

  static bool finished(const AccountState& state) { return !state.signing_in; }

  ServicePeer peer;
  test_support::ScopedEnv env;
  std::shared_ptr<corvella_system::CredentialStore> store = corvella_system::make_memory_store();
  std::mutex changes_lock;
  std::condition_variable changed;
  int changes = 0;
  std::vector<std::string> opened;
  std::vector<std::thread> browsers;
  std::mutex pages_lock;
  std::vector<std::string> pages;
};

TEST_F(ServiceSignIn, the_redeemed_account_is_stored_and_the_browser_told) {
  start_sign_in(browser_that_follows());
  {
    auto state = lock_account_state();
    EXPECT_TRUE(state->signing_in);
    EXPECT_EQ(state->notice, finish_in_browser_notice);
  }
  ASSERT_TRUE(wait_until(finished));
  const Account ada{"Ada", "ada@example.com", ""};
  auto state = lock_account_state();
  EXPECT_EQ(state->notice, "");
  const auto& account = std::get<std::optional<Account>>(state->account);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->name, "Ada");
  EXPECT_EQ(account->email, "ada@example.com");
  EXPECT_TRUE(account->token.starts_with("tok-"));
  state.unlock();
  EXPECT_EQ(read_secret(account_entry_name), account_json(*account));
  for (std::thread& browser : browsers)
    browser.join();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].ends_with(std::string("<p>") + std::string(sign_in_success_text) + "</p>"));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].starts_with("http://127.0.0.1:" + std::to_string(peer.port) +
                                    "/desktop/sign-in?port="));

  // The session check finds the session live: nothing changes.
  ASSERT_TRUE(start_session_check());
  ASSERT_TRUE(peer.wait_for_log("/desktop/session"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(load_account(), account);
}

TEST_F(ServiceSignIn, a_refused_code_keeps_the_earlier_account_and_says_why) {
  const Account earlier{"Old", "old@example.com", "old-token"};
  ASSERT_TRUE(save_account(earlier));
  ASSERT_EQ(load_account(), earlier);
  peer.script("token-status 400");
  start_sign_in(browser_that_follows());
  ASSERT_TRUE(wait_until(finished));
  EXPECT_EQ(lock_account_state()->notice, code_used_notice);
  EXPECT_EQ(load_account(), earlier);
  EXPECT_EQ(read_secret(account_entry_name), account_json(earlier));
  for (std::thread& browser : browsers)
    browser.join();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(pages[0].find(sign_in_success_text), std::string::npos) << pages[0];
}

TEST_F(ServiceSignIn, a_token_request_past_its_time_limit_is_given_up) {
  set_service_timeout_for_tests(300ms);
  peer.script("token-delay 3000");
  start_sign_in(browser_that_follows());
  const bool ended = wait_until(finished);
  set_service_timeout_for_tests(30s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(lock_account_state()->notice,
            "Our server couldn't be reached: the request took longer than 30 seconds");
  EXPECT_EQ(load_account(), std::nullopt);
}

TEST_F(ServiceSignIn, a_superseded_sign_in_changes_nothing_when_it_completes) {
  std::vector<std::string> first_address;
  start_sign_in([&](const std::string& address) { first_address.push_back(address); });
  start_sign_in(browser_that_follows());
  ASSERT_TRUE(wait_until(finished));
  const std::optional<Account> second = load_account();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "Ada");

  // The first tab is finished later, by another user: redeemed, and dropped.
  peer.script("user Bob bob@example.com");
  ASSERT_EQ(first_address.size(), 1u);
  EXPECT_NE(browse(first_address[0]).find(sign_in_success_text), std::string::npos);
  // The second sign-in's token request was logged before the script line; this is the first's.
  ASSERT_TRUE(peer.wait_for_log("/desktop/token"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(load_account(), second);
  EXPECT_EQ(lock_account_state()->notice, "");
}

TEST_F(ServiceSignIn, signing_out_forgets_at_once_and_tells_the_service) {
  start_sign_in(browser_that_follows());
  ASSERT_TRUE(wait_until(finished));
  ASSERT_TRUE(load_account());
  ASSERT_TRUE(sign_out());
  EXPECT_EQ(load_account(), std::nullopt);
  EXPECT_EQ(read_secret(account_entry_name), std::nullopt);
  ASSERT_TRUE(peer.wait_for_log("/desktop/sign-out"));
  EXPECT_NE(peer.log.back().find("\"authorization\":true"), std::string::npos) << peer.log.back();
}

TEST_F(ServiceSignIn, signing_out_with_the_service_down_still_signs_out) {
  ASSERT_TRUE(save_account({"Ada", "ada@example.com", "tok"}));
  ASSERT_TRUE(load_account());
  // A port nothing listens on.
  auto closed = bind_loopback_listener();
  ASSERT_TRUE(closed);
  env.set("CORVELLA_SERVICE_URL", "http://127.0.0.1:" + std::to_string(closed->port));
  closed = std::unexpected(std::string());
  ASSERT_TRUE(sign_out());
  auto state = lock_account_state();
  EXPECT_EQ(std::get<std::optional<Account>>(state->account), std::nullopt);
  EXPECT_EQ(state->notice, "");
}

TEST_F(ServiceSignIn, a_session_answered_401_forgets_the_account_and_says_so) {
  start_sign_in(browser_that_follows());
  ASSERT_TRUE(wait_until(finished));
  peer.script("session-status 401");
  ASSERT_TRUE(start_session_check());
  ASSERT_TRUE(
      wait_until([](const AccountState& state) { return state.notice == session_ended_notice; }));
  EXPECT_EQ(load_account(), std::nullopt);
  EXPECT_EQ(read_secret(account_entry_name), std::nullopt);
}

TEST_F(ServiceSignIn, a_plain_http_service_elsewhere_is_refused_before_any_browser) {
  env.set("CORVELLA_SERVICE_URL", "http://corvella.test");
  start_sign_in(browser_that_follows());
  EXPECT_TRUE(opened.empty());
  auto state = lock_account_state();
  EXPECT_FALSE(state->signing_in);
  EXPECT_NE(state->notice.find("is not https"), std::string::npos) << state->notice;
}

}  // namespace
}  // namespace corvella::agent::account
