// The maker's service: its address, its one HTTP client, and the sign-in, sign-out and session
// check of its account.
//
// The base address is the setting CORVELLA_SERVICE_URL (default `default_service_url`); it must
// be https, or http to a loopback host, or every request fails at once saying why. One client per
// process: 30 s for each whole request, no redirect followed, no idle connection kept. Codes,
// verifiers and tokens never reach a log line or an error text.
//
//   start_sign_in(open_in_browser);   // UI thread: binds, opens the browser, starts the worker
//   sign_out();                        // UI thread: forgets at once, tells the service in the back
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "agent/account/account.h"
#include "agent/account/loopback.h"

namespace corvella::agent::account {

inline constexpr std::string_view sign_in_success_text =
    "You're signed in to corvella. You can close this tab and go back to PowerPoint.";
inline constexpr std::string_view finish_in_browser_notice =
    "Finish signing in in your browser\u2026";
inline constexpr std::string_view session_ended_notice =
    "Your corvella session ended: sign in again.";
inline constexpr std::string_view service_request_timeout_text =
    "the request took longer than 30 seconds";
inline constexpr std::string_view sign_in_failed_notice = "corvella couldn't finish the sign-in.";
inline constexpr std::string_view code_used_notice =
    "The sign-in had run out or was used already: sign in again.";

// The service's base address without a trailing "/", or why it cannot carry a login.
std::expected<std::string, std::string> service_base_url();
// Whether `url` may carry a login: https, or http to 127.0.0.1, ::1 or localhost.
std::expected<void, std::string> check_login_address(std::string_view url);

// One answer of the service: its status and body.
struct ServiceReply {
  std::uint16_t status = 0;
  std::string body;
};
struct ServiceRequest {
  std::string method = "GET";
  std::string path;  // appended to the base address
  std::string json_body;
  std::optional<std::string> bearer;  // sent as "Authorization: Bearer ..." marked sensitive
};
// Sends one request through the process's service client; the failure is the client's error
// text (never a header or body).
asio::awaitable<std::expected<ServiceReply, std::string>> send_service_request(
    ServiceRequest request);
// The whole-request limit (tests make it short).
void set_service_timeout_for_tests(std::chrono::steady_clock::duration timeout);

// The token answer.
struct User {
  std::string name;
  std::string email;
  bool operator==(const User&) const = default;
};
struct Redeemed {
  std::string token;
  User user;
  bool operator==(const Redeemed&) const = default;
};
std::expected<Redeemed, std::string> read_redeemed(std::string_view text);

// What start_sign_in hands its worker thread.
struct SignInJob {
  LoopbackListener listener;
  std::uint64_t generation = 0;
  ListenLimits limits;
};

// Opens an address in the user's browser (the pane's open_link with its window as owner).
using OpenInBrowser = std::function<void(const std::string& address)>;
// Starts a background job (agent/jobs/job.h) running `work`; false when it could not start
// (tests inject).
using ThreadStarter = std::function<bool(std::string name, std::function<void()> work)>;
bool start_named_thread(std::string name, std::function<void()> work);

// The sign-in address for a listener: base, "/desktop/sign-in?port=..&state=..&challenge=..".
std::string sign_in_address(std::string_view base, const LoopbackListener& listener);

void start_sign_in(const OpenInBrowser& open_in_browser, ListenLimits limits = {},
                   const ThreadStarter& start_thread = start_named_thread);
asio::awaitable<void> redeem_sign_in(SignInJob job);
// Runs `operation` to its end on a single-threaded runtime built on the calling thread (the
// job's thread `name`); false when the runtime could not be built (the operation is dropped). A
// throw out of the operation comes out of here.
bool run_on_own_runtime(const std::string& name, asio::awaitable<void> operation);

// Forgets the account at once and tells the service in the background; the failure is the
// store's (shown by the pane), the account is forgotten in memory all the same.
std::expected<void, std::string> sign_out(const ThreadStarter& start_thread = start_named_thread);
asio::awaitable<void> send_sign_out(std::string token);

struct SessionCheckJob {
  Account account;
  std::uint64_t generation = 0;
};
// GET /desktop/session with the bearer; a 401 forgets the account and says the session ended.
asio::awaitable<void> check_session(SessionCheckJob job);
// Starts check_session for the current account on a thread of its own; false when there is none.
bool start_session_check(const ThreadStarter& start_thread = start_named_thread);

}  // namespace corvella::agent::account
