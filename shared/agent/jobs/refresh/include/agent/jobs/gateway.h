// The model gateway: the signed-in account's `Gateway` record from the maker's service, the
// budget the gateway itself reports, and the process-wide state that keeps both for the model
// picker and the agent's environment.
//
//   GET <service>/desktop/gateway              Authorization: Bearer <account token>
//     {"url":"https://gw.example/v1","key":"...","models":[{"id":"m","name":"M"}],"credits":3}
//   GET <url without "/" and "/v1">/api/governance/virtual-keys/quota   Bearer <record's key>
//     {"budgets":[{"max_limit":10,"current_usage":2.5}]}
//
// The fetch runs as the job "corvella-gateway" (agent/jobs/job.h): one at a time, with requests
// that arrive meanwhile collapsed into one pending re-run (a re-fetch of the record winning over
// a plain one). A job hands back only for the token it was started with; the snapshot resets
// the state when the saved account's token changed and starts a fetch for the new one.
//
//   spawn_gateway_thread(true);              // the picker's refresh, the pane's reload
//   auto state = gateway_snapshot();         // UI thread, ACP session threads
//   if (take_gateway_changed()) ...          // the corvella harness's poll
//
// The record's key goes only to an https address or to http on this computer; answers are read
// up to 4 MiB. Tokens and keys never reach an error text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "gantry/http/client.h"

namespace corvella::agent::jobs {

inline constexpr std::string_view gateway_thread_name = "corvella-gateway";
inline constexpr std::string_view gateway_path = "/desktop/gateway";
inline constexpr std::string_view quota_path = "/api/governance/virtual-keys/quota";
inline constexpr std::size_t gateway_body_limit = std::size_t{4} << 20;
inline constexpr std::string_view gateway_session_ended_text =
    "Your Corvella session ended: sign in again.";
inline constexpr std::string_view gateway_not_https_text = "the gateway's address isn't https";
// The record's failures as the pane tells them; the reason (the client's or the reader's own
// words) goes only to the log.
inline constexpr std::string_view gateway_unreachable_text = "Our server couldn't be reached.";
inline constexpr std::string_view gateway_unreadable_text = "Our server's answer couldn't be read.";

// One model the account may use.
struct Listed {
  std::string id;
  std::string name;
  std::string maker;
  std::optional<std::uint32_t> window;
  bool images = false;
  std::vector<std::string> efforts;
  std::optional<double> price;
  bool operator==(const Listed&) const = default;
};

// The service's answer for the account.
struct Gateway {
  std::string url;
  std::string key;  // a secret
  std::vector<Listed> models;
  std::optional<double> credits;
  // The price of one call of each web tool, by tool name, in the answer's order.
  std::vector<std::pair<std::string, double>> web;

  // The price of a web tool ("web_search_exa", "web_fetch_exa"), none when not listed.
  std::optional<double> web_price(std::string_view tool) const;
  bool operator==(const Gateway&) const = default;
};

// Decodes one `Gateway` (white space around it, nothing after it); the failure is the JSON
// reader's text ("missing field `url` at line 1 column 2").
std::expected<Gateway, std::string> read_gateway(std::string_view text);

// The budget left and the whole budget.
struct Credits {
  double remaining = 0;
  double limit = 0;
  bool operator==(const Credits&) const = default;
};
// The first budget of a quota answer; none when it has no usable `max_limit`.
std::optional<Credits> read_quota(std::string_view text);

// The quota's address for a record's `url`: every trailing "/" and then one trailing "/v1"
// removed, `quota_path` appended.
std::string quota_address(std::string_view url);
// Whether a record's `url` may be given the key: https, or http to 127.0.0.1, ::1 or localhost.
bool gateway_address_allowed(std::string_view url);

// A copy of the process's gateway state.
struct GatewayState {
  std::optional<std::string> token;  // the account the state belongs to
  std::optional<Gateway> record;     // the last record received for that token
  std::optional<std::string> error;  // the text of the last failed fetch of the record
  std::optional<Credits> credits;
  bool operator==(const GatewayState&) const = default;
};

// The state, first brought in line with the saved account (a different token resets it and
// starts a re-fetch for the new one).
GatewayState gateway_snapshot();

// The three flags beside the state's lock. Pending: 0 none, 1 a plain fetch, 2 a re-fetch.
std::atomic<bool>& gateway_running();
std::atomic<bool>& gateway_changed();  // the own agent's changed mark (`own_agent_changed`)
std::atomic<std::uint8_t>& gateway_pending();
// Reads and clears the changed mark at once.
bool take_gateway_changed();

// Takes the price of a web tool call off the remaining credits (0 when that is not above 0),
// then sets changed and wakes the pane; nothing when `amount` is not above 0 or no credits are
// known.
void spend_gateway_credits(double amount);

// The fetch request: does nothing without a saved account with a token; while a fetch runs it
// raises pending instead (and claims the run itself when that fetch ended meanwhile).
void spawn_gateway_thread(bool refetch);

// The job's work: reads the record (unless one is kept and `refetch` is false), then the quota,
// and stores what it got when the state still belongs to `token`. Returns nothing.
asio::awaitable<void> fetch_gateway(std::string token, bool refetch);

// The job's thread body: `fetch_gateway` through `block_on` under the running mark's guard, whose
// end clears running, sets changed, wakes the pane and starts the pending re-run.
void run_gateway_job(std::string token, bool refetch);

// Tests: the HTTP client each refresh job builds (empty: one over the process's TLS client).
using RefreshClientFactory = std::function<gantry_http::HttpClient()>;
void set_refresh_client_for_tests(RefreshClientFactory factory);

// Tests: how the job's thread is started (empty: `spawn_job`), and an empty state and flags.
using GatewayJobStarter = std::function<bool(std::string token, bool refetch)>;
void set_gateway_job_starter(GatewayJobStarter starter);
// Tests: runs between a request finding a fetch running and its raise of pending.
void set_gateway_request_pause_for_tests(std::function<void()> pause);
void reset_gateway_state_for_tests();
// Tests of the state's readers: the state as given (its token should be the saved account's, or
// the next snapshot resets it).
void set_gateway_state_for_tests(GatewayState state);

}  // namespace corvella::agent::jobs
