// The loopback listener: what each request gets, the page, the time limits.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "agent/account/account.h"
#include "agent/account/loopback.h"

namespace corvella::agent::account {
namespace {

using namespace std::chrono_literals;

int connect_to(std::uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return socket;
}

void send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Everything the listener answers until it closes the connection.
std::string answer_of(int socket) {
  std::string answer;
  char buffer[4096];
  for (;;) {
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, 10000) <= 0) break;
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(socket);
  return answer;
}

std::string round_trip(std::uint16_t port, std::string_view request) {
  const int socket = connect_to(port);
  send_all(socket, request);
  return answer_of(socket);
}

// A wait running on a runtime of its own thread.
class Wait {
 public:
  explicit Wait(const LoopbackListener& listener, ListenLimits limits = {}) {
    auto op = listen_for_sign_in(listener, "Signed <in> & done", service_refusal_message, limits);
    outcome_ = asio::co_spawn(context_, std::move(op), asio::use_future);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~Wait() {
    context_.stop();
    thread_.join();
  }
  SignInOutcome outcome() {
    if (outcome_.wait_for(20s) != std::future_status::ready) return SignInFailure{"(no outcome)"};
    return outcome_.get();
  }
  bool done() { return outcome_.wait_for(0s) == std::future_status::ready; }

 private:
  asio::io_context context_;
  std::future<SignInOutcome> outcome_;
  std::thread thread_;
};

std::string request_for(std::string_view target, std::string_view method = "GET") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

TEST(LoopbackListener, binds_loopback_with_fresh_random_values) {
  auto first = bind_loopback_listener();
  auto second = bind_loopback_listener();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second);
  EXPECT_EQ(first->state.size(), 22u);
  EXPECT_EQ(first->verifier.size(), 43u);
  EXPECT_NE(first->state, second->state);
  EXPECT_NE(first->port, 0);
  EXPECT_NE(first->port, second->port);
  EXPECT_FALSE(first->sockets.empty());
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");  // RFC 7636, appendix B
}

TEST(LoopbackListener, requests_that_are_no_redirect_get_404_and_the_wait_goes_on) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  const std::string state = listener->state;
  Wait wait(*listener);
  const std::string not_found(not_found_answer);
  const std::string requests[] = {
      request_for("/favicon.ico"),
      request_for("/?code=abc"),
      request_for("/?state=wrong&code=abc"),
      request_for("/?state=" + state.substr(1) + "&code=abc"),
      request_for("/?state=" + state + "&code=abc", "POST"),
      request_for("/?state=" + state + "&code=abc", "HEAD"),
      request_for("/done?state=" + state + "&code=abc"),
      request_for("/?state=" + state),
      "get /?state=" + state + "&code=abc HTTP/1.1\r\n\r\n",
      std::string(16384, 'G'),
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, 80));
    EXPECT_EQ(round_trip(listener->port, request), not_found);
  }
  EXPECT_FALSE(wait.done());
  const std::string page =
      round_trip(listener->port, request_for("/?state=" + state + "&code=a+b%21"));
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
  EXPECT_EQ(wait.outcome(), SignInOutcome(SignInCode{"a b!"}));
}

TEST(LoopbackListener, the_page_is_escaped_and_its_length_counts_bytes) {
  EXPECT_EQ(sign_in_page_answer("\xC3\xA9 <b> & co"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 142"
            "\r\nConnection: close\r\n\r\n<!doctype html><meta charset=utf-8><title>corvella"
            "</title><body style=\"font:15px Segoe UI,sans-serif;margin:48px\"><p>\xC3\xA9 "
            "&lt;b&gt; &amp; co</p>");
}

TEST(LoopbackListener, an_error_wins_over_a_code_and_is_described_on_the_page) {
  struct Case {
    std::string query;
    std::string message;
  };
  const Case cases[] = {
      {"&error=access_denied&code=abc", "our server said no (access_denied)."},
      {"&error=x&error_description=Not+%3Cnow%3E", "Not <now>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto listener = bind_loopback_listener();
    ASSERT_TRUE(listener);
    Wait wait(*listener);
    const std::string page =
        round_trip(listener->port, request_for("/?state=" + listener->state + c.query));
    EXPECT_EQ(wait.outcome(), SignInOutcome(SignInFailure{c.message}));
    std::string escaped = c.message;
    if (escaped == "Not <now>") escaped = "Not &lt;now&gt;";
    EXPECT_TRUE(page.ends_with("<p>The sign-in didn't work: " + escaped + "</p>")) << page;
  }
}

TEST(LoopbackListener, a_request_line_in_segments_is_assembled_and_a_silent_connection_answered) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  Wait wait(*listener, {.whole = 60s, .each_read = 300ms});
  // The silent one gets 404 once its read waited out; the wait goes on.
  const auto silent_since = std::chrono::steady_clock::now();
  EXPECT_EQ(answer_of(connect_to(listener->port)), std::string(not_found_answer));
  EXPECT_GE(std::chrono::steady_clock::now() - silent_since, 250ms);

  const int socket = connect_to(listener->port);
  const std::string request = request_for("/?state=" + listener->state + "&code=segments");
  for (std::size_t at = 0; at < request.size(); at += 7) {
    send_all(socket, std::string_view(request).substr(at, 7));
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(answer_of(socket).starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(wait.outcome(), SignInOutcome(SignInCode{"segments"}));
}

// The descriptor of this process (other than `browser`) whose peer is `browser`: the listener's
// end of its connection; none while it has not taken it.
std::optional<int> taken_end_of(int browser) {
  sockaddr_in own{};
  socklen_t length = sizeof own;
  if (::getsockname(browser, reinterpret_cast<sockaddr*>(&own), &length) != 0) return std::nullopt;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd <= 2 || fd == browser) continue;
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) continue;
    if (peer_length == sizeof peer && peer.sin_family == AF_INET && peer.sin_port == own.sin_port &&
        peer.sin_addr.s_addr == own.sin_addr.s_addr) {
      return fd;
    }
  }
  return std::nullopt;
}

// A connection the listener takes is close-on-exec from the moment it is taken: a child started on
// another thread meanwhile never holds the browser's connection open.
TEST(LoopbackListener, the_connection_it_takes_is_close_on_exec) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  Wait wait(*listener, {.whole = 60s, .each_read = 5s});
  const int browser = connect_to(listener->port);
  // Waited for: the listener's end of the connection (it holds it while it reads).
  std::optional<int> taken;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!(taken = taken_end_of(browser)) && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  ASSERT_TRUE(taken) << "the listener took no connection within 5 s";
  EXPECT_NE(::fcntl(*taken, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << *taken;
  ::close(browser);
}

TEST(LoopbackListener, bytes_up_to_the_read_limit_without_a_line_end_are_judged_as_one_line) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  Wait wait(*listener, {.whole = 60s, .each_read = 10s});
  const std::string start = "GET /?state=" + listener->state + "&code=";
  const std::string code(request_read_limit - start.size(), 'c');
  const auto sent_at = std::chrono::steady_clock::now();
  EXPECT_TRUE(round_trip(listener->port, start + code).starts_with("HTTP/1.1 200 OK"));
  EXPECT_LT(std::chrono::steady_clock::now() - sent_at, 5s) << "no read waited for more";
  EXPECT_EQ(wait.outcome(), SignInOutcome(SignInCode{code}));
}

TEST(LoopbackListener, the_ipv6_loopback_completes_a_sign_in_when_it_could_be_bound) {
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  if (listener->sockets.size() < 2) GTEST_SKIP() << "no IPv6 loopback here";
  Wait wait(*listener);
  const int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(listener->port);
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  send_all(socket, request_for("/?state=" + listener->state + "&code=six"));
  EXPECT_TRUE(answer_of(socket).starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(wait.outcome(), SignInOutcome(SignInCode{"six"}));
}

TEST(LoopbackListener, the_whole_wait_ends_at_its_limit_even_with_a_connection_open) {
  std::mutex lines_lock;
  std::vector<std::string> lines;
  set_account_log([&](std::string_view line) {
    std::lock_guard lock(lines_lock);
    lines.emplace_back(line);
  });
  auto listener = bind_loopback_listener();
  ASSERT_TRUE(listener);
  Wait wait(*listener, {.whole = 400ms, .each_read = 10s});
  const int socket = connect_to(listener->port);
  EXPECT_EQ(wait.outcome(), SignInOutcome(SignInFailure{"The sign-in timed out. Try again."}));
  EXPECT_EQ(answer_of(socket), "") << "closed without an answer";
  set_account_log(nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "account: The sign-in timed out. Try again. No redirect came within 1 s."});
}

TEST(LoopbackListener, a_listener_without_sockets_cannot_wait) {
  LoopbackListener empty("s", "v", {}, 0);
  Wait wait(empty);
  EXPECT_EQ(wait.outcome(), SignInOutcome(SignInFailure{std::string(listen_unusable_text)}));
}

}  // namespace
}  // namespace corvella::agent::account
