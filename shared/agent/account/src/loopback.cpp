#include "agent/account/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "agent/account/account.h"
#include "json/base64.h"
#include "json/utf8.h"

namespace corvella::agent::account {

namespace {

using namespace asio::experimental::awaitable_operators;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto no_error = asio::experimental::as_tuple(asio::use_awaitable);

std::string system_error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

void close_all(std::vector<int>& sockets) {
  for (const int socket : sockets)
    ::close(socket);
  sockets.clear();
}

// A listening socket on `address`, or the errno of the call that failed.
std::expected<int, int> listen_on(const sockaddr* address, socklen_t length, int family) {
  const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return std::unexpected(errno);
  if (family == AF_INET6) {
    const int only = 1;
    ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  if (::bind(socket, address, length) != 0 || ::listen(socket, 128) != 0) {
    const int error = errno;
    ::close(socket);
    return std::unexpected(error);
  }
  return socket;
}

std::expected<std::string, int> random_base64url(std::size_t bytes) {
  std::string random(bytes, '\0');
  std::size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = ::getrandom(random.data() + filled, bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    filled += static_cast<std::size_t>(got);
  }
  return json::encode_base64(random, json::Base64::url);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One form-urlencoded name or value: "+" is a space, "%XX" its byte (a "%" without two hex
// digits stays as it is), then read as UTF-8 with U+FFFD for what is not.
std::string form_decode(std::string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && at + 2 < text.size() && hex_value(text[at + 1]) >= 0 &&
               hex_value(text[at + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[at + 1]) * 16 + hex_value(text[at + 2]));
      at += 2;
    } else {
      bytes += c;
    }
  }
  std::string decoded;
  json::utf8::append_lossy(decoded, bytes);
  return decoded;
}

// The first value of each key, in the query's order.
std::optional<std::string> first_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const std::string name = form_decode(pair.substr(0, equals));
    if (name != key) continue;
    return equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

bool same_state(std::string_view sent, std::string_view expected) {
  return sent.size() == expected.size() &&
         CRYPTO_memcmp(sent.data(), expected.data(), expected.size()) == 0;
}

// The request line: the text before the first line feed, less a carriage return ending it.
std::string first_line(std::string_view request) {
  std::string text;
  json::utf8::append_lossy(text, request);
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// The query of a request target whose path is "/", or none. The target is read as
// "http://localhost" followed by it: an empty path is "/", a fragment is not in the query.
std::optional<std::string_view> root_query(std::string_view target) {
  if (!target.empty() && target.front() != '/' && target.front() != '?' && target.front() != '#')
    return std::nullopt;
  const std::size_t hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  if (path != "/" && !path.empty()) return std::nullopt;
  if (question == std::string_view::npos) return std::string_view();
  return target.substr(question + 1);
}

bool request_complete(std::string_view buffer) {
  return buffer.size() >= request_read_limit ||
         (buffer.size() >= 2 && buffer.find("\r\n") != std::string_view::npos);
}

std::string escape_html(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Reads until a line end, the read limit, the peer's end, a failure or a read's time limit.
asio::awaitable<std::string> read_request(tcp::socket& connection, Clock::duration each_read) {
  std::string buffer;
  char chunk[4096];
  asio::steady_timer timer(connection.get_executor());
  while (!request_complete(buffer)) {
    timer.expires_after(each_read);
    auto result = co_await (connection.async_read_some(asio::buffer(chunk), no_error) ||
                            timer.async_wait(no_error));
    if (result.index() == 1) break;
    const auto [error, got] = std::get<0>(result);
    if (error || got == 0) break;
    buffer.append(chunk, got);
  }
  co_return buffer;
}

asio::awaitable<void> answer(tcp::socket& connection, std::string_view bytes) {
  co_await asio::async_write(connection, asio::buffer(bytes.data(), bytes.size()), no_error);
}

// The next connection waiting on `acceptor`, close-on-exec from the moment it is made (asio's own
// accept makes it without, and a child started on another thread in between would hold the
// browser's connection open); would_block when none is waiting.
asio::error_code accept_close_on_exec(tcp::acceptor& acceptor, tcp::socket& connection) {
  // Never a blocking accept on the runtime's thread (as asio's own accept, non-blocking).
  asio::error_code blocking;
  acceptor.native_non_blocking(true, blocking);
  if (blocking) return blocking;
  for (;;) {
    const int fd =
        ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return asio::error_code(errno, asio::error::get_system_category());
    asio::error_code error;
    connection.assign(acceptor.local_endpoint(error).protocol(), fd, error);
    if (error) ::close(fd);
    return error;
  }
}

// Takes one connection from the first acceptor that has one; failed accepts are dropped.
asio::awaitable<tcp::socket> accept_one(tcp::acceptor& acceptor) {
  for (;;) {
    auto [waited] = co_await acceptor.async_wait(tcp::acceptor::wait_read, no_error);
    if (waited == asio::error::operation_aborted) throw asio::system_error(waited);
    tcp::socket connection(acceptor.get_executor());
    asio::error_code error = waited;
    if (!error) error = accept_close_on_exec(acceptor, connection);
    if (!error) co_return std::move(connection);
    // The connection went before it was taken: wait for the next one.
    if (error == asio::error::would_block || error == asio::error::try_again ||
        error == asio::error::connection_aborted) {
      continue;
    }
    // A failure that lasts (no descriptors left) would otherwise spin; a moment's pause costs a
    // browser nothing.
    asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(20));
    co_await pause.async_wait(no_error);
  }
}

asio::awaitable<tcp::socket> accept_any(std::vector<tcp::acceptor>& acceptors) {
  if (acceptors.size() == 1) co_return co_await accept_one(acceptors[0]);
  auto either = co_await (accept_one(acceptors[0]) || accept_one(acceptors[1]));
  co_return std::visit([](auto& connection) { return std::move(connection); }, either);
}

asio::awaitable<SignInOutcome> serve_until_redirect(std::vector<tcp::acceptor>& acceptors,
                                                    const std::string& state,
                                                    const std::string& success_text,
                                                    const ErrorDescriber& describe_error,
                                                    Clock::duration each_read,
                                                    const SignInReplaced& replaced) {
  for (;;) {
    tcp::socket connection = co_await accept_any(acceptors);
    const std::string request = co_await read_request(connection, each_read);
    const std::optional<SignInOutcome> outcome =
        judge_sign_in_request(request, state, describe_error);
    if (!outcome) {
      co_await answer(connection, not_found_answer);
      asio::error_code ignored;
      connection.close(ignored);
      continue;
    }
    // A code that came for a replaced sign-in is nobody's: the browser is told so.
    const bool code = std::holds_alternative<SignInCode>(*outcome);
    const bool gone = code && replaced && replaced();
    const std::string text =
        gone   ? std::string(sign_in_replaced_page)
        : code ? success_text
               : std::string(page_failure_prefix) + std::get<SignInFailure>(*outcome).message;
    co_await answer(connection, sign_in_page_answer(text));
    asio::error_code ignored;
    connection.shutdown(tcp::socket::shutdown_send, ignored);
    connection.close(ignored);
    if (gone) co_return SignInFailure{std::string(sign_in_replaced_page)};
    co_return *outcome;
  }
}

}  // namespace

LoopbackListener::LoopbackListener(std::string state, std::string verifier,
                                   std::vector<int> sockets, std::uint16_t port)
    : state(std::move(state)),
      verifier(std::move(verifier)),
      sockets(std::move(sockets)),
      port(port) {}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : state(std::move(other.state)),
      verifier(std::move(other.verifier)),
      sockets(std::exchange(other.sockets, {})),
      port(other.port) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close_all(sockets);
    state = std::move(other.state);
    verifier = std::move(other.verifier);
    sockets = std::exchange(other.sockets, {});
    port = other.port;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  close_all(sockets);
}

std::expected<LoopbackListener, std::string> bind_loopback_listener() {
  auto failure = [](int error) {
    return std::unexpected(std::string(listen_failure_prefix) + system_error_text(error));
  };
  std::vector<int> sockets;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = 0;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto bound = listen_on(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, AF_INET);
  if (!bound) return failure(bound.error());
  sockets.push_back(*bound);

  sockaddr_storage own{};
  socklen_t own_length = sizeof own;
  if (::getsockname(sockets[0], reinterpret_cast<sockaddr*>(&own), &own_length) != 0) {
    const int error = errno;
    close_all(sockets);
    return failure(error);
  }
  std::uint16_t port = 0;
  if (own.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&own)->sin_port);
  } else if (own.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&own)->sin6_port);
  } else {
    close_all(sockets);
    return failure(EAFNOSUPPORT);
  }

  // The IPv6 loopback is a courtesy to browsers that try it first; without it IPv4 serves.
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_loopback;
  if (auto second = listen_on(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, AF_INET6))
    sockets.push_back(*second);

  for (const int socket : sockets) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
      const int error = errno;
      close_all(sockets);
      return failure(error);
    }
  }

  auto state = random_base64url(16);
  auto verifier = random_base64url(32);
  if (!state || !verifier) {
    close_all(sockets);
    return failure(!state ? state.error() : verifier.error());
  }
  return LoopbackListener(std::move(*state), std::move(*verifier), std::move(sockets), port);
}

std::optional<SignInOutcome> judge_sign_in_request(std::string_view request, std::string_view state,
                                                   const ErrorDescriber& describe_error) {
  const std::string line = first_line(request);
  if (!line.starts_with("GET ")) return std::nullopt;
  std::string_view target = std::string_view(line).substr(4);
  target = target.substr(0, target.find(' '));
  const std::optional<std::string_view> query = root_query(target);
  if (!query) return std::nullopt;

  const std::optional<std::string> sent_state = first_value(*query, "state");
  if (!sent_state || !same_state(*sent_state, state)) return std::nullopt;
  if (const std::optional<std::string> error = first_value(*query, "error")) {
    const std::string description = first_value(*query, "error_description").value_or("");
    return SignInFailure{describe_error(*error, description)};
  }
  if (std::optional<std::string> code = first_value(*query, "code"))
    return SignInCode{std::move(*code)};
  return std::nullopt;
}

std::string sign_in_page_answer(std::string_view text) {
  const std::string body =
      "<!doctype html><meta charset=utf-8><title>corvella</title><body style=\"font:15px Segoe "
      "UI,sans-serif;margin:48px\"><p>" +
      escape_html(text) + "</p>";
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string service_refusal_message(std::string_view error, std::string_view description) {
  if (!description.empty()) return std::string(description);
  return "our server said no (" + std::string(error) + ").";
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return json::encode_base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest),
                             json::Base64::url);
}

asio::awaitable<SignInOutcome> listen_for_sign_in(const LoopbackListener& listener,
                                                  std::string success_text,
                                                  ErrorDescriber describe_error,
                                                  ListenLimits limits, SignInReplaced replaced) {
  const Clock::time_point deadline = Clock::now() + limits.whole;
  const auto executor = co_await asio::this_coro::executor;

  // The wait owns copies of the sockets, so dropping it closes only what it opened.
  std::vector<tcp::acceptor> acceptors;
  for (const int socket : listener.sockets) {
    const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) continue;
    sockaddr_storage own{};
    socklen_t length = sizeof own;
    if (::getsockname(copy, reinterpret_cast<sockaddr*>(&own), &length) != 0) {
      ::close(copy);
      continue;
    }
    tcp::acceptor acceptor(executor);
    asio::error_code error;
    acceptor.assign(own.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), copy, error);
    if (error) {
      ::close(copy);
      continue;
    }
    acceptors.push_back(std::move(acceptor));
    if (acceptors.size() == 2) break;
  }
  if (acceptors.empty()) co_return SignInFailure{std::string(listen_unusable_text)};

  asio::steady_timer timer(executor, deadline);
  auto raced = co_await (serve_until_redirect(acceptors, listener.state, success_text,
                                              describe_error, limits.each_read, replaced) ||
                         timer.async_wait(no_error));
  // The operators flatten a variant result into theirs: the deadline is the last alternative.
  static_assert(std::variant_size_v<decltype(raced)> == 3);
  if (raced.index() == 0) co_return std::get<0>(std::move(raced));
  if (raced.index() == 1) co_return std::get<1>(std::move(raced));
  write_account_log("account: " + std::string(listen_timeout_text) + " No redirect came within " +
                    std::to_string(std::chrono::ceil<std::chrono::seconds>(limits.whole).count()) +
                    " s.");
  co_return SignInFailure{std::string(listen_timeout_text)};
}

}  // namespace corvella::agent::account
