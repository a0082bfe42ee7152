// The update check: about once a day the add-in asks the maker's service for its latest release
// ("GET /desktop/latest", answered {"version":"0.3.1","url":"https://..."} or 404 for none), so
// that the pane can offer a newer release than the running add-in.
//
// `UpdateState` is one record for the process under one lock. The scheduler decides when a check
// is due (24 hours after a success, one hour after a failure) and starts the thread
// "corvella-update-check", which asks the service and writes the outcome back:
//
//   start_update_check();              // at connection and on each tick of the host's timer
//   auto delay = next_update_check_delay();   // when to tick again
//   if (auto release = update_available()) ...   // the pane's offer
//
// A release is offered only when its address is https: the download command opens it in the
// user's browser.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

namespace corvella::agent::account {

// The version of the running add-in.
inline constexpr std::string_view addin_version = "0.2.0";
inline constexpr std::string_view latest_release_path = "/desktop/latest";
inline constexpr std::string_view update_thread_name = "corvella-update-check";
inline constexpr std::uint64_t update_check_interval = 86'400;  // seconds after a success
inline constexpr std::uint64_t update_retry_interval = 3'600;   // seconds after a failure

struct Release {
  std::string version;
  std::string url;
  bool operator==(const Release&) const = default;
};
// An object with text members "version" and "url" (others ignored) or an array of the two.
std::expected<Release, std::string> read_release(std::string_view text);

struct UpdateState {
  std::optional<std::uint64_t> checked_at;  // seconds since 1970 of the last success
  std::optional<std::uint64_t> failed_at;   // of the last failure since that success
  std::optional<Release> latest;            // what the last success learned
  bool checking = false;
};
// A copy of the process's state.
UpdateState update_state();

// The service's answer as the check sees it: the status and body, or why none came.
struct LatestAnswer {
  std::uint16_t status = 0;
  std::string body;
};
using LatestReply = std::expected<LatestAnswer, std::string>;

// Writes the outcome of one check into the state (clearing `checking`) at `now`: 200 with a
// readable release or 404 is a success, anything else a failure that keeps the earlier offer.
void record_update_check(const LatestReply& reply, std::uint64_t now);

// The system clock in whole seconds since 1970 (0 before it); tests put their own clock in.
using UpdateClock = std::function<std::uint64_t()>;
void set_update_clock(UpdateClock clock);
std::uint64_t update_clock_now();

// Asks the service for its latest release (no account credentials), records the outcome and
// announces it with `account_state_changed`. A failed check writes no log line.
asio::awaitable<void> check_for_update();

// What the check thread runs; by default `check_for_update` on a runtime of its own.
using UpdateCheck = std::function<void()>;
// Starts the check thread; false when it cannot start.
using UpdateThreadStarter = std::function<bool(std::string name, std::function<void()> work)>;
// The check and the thread start that `start_update_check` uses; empty ones are the defaults
// (tests put their own in).
void set_update_check(UpdateCheck check, UpdateThreadStarter start_thread);

// Starts a check when one is due and none is running.
void start_update_check();
// Seconds until the next check falls due, at least 1.
std::uint64_t next_update_check_delay();

// The latest release when it is newer than `running` and its address is https.
std::optional<Release> update_available(std::string_view running = addin_version);
// Whether `running` orders before `latest`: dot-separated unsigned decimals compared from the
// left, a prefix before the longer; none when either is not such a version.
std::optional<bool> version_is_older(std::string_view running, std::string_view latest);

// Empties the state and puts the default clock and check back (tests).
void reset_update_state_for_tests();

}  // namespace corvella::agent::account
