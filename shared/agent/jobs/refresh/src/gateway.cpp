/*
 * Decodes the service's record and the quota answer, and runs the job that fetches both into one
 * process-wide state. A request claims the running mark and starts the job, or raises pending when
 * a job already runs. The job reads the record, then the quota with the record's key, and stores
 * the result only if the state still belongs to the token it was started with; its end takes
 * pending and may start the next run. The lock guards the state and the test hooks and is let go
 * before any network wait, thread start or pane wake-up.
 */
#include "agent/jobs/gateway.h"

#include <array>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/account/service.h"
#include "agent/jobs/job.h"
#include "agent/wake/pane_wake_hook.h"
#include "fetch.h"
#include "json/json.h"

namespace corvella::agent::jobs {

namespace {

// A name's place here is the index that the switch in `read_gateway` gets, so the two must change
// together; the last name is handled by its `default`. `listed_keys` and `read_listed` are tied in
// the same way.
constexpr std::array<std::string_view, 5> gateway_keys = {"url", "key", "models", "credits", "web"};
constexpr std::array<std::string_view, 7> listed_keys = {"id",     "name",    "maker", "window",
                                                         "images", "efforts", "price"};
// Each limit covers a whole exchange, body included, so a job that needs both requests waits about
// 35 s at worst (20 + 15).
constexpr std::chrono::seconds record_limit{20};
constexpr std::chrono::seconds quota_limit{15};

// `running` and `pending` are atomics so that they can be claimed and taken without the lock; the
// other members are touched only under it.
struct GatewayCell {
  std::mutex lock;
  GatewayState state;
  std::atomic<bool> running = false;
  std::atomic<std::uint8_t> pending = 0;
  GatewayJobStarter starter;                      // under `lock`
  std::function<void()> between_claim_and_raise;  // tests; under `lock`
};

// Allocated once and never freed, so a job thread still alive at process exit doesn't meet a
// destroyed mutex or state.
GatewayCell& gateway_cell() {
  static GatewayCell* cell = new GatewayCell;
  return *cell;
}

// An explicit null gives none, the same result as a field left at its default, and isn't an error.
json::Result<std::optional<double>> read_optional_f64(json::Reader& reader) {
  if (reader.at_null()) {
    if (auto null = reader.read_null(); !null) return std::unexpected(null.error());
    return std::optional<double>();
  }
  auto number = reader.read_f64();
  if (!number) return std::unexpected(number.error());
  return std::optional<double>(*number);
}

// On failure the field keeps its old value and the reader's error is passed on, which lets each
// switch case be a single return.
template <class T>
json::Result<void> into(json::Result<T> read, T& field) {
  if (!read) return std::unexpected(read.error());
  field = std::move(*read);
  return {};
}

json::Result<void> read_window(json::Reader& reader, std::optional<std::uint32_t>& window) {
  if (reader.at_null()) {
    window.reset();
    return reader.read_null();
  }
  auto read = reader.read_u32();
  if (!read) return std::unexpected(read.error());
  window = *read;
  return {};
}

json::Result<Listed> read_listed(json::Reader& reader) {
  Listed listed;
  auto read = json::read_record(reader, {"Listed", listed_keys, 2},
                                [&](std::size_t index) -> json::Result<void> {
                                  switch (index) {
                                    case 0:
                                      return into(reader.read_string(), listed.id);
                                    case 1:
                                      return into(reader.read_string(), listed.name);
                                    case 2:
                                      return into(reader.read_string(), listed.maker);
                                    case 3:
                                      return read_window(reader, listed.window);
                                    case 4:
                                      return into(reader.read_bool(), listed.images);
                                    case 5:
                                      return reader.read_strings(listed.efforts);
                                    default:
                                      return into(read_optional_f64(reader), listed.price);
                                  }
                                });
  if (!read) return std::unexpected(read.error());
  return listed;
}

// One element that can't be decoded fails the whole list, and with it the record; no element is
// skipped.
json::Result<void> read_models(json::Reader& reader, std::vector<Listed>& models) {
  if (auto begun = reader.begin_array(); !begun) return begun;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto listed = read_listed(reader);
    if (!listed) return std::unexpected(listed.error());
    models.push_back(std::move(*listed));
  }
}

// The keys are tool names, kept in the order read. Nothing here looks for a repeated name; if two
// entries share one, `web_price` returns the first.
json::Result<void> read_web(json::Reader& reader,
                            std::vector<std::pair<std::string, double>>& web) {
  if (auto begun = reader.begin_object(); !begun) return begun;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    auto price = reader.read_f64();
    if (!price) return std::unexpected(price.error());
    web.emplace_back(std::move(**key), *price);
  }
}

// Takes the result of `detail::member` unchecked: a null pointer, a JSON null and a string such as
// "10" all give none.
std::optional<double> number_of(const json::Value* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// Brings the state in line with the account's token; true when it was reset.
bool reconcile(GatewayState& state, const std::optional<std::string>& token) {
  // Two empty optionals are equal, so staying signed out resets nothing, while signing out does.
  // The caller holds the cell's lock.
  if (state.token == token) return false;
  state = GatewayState{token, std::nullopt, std::nullopt, std::nullopt};
  return true;
}

// The record's outcome: the record, or the text of the failure.
using RecordOutcome = std::expected<Gateway, std::string>;

// A failure of our service: the pane's words for it, its reason written to the log only.
RecordOutcome service_failure(std::string_view told, std::string_view reason) {
  write_job_log(fmt::format("gateway: {} ({})", told, reason));
  return std::unexpected(std::string(told));
}

asio::awaitable<RecordOutcome> fetch_record(const gantry_http::HttpClient& client,
                                            const std::string& token) {
  auto base = account::service_base_url();
  if (!base) co_return service_failure(gateway_unreachable_text, base.error());
  // Named before the co_await: g++ 12 destroys a braced temporary argument of a coroutine twice.
  detail::CappedGet get{*base + std::string(gateway_path), token, record_limit, gateway_body_limit,
                        true};
  auto answer = co_await detail::capped_get(client, std::move(get));
  if (!answer) {
    // Running out of time also arrives as `unsent`, even when the body was already being read, so
    // a slow answer is told as an unreachable server.
    if (answer.error().fault == detail::FetchFault::unsent)
      co_return service_failure(gateway_unreachable_text, answer.error().text);
    co_return service_failure(gateway_unreadable_text, answer.error().text);
  }
  // Told apart from the other statuses because signing in again is the remedy; this text is what
  // the pane shows.
  if (answer->status == 401) co_return std::unexpected(std::string(gateway_session_ended_text));
  if (!answer->succeeded()) {
    co_return std::unexpected(fmt::format("Our server couldn't give Corvella's models {} ({}).",
                                          answer->status, detail::reason_phrase(answer->status)));
  }
  auto record = read_gateway(answer->body);
  if (!record) co_return service_failure(gateway_unreadable_text, record.error());
  // The key goes to this address (for the quota and to the agent): never in clear text to
  // another computer.
  if (!gateway_address_allowed(record->url))
    co_return service_failure(gateway_unreadable_text, gateway_not_https_text);
  co_return std::move(*record);
}

// Every failure gives none and no error text: the budget is an extra, and a failed quota request
// must not hide a good record.
asio::awaitable<std::optional<Credits>> fetch_credits(const gantry_http::HttpClient& client,
                                                      const Gateway& record) {
  // The last value marks the request as carrying a login, so the key doesn't follow a redirect; a
  // redirect answer counts as no budget.
  detail::CappedGet get{quota_address(record.url), record.key, quota_limit, gateway_body_limit,
                        true};
  auto answer = co_await detail::capped_get(client, std::move(get));
  if (!answer || !answer->succeeded()) co_return std::nullopt;
  co_return read_quota(answer->body);
}

// `outcome` is none when the job reused the kept record; the stored record and error then stay as
// they are. A failed fetch sets only the error, so the last good record stays usable beside it.
void store_outcome(const std::string& token, std::optional<RecordOutcome> outcome,
                   std::optional<Credits> credits) {
  auto& cell = gateway_cell();
  std::lock_guard guard(cell.lock);
  // The account changed meanwhile: this answer belongs to nobody now.
  if (cell.state.token != token) return;
  if (outcome) {
    if (*outcome) {
      cell.state.record = std::move(**outcome);
      cell.state.error.reset();
    } else {
      cell.state.error = std::move(outcome->error());
    }
  }
  // Without a new quota the earlier budget stays, including what `spend_gateway_credits` took off
  // it; a new quota replaces that local count.
  if (credits) cell.state.credits = *credits;
}

// Returns false when no job was started; the caller, who holds the running mark, must then clear
// it.
bool start_gateway_job(std::string token, bool refetch) {
  GatewayJobStarter starter;
  {
    auto& cell = gateway_cell();
    std::lock_guard guard(cell.lock);
    // Copied so that it is called without the lock: a test's starter may run the job at once, and
    // the job takes the same lock.
    starter = cell.starter;
  }
  if (starter) return starter(std::move(token), refetch);
  return spawn_job(std::string(gateway_thread_name),
                   [token = std::move(token), refetch]() mutable {
                     run_gateway_job(std::move(token), refetch);
                   })
      .has_value();
}

// Only ever raises the level: 1 on top of 2 leaves 2, and 2 on top of 1 gives 2. A failed exchange
// reloads `old`, so the loop also ends when another thread has raised it far enough.
void raise_pending(std::uint8_t level) {
  auto& pending = gateway_cell().pending;
  std::uint8_t old = pending.load();
  while (old < level && !pending.compare_exchange_weak(old, level)) {
  }
}

// The end of every gateway job, however it ended.
void finish_gateway_job() {
  // The guard in `run_gateway_job` has cleared running by now. Were it still set, the spawn below
  // would only raise pending again, with no job left to take it.
  gateway_changed().store(true, std::memory_order_release);
  wake_pane_now();
  // Level and reset are one step, so two takers can't both run the same request. The re-run loads
  // the saved account anew and so uses its current token.
  const std::uint8_t pending = gateway_cell().pending.exchange(0);
  if (pending != 0) spawn_gateway_thread(pending == 2);
}

}  // namespace

std::optional<double> Gateway::web_price(std::string_view tool) const {
  for (const auto& [name, price] : web) {
    if (name == tool) return price;
  }
  return std::nullopt;
}

std::expected<Gateway, std::string> read_gateway(std::string_view text) {
  Gateway gateway;
  json::Reader reader(text);
  auto read = json::read_record(reader, {"Gateway", gateway_keys, 3},
                                [&](std::size_t index) -> json::Result<void> {
                                  switch (index) {
                                    case 0:
                                      return into(reader.read_string(), gateway.url);
                                    case 1:
                                      return into(reader.read_string(), gateway.key);
                                    case 2:
                                      return read_models(reader, gateway.models);
                                    case 3:
                                      return into(read_optional_f64(reader), gateway.credits);
                                    default:
                                      return read_web(reader, gateway.web);
                                  }
                                });
  // Looks for trailing text only after a good record, so an earlier error isn't overwritten.
  if (read) read = reader.finish();
  if (!read) return std::unexpected(read.error().text());
  return gateway;
}

std::optional<Credits> read_quota(std::string_view text) {
  auto parsed = json::parse(text, {.duplicates = json::Duplicates::keep_last});
  if (!parsed) return std::nullopt;
  const json::Value* budgets = detail::member(*parsed, "budgets");
  // The emptiness check must come before `front()`, which needs an element.
  if (!budgets || !budgets->is_array() || budgets->empty()) return std::nullopt;
  const json::Value& first = budgets->front();
  const auto limit = number_of(detail::member(first, "max_limit"));
  if (!limit) return std::nullopt;
  // A missing usage counts as 0. A limit of 10 with a usage of 2.5 leaves 7.5; with a usage of 12
  // the difference is -2 and becomes 0 below.
  double remaining = *limit - number_of(detail::member(first, "current_usage")).value_or(0);
  // The negated comparison also turns a NaN into 0, which `remaining <= 0` would let through.
  if (!(remaining > 0)) remaining = 0;
  return Credits{remaining, *limit};
}

std::string quota_address(std::string_view url) {
  while (url.ends_with('/'))
    url.remove_suffix(1);
  if (url.ends_with("/v1")) url.remove_suffix(3);
  return std::string(url) + std::string(quota_path);
}

// Shares the rule for login addresses, so a change to that check also changes where the record's
// key may be sent.
bool gateway_address_allowed(std::string_view url) {
  return account::check_login_address(url).has_value();
}

std::atomic<bool>& gateway_running() {
  return gateway_cell().running;
}
// This mark lives with the account code and not in the cell, so `reset_gateway_state_for_tests`
// clears it separately.
std::atomic<bool>& gateway_changed() {
  return account::own_agent_changed();
}
std::atomic<std::uint8_t>& gateway_pending() {
  return gateway_cell().pending;
}
bool take_gateway_changed() {
  // One exchange instead of a load and a store, so that a mark set between the two isn't lost.
  return gateway_changed().exchange(false);
}

void spend_gateway_credits(double amount) {
  // Written this way, the test turns away NaN as well as 0 and negative amounts.
  if (!(amount > 0)) return;
  {
    auto& cell = gateway_cell();
    std::lock_guard guard(cell.lock);
    if (!cell.state.credits) return;
    const double left = cell.state.credits->remaining - amount;
    cell.state.credits->remaining = left > 0 ? left : 0;
  }
  // The pane's wake-up runs under its own lock, never under the state's.
  gateway_changed().store(true, std::memory_order_release);
  wake_pane_now();
}

GatewayState gateway_snapshot() {
  std::optional<std::string> token;
  if (auto account = account::load_account(); account && !account->token.empty())
    token = std::move(account->token);
  GatewayState copy;
  {
    auto& cell = gateway_cell();
    std::lock_guard guard(cell.lock);
    // The usual way out: the token is unchanged, and the copy is made before the guard lets go.
    if (!reconcile(cell.state, token)) return cell.state;
    copy = cell.state;
  }
  // Runs after the lock is released because `spawn_gateway_thread` takes it too. The copy returned
  // is the freshly reset state, without a record; the fetched one shows in a later snapshot.
  if (copy.token) spawn_gateway_thread(true);
  return copy;
}

// Whoever turns running from false to true owns the start of the job; every other request leaves
// its level in pending.
void spawn_gateway_thread(bool refetch) {
  auto account = account::load_account();
  if (!account || account->token.empty()) return;
  {
    // A request made before anything read the state (or after the account changed) brings the
    // state to this account first: otherwise the job's result, stored only for the state's
    // token, would be dropped.
    auto& cell = gateway_cell();
    std::lock_guard guard(cell.lock);
    // After a reset there is no record to reuse, so a plain request becomes a re-fetch.
    if (reconcile(cell.state, account->token)) refetch = true;
  }
  auto& running = gateway_cell().running;
  if (!running.exchange(true)) {
    // Without a job no guard will clear the mark; left set, it would make later requests wait for
    // a job that doesn't exist.
    if (!start_gateway_job(std::move(account->token), refetch))
      running.store(false, std::memory_order_release);
    return;
  }
  std::function<void()> pause;
  {
    auto& cell = gateway_cell();
    std::lock_guard guard(cell.lock);
    pause = cell.between_claim_and_raise;
  }
  if (pause) pause();
  raise_pending(refetch ? 2 : 1);
  // The running job may have ended between the exchange above and the raise, and so taken
  // pending before it was raised: then nobody would run this request. Claim it when that
  // happened; a job that is still running (or started since) takes pending at its end.
  if (running.load() || running.exchange(true)) return;
  // Level 0 means another taker already has this request, so the mark just claimed is given back.
  const std::uint8_t level = gateway_cell().pending.exchange(0);
  if (level == 0 || !start_gateway_job(std::move(account->token), level == 2))
    running.store(false, std::memory_order_release);
}

asio::awaitable<void> fetch_gateway(std::string token, bool refetch) {
  std::optional<Gateway> kept;
  if (!refetch) {
    auto& cell = gateway_cell();
    std::lock_guard guard(cell.lock);
    // A copy, so the lock isn't held across the awaits below.
    kept = cell.state.record;
  }
  const gantry_http::HttpClient client = detail::make_job_client();
  std::optional<RecordOutcome> outcome;
  if (!kept) {
    outcome = co_await fetch_record(client, token);
    // Without a record there is no key or address for the quota, so the job stores the error and
    // ends here.
    if (!*outcome) {
      store_outcome(token, std::move(outcome), std::nullopt);
      co_return;
    }
    // Copied, not moved: `outcome` still has to carry the record into the store.
    kept = **outcome;
  }
  // The new record is stored only after this request ends, so a slow quota delays it by up to 15
  // s.
  auto credits = co_await fetch_credits(client, *kept);
  store_outcome(token, std::move(outcome), credits);
}

void run_gateway_job(std::string token, bool refetch) {
  // Made before the fetch starts, so `finish_gateway_job` runs when this function is left. The
  // result of `block_on` is dropped because the fetch stores its own outcome.
  RunningMarkGuard guard(gateway_cell().running, finish_gateway_job);
  (void)block_on(fetch_gateway(std::move(token), refetch));
}

void set_gateway_job_starter(GatewayJobStarter starter) {
  auto& cell = gateway_cell();
  std::lock_guard guard(cell.lock);
  cell.starter = std::move(starter);
}

void set_gateway_state_for_tests(GatewayState state) {
  auto& cell = gateway_cell();
  std::lock_guard guard(cell.lock);
  cell.state = std::move(state);
}

void set_gateway_request_pause_for_tests(std::function<void()> pause) {
  auto& cell = gateway_cell();
  std::lock_guard guard(cell.lock);
  cell.between_claim_and_raise = std::move(pause);
}

void reset_gateway_state_for_tests() {
  auto& cell = gateway_cell();
  std::lock_guard guard(cell.lock);
  cell.between_claim_and_raise = {};
  cell.state = {};
  // This doesn't stop a job: one still running would set changed again at its end and could
  // overlap a new one, so let jobs end before the reset.
  cell.running = false;
  cell.pending = 0;
  cell.starter = {};
  account::own_agent_changed() = false;
}

}  // namespace corvella::agent::jobs
