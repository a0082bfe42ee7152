/*
 * Asks the service for the latest release, remembers the answer and decides when to ask again.
 * start_update_check claims the `checking` flag and starts a thread; the request's outcome goes
 * through record_update_check, which frees the flag and sets the times that due_time works from.
 * update_available then compares the remembered release with the running version. All of this
 * shares one cell behind a mutex that is not recursive, so clocks, checks and thread starters are
 * called with the lock released.
 */
#include "agent/account/update.h"

#include <array>
#include <charconv>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/account/account.h"
#include "agent/account/service.h"
#include "json/json.h"

namespace corvella::agent::account {
namespace {

// read_release relies on this order: index 0 fills the version, the other one the url.
constexpr std::array<std::string_view, 2> release_keys = {"version", "url"};

struct UpdateCell {
  std::mutex lock;
  UpdateState state;
  UpdateClock clock;
  UpdateCheck check;
  UpdateThreadStarter start_thread;
};

// Never destroyed: the check thread may still finish while the process exits.
UpdateCell& update_cell() {
  static auto* cell = new UpdateCell;
  return *cell;
}

std::uint64_t system_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 counts as 0 instead of wrapping to a huge unsigned number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// When the next check falls due: a day after a success (at once without one), or an hour after
// a later failure.
std::uint64_t due_time(const UpdateState& state) {
  // Times are in seconds: a success at 1000 is due at 87400, and a failure at 87400 moves that to
  // 91000. A failure can postpone the check but never bring it forward: one at 2000 gives 5600, so
  // 87400 stands.
  std::uint64_t due = state.checked_at ? *state.checked_at + update_check_interval : 0;
  if (state.failed_at && *state.failed_at + update_retry_interval >= due) {
    due = *state.failed_at + update_retry_interval;
  }
  return due;
}

// `1.10.0` gives 1, 10, 0. An empty piece (`1..2`, `1.`), a piece with other characters (`0-beta`)
// or a number beyond 64 bits makes the whole text unreadable.
std::optional<std::vector<std::uint64_t>> version_numbers(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  for (;;) {
    const auto dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    // from_chars does not accept a leading plus, so one is removed here; `+` alone then counts as
    // empty.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    numbers.push_back(number);
    if (dot == std::string_view::npos) return numbers;
    text.remove_prefix(dot + 1);
  }
}

bool is_https(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
    if (c != scheme[i]) return false;
  }
  return true;
}

// The check thread's body: the request on a runtime of the thread's own, the outcome recorded.
void run_update_check() {
  bool ran = false;
  try {
    // When the request ran, check_for_update has already recorded the outcome, so only the other
    // two endings record one here.
    ran = run_on_own_runtime(std::string(update_thread_name), check_for_update());
  } catch (...) {
    // A check that died must not hold every later one back: it counts as a failed attempt.
    record_update_check(std::unexpected(std::string("the check failed")), update_clock_now());
    account_state_changed();
    throw;
  }
  if (!ran) {
    // Without a runtime nothing was asked; a failure lets the next try come an hour later.
    record_update_check(std::unexpected(std::string("no runtime")), update_clock_now());
    account_state_changed();
  }
}

}  // namespace

asio::awaitable<void> check_for_update() {
  ServiceRequest request;
  request.path = std::string(latest_release_path);
  auto reply = co_await send_service_request(std::move(request));
  // A transport error is handed on as a value as well, so that record_update_check runs for it and
  // clears `checking`.
  LatestReply latest = reply ? LatestReply(LatestAnswer{reply->status, std::move(reply->body)})
                             : LatestReply(std::unexpected(std::move(reply.error())));
  record_update_check(latest, update_clock_now());
  account_state_changed();
}

std::expected<Release, std::string> read_release(std::string_view text) {
  json::Reader reader(text, {.duplicates = json::Duplicates::keep_all});
  Release release;
  auto read = json::read_record(reader, {"Release", release_keys, release_keys.size()},
                                [&](std::size_t index) -> json::Result<void> {
                                  auto value = reader.read_string();
                                  if (!value) return std::unexpected(value.error());
                                  (index == 0 ? release.version : release.url) = std::move(*value);
                                  return {};
                                });
  if (!read) return std::unexpected(read.error().text());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error().text());
  return release;
}

UpdateState update_state() {
  auto& cell = update_cell();
  std::lock_guard guard(cell.lock);
  return cell.state;
}

// Status 200 with a readable release stores it. Status 404 is a success without a release and so
// removes an earlier offer. An error, another status or an unreadable body counts as a failure.
void record_update_check(const LatestReply& reply, std::uint64_t now) {
  std::optional<std::optional<Release>> success;  // none: the check failed
  if (reply && reply->status == 200) {
    if (auto release = read_release(reply->body)) success = std::optional<Release>(*release);
  } else if (reply && reply->status == 404) {
    success = std::optional<Release>();
  }
  auto& cell = update_cell();
  std::lock_guard guard(cell.lock);
  // Cleared on either outcome, since start_update_check returns early while it is set.
  cell.state.checking = false;
  if (success) {
    cell.state.checked_at = now;
    // With the failure forgotten, due_time counts from this success alone.
    cell.state.failed_at.reset();
    cell.state.latest = std::move(*success);
  } else {
    // An offer found earlier stays.
    cell.state.failed_at = now;
  }
}

void set_update_clock(UpdateClock clock) {
  auto& cell = update_cell();
  std::lock_guard guard(cell.lock);
  cell.clock = std::move(clock);
}

// The clock is copied out and called without the lock. Callers must not hold the cell's lock
// either, because this function takes it.
std::uint64_t update_clock_now() {
  UpdateClock clock;
  {
    auto& cell = update_cell();
    std::lock_guard guard(cell.lock);
    clock = cell.clock;
  }
  return clock ? clock() : system_seconds();
}

// An empty function selects the built-in one. A check passed in must end in record_update_check,
// or `checking` stays set and no later check starts.
void set_update_check(UpdateCheck check, UpdateThreadStarter start_thread) {
  auto& cell = update_cell();
  std::lock_guard guard(cell.lock);
  cell.check = std::move(check);
  cell.start_thread = std::move(start_thread);
}

void start_update_check() {
  const std::uint64_t now = update_clock_now();
  auto& cell = update_cell();
  std::unique_lock guard(cell.lock);
  // The test and the claim below happen under one hold of the lock, so two callers at once can't
  // both start a check.
  if (cell.state.checking) return;
  if (now < due_time(cell.state)) return;
  cell.state.checking = true;
  UpdateCheck check = cell.check ? cell.check : UpdateCheck(run_update_check);
  UpdateThreadStarter start_thread =
      cell.start_thread ? cell.start_thread : UpdateThreadStarter(start_named_thread);
  // A starter that ran the check on the calling thread would reach record_update_check, which
  // needs this lock.
  guard.unlock();
  if (!start_thread(std::string(update_thread_name), std::move(check))) {
    // A check that never ran must not hold every later one back.
    guard.lock();
    cell.state.checking = false;
  }
}

std::uint64_t next_update_check_delay() {
  const std::uint64_t now = update_clock_now();
  const std::uint64_t due = due_time(update_state());
  // At least 1, even when the check is overdue, and the unsigned subtraction can't wrap: due 100
  // at time 40 gives 60, at 99 or later 1.
  return due > now + 1 ? due - now : 1;
}

// Compared number by number, so 1.9 is older than 1.10. A shorter version that matches so far is
// older too: 1.0 comes before 1.0.0. No answer if either text is unreadable.
std::optional<bool> version_is_older(std::string_view running, std::string_view latest) {
  auto ours = version_numbers(running);
  auto theirs = version_numbers(latest);
  if (!ours || !theirs) return std::nullopt;
  return *ours < *theirs;
}

std::optional<Release> update_available(std::string_view running) {
  auto& cell = update_cell();
  std::lock_guard guard(cell.lock);
  const auto& latest = cell.state.latest;
  if (!latest || !is_https(latest->url)) return std::nullopt;
  // Comparing with true rejects both a version that isn't older and a comparison without an
  // answer.
  if (version_is_older(running, latest->version) != true) return std::nullopt;
  return latest;
}

void reset_update_state_for_tests() {
  auto& cell = update_cell();
  std::lock_guard guard(cell.lock);
  cell.state = {};
  cell.clock = {};
  cell.check = {};
  cell.start_thread = {};
}

}  // namespace corvella::agent::account
